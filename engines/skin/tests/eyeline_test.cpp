// The eye-line refiner on small synthetic crops and on a drawn pair of
// eyes whose fitted lids lie 3 pixels off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FailingAlloc.h"
#include "skin/refine/EyelineRefinement.h"

namespace {

using engutil::QvImagePtr;
using engutil::QvPoint2D32f;
using engutil::QvRect;
using engutil::RegFaceShape32f;
using skin::EyelineRefinement;

QvImagePtr Plane(int w, int h, uint8_t v) {
  QvImagePtr p(engutil::qvCreateImage({w, h}, 8, 1));
  for (int y = 0; y < h; ++y) std::memset(p->imageData + int64_t(p->rowStride) * y, v, size_t(w));
  return p;
}
uint8_t& At(const QvImagePtr& p, int x, int y) { return p->imageData[int64_t(p->rowStride) * y + x]; }

TEST(SkinEyeline, WindowsAndProfiles) {
  QvImagePtr src = Plane(6, 8, 0);
  for (int y = 0; y < 8; ++y) At(src, 0, y) = uint8_t(y);
  // The window of (0, 2, 3, 4) holds source rows 1 ... 4.
  QvImagePtr w(EyelineRefinement::CreateROIImage(src.get(), QvRect{0, 2, 3, 4}));
  ASSERT_TRUE(w);
  EXPECT_EQ(At(w, 0, 0), 1);
  EXPECT_EQ(At(w, 0, 3), 4);
  EXPECT_EQ(EyelineRefinement::CreateROIImage(src.get(), QvRect{0, 0, 3, 4}), nullptr);  // row -1
  EXPECT_EQ(EyelineRefinement::CreateROIImage(src.get(), QvRect{4, 2, 3, 4}), nullptr);
  EXPECT_EQ(EyelineRefinement::CreateROIImage(src.get(), QvRect{0, 6, 3, 4}), nullptr);

  // Equal rows: no run above the mean.
  QvImagePtr flat = Plane(4, 6, 50);
  EXPECT_EQ(EyelineRefinement::GetProjectHistogramIndex(flat.get(), 1), 0);
  // Two runs of equal length and height: the upper one wins both ways.
  QvImagePtr two = Plane(1, 10, 0);
  for (int y : {1, 2, 5, 6}) At(two, 0, y) = 9;
  EXPECT_EQ(EyelineRefinement::GetProjectHistogramIndex(two.get(), 1), 2);
  EXPECT_EQ(EyelineRefinement::GetProjectHistogramIndex(two.get(), 0), 2);
  // The longer run wins by length, the higher one by excess (its row met
  // first from the bottom, since only a strictly greater excess moves it).
  QvImagePtr mixed = Plane(1, 12, 0);
  for (int y : {1, 2}) At(mixed, 0, y) = 20;
  for (int y : {6, 7, 8}) At(mixed, 0, y) = 10;
  EXPECT_EQ(EyelineRefinement::GetProjectHistogramIndex(mixed.get(), 1), 8);
  EXPECT_EQ(EyelineRefinement::GetProjectHistogramIndex(mixed.get(), 0), 2);
}

TEST(SkinEyeline, BlurSobelThresholdAndChroma) {
  // A one-wide plane is blurred down its column only.
  uint8_t column[3] = {0, 16, 0}, out[3] = {};
  ASSERT_TRUE(EyelineRefinement::Gaussian3x3(column, out, 1, 3, 1, 1));
  EXPECT_EQ(out[1], 8);
  EXPECT_EQ(out[0], 4);
  uint8_t flat[12], blurred[12];
  std::memset(flat, 77, sizeof flat);
  ASSERT_TRUE(EyelineRefinement::Gaussian3x3(flat, blurred, 4, 3, 4, 4));
  for (uint8_t v : blurred) EXPECT_EQ(v, 77);

  QvImagePtr step = Plane(5, 5, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 3; x < 5; ++x) At(step, x, y) = 100;
  QvImagePtr edges(EyelineRefinement::CreateSobelEdgeImage(step.get()));
  ASSERT_TRUE(edges);
  EXPECT_EQ(At(edges, 2, 2), 255);  // 400, limited
  EXPECT_EQ(At(edges, 1, 2), 0);
  EXPECT_EQ(At(edges, 4, 2), 0);    // border column

  QvImagePtr ramp = Plane(10, 10, 0);
  for (int i = 0; i < 100; ++i) ramp->imageData[int64_t(ramp->rowStride) * (i / 10) + i % 10] = uint8_t(i);
  EXPECT_EQ(EyelineRefinement::GetThreshold(ramp.get(), 0.3f), 69);  // 70 values reach the target

  QvImagePtr ycc(engutil::qvCreateImage({3, 1}, 8, 2));
  const uint8_t pairs[6] = {0, 131, 0, 132, 0, 120};  // Y0 Cb Y1 Cr, then half a pair
  std::memcpy(ycc->imageData, pairs, 6);
  QvImagePtr l2(EyelineRefinement::CreateCbCr422ImageL2(ycc.get()));
  ASSERT_TRUE(l2);
  EXPECT_EQ(l2->width, 2);
  EXPECT_EQ(At(l2, 0, 0), 5);
  EXPECT_EQ(At(l2, 1, 0), 8);
}

TEST(SkinEyeline, ScleraTraceAndEmptyBand) {
  // A white block right of the centre; the trace climbs to its top row.
  QvImagePtr mask = Plane(20, 12, 0);
  for (int y = 3; y < 9; ++y)
    for (int x = 10; x < 16; ++x) At(mask, x, y) = 255;
  char found = 0;
  QvPoint2D32f top = EyelineRefinement::GetScleraTopPoint(mask.get(), {6, 7}, 0, found);
  EXPECT_EQ(found, 1);
  EXPECT_FLOAT_EQ(top.y, 3);
  EyelineRefinement::GetScleraTopPoint(mask.get(), {6, 7}, 1, found);
  EXPECT_EQ(found, 0);
  // A region reaching the top row: the entry point on the centre row.
  for (int y = 0; y < 3; ++y) At(mask, 11, y) = 255;
  top = EyelineRefinement::GetScleraTopPoint(mask.get(), {6, 7}, 0, found);
  EXPECT_EQ(found, 1);
  EXPECT_FLOAT_EQ(top.y, 7);
  // A start far outside is searched from the last column inward.
  EyelineRefinement::GetScleraTopPoint(mask.get(), {1e9f, 7}, 1, found);
  EXPECT_EQ(found, 1);

  const QvPoint2D32f eye[5] = {{2, 6}, {8, 1}, {16, 6}, {8, 10}, {8, 9}};
  QvImagePtr empty = Plane(20, 12, 0);
  float y = -1;
  ASSERT_TRUE(EyelineRefinement::GetTopPointByNewRefinement(empty.get(), eye, y));
  EXPECT_FLOAT_EQ(y, 9);
  EXPECT_FALSE(EyelineRefinement::GetTopPointByNewRefinement(Plane(20, 12, 255).get(), eye, y));
}

// A left-eye crop: tail q = (10, 20), centre p = (40, 20), grey 40, rows
// from 24 down at `below`.
struct Tail {
  explicit Tail(uint8_t below) : crop(Plane(60, 40, 40)) {
    for (int y = 24; y < 40; ++y)
      for (int x = 0; x < 60; ++x) At(crop, x, y) = below;
    r.leftEyeLocal[0] = {10, 20};
    r.leftEyeLocal[4] = {40, 20};
  }
  QvImagePtr crop;
  EyelineRefinement r;
};

TEST(SkinEyeline, TailChoosesTheStrictlyDarkest) {
  Tail ab(80);  // A = B = 40, C = 50: B
  QvPoint2D32f t = ab.r.GetEyetailPoint(ab.crop.get(), 1);
  EXPECT_FLOAT_EQ(t.x, 36);
  EXPECT_FLOAT_EQ(t.y, 18);
  Tail even(40);  // all equal: C
  t = even.r.GetEyetailPoint(even.crop.get(), 1);
  EXPECT_FLOAT_EQ(t.y, 22);
  Tail inside(40);  // every line inside the protect area: C's end point
  inside.r.leftProtectRadius = 100;
  t = inside.r.GetEyetailPoint(inside.crop.get(), 1);
  EXPECT_FLOAT_EQ(t.x, 10);
  EXPECT_FLOAT_EQ(t.y, 22);
  Tail upright(40);  // tail and centre in one column: unchanged
  upright.r.leftEyeLocal[0] = {40, 30};
  t = upright.r.GetEyetailPoint(upright.crop.get(), 1);
  EXPECT_FLOAT_EQ(t.x, 40);
  EXPECT_FLOAT_EQ(t.y, 30);
}

TEST(SkinEyeline, HeadFromTheNoseSide) {
  QvImagePtr zero = Plane(8, 8, 0);
  QvPoint2D32f h = EyelineRefinement::GetEyeheadPoint(zero.get(), 1);
  EXPECT_FLOAT_EQ(h.x, 0);
  EXPECT_FLOAT_EQ(h.y, 0);
  // Edge columns 2 ... 4, rows 3 and 5: the left eye scans from the right
  // and stops at column 4.
  QvImagePtr w = Plane(8, 8, 0);
  for (int x = 2; x <= 4; ++x) At(w, x, 3) = 200, At(w, x, 5) = 200;
  h = EyelineRefinement::GetEyeheadPoint(w.get(), 1);
  EXPECT_FLOAT_EQ(h.x, 4);
  EXPECT_FLOAT_EQ(h.y, 4);
  QvImagePtr v = Plane(8, 8, 0);
  for (int x = 2; x <= 4; ++x) At(v, x, 3) = 200, At(v, x, 5) = 200;
  h = EyelineRefinement::GetEyeheadPoint(v.get(), 0);
  EXPECT_FLOAT_EQ(h.x, 2);
}

// Two eyes on skin: sclera, a dark iris, lids at rows 32 and 48; the
// fitted lids 3 pixels outside them.
struct Face {
  Face() : colour(engutil::qvCreateImage({240, 80}, 8, 4)), grey(engutil::qvCreateImage({240, 80}, 8, 1)) {
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 240; ++x) {
        const int cx = x < 120 ? 60 : 180;
        const double u = (x - cx) / 25.0, v = (y - 40) / 8.0;
        uint8_t px[4] = {150, 180, 225, 255};
        if (u * u + v * v <= 1) {
          const bool iris = (x - cx) * (x - cx) + (y - 40) * (y - 40) <= 36;
          const uint8_t c = iris ? 40 : 235;
          px[0] = px[1] = px[2] = c;
        }
        std::memcpy(colour->imageData + int64_t(colour->rowStride) * y + x * 4, px, 4);
        grey->imageData[int64_t(grey->rowStride) * y + x] = uint8_t((px[0] * 29 + px[1] * 150 + px[2] * 77) >> 8);
      }
    for (int side = 0; side < 2; ++side) {
      const float cx = side == 0 ? 60.0f : 180.0f;
      const int base = side == 0 ? 4 : 13;
      shape.pt[base + 0] = {cx - 22, 40};
      shape.pt[base + 1] = {cx, 29};
      shape.pt[base + 2] = {cx + 22, 40};
      shape.pt[base + 3] = {cx, 51};
      shape.pt[base + 4] = {cx, 40};
    }
  }
  QvImagePtr colour, grey;
  RegFaceShape32f shape{};
};

