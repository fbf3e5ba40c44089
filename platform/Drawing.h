// What a custom control asks a host to draw: a list of simple primitives in
// the control's pixels, so each host draws it with its own painter (QPainter,
// GDI) and the picture is worked out once, in portable code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Colour&) const = default;
};

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct DrawOp {
    enum class Kind { FillRect, FrameRect, Line, Polyline, Text };
    enum class Pen { Solid, Dash };
    enum class Align { Left, Right, Centre };
    Kind kind = Kind::FillRect;
    Colour colour;
    Pen pen = Pen::Solid;
    int x = 0, y = 0, w = 0, h = 0;  // a rectangle; a line from (x, y) to (x + w, y + h); text's top-left (or
                                     // top-right, top-centre)
    std::size_t first = 0, count = 0;  // a polyline's points in DrawList::points
    Align align = Align::Left;
    std::string text;  // ASCII
};

struct DrawList {
    std::vector<DrawOp> ops;
    std::vector<Point> points;
    void clear() {
        ops.clear();
        points.clear();
    }
};

}  // namespace platform
