// The poll tick end to end: module reply, readings on screen, rules read from
// the settings file, keys typed, with exact traces and timings.
#include "AcquisitionFixture.h"

#include "acquisition/PollCycle.h"

#include <functional>

namespace {

using Lines = std::vector<std::string>;

// SHIFT, A, SHIFT up with the 10 ms key delay, then the sequence's release
// of CTRL, ALT and SHIFT.
const Lines kTypedCapitalA = {"keybd_event 0x10 0x2a 0x1",
                              "Sleep 10",
                              "keybd_event 0x41 0x1e 0x1",
                              "keybd_event 0x41 0x1e 0x3",
                              "Sleep 10",
                              "keybd_event 0x10 0x2a 0x3",
                              "Sleep 10",
                              "keybd_event 0x11 0x00 0x3",
                              "keybd_event 0x12 0x00 0x3",
                              "keybd_event 0x10 0x00 0x3"};

Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(AcquisitionTest, OneTickWithNoSettingsFileTypesACapitalA) {
    module.setRaw(only(1, 1023));
    host.Create(dlg);  // opens the module (presence wait) and arms the timer at rate 1
    EXPECT_EQ(takeTrace(), Lines{"Sleep 50"});
    dlg.ClickRadio(IDC_RUN);  // the repeated open is refused: the start-up timer goes on
    EXPECT_EQ(takeTrace(), Lines{});
    runMs(1000);
    EXPECT_EQ(takeTrace(), concat({"Sleep 50"}, kTypedCapitalA));
    EXPECT_EQ(dlg.GetControl(IDC_CHANNEL1)->text, "1: 5.0");
    EXPECT_EQ(dlg.GetControl(IDC_CHANNEL1 + 1)->text, "2: 0.0");
    // Armed after the 50 ms presence wait, the tick came a period later and took 50 + 3 x 10 ms.
    EXPECT_EQ(nowMs(), 1130);
    runMs(920);
    EXPECT_EQ(takeTrace(), concat({"Sleep 50"}, kTypedCapitalA));
}

TEST_F(AcquisitionTest, ReadingsAreConvertedAndShownWithOneDecimal) {
    module.setRaw({0, 614, 1023, 65535, 205, 204, 1, 512});
    writeSettings(
        "[MyQYRZTKEmuAp]\nQYRZTKEmuVolts1=400\nQYRZTKEmuVolts2=400\nQYRZTKEmuVolts3=400\n"
        "QYRZTKEmuVolts4=400\nQYRZTKEmuVolts5=400\nQYRZTKEmuVolts6=400\nQYRZTKEmuVolts7=400\n"
        "QYRZTKEmuVolts8=400\n");
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);
    runMs(1000);
    const char* expected[8] = {"1: 0.0", "2: 3.0", "3: 5.0", "4: 320.3",
                               "5: 1.0", "6: 1.0", "7: 0.0", "8: 2.5"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dlg.GetControl(IDC_CHANNEL1 + i)->text, expected[i]);
    EXPECT_FLOAT_EQ(g_fVolts[1], 3.0009775f);
    EXPECT_FLOAT_EQ(g_fVolts[2], 5.0f);
    EXPECT_FLOAT_EQ(g_fVolts[3], 320.30792f);
    EXPECT_TRUE(keyboard.strokes.empty());  // no rule fires at 400 V
}

