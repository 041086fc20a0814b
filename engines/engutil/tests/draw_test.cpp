// Drawing: the exact pixel sets of lines, circles, rectangles, polygons and
// thick lines, the pixel-value rule per channel count, clipping, and the
// arguments that draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engutil/draw/QvImageDraw.h"

namespace {

using namespace engutil;

using PixelSet = std::set<std::pair<int, int>>;  // (column, row)

// Fills every byte up to the row stride, padding included, so each row starts from the same value.
// The returned pointer owns the image and is null if creation failed.
QvImagePtr Blank(int width, int height, int channels = 1, unsigned char fill = 0, int depth = 8) {
  QvImagePtr image(qvCreateImage(QvSize{width, height}, depth, channels));
  if (image) std::memset(image->imageData, fill, size_t(image->rowStride) * height);
  return image;
}

// The offset is counted in bytes: rows step by the stride, which may exceed the width, and columns
// by channels times bytes per sample. Nothing checks x and y, so callers must keep them inside the
// image.
unsigned char* PixelAt(const QvImage* image, int x, int y) {
  return image->imageData + y * image->rowStride + x * image->channels * (image->depth / 8);
}

// The pixels in which any byte differs from `background`.
PixelSet Changed(const QvImage* image, unsigned char background = 0) {
  PixelSet changed;
  const int bytes = image->channels * (image->depth / 8);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned char* p = PixelAt(image, x, y);
      // A pixel drawn in the background's own value cannot be told from an untouched one, so
      // callers must draw a value that differs from it. Padding bytes past the last column are not
      // looked at.
      if (std::any_of(p, p + bytes, [&](unsigned char b) { return b != background; })) changed.insert({x, y});
    }
  }
  return changed;
}

// Columns first ... last of each listed row.
PixelSet Runs(const std::vector<std::vector<int>>& rowFirstLast) {
  // Each entry is {row, first, last}, while the set stores (column, row). {5, 3, 7} therefore adds
  // (3, 5) to (7, 5), and an entry whose first column exceeds its last adds nothing.
  PixelSet set;
  for (const auto& r : rowFirstLast)
    for (int x = r[1]; x <= r[2]; ++x) set.insert({x, r[0]});
  return set;
}

