#include "platform/sim/FakeDesktop.h"

#include <algorithm>
#include <cstring>

namespace sim {

HWND FakeDesktop::newHandle() {
    nextHandle_ += 2;  // never 0, and never a small number a test might mistake for a count
    return reinterpret_cast<HWND>(nextHandle_);
}

HWND FakeDesktop::AddWindow(const std::string& title, const std::string& className, bool visible) {
    const HWND h = newHandle();
    windows_[h] = Window{title, className, visible, nullptr, {}, 0, 0};
    zOrder_.insert(zOrder_.begin(), h);
    return h;
}

HWND FakeDesktop::AddChild(HWND parent, const std::string& text, const std::string& className) {
    auto it = windows_.find(parent);
    if (it == windows_.end()) return nullptr;
    const HWND h = newHandle();
    it->second.children.push_back(h);
    windows_[h] = Window{text, className, true, parent, {}, 0, 0};
    return h;
}

void FakeDesktop::SetTitle(HWND window, const std::string& title) {
    if (auto it = windows_.find(window); it != windows_.end()) it->second.text = title;
}

void FakeDesktop::SetReplyDelay(HWND child, unsigned ms) {
    if (auto it = windows_.find(child); it != windows_.end()) it->second.replyDelayMs = ms;
}

void FakeDesktop::removeTree(HWND window) {
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    const std::vector<HWND> children = it->second.children;
    for (HWND c : children) removeTree(c);
    windows_.erase(window);
}

void FakeDesktop::Close(HWND window) {
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    if (HWND parent = it->second.parent) {
        auto& siblings = windows_[parent].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    removeTree(window);
    zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), window), zOrder_.end());
    if (!Exists(foreground_)) {
        foreground_ = nullptr;
        for (HWND h : zOrder_)
            if (windows_[h].visible) {
                foreground_ = h;
                break;
            }
    }
}

void FakeDesktop::raise(HWND window) {
    zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), window), zOrder_.end());
    zOrder_.insert(zOrder_.begin(), window);
}

void FakeDesktop::Focus(HWND window) {
    auto it = windows_.find(window);
    if (it == windows_.end() || it->second.parent) return;
    foreground_ = window;
    raise(window);
}

void FakeDesktop::called(const char* name, HWND window) {
    ++callCounts[name];
    if (onCall) onCall(name, window);
}

BOOL FakeDesktop::EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    called("EnumWindows");
    // A snapshot, as the system takes one: windows closed by a callback are
    // still offered, and their handles then read as empty.
    const std::vector<HWND> snapshot = zOrder_;
    for (HWND h : snapshot)
        if (!proc(h, lParam)) return FALSE;
    return TRUE;
}

void FakeDesktop::collectDescendants(HWND parent, std::vector<HWND>& out) const {
    auto it = windows_.find(parent);
    if (it == windows_.end()) return;
    for (HWND c : it->second.children) {
        out.push_back(c);
        collectDescendants(c, out);
    }
}

BOOL FakeDesktop::EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    called("EnumChildWindows", parent);
    std::vector<HWND> snapshot;
    collectDescendants(parent, snapshot);
    for (HWND h : snapshot)
        if (!proc(h, lParam)) return FALSE;
    return TRUE;
}

int FakeDesktop::copyText(const std::string& text, char* buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    const int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

int FakeDesktop::GetWindowTextA(HWND window, char* buffer, int maxCount) {
    called("GetWindowTextA", window);
    auto it = windows_.find(window);
    return copyText(it == windows_.end() ? std::string() : it->second.text, buffer, maxCount);
}

int FakeDesktop::GetClassNameA(HWND window, char* buffer, int maxCount) {
    called("GetClassNameA", window);
    auto it = windows_.find(window);
    return copyText(it == windows_.end() ? std::string() : it->second.className, buffer, maxCount);
}

LRESULT FakeDesktop::GetTextMessage(HWND window, char* buffer, int maxCount) {
    called("GetTextMessage", window);
    auto it = windows_.find(window);
    return copyText(it == windows_.end() ? std::string() : it->second.text, buffer, maxCount);
}

LRESULT FakeDesktop::GetTextMessageTimeout(HWND window, char* buffer, int maxCount, UINT timeoutMs) {
    called("GetTextMessageTimeout", window);
    auto it = windows_.find(window);
    if (it == windows_.end() || it->second.replyDelayMs > timeoutMs)
        return copyText(std::string(), buffer, maxCount);
    return copyText(it->second.text, buffer, maxCount);
}

HWND FakeDesktop::GetForegroundWindow() {
    called("GetForegroundWindow");
    return foreground_;
}

void FakeDesktop::SetProcess(HWND window, DWORD processId) {
    auto it = windows_.find(window);
    if (it != windows_.end()) it->second.processId = processId;
}

DWORD FakeDesktop::GetWindowThreadProcessId(HWND window, DWORD* processId) {
    called("GetWindowThreadProcessId", window);
    auto it = windows_.find(window);
    const DWORD pid = it == windows_.end() ? 0 : it->second.processId;
    if (processId) *processId = pid;
    return pid ? 1 : 0;
}

BOOL FakeDesktop::SetForegroundWindow(HWND window) {
    called("SetForegroundWindow", window);
    activationRequests.push_back(window);
    auto it = windows_.find(window);
    if (refuse_ || it == windows_.end() || it->second.parent) return FALSE;
    foreground_ = window;
    raise(window);
    return TRUE;
}

}  // namespace sim