TEST(RuleFires, ThresholdsAndEqualityFromRawValues) {
    struct Case {
        unsigned raw;
        int direction, threshold;
        bool fires;
    };
    const Case cases[] = {
        {204, 0, 1, false}, {205, 0, 1, true},  {409, 0, 2, false}, {410, 0, 2, true},     {613, 0, 3, false},
        {614, 0, 3, true},  {818, 0, 4, false}, {819, 0, 4, true},  {1023, 0, 5, false},   {204, 1, 1, true},
        {205, 1, 1, false}, {409, 1, 2, true},  {410, 1, 2, false}, {613, 1, 3, true},     {614, 1, 3, false},
        {818, 1, 4, true},  {819, 1, 4, false}, {1022, 1, 5, true}, {1023, 1, 5, false},   {0, 0, 0, false},
        {0, 1, 0, false},   {100, 2, 3, true},  {100, -7, 3, true}, {65535, 0, 320, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RuleFires(c.direction, c.threshold, RawToVolts(c.raw)), c.fires)
            << "raw " << c.raw << " direction " << c.direction << " threshold " << c.threshold;
}

TEST_F(AcquisitionTest, ChannelsFireInChannelOrderWithTheirOwnKeys) {
    module.setRaw({0, 1023, 0, 0, 1023, 0, 1023, 0});
    // Channels 2, 5 and 7 above 3 V; their keys b, e, g; channel 3 "below 1" with key 60 ('<').
    writeSettings(
        "[MyQYRZTKEmuAp]\r\nQYRZTKEmuKey2=98\r\nQYRZTKEmuKey5=101\r\nqyrztkemukey7=359\r\n"
        "QYRZTKEmuHiLo3=2\r\nQYRZTKEmuVolts3=1\r\nQYRZTKEmuKey3=60\r\n");
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);
    takeTrace();
    runMs(1000);
    std::vector<int> pressed;
    for (const auto& s : keyboard.strokes)
        if (s.flags == 0x1) pressed.push_back(s.vk);
    // b, then '<' (SHIFT + comma key) for channel 3, then e, then g (359 = 256 + 'g').
    EXPECT_EQ(pressed, (std::vector<int>{0x42, 0x10, 0xBC, 0x45, 0x47}));
}

// Passes every call on, and lets a test act right after a stroke.
class HookedKeyboard : public platform::Keyboard {
public:
    HookedKeyboard(platform::Keyboard& inner, std::function<void(BYTE vk, DWORD flags)> after)
        : inner_(inner), after_(std::move(after)) {}
    void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extra) override {
        inner_.keybd_event(vk, scan, flags, extra);
        after_(vk, flags);
    }
    SHORT VkKeyScanA(char ch) override { return inner_.VkKeyScanA(ch); }
    UINT MapVirtualKeyA(UINT code, UINT mapType) override { return inner_.MapVirtualKeyA(code, mapType); }
    SHORT GetKeyState(int vk) override { return inner_.GetKeyState(vk); }

private:
    platform::Keyboard& inner_;
    std::function<void(BYTE, DWORD)> after_;
};

TEST_F(AcquisitionTest, EachRuleIsReadWhenItsChannelComesInTheSameTick) {
    module.setRaw({1023, 1023, 1023, 0, 0, 0, 0, 0});
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=97\nQYRZTKEmuKey2=98\nQYRZTKEmuKey3=99\n");
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);
    // While channel 1 types its 'a', something rewrites the file: channel 2
    // now types 'x' and channel 3 no longer fires (below 3 V).
    bool rewritten = false;
    HookedKeyboard hooked(keyboard, [&](BYTE vk, DWORD flags) {
        if (vk == 0x41 && flags == 0x1 && !rewritten) {
            rewritten = true;
            writeSettings(
                "[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=97\nQYRZTKEmuKey2=120\nQYRZTKEmuKey3=99\nQYRZTKEmuHiLo3=1\n");
        }
    });
    platform::ScopedService<platform::Keyboard> use(hooked);
    keyboard.strokes.clear();
    runMs(1000);  // one tick
    std::vector<int> pressed;
    for (const auto& k : keyboard.strokes)
        if (k.flags == 0x1) pressed.push_back(k.vk);
    EXPECT_EQ(pressed, (std::vector<int>{0x41, 0x58}));
}

// The profile installed, with a hook after each read of one key.
class HookedProfile : public platform::Profile {
public:
    HookedProfile(platform::Profile& inner, std::string key, std::function<void()> after)
        : inner_(inner), key_(std::move(key)), after_(std::move(after)) {}
    UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                               const char* fileName) override {
        const UINT value = inner_.GetPrivateProfileIntA(section, key, defaultValue, fileName);
        if (key_ == key) after_();
        return value;
    }
    DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                   char* returned, DWORD size, const char* fileName) override {
        return inner_.GetPrivateProfileStringA(section, key, defaultValue, returned, size, fileName);
    }
    BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                    const char* fileName) override {
        return inner_.WritePrivateProfileStringA(section, key, value, fileName);
    }
    void BeginReading() override { inner_.BeginReading(); }
    void LookAgain() override { inner_.LookAgain(); }
    void EndReading() override { inner_.EndReading(); }

