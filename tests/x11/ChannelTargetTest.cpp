// Per-channel targets in a real X server: a channel whose target is the
// window in front types there, one whose target no window matches types
// nothing, one without a target types into the window in front.
#include <gtest/gtest.h>

#include "tests/x11/KeysDown.h"
#include "tests/x11/Xvfb.h"
#include "tests/x11/XvfbTest.h"
#include "tools/KeySink.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_x11::Child;
using testing_x11::keysDown;
using testing_x11::program;

class ChannelTarget : public testing_x11::XvfbTest {};

TEST_F(ChannelTarget, EachChannelTypesOnlyIntoItsOwnTarget) {
    const fs::path& dir = dir_;
    std::ofstream(dir / "targets.ini")
        << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n"
           "QYRZTKEmuMode1=1\nQYRZTKEmuScript1=x\nQYRZTKEmuTargetTitle1=NOTES\n"
           "QYRZTKEmuMode2=1\nQYRZTKEmuScript2=y\nQYRZTKEmuTargetTitle2=nowhere\n"
           "QYRZTKEmuMode3=1\nQYRZTKEmuScript3=y\nQYRZTKEmuTargetClass3=NoSuchClass\n"
           "QYRZTKEmuMode4=1\nQYRZTKEmuScript4=z\n";
    std::ofstream(dir / "run.csv") << "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8\n"
                                      "0,3.5,3.5,3.5,3.5,0,0,0,0\n100,3.5,3.5,3.5,3.5,0,0,0,0\n";

    KeySink sink("my notes", "notes");
    ASSERT_TRUE(sink.takeFocus(10s));
    Child telvanor({program("telvanor"), "--ui=none", "--device=replay:" + (dir / "run.csv").string(),
                    "--keys=x11", "--settings=" + (dir / "targets.ini").string(), "--run"});
    std::string text;
    while (text.size() < 2 && sink.next(text, 5s)) {
    }
    while (sink.next(text, 500ms)) {
    }
    EXPECT_EQ(text, "xz");
    telvanor.terminate();
    EXPECT_EQ(keysDown(), "");
}

}  // namespace
