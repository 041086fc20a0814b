// Eye enlargement: the weights, the render and its stripe and SSE4.1 forms,
// the point mappings, the bound rectangle and the setting.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FaceWarpTestKit.h"
#include "LogCapture.h"
#include "retouch/effect/face/v7/EyeEnlarge.h"
#include "retouch/common/ImageInterpolation.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

using namespace facewarptest;

// Rectangles here are half-open: one clamped to the picture ends at right 61 and bottom 43, one
// past the last pixel. Unequal sides make swapped dimensions show up.
constexpr int kW = 61, kH = 43;

// The warp takes its centre and radius from the two corners: the midpoint (cx, cy) and half their
// distance, r. The center field is set 2 px right and 1 px down of that midpoint on purpose, so
// code that used it as the warp centre would miss the expected numbers.
Eye EyeAround(double cx, double cy, double r) {
  Eye e;
  e.left = {cx - r, cy};
  e.right = {cx + r, cy};
  e.top = {cx + 0.5, cy - r / 2};
  e.bottom = {cx - 0.5, cy + r / 2};
  e.center = {cx + 2.0, cy + 1.0};
  return e;
}

// The processor's part: masks sized by the warp rectangles, zeroed, filled.
struct FaceRender {
  CEyeEnlarge effect;
  FeaturePoints points;
  CSingleFaceEyeEnlargeSetting face;
  SingleFaceEyeEnlargeTaskData data;
  std::vector<unsigned short> left, right;

  // The order matters. SetBloatInfo computes the warp rectangles, the masks are sized from them,
  // and GenerateWarpMask then fills them through the raw pointers in data. The vectors must not be
  // resized afterwards, and the object must not be copied, because face would still point at the
  // original's points. A constructor cannot hold ASSERT macros, hence EXPECT.
  FaceRender(const Eye& l, const Eye& r, int nAmount) {
    points.lEye = l;
    points.rEye = r;
    face.nMaskID = 1;
    face.nAmount = nAmount;
    face.pFaceFPts = &points;
    BloatWarpInfo bl, br;
    effect.SetBloatInfo(nAmount, l, data.rectLEyeWarpArea, bl, kW, kH);
    effect.SetBloatInfo(nAmount, r, data.rectREyeWarpArea, br, kW, kH);
    left.assign(Area(data.rectLEyeWarpArea), 0);
    right.assign(Area(data.rectREyeWarpArea), 0);
    data.pLEyeWarpWeightMask = left.data();
    data.pREyeWarpWeightMask = right.data();
    EXPECT_EQ(S_OK, effect.GenerateWarpMask(&face, &data, bl, br, kW, kH));
  }
  // The product is taken in signed 64-bit and then cast, so an empty rectangle gives 0, but one
  // inverted along a single axis would give a huge size.
  static size_t Area(const tagVxRECT& r) { return static_cast<size_t>((r.right - r.left) * (r.bottom - r.top)); }

  // Input region and image size are fixed to the whole picture, so tests vary the output region,
  // or edit face and data between calls to render with altered masks or points.
  HRESULT Render(Image& src, Image& dst, const tagVxRECT& out) {
    const tagVxRECT in{0, 0, kW, kH};
    return effect.ApplyEyeEnlarge(src.Buffer(), dst.Buffer(), in, out, kW, kH, &face, &data);
  }
};