private:
    platform::Profile& inner_;
    std::string key_;
    std::function<void()> after_;
};

// Where nothing is typed between two rules, they come from one look at the
// file: an edit made meanwhile (same size, same instant) counts from the
// next tick, never half-way through a reading's rules.
TEST_F(AcquisitionTest, RulesWithNoTypingBetweenThemComeFromOneLookAtTheFile) {
    module.setRaw(only(2, 1023));
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuKey2=98\n");  // 'b'
    bool armed = false, edited = false;
    HookedProfile hooked(profile, "QYRZTKEmuVolts1", [&] {
        if (!armed || edited) return;
        edited = true;
        writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuKey2=99\n");  // 'c'
    });
    platform::ScopedService<platform::Profile> use(hooked);
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);
    keyboard.strokes.clear();
    armed = true;
    runMs(2000);  // two ticks
    ASSERT_TRUE(edited);
    std::vector<int> pressed;
    for (const auto& k : keyboard.strokes)
        if (k.flags == 0x1 && k.vk != 0x10) pressed.push_back(k.vk);
    EXPECT_EQ(pressed, (std::vector<int>{0x42, 0x43}));
}

TEST_F(AcquisitionTest, TheReadingsAreOnScreenBeforeTheFirstKeyOfTheTick) {
    host.setPaintListener([&](CWnd& wnd) {
        if (&wnd == &dlg) trace.line("painted " + dlg.GetControl(IDC_CHANNEL1)->text);
    });
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);
    runMs(1000);  // a tick at 0 V: nothing typed
    module.setRaw(only(1, 1023));
    takeTrace();
    runMs(1000);
    const Lines lines = takeTrace();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Sleep 50");
    EXPECT_EQ(lines[1], "painted 1: 5.0");
    EXPECT_EQ(lines[2], "keybd_event 0x10 0x2a 0x1");
}

TEST_F(AcquisitionTest, AKeyCodeOfZeroTypesNothingButStillReleasesTheModifiers) {
    module.setRaw(only(1, 1023));
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=512\n");
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);
    takeTrace();
    runMs(1000);
    EXPECT_EQ(takeTrace(), (Lines{"Sleep 50", "keybd_event 0x11 0x00 0x3", "keybd_event 0x12 0x00 0x3",
                                  "keybd_event 0x10 0x00 0x3"}));
}

TEST_F(AcquisitionTest, WithStopSelectedATickMakesNoTrafficAndKeepsTheReadings) {
    module.setRaw(only(1, 1023));
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);
    runMs(1000);
    ASSERT_EQ(dlg.GetControl(IDC_CHANNEL1)->text, "1: 5.0");
    // Back to Stop on the radio group alone (no Stop handler): ticks still come, and do nothing.
    dlg.GetControl(IDC_RUN)->checked = false;
    dlg.GetControl(IDC_STOP)->checked = true;
    module.clearCalls();
    takeTrace();
    module.setRaw(only(1, 0));
    runMs(5000);
    EXPECT_TRUE(module.calls().empty());
    EXPECT_TRUE(takeTrace().empty());
    EXPECT_EQ(dlg.GetControl(IDC_CHANNEL1)->text, "1: 5.0");
}

TEST_F(AcquisitionTest, ARuleChangedBetweenTicksIsUsedFromTheNextTick) {
    module.setRaw(only(4, 1023));
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);
    runMs(1000);
    keyboard.strokes.clear();
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuKey4=120\n");  // 'x'
    runMs(1000);
    ASSERT_FALSE(keyboard.strokes.empty());
    EXPECT_EQ(keyboard.strokes.front().vk, 0x58);
    EXPECT_EQ(keyboard.strokes.front().flags, 0x1u);
}

}  // namespace
