// The balloon outline for every tail position, as a window region and as a
// painted outline.

#include "ui/shapegeometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace tivano::ui {

// Packed to one byte by its underlying type; a build that widens the enum stops here instead of
// changing the size of whatever stores it.
static_assert(sizeof(TBalloonPosition) == 1, "stored in one byte");
// Pins the first tail position, the last one and the value for no tail, so a reordering that moves
// one of them fails to compile. The failure traces below print these numbers.
static_assert(bpTopLeft == 0 && bpRightBottom == 7 && bpNone == 8);

// Stands outside the unnamed namespace so that googletest's printer, which finds it through the
// argument's type, can see it; otherwise a failed comparison would show raw bytes.
std::ostream& operator<<(std::ostream& out, const ShapePoint& p) {
    return out << '(' << p.x << ", " << p.y << ')';
}

// Prints the edges in the order the tables write them, so the bpTopLeft body reads "0, 9, 300,
// 160" and can be matched to its row.
std::ostream& operator<<(std::ostream& out, const ShapeRect& r) {
    return out << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom;
}

namespace {

using Seam = std::pair<ShapePoint, ShapePoint>;

// The tail is empty just for bpNone. Its points run tip first, then the base point level with the
// tip, then the far end of the base.
struct RegionCase {
    TBalloonPosition position;
    ShapeRect body;
    std::optional<ShapeTriangle> tail;
};

// The seam is a pair of points on the line of the tail's base, given in drawing order; it is empty
// when there is no tail.
struct OutlineCase {
    TBalloonPosition position;
    ShapeRect body;
    std::optional<ShapeTriangle> tail;
    std::optional<Seam> seam;
};

// 300 x 160 with a 24-pixel corner ellipse and a 9-pixel tail: no two of the
// tables' expressions give the same number.
ShapeInput Input(TBalloonPosition position) {
    // From these come 24 + 9 = 33, 300 - 24 = 276, 276 - 9 = 267, 160 - 24 = 136 and 136 - 9 =
    // 127, so a mixed-up side or term shows as a wrong number.
    return {300, 160, 24, 9, position};
}

// Compares point by point, so the same triangle listed in another order fails.
void ExpectTail(const std::optional<ShapeTriangle>& actual,
                const std::optional<ShapeTriangle>& expected) {
    // Guards the dereference of actual in the loop. A failed ASSERT leaves this helper alone; the
    // calling test goes on with its next check.
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (!expected)
        return;
    for (std::size_t i = 0; i < expected->size(); ++i)
        EXPECT_EQ((*actual)[i], (*expected)[i]) << "point " << i;
}

// The body gives up 9 pixels on the side that carries the tail. A top or left tail has its base on
// the body's edge, at 9; a right or bottom one has it a pixel inside, at 290 for an edge of 291.
TEST(ShapeGeometry, WindowRegionForEveryPosition) {
    const RegionCase cases[] = {
        {bpTopLeft, {0, 9, 300, 160}, ShapeTriangle{{{24, 0}, {24, 9}, {33, 9}}}},
        {bpLeftTop, {9, 0, 300, 160}, ShapeTriangle{{{0, 24}, {9, 24}, {9, 33}}}},
        {bpTopRight, {0, 9, 300, 160}, ShapeTriangle{{{276, 0}, {276, 9}, {267, 9}}}},
        {bpRightTop, {0, 0, 291, 160}, ShapeTriangle{{{300, 24}, {290, 24}, {290, 33}}}},
        {bpBottomLeft, {0, 0, 300, 151}, ShapeTriangle{{{24, 160}, {24, 150}, {33, 150}}}},
        {bpLeftBottom, {9, 0, 300, 160}, ShapeTriangle{{{0, 136}, {9, 136}, {9, 127}}}},
        {bpBottomRight, {0, 0, 300, 151}, ShapeTriangle{{{276, 160}, {276, 150}, {267, 150}}}},
        {bpRightBottom, {0, 0, 291, 160}, ShapeTriangle{{{300, 136}, {290, 136}, {290, 127}}}},
        {bpNone, {0, 0, 300, 160}, std::nullopt},
    };
    for (const RegionCase& c : cases) {
        // Shown as a number on failure: 0 is bpTopLeft, 8 is bpNone.
        SCOPED_TRACE(static_cast<int>(c.position));
        const WindowRegionShape shape = WindowRegionGeometry(Input(c.position));
        EXPECT_EQ(shape.body, c.body);
        ExpectTail(shape.tail, c.tail);
    }
}

TEST(ShapeGeometry, PaintedOutlineForEveryPosition) {
    // The body ends a pixel earlier than the region's, at 299 and 159. The tails follow no single
    // shift, so each row is its own rule: bpLeftTop keeps the region's triangle, while bpTopLeft
    // lowers its tip to 1 and ends its base at 32.
    const OutlineCase cases[] = {
        {bpTopLeft,
         {0, 9, 299, 159},
         ShapeTriangle{{{24, 1}, {24, 9}, {32, 9}}},
         Seam{{32, 9}, {24, 9}}},
        {bpLeftTop,
         {9, 0, 299, 159},
         ShapeTriangle{{{0, 24}, {9, 24}, {9, 33}}},
         Seam{{9, 24}, {9, 32}}},
        {bpTopRight,
         {0, 9, 299, 159},
         ShapeTriangle{{{275, 1}, {275, 9}, {267, 9}}},
         Seam{{268, 9}, {276, 9}}},
        {bpRightTop,
         {0, 0, 290, 159},
         ShapeTriangle{{{299, 24}, {289, 24}, {289, 33}}},
         Seam{{289, 24}, {289, 33}}},
        {bpBottomLeft,
         {0, 0, 299, 150},
         ShapeTriangle{{{24, 159}, {24, 149}, {33, 149}}},
         Seam{{32, 149}, {24, 149}}},
        {bpLeftBottom,
         {9, 0, 299, 159},
         ShapeTriangle{{{1, 135}, {9, 135}, {9, 127}}},
         Seam{{9, 135}, {9, 127}}},
        {bpBottomRight,
         {0, 0, 299, 150},
         ShapeTriangle{{{275, 159}, {275, 149}, {268, 149}}},
         Seam{{268, 149}, {276, 149}}},
        {bpRightBottom,
         {0, 0, 290, 159},
         ShapeTriangle{{{298, 135}, {289, 135}, {289, 127}}},
         Seam{{289, 135}, {289, 127}}},
        {bpNone, {0, 0, 299, 159}, std::nullopt, std::nullopt},
    };
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.position));
        const PaintedOutlineShape shape = PaintedOutlineGeometry(Input(c.position));
        EXPECT_EQ(shape.body, c.body);
        ExpectTail(shape.tail, c.tail);
        // Stops before a seam that is absent is dereferenced; for bpNone both sides are empty and
        // the block below is skipped.
        ASSERT_EQ(shape.seam.has_value(), c.seam.has_value());
        if (c.seam) {
            EXPECT_EQ(shape.seam->first, c.seam->first);
            EXPECT_EQ(shape.seam->second, c.seam->second);
        }
    }
}