// The weight profile starts at 1, falls strictly and ends near 0. The record keeps half the corner
// distance as radius, and amount / 100 / 65535 as strength, so that strength times a 16-bit weight
// is a plain fraction.
TEST(EyeEnlargeWeights, ProfileAndBloatRecord) {
  CEyeEnlarge e;
  EXPECT_DOUBLE_EQ(1.0, e.m_dProfile[0]);
  EXPECT_LT(e.m_dProfile[249], 1e-3);
  for (int i = 1; i < CEyeEnlarge::kProfileSize; ++i) EXPECT_LT(e.m_dProfile[i], e.m_dProfile[i - 1]);

  struct Case {
    Eye eye;
    tagVxRECT rect;
    double dRadius;
  };
  // Radius 5 around (20.5, 15.25) gives 14..26 by 9..21, which is 6 px either side of (20, 15).
  // Around (2, 40) with radius 6, the left and bottom edges fall outside the picture and are cut
  // to 0 and kH.
  const Case cases[] = {
      {EyeAround(20.5, 15.25, 5.0), {14, 9, 26, 21}, 5.0},
      {EyeAround(2.0, 40.0, 6.0), {0, 33, 9, kH}, 6.0},  // clamped to the image size itself
  };
  for (const Case& c : cases) {
    tagVxRECT r{};
    BloatWarpInfo b;
    EXPECT_EQ(S_OK, e.SetBloatInfo(50, c.eye, r, b, kW, kH));
    EXPECT_EQ(c.rect.left, r.left);
    EXPECT_EQ(c.rect.top, r.top);
    EXPECT_EQ(c.rect.right, r.right);
    EXPECT_EQ(c.rect.bottom, r.bottom);
    EXPECT_DOUBLE_EQ(c.dRadius, b.dRadius);
    EXPECT_DOUBLE_EQ(0.5 / 65535.0, b.dStrength);
  }
}

TEST(EyeEnlargeWeights, PlainMaskFollowsTheRoundedCentre) {
  // The object is built inside the lambda, so that the plain routine fills its masks, but is read
  // after it. A heap object allows that without moving it, which would break its pointers into
  // itself.
  std::unique_ptr<FaceRender> made;
  WithWay(kWays[0], [&] {
    made = std::make_unique<FaceRender>(EyeAround(20.4, 15.0, 7.3), EyeAround(42.0, 16.0, 6.1), 80);
  });
  FaceRender& f = *made;
  const tagVxRECT& r = f.data.rectLEyeWarpArea;
  const int w = static_cast<int>(r.right - r.left);
  const double r2 = 7.3 * 7.3;
  for (int64_t y = r.top; y < r.bottom; ++y)
    for (int64_t x = r.left; x < r.right; ++x) {
      // Distances run from the rounded centre (20, 15), not from (20.4, 15), while the radius
      // keeps its fraction, 7.3.
      const double d2 = static_cast<double>((x - 20) * (x - 20) + (y - 15) * (y - 15));
      // The profile is indexed by squared distance, so no square root is needed. With r2 = 53.29,
      // a squared distance of 16 gives 75.56 and index 75, 53 gives index 249, the last with a
      // weight, and 58 gives 272, so weight 0.
      const int index = static_cast<int>(d2 * 250.0 / r2 + 0.5);
      const int expect = index <= 249 ? static_cast<int>(CEyeEnlarge::Profile(index) * 26214) : 0;
      EXPECT_EQ(expect, f.left[(y - r.top) * w + (x - r.left)]) << x << "," << y;
    }
  // The peak is 0.4 * 65535 = 26214. The amount of 80 does not enter the mask; it acts at render
  // time through the strength.
  EXPECT_EQ(26214, f.left[(15 - r.top) * w + (20 - r.left)]);
}

TEST(EyeEnlargeWeights, StripesAndSSEAgreeWithPlainWithinOneUnit) {
  const Eye l = EyeAround(20.4, 15.0, 7.3), r = EyeAround(42.0, 16.0, 6.1);
  std::vector<unsigned short> plainL, plainR;
  WithWay(kWays[0], [&] {
    FaceRender f(l, r, 80);
    plainL = f.left;
    plainR = f.right;
  });
  for (const Way& way : kWays)
    WithWay(way, [&] {
      FaceRender f(l, r, 80);
      // The sizes are compared first because the loops index both vectors by the plain size. A
      // failed ASSERT leaves just this lambda, so the remaining ways still run.
      ASSERT_EQ(plainL.size(), f.left.size());
      // Unsigned shorts are promoted to int before the subtraction, so a negative difference
      // reaches abs intact. Stripes must match exactly; SSE may differ by one unit.
      for (size_t i = 0; i < plainL.size(); ++i) EXPECT_LE(std::abs(plainL[i] - f.left[i]), way.bSSE ? 1 : 0);
      for (size_t i = 0; i < plainR.size(); ++i) EXPECT_LE(std::abs(plainR[i] - f.right[i]), way.bSSE ? 1 : 0);
    });
}

