// Window finder: one enumeration of the top-level windows per search, the
// criteria read through g_pCurrentFinder by the two callbacks.
#include "keys/WindowFinder.h"

#include "platform/Desktop.h"

#include <cstring>
#include <string_view>

CWindowFinder* g_pCurrentFinder = nullptr;

namespace {

// Text is in the ANSI code page: the desktop knows its lead bytes and its
// lower case (Windows-1252, with no lead bytes, unless it says otherwise).
bool isLeadByte(unsigned char c) { return platform::desktop().IsDBCSLeadByte(c); }

std::size_t charLength(std::string_view s, std::size_t i) {
    return isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Windows-1252 lower case: ASCII, the Latin-1 capitals (not the multiplication
// sign), and the four capitals that page keeps in 0x80..0x9F.
unsigned char lowerByte(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    switch (c) {
        case 0x8A: return 0x9A;  // S caron
        case 0x8C: return 0x9C;  // OE ligature
        case 0x8E: return 0x9E;  // Z caron
        case 0x9F: return 0xFF;  // Y diaeresis
        default: return c;
    }
}

std::string lowerAnsi(std::string_view s) {
    std::string out(s);
    if (!out.empty() && platform::desktop().CharLowerBuffA(out.data(), static_cast<DWORD>(out.size())))
        return out;
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t n = charLength(out, i);
        if (n == 1) out[i] = static_cast<char>(lowerByte(static_cast<unsigned char>(out[i])));
        i += n;  // a double-byte character is left as it is
    }
    return out;
}

// A match may start only on a character boundary, so half of a double-byte
// character is never matched.
bool containsAnsi(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); i += charLength(text, i))
        if (text.compare(i, needle.size(), needle) == 0) return true;
    return false;
}

bool equalsAnsi(std::string_view a, std::string_view b, bool matchCase) {
    if (a.size() != b.size()) return false;
    return matchCase ? a == b : lowerAnsi(a) == lowerAnsi(b);
}

}  // namespace

CWindowFinder::CWindowFinder(const char* title, const char* className, const char* childText, bool exact,
                             bool findAll, bool caseSensitive)
    : m_strTitle(title ? title : ""),
      m_strClass(className ? className : ""),
      m_strChildText(childText ? childText : ""),
      m_bExact(exact),
      m_bFindAll(findAll),
      m_bMatchCase(caseSensitive) {
    if (!m_bMatchCase) {
        m_strTitleLower = lowerAnsi(m_strTitle);
        m_strChildTextLower = lowerAnsi(m_strChildText);
    }
    Search();
}

CWindowFinder::~CWindowFinder() {
    // Never leave the callbacks a finder that is gone.
    if (g_pCurrentFinder == this) g_pCurrentFinder = nullptr;
}

void CWindowFinder::Search() {
    m_listFound.clear();
    LPARAM flags = 0;
    if (m_bExact) flags |= FINDF_EXACT;
    if (!m_strTitle.empty()) flags |= FINDF_TITLE;
    if (!m_strClass.empty()) flags |= FINDF_CLASS;
    if (!m_strChildText.empty()) flags |= FINDF_CHILDTEXT;
    if (m_bFindAll) flags |= FINDF_ALL;
    if (m_bMatchCase) flags |= FINDF_MATCHCASE;
    g_pCurrentFinder = this;
    platform::desktop().EnumWindows(&CWindowFinder::EnumTopLevelProc, flags);
}

bool CWindowFinder::ActivateAll() {
    if (m_listFound.empty()) return false;
    // Refusals are ignored: the gate decides on its next test, not here.
    for (HWND window : m_listFound) platform::desktop().SetForegroundWindow(window);
    return true;
}

BOOL CWindowFinder::EnumTopLevelProc(HWND window, LPARAM flags) {
    CWindowFinder* finder = g_pCurrentFinder;
    if (!finder || !window) return FALSE;
    auto& desktop = platform::desktop();
    const bool matchCase = (flags & FINDF_MATCHCASE) != 0;
    char buffer[256] = {};

    if (flags & FINDF_TITLE) {
        // A count of 255 lets at most 254 characters through.
        const int n = desktop.GetWindowTextA(window, buffer, 255);
        if (n <= 0 || buffer[0] == '\0') return TRUE;
        const std::string_view text(buffer, std::strlen(buffer));
        if (flags & FINDF_EXACT) {
            if (!equalsAnsi(text, finder->m_strTitle, matchCase)) return TRUE;
        } else if (matchCase) {
            if (!containsAnsi(text, finder->m_strTitle)) return TRUE;
        } else if (!containsAnsi(lowerAnsi(text), finder->m_strTitleLower)) {
            return TRUE;
        }
    }

    if (flags & FINDF_CLASS) {
        std::memset(buffer, 0, sizeof buffer);
        const int n = desktop.GetClassNameA(window, buffer, 255);
        if (n <= 0 || buffer[0] == '\0') return TRUE;
        // A class name is always compared whole, whatever the exact flag says.
        if (!equalsAnsi(std::string_view(buffer, std::strlen(buffer)), finder->m_strClass, matchCase))
            return TRUE;
    }

    if ((flags & FINDF_CHILDTEXT) && !HasChildWithText(window)) return TRUE;

    finder->m_listFound.push_back(window);
    return (flags & FINDF_ALL) ? TRUE : FALSE;
}

bool CWindowFinder::HasChildWithText(HWND window) {
    if (!g_pCurrentFinder) return false;
    unsigned char found = 0;
    platform::desktop().EnumChildWindows(window, &CWindowFinder::EnumChildProc,
                                         reinterpret_cast<LPARAM>(&found));
    return found != 0;
}

BOOL CWindowFinder::EnumChildProc(HWND window, LPARAM foundFlagAddress) {
    CWindowFinder* finder = g_pCurrentFinder;
    if (!finder || !window) return FALSE;
    char buffer[1024] = {};
    // 1024 lets at most 1023 characters through; a child that does not answer
    // in time is taken as one without text.
    platform::desktop().GetTextMessageTimeout(window, buffer, 1024, CHILD_TEXT_TIMEOUT_MS);
    buffer[sizeof buffer - 1] = '\0';
    if (buffer[0] == '\0') return TRUE;
    const std::string_view text(buffer, std::strlen(buffer));
    const bool match = finder->m_bMatchCase ? containsAnsi(text, finder->m_strChildText)
                                            : containsAnsi(lowerAnsi(text), finder->m_strChildTextLower);
    if (!match) return TRUE;
    *reinterpret_cast<unsigned char*>(foundFlagAddress) = 1;
    return FALSE;
}
