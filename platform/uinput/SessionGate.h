// Keys only while the user's session is the active one: when another session
// comes to the front (a switch of user, the greeter, a text console) the keys
// we hold come up and strokes are dropped; when ours is back in front, the
// keys the keyboard still holds go down again and typing goes on.
#pragma once

#include "platform/SessionActivity.h"
#include "platform/uinput/LayoutKeyboard.h"

#include <memory>
#include <vector>

namespace platform::uinput {

class SessionGate final : public KeySink {
public:
    SessionGate(KeySink& sink, SessionActivity& session) : sink_(sink), session_(session) {}

    void key(unsigned short code, bool down) override;
    unsigned lights() override { return sink_.lights(); }

private:
    KeySink& sink_;
    SessionActivity& session_;
    std::vector<unsigned short> held_;  // what the keyboard holds, in the order pressed
    bool away_ = false;
};

// logind's word on the session this process runs in, libsystemd loaded at the
// first question. Always active where there is no libsystemd, no logind or no
// session (a program started over ssh or from a service).
std::unique_ptr<SessionActivity> logindSession(const char* library = "libsystemd.so.0");

}  // namespace platform::uinput
