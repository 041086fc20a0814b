// Object clone without the engine: the two regions of an object, the blend
// modes handed to the engine, and the pastes of a kept result.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/face/ObjectClone.h"

namespace {

std::string Str(const tagVxRECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// A base rectangle, its move and scale, and the rectangle expected of it.
struct RegionCase {
  tagVxRECT base;
  int64_t dx, dy;
  float s;
  tagVxRECT expect;
};

TEST(ObjectCloneRegions, MovedRectangleFollowsScaleAndMoveAndStaysInThePicture) {
  const RegionCase cases[] = {
      {{10, 10, 20, 20}, 0, 0, 1.0f, {10, 10, 20, 20}},
      {{10, 10, 20, 20}, 7, -4, 1.0f, {17, 6, 27, 16}},
      // Past the right and bottom edges: left and top stop one short of them.
      {{10, 10, 20, 20}, 95, 95, 1.0f, {99, 99, 100, 100}},
      {{2, 2, 10, 10}, -5, -20, 1.0f, {0, 0, 5, 0}},
      // About the centre (15, 15).
      {{10, 10, 20, 20}, 0, 0, 2.0f, {5, 5, 25, 25}},
      {{10, 10, 30, 30}, 0, 0, 0.5f, {15, 15, 25, 25}},
      {{10, 10, 30, 30}, 5, -3, 0.5f, {20, 12, 30, 22}},
      // An odd size: the centre rounds up, the offsets round toward +inf.
      {{0, 0, 5, 5}, 0, 0, 0.5f, {2, 2, 4, 4}},
      {{40, 40, 60, 60}, 0, 0, 4.0f, {10, 10, 90, 90}},
      {{40, 40, 60, 60}, 0, 0, 6.0f, {0, 0, 100, 100}},
      // Moves beyond int (a source and a destination at its two ends).
      {{10, 10, 20, 20}, int64_t(1) << 32, 0, 1.0f, {99, 10, 100, 20}},
      {{10, 10, 20, 20}, -(int64_t(1) << 32), 0, 1.0f, {0, 10, 0, 20}},
  };
  CVxObjectClone clone;
  for (const RegionCase& c : cases) {
    const tagVxRECT r = clone.CalculateShiftRect(c.base, 100, 100, c.dx, c.dy, c.s);
    EXPECT_EQ(Str(c.expect), Str(r)) << Str(c.base) << " " << c.dx << "," << c.dy << " x" << c.s;
  }
}

TEST(ObjectCloneRegions, ObjectRectangleKeepsThePartWhoseImageLiesInThePicture) {
  const RegionCase cases[] = {
      {{10, 10, 80, 30}, 0, 0, 1.0f, {10, 10, 80, 30}},
      // Moved 50 columns right in a 100-wide picture: the columns below 50.
      {{10, 10, 80, 30}, 50, 0, 1.0f, {10, 10, 50, 30}},
      {{10, 10, 80, 30}, -30, -15, 1.0f, {30, 15, 80, 30}},
      {{10, 10, 20, 20}, 0, 0, 2.0f, {10, 10, 20, 20}},
      // Doubled about column 90, column 95 lands on the right edge.
      {{80, 10, 100, 20}, 0, 0, 2.0f, {80, 10, 95, 20}},
      // Wholly out: an empty rectangle at the base's left edge.
      {{10, 10, 20, 20}, 200, 0, 1.0f, {10, 10, 10, 20}},
      // Moves beyond int: wholly out on either side.
      {{10, 10, 20, 20}, int64_t(1) << 32, 0, 1.0f, {10, 10, 10, 20}},
      {{10, 10, 20, 20}, -(int64_t(1) << 32), 0, 1.0f, {20, 10, 20, 20}},
  };
  CVxObjectClone clone;
  for (const RegionCase& c : cases) {
    tagVxRECT r;
    ASSERT_EQ(S_OK, clone.ReviseMask(100, 100, c.base, c.dx, c.dy, c.s, r));
    EXPECT_EQ(Str(c.expect), Str(r)) << Str(c.base) << " " << c.dx << "," << c.dy << " x" << c.s;
  }
  tagVxRECT r{1, 2, 3, 4};
  for (float s : {0.0f, -0.0f, std::nanf(""), INFINITY}) {
    EXPECT_EQ(E_INVALIDARG, clone.ReviseMask(100, 100, tagVxRECT{10, 10, 20, 20}, 0, 0, s, r)) << s;
    EXPECT_EQ(Str(tagVxRECT{1, 2, 3, 4}), Str(r));
  }
}

TEST(ObjectCloneRegions, BlendTypesMapOntoTheEnginesModes) {
  const int expect[][2] = {{0, 2}, {1, 1}, {2, 0}, {3, 3}, {4, 4}, {7, 1}, {-1, 1}};
  for (const auto& e : expect) EXPECT_EQ(e[1], CloneBlendingModeOf(e[0])) << e[0];
}

// Three planes of w x h whose values tell plane, column and row apart.
struct Planes {
  Planes(int w, int h, COLOR_SPACE e, int base) : values(3, std::vector<PIXEL>(size_t(w) * h)) {
    for (int k = 0; k < 3; ++k) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) values[k][size_t(y) * w + x] = PIXEL(base + 0x1000 * k + 0x100 * y + x);
      bgr[k].pBuffer = values[k].data();
      bgr[k].nWidth = w, bgr[k].nHeight = h, bgr[k].nStride = w, bgr[k].nChannelNumber = 1;
      bgr[k].eColorSpace = e;
    }
  }
  PIXEL at(int k, int x, int y) const { return values[k][size_t(y) * bgr[k].nWidth + x]; }
  std::vector<std::vector<PIXEL>> values;
  tagPixelBuffer bgr[3];
};

