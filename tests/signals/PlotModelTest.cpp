// The plot model without a window: the ring, scaling, hit-tests, dragging to
// a value, and what the picture holds (traces, thresholds, bands, marks).
#include "signals/PlotModel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::DrawList;
using platform::DrawOp;
using views::PlotModel;
using views::Sample;

Sample At(std::int64_t ms, std::uint16_t mv = 0, std::uint8_t played = 0, std::uint8_t held = 0) {
    Sample s;
    s.ms = ms;
    s.mv.fill(mv);
    s.played = played;
    s.held = held;
    return s;
}

std::vector<const DrawOp*> Ops(const DrawList& list, DrawOp::Kind kind, platform::Colour colour) {
    std::vector<const DrawOp*> found;
    for (const DrawOp& op : list.ops)
        if (op.kind == kind && op.colour == colour) found.push_back(&op);
    return found;
}

TEST(PlotRing, KeepsTheNewestOnceFullAndFindsTimesAcrossTheWrap) {
    views::ReadingRing ring(5);
    for (int i = 0; i < 8; ++i) ring.push(At(i * 10));
    ASSERT_EQ(ring.size(), 5U);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(ring[i].ms, static_cast<std::int64_t>(30 + 10 * i));
    EXPECT_EQ(ring.lowerBound(0), 0U);
    EXPECT_EQ(ring.lowerBound(45), 2U);
    EXPECT_EQ(ring.lowerBound(50), 2U);
    EXPECT_EQ(ring.lowerBound(71), 5U);

    // However long it runs, the memory stays what the capacity asks.
    views::PlotModel model;
    for (std::int64_t ms = 0; ms < 2 * 3600 * 1000; ms += 10) model.Add(At(ms));
    EXPECT_EQ(model.ring().size(), PlotModel::kCapacity);
    EXPECT_LE(model.ring().bytes(), PlotModel::kCapacity * sizeof(Sample));
    EXPECT_EQ(model.ring()[0].ms, 2 * 3600 * 1000 - 10 * static_cast<std::int64_t>(PlotModel::kCapacity));

    // A new run starts its clock again: the chart starts over.
    model.Add(At(5));
    EXPECT_EQ(model.ring().size(), 1U);
}

TEST(PlotModel, ScalesVoltsAndTimeToTheChart) {
    PlotModel m;
    m.SetSize(430, 220);
    const auto& l = m.layout();
    m.Add(At(40000));
    EXPECT_EQ(m.Y(0), l.bottom);
    EXPECT_EQ(m.Y(5000), l.top);
    EXPECT_EQ(m.Y(-30), l.bottom);  // off the scale: on its edge
    EXPECT_EQ(m.Y(9000), l.top);
    EXPECT_NEAR(m.Y(2500), (l.top + l.bottom) / 2.0, 1);
    EXPECT_EQ(m.X(40000), l.right);
    EXPECT_EQ(m.X(10000), l.left);  // 30 s by default
    EXPECT_NEAR(static_cast<double>(m.TimeAt((l.left + l.right) / 2)), 25000, 150);
    // Back from a height: hundredths within a pixel's worth, clamped to 0..5 V.
    const long long pixel = 5000 / (l.bottom - l.top) + 1;
    for (long long mv : {0LL, 1230LL, 2500LL, 4990LL, 5000LL}) {
        EXPECT_NEAR(m.MilliVoltsAt(m.Y(mv)), mv, pixel / 2.0 + 5) << mv;
        EXPECT_EQ(m.MilliVoltsAt(m.Y(mv)) % 10, 0) << mv;
    }
    for (long long mv : {0LL, 1000LL, 2500LL, 3000LL, 3100LL, 5000LL})
        EXPECT_EQ(m.MilliVoltsAt(m.Y(mv)), mv) << mv;
    EXPECT_EQ(m.MilliVoltsAt(l.top - 40), 5000);
    EXPECT_EQ(m.MilliVoltsAt(l.bottom + 40), 0);
    EXPECT_EQ(m.MilliVoltsAt(l.top + 1) % 10, 0);

    // Zoom: 5 s to 10 min, no further either way.
    m.Zoom(1);
    EXPECT_EQ(m.WindowSeconds(), 15);
    m.Zoom(10);
    EXPECT_EQ(m.WindowSeconds(), 5);
    EXPECT_EQ(m.X(35000), l.left);
    m.Zoom(-20);
    EXPECT_EQ(m.WindowSeconds(), 600);
}

