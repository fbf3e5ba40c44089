// Our dialog framework, shaped like the parts of MFC the application uses:
// CWinApp, CDialog with data exchange, message maps and window timers. A
// dialog keeps a control model (each control of its template with its text,
// style and check state); data exchange works on that model, and a dialog
// host (headless, Qt, Win32) shows it and feeds user actions back as messages.
#pragma once

#include "platform/DialogTemplate.h"
#include "platform/Win32Types.h"

#include <string>
#include <vector>

class CWnd;
namespace platform {
class CustomControl;
}

// ---- message maps --------------------------------------------------------

class CCmdTarget;
using AFX_PMSGHANDLER = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_*
    UINT nCode;     // notification code for WM_COMMAND / WM_NOTIFY
    UINT nID;       // control id, 0 for plain messages
    AFX_PMSGHANDLER pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;  // ends with an entry whose pfn is null
};

namespace afx_thunk {
// `auto F` lets a map name a base class's handler (ON_COMMAND(ID_HELP, CWinApp::OnHelp)).
template <class T, auto F>
LRESULT command(CCmdTarget* w, WPARAM, LPARAM) {
    (static_cast<T*>(w)->*F)();
    return 0;
}
template <class T, void (T::*F)(NMHDR*, LRESULT*)>
LRESULT notify(CCmdTarget* w, WPARAM, LPARAM l) {
    LRESULT result = 0;
    (static_cast<T*>(w)->*F)(reinterpret_cast<NMHDR*>(l), &result);
    return result;
}
template <class T, void (T::*F)(UINT_PTR)>
LRESULT timer(CCmdTarget* w, WPARAM wp, LPARAM) {
    (static_cast<T*>(w)->*F)(static_cast<UINT_PTR>(wp));
    return 0;
}
template <class T, void (T::*F)(UINT, LPARAM)>
LRESULT syscommand(CCmdTarget* w, WPARAM wp, LPARAM l) {
    (static_cast<T*>(w)->*F)(static_cast<UINT>(wp), l);
    return 0;
}
template <class T, HCURSOR (T::*F)()>
LRESULT querydragicon(CCmdTarget* w, WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>((static_cast<T*>(w)->*F)());
}
}  // namespace afx_thunk

// The formatter cannot read these macros as statements.
// clang-format off
#define DECLARE_MESSAGE_MAP()                        \
protected:                                           \
    static const AFX_MSGMAP* GetThisMessageMap();    \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass; /* an empty map names no handler */ \
        using TheBaseClass = baseClass;                                               \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                \
    {0, 0, 0, nullptr}};                                                 \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                         \
    }

// &memberFn names a member function: &(memberFn) would not compile.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, 0, &afx_thunk::syscommand<ThisClass, &ThisClass::OnSysCommand>},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, &afx_thunk::command<ThisClass, &ThisClass::OnPaint>},
#define ON_WM_QUERYDRAGICON() {WM_QUERYDRAGICON, 0, 0, &afx_thunk::querydragicon<ThisClass, &ThisClass::OnQueryDragIcon>},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, &afx_thunk::timer<ThisClass, &ThisClass::OnTimer>},
#define ON_BN_CLICKED(id, memberFn) {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), &afx_thunk::command<ThisClass, &memberFn>},
#define ON_EN_CHANGE(id, memberFn) {WM_COMMAND, EN_CHANGE, static_cast<UINT>(id), &afx_thunk::command<ThisClass, &memberFn>},
#define ON_CONTROL(code, id, memberFn) {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), &afx_thunk::command<ThisClass, &memberFn>},
#define ON_COMMAND(id, memberFn) {WM_COMMAND, 0, static_cast<UINT>(id), &afx_thunk::command<ThisClass, &memberFn>},
#define ON_NOTIFY(code, id, memberFn) {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), &afx_thunk::notify<ThisClass, &memberFn>},
// NOLINTEND(bugprone-macro-parentheses)
// clang-format on

// ---- the control model ---------------------------------------------------

struct CControl {
    int id;
    std::string className;
    std::string text;
    short x, y, cx, cy;  // dialog units, from the template
    DWORD style;
    bool checked = false;  // radio buttons

    bool isRadio() const;
    bool startsGroup() const { return (style & WS_GROUP) != 0; }
};

// ---- windows and dialogs -------------------------------------------------

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP* GetThisMessageMap();
    // Looks `message` up in this object's map and its bases; false when no entry handles it.
    bool DispatchThroughMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
};

