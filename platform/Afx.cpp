/*
 * Window, dialog, menu, data-exchange and application classes in the style of MFC, built on
 * platform services. Each window keeps its controls as an in-memory list made from a dialog
 * template, and the DDX functions copy between those controls and members. A message enters
 * WindowProc, which records it for Default and offers it to OnWndMsg; message maps chain from a
 * class to its base through pfnGetBaseMap. Dialogs add WM_INITDIALOG and OK/Cancel routing, then
 * pass other button clicks to the application's map. Timers are tracked per window in a file-level
 * map, and the application registers itself globally and names its INI file after the executable.
 */
#include "platform/Afx.h"

#include "platform/DialogHost.h"
#include "platform/Profile.h"
#include "platform/Services.h"
#include "platform/WindowTimers.h"

#include <strings.h>
#include <algorithm>
#include <cassert>
#include <cctype>
#include <climits>
#include <cstdio>
#include <map>
#include <set>

namespace {

// Holds the most recently constructed CWinApp. It is cleared only when the object being destroyed
// is still the registered one.
CWinApp* g_app = nullptr;
// What each window's SetTimer armed and KillTimer has not ended (WindowTimers.h).
std::map<const CWnd*, std::set<UINT_PTR>> g_armedTimers;

// A WM_COMMAND entry must match both the control id and the notification code, for example nID
// 1001 with BN_CLICKED. WM_NOTIFY is compared against the NMHDR in lParam, and a null header never
// matches. Any other message matches on its number alone.
bool matches(const AFX_MSGMAP_ENTRY& e, UINT message, WPARAM wParam, LPARAM lParam) {
    if (e.nMessage != message) return false;
    switch (message) {
        case WM_COMMAND: return e.nID == LOWORD(wParam) && e.nCode == HIWORD(wParam);
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            return hdr && e.nCode == hdr->code && e.nID == hdr->idFrom;
        }
        default: return true;
    }
}

// Decimal text as the integer exchange reads it: blanks, an optional sign,
// digits; saturates rather than overflowing. False when there are no digits.
bool parseInt(const std::string& text, int& out) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + (text[i] - '0');
        // The cap is INT_MAX + 1, so "-2147483648" gives INT_MIN, while the unsigned form is
        // pulled back to INT_MAX below. For example, "99999999999" gives INT_MAX and
        // "-99999999999" gives INT_MIN.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    out = static_cast<int>(v);
    return true;
}

// The radio buttons of the group that holds control `index`: a group starts
// at a control with WS_GROUP and runs to the next one.
std::vector<CControl*> radioGroup(std::vector<CControl>& controls, std::size_t index) {
    std::size_t first = index;
    while (first > 0 && !controls[first].startsGroup()) --first;
    std::vector<CControl*> group;
    for (std::size_t i = first; i < controls.size(); ++i) {
        // Only a later WS_GROUP ends the group. Non-radio controls inside it are skipped without
        // ending it, so group order is control order, which is the order DDX_Radio indexes.
        if (i != first && controls[i].startsGroup()) break;
        if (controls[i].isRadio()) group.push_back(&controls[i]);
    }
    return group;
}

// With duplicate ids the first one wins. An absent id returns controls.size(), which callers test
// for.
std::size_t indexOf(const std::vector<CControl>& controls, int id) {
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].id == id) return i;
    return controls.size();
}

}  // namespace

// ---- control model -------------------------------------------------------

bool CControl::isRadio() const {
    const DWORD type = style & BS_TYPEMASK;
    return strcasecmp(className.c_str(), "button") == 0 && (type == BS_AUTORADIOBUTTON || type == 0x4);
}

// ---- command targets -----------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The root map has no base and only the terminating entry with a null pfn, so the chain walk
    // stops here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

bool CCmdTarget::DispatchThroughMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The walk starts at the most-derived map through the virtual GetMessageMap and moves to base
    // maps. Within a map it reads entries until a null pfn. The first match handles the message;
    // if nothing matches, pResult is left untouched and false is returned.
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (!matches(*e, message, wParam, lParam)) continue;
            const LRESULT r = e->pfn(this, wParam, lParam);
            if (pResult) *pResult = r;
            return true;
        }
    }
    return false;
}

// ---- windows -------------------------------------------------------------

CWnd::~CWnd() {
    g_armedTimers.erase(this);
    // The host is called only if its service is registered, so a window can be destroyed once
    // services are gone.
    if (m_hWnd && platform::hasService<platform::DialogHost>()) platform::dialogHost().DestroyWindow(*this);
}

// This always returns TRUE because no DDX function here reports failure, so OnOK always reaches
// EndDialog.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