// A second size shows that the numbers follow the input: the region's base ends at 20 + 10 = 30,
// the outline's at 29.
TEST(ShapeGeometry, TopLeftTailOnA200By100Window) {
    const ShapeInput input{200, 100, 20, 10, bpTopLeft};
    const WindowRegionShape region = WindowRegionGeometry(input);
    EXPECT_EQ(region.body, (ShapeRect{0, 10, 200, 100}));
    ExpectTail(region.tail, ShapeTriangle{{{20, 0}, {20, 10}, {30, 10}}});

    const PaintedOutlineShape outline = PaintedOutlineGeometry(input);
    EXPECT_EQ(outline.body, (ShapeRect{0, 10, 199, 99}));
    ExpectTail(outline.tail, ShapeTriangle{{{20, 1}, {20, 10}, {29, 10}}});
    ASSERT_TRUE(outline.seam);
    EXPECT_EQ(outline.seam->first, (ShapePoint{29, 10}));
    EXPECT_EQ(outline.seam->second, (ShapePoint{20, 10}));
}

// The far corner works back from the size: 200 - 10 = 190 for the body, 190 - 1 = 189 for the
// base, 100 - 20 = 80 and 80 - 10 = 70 for its ends.
TEST(ShapeGeometry, RightBottomTailOnA200By100Window) {
    const ShapeInput input{200, 100, 20, 10, bpRightBottom};
    const WindowRegionShape region = WindowRegionGeometry(input);
    EXPECT_EQ(region.body, (ShapeRect{0, 0, 190, 100}));
    ExpectTail(region.tail, ShapeTriangle{{{200, 80}, {189, 80}, {189, 70}}});

    const PaintedOutlineShape outline = PaintedOutlineGeometry(input);
    EXPECT_EQ(outline.body, (ShapeRect{0, 0, 189, 99}));
    ExpectTail(outline.tail, ShapeTriangle{{{198, 79}, {188, 79}, {188, 70}}});
    ASSERT_TRUE(outline.seam);
    EXPECT_EQ(outline.seam->first, (ShapePoint{188, 79}));
    EXPECT_EQ(outline.seam->second, (ShapePoint{188, 70}));
}

// The corner of 30 and the tail of 15 must leave no trace in either body when the position is
// bpNone.
TEST(ShapeGeometry, NoTailIsTheWholeClientRectangle) {
    const ShapeInput input{200, 100, 30, 15, bpNone};
    const WindowRegionShape region = WindowRegionGeometry(input);
    EXPECT_EQ(region.body, (ShapeRect{0, 0, 200, 100}));
    EXPECT_FALSE(region.tail);

    const PaintedOutlineShape outline = PaintedOutlineGeometry(input);
    EXPECT_EQ(outline.body, (ShapeRect{0, 0, 199, 99}));
    EXPECT_FALSE(outline.tail);
    EXPECT_FALSE(outline.seam);
}

} // namespace
} // namespace tivano::ui