TEST(SkinEyeline, InitialisationAndCrops) {
  Face f;
  EyelineRefinement r;
  RegFaceShape32f before = f.shape;
  EXPECT_FALSE(r.Initialization(f.colour.get(), nullptr, f.shape));
  EXPECT_EQ(std::memcmp(&before, &f.shape, sizeof before), 0);
  ASSERT_TRUE(r.Initialization(f.colour.get(), f.grey.get(), f.shape));
  EXPECT_FLOAT_EQ(r.leftCropOrigin.x, 38 - 5);
  EXPECT_FLOAT_EQ(r.leftCropOrigin.y, 29 - 5);
  EXPECT_EQ(r.leftEyeImage->width, 82 - 38 + 11);
  EXPECT_EQ(r.leftEyeWidth, 45);
  // An eye at the border: clipped, the origin at the clipped corner.
  const QvPoint2D32f edge[5] = {{2, 3}, {10, 1}, {20, 3}, {10, 78}, {10, 40}};
  QvPoint2D32f origin{-1, -1};
  QvImagePtr crop(r.CreateCroppedEyeImage(f.colour.get(), edge, origin));
  ASSERT_TRUE(crop);
  EXPECT_FLOAT_EQ(origin.x, 0);
  EXPECT_FLOAT_EQ(origin.y, 0);
  EXPECT_EQ(crop->height, 80);
  EXPECT_EQ(crop->width, 26);
}