// Eye points a script can send: no number, far out, or an eye much wider
// than the picture whose centre lies far from the pixels it weighs. Every
// way weighs as the plain loop does, and the render answers.
TEST(EyeEnlargeWeights, HostileEyesWeighAsThePlainLoop) {
  const double nan = std::nan("");
  Eye lost = EyeAround(nan, nan, 3.0), wide;
  // The centre is 5e6 px from the picture, so squared distances are near 2.5e13, too large for
  // 32-bit integers.
  wide.left = {0.0, 20.0};
  wide.right = {1e7, 20.0};
  wide.top = wide.bottom = wide.center = {5e6, 20.0};
  Eye endless = wide;
  // The squared half-width, 1e600, overflows a double to infinity, though the corners themselves
  // are finite.
  endless.left = {-1e300, 20.0};
  endless.right = {1e300, 20.0};
  const Eye other = EyeAround(42.0, 16.0, 6.1);
  for (const Eye& eye : {lost, EyeAround(1e300, 1e300, 4.0), wide, endless})
    for (int nAmount : {80, INT_MAX, INT_MIN}) {
      std::vector<unsigned short> plain;
      // The temporary dies at the end of the statement; its left mask is moved out and outlives
      // it.
      WithWay(kWays[0], [&] { plain = FaceRender(eye, other, nAmount).left; });
      for (const Way& way : kWays)
        WithWay(way, [&] {
          FaceRender f(eye, other, nAmount);
          ASSERT_EQ(plain.size(), f.left.size());
          for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_LE(std::abs(plain[i] - f.left[i]), way.bSSE ? 1 : 0) << eye.right.x << " at " << i;
          Image src(kW, kH), dst(kW, kH);
          const tagVxRECT out{0, 0, kW, kH};
          // Success codes, S_OK and S_FALSE alike, are non-negative and failures negative, so this
          // accepts a render that finds nothing to do but rejects an error.
          EXPECT_GE(f.Render(src, dst, out), 0) << eye.right.x << " " << nAmount;
        });
    }
}

TEST(EyeEnlargeRender, NothingMovesWithoutRadiusOrAmount) {
  struct Case {
    Eye l, r;
    int nAmount;
    HRESULT hr;
  };
  Eye flat = EyeAround(20.0, 15.0, 0.0);
  const Case cases[] = {
      {flat, flat, 100, S_OK},                                      // corners coincide: zero masks
      {EyeAround(20.0, 15.0, 7.0), EyeAround(42.0, 16.0, 6.0), 0, S_OK},  // strength 0
  };
  for (const Case& c : cases)
    for (const Way& way : kWays)
      WithWay(way, [&] {
        FaceRender f(c.l, c.r, c.nAmount);
        if (c.l.left == c.l.right) {
          for (unsigned short w : f.left) EXPECT_EQ(0, w);
        }
        Image src(kW, kH), dst(kW, kH);
        // The fill makes untouched output visible. Even with nothing to move, the render has to
        // copy the source into the warp rectangle, or the comparison below finds 7s.
        std::fill(dst.px.begin(), dst.px.end(), 7);
        const tagVxRECT out{0, 0, kW, kH};
        EXPECT_EQ(c.hr, f.Render(src, dst, out));
        const tagVxRECT& rc = f.data.rectLEyeWarpArea;
        for (int64_t y = rc.top; y < rc.bottom; ++y)
          for (int64_t x = rc.left; x < rc.right; ++x)
            for (int k = 0; k < 4; ++k)
              ASSERT_EQ(src.at(x, y)[k], dst.at(x, y)[k]) << x << "," << y << " way " << way.bSSE;
      });
  PointD out{-5, -5};
  // The two queries differ when nothing moves. This one returns S_FALSE yet writes the point
  // through unchanged, while Query_EyeEnlargePoint below returns S_FALSE and leaves out alone, so
  // its callers must check the result before reading the point.
  EXPECT_EQ(S_FALSE, CEyeEnlarge::m_fnQueryOriPoint(kW, kH, flat, 100, PointD{21, 15}, out));
  EXPECT_EQ(21.0, out.x);
  out = {-5, -5};
  EXPECT_EQ(S_FALSE, CEyeEnlarge::Query_EyeEnlargePoint(kW, kH, flat, flat, 0, PointD{21, 15}, out));
  EXPECT_EQ(-5.0, out.x);  // not written
}

