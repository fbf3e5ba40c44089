// Windows dialog host. Implements: the dialog built in memory from its
// template and run by DialogBoxIndirectParam, window timers (SetTimer), the
// system menu's application items, icons from the icon resources, custom
// controls as child windows, F1 help, the save-file chooser
// (GetSaveFileNameA), and a close request from any thread.
// Cannot: take a click posted by a caller (postClick): the user clicks.
#include "platform/win32/Win32Host.h"

#include "platform/Afx.h"
#include "platform/Report.h"
#include "platform/win32/CustomWindow.h"
#include "platform/win32/IconBits.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

namespace win32 {
namespace {

constexpr WORD kIdHelp = 0xE146;  // the framework's ID_HELP command
// The up-down arrows report -1 for up and +1 for down, as with the control's
// default range, but with room to move either way for as long as the user clicks.
constexpr int kSpinRange = 1000000;
constexpr UINT WM_TELVANOR_CLOSE = WM_APP + 1;

bool IsClass(const CControl& c, const char* name) { return lstrcmpiA(c.className.c_str(), name) == 0; }

bool IsCustom(const CControl& c) { return IsClass(c, platform::kCustomControlClass); }

// A click on a read-only box is news to the dialog's custom controls (a plot
// shows or hides the trace of the reading clicked).
LRESULT CALLBACK ReadingBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR ref) {
    if (message == WM_LBUTTONDOWN) {
        auto* dlg = reinterpret_cast<CDialog*>(ref);
        const int id = GetDlgCtrlID(box);
        for (const CControl& c : dlg->controls())
            if (IsCustom(c))
                if (platform::CustomControl* custom = dlg->CustomControlOf(c.id))
                    custom->OtherControlClicked(id);
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(box, ReadingBoxProc, 1);
    return DefSubclassProc(box, message, wParam, lParam);
}

// The application's items may have been checked, cleared, greyed or enabled since.
void SyncMenuItems(HMENU system, const CMenu& menu) {
    for (const CMenuItem& item : menu.items)
        if (!(item.flags & MF_SEPARATOR)) {
            ::CheckMenuItem(system, static_cast<UINT>(item.id), MF_BYCOMMAND | (item.flags & MF_CHECKED));
            ::EnableMenuItem(system, static_cast<UINT>(item.id), MF_BYCOMMAND | (item.flags & MF_GRAYED));
        }
}

bool IsIconStatic(const CControl& c) { return IsClass(c, "static") && (c.style & SS_TYPEMASK) == SS_ICON; }

// Dialog templates hold UTF-16 text; ours is in the ANSI code page.
void PutText(std::vector<WORD>& out, const char* text) {
    const std::string s = text ? text : "";
    if (!s.empty()) {
        const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
        std::wstring w(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
        for (wchar_t c : w) out.push_back(static_cast<WORD>(c));
    }
    out.push_back(0);
}

void PutDword(std::vector<WORD>& out, DWORD v) {
    out.push_back(LOWORD(v));
    out.push_back(HIWORD(v));
}

// The DLGTEMPLATE and its DLGITEMTEMPLATEs, each item on a DWORD boundary.
std::vector<WORD> BuildTemplate(const DialogTemplate& t) {
    std::vector<WORD> out;
    DWORD style = t.style;
    if (t.fontName) style |= DS_SETFONT;
    PutDword(out, style);
    PutDword(out, t.exStyle);
    out.push_back(static_cast<WORD>(t.controls.size()));
    for (short v : {t.x, t.y, t.cx, t.cy}) out.push_back(static_cast<WORD>(v));
    out.push_back(0);  // no menu
    out.push_back(0);  // the standard dialog class
    PutText(out, t.caption);
    if (style & DS_SETFONT) {
        out.push_back(t.pointSize);
        PutText(out, t.fontName);
    }
    for (const ControlTemplate& c : t.controls) {
        if (out.size() % 2) out.push_back(0);
        PutDword(out, c.style);
        PutDword(out, 0);
        for (short v : {c.x, c.y, c.cx, c.cy}) out.push_back(static_cast<WORD>(v));
        out.push_back(static_cast<WORD>(c.id));
        PutText(out, c.className);
        const bool icon = lstrcmpiA(c.className, "static") == 0 && (c.style & SS_TYPEMASK) == SS_ICON;
        // An icon static's picture is set after creation, from our own icon data.
        PutText(out, icon ? "" : c.text);
        out.push_back(0);  // no creation data
    }
    return out;
}

Win32Host* g_host = nullptr;

}  // namespace

HWND Win32Host::WindowOf(const CWnd& wnd) { return wnd.m_hWnd; }

Win32Host::Win32Host() {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&icc);
    RegisterCustomControlClass();
    g_host = this;
}

Win32Host::~Win32Host() {
    for (auto& [key, icon] : icons_) DestroyIcon(icon);
    if (g_host == this) g_host = nullptr;
}

HICON Win32Host::SystemIcon(HICON resourceIcon, int size) {
    const ResourceTable* table = AfxGetResourceTable();
    if (!resourceIcon || !table) return nullptr;
    const IconResource* resource = nullptr;
    for (const IconResource& r : table->icons)
        if (reinterpret_cast<HICON>(const_cast<IconResource*>(&r)) == resourceIcon) resource = &r;
    if (!resource || resource->images.empty()) return nullptr;
    const auto key = std::make_pair(static_cast<const void*>(resource), size);
    if (auto it = icons_.find(key); it != icons_.end()) return it->second;
    // The image nearest the size asked for, no smaller when there is a choice.
    const IconImage* best = &resource->images.front();
    for (const IconImage& image : resource->images)
        if (image.width >= size && image.width < best->width) best = &image;
    std::vector<std::uint8_t> bits = IconImageBits(*best);
    HICON icon = CreateIconFromResourceEx(bits.data(), static_cast<DWORD>(bits.size()), TRUE, 0x00030000,
                                          size, size, LR_DEFAULTCOLOR);
    icons_[key] = icon;
    return icon;
}

INT_PTR Win32Host::RunModal(CDialog& dlg) {
    const DialogTemplate* tmpl = AfxFindDialogTemplate(dlg.templateId());
    if (!tmpl) {
        platform::report("dialog template " + std::to_string(dlg.templateId()) +
                         " is not among the resources");
        std::abort();
    }
    dlg.CreateControls(*tmpl);
    const std::vector<WORD> bytes = BuildTemplate(*tmpl);
    HWND owner = nullptr;
    if (CWnd* parent = dlg.parent()) owner = WindowOf(*parent);
    if (!owner && !modalStack_.empty()) owner = WindowOf(*modalStack_.back());
    modalStack_.push_back(&dlg);
    const INT_PTR result =
        DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<const DLGTEMPLATE*>(bytes.data()),
                                owner, &Win32Host::DialogProc, reinterpret_cast<LPARAM>(&dlg));
    modalStack_.pop_back();
    if (modalStack_.empty()) outermost_.store(nullptr);
    dlg.m_hWnd = nullptr;
    if (result == -1) {
        platform::report("cannot show the dialog (error " + std::to_string(GetLastError()) + ")");
        return -1;
    }
    return dlg.result();
}