TEST(SkinEyeline, DrawnEyesLidsFound) {
  Face f;
  EyelineRefinement r;
  ASSERT_TRUE(r.Initialization(f.colour.get(), f.grey.get(), f.shape));
  RegFaceShape32f shape = f.shape;
  r.GetRefinementShape(shape);
  for (int i : {5, 14}) EXPECT_NEAR(shape.pt[i].y, 32, 1.5) << i;
  for (int i : {7, 16}) EXPECT_NEAR(shape.pt[i].y, 48, 1.5) << i;
  for (int i : {5, 7, 14, 16}) EXPECT_FLOAT_EQ(shape.pt[i].x, f.shape.pt[i].x);
  // Running again gives the same.
  RegFaceShape32f again = f.shape;
  r.GetRefinementShape(again);
  EXPECT_EQ(std::memcmp(&shape, &again, sizeof shape), 0);
}

// Eye points anywhere in and around the picture (the address checker
// watches that no window, trace or block leaves its image).
TEST(SkinEyeline, WildEyePointsStayInBounds) {
  Face f;
  uint32_t state = 777;
  auto next = [&](float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(state >> 8) / float(1 << 24);
  };
  int refined = 0;
  for (int round = 0; round < 150; ++round) {
    RegFaceShape32f shape{};
    for (int i = 0; i < 37; ++i) shape.pt[i] = {next(-30, 270), next(-30, 110)};
    EyelineRefinement r;
    if (!r.Initialization(f.colour.get(), f.grey.get(), shape)) continue;
    r.GetRefinementShape(shape);
    ++refined;
    for (int i : {4, 5, 6, 7, 13, 14, 15, 16}) EXPECT_FALSE(std::isnan(shape.pt[i].x) || std::isnan(shape.pt[i].y));
  }
  EXPECT_GT(refined, 10);
}