class CDataExchange;

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;  // non-null while the window exists (a host handle)

    // Data exchange: TRUE saves the controls into the members, FALSE loads them.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    void UpdateWindow();
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);
    BOOL IsIconic() const;
    void GetClientRect(int* width, int* height) const;

    // Message dispatch through the message map; unhandled messages get Default().
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default();

    // Control model access (hosts and data exchange).
    std::vector<CControl>& controls() { return m_controls; }
    const std::vector<CControl>& controls() const { return m_controls; }
    CControl* GetControl(int id);
    // A radio click as the system performs it: select the button, clear the
    // rest of its group, then send BN_CLICKED.
    void ClickRadio(int id);
    // A click on any button: radio buttons as above, others just BN_CLICKED.
    void ClickButton(int id) { ClickRadio(id); }
    // Text typed into an edit box: the box's text in the model, then EN_CHANGE.
    void EditChanged(int id, const std::string& text);
    // A click on an up-down arrow: UDN_DELTAPOS with iDelta -1 (up) or +1 (down).
    LRESULT NotifyDeltaPos(int id, int delta);
    // The edit box whose value up-down `spinId` steps (its buddy, which the
    // arrow keys step too): the edit beside it on the same row, the nearest;
    // 0 when there is none. The templates name no buddies, so the layout does.
    int UpDownBuddy(int spinId) const;

    // What draws a control of the custom class (platform/CustomControl.h); hosts ask when they build it.
    virtual platform::CustomControl* CustomControlOf(int id) { return (void)id, nullptr; }

    // Builds the control model from a template (hosts call this on creation).
    void CreateControls(const DialogTemplate& tmpl);
    void DestroyControls();

protected:
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    std::vector<CControl> m_controls;
    UINT m_currentMessage = 0;
    WPARAM m_currentWParam = 0;
    LPARAM m_currentLParam = 0;
};

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
// The index of the selected button within the group that starts at nIDC; -1 when none.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);

class CMenu;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int nResult);

    UINT templateId() const { return m_nIDHelp; }
    CWnd* parent() const { return m_pParentWnd; }
    bool ended() const { return m_ended; }
    int result() const { return m_nModalResult; }

    // The system menu, extended by the application (hosts show it their own way).
    CMenu* GetSystemMenu(BOOL bRevert);
    // Sets the dialog's big or small icon (WM_SETICON).
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON icon(bool big) const { return big ? m_hIconBig : m_hIconSmall; }

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    friend class CMenu;
    UINT m_nIDHelp;
    CWnd* m_pParentWnd;
    bool m_ended = false;
    int m_nModalResult = -1;
    HICON m_hIconBig = nullptr;
    HICON m_hIconSmall = nullptr;
    CMenu* m_pSystemMenu = nullptr;
};

#ifndef _WIN32
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_BYCOMMAND = 0x0000;
#endif

struct CMenuItem {
    UINT flags;
    UINT_PTR id;
    std::string text;
};

class CMenu {
public:
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const char* lpszNewItem = nullptr);
    // By command only; the previous state, or -1 when there is no such item.
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);
    // MF_GRAYED or MF_ENABLED, by command only; the previous state, or -1.
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    std::vector<CMenuItem> items;
};

#ifdef _WIN32
#include <commdlg.h>
#else
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
#endif

// The file chooser; only the save form (bOpenFileDialog FALSE) is used. The
// host's chooser asks before it replaces a file.
class CFileDialog {
public:
    CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr, const char* lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr);
    // IDOK with a file chosen, else IDCANCEL.
    INT_PTR DoModal();
    std::string GetPathName() const { return m_path; }

    std::string m_title;  // the chooser's caption; empty for the system's own

private:
    CWnd* m_pParentWnd;
    std::string m_defExt, m_filter, m_path;
};

// The paint context of one WM_PAINT (BeginPaint .. EndPaint). Only a
// minimised dialog paints outside its control model (its icon), so drawing an
// icon is all it does; the host draws it.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon);

    CWnd* m_pWnd;
    HDC m_hDC;
};

// String-table loading (CString::LoadString in MFC).
BOOL AfxLoadString(UINT nID, std::string& text);
HICON AfxLoadIcon(UINT nID);
#ifndef _WIN32
// On Windows the system's own answers.
int GetSystemMetrics(int nIndex);
#endif

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    void OnHelp();

    UINT GetProfileInt(const char* section, const char* entry, int nDefault);
    BOOL WriteProfileInt(const char* section, const char* entry, int nValue);
    std::string GetProfileString(const char* section, const char* entry, const char* lpszDefault = nullptr);
    BOOL WriteProfileString(const char* section, const char* entry, const char* lpszValue);
    HICON LoadIcon(UINT nIDResource) const { return AfxLoadIcon(nIDResource); }

    void AfxEnableControlContainer() {}
    BOOL Enable3dControlsStatic() { return TRUE; }

    CWnd* m_pMainWnd = nullptr;
    std::string m_pszExeName;
    std::string m_pszProfileName;  // the profile file, fixed from the executable's name at start

    // Fixes the executable name and the profile file from argv[0] (the framework's start).
    void SetExecutablePath(const std::string& path);

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
};

CWinApp* AfxGetApp();
