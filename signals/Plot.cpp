/*
 * Connects a PlotModel to a dialog. Open reads the fold setting and the channel rules, then
 * subscribes to the reading feed: each reading becomes a Sample, and a missed tick flags the next
 * one as a gap. While listening, Draw rereads the settings before drawing the model. Pointer,
 * wheel and key input go to the model. A dropped threshold is written with actions::ThresholdSet
 * and reported to the owner, and eight ChannelMark controls toggle the traces.
 */
#include "signals/Plot.h"

#include "acquisition/Settings.h"
#include "actions/AnalogOutputs.h"
#include "actions/ChannelSettings.h"
#include "actions/ReadingFeed.h"
#include "actions/Zones.h"
#include "platform/ProfileReading.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace views {
namespace {

// Draws one op the size of the control in its channel's colour, switched to an outline while the
// channel is hidden. It keeps a reference to the Plot that owns it in marks_, so it lives no
// longer than that Plot.
class ChannelMark : public platform::CustomControl {
public:
    ChannelMark(Plot& plot, int channel) : plot_(plot), channel_(channel) {}
    const platform::DrawList& Draw(int width, int height) override {
        list_.clear();
        platform::DrawOp op;
        op.colour = ChannelColour(channel_);
        op.w = width, op.h = height;
        // Hidden: only the outline.
        if (!plot_.model().channel(channel_).shown) op.kind = platform::DrawOp::Kind::FrameRect;
        list_.ops.push_back(op);
        return list_;
    }
    void MouseDown(int, int) override { plot_.Toggle(channel_); }
    void Refresh() { Invalidate(); }

private:
    Plot& plot_;
    int channel_;
    platform::DrawList list_;
};

}  // namespace

Plot::Plot() {
    for (int ch = 1; ch <= kChannels; ++ch)
        marks_[static_cast<std::size_t>(ch - 1)] = std::make_unique<ChannelMark>(*this, ch);
}

// The feed's callbacks capture this, so they are removed before the plot goes.
Plot::~Plot() { Close(); }

void Plot::Open(CWnd* owner, int id, int firstReading, actions::ReadingFeed& feed) {
    Close();
    owner_ = owner;
    id_ = id;
    firstReading_ = firstReading;
    // A missing key reads as 1, so the plot starts unfolded; only a stored 0 folds it.
    model_.SetFolded(ReadSetting(kPlotKey, 1) == 0);
    Reload();
    feed_ = &feed;
    listening_ = feed.Listen([this](const actions::Reading& r) { OnReading(r); });
    listeningMissed_ = feed.ListenMissed([this] { OnMissed(); });
}

void Plot::Close() {
    if (listening_) feed_->Unlisten(listening_);
    if (listeningMissed_) feed_->Unlisten(listeningMissed_);
    listening_ = listeningMissed_ = 0;
}

void Plot::Reload() {
    const platform::ProfileReading reading;  // one look at the file for all eight channels
    for (int ch = 1; ch <= kChannels; ++ch) {
        const actions::ChannelSettings s = actions::ReadChannelSettings(ch, ReadChannelRule(ch));
        ChannelLine& line = model_.channel(ch);
        // A line being dragged keeps the value under the pointer.
        if (ch != model_.dragging()) line.thresholdMv = s.thresholdMv;
        line.bandMv = s.bandMv;
        line.direction = s.direction;
        line.zonesMv = actions::ReadZoneSettings(ch).thresholdsMv;
        const actions::OutputSettings o = actions::ReadOutputSettings(ch);
        // Pointer, wheel and axis outputs show their calibration's centre and dead zone instead of
        // the rule's threshold and band; HitThreshold never offers such a line for dragging.
        line.centre = actions::IsMotion(o.output) || actions::IsAxis(o.output);
        if (line.centre) {
            line.thresholdMv = o.calibration.centreMv;
            line.bandMv = o.calibration.deadZoneMv;
        }
    }
}

void Plot::OnReading(const actions::Reading& r) {
    Sample s;
    s.ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.sinceRun).count();
    for (int c = 0; c < kChannels; ++c) {
        // Volts to whole millivolts, clamped into the 16-bit sample: 2.4996 V gives 2500, and a
        // negative reading gives 0.
        const long mv = std::lround(static_cast<double>(r.volts[static_cast<std::size_t>(c)]) * 1000.0);
        s.mv[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(std::clamp<long>(mv, 0, 65535));
    }
    s.played = static_cast<std::uint8_t>(r.played);
    s.held = static_cast<std::uint8_t>(r.held);
    // A missed tick marks only the next sample as a gap; exchange clears the flag as it is taken.
    s.gap = std::exchange(gapPending_, false);
    s.pausedBy = static_cast<std::uint8_t>(r.pausedBy);
    model_.Add(s);
    // The rules are read when the picture is drawn, not at every reading: a
    // window that is not painted (headless, minimised) or paints less often
    // than it polls would double a reading's cost for lines nobody sees.
    Invalidate();
}

void Plot::Changed() {
    Invalidate();
    // Each mark is its own control and repaints separately; the cast holds because the constructor
    // fills every slot with a ChannelMark.
    for (auto& m : marks_) static_cast<ChannelMark&>(*m).Refresh();
}

void Plot::Toggle(int channel) {
    if (channel < 1 || channel > kChannels) return;
    ChannelLine& line = model_.channel(channel);
    line.shown = !line.shown;
    Changed();
}

const platform::DrawList& Plot::Draw(int width, int height) {
    // What the next reading is tested against; stopped, the lines still
    // follow the editors.
    if (listening_) Reload();
    model_.SetSize(width, height);
    return model_.Draw();
}

void Plot::MouseDown(int x, int y) {
    // Clicks in the header's left 120 pixels fold or unfold, saving 0 for folded and 1 for
    // unfolded, as Open reads them.
    if (model_.InHeader(y) && x < 120) {
        model_.SetFolded(!model_.folded());
        WriteSetting(kPlotKey, model_.folded() ? 0 : 1);
        Changed();
        return;
    }
    if (model_.BeginDrag(x, y)) Invalidate();
}

void Plot::MouseMove(int x, int y) {
    model_.Hover(x, y);
    Invalidate();
}

void Plot::MouseUp(int x, int y) {
    // The release position is applied first, so the dropped value is the one under the pointer at
    // release.
    model_.DragTo(x, y);
    const auto drop = model_.EndDrag();
    if (!drop) return;
    Invalidate();
    actions::ThresholdSet(drop->channel, drop->mv);
    if (owner_) owner_->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id_), PLN_THRESHOLDCHANGED), 0);
}

void Plot::MouseLeave() {
    if (model_.dragging()) return;
    model_.Leave();
    Invalidate();
}

void Plot::Wheel(int, int, int steps) {
    model_.Zoom(steps);
    Invalidate();
}

bool Plot::Key(char key) {
    if (key != '+' && key != '-' && key != '=') return false;
    model_.Zoom(key == '-' ? -1 : 1);
    Invalidate();
    return true;
}

void Plot::OtherControlClicked(int id) {
    // A firstReading of 0 turns this off; with 1000, control 1003 toggles channel 4.
    if (firstReading_ && id >= firstReading_ && id < firstReading_ + kChannels)
        Toggle(id - firstReading_ + 1);
}

}  // namespace views
