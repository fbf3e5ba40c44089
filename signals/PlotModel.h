// The strip chart of the eight channels, without a window: the readings kept
// (a ring of fixed size, so memory stays bounded however long it runs), the
// time window and its zoom, 0..5 V scaling, where things stand, which
// threshold line is under the pointer, and the picture as drawing primitives.
#pragma once

#include "platform/Drawing.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace views {

inline constexpr int kChannels = 8;
inline constexpr long long kFullScaleMv = 5000;

struct Sample {
    std::int64_t ms = 0;  // since Run
    std::array<std::uint16_t, kChannels> mv{};
    std::uint8_t played = 0;  // bit n-1: channel n
    std::uint8_t held = 0;
    bool gap = false;           // ticks without a reading came just before: the trace breaks here
    std::uint8_t pausedBy = 0;  // the pause channel while it pauses the others
};

// Oldest first; once full, each new sample takes the oldest one's place.
class ReadingRing {
public:
    explicit ReadingRing(std::size_t capacity);
    void push(const Sample& s);
    void clear();
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    const Sample& operator[](std::size_t i) const { return buffer_[(start_ + i) % capacity_]; }
    const Sample& back() const { return (*this)[size_ - 1]; }
    // The first sample at or after `ms` (samples are in time order).
    std::size_t lowerBound(std::int64_t ms) const;
    std::size_t bytes() const { return buffer_.capacity() * sizeof(Sample); }

private:
    std::vector<Sample> buffer_;
    std::size_t capacity_, start_ = 0, size_ = 0;
};

struct ChannelLine {
    long long thresholdMv = 3000;
    int bandMv = 0;
    int direction = 0;               // 0 above: the band lies under the threshold; else over it
    std::vector<long long> zonesMv;  // with zones, their boundaries replace the threshold
    bool shown = true;
    // A channel driving the pointer, the wheel or an axis: the line is its
    // centre and the band its dead zone either side; it is not dragged.
    bool centre = false;
};

struct Layout {
    int left = 0, top = 0, right = 0, bottom = 0;  // the chart; right and bottom inclusive
    int stripTop = 0;                              // marks of actions and holds, under the chart
    int labelsTop = 0;                             // time labels
};

platform::Colour ChannelColour(int channel);

class PlotModel {
public:
    // Ten minutes at 100 readings a second.
    static constexpr std::size_t kCapacity = 60000;
    static constexpr int kHeaderHeight = 16;
    static constexpr int kGrabPixels = 4;
    static constexpr int kZoomSeconds[] = {5, 10, 15, 30, 60, 120, 300, 600};

    explicit PlotModel(std::size_t capacity = kCapacity);

    // A sample from before the last one starts a new run: the chart starts over.
    void Add(const Sample& s);
    const ReadingRing& ring() const { return ring_; }

    ChannelLine& channel(int channel) { return lines_[static_cast<std::size_t>(channel - 1)]; }
    const ChannelLine& channel(int channel) const { return lines_[static_cast<std::size_t>(channel - 1)]; }

    int WindowSeconds() const { return kZoomSeconds[zoom_]; }
    // Positive steps narrow the window (zoom in); clamped to 5 s .. 10 min.
    void Zoom(int steps);

    bool folded() const { return folded_; }
    void SetFolded(bool folded) { folded_ = folded; }
    bool InHeader(int y) const { return y >= 0 && y < kHeaderHeight; }

    void SetSize(int width, int height);
    const Layout& layout() const { return layout_; }
    std::int64_t Now() const { return ring_.empty() ? 0 : ring_.back().ms; }
    int X(std::int64_t ms) const;
    std::int64_t TimeAt(int x) const;
    int Y(long long mv) const;
    // Millivolts at a height, in hundredths of a volt as the editor keeps them, 0..5000:
    // the roundest value the pixel shows.
    long long MilliVoltsAt(int y) const;
    bool InChart(int x, int y) const;

    // The shown channel whose threshold line is nearest (x, y), within a few pixels; 0 when none.
    int HitThreshold(int x, int y) const;

    // The pointer: hover text, and dragging a threshold line.
    void Hover(int x, int y);
    void Leave();
    bool BeginDrag(int x, int y);
    void DragTo(int x, int y);
    struct Drop {
        int channel;
        long long mv;
    };
    // The channel and value dropped; the line keeps the value.
    std::optional<Drop> EndDrag();
    int dragging() const { return dragChannel_; }

    const platform::DrawList& Draw();

private:
    void DrawHeader();
    void DrawGrid();
    void DrawTraces(std::size_t from);
    void DrawMarks(std::size_t from);
    void DrawPointer();
    void Text(int x, int y, platform::Colour c, std::string text,
              platform::DrawOp::Align align = platform::DrawOp::Align::Left);
    void Fill(int x, int y, int w, int h, platform::Colour c);
    void Line(int x0, int y0, int x1, int y1, platform::Colour c,
              platform::DrawOp::Pen pen = platform::DrawOp::Pen::Solid);

    ReadingRing ring_;
    std::array<ChannelLine, kChannels> lines_;
    int zoom_ = 3;  // 30 s
    bool folded_ = false;
    int width_ = 0, height_ = 0;
    Layout layout_;
    int dragChannel_ = 0;
    long long dragMv_ = 0;
    std::optional<platform::Point> pointer_;
    platform::DrawList list_;
    std::array<std::vector<platform::Point>, kChannels> scratch_;
    std::vector<int> xs_;
};

}  // namespace views