TEST(EyeEnlargeRender, PixelsSampleTowardTheCentre) {
  Image src(kW, kH), dst(kW, kH);
  const Eye l = EyeAround(20.0, 15.0, 8.0), r = EyeAround(45.0, 25.0, 6.0);
  const tagVxRECT out{0, 0, kW, kH};
  WithWay(kWays[0], [&] {
    FaceRender f(l, r, 100);
    ASSERT_EQ(S_OK, f.Render(src, dst, out));
  });
  // (24, 15): 4 px from the centre, weight at index 63; the source lies
  // that fraction of the distance nearer the centre.
  const double sx = 24 + (20 - 24) * static_cast<int>(CEyeEnlarge::Profile(63) * 26214) / 65535.0;
  // Squared distance 16 against 64 gives 16 * 250 / 64 + 0.5 = 63, the index used above. The shift
  // is about 0.98 px, so sx is near 23.02: colour blends columns 23 and 24, and alpha comes from
  // column 23.
  PIXEL expect[4] = {};
  tagPixelBuffer b = src.Buffer();
  ASSERT_EQ(S_OK, Bilinear_BGRA16b(b.pBuffer, kW, kH, b.nStride, sx, 15.0, expect));
  // The loop stops at three channels because alpha is picked from one pixel rather than blended.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(expect[k], dst.at(24, 15)[k]);
  EXPECT_EQ(src.at(23, 15)[3], dst.at(24, 15)[3]);  // alpha of the nearest source pixel
  EXPECT_EQ(src.at(20, 15)[0], dst.at(20, 15)[0]);  // the centre samples itself
  // The render is the same whatever routine runs: pairs within the
  // samplers' rounding and a weight unit.
  for (const Way& way : kWays)
    WithWay(way, [&] {
      Image other(kW, kH);
      FaceRender g(l, r, 100);
      ASSERT_EQ(S_OK, g.Render(src, other, out));
      for (size_t i = 0; i < dst.px.size(); ++i)
        ASSERT_LE(std::abs(dst.px[i] - other.px[i]), way.bSSE ? 4 : 0) << i;
    });
}

TEST(EyeEnlargeRender, OutsideTheOutputRegionAndOverlappingEyes) {
  Image src(kW, kH), dst(kW, kH);
  // The eyes lie near the top left and their circles end at x = 26 and y = 14, so the region
  // starting at (40, 30) meets neither, and the answer is S_FALSE rather than an error.
  FaceRender far(EyeAround(10.0, 10.0, 4.0), EyeAround(22.0, 10.0, 4.0), 100);
  EXPECT_EQ(S_FALSE, far.Render(src, dst, tagVxRECT{40, 30, 60, 42}));

  // The rectangles overlap; the left eye's circle reaches into the right
  // eye's rectangle where the right eye's own weight is 0.
  FaceRender close(EyeAround(20.0, 20.0, 8.0), EyeAround(33.0, 20.0, 6.0), 100);
  std::fill(dst.px.begin(), dst.px.end(), 0);
  WithWay(kWays[0], [&] { ASSERT_EQ(S_OK, close.Render(src, dst, tagVxRECT{0, 0, kW, kH})); });
  const tagVxRECT& rr = close.data.rectREyeWarpArea;
  int nChecked = 0;
  // The right eye is rendered after the left and writes its rectangle even where its weight is 0,
  // so it puts source pixels back over the left eye's moved ones. Pixel (26, 20) shows it: 6 px
  // from the left centre, inside its radius of 8, but 7 px from the right one.
  for (int64_t y = rr.top; y < rr.bottom; ++y)
    for (int64_t x = rr.left; x < close.data.rectLEyeWarpArea.right; ++x) {
      const double dl = std::hypot(x - 20.0, y - 20.0);
      if (dl >= 7.0 || std::hypot(x - 33.0, y - 20.0) <= 6.0) continue;
      // A mask is stored row by row over its own rectangle, so both coordinates are taken relative
      // to rr and the stride is the rectangle's width, not the picture's.
      if (close.right[(y - rr.top) * (rr.right - rr.left) + (x - rr.left)] != 0) continue;
      ++nChecked;
      EXPECT_EQ(src.at(x, y)[0], dst.at(x, y)[0]) << x << "," << y;
    }
  // Without this, a change in the rectangles that left no pixel to compare would let the loop pass
  // unnoticed.
  EXPECT_GT(nChecked, 0);
}