TEST(PlotModel, FindsTheThresholdLineUnderThePointer) {
    PlotModel m;
    m.SetSize(430, 220);
    m.channel(1).thresholdMv = 1000;
    m.channel(2).thresholdMv = 1100;  // a few pixels above channel 1's
    m.channel(3).thresholdMv = 4000;
    for (int ch = 4; ch <= 8; ++ch) m.channel(ch).thresholdMv = 2500;
    const int x = 200;
    struct Case {
        int y;
        int channel;
    };
    const int y1 = m.Y(1000), y2 = m.Y(1100), y3 = m.Y(4000);
    ASSERT_GE(y1 - y2, 4);
    const Case cases[] = {
        {y3, 3},     {y3 - 4, 3}, {y3 + 4, 3}, {y3 - 5, 0},
        {y3 + 5, 0}, {y1 + 1, 1}, {y2 - 1, 2}, {m.Y(2500), 4},  // several on one line: the first channel
    };
    for (const Case& c : cases) EXPECT_EQ(m.HitThreshold(x, c.y), c.channel) << "y " << c.y;
    EXPECT_EQ(m.HitThreshold(m.layout().left - 2, y3), 0);
    m.channel(3).shown = false;
    EXPECT_EQ(m.HitThreshold(x, y3), 0);
    m.channel(3).shown = true;
    m.SetFolded(true);
    EXPECT_EQ(m.HitThreshold(x, y3), 0);
}

TEST(PlotModel, DraggingALineGivesHundredthsWithinTheScale) {
    PlotModel m;
    m.SetSize(430, 220);
    m.channel(3).thresholdMv = 4000;
    EXPECT_FALSE(m.BeginDrag(200, m.Y(2000)));
    EXPECT_FALSE(m.EndDrag());

    ASSERT_TRUE(m.BeginDrag(200, m.Y(4000) + 2));
    EXPECT_EQ(m.dragging(), 3);
    m.DragTo(210, m.layout().top - 50);
    // While dragging, the value shows beside the pointer in the channel's colour.
    const auto texts = Ops(m.Draw(), DrawOp::Kind::Text, views::ChannelColour(3));
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0]->text, "5.00 V");
    m.DragTo(210, m.layout().bottom + 50);
    m.DragTo(210, m.Y(2000) - 3);
    const long long expected = m.MilliVoltsAt(m.Y(2000) - 3);
    EXPECT_GT(expected, 2000);
    const auto drop = m.EndDrag();
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->channel, 3);
    EXPECT_EQ(drop->mv, expected);
    EXPECT_EQ(m.channel(3).thresholdMv, expected);
    EXPECT_EQ(m.dragging(), 0);
}