void CWnd::UpdateWindow() { platform::dialogHost().UpdateWindow(*this); }

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
    platform::dialogHost().SetTimer(*this, nIDEvent, nElapse);
    // The id is returned unchanged. Arming an id twice leaves one entry, since the set ignores
    // duplicates.
    g_armedTimers[this].insert(nIDEvent);
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    platform::dialogHost().KillTimer(*this, nIDEvent);
    // Always returns TRUE, even for an id that was never armed. The window's set may remain in the
    // map while empty.
    if (auto it = g_armedTimers.find(this); it != g_armedTimers.end()) it->second.erase(nIDEvent);
    return TRUE;
}

bool WindowHasTimer(const CWnd& wnd, UINT_PTR nIDEvent) {
    const auto it = g_armedTimers.find(&wnd);
    return it != g_armedTimers.end() && it->second.count(nIDEvent) != 0;
}

BOOL CWnd::IsIconic() const { return platform::dialogHost().IsIconic(*this) ? TRUE : FALSE; }

void CWnd::GetClientRect(int* width, int* height) const {
    platform::dialogHost().GetClientRect(*this, width, height);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The message is handled synchronously through this window's own WindowProc; the host is
    // involved only if the message falls through to Default.
    return WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Kept for Default(), which hands exactly this message on.
    const UINT savedMessage = m_currentMessage;
    const WPARAM savedW = m_currentWParam;
    const LPARAM savedL = m_currentLParam;
    m_currentMessage = message;
    m_currentWParam = wParam;
    m_currentLParam = lParam;
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = Default();
    // Restoring afterwards means that, after a handler makes a nested SendMessage, its own Default
    // still hands on the outer message.
    m_currentMessage = savedMessage;
    m_currentWParam = savedW;
    m_currentLParam = savedL;
    return result;
}

LRESULT CWnd::Default() {
    return platform::dialogHost().DefWindowProc(*this, m_currentMessage, m_currentWParam, m_currentLParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return DispatchThroughMap(message, wParam, lParam, pResult) ? TRUE : FALSE;
}

CControl* CWnd::GetControl(int id) {
    const std::size_t i = indexOf(m_controls, id);
    return i < m_controls.size() ? &m_controls[i] : nullptr;
}

// The whole group is cleared before the clicked button is checked, so only one stays on. An
// unknown id or a non-radio control still receives the BN_CLICKED command.
void CWnd::ClickRadio(int id) {
    const std::size_t i = indexOf(m_controls, id);
    if (i < m_controls.size() && m_controls[i].isRadio()) {
        for (CControl* c : radioGroup(m_controls, i)) c->checked = false;
        m_controls[i].checked = true;
    }
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

void CWnd::EditChanged(int id, const std::string& text) {
    // The text is stored before EN_CHANGE is sent, so a handler that calls UpdateData(TRUE) reads
    // the new text.
    if (CControl* c = GetControl(id)) c->text = text;
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), EN_CHANGE), 0);
}

// iPos is always 0 and hwndFrom is null. The handler's result is returned through the map, or else
// through Default.
LRESULT CWnd::NotifyDeltaPos(int id, int delta) {
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = nullptr;
    nm.hdr.idFrom = static_cast<UINT_PTR>(id);
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = 0;
    nm.iDelta = delta;
    return SendMessage(WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&nm));
}

// Picks the edit control with a positive id that shares the spin's row and has the smallest
// horizontal gap; on a tie, the first in control order wins. For example, with the spin at x 100,
// width 10, an edit starting at 115 (gap 5) loses to one ending at 98 (gap 2). Returns 0 when
// nothing qualifies.
int CWnd::UpDownBuddy(int spinId) const {
    const std::size_t s = indexOf(m_controls, spinId);
    if (s >= m_controls.size()) return 0;
    const CControl& spin = m_controls[s];
    int buddy = 0;
    int nearest = INT_MAX;
    for (const CControl& c : m_controls) {
        if (strcasecmp(c.className.c_str(), "edit") != 0 || c.id <= 0) continue;
        // The vertical ranges [y, y + cy) must overlap.
        if (c.y >= spin.y + spin.cy || spin.y >= c.y + c.cy) continue;  // another row
        // Overlapping counts as touching.
        const int gap =
            std::max(0, c.x >= spin.x + spin.cx ? c.x - (spin.x + spin.cx) : spin.x - (c.x + c.cx));
        if (gap < nearest) {
            nearest = gap;
            buddy = c.id;
        }
    }
    return buddy;
}

void CWnd::CreateControls(const DialogTemplate& tmpl) {
    g_armedTimers.erase(this);  // a window made again starts without timers
    m_controls.clear();
    m_controls.reserve(tmpl.controls.size());
    // Null class or text becomes an empty string, and every control starts unchecked.
    for (const ControlTemplate& t : tmpl.controls)
        m_controls.push_back(CControl{t.id, t.className ? t.className : "", t.text ? t.text : "", t.x, t.y,
                                      t.cx, t.cy, t.style, false});
}

