// The plot in a dialog: the model fed by every good reading, the thresholds
// and bands read from the settings, and what the pointer does to them. A
// dropped threshold is written as the channel dialog writes one, and the
// dialog hears of it (WM_COMMAND, PLN_THRESHOLDCHANGED) to show the new
// whole volts. The plot writes nothing else, except the fold key when the
// user folds or unfolds it.
#pragma once

#include "platform/Afx.h"
#include "platform/CustomControl.h"
#include "signals/PlotModel.h"

#include <array>
#include <memory>

namespace actions {
struct Reading;
class ReadingFeed;
}  // namespace actions

namespace views {

constexpr UINT PLN_THRESHOLDCHANGED = 1;
// Unfolded unless the file says 0.
inline constexpr const char* kPlotKey = "QYRZTKEmuPlot";

class Plot : public platform::CustomControl {
public:
    Plot();
    ~Plot() override;
    Plot(const Plot&) = delete;
    Plot& operator=(const Plot&) = delete;

    // `owner` hears of dropped thresholds as WM_COMMAND from `id`; a click
    // on control `firstReading` + n - 1 shows or hides channel n. The plot
    // listens to `feed` until Close.
    void Open(CWnd* owner, int id, int firstReading, actions::ReadingFeed& feed);
    void Close();

    // The coloured mark beside channel n's reading; a click on it shows or hides the trace.
    platform::CustomControl& Mark(int channel) { return *marks_[static_cast<std::size_t>(channel - 1)]; }
    void Toggle(int channel);
    // Thresholds and bands from the settings file.
    void Reload();

    PlotModel& model() { return model_; }

    const platform::DrawList& Draw(int width, int height) override;
    int FoldedHeight() const override { return PlotModel::kHeaderHeight; }
    bool Folded() const override { return model_.folded(); }
    void MouseDown(int x, int y) override;
    void MouseMove(int x, int y) override;
    void MouseUp(int x, int y) override;
    void MouseLeave() override;
    void Wheel(int x, int y, int steps) override;
    bool TakesKeys() const override { return true; }
    bool Key(char key) override;
    void OtherControlClicked(int id) override;

private:
    void OnReading(const actions::Reading& r);
    void OnMissed() { gapPending_ = true; }
    void Changed();

    PlotModel model_;
    CWnd* owner_ = nullptr;
    int id_ = 0, firstReading_ = 0, listening_ = 0, listeningMissed_ = 0;
    actions::ReadingFeed* feed_ = nullptr;
    bool gapPending_ = false;
    std::array<std::unique_ptr<platform::CustomControl>, kChannels> marks_;
};

}  // namespace views
