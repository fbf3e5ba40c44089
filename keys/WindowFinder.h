// Finds the top-level windows that match a title, a class name and a
// descendant's text, in the order the system enumerates them.
#pragma once

#include "platform/Win32Types.h"

#include <string>
#include <vector>

constexpr LPARAM FINDF_EXACT = 0x01;
constexpr LPARAM FINDF_TITLE = 0x02;
constexpr LPARAM FINDF_CLASS = 0x04;
constexpr LPARAM FINDF_CHILDTEXT = 0x08;
constexpr LPARAM FINDF_ALL = 0x10;
constexpr LPARAM FINDF_MATCHCASE = 0x20;

// A descendant whose thread does not answer its text request within this time
// counts as having no text, so one hung program cannot stall the search.
constexpr UINT CHILD_TEXT_TIMEOUT_MS = 200;

class CWindowFinder {
public:
    CWindowFinder(const char* title, const char* className, const char* childText, bool exact, bool findAll,
                  bool caseSensitive);
    virtual ~CWindowFinder();

    void Search();
    bool ActivateAll();

    const std::vector<HWND>& found() const { return m_listFound; }

    static BOOL EnumTopLevelProc(HWND window, LPARAM flags);
    static bool HasChildWithText(HWND window);
    static BOOL EnumChildProc(HWND window, LPARAM foundFlagAddress);

    std::string m_strTitle;
    std::string m_strClass;
    std::string m_strChildText;
    std::string m_strTitleLower;
    std::string m_strChildTextLower;
    bool m_bExact;
    bool m_bFindAll;
    bool m_bMatchCase;
    std::vector<HWND> m_listFound;
};

// The finder whose search is running; the callbacks take their criteria from it.
extern CWindowFinder* g_pCurrentFinder;
