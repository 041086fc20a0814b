/*
 * Checks the drawing helpers byte by byte, from single row spans up to polygons, discs and thick
 * lines. A test draws into a fresh Plane, compares its rows with text pictures and then looks for
 * stray writes in the margin around it. The plane starts at 0 and the margin at another value, so
 * missing pixels, extra pixels and writes outside all show up. A separate test covers the debug
 * image call, which has to refuse and leave its argument alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "photo/note/HoughCornerDetector.h"

namespace {

using photo::FillPoint;
using photo::HoughCornerDetector;

// A w x h plane inside a margin of 0xAA bytes on every side, so that a
// write beyond the plane shows.
struct Plane {
  static constexpr int kMargin = 24;
  Plane(int w, int h) : width(w), height(h), step(w + 2 * kMargin), bytes(size_t(step) * (h + 2 * kMargin), 0xAA) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = 0;
  }
  // Accepts coordinates from -kMargin up to kMargin - 1 past the far edge. The margin is added
  // before the cast to size_t, so that negative coordinates do not wrap.
  uint8_t& at(int x, int y) { return bytes[size_t(y + kMargin) * step + size_t(x + kMargin)]; }
  uint8_t* origin() { return &at(0, 0); }
  // The rows of the plane as strings, '#' for `value`, '.' for 0.
  std::vector<std::string> Rows(uint8_t value) {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      // Any third value becomes '?', so a wrong fill value cannot pass as drawn or empty.
      for (int x = 0; x < width; ++x) row += at(x, y) == value ? '#' : at(x, y) == 0 ? '.' : '?';
      rows.push_back(row);
    }
    return rows;
  }
  bool MarginIntact() {
    int written = 0;
    for (int y = -kMargin; y < height + kMargin; ++y)
      for (int x = -kMargin; x < width + kMargin; ++x)
        if ((x < 0 || y < 0 || x >= width || y >= height) && at(x, y) != 0xAA) ++written;
    return written == 0;
  }
  // `step` must stay declared before `bytes`: members are initialised in this order, and the
  // buffer's size is computed from it.
  int width, height, step;
  std::vector<uint8_t> bytes;
};

TEST(HoughRaster, DebugImageIsNeverAnswered) {
  HoughCornerDetector d;
  AutoNoteImage image;
  // A marker value that shows whether the refused call touched the image.
  image.nWidth = 7;
  for (int mode : {0, 1, -5, 1000})
    EXPECT_FALSE(d.GetDebugImage(image, static_cast<AutoNoteDebugMode>(mode))) << mode;
  EXPECT_EQ(image.nWidth, 7);
  EXPECT_EQ(image.pData, nullptr);
}

TEST(HoughRaster, FillRowSpans) {
  struct Case {
    int first, last;
    int filled;  // bytes from `first` on
  };
  // Both ends are included: 3..3 fills one byte and 17..80 fills 64. A last column before the
  // first fills nothing.
  const Case cases[] = {{3, 3, 1}, {5, 4, 0}, {0, 99, 100}, {1, 98, 98}, {17, 80, 64}};
  for (const Case& c : cases) {
    Plane p(100, 3);
    HoughCornerDetector::FillRow(p.origin(), 0, 0, 1, p.step, c.first, c.last, 7);
    int count = 0;
    for (int x = 0; x < 100; ++x) {
      const bool inside = x >= c.first && x < c.first + c.filled;
      EXPECT_EQ(p.at(x, 1), inside ? 7 : 0) << c.first << ".." << c.last << " at " << x;
      count += p.at(x, 1) == 7;
      // The rows above and below must stay untouched.
      EXPECT_EQ(p.at(x, 0), 0);
      EXPECT_EQ(p.at(x, 2), 0);
    }
    EXPECT_EQ(count, c.filled);
    EXPECT_TRUE(p.MarginIntact());
  }
}

TEST(HoughRaster, ConvexPolygons) {
  struct Case {
    const char* name;
    std::vector<FillPoint> points;
    std::vector<std::string> rows;
  };
  // Boundary pixels belong to the polygon. The triangle's slanted side is x = 9 - y, so row 4 is
  // filled from 2 to 5. In the clipped case the edge moves two columns per row, reaching 0 in row
  // 0 and the tip 6 in row 3.
  const Case cases[] = {
      {"triangle", {{2, 1}, {8, 1}, {2, 7}},
       {"..........", "..#######.", "..######..", "..#####...", "..####....", "..###.....", "..##......",
        "..#.......", "..........", ".........."}},
      {"clipped at the plane", {{-4, -2}, {6, 3}, {-4, 8}},
       {"#.........", "###.......", "#####.....", "#######...", "#####.....", "###.......", "#.........",
        "..........", "..........", ".........."}},
      {"below the plane", {{2, 10}, {8, 12}, {2, 14}}, std::vector<std::string>(10, "..........")},
      {"right of the plane", {{10, 1}, {12, 2}, {11, 5}}, std::vector<std::string>(10, "..........")},
      {"a single point", {{4, 4}}, {"..........", "..........", "..........", "..........", "....#.....",
                                    "..........", "..........", "..........", "..........", ".........."}},
  };
  for (const Case& c : cases) {
    Plane p(10, 10);
    HoughCornerDetector::FillConvexPoly(p.origin(), 10, 10, p.step, c.points.data(), int(c.points.size()), 5);
    EXPECT_EQ(p.Rows(5), c.rows) << c.name;
    EXPECT_TRUE(p.MarginIntact()) << c.name;
  }
  Plane p(10, 10);
  // The point lies inside the plane, so it would show if it were drawn despite the count of 0.
  const FillPoint none[1] = {{3, 3}};
  HoughCornerDetector::FillConvexPoly(p.origin(), 10, 10, p.step, none, 0, 5);
  EXPECT_EQ(p.Rows(5), std::vector<std::string>(10, ".........."));
}

TEST(HoughRaster, Discs) {
  struct Case {
    const char* name;
    FillPoint centre;
    int radius;
    std::vector<std::string> rows;
  };
  // The outline is slightly fuller than x * x + y * y <= r * r: radius 2 includes (1, 2), at a
  // distance of about 2.24, but not (2, 2). A negative radius draws nothing.
  const Case cases[] = {
      {"radius 0", {3, 2}, 0, {".......", ".......", "...#...", ".......", "......."}},
      {"radius 2", {3, 2}, 2, {"..###..", ".#####.", ".#####.", ".#####.", "..###.."}},
      {"clipped", {0, 0}, 2, {"###....", "###....", "##.....", ".......", "......."}},
      {"negative radius", {3, 2}, -1, std::vector<std::string>(5, ".......")},
  };
  for (const Case& c : cases) {
    Plane p(7, 5);
    HoughCornerDetector::FillCircle(p.origin(), 7, 5, p.step, c.centre, c.radius, 9);
    EXPECT_EQ(p.Rows(9), c.rows) << c.name;
    EXPECT_TRUE(p.MarginIntact()) << c.name;
  }
}

TEST(HoughRaster, ThickLines) {
  struct Case {
    const char* name;
    FillPoint a, b;
    int thickness;
    std::vector<std::string> rows;
  };
  // Thickness 1 covers the row itself and one on either side, and the ends are rounded: columns 2
  // to 9 grow to 1 to 10 in the middle row only. A line of one point leaves just that cap, a plus
  // sign.
  const Case cases[] = {
      {"thickness 0", {1, 3}, {10, 3}, 0, std::vector<std::string>(7, "............")},
      {"horizontal, thickness 1", {2, 3}, {9, 3}, 1,
       {"............", "............", "..########..", ".##########.", "..########..", "............",
        "............"}},
      {"one point", {5, 3}, {5, 3}, 1,
       {"............", "............", ".....#......", "....###.....", ".....#......", "............",
        "............"}},
  };
  for (const Case& c : cases) {
    Plane p(12, 7);
    HoughCornerDetector::DrawLine(p.origin(), 12, 7, p.step, c.a, c.b, 3, c.thickness);
    EXPECT_EQ(p.Rows(3), c.rows) << c.name;
    EXPECT_TRUE(p.MarginIntact()) << c.name;
  }
}

}  // namespace
