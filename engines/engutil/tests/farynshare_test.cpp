// Bounding rectangles of mask content and of four corner points.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engutil/image/FarynShare.h"

namespace {

using namespace engutil;

// All four fields must match, so an empty result has to be exactly {0, 0, 0, 0}; a rectangle of
// zero size at another position does not pass.
bool Same(const QvRect& a, const QvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Rows are cleared over the full stride, padding included, so a nonzero byte can come only from
// `set`. The points are not range-checked: each must lie inside the image.
QvImagePtr Mask(int width, int height, const std::vector<std::pair<int, int>>& set, unsigned char value = 255) {
  QvImagePtr mask(qvCreateImage(QvSize{width, height}, 8, 1));
  for (int y = 0; y < height; ++y) std::memset(mask->imageData + y * mask->rowStride, 0, size_t(mask->rowStride));
  for (const auto& [x, y] : set) mask->imageData[y * mask->rowStride + x] = value;
  return mask;
}

testing::Message Print(const QvRect& r) {
  return testing::Message() << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

TEST(GetMaskBoundingRect, WholeMask) {
  const struct {
    int width, height;
    std::vector<std::pair<int, int>> set;
    QvRect expected;
  } cases[] = {
      {10, 10, {{3, 7}}, {3, 7, 1, 1}},
      {10, 10, {{3, 7}, {8, 2}}, {3, 2, 6, 6}},
      // Only a middle row reaches column 0 (or the last column).
      {10, 10, {{3, 7}, {8, 2}, {0, 5}}, {0, 2, 9, 6}},
      {10, 10, {{3, 7}, {4, 2}, {9, 5}}, {3, 2, 7, 6}},
      {10, 10, {}, {0, 0, 0, 0}},
      // Rows shorter than one group of four, and one group plus singles.
      {1, 4, {{0, 2}}, {0, 2, 1, 1}},
      {2, 4, {{1, 1}, {0, 3}}, {0, 1, 2, 3}},
      {3, 4, {{2, 0}, {1, 3}}, {1, 0, 2, 4}},
      {7, 3, {{6, 1}}, {6, 1, 1, 1}},
      {7, 3, {{4, 0}, {5, 2}, {0, 1}}, {0, 0, 6, 3}},
  };
  // Width and height count both end pixels: (3, 7) and (8, 2) span columns 3 to 8 and rows 2 to 7,
  // giving {3, 2, 6, 6}.
  for (const auto& c : cases) {
    QvImagePtr mask = Mask(c.width, c.height, c.set);
    const QvRect r = GetMaskBoundingRect(mask.get());
    EXPECT_TRUE(Same(r, c.expected)) << c.width << "x" << c.height << " gave " << Print(r);
  }
  // Any value other than 0 counts.
  QvImagePtr faint = Mask(10, 10, {{3, 7}, {8, 2}}, 1);
  EXPECT_TRUE(Same(GetMaskBoundingRect(faint.get()), QvRect{3, 2, 6, 6}));
  EXPECT_TRUE(Same(GetMaskBoundingRect(nullptr), QvRect{0, 0, 0, 0}));
  // This image is given no pixel data, and must yield the empty rectangle just as a null mask
  // does.
  QvImagePtr header(qvCreateImageHeader(QvSize{4, 4}, 8, 1));
  EXPECT_TRUE(Same(GetMaskBoundingRect(header.get()), QvRect{0, 0, 0, 0}));
}

// Results are in mask coordinates, not relative to the search rectangle: {2, 2, 8, 8} sees (2, 2),
// (8, 2) and (3, 7) and gives {2, 2, 7, 6}.
TEST(GetMaskBoundingRect, SearchRectangle) {
  QvImagePtr mask = Mask(10, 10, {{3, 7}, {8, 2}, {0, 5}, {1, 1}, {2, 2}});
  const struct {
    QvRect search, expected;
  } cases[] = {
      // Clamped to columns and rows 0 to 2.
      {{-5, -5, 8, 8}, {1, 1, 2, 2}},
      {{2, 2, 8, 8}, {2, 2, 7, 6}},
      {{4, 3, 6, 7}, {0, 0, 0, 0}},
      {{10, 0, 5, 5}, {0, 0, 0, 0}},
      {{-20, -20, 5, 5}, {0, 0, 0, 0}},
      {{0, 0, 10, 10}, {0, 1, 9, 7}},
  };
  for (const auto& c : cases) {
    const QvRect r = GetMaskBoundingRect(mask.get(), c.search);
    EXPECT_TRUE(Same(r, c.expected)) << Print(c.search) << " gave " << Print(r);
  }
}

TEST(QuadPointsToBoundRect, CoversTheCorners) {
  // The minimum is floored and the maximum is rounded up: x runs from 1.2 to 4.0, giving 1 and
  // width 4 - 1 = 3; y from 2.0 to 5.1, giving 2 and height 6 - 2 = 4.
  const QvPoint2D32f corners[4] = {{1.5f, 2.2f}, {4.0f, 2.0f}, {3.9f, 5.1f}, {1.2f, 4.8f}};
  EXPECT_TRUE(Same(QuadPointsToBoundRect(corners), QvRect{1, 2, 3, 4}));
  // Truncating toward zero would start y at -3 instead of floor(-3.5) = -4 and leave a corner
  // outside.
  const QvPoint2D32f negative[4] = {{-0.5f, -3.5f}, {-2.0f, -1.25f}, {-1.0f, -2.0f}, {-0.75f, -3.0f}};
  EXPECT_TRUE(Same(QuadPointsToBoundRect(negative), QvRect{-2, -4, 2, 3}));
  // Here truncation would turn every coordinate into 0 and lose the rectangle altogether.
  const QvPoint2D32f aroundOrigin[4] = {{0.2f, -0.1f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0, 0}};
  EXPECT_TRUE(Same(QuadPointsToBoundRect(aroundOrigin), QvRect{-1, -1, 2, 2}));
}

}  // namespace
