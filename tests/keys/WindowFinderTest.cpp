// The window finder against a fake desktop: which windows each set of
// criteria finds, in which order, and what the callbacks can and cannot see.
#include "keys/WindowFinder.h"
#include "platform/Services.h"
#include "platform/sim/FakeDesktop.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The title is 258 characters long: 254 letters 'a' and then "TAIL". The table expects a substring
// search to see only its first 254 characters. So "aT", which needs the character just past that
// boundary, finds nothing, while "aaaa" finds this window.
const std::string kLongTitle = std::string(254, 'a') + "TAIL";  // 258 characters

// One desktop for the table. Z order from the top, as AddWindow stacks each
// new window on top of the previous ones.
class FinderWorld : public ::testing::Test {
protected:
    // Each add stacks a window on top, so notepad, added last, is the topmost and long is the
    // bottom. kAll lists the windows in the reverse order of these calls. The two children go in
    // after all the top-level windows and are not listed in names_, so namesOf shows them as "?".
    void SetUp() override {
        add("long", kLongTitle, "LongWnd");
        // clang-format off
        add("latin", "\xC4rger \xDC" "bersicht \x8C" "uvre", "\xC4" "Class");  // Ärger Übersicht Œuvre
        add("times", "a\xD7" "b", "Sign");                                   // a×b
        // clang-format on
        add("help", "NOTEPAD help", "HelpWnd", false);
        add("mail", "Inbox - Mail", "MailMain");
        // The title is empty, so only a class criterion can find this window.
        add("tray", "", "Shell_TrayWnd", false);
        add("notepad", "Untitled - Notepad", "Notepad");
        // names_.at throws if "mail" has not been added yet, so this step must come after the add
        // calls. The subject text sits two levels below mail, which the "any depth" child-text
        // case relies on.
        HWND send = desk.AddChild(names_.at("mail"), "Send");
        desk.AddChild(send, "Subject: Quarterly report");
    }

    // Keeps both directions of the name-to-handle mapping. Adding the same name twice would
    // overwrite names_ but leave the old handle in byHandle_.
    void add(const std::string& name, const std::string& title, const std::string& cls, bool visible = true) {
        names_[name] = desk.AddWindow(title, cls, visible);
        byHandle_[names_[name]] = name;
    }

    // The count check keeps a handle that is not in the map from being inserted by operator[].
    // Such a handle, for instance a child, shows as "?" instead.
    std::vector<std::string> namesOf(const std::vector<HWND>& handles) {
        std::vector<std::string> out;
        for (HWND h : handles) out.push_back(byHandle_.count(h) ? byHandle_[h] : "?");
        return out;
    }

    // at throws std::out_of_range for a name that SetUp never added.
    HWND handle(const std::string& name) { return names_.at(name); }

    sim::FakeDesktop desk;
    // Declared after desk, so desk already exists when this member is built from it, and desk is
    // destroyed after it.
    platform::ScopedService<platform::Desktop> installed{desk};
    std::map<std::string, HWND> names_;
    std::map<HWND, std::string> byHandle_;
};

// The table treats a null pointer and an empty string alike as no criterion. exact applies to the
// title only: class is always compared whole, and child text is always a substring. expected holds
// window names in Z order from the top.
struct FindCase {
    const char* what;
    const char* title;
    const char* cls;
    const char* child;
    bool exact, findAll, matchCase;
    std::vector<std::string> expected;
};

// Makes gtest label each instance with its description rather than dumping the struct's bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.what; }

const std::vector<std::string> kAll = {"notepad", "tray", "mail", "help", "times", "latin", "long"};