// Armed timers are left as they are; only CreateControls or the destructor clears them.
void CWnd::DestroyControls() { m_controls.clear(); }

// ---- data exchange -------------------------------------------------------

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value) {
    CControl* c = pDX->m_pDlgWnd->GetControl(nIDC);
    // Debug builds stop here; release builds skip the exchange silently.
    assert(c && "DDX_Text: no such control");
    if (!c) return;
    if (pDX->m_bSaveAndValidate)
        value = c->text;
    else
        c->text = value;
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    CControl* c = pDX->m_pDlgWnd->GetControl(nIDC);
    assert(c && "DDX_Text: no such control");
    if (!c) return;
    if (pDX->m_bSaveAndValidate) {
        // Text that is no number leaves the member as it was.
        int parsed = 0;
        if (parseInt(c->text, parsed)) value = parsed;
    } else {
        c->text = std::to_string(value);
    }
}

// value is the position among the group's radio buttons, and nIDC may name any control in the
// group. Saving gives -1 when none is checked. Loading a value outside the range unchecks all of
// them.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    auto& controls = pDX->m_pDlgWnd->controls();
    const std::size_t i = indexOf(controls, nIDC);
    assert(i < controls.size() && "DDX_Radio: no such control");
    if (i >= controls.size()) return;
    const std::vector<CControl*> group = radioGroup(controls, i);
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (std::size_t k = 0; k < group.size(); ++k)
            if (group[k]->checked) {
                value = static_cast<int>(k);
                break;
            }
    } else {
        for (std::size_t k = 0; k < group.size(); ++k) group[k]->checked = static_cast<int>(k) == value;
    }
}

// ---- dialogs -------------------------------------------------------------

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

// The dialog owns its system menu.
CDialog::~CDialog() { delete m_pSystemMenu; }

const AFX_MSGMAP* CDialog::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CWnd::GetThisMessageMap, entries};
    return &map;
}

const AFX_MSGMAP* CDialog::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Map entries come first, so a derived map entry for IDOK's BN_CLICKED runs instead of OnOK.
    // Commands other than button clicks that no map takes return FALSE and fall to Default.
    if (CWnd::OnWndMsg(message, wParam, lParam, pResult)) return TRUE;
    if (message == WM_INITDIALOG) {
        *pResult = OnInitDialog();
        return TRUE;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        // The framework's own routing: OK and Cancel, then the application.
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
        if (CWinApp* app = AfxGetApp())
            return app->DispatchThroughMap(message, wParam, lParam, pResult) ? TRUE : FALSE;
    }
    return FALSE;
}

INT_PTR CDialog::DoModal() {
    // These are reset so a dialog can run again; the host decides what RunModal returns.
    m_ended = false;
    m_nModalResult = -1;
    return platform::dialogHost().RunModal(*this);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int nResult) {
    m_ended = true;
    m_nModalResult = nResult;
    // The result is recorded even when no host is registered; EndModal is called only when one is.
    if (platform::hasService<platform::DialogHost>()) platform::dialogHost().EndModal(*this, nResult);
}

CMenu* CDialog::GetSystemMenu(BOOL bRevert) {
#ifndef _WIN32
    constexpr DWORD WS_SYSMENU = 0x00080000;
#endif
    const DialogTemplate* t = AfxFindDialogTemplate(m_nIDHelp);
    // Returns null unless the dialog's template carries WS_SYSMENU. WS_SYSMENU is defined locally
    // when building outside Windows.
    if (!t || !(t->style & WS_SYSMENU)) return nullptr;
    // The first call makes an empty menu. bRevert replaces it with a new empty one, so pointers
    // from earlier calls no longer point to a live menu.
    if (bRevert || !m_pSystemMenu) {
        delete m_pSystemMenu;
        m_pSystemMenu = new CMenu;
    }
    return m_pSystemMenu;
}

HICON CDialog::SetIcon(HICON hIcon, BOOL bBigIcon) {
    HICON& slot = bBigIcon ? m_hIconBig : m_hIconSmall;
    // Returns the icon previously in the chosen slot.
    HICON previous = slot;
    slot = hIcon;
    return previous;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem) {
    items.push_back(CMenuItem{nFlags, nIDNewItem, lpszNewItem ? lpszNewItem : ""});
    return TRUE;
}

// Acts on the first non-separator item with that id and uses only the MF_CHECKED bit of nCheck.
// Returns the previous checked bit, or (UINT)-1 when no item matches.
UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
    for (CMenuItem& item : items)
        if (item.id == nIDCheckItem && !(item.flags & MF_SEPARATOR)) {
            const UINT before = item.flags & MF_CHECKED;
            item.flags = (item.flags & ~MF_CHECKED) | (nCheck & MF_CHECKED);
            return before;
        }
    return static_cast<UINT>(-1);
}

