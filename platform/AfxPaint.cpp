#include "platform/Afx.h"
#include "platform/DialogHost.h"

// The context's handle only has to name this paint for the host; the object's
// own address is unique for as long as the paint lasts.
CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd), m_hDC(reinterpret_cast<HDC>(this)) {}

CPaintDC::~CPaintDC() = default;

BOOL CPaintDC::DrawIcon(int x, int y, HICON hIcon) {
    return platform::dialogHost().DrawIcon(*m_pWnd, m_hDC, x, y, hIcon);
}