TEST(PlotModel, DrawsTracesThresholdsBandsAndMarks) {
    PlotModel m;
    m.SetSize(430, 220);
    const auto& l = m.layout();
    // A minute at 100 readings a second; channel 1's one peak; channel 2 plays
    // at 20 s and holds from 25 s to 27 s.
    for (std::int64_t ms = 0; ms <= 60000; ms += 10) {
        Sample s = At(ms, 1000);
        if (ms == 45000) s.mv[0] = 4800;
        if (ms == 50000) s.played = 0b10;
        if (ms >= 55000 && ms < 57000) s.held = 0b10;
        m.Add(s);
    }
    m.channel(1).thresholdMv = 3000;
    m.channel(1).bandMv = 500;  // above: the band lies under the line
    m.channel(2).thresholdMv = 2000;
    m.channel(2).bandMv = 200;
    m.channel(2).direction = 1;  // below: over it
    m.channel(4).shown = false;
    const DrawList& list = m.Draw();
    const auto c1 = views::ChannelColour(1), c2 = views::ChannelColour(2), c4 = views::ChannelColour(4);

    // Traces: one polyline per shown channel, a few points a column, the peak kept.
    const auto lines = Ops(list, DrawOp::Kind::Polyline, c1);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_LE(lines[0]->count, static_cast<std::size_t>(4 * (l.right - l.left + 1)));
    int top = l.bottom, minX = l.right, maxX = l.left;
    for (std::size_t i = 0; i < lines[0]->count; ++i) {
        const auto p = list.points[lines[0]->first + i];
        top = std::min(top, p.y);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
    }
    EXPECT_EQ(top, m.Y(4800));
    EXPECT_EQ(minX, l.left);
    EXPECT_EQ(maxX, l.right);
    EXPECT_TRUE(Ops(list, DrawOp::Kind::Polyline, c4).empty());

    // Thresholds: dashed, across the chart; none for a hidden channel.
    const auto dashes = [&](platform::Colour c) {
        std::vector<const DrawOp*> d;
        for (const DrawOp* op : Ops(list, DrawOp::Kind::Line, c))
            if (op->pen == DrawOp::Pen::Dash) d.push_back(op);
        return d;
    };
    ASSERT_EQ(dashes(c1).size(), 1U);
    EXPECT_EQ(dashes(c1)[0]->y, m.Y(3000));
    EXPECT_EQ(dashes(c1)[0]->x, l.left);
    EXPECT_EQ(dashes(c1)[0]->x + dashes(c1)[0]->w, l.right);
    EXPECT_TRUE(dashes(c4).empty());

    // Bands: from the line to the band's edge, on the side the direction gives.
    const auto bandOf = [&](int ch) -> const DrawOp* {
        for (const DrawOp& op : list.ops)
            if (op.kind == DrawOp::Kind::FillRect && op.x == l.left && op.w == l.right - l.left + 1 &&
                op.colour != platform::Colour{255, 255, 255} && op.y > l.top &&
                op.colour.r >= views::ChannelColour(ch).r && op.colour.g >= views::ChannelColour(ch).g &&
                op.colour.b >= views::ChannelColour(ch).b && !(op.colour == views::ChannelColour(ch)))
                if ((ch == 1 && op.y + op.h - 1 == m.Y(2500)) || (ch == 2 && op.y == m.Y(2200))) return &op;
        return nullptr;
    };
    ASSERT_NE(bandOf(1), nullptr);
    EXPECT_EQ(bandOf(1)->y, m.Y(3000));
    ASSERT_NE(bandOf(2), nullptr);
    EXPECT_EQ(bandOf(2)->y + bandOf(2)->h - 1, m.Y(2000));

    // Marks under the chart: a tick where channel 2 played, a bar while it held.
    auto marks = Ops(list, DrawOp::Kind::FillRect, c2);
    ASSERT_EQ(marks.size(), 2U);
    std::sort(marks.begin(), marks.end(), [](const DrawOp* a, const DrawOp* b) { return a->y < b->y; });
    EXPECT_EQ(marks[0]->x, m.X(50000));
    EXPECT_EQ(marks[0]->w, 1);
    EXPECT_EQ(marks[0]->y, l.stripTop);
    EXPECT_EQ(marks[1]->x, m.X(55000));
    EXPECT_EQ(marks[1]->x + marks[1]->w - 1, m.X(56990));
    EXPECT_GT(marks[1]->y, marks[0]->y);

    // Folded: the header alone.
    m.SetFolded(true);
    for (const DrawOp& op : m.Draw().ops) EXPECT_LT(op.y, PlotModel::kHeaderHeight);
}

TEST(PlotModel, HoverShowsTimeAndValueInsideTheChartOnly) {
    PlotModel m;
    m.SetSize(430, 220);
    m.Add(At(0));
    m.Add(At(30000));
    const auto texts = [&] {
        std::vector<std::string> t;
        for (const DrawOp* op : Ops(m.Draw(), DrawOp::Kind::Text, platform::Colour{70, 70, 70}))
            if (op->text.find(" s  ") != std::string::npos) t.push_back(op->text);
        return t;
    };
    m.Hover(m.layout().right, m.Y(2500));
    EXPECT_EQ(texts(), std::vector<std::string>{"30.00 s  2.50 V"});
    m.Hover(m.layout().left - 5, m.Y(2500));
    EXPECT_TRUE(texts().empty());
    m.Hover(m.layout().right, m.Y(2500));
    m.Leave();
    EXPECT_TRUE(texts().empty());
}

