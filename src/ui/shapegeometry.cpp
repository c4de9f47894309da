/*
 * Computes the body and tail of a balloon window from its size, corner ellipse, indent and tail
 * position. Both functions are pure and switch on the position in the same way; the painted
 * version ends one pixel earlier at the right and bottom and adds the seam that opens the body's
 * line towards the tail. Nothing is clamped, so the caller has to leave room for ellipse plus
 * indent along the tail's side.
 */
#include "ui/shapegeometry.h"

namespace tivano::ui {

namespace {

ShapeTriangle Triangle(ShapePoint a, ShapePoint b, ShapePoint c) {
    return {a, b, c};
}

} // namespace

WindowRegionShape WindowRegionGeometry(const ShapeInput& in) {
    const int R = in.width;
    const int B = in.height;
    const int E = in.ellipse;
    const int I = in.indent;
    switch (in.position) {
    case bpTopLeft:
        // With width 200, height 100, ellipse 20 and indent 10 the body starts at y 10, and the
        // tail runs from its tip (20, 0) to (20, 10) and (30, 10).
        return {{0, I, R, B}, Triangle({E, 0}, {E, I}, {E + I, I})};
    case bpLeftTop:
        return {{I, 0, R, B}, Triangle({0, E}, {I, E}, {I, E + I})};
    case bpTopRight:
        return {{0, I, R, B}, Triangle({R - E, 0}, {R - E, I}, {R - E - I, I})};
    case bpRightTop:
        // The body's right edge is exclusive: for the same measures it is 190, so the tail's base
        // stands on column 189, the last one inside.
        return {{0, 0, R - I, B}, Triangle({R, E}, {R - I - 1, E}, {R - I - 1, E + I})};
    case bpBottomLeft:
        return {{0, 0, R, B - I}, Triangle({E, B}, {E, B - I - 1}, {E + I, B - I - 1})};
    case bpLeftBottom:
        return {{I, 0, R, B}, Triangle({0, B - E}, {I, B - E}, {I, B - E - I})};
    case bpBottomRight:
        return {{0, 0, R, B - I}, Triangle({R - E, B}, {R - E, B - I - 1}, {R - E - I, B - I - 1})};
    case bpRightBottom:
        return {{0, 0, R - I, B}, Triangle({R, B - E}, {R - I - 1, B - E}, {R - I - 1, B - E - I})};
    case bpNone:
        break;
    }
    return {{0, 0, R, B}, std::nullopt};
}

PaintedOutlineShape PaintedOutlineGeometry(const ShapeInput& in) {
    const int R = in.width;
    const int B = in.height;
    const int E = in.ellipse;
    const int I = in.indent;
    using Seam = std::pair<ShapePoint, ShapePoint>;
    switch (in.position) {
    case bpTopLeft:
        // For the same measures the seam runs from (29, 10) to (20, 10) and covers x 29 down to
        // 21; its undrawn end leaves the pixel at 20 to the tail's upright edge.
        return {{0, I, R - 1, B - 1},
                Triangle({E, 1}, {E, I}, {E + I - 1, I}),
                Seam{{E + I - 1, I}, {E, I}}};
    case bpLeftTop:
        return {{I, 0, R - 1, B - 1},
                Triangle({0, E}, {I, E}, {I, E + I}),
                Seam{{I, E}, {I, E + I - 1}}};
    case bpTopRight:
        return {{0, I, R - 1, B - 1},
                Triangle({R - E - 1, 1}, {R - E - 1, I}, {R - E - I, I}),
                Seam{{R - E - I + 1, I}, {R - E, I}}};
    case bpRightTop:
        // Here the body's right edge is 189, so its last column, and with it the seam, is 188.
        return {{0, 0, R - I - 1, B - 1},
                Triangle({R - 1, E}, {R - I - 2, E}, {R - I - 2, E + I}),
                Seam{{R - I - 2, E}, {R - I - 2, E + I}}};
    case bpBottomLeft:
        return {{0, 0, R - 1, B - I - 1},
                Triangle({E, B - 1}, {E, B - I - 2}, {E + I, B - I - 2}),
                Seam{{E + I - 1, B - I - 2}, {E, B - I - 2}}};
    case bpLeftBottom:
        return {{I, 0, R - 1, B - 1},
                Triangle({1, B - E - 1}, {I, B - E - 1}, {I, B - E - I}),
                Seam{{I, B - E - 1}, {I, B - E - I}}};
    case bpBottomRight:
        return {{0, 0, R - 1, B - I - 1},
                Triangle({R - E - 1, B - 1}, {R - E - 1, B - I - 2}, {R - E - I + 1, B - I - 2}),
                Seam{{R - E - I + 1, B - I - 2}, {R - E, B - I - 2}}};
    case bpRightBottom:
        return {{0, 0, R - I - 1, B - 1},
                Triangle({R - 2, B - E - 1}, {R - I - 2, B - E - 1}, {R - I - 2, B - E - I}),
                Seam{{R - I - 2, B - E - 1}, {R - I - 2, B - E - I}}};
    case bpNone:
        break;
    }
    // Without a tail the indent is not used and there is no line to open, hence no seam.
    return {{0, 0, R - 1, B - 1}, std::nullopt, std::nullopt};
}

} // namespace tivano::ui