// clang-format off
const FindCase kFindCases[] = {
    {"no criterion, find-all: every window in Z order, hidden included", nullptr, nullptr, nullptr, false, true,
     false, kAll},
    {"no criterion, first only: the topmost", nullptr, nullptr, nullptr, false, false, false, {"notepad"}},
    {"empty strings are no criterion", "", "", "", true, true, true, kAll},
    {"substring, case folded", "notepad", nullptr, nullptr, false, true, false, {"notepad", "help"}},
    {"substring, case kept", "Notepad", nullptr, nullptr, false, true, true, {"notepad"}},
    {"without find-all only the first match", "notepad", nullptr, nullptr, false, false, false, {"notepad"}},
    {"exact, whole title, case folded", "untitled - NOTEPAD", nullptr, nullptr, true, true, false, {"notepad"}},
    {"exact, case kept", "untitled - notepad", nullptr, nullptr, true, true, true, {}},
    {"exact never matches a part", "Untitled", nullptr, nullptr, true, true, false, {}},
    {"substring sees only the first 254 characters", "aT", nullptr, nullptr, false, true, false, {}},
    {"substring within the first 254 characters", "aaaa", nullptr, nullptr, false, true, true, {"long"}},
    {"exact with a criterion beyond 254 characters", kLongTitle.c_str(), nullptr, nullptr, true, true, true, {}},
    {"class compared whole, case folded", nullptr, "notepad", nullptr, false, true, false, {"notepad"}},
    {"class compared whole, case kept", nullptr, "notepad", nullptr, false, true, true, {}},
    {"class never matched as a part, exact off", nullptr, "Note", nullptr, false, true, false, {}},
    {"class finds a window with an empty title", nullptr, "shell_traywnd", nullptr, false, true, false, {"tray"}},
    {"title and class must both hold", "notepad", "HelpWnd", nullptr, false, true, false, {"help"}},
    {"Windows-1252 folding: accented capitals", "\xE4rger \xFC", nullptr, nullptr, false, true, false, {"latin"}},
    {"Windows-1252 folding: capitals in 0x80..0x9F", "\x9Cuvre", nullptr, nullptr, false, true, false, {"latin"}},
    {"Windows-1252 folding: class", nullptr, "\xE4" "class", nullptr, false, true, false, {"latin"}},
    {"accents kept when case is kept", "\xE4rger", nullptr, nullptr, false, true, true, {}},
    {"multiplication sign is not a capital of division sign", "a\xF7" "b", nullptr, nullptr, false, true, false, {}},
    {"child text at any depth, case folded", nullptr, nullptr, "QUARTERLY", false, true, false, {"mail"}},
    {"child text, case kept", nullptr, nullptr, "quarterly", false, true, true, {}},
    {"child text is a substring even with exact", nullptr, nullptr, "Quarterly", true, true, true, {"mail"}},
    {"child test only on windows that passed the title", "Notepad", nullptr, "Send", false, true, false, {}},
};
// clang-format on

class FinderTable : public FinderWorld, public ::testing::WithParamInterface<FindCase> {};

// The finder searches while it is being constructed, so m_listFound is already filled when it is
// checked here.
TEST_P(FinderTable, FindsExactlyTheseWindows) {
    const FindCase& c = GetParam();
    CWindowFinder finder(c.title, c.cls, c.child, c.exact, c.findAll, c.matchCase);
    EXPECT_EQ(namesOf(finder.m_listFound), c.expected) << c.what;
}

// One test instance for each row of kFindCases, in table order.
INSTANTIATE_TEST_SUITE_P(WindowFinder, FinderTable, ::testing::ValuesIn(kFindCases));

// Search runs again against the desktop as it is now. The closed notepad drops out, and mail,
// renamed to contain "notepad", now matches. Mail comes before help because mail is higher in Z
// order.
TEST_F(FinderWorld, SearchLooksAgainAndReplacesTheList) {
    CWindowFinder finder("notepad", nullptr, nullptr, false, true, false);
    ASSERT_EQ(namesOf(finder.m_listFound), (std::vector<std::string>{"notepad", "help"}));
    desk.Close(handle("notepad"));
    desk.SetTitle(handle("mail"), "notepad.txt - Mail");
    finder.Search();
    EXPECT_EQ(namesOf(finder.m_listFound), (std::vector<std::string>{"mail", "help"}));
    EXPECT_EQ(g_pCurrentFinder, &finder);
}

TEST_F(FinderWorld, TitleAndClassReadsStopWhereATestFails) {
    // One title read per window; the class only of windows whose title passed.
    CWindowFinder finder("notepad", "HelpWnd", nullptr, false, true, false);
    // Seven top-level windows, so seven title reads. Only notepad and help contain "notepad" once
    // case is folded, so the class is read for just those two. With no child criterion, the
    // children are never walked.
    EXPECT_EQ(desk.callCounts["GetWindowTextA"], 7);
    EXPECT_EQ(desk.callCounts["GetClassNameA"], 2);
    EXPECT_EQ(desk.callCounts["EnumChildWindows"], 0);
}