// Same search as CheckMenuItem, but only MF_GRAYED is changed and returned.
UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    for (CMenuItem& item : items)
        if (item.id == nIDEnableItem && !(item.flags & MF_SEPARATOR)) {
            const UINT before = item.flags & MF_GRAYED;
            item.flags = (item.flags & ~MF_GRAYED) | (nEnable & MF_GRAYED);
            return before;
        }
    return static_cast<UINT>(-1);
}

// ---- resources -----------------------------------------------------------

BOOL AfxLoadString(UINT nID, std::string& text) {
    // The first string with the id wins. Null or empty text returns FALSE with text left empty.
    text.clear();
    if (const ResourceTable* r = AfxGetResourceTable())
        for (const auto& s : r->strings)
            if (s.id == nID) {
                text = s.text ? s.text : "";
                return !text.empty();
            }
    return FALSE;
}

// An HICON here is the address of an IconResource, cast through.
HICON AfxLoadIcon(UINT nID) { return reinterpret_cast<HICON>(const_cast<IconResource*>(AfxFindIcon(nID))); }

#ifndef _WIN32
int GetSystemMetrics(int nIndex) { return platform::dialogHost().GetSystemMetrics(nIndex); }
#endif

// ---- the application -----------------------------------------------------

CWinApp::CWinApp(const char* lpszAppName) {
    // A null name keeps the default m_pszExeName.
    if (lpszAppName) m_pszExeName = lpszAppName;
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

const AFX_MSGMAP* CWinApp::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, entries};
    return &map;
}

const AFX_MSGMAP* CWinApp::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CWinApp::InitInstance() { return TRUE; }

void CWinApp::OnHelp() {
    if (platform::hasService<platform::DialogHost>()) platform::dialogHost().WinHelp();
}

UINT CWinApp::GetProfileInt(const char* section, const char* entry, int nDefault) {
    // The INI name is empty until SetExecutablePath runs.
    return platform::profile().GetPrivateProfileIntA(section, entry, nDefault, m_pszProfileName.c_str());
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, int nValue) {
    // 16 bytes hold the longest int, "-2147483648", plus its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", nValue);
    return platform::profile().WritePrivateProfileStringA(section, entry, text, m_pszProfileName.c_str());
}

std::string CWinApp::GetProfileString(const char* section, const char* entry, const char* lpszDefault) {
    // The service cuts a value to the buffer; a cut one fills it, so try a larger one.
    std::vector<char> buffer(256);
    for (;;) {
        const DWORD n = platform::profile().GetPrivateProfileStringA(
            section, entry, lpszDefault ? lpszDefault : "", buffer.data(), static_cast<DWORD>(buffer.size()),
            m_pszProfileName.c_str());
        // A value fits when n + 1 < size. Otherwise the buffer grows 256, 1024, 4096 and so on up
        // to 1048576, where the result is returned whatever its length. For example, a
        // 300-character value fills 256 (n = 255) and is read whole at 1024.
        if (n + 1 < buffer.size() || buffer.size() >= (1U << 20)) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 4);
    }
}

BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* lpszValue) {
    return platform::profile().WritePrivateProfileStringA(section, entry, lpszValue,
                                                          m_pszProfileName.c_str());
}

void CWinApp::SetExecutablePath(const std::string& path) {
    // The text after the last '\', '/' or ':' and before the last '.'.
    const std::size_t slash = path.find_last_of("\\/:");
    // The base name is cut from the path first, so a dot in a directory is ignored. For example,
    // "C:\Tools\keys.exe" gives "keys" and "keys.INI", and "a.tar.gz" gives "a.tar".
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    m_pszExeName = base;
    m_pszProfileName = base + ".INI";
}

CWinApp* AfxGetApp() { return g_app; }

// ---- the file chooser ----------------------------------------------------

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName,
                         DWORD dwFlags, const char* lpszFilter, CWnd* pParentWnd)
    : m_pParentWnd(pParentWnd),
      m_defExt(lpszDefExt ? lpszDefExt : ""),
      m_filter(lpszFilter ? lpszFilter : ""),
      m_path(lpszFileName ? lpszFileName : "") {
    (void)dwFlags;  // every host's save chooser asks before it replaces a file
    (void)bOpenFileDialog;
    // Only save choosers are supported.
    assert(!bOpenFileDialog);
}

INT_PTR CFileDialog::DoModal() {
    // The owner is the given parent, else the application's main window, else null.
    CWnd* owner = m_pParentWnd ? m_pParentWnd : (AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr);
    std::string path = m_path;
    // An empty chosen path counts as a cancel, and m_path is left unchanged.
    if (!platform::dialogHost().ChooseSaveFile(owner, m_title, m_filter, m_defExt, path) || path.empty())
        return IDCANCEL;
    m_path = path;
    return IDOK;
}
