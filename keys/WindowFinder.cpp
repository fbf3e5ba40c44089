// Window finder. Not built yet: finds nothing.
#include "keys/WindowFinder.h"

CWindowFinder* g_pCurrentFinder = nullptr;

CWindowFinder::CWindowFinder(const char* title, const char* className, const char* childText, bool exact,
                             bool findAll, bool caseSensitive)
    : m_strTitle(title ? title : ""),
      m_strClass(className ? className : ""),
      m_strChildText(childText ? childText : ""),
      m_bExact(exact),
      m_bFindAll(findAll),
      m_bMatchCase(caseSensitive) {}

CWindowFinder::~CWindowFinder() = default;
void CWindowFinder::Search() { m_listFound.clear(); }
bool CWindowFinder::ActivateAll() { return false; }
BOOL CWindowFinder::EnumTopLevelProc(HWND, LPARAM) { return FALSE; }
bool CWindowFinder::HasChildWithText(HWND) { return false; }
BOOL CWindowFinder::EnumChildProc(HWND, LPARAM) { return FALSE; }
