// A reading typed as text into a real client: a foot switch on channel 1
// types channel 2's temperature, a tab and its own volts.
#include <gtest/gtest.h>

#include "tests/x11/KeysDown.h"
#include "tests/x11/Xvfb.h"
#include "tests/x11/XvfbTest.h"
#include "tools/KeySink.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_x11::Child;
using testing_x11::keysDown;
using testing_x11::program;

class ReadingText : public testing_x11::XvfbTest {};

TEST_F(ReadingText, TheReadingIsTypedWithItsUnitsDecimalsAndSeparator) {
    const fs::path& dir = dir_;
    // 2.5 V is sent as 512, 2.5024 V: 42.58 on -40..125 units. 3.5 V is sent as 716, 3.4995 V.
    std::ofstream(dir / "run.csv") << "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8\n"
                                      "0,3.5,2.5,0,0,0,0,0,0\n100,3.5,2.5,0,0,0,0,0,0\n";
    struct Case {
        const char* point;
        const char* typed;
    };
    // An empty point leaves the decimal point as '.', and "," replaces it in both readings; the
    // <ENTER> of the script arrives as '\r'.
    for (const Case& c : {Case{"", "42.6\t3.500\r"}, Case{",", "42,6\t3,500\r"}}) {
        SCOPED_TRACE(c.typed);
        // Decimals2=1 rounds channel 2's 42.58 to 42.6, while the untagged <READING> of channel 1
        // shows three decimals, so 3.4995 V becomes 3.500.
        std::ofstream(dir / "reading.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuMode1=1\n"
                                              "QYRZTKEmuScript1=<READING 2><TAB><READING><ENTER>\n"
                                              "QYRZTKEmuUnits2=-40 125\nQYRZTKEmuDecimals2=1\n"
                                              "QYRZTKEmuDecimalPoint="
                                           << c.point << "\n";
        // A new sink window takes the focus in each case, so that keys typed in one case cannot
        // reach the next.
        KeySink sink("sheet", "sheet");
        ASSERT_TRUE(sink.takeFocus(10s));
        Child telvanor({program("telvanor"), "--ui=none", "--device=replay:" + (dir / "run.csv").string(),
                        "--keys=x11", "--settings=" + (dir / "reading.ini").string(), "--run"});
        std::string text;
        // Each wait lasts at most 5 s, and the loop stops early if nothing comes.
        while (text.size() < std::string(c.typed).size() && sink.next(text, 5s)) {
        }
        // Draining for another 500 ms lets any extra characters show up and fail the comparison.
        while (sink.next(text, 500ms)) {
        }
        EXPECT_EQ(text, c.typed);
        telvanor.terminate();
        // The check runs after the program is stopped.
        EXPECT_EQ(keysDown(), "");
    }
}

}  // namespace