// At the widest zoom early on, most of the chart lies before Run: no negative times there.
TEST(PlotModel, HoverLeftOfRunGivesTheValueWithoutATime) {
    PlotModel m;
    m.SetSize(430, 220);
    m.Add(At(0));
    m.Add(At(30000));
    m.Zoom(-10);
    ASSERT_EQ(m.WindowSeconds(), 600);
    const auto hover = [&](int x) {
        m.Hover(x, m.Y(2500));
        std::vector<std::string> t;
        for (const DrawOp* op : Ops(m.Draw(), DrawOp::Kind::Text, platform::Colour{70, 70, 70}))
            if (op->y == m.Y(2500) - 16) t.push_back(op->text);
        return t;
    };
    EXPECT_EQ(hover(m.layout().left + 1), std::vector<std::string>{"2.50 V"});
    EXPECT_EQ(hover(m.layout().right), std::vector<std::string>{"30.00 s  2.50 V"});
}

// Ticks without a reading break the trace: no slope drawn across the time
// the module said nothing, and a lone reading between two gaps still shows.
TEST(PlotModel, TheTraceBreaksWhereTheModuleGaveNoReading) {
    PlotModel m;
    m.SetSize(430, 220);
    for (std::int64_t ms = 0; ms <= 10000; ms += 100) m.Add(At(ms, 1000));
    Sample lone = At(16000, 4000);
    lone.gap = true;
    m.Add(lone);
    for (std::int64_t ms = 22000; ms <= 30000; ms += 100) {
        Sample s = At(ms, 2000);
        s.gap = ms == 22000;
        m.Add(s);
    }
    const DrawList& list = m.Draw();
    const auto lines = Ops(list, DrawOp::Kind::Polyline, views::ChannelColour(1));
    ASSERT_EQ(lines.size(), 3U);
    const auto xs = [&](const DrawOp* op) {
        std::vector<int> x;
        for (std::size_t i = 0; i < op->count; ++i) x.push_back(list.points[op->first + i].x);
        return std::pair(*std::min_element(x.begin(), x.end()), *std::max_element(x.begin(), x.end()));
    };
    EXPECT_EQ(xs(lines[0]), std::pair(m.layout().left, m.X(10000)));
    EXPECT_EQ(lines[1]->count, 2U) << "a dot";
    EXPECT_EQ(xs(lines[1]).second, m.X(16000));
    EXPECT_EQ(xs(lines[2]), std::pair(m.X(22000), m.layout().right));
    for (std::size_t i = 0; i < lines[2]->count; ++i)
        EXPECT_EQ(list.points[lines[2]->first + i].y, m.Y(2000));
}

}  // namespace

namespace {

// Zones replace the threshold line with one per boundary, each with the band
// under it, and none of them can be dragged; a pause shows in the header.
TEST(PlotModel, DrawsZoneBoundariesAndThePause) {
    PlotModel m;
    m.SetSize(430, 220);
    const auto& l = m.layout();
    Sample s = At(0, 1000);
    s.pausedBy = 2;
    m.Add(s);
    m.channel(1).thresholdMv = 3000;
    m.channel(1).bandMv = 200;
    m.channel(1).zonesMv = {1500, 3500};
    for (int ch = 2; ch <= views::kChannels; ++ch) m.channel(ch).shown = false;
    const DrawList& list = m.Draw();
    const auto c1 = views::ChannelColour(1);
    std::vector<int> dashed, bands;
    for (const DrawOp* op : Ops(list, DrawOp::Kind::Line, c1))
        if (op->pen == DrawOp::Pen::Dash) dashed.push_back(op->y);
    EXPECT_EQ(dashed, (std::vector<int>{m.Y(1500), m.Y(3500)}));
    for (const DrawOp& op : list.ops)
        if (op.kind == DrawOp::Kind::FillRect && op.x == l.left && op.y > l.top && op.colour != c1 &&
            op.colour.r >= c1.r && op.colour.g >= c1.g && op.colour.b >= c1.b &&
            !(op.colour == platform::Colour{255, 255, 255}))
            bands.push_back(op.y + op.h - 1);
    EXPECT_EQ(bands, (std::vector<int>{m.Y(1300), m.Y(3300)}));
    EXPECT_EQ(m.HitThreshold(l.left + 10, m.Y(3000)), 0);
    EXPECT_EQ(m.HitThreshold(l.left + 10, m.Y(3500)), 0);
    bool said = false;
    for (const DrawOp& op : list.ops)
        said = said || (op.kind == DrawOp::Kind::Text &&
                        op.text.find("channel 2 pauses the others") != std::string::npos);
    EXPECT_TRUE(said);
}

}  // namespace
