// A window that stands for the user's application in tests and benchmarks:
// it takes the keyboard focus and turns the key presses it receives into the
// text they type. It opens its own connection, as another program would.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>

class KeySink {
public:
    KeySink(const char* title, const char* className);
    ~KeySink();
    KeySink(const KeySink&) = delete;
    KeySink& operator=(const KeySink&) = delete;

    bool ok() const { return dpy_ != nullptr; }
    Window window() const { return window_; }

    // Maps the window, asks for the focus (through the window manager when
    // one runs) and waits until the server gives it. False on timeout.
    bool takeFocus(std::chrono::milliseconds timeout);

    // Waits for the next key press and appends the text it types (UTF-8) to
    // `text`; presses that type nothing (modifiers) append nothing. False
    // when none came within `timeout`.
    bool next(std::string& text, std::chrono::milliseconds timeout);

private:
    Display* dpy_ = nullptr;
    Window window_ = 0;
};
