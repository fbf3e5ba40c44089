/*
 * Keeps the readings in a ring of fixed capacity and turns them, with the per-channel lines, zoom,
 * layout and pointer state, into a DrawList. SetSize must run before Draw and the coordinate
 * helpers, since X, Y, TimeAt and MilliVoltsAt all read the layout it fills. Time is measured back
 * from the newest sample, which is pinned to the chart's right edge, and millivolts 0..5000 map
 * onto the chart's height. A drag goes BeginDrag, DragTo, EndDrag, with dragChannel_ 0 meaning
 * none, and Draw rebuilds list_ from scratch on every call.
 */
#include "signals/PlotModel.h"

#include <algorithm>
#include <cstdio>

namespace views {

using platform::Colour;
using platform::DrawOp;
using platform::Point;

namespace {

constexpr Colour kBackground{255, 255, 255};
constexpr Colour kGrid{222, 222, 222};
constexpr Colour kFrame{150, 150, 150};
constexpr Colour kLabel{70, 70, 70};
constexpr Colour kHeader{236, 236, 236};

constexpr Colour kChannelColours[kChannels] = {
    {31, 119, 180},  {214, 39, 40}, {44, 160, 44},   {255, 127, 14},
    {148, 103, 189}, {140, 86, 75}, {227, 119, 194}, {23, 190, 207},
};

// A pale tint of a colour on the white chart, for the bands.
Colour Tint(Colour c) {
    // Moves each component four fifths of the way to white: 31 becomes 31 + 224 * 4 / 5 = 210.
    const auto mix = [](std::uint8_t v) { return static_cast<std::uint8_t>(v + (255 - v) * 4 / 5); };
    return {mix(c.r), mix(c.g), mix(c.b)};
}

// Grid spacing in seconds for each window.
int TickSeconds(int window) {
    // A 30 s window gets a tick every 5 s, six intervals across; ten minutes gets one a minute.
    return window <= 5     ? 1
           : window <= 10  ? 2
           : window <= 30  ? 5
           : window <= 60  ? 10
           : window <= 120 ? 30
                           : 60;
}

std::string Format(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Out-of-range channels are clamped, so 0 takes channel 1's colour rather than reading outside the
// table.
Colour ChannelColour(int channel) { return kChannelColours[std::clamp(channel, 1, kChannels) - 1]; }

// ---- the ring ------------------------------------------------------------

ReadingRing::ReadingRing(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void ReadingRing::push(const Sample& s) {
    // Until full, the vector is appended to and start_ stays 0, so logical and physical order
    // agree. With capacity 60000, the reservation goes 1024, 2048 ... 32768, then 60000, so
    // bytes() grows with use.
    if (buffer_.size() < capacity_) {
        // Grown as it fills, never past the capacity.
        if (buffer_.size() == buffer_.capacity())
            buffer_.reserve(std::min(capacity_, std::max<std::size_t>(1024, buffer_.capacity() * 2)));
        buffer_.push_back(s);
        ++size_;
        return;
    }
    // Once full, the write lands on the oldest slot, which start_ then passes: with capacity 3 and
    // start_ 0, slot 0 is overwritten and index 0 now reads slot 1.
    buffer_[(start_ + size_) % capacity_] = s;
    if (size_ == capacity_)
        start_ = (start_ + 1) % capacity_;
    else
        ++size_;
}

void ReadingRing::clear() {
    start_ = 0;
    size_ = 0;
    // Clearing the vector keeps its allocation, so a restarted run refills without growing again.
    buffer_.clear();
}

// Binary search over logical indices, valid only because Add keeps samples in time order; it
// returns size() when every sample is earlier than ms.
std::size_t ReadingRing::lowerBound(std::int64_t ms) const {
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if ((*this)[mid].ms < ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// ---- the model -----------------------------------------------------------

PlotModel::PlotModel(std::size_t capacity) : ring_(capacity) {}

void PlotModel::Add(const Sample& s) {
    // A time going back means a new run, and clearing keeps the ring sorted for lowerBound. Equal
    // times are kept.
    if (!ring_.empty() && s.ms < ring_.back().ms) ring_.clear();
    ring_.push(s);
}

void PlotModel::Zoom(int steps) {
    constexpr int last = static_cast<int>(std::size(kZoomSeconds)) - 1;
    // Index 3 (30 s) with two steps in becomes 1 (10 s); the index stays within the eight windows.
    zoom_ = std::clamp(zoom_ - steps, 0, last);
}

void PlotModel::SetSize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    Layout& l = layout_;
    l.left = 30;
    // A 400 by 200 control gives left 30, right 392, top 22, bottom 174, strip 176 and labels 187;
    // the maxima keep the chart at least 10 pixels wide and tall.
    l.right = std::max(l.left + 10, width_ - 8);
    l.top = kHeaderHeight + 6;
    l.labelsTop = height_ - 13;
    l.stripTop = l.labelsTop - 11;
    l.bottom = std::max(l.top + 10, l.stripTop - 2);
}

int PlotModel::X(std::int64_t ms) const {
    const std::int64_t span = static_cast<std::int64_t>(WindowSeconds()) * 1000;
    const std::int64_t w = layout_.right - layout_.left;
    // In a 30 s window 362 pixels wide, a sample 15 s old lands at 392 - 181 = 211; samples older
    // than the window fall left of the chart.
    return layout_.right - static_cast<int>((Now() - ms) * w / span);
}

std::int64_t PlotModel::TimeAt(int x) const {
    const std::int64_t span = static_cast<std::int64_t>(WindowSeconds()) * 1000;
    const std::int64_t w = std::max(layout_.right - layout_.left, 1);
    // The inverse of X; it goes negative where the window reaches back before the run's start.
    return Now() - (layout_.right - x) * span / w;
}

int PlotModel::Y(long long mv) const {
    const long long h = layout_.bottom - layout_.top;
    const long long clamped = std::clamp<long long>(mv, 0, kFullScaleMv);
    // Rounded to the nearest pixel: with 152 pixels of height, 2500 mV is 76 up, which is y 98
    // with bottom 174.
    return layout_.bottom - static_cast<int>((clamped * h + kFullScaleMv / 2) / kFullScaleMv);
}

long long PlotModel::MilliVoltsAt(int y) const {
    const long long h = std::max(layout_.bottom - layout_.top, 1);
    // The height maps back to millivolts, rounded to nearest and held to 0..5000.
    const long long mv = std::clamp<long long>(
        (static_cast<long long>(layout_.bottom - y) * kFullScaleMv + h / 2) / h, 0, kFullScaleMv);
    // A pixel covers some 30 mV: the roundest value on it, so a line dropped
    // on 2.5 V gives 2.50, not 2.49.
    for (long long step : {1000LL, 500LL, 100LL, 50LL}) {
        // Steps go from coarse to fine, and the first rounding on the same pixel row wins: a
        // height reading 2490 mV returns 2500 when 2500 lies on the same row.
        const long long round = (mv + step / 2) / step * step;
        if (Y(round) == Y(mv)) return round;
    }
    // No round value shares the row, so the nearest 10 mV is used, capped at full scale.
    return std::min((mv + 5) / 10 * 10, kFullScaleMv);
}

bool PlotModel::InChart(int x, int y) const {
    return x >= layout_.left && x <= layout_.right && y >= layout_.top && y <= layout_.bottom;
}

int PlotModel::HitThreshold(int x, int y) const {
    // Only x is checked against the chart; y counts only through the distance, which must be at
    // most kGrabPixels. Ties go to the lower channel, since only a strictly nearer line replaces
    // the best.
    if (folded_ || x < layout_.left || x > layout_.right) return 0;
    int best = 0, bestDistance = kGrabPixels + 1;
    for (int ch = 1; ch <= kChannels; ++ch) {
        // Zone boundaries are edited in Channel... only; an output's centre is not a threshold.
        if (!channel(ch).shown || !channel(ch).zonesMv.empty() || channel(ch).centre) continue;
        const int d = std::abs(Y(channel(ch).thresholdMv) - y);
        if (d < bestDistance) best = ch, bestDistance = d;
    }
    return best;
}

void PlotModel::Hover(int x, int y) {
    pointer_ = Point{x, y};
    // Moving with the button down keeps the dragged value under the pointer.
    if (dragChannel_) DragTo(x, y);
}

void PlotModel::Leave() { pointer_.reset(); }

bool PlotModel::BeginDrag(int x, int y) {
    dragChannel_ = HitThreshold(x, y);
    if (!dragChannel_) return false;
    pointer_ = Point{x, y};
    // Starting from the line's value keeps it in place until the first DragTo.
    dragMv_ = channel(dragChannel_).thresholdMv;
    return true;
}

void PlotModel::DragTo(int x, int y) {
    pointer_ = Point{x, y};
    if (dragChannel_) dragMv_ = MilliVoltsAt(y);
}

std::optional<PlotModel::Drop> PlotModel::EndDrag() {
    if (!dragChannel_) return std::nullopt;
    const Drop drop{dragChannel_, dragMv_};
    // The line keeps the dropped value, and clearing dragChannel_ lets Reload update it again.
    channel(dragChannel_).thresholdMv = dragMv_;
    dragChannel_ = 0;
    return drop;
}

// ---- the picture ---------------------------------------------------------

void PlotModel::Text(int x, int y, Colour c, std::string text, DrawOp::Align align) {
    DrawOp op;
    op.kind = DrawOp::Kind::Text;
    op.colour = c;
    op.x = x;
    op.y = y;
    op.align = align;
    op.text = std::move(text);
    list_.ops.push_back(std::move(op));
}

void PlotModel::Fill(int x, int y, int w, int h, Colour c) {
    DrawOp op;
    op.colour = c;
    op.x = x, op.y = y, op.w = w, op.h = h;
    list_.ops.push_back(std::move(op));
}

void PlotModel::Line(int x0, int y0, int x1, int y1, Colour c, DrawOp::Pen pen) {
    DrawOp op;
    op.kind = DrawOp::Kind::Line;
    op.colour = c;
    op.pen = pen;
    op.x = x0, op.y = y0, op.w = x1 - x0, op.h = y1 - y0;
    list_.ops.push_back(std::move(op));
}

// Ops paint in order, so the sequence sets the stacking: header, background, bands, grid, traces,
// threshold lines, marks, pointer text. When folded, only the header is drawn.
const platform::DrawList& PlotModel::Draw() {
    list_.clear();
    DrawHeader();
    if (folded_) return list_;
    const Layout& l = layout_;
    // The +1 is there because right and bottom are inclusive.
    Fill(l.left, l.top, l.right - l.left + 1, l.bottom - l.top + 1, kBackground);
    // Bands first, under everything else.
    for (int ch = 1; ch <= kChannels; ++ch) {
        const ChannelLine& c = channel(ch);
        if (!c.shown || c.bandMv <= 0) continue;
        // With zones, each boundary mv gets a band from mv - bandMv up to mv, and there is no
        // threshold band.
        if (!c.zonesMv.empty()) {
            // Every boundary has the band under it.
            for (long long mv : c.zonesMv)
                Fill(l.left, Y(mv), l.right - l.left + 1, Y(mv - c.bandMv) - Y(mv) + 1,
                     Tint(ChannelColour(ch)));
            continue;
        }
        // Direction 0 puts the band below the threshold and any other direction above it, while a
        // centre line has it on both sides. Threshold 3000 with band 200 gives 2800..3000,
        // 3000..3200, or 2800..3200 for a centre.
        const long long edge = c.direction == 0 ? c.thresholdMv - c.bandMv : c.thresholdMv + c.bandMv;
        const long long high = c.centre ? c.thresholdMv + c.bandMv : std::max(c.thresholdMv, edge);
        const long long low = c.centre ? c.thresholdMv - c.bandMv : std::min(c.thresholdMv, edge);
        const int y0 = Y(high), y1 = Y(low);
        Fill(l.left, y0, l.right - l.left + 1, y1 - y0 + 1, Tint(ChannelColour(ch)));
    }
    DrawGrid();
    // One sample before the window, so the trace reaches its left edge.
    const std::int64_t oldest = Now() - static_cast<std::int64_t>(WindowSeconds()) * 1000;
    std::size_t from = ring_.lowerBound(oldest);
    if (from > 0) --from;
    // Each reading's column, once for the traces and the marks.
    xs_.clear();
    // Samples left of the chart are clamped onto its left edge, which is where the extra sample
    // before the window is drawn.
    for (std::size_t i = from; i < ring_.size(); ++i) xs_.push_back(std::max(X(ring_[i].ms), l.left));
    DrawTraces(from);
    for (int ch = 1; ch <= kChannels; ++ch) {
        const ChannelLine& c = channel(ch);
        if (!c.shown) continue;
        for (long long zone : c.zonesMv)
            Line(l.left, Y(zone), l.right, Y(zone), ChannelColour(ch), DrawOp::Pen::Dash);
        if (!c.zonesMv.empty()) continue;
        // The dragged line follows dragMv_ rather than the stored value.
        const long long mv = ch == dragChannel_ ? dragMv_ : c.thresholdMv;
        Line(l.left, Y(mv), l.right, Y(mv), ChannelColour(ch), DrawOp::Pen::Dash);
    }
    DrawMarks(from);
    DrawPointer();
    return list_;
}

void PlotModel::DrawHeader() {
    Fill(0, 0, width_, kHeaderHeight, kHeader);
    // The fold box: a minus while the chart shows, a plus while folded.
    DrawOp box;
    box.kind = DrawOp::Kind::FrameRect;
    box.colour = kLabel;
    box.x = 4, box.y = 3, box.w = 10, box.h = 10;
    list_.ops.push_back(box);
    Line(6, 8, 12, 8, kLabel);
    // The horizontal stroke is always drawn; the vertical one turns the minus into a plus.
    if (folded_) Line(9, 5, 9, 11, kLabel);
    std::string title =
        folded_ ? "Plot" : "Plot: last " + std::to_string(WindowSeconds()) + " s (wheel or +/- to zoom)";
    // The pause note follows the newest sample only.
    if (!ring_.empty() && ring_.back().pausedBy)
        title += "; channel " + std::to_string(ring_.back().pausedBy) + " pauses the others";
    Text(20, 1, kLabel, title);
}

void PlotModel::DrawGrid() {
    const Layout& l = layout_;
    for (long long mv = 0; mv <= kFullScaleMv; mv += 1000) {
        const int y = Y(mv);
        // 0 V and 5 V lie on the frame, so only their labels are drawn.
        if (mv != 0 && mv != kFullScaleMv) Line(l.left, y, l.right, y, kGrid);
        Text(l.left - 4, y - 7, kLabel, std::to_string(mv / 1000) + " V", DrawOp::Align::Right);
    }
    const std::int64_t tick = TickSeconds(WindowSeconds()) * 1000LL;
    const std::int64_t oldest = TimeAt(l.left);
    // The first tick is at or after the window's left edge and never before 0: at 47300 ms in a 30
    // s window, oldest is 17300, giving ticks at 20, 25 ... 45 s.
    std::int64_t t = (std::max<std::int64_t>(oldest, 0) + tick - 1) / tick * tick;
    for (; t <= Now(); t += tick) {
        const int x = X(t);
        // Grid lines are kept inside the frame, but every tick gets its label.
        if (x > l.left && x < l.right) Line(x, l.top, x, l.bottom, kGrid);
        Text(x, l.labelsTop, kLabel, std::to_string(t / 1000) + " s", DrawOp::Align::Centre);
    }
    DrawOp frame;
    frame.kind = DrawOp::Kind::FrameRect;
    frame.colour = kFrame;
    frame.x = l.left, frame.y = l.top, frame.w = l.right - l.left + 1, frame.h = l.bottom - l.top + 1;
    list_.ops.push_back(frame);
}

void PlotModel::DrawTraces(std::size_t from) {
    // At most four points a pixel column: where the column's readings enter,
    // their lowest, their highest and where they leave, so thousands of
    // readings draw as a few hundred points and no peak is lost.
    for (auto& s : scratch_) s.clear();
    struct Column {
        int first, low, high, last;
    };
    // Holds the current column's extremes for each channel, reset when a new column starts.
    std::array<Column, kChannels> col{};
    int columnX = 0;
    bool open = false;
    // One polyline a channel for each stretch of readings without a gap.
    const auto emit = [&] {
        for (int ch = 1; ch <= kChannels; ++ch) {
            auto& pts = scratch_[static_cast<std::size_t>(ch - 1)];
            if (channel(ch).shown && !pts.empty()) {
                // A lone reading between gaps is a dot, not nothing.
                if (pts.size() == 1)
                    pts.insert(pts.begin(), {std::max(pts[0].x - 1, layout_.left), pts[0].y});
                DrawOp op;
                op.kind = DrawOp::Kind::Polyline;
                op.colour = ChannelColour(ch);
                // A polyline names its points by first and count in list_.points, so the points
                // are appended in the same step.
                op.first = list_.points.size();
                op.count = pts.size();
                list_.points.insert(list_.points.end(), pts.begin(), pts.end());
                list_.ops.push_back(std::move(op));
            }
            pts.clear();
        }
    };
    const auto flush = [&] {
        for (int c = 0; c < kChannels; ++c) {
            auto& pts = scratch_[static_cast<std::size_t>(c)];
            const Column& k = col[static_cast<std::size_t>(c)];
            // One column is one vertical stroke: the order of its extremes does not show.
            const int order[4] = {k.first, k.high, k.low, k.last};
            for (int y : order)
                if (pts.empty() || pts.back() != Point{columnX, y}) pts.push_back({columnX, y});
        }
    };
    for (std::size_t i = from; i < ring_.size(); ++i) {
        const Sample& s = ring_[i];
        const int x = xs_[i - from];
        // The first sample drawn may follow a gap that lies left of the window.
        const bool breaks = s.gap && i > from;
        // A new column or a gap first closes the current column into the open stretch; on a gap,
        // emit then ends that stretch.
        if (open && (x != columnX || breaks)) flush();
        if (breaks) emit();
        // A fresh column seeds every channel's extremes from this sample.
        const bool fresh = !open || x != columnX || breaks;
        columnX = x;
        open = true;
        for (int c = 0; c < kChannels; ++c) {
            const int y = Y(s.mv[static_cast<std::size_t>(c)]);
            Column& k = col[static_cast<std::size_t>(c)];
            if (fresh) k = {y, y, y, y};
            // Screen y grows downward, so the lowest voltage is the largest y and the highest
            // voltage the smallest.
            k.low = std::max(k.low, y);
            k.high = std::min(k.high, y);
            k.last = y;
        }
    }
    if (open) flush();
    // The last emit ends the final stretch; on an empty window it only clears the scratch points.
    emit();
}

void PlotModel::DrawMarks(std::size_t from) {
    const Layout& l = layout_;
    for (int ch = 1; ch <= kChannels; ++ch) {
        if (!channel(ch).shown) continue;
        // Channel 3, for example, tests bit 0x04.
        const unsigned bit = 1U << (ch - 1);
        const Colour colour = ChannelColour(ch);
        // Ticks in neighbouring columns run together: one rectangle for the run.
        int playFrom = -1, playTo = -1;
        int holdFrom = -1, holdTo = -1;
        for (std::size_t i = from; i < ring_.size(); ++i) {
            const Sample& s = ring_[i];
            const int x = xs_[i - from];
            if (s.played & bit) {
                // Played ticks merge when they fall in the same or the next column; a gap of two
                // or more pixels closes the rectangle.
                if (playFrom >= 0 && x > playTo + 1) {
                    Fill(playFrom, l.stripTop, playTo - playFrom + 1, 5, colour);
                    playFrom = -1;
                }
                if (playFrom < 0) playFrom = x;
                playTo = x;
            }
            // Holds run over consecutive samples: the first sample without the bit closes the
            // rectangle, whatever the columns.
            if (s.held & bit) {
                if (holdFrom < 0) holdFrom = x;
                holdTo = x;
            } else if (holdFrom >= 0) {
                Fill(holdFrom, l.stripTop + 6, holdTo - holdFrom + 1, 4, colour);
                holdFrom = -1;
            }
        }
        if (playFrom >= 0) Fill(playFrom, l.stripTop, playTo - playFrom + 1, 5, colour);
        if (holdFrom >= 0) Fill(holdFrom, l.stripTop + 6, holdTo - holdFrom + 1, 4, colour);
    }
}

void PlotModel::DrawPointer() {
    if (!pointer_) return;
    const auto [x, y] = *pointer_;
    // Within 90 pixels of the right edge, the label goes left of the pointer so it stays in the
    // control.
    const bool leftSide = x > layout_.right - 90;
    const int tx = leftSide ? x - 10 : x + 12;
    const auto align = leftSide ? DrawOp::Align::Right : DrawOp::Align::Left;
    // While dragging, the label shows the dragged value beside the line, even with the pointer
    // outside the chart.
    if (dragChannel_) {
        Text(tx, Y(dragMv_) - 16, ChannelColour(dragChannel_),
             Format("%.2f V", static_cast<double>(dragMv_) / 1000.0), align);
        return;
    }
    if (!InChart(x, y)) return;
    // Left of Run (a wide window early on) there is no time to give, only the height.
    const std::int64_t t = TimeAt(x);
    const std::string volts = Format("%.2f V", static_cast<double>(MilliVoltsAt(y)) / 1000.0);
    Text(tx, y - 16, kLabel, t < 0 ? volts : Format("%.2f s  ", static_cast<double>(t) / 1000.0) + volts,
         align);
}

}  // namespace views
