#include "platform/ProfileReading.h"

#include "platform/Services.h"

#include <optional>

namespace platform {
namespace {

// The installed keyboard, passed through; every stroke ends the profile's look.
class WatchedKeyboard final : public Keyboard {
public:
    WatchedKeyboard(Keyboard& inner, Profile& profile) : inner_(inner), profile_(profile) {}
    void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) override {
        inner_.keybd_event(vk, scan, flags, extraInfo);
        profile_.LookAgain();
    }
    SHORT VkKeyScanA(char ch) override { return inner_.VkKeyScanA(ch); }
    UINT MapVirtualKeyA(UINT code, UINT mapType) override { return inner_.MapVirtualKeyA(code, mapType); }
    SHORT GetKeyState(int vk) override { return inner_.GetKeyState(vk); }

private:
    Keyboard& inner_;
    Profile& profile_;
};

// The installed clock, passed through; every wait ends the profile's look.
class WatchedClock final : public Clock {
public:
    WatchedClock(Clock& inner, Profile& profile) : inner_(inner), profile_(profile) {}
    void Sleep(DWORD ms) override {
        inner_.Sleep(ms);
        profile_.LookAgain();
    }
    duration now() override { return inner_.now(); }
    void waitUntil(duration deadline) override {
        inner_.waitUntil(deadline);
        profile_.LookAgain();
    }
    void wake() override { inner_.wake(); }

private:
    Clock& inner_;
    Profile& profile_;
};

}  // namespace

struct ProfileReading::Watch {
    std::optional<WatchedKeyboard> keyboard;
    std::optional<ScopedService<Keyboard>> keyboardSlot;
    std::optional<WatchedClock> clock;
    std::optional<ScopedService<Clock>> clockSlot;
};

ProfileReading::ProfileReading() {
    if (!hasService<Profile>()) return;
    profile_ = &service<Profile>();
    watch_ = std::make_unique<Watch>();
    if (hasService<Keyboard>()) {
        watch_->keyboard.emplace(service<Keyboard>(), *profile_);
        watch_->keyboardSlot.emplace(*watch_->keyboard);
    }
    if (hasService<Clock>()) {
        watch_->clock.emplace(service<Clock>(), *profile_);
        watch_->clockSlot.emplace(*watch_->clock);
    }
    profile_->BeginReading();
}

ProfileReading::~ProfileReading() {
    if (!profile_) return;
    profile_->EndReading();
    // The slots go back in reverse order of their taking.
    watch_->clockSlot.reset();
    watch_->keyboardSlot.reset();
}

}  // namespace platform