void Win32Host::Initialise(CDialog& dlg, HWND hwnd) {
    dlg.m_hWnd = hwnd;
    if (modalStack_.size() == 1) outermost_.store(hwnd);
    for (const CControl& c : dlg.controls()) {
        HWND control = GetDlgItem(hwnd, c.id);
        if (!control) continue;
        if (IsClass(c, "msctls_updown32")) {
            SendMessageA(control, UDM_SETRANGE32, static_cast<WPARAM>(kSpinRange),
                         static_cast<LPARAM>(-kSpinRange));
            SendMessageA(control, UDM_SETPOS32, 0, 0);
            // With its box as buddy, the arrow keys in the box step it too (UDS_ARROWKEYS).
            if (HWND buddy = GetDlgItem(hwnd, dlg.UpDownBuddy(c.id)))
                SendMessageA(control, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
        }
    }
    // Icon statics show the icon their text names ("#128").
    for (const CControl& c : dlg.controls()) {
        if (!IsIconStatic(c) || c.text.size() < 2 || c.text[0] != '#') continue;
        HICON icon = SystemIcon(AfxLoadIcon(static_cast<UINT>(std::atoi(c.text.c_str() + 1))),
                                ::GetSystemMetrics(SM_CXICON));
        if (!icon) continue;
        // Statics without an id share -1; find each by its place.
        for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            char cls[16] = {};
            GetClassNameA(child, cls, sizeof cls);
            if (lstrcmpiA(cls, "static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                SendMessageA(child, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        }
    }
    AttachCustomControls(dlg, hwnd);
    dlg.SendMessage(WM_INITDIALOG, 0, 0);
    if (dlg.ended()) return;
    FitFolds(dlg, hwnd);
    SendMessageA(hwnd, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(SystemIcon(dlg.icon(true), ::GetSystemMetrics(SM_CXICON))));
    SendMessageA(hwnd, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(SystemIcon(dlg.icon(false), ::GetSystemMetrics(SM_CXSMICON))));
    if (CMenu* menu = dlg.GetSystemMenu(FALSE)) {
        HMENU system = ::GetSystemMenu(hwnd, FALSE);
        for (const CMenuItem& item : menu->items)
            AppendMenuA(system, item.flags, item.id, item.flags & MF_SEPARATOR ? nullptr : item.text.c_str());
    }
    UpdateWindow(dlg);
    if (modalListener_) modalListener_(dlg);
}

void Win32Host::AttachCustomControls(CDialog& dlg, HWND hwnd) {
    bool any = false;
    for (const CControl& c : dlg.controls()) {
        HWND control = GetDlgItem(hwnd, c.id);
        platform::CustomControl* custom = IsCustom(c) ? dlg.CustomControlOf(c.id) : nullptr;
        if (!control || !custom) continue;
        any = true;
        folded_.erase(control);  // a window handle of an earlier dialog's
        AttachCustomControl(control, custom);
        CDialog* owner = &dlg;
        custom->SetInvalidate([this, owner, hwnd, control] {
            InvalidateRect(control, nullptr, FALSE);
            FitFolds(*owner, hwnd);
        });
    }
    if (!any) return;
    for (const CControl& c : dlg.controls())
        if (IsClass(c, "edit") && (c.style & ES_READONLY))
            if (HWND box = GetDlgItem(hwnd, c.id))
                SetWindowSubclass(box, ReadingBoxProc, 1, reinterpret_cast<DWORD_PTR>(&dlg));
}

void Win32Host::FitFolds(CDialog& dlg, HWND hwnd) {
    const DialogTemplate* tmpl = AfxFindDialogTemplate(dlg.templateId());
    if (!tmpl) return;
    int lost = 0;  // pixels the folded controls give up
    bool changed = false;
    for (const CControl& c : dlg.controls()) {
        platform::CustomControl* custom = IsCustom(c) ? dlg.CustomControlOf(c.id) : nullptr;
        HWND control = custom ? GetDlgItem(hwnd, c.id) : nullptr;
        if (!control || custom->FoldedHeight() <= 0) continue;
        RECT full{c.x, c.y, c.x + c.cx, c.y + c.cy};
        MapDialogRect(hwnd, &full);
        const bool folded = custom->Folded();
        const int height = folded ? custom->FoldedHeight() : full.bottom - full.top;
        lost += full.bottom - full.top - height;
        const auto it = folded_.find(control);
        if (it != folded_.end() && it->second == folded) continue;
        folded_[control] = folded;
        changed = true;
        SetWindowPos(control, nullptr, full.left, full.top, full.right - full.left, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (!changed) return;
    RECT client{0, 0, tmpl->cx, tmpl->cy};
    MapDialogRect(hwnd, &client);
    client.bottom -= lost;
    AdjustWindowRectEx(&client, static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE)));
    SetWindowPos(hwnd, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT Win32Host::Dispatch(CDialog& dlg, UINT message, WPARAM wParam, LPARAM lParam, bool* defaulted) {
    const bool saved = defaulted_;
    defaulted_ = false;
    const LRESULT result = dlg.SendMessage(message, wParam, lParam);
    *defaulted = defaulted_;
    defaulted_ = saved;
    return result;
}

INT_PTR CALLBACK Win32Host::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        auto* dlg = reinterpret_cast<CDialog*>(lParam);
        g_host->Initialise(*dlg, hwnd);
        return TRUE;
    }
    auto* dlg = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    if (!dlg || !g_host || dlg->m_hWnd != hwnd) return FALSE;
    return g_host->Handle(*dlg, hwnd, message, wParam, lParam);
}

INT_PTR Win32Host::Handle(CDialog& dlg, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    bool defaulted = false;
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (HIWORD(wParam) == EN_CHANGE) {
                // Typed text goes to the model; text set from the model does not come back.
                if (syncing_ || dlg.ended()) return TRUE;
                HWND box = reinterpret_cast<HWND>(lParam);
                std::string text(static_cast<size_t>(GetWindowTextLengthA(box)) + 1, '\0');
                text.resize(
                    static_cast<size_t>(GetWindowTextA(box, text.data(), static_cast<int>(text.size()))));
                dlg.EditChanged(id, text);
                if (!dlg.ended()) UpdateWindow(dlg);
                return TRUE;
            }
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            CControl* c = dlg.GetControl(id);
            if (c && c->isRadio()) {
                // The model decides the group, exactly as in the other hosts.
                dlg.ClickRadio(id);
            } else {
                Dispatch(dlg, WM_COMMAND, wParam, lParam, &defaulted);
            }
            if (!dlg.ended()) UpdateWindow(dlg);
            return TRUE;
        }
        case WM_TELVANOR_CLOSE:
            // The chooser would hold the dialog's loop open until the user closed it.
            if (choosing_) {
                HWND chooser = GetLastActivePopup(hwnd);
                if (chooser && chooser != hwnd) PostMessageA(chooser, WM_COMMAND, IDCANCEL, 0);
            }
            // As the close box.
            Dispatch(dlg, WM_SYSCOMMAND, SC_CLOSE, 0, &defaulted);
            if (defaulted) PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return TRUE;
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (!hdr || hdr->code != UDN_DELTAPOS) return FALSE;
            const LRESULT result = Dispatch(dlg, WM_NOTIFY, wParam, lParam, &defaulted);
            if (!dlg.ended()) UpdateWindow(dlg);
            SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
            return TRUE;
        }
        case WM_TIMER: Dispatch(dlg, WM_TIMER, wParam, 0, &defaulted); return TRUE;
        case WM_HELP: Dispatch(dlg, WM_COMMAND, MAKEWPARAM(kIdHelp, 0), 0, &defaulted); return TRUE;
        case WM_SYSCOMMAND:
            Dispatch(dlg, WM_SYSCOMMAND, wParam, lParam, &defaulted);
            // A command may have checked or cleared one of the application's items.
            if (CMenu* menu = dlg.GetSystemMenu(FALSE)) {
                HMENU system = ::GetSystemMenu(hwnd, FALSE);
                SyncMenuItems(system, *menu);
            }
            return defaulted ? FALSE : TRUE;
        case WM_PAINT: {
            if (!::IsIconic(hwnd)) {
                Dispatch(dlg, WM_PAINT, 0, 0, &defaulted);
                return defaulted ? FALSE : TRUE;
            }
            PAINTSTRUCT ps{};
            HDC saved = paintDC_;
            paintDC_ = BeginPaint(hwnd, &ps);
            Dispatch(dlg, WM_PAINT, 0, 0, &defaulted);
            EndPaint(hwnd, &ps);
            paintDC_ = saved;
            return TRUE;
        }
        case WM_QUERYDRAGICON: {
            const LRESULT icon = Dispatch(dlg, WM_QUERYDRAGICON, 0, 0, &defaulted);
            if (defaulted) return FALSE;
            HICON real = SystemIcon(reinterpret_cast<HICON>(icon), ::GetSystemMetrics(SM_CXICON));
            SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(real));
            return reinterpret_cast<INT_PTR>(real);
        }
        default: return FALSE;
    }
}

