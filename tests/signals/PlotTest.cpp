// The plot in the main dialog on the headless host: fed by the poll cycle,
// lines read from a real settings file, and a drop written back the way the
// channel dialog writes a threshold, so the next reading uses it.
#include "tests/acquisition/AcquisitionFixture.h"

#include "tests/ShortTrace.h"

#include <fstream>
#include <sstream>

namespace {

using views::PlotModel;

class PlotTest : public AcquisitionTest {
protected:
    void start(const std::string& settings) {
        writeSettings("[MyQYRZTKEmuAp]\n" + settings);
        host.Create(dlg);
        plot().Draw(430, 220);
    }
    views::Plot& plot() { return dlg.m_plot; }
    PlotModel& model() { return dlg.m_plot.model(); }
    std::string file() {
        std::ifstream in(app.m_pszProfileName, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string reading(std::uint16_t raw) {
        module.setRaw(only(1, raw));
        runMs(1000);
        return tracetest::Short(takeTrace());
    }
};

TEST_F(PlotTest, FollowsTheReadingsAndWritesNothingUnlessTheUserDragsOrFolds) {
    const std::string settings = "[MyQYRZTKEmuAp]\nQYRZTKEmuVolts1=2\nQYRZTKEmuHysteresis1=300\n";
    writeSettings(settings);
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);
    takeTrace();
    EXPECT_EQ(reading(614), "+Shift A -Shift .");  // 3.0 V, over 2 V
    EXPECT_EQ(reading(100), "");
    ASSERT_EQ(model().ring().size(), 2U);
    EXPECT_EQ(model().ring()[0].mv[0], 3001);
    EXPECT_EQ(model().ring()[0].played, 1);
    EXPECT_EQ(model().ring()[1].played, 0);
    EXPECT_GT(model().ring()[1].ms, model().ring()[0].ms);
    EXPECT_EQ(model().channel(1).thresholdMv, 2000);
    EXPECT_EQ(model().channel(1).bandMv, 300);

    // Looking, hovering, zooming, hiding and a press on no line.
    plot().Draw(430, 220);
    const auto& l = model().layout();
    plot().MouseMove(200, model().Y(1000));
    plot().Wheel(200, 100, 2);
    EXPECT_TRUE(plot().Key('-'));
    EXPECT_FALSE(plot().Key('x'));
    plot().OtherControlClicked(IDC_CHANNEL1 + 2);
    EXPECT_FALSE(model().channel(3).shown);
    plot().Mark(3).MouseDown(1, 1);
    EXPECT_TRUE(model().channel(3).shown);
    plot().OtherControlClicked(IDC_RATE);
    plot().MouseDown(200, model().Y(4500));
    plot().MouseUp(200, l.top);
    plot().MouseLeave();
    plot().Draw(430, 220);
    EXPECT_EQ(model().WindowSeconds(), 15);  // in to 10 s, out to 15 s
    EXPECT_EQ(file(), settings);
}

TEST_F(PlotTest, ADroppedThresholdIsWrittenAsTheEditorWritesItAndTheNextReadingUsesIt) {
    start("");
    dlg.ClickRadio(IDC_RUN);
    takeTrace();
    EXPECT_EQ(reading(470), "");  // 2.297 V, under the default 3 V
    plot().Draw(430, 220);

    plot().MouseDown(200, model().Y(3000) + 1);
    ASSERT_EQ(model().dragging(), 1);
    plot().MouseMove(210, model().Y(2200));
    // The line follows while dragging; nothing is written before the release.
    EXPECT_EQ(model().channel(1).thresholdMv, 3000);
    EXPECT_EQ(file(), "[MyQYRZTKEmuAp]\n");
    plot().MouseUp(210, model().Y(2200));
    const long long mv = model().MilliVoltsAt(model().Y(2200));
    EXPECT_EQ(mv, 2200);
    EXPECT_EQ(file(), "[MyQYRZTKEmuAp]\nQYRZTKEmuMilliVolts1=2200\nQYRZTKEmuVolts1=2\n");
    // The rule row shows channel 1's new whole volts.
    EXPECT_EQ(dlg.GetControl(IDC_VOLTS)->text, "2");
    EXPECT_EQ(reading(470), "+Shift A -Shift .");
    EXPECT_EQ(model().channel(1).thresholdMv, 2200);

    // Another channel's line: its own keys; the rule row stays on channel 1.
    plot().MouseDown(200, model().Y(3000));
    ASSERT_EQ(model().dragging(), 2);  // channel 1 moved away; 2 is first of the rest
    plot().MouseUp(200, model().Y(4500));
    EXPECT_EQ(file(),
              "[MyQYRZTKEmuAp]\nQYRZTKEmuMilliVolts1=2200\nQYRZTKEmuVolts1=2\n"
              "QYRZTKEmuMilliVolts2=4500\nQYRZTKEmuVolts2=5\n");
    EXPECT_EQ(dlg.GetControl(IDC_VOLTS)->text, "2");
}

// The profile that is on gives the lines its thresholds.
TEST_F(PlotTest, TheLinesAreTheActiveProfilesThresholds) {
    start("");
    writeSettings(
        "[MyQYRZTKEmuAp]\nQYRZTKEmuProfile=Low\nQYRZTKEmuVolts1=4\n"
        "[MyQYRZTKEmuAp Profile Low]\nQYRZTKEmuMilliVolts1=1500\nQYRZTKEmuVolts1=2\n");
    plot().Draw(430, 220);
    EXPECT_EQ(model().channel(1).thresholdMv, 1500);
    EXPECT_EQ(model().channel(2).thresholdMv, 3000);
}

TEST_F(PlotTest, TheLinesAreTheRulesAsTheFileHoldsThemWhenDrawn) {
    start("");
    plot().Draw(430, 220);
    dlg.NotifyDeltaPos(IDC_VOLTS_SPIN, -1);  // stopped, up: 4 V
    plot().Draw(430, 220);
    EXPECT_EQ(model().channel(1).thresholdMv, 4000);

    // Running, a rule changed by hand after the last reading.
    dlg.ClickRadio(IDC_RUN);
    EXPECT_EQ(reading(100), "");
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuVolts1=1\nQYRZTKEmuHysteresis1=250\n");
    plot().Draw(430, 220);
    EXPECT_EQ(model().channel(1).thresholdMv, 1000);
    EXPECT_EQ(model().channel(1).bandMv, 250);
}

// A channel driving the pointer shows its centre and its dead zone either
// side, and the line cannot be dragged: it is no threshold.
TEST_F(PlotTest, AnOutputChannelShowsItsCentreAndDeadZone) {
    start(
        "QYRZTKEmuOutput1=pointer-x\nQYRZTKEmuCentreMilliVolts1=2500\nQYRZTKEmuDeadZone1=400\n"
        "QYRZTKEmuOutput2=button-left\n");
    const platform::DrawList& list = plot().Draw(430, 220);
    EXPECT_EQ(model().channel(1).thresholdMv, 2500);
    EXPECT_EQ(model().channel(1).bandMv, 400);
    EXPECT_TRUE(model().channel(1).centre);
    EXPECT_FALSE(model().channel(2).centre);  // a button keeps its threshold
    const int top = model().Y(2900), bottom = model().Y(2100);
    bool band = false;
    for (const auto& op : list.ops)
        band =
            band || (op.kind == platform::DrawOp::Kind::FillRect && op.y == top && op.y + op.h - 1 == bottom);
    EXPECT_TRUE(band);
    EXPECT_EQ(model().HitThreshold(200, model().Y(2500)), 0);
}

// Ticks without a reply mark the next reading as the start of a new stretch,
// so the picture breaks the trace there instead of sloping across the silence.
TEST_F(PlotTest, TheFirstReadingAfterTicksWithoutOneStartsANewStretch) {
    start("QYRZTKEmuRate=10\n");
    dlg.ClickRadio(IDC_RUN);
    runMs(300);
    module.setReplyFault(sim::ReplyFault::NoAnswer);
    runMs(1000);
    module.setReplyFault(sim::ReplyFault::None);
    runMs(300);
    const auto& ring = model().ring();
    ASSERT_GE(ring.size(), 4U);
    std::vector<std::size_t> gaps;
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (ring[i].gap) gaps.push_back(i);
    ASSERT_EQ(gaps.size(), 1U);
    EXPECT_GE(ring[gaps[0]].ms - ring[gaps[0] - 1].ms, 1000);
}

TEST_F(PlotTest, FoldingIsRememberedInItsOwnKey) {
    start("QYRZTKEmuPlot=0\n");
    EXPECT_TRUE(plot().Folded());
    // Folded, only the header takes clicks.
    plot().MouseDown(200, 100);
    EXPECT_EQ(model().dragging(), 0);
    plot().MouseDown(8, 8);
    EXPECT_FALSE(plot().Folded());
    EXPECT_EQ(file(), "[MyQYRZTKEmuAp]\nQYRZTKEmuPlot=1\n");
    plot().MouseDown(8, 8);
    EXPECT_TRUE(plot().Folded());
    EXPECT_EQ(file(), "[MyQYRZTKEmuAp]\nQYRZTKEmuPlot=0\n");
}

}  // namespace