// Masks made for earlier eye points cover a smaller rectangle than the
// eye's: only pixels inside the mask's rectangle are rendered.
TEST(EyeEnlargeRender, StaleMasksAreReadOnlyInsideTheirRectangle) {
  Image src(kW, kH), dst(kW, kH);
  FaceRender f(EyeAround(20.0, 15.0, 8.0), EyeAround(45.0, 25.0, 6.0), 100);
  const tagVxRECT full = f.data.rectLEyeWarpArea;
  // The four insets differ, so a mask offset taken from the wrong edge or the wrong rectangle does
  // not cancel out.
  const tagVxRECT small{full.left + 3, full.top + 2, full.right - 4, full.bottom - 5};
  // The vector holds exactly the small rectangle's weights. Indexing it by the eye's full
  // rectangle would run past its end.
  std::vector<unsigned short> mask(FaceRender::Area(small), 20000);
  // Pointer and rectangle describe one mask and have to change together. The eye points stay as
  // they were, so the rectangle derived from them is still the full one.
  f.data.pLEyeWarpWeightMask = mask.data();
  f.data.rectLEyeWarpArea = small;
  for (const Way& way : kWays)
    WithWay(way, [&] {
      // The buffer is refilled for each way; otherwise pixels written by one routine could hide
      // what the next does.
      std::fill(dst.px.begin(), dst.px.end(), 7);
      ASSERT_EQ(S_OK, f.Render(src, dst, tagVxRECT{0, 0, kW, kH}));
      for (int64_t y = full.top; y < full.bottom; ++y)
        for (int64_t x = full.left; x < full.right; ++x) {
          const bool bInside = x >= small.left && x < small.right && y >= small.top && y < small.bottom;
          if (!bInside) {
            ASSERT_EQ(7, dst.at(x, y)[0]) << x << "," << y;
          }
        }
    });
}

