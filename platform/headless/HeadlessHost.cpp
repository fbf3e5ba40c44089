// Headless host. Implements: modal loops, window timers on the clock service,
// data exchange on the control model. Cannot: show anything, be minimised
// (IsIconic is always false), or take user input other than what a caller
// feeds in (ClickRadio, NotifyDeltaPos, requestClose, postClick).
#include "platform/headless/HeadlessHost.h"

#include "platform/Afx.h"
#include "platform/Report.h"
#include "platform/Services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace headless {

namespace {
// Windows raises shorter periods to this.
constexpr UINT kMinimumTimerMs = 10;
constexpr int kIconSize = 32;
// A nominal font's dialog base units, for GetClientRect.
constexpr int kBaseX = 6, kBaseY = 13;
}  // namespace

HeadlessHost::HeadlessHost() = default;
HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::Create(CDialog& dlg) {
    const DialogTemplate* tmpl = AfxFindDialogTemplate(dlg.templateId());
    if (!tmpl) {
        platform::report("dialog template " + std::to_string(dlg.templateId()) +
                         " is not among the resources");
        std::abort();
    }
    dlg.CreateControls(*tmpl);
    dlg.m_hWnd = reinterpret_cast<HWND>(&dlg);
    dlg.SendMessage(WM_INITDIALOG, 0, 0);
}

void HeadlessHost::Destroy(CDialog& dlg) {
    DestroyWindow(dlg);
    dlg.m_hWnd = nullptr;
}

INT_PTR HeadlessHost::RunModal(CDialog& dlg) {
    Create(dlg);
    modalStack_.push_back(&dlg);
    if (modalListener_) modalListener_(dlg);
    auto& clock = platform::clock();
    while (!dlg.ended()) {
        for (unsigned t = postedTail_.load(); t != postedHead_.load(); postedTail_.store(++t))
            dlg.ClickRadio(posted_[t % kMaxPosted].load());
        if (closeRequested_.load()) {
            // As the close box: the dialog's own Cancel path decides.
            dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            if (dlg.ended()) break;
        }
        if (!DispatchNextTimer(platform::Clock::duration::max())) {
            // Nothing scheduled: idle until woken (a close request).
            clock.waitUntil(clock.now() + std::chrono::hours(1));
        }
    }
    modalStack_.pop_back();
    Destroy(dlg);
    return dlg.result();
}

void HeadlessHost::EndModal(CDialog&, int) {}

void HeadlessHost::RunFor(platform::Clock::duration d) {
    auto& clock = platform::clock();
    const auto end = clock.now() + d;
    while (!closeRequested_.load() && DispatchNextTimer(end)) {
    }
    if (!closeRequested_.load()) clock.waitUntil(end);
}

void HeadlessHost::requestClose() {
    closeRequested_.store(true);
    if (platform::hasService<platform::Clock>()) platform::clock().wake();
}

void HeadlessHost::postClick(int id) {
    const unsigned head = postedHead_.load();
    if (head - postedTail_.load() >= kMaxPosted) return;
    posted_[head % kMaxPosted].store(id);
    postedHead_.store(head + 1);
    if (platform::hasService<platform::Clock>()) platform::clock().wake();
}

bool HeadlessHost::DispatchNextTimer(platform::Clock::duration limit) {
    if (timers_.empty()) return false;
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const Timer& a, const Timer& b) { return a.due < b.due; });
    if (next->due > limit) return false;
    auto& clock = platform::clock();
    const auto due = next->due;
    clock.waitUntil(due);
    const auto now = clock.now();
    if (now < due || closeRequested_.load()) return true;  // woken early: look again
    // Re-find: nothing ran since, but keep the invariant simple.
    CWnd* wnd = next->wnd;
    const UINT_PTR id = next->id;
    // Expirations during a long handler coalesce into one message, as on Windows.
    next->due = std::max(due + std::chrono::milliseconds(next->periodMs), now);
    wnd->SendMessage(WM_TIMER, id, 0);
    return true;
}

void HeadlessHost::SetTimer(CWnd& wnd, UINT_PTR id, UINT elapseMs) {
    const UINT period = std::max(elapseMs, kMinimumTimerMs);
    const auto due = platform::clock().now() + std::chrono::milliseconds(period);
    for (Timer& t : timers_)
        if (t.wnd == &wnd && t.id == id) {
            t.periodMs = period;
            t.due = due;
            return;
        }
    timers_.push_back(Timer{&wnd, id, period, due});
}

void HeadlessHost::KillTimer(CWnd& wnd, UINT_PTR id) {
    std::erase_if(timers_, [&](const Timer& t) { return t.wnd == &wnd && t.id == id; });
}

const HeadlessHost::Timer* HeadlessHost::findTimer(const CWnd& wnd, UINT_PTR id) const {
    for (const Timer& t : timers_)
        if (t.wnd == &wnd && t.id == id) return &t;
    return nullptr;
}

void HeadlessHost::DestroyWindow(CWnd& wnd) {
    std::erase_if(timers_, [&](const Timer& t) { return t.wnd == &wnd; });
}

void HeadlessHost::UpdateWindow(CWnd& wnd) {
    ++updateWindowCount_;
    if (paintListener_) paintListener_(wnd);
}

bool HeadlessHost::IsIconic(const CWnd&) const { return false; }

void HeadlessHost::GetClientRect(const CWnd& wnd, int* width, int* height) const {
    int w = 0, h = 0;
    if (const auto* dlg = dynamic_cast<const CDialog*>(&wnd))
        if (const DialogTemplate* t = AfxFindDialogTemplate(dlg->templateId())) {
            w = t->cx * kBaseX / 4;
            h = t->cy * kBaseY / 8;
        }
    if (width) *width = w;
    if (height) *height = h;
}

int HeadlessHost::GetSystemMetrics(int index) const {
    return index == SM_CXICON || index == SM_CYICON ? kIconSize : 0;
}

LRESULT HeadlessHost::DefWindowProc(CWnd& wnd, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)
        wnd.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
}

}  // namespace headless