TEST(ObjectClonePaste, CopiesOrTakesHighBytesByTheDestinationsSpace) {
  CVxObjectClone clone;
  const Planes src(6, 5, sRGB64_SPACE, 0x8000);
  const tagVxRECT from{1, 2, 4, 5}, to{3, 0, 6, 3};
  for (COLOR_SPACE e : {ROMMRGB_SPACE, sRGB64_SPACE, sRGB_SPACE, HSV_SPACE}) {
    SCOPED_TRACE(e);
    Planes dst(7, 4, e, 7);
    const Planes before = dst;
    ASSERT_EQ(S_OK, clone.PasteObjectBuffer(dst.bgr, src.bgr, to, from));
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
          const bool inside = e != HSV_SPACE && x >= 3 && x < 6 && y < 3;
          const PIXEL v = src.at(k, x - 3 + 1, std::min(y + 2, 4));
          const PIXEL expect = !inside ? before.at(k, x, y) : e == sRGB_SPACE ? PIXEL((v >> 8) & 0xff) : v;
          ASSERT_EQ(expect, dst.at(k, x, y)) << k << ": " << x << "," << y;
        }
  }

  // The working picture: blue, green and red of each pixel; alpha stays.
  std::vector<PIXEL> px(4 * 5 * 4, 0xABCD);
  tagPixelBuffer picture;
  picture.pBuffer = px.data();
  picture.nWidth = 5, picture.nHeight = 4, picture.nStride = 20, picture.eColorSpace = sRGB_SPACE;
  ASSERT_EQ(S_OK, clone.PasteObjectBuffer(picture, src.bgr, tagVxRECT{2, 1, 5, 4}, from));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c) {
        const bool inside = c < 3 && x >= 2 && y >= 1;
        const PIXEL expect = inside ? PIXEL(src.at(c, x - 2 + 1, y - 1 + 2) >> 8) : PIXEL(0xABCD);
        ASSERT_EQ(expect, px[size_t(y) * 20 + 4 * x + c]) << x << "," << y << "," << c;
      }
}

TEST(ObjectClonePaste, RefusesMismatchedOrOutsideRectanglesAndMissingPlanes) {
  CVxObjectClone clone;
  const Planes src(6, 5, sRGB64_SPACE, 0);
  Planes dst(6, 5, ROMMRGB_SPACE, 0);
  const Planes before = dst;
  {
    LogCapture log;
    EXPECT_EQ(E_INVALIDARG, clone.PasteObjectBuffer(dst.bgr, src.bgr, tagVxRECT{0, 0, 2, 2}, tagVxRECT{0, 0, 3, 2}));
    EXPECT_TRUE(log.Contains("[PasteObjectBuffer] src: (0, 0, 3, 2) (3 X 2)"));
    EXPECT_TRUE(log.Contains("[PasteObjectBuffer] dst: (0, 0, 2, 2) (2 X 2)"));
  }
  // Same sizes, but reaching past a plane: nothing is written.
  EXPECT_EQ(E_INVALIDARG, clone.PasteObjectBuffer(dst.bgr, src.bgr, tagVxRECT{4, 0, 7, 2}, tagVxRECT{0, 0, 3, 2}));
  EXPECT_EQ(E_INVALIDARG, clone.PasteObjectBuffer(dst.bgr, src.bgr, tagVxRECT{0, 0, 3, 2}, tagVxRECT{-1, 0, 2, 2}));
  EXPECT_EQ(E_INVALIDARG, clone.PasteObjectBuffer(dst.bgr, src.bgr, tagVxRECT{0, 4, 3, 6}, tagVxRECT{0, 0, 3, 2}));
  std::vector<PIXEL> px(4 * 4 * 4, 0);
  tagPixelBuffer picture;
  picture.pBuffer = px.data();
  picture.nWidth = 4, picture.nHeight = 4, picture.nStride = 16, picture.eColorSpace = ROMMRGB_SPACE;
  EXPECT_EQ(E_INVALIDARG, clone.PasteObjectBuffer(picture, src.bgr, tagVxRECT{2, 0, 5, 2}, tagVxRECT{0, 0, 3, 2}));
  EXPECT_EQ(std::vector<PIXEL>(4 * 4 * 4, 0), px);
  EXPECT_EQ(before.values, dst.values);

  LogCapture log;
  Planes missing(6, 5, ROMMRGB_SPACE, 0);
  missing.bgr[1].pBuffer = nullptr;
  EXPECT_EQ(E_POINTER, clone.PasteObjectBuffer(missing.bgr, src.bgr, tagVxRECT{0, 0, 1, 1}, tagVxRECT{0, 0, 1, 1}));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pObjectDstBufferBGR[1].pBuffer is nullptr!"));
  EXPECT_EQ(E_POINTER, clone.PasteObjectBuffer(picture, missing.bgr, tagVxRECT{0, 0, 1, 1}, tagVxRECT{0, 0, 1, 1}));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pObjectSrcBufferBGR[1].pBuffer is nullptr!"));
  EXPECT_EQ(E_POINTER, clone.PasteObjectBuffer(nullptr, src.bgr, tagVxRECT{0, 0, 1, 1}, tagVxRECT{0, 0, 1, 1}));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pObjectDstBufferBGR is nullptr!"));
}

}  // namespace