TEST(EyeEnlargeRender, FailuresAreNamed) {
  Image src(kW, kH), dst(kW, kH);
  FaceRender f(EyeAround(20.0, 15.0, 8.0), EyeAround(45.0, 25.0, 6.0), 100);
  LogCapture log;
  const tagVxRECT in{0, 0, kW, kH};
  EXPECT_EQ(E_POINTER, f.effect.ApplyEyeEnlarge(src.Buffer(), dst.Buffer(), in, in, kW, kH, &f.face, nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSEETaskData is nullptr!"));
  f.face.pFaceFPts = nullptr;
  EXPECT_EQ(E_POINTER, f.Render(src, dst, in));
  EXPECT_TRUE(log.Contains("pSingleEyeEnlargeSetting->pFaceFPts is nullptr!"));
  // The points are restored first, so that the missing mask is the sole reason for the next
  // failure.
  f.face.pFaceFPts = &f.points;
  f.data.pLEyeWarpWeightMask = nullptr;
  for (const Way& way : kWays)
    WithWay(way, [&] { EXPECT_EQ(E_POINTER, f.Render(src, dst, in)); });
  // The logged text spells out the call with its argument names, so renaming one of them there
  // affects this string. The code 80004003 is E_POINTER in hex.
  EXPECT_TRUE(log.Contains("[Assert] ApplyBloat(inputBuffer,outputBuffer,pSEETaskData->rectLEyeWarpArea, "
                           "pSEETaskData->pLEyeWarpWeightMask, rcL, InputROIRect, OutputROIRect, nSrcWidth, "
                           "nSrcHeight, SrcLEye, LBloatInfo) , Error! hr=80004003"));
}

TEST(EyeEnlargeQuery, ClosedFormNearTheCentreAndAtTheEdge) {
  const Eye l = EyeAround(20.0, 15.0, 8.0), r = EyeAround(45.0, 25.0, 6.0);
  PointD out;
  ASSERT_EQ(S_OK, CEyeEnlarge::Query_EyeEnlargePoint(kW, kH, l, r, 100, PointD{20.8, 15.0}, out));
  // Near the centre the weight is close to its peak of 0.4, so a point 0.8 px out maps to about
  // 0.48 px out, a ratio of 0.6. The tolerance covers the profile's slight drop by index 3.
  EXPECT_NEAR(0.6, (out.x - 20.0) / 0.8, 0.01);
  EXPECT_DOUBLE_EQ(15.0, out.y);
  ASSERT_EQ(S_OK, CEyeEnlarge::Query_EyeEnlargePoint(kW, kH, l, r, 100, PointD{28.5, 15.0}, out));
  EXPECT_DOUBLE_EQ(28.5, out.x);  // beyond the radius
  // A result past the image is clamped.
  const Eye edge = EyeAround(-3.0, 10.0, 8.0);
  // The centre lies at x = -3, so the point at -1 is drawn further left, to between -1.8 and -1,
  // and then clamped to 0.
  ASSERT_EQ(S_OK, CEyeEnlarge::m_fnQueryOriPoint(kW, kH, edge, 100, PointD{-1.0, 10.0}, out));
  EXPECT_EQ(0.0, out.x);
}

// Feature points move the opposite way to sampling: pixels fetch from nearer the centre, so
// features land further out. The corners stay fixed, which keeps the centre and radius derived
// from them unchanged.
TEST(EyeEnlargeUpdate, PointsMoveOutwardExceptTheCorners) {
  CEyeEnlarge e;
  const Eye l = EyeAround(20.0, 15.0, 8.0), r = EyeAround(45.0, 25.0, 6.0);
  Eye lo = l, ro = r;
  EXPECT_EQ(S_OK, e.UpdateFeaturePoints(100, l, r, lo, ro, kW, kH));
  // The third element is the midpoint of the corners, from which the distances are measured, not
  // the eye's center field.
  for (auto [in, out, c] : {std::tuple{&l, &lo, PointD{20, 15}}, std::tuple{&r, &ro, PointD{45, 25}}}) {
    EXPECT_TRUE(in->left == out->left && in->right == out->right);
    for (auto [p, q] : {std::pair{in->top, out->top}, std::pair{in->bottom, out->bottom},
                        std::pair{in->center, out->center}})
      EXPECT_GT(std::hypot(q.x - c.x, q.y - c.y), std::hypot(p.x - c.x, p.y - c.y) + 0.2);
  }
  // The landing point is where the render takes the original from.
  PointD q;
  CEyeEnlarge::Query_EyeEnlargePoint(kW, kH, l, r, 100, lo.top, q);
  EXPECT_NEAR(l.top.y, q.y, 0.5);

  // This overload moves a single point in place. The warp centre is its fixed point, and a point
  // outside both circles is left as it was.
  PointD centre{20, 15};
  EXPECT_EQ(S_OK, e.UpdateFeaturePoints(100, l, r, kW, kH, centre));
  EXPECT_EQ(20.0, centre.x);
  EXPECT_EQ(15.0, centre.y);
  PointD outside{5, 40};
  e.UpdateFeaturePoints(100, l, r, kW, kH, outside);
  EXPECT_EQ(5.0, outside.x);
}

TEST(EyeEnlargeBound, TilesWithAndWithoutEyeCorners) {
  CEyeEnlarge e;
  std::map<int, FeaturePoints> work;
  work[1].lEye = EyeAround(20.0, 15.0, 8.0);
  work[1].rEye = EyeAround(45.0, 25.0, 6.0);
  CEyeEnlargeSetting s;
  s.mapEffectSetting[1].nMaskID = 1;
  s.mapEffectSetting[1].nAmount = 100;
  // This stores pointers into work, not copies, so work must outlive the calls, and the later
  // change to work[1].lEye is seen by s without another update.
  ASSERT_EQ(S_OK, s.UpdateFaceInfo(work));
  struct Case {
    int nAmount;
    tagVxRECT tile, bound;
  };
  // The base margin is one pixel per side, clamped to the picture: {0, 30, 10, 40} becomes {0, 29,
  // 11, 41}. An amount of zero or less adds nothing to it, even for the tile holding the corner at
  // (12, 15).
  const Case cases[] = {
      {100, {0, 30, 10, 40}, {0, 29, 11, 41}},    // no eye corner
      {100, {56, 38, 61, 43}, {55, 37, 61, 43}},  // clamped to the image
      {0, {10, 10, 16, 20}, {9, 9, 17, 21}},      // a corner, but nothing moves
      {-20, {10, 10, 16, 20}, {9, 9, 17, 21}},
  };
  for (const Case& c : cases) {
    s.mapEffectSetting[1].nAmount = c.nAmount;
    tagVxRECT b{};
    EXPECT_EQ(S_OK, e.GetBoundRect(kW, kH, c.tile, b, &s));
    EXPECT_EQ(c.bound.left, b.left) << c.tile.left;
    EXPECT_EQ(c.bound.top, b.top);
    EXPECT_EQ(c.bound.right, b.right);
    EXPECT_EQ(c.bound.bottom, b.bottom);
  }
  // A tile holding the left corner of the left eye reaches toward the
  // centre its right side samples from, and no further out elsewhere.
  const tagVxRECT area = CEyeEnlarge::CalWarpArea(work[1].lEye, work[1].rEye);
  // The last case left the amount at -20, so it is set back before a moving eye is tested.
  s.mapEffectSetting[1].nAmount = 100;
  work[1].lEye = EyeAround(30.0, 20.0, 16.0);  // the right column, 8 px left of the centre, moves 1.96
  tagVxRECT b{};
  ASSERT_EQ(S_OK, e.GetBoundRect(kW, kH, tagVxRECT{10, 10, 22, 30}, b, &s));
  EXPECT_EQ(9, b.left);
  EXPECT_EQ(9, b.top);
  // The right edge reaches 22 + 1.96 = 23.96, hence 24, where the one-pixel margin alone would
  // give 23.
  EXPECT_EQ(24, b.right);
  EXPECT_EQ(31, b.bottom);

  // The area is the union of both circles' boxes without a margin: 20 - 8, 45 + 6, 15 - 8 and 25 +
  // 6. It was computed before the left eye was replaced.
  EXPECT_EQ(12, area.left);
  EXPECT_EQ(51, area.right);
  EXPECT_EQ(7, area.top);
  EXPECT_EQ(31, area.bottom);

  // Indexing inserts a second face whose points are still null, and the bound call refuses the
  // setting for it.
  s.mapEffectSetting[2].nAmount = 10;
  LogCapture log;
  EXPECT_EQ(E_POINTER, e.GetBoundRect(kW, kH, tagVxRECT{0, 0, 5, 5}, b, &s));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] it_begin->second.pFaceFPts is nullptr!"));
}

// A setting of another type, with an ID other than 21, which Update has to reject with
// E_INVALIDARG.
class OtherSetting : public CBaseEffectSetting {
 public:
  OtherSetting() { nSettingID = 22; }
  CBaseTaskInfo* DeepCopy() const override { return nullptr; }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return S_OK; }
  HRESULT Update(const CBaseEffectSetting*) override { return S_OK; }
};

