#include "platform/x11/X11Pointer.h"

#include "platform/Report.h"
#include "platform/x11/KeyGuard.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/XConnection.h"

#include <array>
#include <cstdlib>

namespace platform::x11 {
namespace {

constexpr int kNotch = 120;

unsigned ButtonNumber(MouseButton which) {
    switch (which) {
        case MouseButton::Left: return 1;
        case MouseButton::Middle: return 2;
        case MouseButton::Right: return 3;
    }
    return 1;
}

class XTestPointer final : public Pointer {
public:
    XTestPointer(Display* dpy, int xtest) : dpy_(dpy), xtest_(xtest) {
        lostId_ = onConnectionLost(dpy_, [this](const char*) { lost_ = true; });
    }
    ~XTestPointer() override {
        forgetLostHandler(lostId_);
        if (!lost_) releaseButtons();
    }

    void move(int dx, int dy) override {
        if (lost_) return;
        fakeMotion(dpy_, xtest_, dx, dy);
        XFlush(dpy_);
    }

    void wheel(int vertical, int horizontal) override {
        if (lost_) return;
        // X knows only whole notches: the rest waits for the next call.
        clicks(rest_[0], vertical, 4, 5);
        clicks(rest_[1], horizontal, 7, 6);
        XFlush(dpy_);
    }

    void button(MouseButton which, bool down) override {
        if (lost_) return;
        const unsigned b = ButtonNumber(which);
        // Marked before the press leaves, cleared after the release has.
        if (down) mark(b, true);
        fakeButton(dpy_, xtest_, b, down);
        XFlush(dpy_);
        if (!down) mark(b, false);
        down_[b] = down;
    }

    void releaseButtons() override {
        for (MouseButton m : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
            if (down_[ButtonNumber(m)]) button(m, false);
    }

private:
    // Positive goes to `plus` (up, right), negative to `minus`.
    void clicks(int& rest, int amount, unsigned plus, unsigned minus) {
        rest += amount;
        while (rest >= kNotch || rest <= -kNotch) {
            const unsigned b = rest > 0 ? plus : minus;
            fakeButton(dpy_, xtest_, b, true);
            fakeButton(dpy_, xtest_, b, false);
            rest -= rest > 0 ? kNotch : -kNotch;
        }
    }
    static void mark(unsigned b, bool down) {
        if (GuardPage* page = keyboardGuardPage())
            page->buttons[b].store(down ? 1 : 0, std::memory_order_relaxed);
    }

    Display* dpy_;
    int xtest_;
    int lostId_ = 0;
    bool lost_ = false;
    std::array<int, 2> rest_{};
    std::array<bool, 8> down_{};
};

}  // namespace

std::unique_ptr<Pointer> createPointer() {
    Display* dpy = display();
    if (!dpy) return nullptr;
    const int xtest = xtestOpcode(dpy);
    if (!xtest) {
        report(std::string("the X server ") + DisplayString(dpy) +
               " has no XTEST extension, so the pointer cannot be moved in it");
        return nullptr;
    }
    return std::make_unique<XTestPointer>(dpy, xtest);
}

}  // namespace platform::x11
