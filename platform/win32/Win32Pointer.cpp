#include "platform/win32/Win32Pointer.h"

#include "platform/win32/KeyGuard.h"

namespace win32 {
namespace {

constexpr DWORD kButtonDowns[3] = {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_MIDDLEDOWN};

INPUT Mouse(DWORD flags, int dx = 0, int dy = 0, int data = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    // Negative for down and left, as the system reads it.
    in.mi.mouseData = static_cast<DWORD>(data);
    in.mi.dwFlags = flags;
    return in;
}

// A button is noted on the guard's page before its press goes out and
// cleared after its release has, as the keyboard does with keys.
class Pointer final : public platform::Pointer {
public:
    Pointer() : guard_(KeyGuard::shared()) {
        if (guard_) page_ = &guard_->page();
    }
    ~Pointer() override { releaseButtons(); }

    void move(int dx, int dy) override {
        if (!dx && !dy) return;
        INPUT in = Mouse(MOUSEEVENTF_MOVE, dx, dy);
        SendInput(1, &in, sizeof in);
    }

    // The system's own unit: no rest to carry.
    void wheel(int vertical, int horizontal) override {
        INPUT in[2];
        UINT n = 0;
        if (vertical) in[n++] = Mouse(MOUSEEVENTF_WHEEL, 0, 0, vertical);
        if (horizontal) in[n++] = Mouse(MOUSEEVENTF_HWHEEL, 0, 0, horizontal);
        if (n) SendInput(n, in, sizeof(INPUT));
    }

    void button(platform::MouseButton which, bool down) override {
        const auto i = static_cast<std::size_t>(which);
        if ((page_->buttons[i].load() != 0) == down) return;
        INPUT in = Mouse(down ? kButtonDowns[i] : kButtonUps[i]);
        if (down) page_->buttons[i].store(1, std::memory_order_relaxed);
        SendInput(1, &in, sizeof in);
        if (!down) page_->buttons[i].store(0, std::memory_order_relaxed);
    }

    void releaseButtons() override {
        for (auto b :
             {platform::MouseButton::Left, platform::MouseButton::Right, platform::MouseButton::Middle})
            button(b, false);
    }

private:
    std::shared_ptr<KeyGuard> guard_;
    GuardPage unguarded_{};  // written to when no guard runs
    GuardPage* page_ = &unguarded_;
};

}  // namespace

std::unique_ptr<platform::Pointer> createPointer() { return std::make_unique<Pointer>(); }

}  // namespace win32