TEST(EyeEnlargeSetting, RecordRoundTripAndComparisons) {
  // The amount comes first and the mask ID second. Three records name two faces, so the map ends
  // with two entries.
  SingleFaceEyeEnlargeSetting faces[3] = {{40, 7}, {10, 2}, {55, 7}};
  EyeEnlargeSetting record;
  record.pSettingArray = faces;
  record.nArraySize = 3;
  CSettingInfo info;
  info.eEffectVersion = EFFECT_VERSION_7;
  CEyeEnlargeSetting s(record, info);
  EXPECT_EQ(FUNCTION_SET_EYEENLARGE, s.eFunctionID);
  EXPECT_EQ(21, s.nSettingID);
  EXPECT_EQ(EFFECT_VERSION_7, s.eEffectVersion);
  ASSERT_EQ(2u, s.mapEffectSetting.size());
  EXPECT_EQ(55, s.mapEffectSetting[7].nAmount);  // the later repeat
  EXPECT_EQ(nullptr, s.mapEffectSetting[7].pFaceFPts);

  tagTaskInfo task;
  // The caller supplies the array and its size, which must equal the number of faces. Entries come
  // back in ascending mask ID, so face 2 is first although its record stood second.
  SingleFaceEyeEnlargeSetting two[2] = {{-1, -1}, {-1, -1}};
  task.eyeEnlargeSetting.pSettingArray = two;
  task.eyeEnlargeSetting.nArraySize = 2;
  ASSERT_EQ(S_OK, s.GetTrTaskInfo(task));
  EXPECT_EQ(2, two[0].nMaskID);
  EXPECT_EQ(10, two[0].nAmount);
  EXPECT_EQ(7, two[1].nMaskID);
  // Indexing adds a third face while the array still holds two. The size check comes before any
  // write, so two[0] keeps its -1.
  s.mapEffectSetting[9].nAmount = 1;
  two[0] = {-1, -1};
  LogCapture log;
  EXPECT_EQ(E_INVALIDARG, s.GetTrTaskInfo(task));
  EXPECT_TRUE(log.Contains(
      "[CEyeEnlargeSetting][GetTrTaskInfo] taskInfo.eyeEnlargeSetting.nArraySize != mapEffectSetting.size() !!"));
  EXPECT_EQ(-1, two[0].nAmount);

  // Only the eye points of the other's faces count.
  std::map<int, FeaturePoints> work;
  for (int id : {2, 7, 9}) work[id].lEye = EyeAround(10.0 * id, 10, 3);
  ASSERT_EQ(S_OK, s.UpdateFaceInfo(work));
  // The caller owns the copy. It has its own map entries but shares the point pointers, so it is
  // no safer than s against the end of work.
  std::unique_ptr<CEyeEnlargeSetting> copy(static_cast<CEyeEnlargeSetting*>(s.DeepCopy()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(s.mapEffectSetting[7].pFaceFPts, copy->mapEffectSetting[7].pFaceFPts);
  copy->mapEffectSetting[7].nAmount = 3;
  EXPECT_TRUE(s.IsEqual(static_cast<const CBaseTaskInfo*>(copy.get())));
  copy->mapEffectSetting.erase(9);
  EXPECT_TRUE(s.IsEqual(static_cast<const CBaseTaskInfo*>(copy.get())));  // faces only here are not looked at
  // The comparison walks the argument's faces and looks them up in the object, so it is not
  // symmetric: face 9 of s has no partner in the copy.
  EXPECT_FALSE(copy->IsEqual(static_cast<const CBaseTaskInfo*>(&s)));
  copy->mapEffectSetting[4].nAmount = 3;
  EXPECT_FALSE(s.IsEqual(static_cast<const CBaseTaskInfo*>(copy.get())));
  EXPECT_FALSE(s.IsEqual(static_cast<const CBaseTaskInfo*>(nullptr)));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] pEESetting is nullptr!"));

  OtherSetting other;
  EXPECT_EQ(E_INVALIDARG, s.Update(&other));
  EXPECT_EQ(E_POINTER, s.Update(nullptr));
  EXPECT_EQ(S_OK, s.Update(&s));
  EXPECT_EQ(S_OK, s.Update(copy.get()));
  // Update replaces the map rather than merging: the copy brings faces 2, 4 and 7, and face 9
  // disappears. A merge would leave four.
  EXPECT_EQ(3u, s.mapEffectSetting.size());
  EXPECT_EQ(3, s.mapEffectSetting[4].nAmount);

  CEyeEnlargeSetting empty(static_cast<const CEyeEnlargeSetting*>(nullptr));
  EXPECT_EQ(0, empty.nSettingID);
  EXPECT_EQ(nullptr, empty.DeepCopy());
  // A null setting does not count as having no effect, but a setting without faces does.
  EXPECT_FALSE(CEyeEnlarge::IsNoEffect(nullptr));
  EXPECT_TRUE(CEyeEnlarge::IsNoEffect(&empty));

  // The face side is reached by a cross cast from the task.
  CBaseTaskInfo* task2 = &s;
  EXPECT_EQ(static_cast<FaceSetting*>(&s), dynamic_cast<FaceSetting*>(task2));
}

}  // namespace