// No sclera mask (a one-channel crop has no chroma) and so no empty band:
// both upper lids keep their fitted y, moved back into the image.
TEST(SkinEyeline, UpperLidWithoutScleraKeepsItsFit) {
  EyelineRefinement r;
  r.leftEyeImage = Plane(30, 20, 120).release();
  r.rightEyeImage = Plane(30, 20, 120).release();
  const QvPoint2D32f local[5] = {{3, 10}, {15, 4}, {27, 10}, {15, 16}, {15, 10}};
  for (int i = 0; i < 5; ++i) r.leftEyeLocal[i] = r.rightEyeLocal[i] = local[i];
  r.leftCropOrigin = {100, 50};
  r.rightCropOrigin = {200, 60};
  r.leftEyeWidth = r.rightEyeWidth = 25;
  QvPoint2D32f left{7, -1}, right{8, -1};
  r.GetRefinedEyesPointTop(left, right);
  EXPECT_FLOAT_EQ(left.y, 54);
  EXPECT_FLOAT_EQ(right.y, 64);
  EXPECT_FLOAT_EQ(left.x, 7);
}

// The lower-lid window is a sixth of the eye wide, rounded halves to even:
// 15 gives 2 columns (20, 21), 21 gives 4 (19 ... 22). An edge run in
// column 22 at rows 26 and 27 is seen only by the wider window, which
// moves the lid to the run's lowest row; the narrow one finds no run and
// answers the window's top.
TEST(SkinEyeline, LowerLidWindowWidthRoundsHalvesToEven) {
  for (const int width : {15, 21}) {
    EyelineRefinement r;
    r.edgeImage = Plane(60, 60, 0).release();
    r.edgeImage->imageData[int64_t(r.edgeImage->rowStride) * 26 + 22] = 200;
    r.edgeImage->imageData[int64_t(r.edgeImage->rowStride) * 27 + 22] = 200;
    r.leftEye[3] = {20, 30};
    r.leftEye[4] = {20, 24};
    r.leftEyeWidth = width;
    QvPoint2D32f left{0, -1}, right{0, -1};
    r.GetRefinedEyesPointBottom(left, right);
    EXPECT_FLOAT_EQ(left.y, width == 15 ? 24 : 28) << width;
    EXPECT_FLOAT_EQ(right.y, -1);  // a zero width: the step is skipped
  }
}