void Win32Host::EndModal(CDialog& dlg, int result) {
    if (HWND hwnd = WindowOf(dlg)) ::EndDialog(hwnd, result);
}

void Win32Host::SetTimer(CWnd& wnd, UINT_PTR id, UINT elapseMs) {
    if (HWND hwnd = WindowOf(wnd)) ::SetTimer(hwnd, id, elapseMs, nullptr);
}

void Win32Host::KillTimer(CWnd& wnd, UINT_PTR id) {
    if (HWND hwnd = WindowOf(wnd)) ::KillTimer(hwnd, id);
}

void Win32Host::UpdateWindow(CWnd& wnd) {
    HWND hwnd = WindowOf(wnd);
    if (!hwnd) return;
    for (const CControl& c : wnd.controls()) {
        if (c.id == -1 || c.id == 0xFFFF) continue;
        HWND control = GetDlgItem(hwnd, c.id);
        if (!control) continue;
        if (c.isRadio()) {
            if ((SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) != c.checked)
                SendMessageA(control, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        } else if (IsClass(c, "edit") || IsClass(c, "static")) {
            // Set only when it differs: setting moves the caret of a box being typed into.
            std::string current(static_cast<size_t>(GetWindowTextLengthA(control)) + 1, '\0');
            current.resize(static_cast<size_t>(
                GetWindowTextA(control, current.data(), static_cast<int>(current.size()))));
            if (c.text != current) {
                const bool saved = syncing_;
                syncing_ = true;
                SetWindowTextA(control, c.text.c_str());
                syncing_ = saved;
            }
        }
    }
    // A recording that ended on its own clears its check outside any menu command.
    if (auto* dlg = dynamic_cast<CDialog*>(&wnd))
        if (CMenu* menu = dlg->GetSystemMenu(FALSE)) {
            HMENU system = ::GetSystemMenu(hwnd, FALSE);
            SyncMenuItems(system, *menu);
        }
    ::UpdateWindow(hwnd);
}

bool Win32Host::IsIconic(const CWnd& wnd) const {
    HWND hwnd = WindowOf(wnd);
    return hwnd && ::IsIconic(hwnd);
}

void Win32Host::GetClientRect(const CWnd& wnd, int* width, int* height) const {
    RECT r{};
    if (HWND hwnd = WindowOf(wnd)) ::GetClientRect(hwnd, &r);
    if (width) *width = r.right - r.left;
    if (height) *height = r.bottom - r.top;
}

int Win32Host::GetSystemMetrics(int index) const { return ::GetSystemMetrics(index); }

LRESULT Win32Host::DefWindowProc(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = WindowOf(wnd);
    (void)wParam;  // a paint context of the framework's; the real one is paintDC_
    if (message == WM_ICONERASEBKGND && hwnd && paintDC_)
        return ::DefWindowProcA(hwnd, message, reinterpret_cast<WPARAM>(paintDC_), lParam);
    // The dialog procedure answers FALSE, and the system's dialog procedure does the rest.
    defaulted_ = true;
    return 0;
}

void Win32Host::DestroyWindow(CWnd& wnd) {
    // Dialogs end through EndDialog; their timers go with the window.
    (void)wnd;
}

void Win32Host::WinHelp() {
    HWND owner = modalStack_.empty() ? nullptr : WindowOf(*modalStack_.back());
    char caption[256] = "Telvanor";
    if (owner) GetWindowTextA(owner, caption, sizeof caption - 8);
    const std::string title = std::string(caption) + " Help";
    MessageBoxA(owner, helpText_.empty() ? "No help is available." : helpText_.c_str(), title.c_str(),
                MB_OK | MB_ICONINFORMATION);
}

BOOL Win32Host::DrawIcon(CWnd& wnd, HDC, int x, int y, HICON icon) {
    if (!paintDC_ || !WindowOf(wnd)) return FALSE;
    HICON real = SystemIcon(icon, ::GetSystemMetrics(SM_CXICON));
    return real ? ::DrawIcon(paintDC_, x, y, real) : FALSE;
}

bool Win32Host::ChooseSaveFile(CWnd* owner, const std::string& title, const std::string& filter,
                               const std::string& defaultExt, std::string& path) {
    HWND parent = owner ? WindowOf(*owner) : nullptr;
    if (!parent && !modalStack_.empty()) parent = WindowOf(*modalStack_.back());
    // "Name|*.x|...||" becomes the NUL-separated pairs, ending in two NULs.
    std::string filters = filter;
    for (char& c : filters)
        if (c == '|') c = '\0';
    filters.append(2, '\0');
    char file[MAX_PATH] = {};
    path.copy(file, sizeof file - 1);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = parent;
    ofn.lpstrFilter = filter.empty() ? nullptr : filters.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    choosing_ = true;
    const BOOL chosen = GetSaveFileNameA(&ofn);
    choosing_ = false;
    if (!chosen) return false;
    path = file;
    return true;
}

void Win32Host::requestClose() {
    if (HWND hwnd = outermost_.load()) PostMessageA(hwnd, WM_TELVANOR_CLOSE, 0, 0);
}

}  // namespace win32
