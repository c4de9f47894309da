#pragma once
// The outline of a balloon-shaped window: a rounded body with an optional
// triangular tail on one of its sides. Two versions of the same outline: the
// window region (what the window system clips to) and the painted outline
// (what is drawn inside it). Rectangles follow the region convention: their
// right and bottom edges lie outside the shape.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace tivano::ui {

// Where the tail sits: the side first, then the end of that side it is near.
enum TBalloonPosition : std::uint8_t {
    bpTopLeft,
    bpLeftTop,
    bpTopRight,
    bpRightTop,
    bpBottomLeft,
    bpLeftBottom,
    bpBottomRight,
    bpRightBottom,
    bpNone,
};

struct ShapePoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const ShapePoint&, const ShapePoint&) = default;
};

struct ShapeRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const ShapeRect&, const ShapeRect&) = default;
};

using ShapeTriangle = std::array<ShapePoint, 3>;

// The client rectangle (0, 0, width, height) and the balloon's measures.
struct ShapeInput {
    int width = 0;
    int height = 0;
    int ellipse = 0; // the corner ellipse's width and height
    int indent = 0;  // how far the tail reaches out of the body
    TBalloonPosition position = bpNone;
};

// The body is a rounded rectangle with an ellipse x ellipse corner.
struct WindowRegionShape {
    ShapeRect body;
    std::optional<ShapeTriangle> tail;
};

// The seam runs from `first` up to `second`, which itself is not drawn: it
// paints over the body's outline where the tail joins it.
struct PaintedOutlineShape {
    ShapeRect body;
    std::optional<ShapeTriangle> tail;
    std::optional<std::pair<ShapePoint, ShapePoint>> seam;
};

WindowRegionShape WindowRegionGeometry(const ShapeInput& in);
PaintedOutlineShape PaintedOutlineGeometry(const ShapeInput& in);

} // namespace tivano::ui