// A window or row profile that cannot be had skips the lower-lid step: the
// lid keeps its y, never the window's top as if no run had been found.
TEST(SkinEyeline, LowerLidWithoutItsBuffersKeepsTheFit) {
  EyelineRefinement r;
  r.edgeImage = Plane(60, 60, 0).release();
  r.edgeImage->imageData[int64_t(r.edgeImage->rowStride) * 26 + 22] = 200;
  r.edgeImage->imageData[int64_t(r.edgeImage->rowStride) * 27 + 22] = 200;
  r.leftEye[3] = {20, 30};
  r.leftEye[4] = {20, 24};
  r.leftEyeWidth = 21;
  for (int calls = 0;; ++calls) {
    QvPoint2D32f left{0, -1}, right{0, -1};
    failalloc::FailAfter(calls);
    r.GetRefinedEyesPointBottom(left, right);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    EXPECT_FLOAT_EQ(left.y, failed ? -1 : 28) << calls;
    if (!failed) break;
  }
}

TEST(SkinEyeline, ThresholdMaskWithoutItsBuffersIsNoMask) {
  // Any buffer the mask needs (the opening's among them) that cannot be
  // had gives no mask or the mask all the same, never one left unopened.
  QvImagePtr crop(engutil::qvCreateImage({21, 13}, 8, 3));
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 21 * 3; ++x) crop->imageData[int64_t(crop->rowStride) * y + x] = uint8_t((x * 37 + y * 91) % 251);
  EyelineRefinement r;
  const QvImagePtr reference(r.CreateThresholdImage(crop.get()));
  ASSERT_NE(reference.get(), nullptr);
  auto same = [&](const QvImagePtr& mask) {
    for (int y = 0; y < 13; ++y)
      if (std::memcmp(mask->imageData + int64_t(mask->rowStride) * y,
                      reference->imageData + int64_t(reference->rowStride) * y, 21) != 0)
        return false;
    return true;
  };
  for (int calls = 0;; ++calls) {
    failalloc::FailAfter(calls);
    const QvImagePtr mask(r.CreateThresholdImage(crop.get()));
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    EXPECT_TRUE(failed ? !mask || same(mask) : mask && same(mask)) << calls;
    if (!failed) break;
  }
}

}  // namespace