// A finder with an empty list reports failure and sends no activation requests.
TEST_F(FinderWorld, ActivateAllInListOrderAndReportsRefusalsAsDone) {
    CWindowFinder none("no such window", nullptr, nullptr, false, true, false);
    EXPECT_FALSE(none.ActivateAll());
    EXPECT_TRUE(desk.activationRequests.empty());

    // While the fake desktop refuses activation, ActivateAll still returns true after asking for
    // every found window in list order, and no window reaches the foreground.
    desk.RefuseActivation(true);
    CWindowFinder finder("notepad", nullptr, nullptr, false, true, false);
    EXPECT_TRUE(finder.ActivateAll());
    EXPECT_EQ(namesOf(desk.activationRequests), (std::vector<std::string>{"notepad", "help"}));
    EXPECT_EQ(desk.Foreground(), nullptr);

    desk.RefuseActivation(false);
    desk.activationRequests.clear();
    EXPECT_TRUE(finder.ActivateAll());
    EXPECT_EQ(desk.Foreground(), handle("help"));  // the last in the list is activated last
}

TEST(WindowFinderCallbacks, StopWithoutACurrentFinderOrWindow) {
    sim::FakeDesktop desk;
    platform::ScopedService<platform::Desktop> installed{desk};
    HWND w = desk.AddWindow("w", "W");
    desk.AddChild(w, "text");
    { CWindowFinder gone(nullptr, nullptr, nullptr, false, true, false); }
    EXPECT_EQ(g_pCurrentFinder, nullptr);  // a finder that is gone is not left behind
    // With no current finder, both callbacks stop: the enumeration callback returns FALSE and the
    // child test reports no match.
    EXPECT_EQ(CWindowFinder::EnumTopLevelProc(w, 0), FALSE);
    EXPECT_FALSE(CWindowFinder::HasChildWithText(w));
    CWindowFinder finder(nullptr, nullptr, "text", false, true, false);
    EXPECT_EQ(CWindowFinder::EnumTopLevelProc(nullptr, 0), FALSE);
    // The flag goes in through LPARAM, the way a child walk passes it. It must stay 0 when the
    // window is null.
    unsigned char found = 0;
    EXPECT_EQ(CWindowFinder::EnumChildProc(nullptr, reinterpret_cast<LPARAM>(&found)), FALSE);
    EXPECT_EQ(found, 0);
}

// Child-text cases each need their own little tree.
class ChildText : public ::testing::Test {
protected:
    sim::FakeDesktop desk;
    platform::ScopedService<platform::Desktop> installed{desk};
    // Added during member initialisation, after installed. It is the only top-level window, so any
    // match yields a list of exactly one.
    HWND window = desk.AddWindow("App", "AppWnd");

    // True only when the single window is found, that is, when some descendant's text contains
    // `text`.
    bool found(const char* text, bool matchCase = false) {
        CWindowFinder finder(nullptr, nullptr, text, false, true, matchCase);
        return finder.m_listFound.size() == 1;
    }
};

TEST_F(ChildText, EmptyChildrenAreSkippedAndTheFirstMatchEndsTheWalk) {
    HWND panel = desk.AddChild(window, "");
    desk.AddChild(panel, "Status: ready");
    desk.AddChild(window, "Status: busy");
    ASSERT_TRUE(found("status"));
    // Two text requests: the empty panel, then the next descendant, which matches. The match ends
    // the walk, so the third child is never asked.
    EXPECT_EQ(desk.callCounts["GetTextMessageTimeout"], 2);  // the empty panel, then the first match
}

TEST_F(ChildText, OnlyTheFirst1023CharactersAreSeen) {
    // The first 1023 characters are the 1020 dots plus "abc". "abc" is therefore fully visible,
    // but "abcd" needs a 1024th character.
    desk.AddChild(window, std::string(1020, '.') + "abcdef");
    EXPECT_TRUE(found("abc"));
    EXPECT_FALSE(found("abcd"));
}

TEST_F(ChildText, ADescendantThatDoesNotAnswerIn200MsHasNoText) {
    HWND slow = desk.AddChild(window, "slow but there");
    HWND hung = desk.AddChild(window, "never answers");
    // A reply after exactly 200 ms still counts. The hung child, at 201 ms, counts as having no
    // text.
    desk.SetReplyDelay(slow, 200);
    desk.SetReplyDelay(hung, 201);
    EXPECT_TRUE(found("slow"));
    EXPECT_FALSE(found("never"));
}

TEST_F(ChildText, WindowWithoutDescendantsNeverMatches) {
    // Only descendants' texts are searched, and this window has none.
    EXPECT_FALSE(found("App"));  // the window's own title is not a child's text
}

}  // namespace