PixelSet Union(PixelSet a, const PixelSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// The set comes from qvFillCircle itself, so tests that use it as a reference compare one drawing
// call with another. The circle test below ties it to a set written out by hand.
PixelSet DiscPixels(int width, int height, QvPoint centre, int radius) {
  QvImagePtr image = Blank(width, height);
  qvFillCircle(image.get(), centre, radius, 1);
  return Changed(image.get());
}

TEST(QvDraw, LinesWalkBresenhamAndClipPointByPoint) {
  struct Case {
    const char* name;
    int width, height;
    QvPoint start, end;
    PixelSet expected;
  };
  // In the shallow case two rows are spread over four columns, so the row changes on entering
  // columns 2 and 4. The clipped case keeps columns 0 to 2 of a walk from -5 to 5, and a line with
  // no visible point leaves the image blank.
  const Case cases[] = {
      {"point to itself", 10, 10, {3, 4}, {3, 4}, {{3, 4}}},
      {"shallow", 10, 10, {0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {"steep upwards", 10, 10, {1, 4}, {0, 0}, {{1, 4}, {1, 3}, {1, 2}, {0, 1}, {0, 0}}},
      {"through a 3 x 3 image", 3, 3, {-5, 0}, {5, 0}, {{0, 0}, {1, 0}, {2, 0}}},
      {"wholly outside", 3, 3, {-5, -1}, {5, -1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvImagePtr image = Blank(c.width, c.height);
    qvLine(image.get(), c.start, c.end, 9);
    EXPECT_EQ(Changed(image.get()), c.expected);
  }
}

TEST(QvDraw, CircleOutlinesAndDiscs) {
  // The radius 2 outline has the four axis points and the four diagonal neighbours of the centre.
  // The disc has rows of 1, 3, 5, 3 and 1 pixels, which gives the 13 counted below.
  const PixelSet outline2 = {{3, 5}, {7, 5}, {5, 3}, {5, 7}, {4, 4}, {6, 4}, {4, 6}, {6, 6}};
  const PixelSet disc2 = Runs({{5, 3, 7}, {4, 4, 6}, {6, 4, 6}, {3, 5, 5}, {7, 5, 5}});
  struct Case {
    const char* name;
    int radius, thickness;
    PixelSet expected;
  };
  // The sign of the thickness picks the form: positive draws a one-pixel outline whatever its
  // size, -1 fills, and 0 draws nothing. A negative radius draws nothing in either form.
  const Case cases[] = {
      {"radius 0", 0, 1, {{5, 5}}},
      {"thickness 0", 2, 0, {}},
      {"negative radius", -1, 1, {}},
      {"negative radius disc", -1, -1, {}},
      {"radius 1 outline", 1, 1, {{4, 5}, {6, 5}, {5, 4}, {5, 6}}},
      {"radius 1 disc", 1, -1, {{4, 5}, {6, 5}, {5, 4}, {5, 6}, {5, 5}}},
      {"radius 2 outline", 2, 1, outline2},
      {"thickness 7 is the same outline", 2, 7, outline2},
      {"radius 2 disc", 2, -1, disc2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvImagePtr image = Blank(12, 12);
    qvCircle(image.get(), QvPoint{5, 5}, c.radius, 200, c.thickness);
    EXPECT_EQ(Changed(image.get()), c.expected);
  }
  EXPECT_EQ(disc2.size(), 13u);
  // Shows that qvFillCircle covers the same pixels as qvCircle with thickness -1, which lets the
  // other tests rely on DiscPixels.
  EXPECT_EQ(DiscPixels(12, 12, QvPoint{5, 5}, 2), disc2);
}

TEST(QvDraw, AnOutlineLeavingSidewaysLeavesAMarkAlongTheEdge) {
  QvImagePtr image = Blank(20, 20);
  // The circle spans columns -8 to 2, so only its right-hand part lies in the image. Its top and
  // bottom rows, 5 and 15, are absent from the expected set.
  qvCircle(image.get(), QvPoint{-3, 10}, 5, 1, 1);
  // (0, 10) stands for the point at column -8; rows 7 to 13 of column 0 are
  // clamped points, (0, 6) and (0, 14) real ones.
  const PixelSet expected = Union(Runs({{6, 0, 0}, {7, 0, 1}, {8, 0, 1}, {9, 0, 1}, {11, 0, 1},
                                        {12, 0, 1}, {13, 0, 1}, {14, 0, 0}}),
                                  {{0, 10}, {2, 10}});
  EXPECT_EQ(Changed(image.get()), expected);
}

TEST(QvDraw, ClippedDiscsAreTheVisiblePartOfTheWholeDisc) {
  // The clipped walk against the unclipped one on an image with a margin.
  const int w = 16, h = 12, margin = 10;
  // The centres lie in corners and beyond each of the four sides. Some pairs miss the image
  // altogether, such as radius 4 at (-9, 5), which reaches only column -5, so the visible set must
  // then be empty.
  const QvPoint centres[] = {{0, 0}, {-3, 5}, {15, 11}, {8, -4}, {18, 6}, {7, 14}, {-9, 5}};
  for (const int radius : {1, 4, 9, 20}) {
    for (const QvPoint& c : centres) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " at " << c.x << ", " << c.y);
      PixelSet visible;
      // The canvas grows with the radius so that the reference disc never meets its border. For
      // the centre at column -9 the shifted disc begins at column -9 + 10 = 1, whatever the
      // radius.
      for (const auto& p : DiscPixels(w + 2 * margin + 2 * radius, h + 2 * margin + 2 * radius,
                                      QvPoint{c.x + margin + radius, c.y + margin + radius}, radius)) {
        // Undoes the shift, then keeps what falls inside the small image.
        const int x = p.first - margin - radius, y = p.second - margin - radius;
        if (x >= 0 && x < w && y >= 0 && y < h) visible.insert({x, y});
      }
      EXPECT_EQ(DiscPixels(w, h, c, radius), visible);
      // The replace form covers the same pixels.
      QvImagePtr image = Blank(w, h);
      // On a blank image each pixel holds the old value 0, so the comparison with the old value
      // holds back nothing and the whole visible disc turns to 7.
      qvReplaceCircle(image.get(), c, radius, 7, 0);
      EXPECT_EQ(Changed(image.get()), visible);
    }
  }
}

TEST(QvDraw, ReplaceCircleChangesOnlyPixelsHoldingTheOldValue) {
  QvImagePtr map = Blank(12, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) *PixelAt(map.get(), x, y) = static_cast<unsigned char>((x + y) % 4);
  // Taken from a separate blank image, so the area is known independently of the values stored in
  // the map.
  const PixelSet disc = DiscPixels(12, 12, QvPoint{5, 5}, 3);
  // The new value comes before the old one: 1 becomes 2. Inside the disc (5, 4) holds 9 % 4 = 1
  // and turns to 2, while (5, 5) already holds 2 and stays.
  qvReplaceCircle(map.get(), QvPoint{5, 5}, 3, 2, 1);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      const int before = (x + y) % 4;
      const int expected = (before == 1 && disc.count({x, y})) ? 2 : before;
      EXPECT_EQ(*PixelAt(map.get(), x, y), expected) << x << ", " << y;
    }
  }
  // Equal values change nothing.
  QvImagePtr ones = Blank(12, 12, 1, 1);
  qvReplaceCircle(ones.get(), QvPoint{5, 5}, 3, 1, 1);
  EXPECT_TRUE(Changed(ones.get(), 1).empty());

  // Three channels compare all three bytes: (0x33, 0x22, 0x10) is not 0x112233.
  QvImagePtr bgr = Blank(5, 1, 3);
  // Bytes lie in memory lowest first, so 0x112233 is stored as 0x33, 0x22, 0x11. The second pixel
  // differs in its last byte only, which a comparison of fewer bytes would miss.
  const unsigned char old[3] = {0x33, 0x22, 0x11}, near[3] = {0x33, 0x22, 0x10};
  std::memcpy(PixelAt(bgr.get(), 1, 0), old, 3);
  std::memcpy(PixelAt(bgr.get(), 2, 0), near, 3);
  qvReplaceCircle(bgr.get(), QvPoint{2, 0}, 2, 0x0000FF, 0x112233);
  // Column 2 appears here because its copied bytes are not zero, not because it was replaced; the
  // check of its third byte below shows that it kept its value. Columns 0, 3 and 4 lie under the
  // disc too but hold zeros.
  EXPECT_EQ(Changed(bgr.get()), (PixelSet{{1, 0}, {2, 0}}));
  EXPECT_EQ(PixelAt(bgr.get(), 1, 0)[0], 0xFF);
  EXPECT_EQ(PixelAt(bgr.get(), 1, 0)[1], 0);
  EXPECT_EQ(PixelAt(bgr.get(), 2, 0)[2], 0x10);
}

TEST(QvDraw, Rectangles) {
  struct Case {
    const char* name;
    QvRect rect;
    int thickness;
    PixelSet expected;
  };
  // A border lies inside its rectangle: {2, 2, 5, 4} covers columns 2 to 6 and rows 2 to 5. With
  // border 2 on {1, 1, 6, 5} only columns 3 and 4 of row 3 stay open.
  const Case cases[] = {
      {"border 1", {2, 2, 5, 4}, 1, Runs({{2, 2, 6}, {5, 2, 6}, {3, 2, 2}, {4, 2, 2}, {3, 6, 6}, {4, 6, 6}})},
      {"border 2", {1, 1, 6, 5}, 2,
       Runs({{1, 1, 6}, {2, 1, 6}, {3, 1, 2}, {3, 5, 6}, {4, 1, 6}, {5, 1, 6}})},
      // The bands reach past the opposite sides.
      {"border thicker than the rectangle", {2, 2, 3, 3}, 5,
       Union(Runs({{2, 0, 6}, {3, 0, 6}, {4, 0, 6}}), Runs({{0, 2, 4}, {1, 2, 4}, {5, 2, 4}, {6, 2, 4}}))},
      {"thickness 0 fills", {2, 2, 2, 2}, 0, Runs({{2, 2, 3}, {3, 2, 3}})},
      {"clipped at the top left", {-5, -5, 10, 10}, -1,
       Runs({{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}})},
      {"right of the image", {20, 0, 5, 5}, 0, {}},
      {"zero width", {2, 2, 0, 5}, 1, {}},
      {"negative height", {2, 2, 3, -1}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvImagePtr image = Blank(10, 10);
    qvRectangle(image.get(), c.rect, 5, c.thickness);
    EXPECT_EQ(Changed(image.get()), c.expected);
    // A thickness of 0 or less means a fill, so the direct fill call must give the same set,
    // including for clipped and empty rectangles.
    if (c.thickness <= 0) {
      QvImagePtr filled = Blank(10, 10);
      qvFillRectangle(filled.get(), c.rect, 5);
      EXPECT_EQ(Changed(filled.get()), c.expected);
    }
  }
}

TEST(QvDraw, PixelValuesPerChannelCount) {
  const int32_t color = static_cast<int32_t>(0xAB112233u);  // bits 24-31 are never used
  struct Case {
    const char* name;
    int channels;
    bool rectangle;
    std::vector<unsigned char> expected;  // empty: nothing drawn
  };
  // The disc and the rectangle follow different rules. With two channels the disc writes zeros and
  // the rectangle refuses; with four the disc sets the last byte to 255 and the rectangle leaves
  // it alone.
  const Case cases[] = {
      {"1 channel disc", 1, false, {0x33}},
      {"1 channel rectangle", 1, true, {0x33}},
      {"2 channels disc", 2, false, {0, 0}},
      {"2 channels rectangle", 2, true, {}},
      {"3 channels disc", 3, false, {0x33, 0x22, 0x11}},
      {"3 channels rectangle", 3, true, {0x33, 0x22, 0x11}},
      {"4 channels disc", 4, false, {0x33, 0x22, 0x11, 255}},
      {"4 channels rectangle keeps the fourth", 4, true, {0x33, 0x22, 0x11, 0x77}},
      {"5 channels disc", 5, false, {}},
      {"5 channels rectangle", 5, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fill of 0x77 separates a byte written as zero from one never written, which a blank
    // image could not show.
    QvImagePtr image = Blank(6, 6, c.channels, 0x77);
    if (c.rectangle) {
      qvFillRectangle(image.get(), QvRect{2, 2, 1, 1}, color);
    } else {
      // A disc of radius 0 is a single pixel, so it can be compared with the 1 x 1 rectangle.
      qvFillCircle(image.get(), QvPoint{2, 2}, 0, color);
    }
    const unsigned char* p = PixelAt(image.get(), 2, 2);
    if (c.expected.empty()) {
      EXPECT_TRUE(Changed(image.get(), 0x77).empty());
    } else {
      EXPECT_EQ(std::vector<unsigned char>(p, p + c.channels), c.expected);
      // Also catches a write that runs over into a neighbouring pixel, as a wrong pixel size would
      // cause.
      EXPECT_EQ(Changed(image.get(), 0x77), (PixelSet{{2, 2}}));
    }
  }
  // Lines write the same pixel as the disc.
  QvImagePtr bgra = Blank(3, 1, 4, 0x77);
  qvLine(bgra.get(), QvPoint{0, 0}, QvPoint{2, 0}, color);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(bgra.get(), x, 0)[3], 255);
}

TEST(QvDraw, ArgumentsThatDrawNothing) {
  // One channel of 16 bits: the lines, circles, polygons and thick lines must leave this depth
  // untouched.
  QvImagePtr deep = Blank(6, 6, 1, 0, 16);
  const QvPoint triangle[3] = {{0, 0}, {5, 0}, {2, 5}};
  qvLine(deep.get(), QvPoint{0, 0}, QvPoint{5, 5}, 9);
  qvCircle(deep.get(), QvPoint{3, 3}, 2, 9, 1);
  qvFillCircle(deep.get(), QvPoint{3, 3}, 2, 9);
  qvFillConvexPoly(deep.get(), triangle, 3, 9);
  qvThickLine(deep.get(), QvPoint{0, 0}, QvPoint{5, 5}, 1, 9, false, false);
  EXPECT_TRUE(Changed(deep.get()).empty());
  // The rectangles write bytes whatever the depth: two bytes are the first
  // 16-bit sample.
  qvFillRectangle(deep.get(), QvRect{0, 0, 2, 1}, 9);
  EXPECT_EQ(Changed(deep.get()), (PixelSet{{0, 0}}));

  // Replace forms serve one and three channels only.
  for (const int channels : {2, 4}) {
    // The old value is 0 and so is each pixel, so a replace that did run would change the image.
    // An unchanged image shows that the channel count alone stopped it.
    QvImagePtr image = Blank(6, 6, channels);
    qvReplaceCircle(image.get(), QvPoint{3, 3}, 2, 9, 0);
    qvReplaceConvexPoly(image.get(), triangle, 3, 9, 0);
    qvReplaceThickLine(image.get(), QvPoint{0, 0}, QvPoint{5, 5}, 1, 9, 0);
    EXPECT_TRUE(Changed(image.get()).empty()) << channels << " channels";
  }

  // No image, or a header without pixels.
  qvLine(nullptr, QvPoint{0, 0}, QvPoint{1, 1}, 1);
  qvCircle(nullptr, QvPoint{0, 0}, 1, 1, -1);
  qvReplaceCircle(nullptr, QvPoint{0, 0}, 1, 1, 0);
  qvRectangle(nullptr, QvRect{0, 0, 1, 1}, 1, 1);
  qvFillConvexPoly(nullptr, triangle, 3, 1);
  qvThickLine(nullptr, QvPoint{0, 0}, QvPoint{1, 1}, 1, 1, false, false);
  // The header describes a 6 x 6 image but has no pixel memory. The calls below have no result to
  // compare; they must return without touching pixels.
  QvImage* header = qvCreateImageHeader(QvSize{6, 6}, 8, 1);
  ASSERT_NE(header, nullptr);
  qvLine(header, QvPoint{0, 0}, QvPoint{5, 5}, 1);
  qvFillCircle(header, QvPoint{3, 3}, 2, 1);
  qvFillRectangle(header, QvRect{1, 1, 2, 2}, 1);
  qvRectangle(header, QvRect{1, 1, 2, 2}, 1, 1);
  qvFillConvexPoly(header, triangle, 3, 1);
  qvReplaceThickLine(header, QvPoint{0, 0}, QvPoint{5, 5}, 1, 1, 0);
  qvReleaseImageHeader(&header);

  // An image without columns has no edge column for an outline to be
  // clamped into.
  QvImage* empty = qvCreateImageHeader(QvSize{0, 6}, 8, 1);
  ASSERT_NE(empty, nullptr);
  // Six rows with a stride of 4 bytes and no column. The vector holds the memory, so a stray write
  // at column 0 lands in it and shows up as a byte other than 0x5A.
  std::vector<unsigned char> pixels(24, 0x5A);
  ASSERT_EQ(qvSetImageData(empty, pixels.data(), 4), 0);
  qvCircle(empty, QvPoint{0, 3}, 2, 1, 1);
  qvFillCircle(empty, QvPoint{0, 3}, 2, 1);
  qvThickLine(empty, QvPoint{-2, 0}, QvPoint{2, 5}, 1, 1, false, false);
  EXPECT_EQ(pixels, std::vector<unsigned char>(24, 0x5A));
  qvReleaseImage(&empty);
}

TEST(QvDraw, ConvexPolygons) {
  const int kAll = -1;  // compare the whole image, not only the listed rows
  struct Case {
    const char* name;
    std::vector<QvPoint> vertices;
    int width, height;
    std::vector<int> rows;  // rows compared, or {kAll}
    PixelSet expected;
  };
  // At row 5 the triangle's edges stand at 2.5 and 7.5, and both round up, giving columns 3 to 8.
  // Reversing the vertices must not change this. In the in-range polygon the edge from (-3, 0) to
  // (5, 5) stands at 0.2 on row 2, so only column 0 is visible there.
  const Case cases[] = {
      {"triangle", {{0, 0}, {10, 0}, {5, 10}}, 20, 20, {0, 5, 10}, Runs({{0, 0, 10}, {5, 3, 8}, {10, 5, 5}})},
      {"triangle reversed", {{5, 10}, {10, 0}, {0, 0}}, 20, 20, {0, 5, 10},
       Runs({{0, 0, 10}, {5, 3, 8}, {10, 5, 5}})},
      {"left of the image", {{-5, 0}, {5, 0}, {0, 5}}, 10, 10, {0}, Runs({{0, 0, 5}})},
      {"flat", {{2, 4}, {7, 4}, {4, 4}}, 10, 10, {kAll}, Runs({{4, 2, 7}})},
      {"flat on the last row", {{-3, 9}, {4, 9}, {12, 9}}, 10, 10, {kAll}, Runs({{9, 0, 9}})},
      {"top on the last row", {{2, 9}, {6, 9}, {8, 14}, {0, 14}}, 10, 10, {kAll}, Runs({{9, 2, 6}})},
      {"below the image", {{2, 10}, {6, 10}, {4, 14}}, 10, 10, {kAll}, {}},
      {"right of the image", {{10, 0}, {16, 0}, {12, 4}}, 10, 10, {kAll}, {}},
      {"two vertices", {{0, 0}, {5, 5}}, 10, 10, {kAll}, {}},
      // The largest edge the 16.16 steps can take, and one beyond it.
      {"edge of 16383 columns", {{-16000, 0}, {383, 0}, {0, 2}}, 10, 10, {0}, Runs({{0, 0, 9}})},
      {"edge of 16384 columns", {{-16001, 0}, {383, 0}, {0, 2}}, 10, 10, {kAll}, {}},
      // Every edge within 16383 columns, one vertex beyond the 16.16 range.
      {"vertex at column -32769", {{-32769, 0}, {-16386, 0}, {-3, 0}, {5, 5}, {-11000, 5}, {-22000, 5}}, 10,
       10, {kAll}, {}},
      {"the same polygon within range", {{-32768, 0}, {-16386, 0}, {-3, 0}, {5, 5}, {-11000, 5}, {-22000, 5}},
       10, 10, {2, 5}, Runs({{2, 0, 0}, {5, 0, 5}})},
      {"vertex at row -32769", {{0, -32769}, {5, 5}, {0, 5}}, 10, 10, {kAll}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvImagePtr image = Blank(c.width, c.height);
    qvFillConvexPoly(image.get(), c.vertices.data(), static_cast<int32_t>(c.vertices.size()), 3);
    PixelSet drawn = Changed(image.get());
    // Cases that list rows have only those compared; what is drawn on other rows is not checked.
    // Cases marked kAll compare the whole image, so an empty expected set means that nothing at
    // all was drawn.
    if (c.rows != std::vector<int>{kAll}) {
      PixelSet listed;
      for (const auto& p : drawn)
        if (std::count(c.rows.begin(), c.rows.end(), p.second)) listed.insert(p);
      drawn = listed;
    }
    EXPECT_EQ(drawn, c.expected);
  }
  QvImagePtr image = Blank(10, 10);
  // A null vertex array with a valid count must draw nothing.
  qvFillConvexPoly(image.get(), nullptr, 3, 3);
  EXPECT_TRUE(Changed(image.get()).empty());
}

TEST(QvDraw, PolygonGapsAreSplitBetweenRowsAndReplacedToo) {
  // A degenerate quadrilateral: the one-pixel line from (0, 0) to (10, 2).
  const QvPoint sliver[4] = {{0, 0}, {0, 0}, {10, 2}, {10, 2}};
  // The edge stands at columns 0, 5 and 10 on rows 0, 1 and 2. Of the gap 1 to 4 between the first
  // two, columns 1 and 2 go to row 0 and 3 and 4 to row 1; the gap 6 to 9 is halved the same way.
  const PixelSet line = Runs({{0, 0, 2}, {1, 3, 7}, {2, 8, 10}});
  QvImagePtr filled = Blank(20, 20);
  qvFillConvexPoly(filled.get(), sliver, 4, 255);
  EXPECT_EQ(Changed(filled.get()), line);

  // The replace form fills the gap parts pixel by pixel as well.
  QvImagePtr mask = Blank(20, 20);
  *PixelAt(mask.get(), 1, 0) = 7;  // a gap pixel added to row 0
  *PixelAt(mask.get(), 5, 1) = 7;  // a main run pixel
  // The new value 255 comes before the old value 0, so the two pixels holding 7 must survive. They
  // still count as changed against zero, which is why the whole line is expected below.
  qvReplaceConvexPoly(mask.get(), sliver, 4, 255, 0);
  EXPECT_EQ(Changed(mask.get()), line);
  EXPECT_EQ(*PixelAt(mask.get(), 1, 0), 7);
  EXPECT_EQ(*PixelAt(mask.get(), 5, 1), 7);
  // Column 4 is a gap pixel given to row 1, and it held 0, so it takes the new value.
  EXPECT_EQ(*PixelAt(mask.get(), 4, 1), 255);
}

TEST(QvDraw, ThickLines) {
  const int w = 20, h = 20;
  // The thickness is the distance to each side of the line, not the full width: thickness 2 around
  // row 5 covers the five rows 3 to 7.
  const PixelSet band = Runs({{3, 0, 10}, {4, 0, 10}, {5, 0, 10}, {6, 0, 10}, {7, 0, 10}});
  // The caps are discs whose radius equals the thickness, centred on the two end points.
  const PixelSet startDisc = DiscPixels(w, h, QvPoint{0, 5}, 2);
  const PixelSet endDisc = DiscPixels(w, h, QvPoint{10, 5}, 2);
  struct Case {
    const char* name;
    QvPoint start, end;
    int thickness;
    bool noStartCap, noEndCap;
    PixelSet expected;
  };
  // A line of zero length has no direction and becomes a disc of the thickness as radius. 46340
  // squared is 2147395600, just below the signed limit of 2147483647, while 46342 squared is
  // 2147580964. A thickness of 40000 would put corners at rows -39995 and 40005, outside the
  // polygon's vertex range.
  const Case cases[] = {
      {"thickness 0", {0, 0}, {10, 2}, 0, false, false, Runs({{0, 0, 2}, {1, 3, 7}, {2, 8, 10}})},
      {"thickness 2 with caps", {0, 5}, {10, 5}, 2, false, false, Union(Union(band, startDisc), endDisc)},
      {"no start cap", {0, 5}, {10, 5}, 2, true, false, Union(band, endDisc)},
      {"no caps", {0, 5}, {10, 5}, 2, true, true, band},
      {"zero length", {4, 4}, {4, 4}, 3, false, false, DiscPixels(w, h, QvPoint{4, 4}, 3)},
      {"zero length, thickness 0", {4, 4}, {4, 4}, 0, false, false, {{4, 4}}},
      {"negative thickness", {0, 5}, {10, 5}, -1, false, false, {}},
      // 46340^2 fits 32 bits, 46342^2 does not.
      {"longest vertical", {5, -23170}, {5, 23170}, 0, false, false, Runs({{0, 5, 5}, {1, 5, 5}, {2, 5, 5},
       {3, 5, 5}, {4, 5, 5}, {5, 5, 5}, {6, 5, 5}, {7, 5, 5}, {8, 5, 5}, {9, 5, 5}, {10, 5, 5}, {11, 5, 5},
       {12, 5, 5}, {13, 5, 5}, {14, 5, 5}, {15, 5, 5}, {16, 5, 5}, {17, 5, 5}, {18, 5, 5}, {19, 5, 5}})},
      {"squared length beyond 32 bits", {5, -23171}, {5, 23171}, 0, false, false, {}},
      {"offsets beyond the vertex range", {0, 5}, {10, 5}, 40000, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvImagePtr image = Blank(w, h);
    qvThickLine(image.get(), c.start, c.end, c.thickness, 1, c.noStartCap, c.noEndCap);
    EXPECT_EQ(Changed(image.get()), c.expected);
    // The replace form always draws both caps; on a zero mask it changes
    // what the fill with both caps does.
    if (!c.noStartCap && !c.noEndCap) {
      QvImagePtr mask = Blank(w, h);
      // On a zero mask each pixel matches the old value, so both forms must cover the same set.
      // Cases without a cap are skipped, since the replace call has no arguments for leaving one
      // out.
      qvReplaceThickLine(mask.get(), c.start, c.end, c.thickness, 255, 0);
      EXPECT_EQ(Changed(mask.get()), c.expected);
    }
  }
  // A thick stroke reaches the disc's columns beyond both ends.
  QvImagePtr image = Blank(w, h);
  // The caps add two columns at either end: 4 - 2 = 2 and 14 + 2 = 16.
  qvThickLine(image.get(), QvPoint{4, 5}, QvPoint{14, 5}, 2, 1, false, false);
  const PixelSet drawn = Changed(image.get());
  EXPECT_TRUE(drawn.count({2, 5}) && drawn.count({16, 5}));
  EXPECT_FALSE(drawn.count({1, 5}) || drawn.count({17, 5}));
  // Offsets are rounded, not truncated: 4 / sqrt(200) * 10 = 2.83 gives 3,
  // so the quadrilateral's corners are (13, 7) and (7, 13).
  QvImagePtr diagonal = Blank(w + 10, h + 10);
  // Caps are left out so that the corners alone set the extent. Truncating to 2 would put the
  // corners at (12, 8) and (8, 12) and make the smallest column and row 8 instead of 7. The image
  // is enlarged to hold the far corners (23, 17) and (17, 23).
  qvThickLine(diagonal.get(), QvPoint{10, 10}, QvPoint{20, 20}, 4, 1, true, true);
  const PixelSet stroke = Changed(diagonal.get());
  EXPECT_TRUE(stroke.count({13, 7}) && stroke.count({7, 13}) && stroke.count({23, 17}));
  // Pairs compare by column first, so the plain minimum gives the leftmost column; the topmost row
  // needs its own comparison.
  EXPECT_EQ(std::min_element(stroke.begin(), stroke.end())->first, 7);
  EXPECT_EQ(std::min_element(stroke.begin(), stroke.end(), [](const auto& a, const auto& b) {
              return a.second < b.second;
            })->second, 7);
  // Replace caps on a mask that is not blank: the caps only turn zeros.
  QvImagePtr mask = Blank(w, h);
  *PixelAt(mask.get(), 2, 5) = 9;
  // Both checked pixels lie in the caps only, at the outermost column of each disc. (2, 5) holds 9
  // and is kept; (16, 5) holds 0 and is changed.
  qvReplaceThickLine(mask.get(), QvPoint{4, 5}, QvPoint{14, 5}, 2, 255, 0);
  EXPECT_EQ(*PixelAt(mask.get(), 2, 5), 9);
  EXPECT_EQ(*PixelAt(mask.get(), 16, 5), 255);
}

// Random convex polygons inside the image: every filled row is one run, the
// runs of neighbouring rows touch at least at a corner, and the replace form
// on a zero mask changes the same pixels.
TEST(QvDraw, RandomConvexPolygonsAreEightConnectedRuns) {
  // A fixed seed makes a failing round repeatable with the same library.
  std::mt19937 rng(20261219);
  const int w = 48, h = 40;
  for (int round = 0; round < 400; ++round) {
    // The convex hull of a few random points (monotone chain).
    std::uniform_int_distribution<int> px(0, w - 1), py(0, h - 1), n(3, 9);
    std::vector<QvPoint> points(n(rng));
    for (QvPoint& p : points) p = QvPoint{px(rng), py(rng)};
    std::sort(points.begin(), points.end(),
              [](const QvPoint& a, const QvPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    // The sign tells which way the path turns at a. A result of 0 means the three points are in
    // line, and the loop below drops the middle one then too, so the hull keeps only true corners.
    const auto cross = [](const QvPoint& o, const QvPoint& a, const QvPoint& b) {
      return int64_t(a.x - o.x) * (b.y - o.y) - int64_t(a.y - o.y) * (b.x - o.x);
    };
    std::vector<QvPoint> hull;
    for (int pass = 0; pass < 2; ++pass) {
      // The second pass builds the other side of the hull over the reversed points. Without this
      // base it could pop corners that the first pass has already settled.
      const size_t base = hull.size();
      for (const QvPoint& p : points) {
        while (hull.size() >= base + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
        hull.push_back(p);
      }
      // The last point of a pass is the first of the next one, so it is dropped to keep it from
      // appearing twice.
      hull.pop_back();
      std::reverse(points.begin(), points.end());
    }
    // Points that coincide or all lie on one line leave fewer than three corners.
    if (hull.size() < 3) continue;
    // Varies the first vertex and, on odd rounds, the winding, so the result cannot depend on
    // where the list starts or which way it runs.
    std::rotate(hull.begin(), hull.begin() + round % hull.size(), hull.end());
    if (round % 2) std::reverse(hull.begin(), hull.end());
    SCOPED_TRACE(testing::Message() << "round " << round);

    QvImagePtr filled = Blank(w, h);
    qvFillConvexPoly(filled.get(), hull.data(), static_cast<int32_t>(hull.size()), 255);
    QvImagePtr replaced = Blank(w, h);
    qvReplaceConvexPoly(replaced.get(), hull.data(), static_cast<int32_t>(hull.size()), 255, 0);
    const PixelSet drawn = Changed(filled.get());
    ASSERT_EQ(Changed(replaced.get()), drawn);

    std::map<int, std::pair<int, int>> runs;  // row -> first, last column
    // The set is ordered by column, then row, so the columns of any one row arrive in rising
    // order. A step of more than one therefore means a hole in that row.
    for (const auto& p : drawn) {
      auto it = runs.find(p.second);
      if (it == runs.end()) {
        runs[p.second] = {p.first, p.first};
      } else {
        ASSERT_EQ(p.first, it->second.second + 1) << "row " << p.second << " has two runs";
        it->second.second = p.first;
      }
    }
    int top = h, bottom = -1;
    for (const QvPoint& p : hull) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
      EXPECT_TRUE(drawn.count({p.x, p.y})) << "vertex " << p.x << ", " << p.y;
    }
    ASSERT_EQ(runs.begin()->first, top);
    ASSERT_EQ(runs.rbegin()->first, bottom);
    // With the first and last rows already matched, this count proves that no row between them is
    // missing, so neighbouring map entries below are neighbouring rows.
    ASSERT_EQ(static_cast<int>(runs.size()), bottom - top + 1);
    for (auto it = std::next(runs.begin()); it != runs.end(); ++it) {
      const auto& previous = std::prev(it)->second;
      // After a run of columns 3 to 7 the next may begin no later than column 8 and end no earlier
      // than column 2, which still touches at a corner.
      EXPECT_TRUE(it->second.first <= previous.second + 1 && it->second.second >= previous.first - 1)
          << "rows " << it->first - 1 << " and " << it->first << " do not touch";
    }
  }
}

}  // namespace
