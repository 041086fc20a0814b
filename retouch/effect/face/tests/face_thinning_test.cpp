// Face thinning: the frame and its tables, the weight mask, the render and
// its stripe and SSE4.1 forms, the point mappings, the bound rectangle and
// the setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "FaceWarpTestKit.h"
#include "LogCapture.h"
#include "retouch/effect/face/v7/EyeEnlarge.h"
#include "retouch/effect/face/v7/FaceThinning.h"
#include "retouch/common/ImageInterpolation.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

using namespace facewarptest;

constexpr int kW = 121, kH = 111;

// An upright face centred at (cx, 40): eye corners 40 apart, ears 35 out,
// the chin 55 below, the mouth between.
FeaturePoints FaceAt(double cx, double dTilt = 0.0) {
  FeaturePoints f;
  f.nMaskID = 3;
  f.lEye.left = {cx - 20, 40 - dTilt};
  f.rEye.right = {cx + 20, 40 + dTilt};
  f.lEye.right = {cx - 8, 40};
  f.rEye.left = {cx + 8, 40};
  f.faceOutline.lEar = Ear{{cx - 35, 42}, {cx - 33, 55}};
  f.faceOutline.rEar = Ear{{cx + 35, 42}, {cx + 33, 55}};
  f.faceOutline.chin = {cx, 95};
  f.faceOutline.left1 = {cx - 30, 60};
  f.faceOutline.left2 = {cx - 22, 80};
  f.faceOutline.right1 = {cx + 30, 60};
  f.faceOutline.right2 = {cx + 22, 80};
  f.mouth.left = {cx - 10, 75};
  f.mouth.right = {cx + 10, 75};
  f.mouth.toplip1 = {cx, 72};
  f.mouth.bottomlip2 = {cx, 80};
  return f;
}

// The processor's part: the render data of one face, freed as the data
// cache frees it.
struct ThinFace {
  CFaceThinning effect;
  FeaturePoints points;
  CSingleFaceThinningSetting face;
  SingleFaceThinningTaskData data;
  HRESULT hrFilter = E_FAIL, hrMask = E_FAIL;

  explicit ThinFace(const FeaturePoints& p, int nAmount = 100, int nW = kW, int nH = kH) : points(p) {
    face.nMaskID = p.nMaskID;
    face.nAmount = nAmount;
    face.pFaceFPts = &points;
    hrFilter = effect.GenerateLiquifyFilter(points.lEye, points.rEye, points.faceOutline, points.mouth, data);
    hrMask = effect.GenerateFaceMask(points.faceOutline, points.mouth, data, nW, nH);
  }
  ~ThinFace() {
    delete[] data.pdFilter;
    delete[] data.pdUpperFaceProtect;
    delete[] data.pdChinProtect;
    delete[] data.pnWeightMask;
  }
  ThinFace(const ThinFace&) = delete;
  ThinFace& operator=(const ThinFace&) = delete;

  bool InMask(int64_t x, int64_t y) const {
    const tagVxRECT& r = data.rectFaceMask;
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  }
  // The weight at (x, y): the kept mask covers the part of the face's
  // rectangle inside the picture, and every other pixel weighs 0.
  unsigned short Mask(int64_t x, int64_t y) const {
    const tagVxRECT& r = data.rectFaceMask;
    if (!InMask(x, y)) return 0;
    return data.pnWeightMask[(y - r.top) * (r.right - r.left) + (x - r.left)];
  }
  HRESULT Render(Image& src, Image& dst, const tagVxRECT& out) const {
    const tagVxRECT in{0, 0, src.w, src.h};
    tagPixelBuffer o = dst.Buffer();
    o.pBuffer += (out.top * dst.w + out.left) * 4;
    return effect.ApplyEffect(src.Buffer(), o, in, out, src.w, src.h, &face, &data);
  }
};

double Dist(const PointD& p, const PointD& c) { return std::hypot(p.x - c.x, p.y - c.y); }

TEST(FaceThinningFrame, RecordAndTables) {
  ThinFace f(FaceAt(60));
  ASSERT_EQ(S_OK, f.hrFilter);
  ASSERT_EQ(S_OK, f.hrMask);
  const SingleFaceThinningTaskData& d = f.data;
  EXPECT_DOUBLE_EQ(60.0, d.dCenterX);
  EXPECT_DOUBLE_EQ(40.0, d.dCenterY);
  EXPECT_DOUBLE_EQ(std::hypot(35.0, 2.0), d.dA);
  EXPECT_DOUBLE_EQ(55.0, d.dB);
  EXPECT_DOUBLE_EQ(0.0, d.dTheta);
  EXPECT_DOUBLE_EQ(40.0 * 40.0 / (55.0 * 55.0), d.dFeatureExtent);  // the lower lip lies farthest out
  // 1.5 a = 52.59 and 1.5 b = 82.5 about the centre, not clamped; sides
  // are truncated toward zero after adding 0.5 (-42 + 0.5 gives -41).
  const tagVxRECT frame = CFaceThinning::CalWarpArea(f.points.lEye, f.points.rEye, f.points.mouth,
                                                     f.points.faceOutline);
  EXPECT_EQ(7, frame.left);
  EXPECT_EQ(-41, frame.top);
  EXPECT_EQ(113, frame.right);
  EXPECT_EQ(123, frame.bottom);
  // The weight mask keeps the part inside the picture.
  EXPECT_EQ(7, d.rectFaceMask.left);
  EXPECT_EQ(0, d.rectFaceMask.top);
  EXPECT_EQ(113, d.rectFaceMask.right);
  EXPECT_EQ(kH, d.rectFaceMask.bottom);

  const double e = (d.dFeatureExtent + 0.01) / 1.5;
  const double inner = e * 250, peak = ((1 - e) * 0.4 + e) * 250;
  int nArgMax = 0;
  for (int i = 0; i < CFaceThinning::kFilterSize; ++i) {
    if (i < inner) {
      EXPECT_EQ(0.0, d.pdFilter[i]) << i;
    }
    if (d.pdFilter[i] > d.pdFilter[nArgMax]) nArgMax = i;
  }
  EXPECT_GE(nArgMax, static_cast<int>(peak));
  EXPECT_LE(nArgMax, static_cast<int>(peak) + 1);
  EXPECT_LT(d.pdFilter[250], 1e-12);
  const int rising = static_cast<int>(inner) + 10;
  EXPECT_EQ(CEyeEnlarge::Profile(peak + (peak - rising) * 1.4999999999999998), d.pdFilter[rising]);
  EXPECT_EQ(CEyeEnlarge::Profile(200), d.pdFilter[200]);

  EXPECT_NEAR(0.393, d.pdChinProtect[0], 5e-4);
  EXPECT_GT(d.pdChinProtect[40], 0.95);
  EXPECT_NEAR(1.0, d.pdChinProtect[100], 1e-12);
  for (auto [i, v] : {std::pair{0, 1.0}, std::pair{50, 0.125}, std::pair{90, 0.001}, std::pair{100, 0.0}})
    EXPECT_NEAR(v, d.pdUpperFaceProtect[i], 1e-15) << i;

  // Tables are reused and refilled for another face.
  const double* pFilter = d.pdFilter;
  FeaturePoints wide = FaceAt(60);
  wide.mouth.bottomlip2 = {60, 70};
  ASSERT_EQ(S_OK, f.effect.GenerateLiquifyFilter(wide.lEye, wide.rEye, wide.faceOutline, wide.mouth, f.data));
  EXPECT_EQ(pFilter, d.pdFilter);
  EXPECT_LT(d.dFeatureExtent, 40.0 * 40.0 / (55.0 * 55.0));
}

// A face whose features leave the face ellipse, or whose frame has nothing
// to divide by, is refused before anything is written.
TEST(FaceThinningFrame, UnusableFacesAreRefusedUntouched) {
  struct Case {
    const char* name;
    void (*spoil)(FeaturePoints&);
    bool bFinite;
  };
  const Case cases[] = {
      {"mouth corner outside", [](FeaturePoints& f) { f.mouth.left = {15, 75}; }, true},
      {"eye corners coincide", [](FeaturePoints& f) { f.rEye.right = f.lEye.left; }, false},
      {"chin on the centre", [](FeaturePoints& f) { f.faceOutline.chin = {60, 40}; }, false},
      {"ears on the centre", [](FeaturePoints& f) { f.faceOutline.lEar.top = f.faceOutline.rEar.top = {60, 40}; },
       false},
      {"not a number", [](FeaturePoints& f) { f.faceOutline.rEar.top.x = std::numeric_limits<double>::quiet_NaN(); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeaturePoints p = FaceAt(60);
    c.spoil(p);
    CFaceThinning effect;
    SingleFaceThinningTaskData d;
    d.rectFaceMask = {1, 2, 3, 4};
    d.dCenterX = -7.0;
    EXPECT_EQ(static_cast<HRESULT>(0x81000101),
              effect.GenerateLiquifyFilter(p.lEye, p.rEye, p.faceOutline, p.mouth, d));
    EXPECT_EQ(-7.0, d.dCenterX);
    EXPECT_EQ(3, d.rectFaceMask.right);
    EXPECT_EQ(nullptr, d.pdFilter);
    LogCapture log;
    EXPECT_EQ(E_POINTER, effect.GenerateFaceMask(p.faceOutline, p.mouth, d, kW, kH));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] FTTaskData.pdFilter is nullptr!"));
    EXPECT_EQ(nullptr, d.pnWeightMask);

    PointD out{-1, -1};
    EXPECT_EQ(E_INVALIDARG, CFaceThinning::Query_FaceThinningPoint(kW, kH, p.lEye, p.rEye, p.mouth, p.faceOutline,
                                                                   100, PointD{35.5, 70.25}, out));
    EXPECT_EQ(35.5, out.x);
    EXPECT_EQ(70.25, out.y);
    if (!c.bFinite) {
      const tagVxRECT area = CFaceThinning::CalWarpArea(p.lEye, p.rEye, p.mouth, p.faceOutline);
      EXPECT_TRUE(area.left == 0 && area.top == 0 && area.right == 0 && area.bottom == 0);
    }
  }
  // The processor keeps an empty rectangle for such a face: its render
  // leaves the picture as the copy made it.
  FeaturePoints p = FaceAt(60);
  p.mouth.left = {15, 75};
  ThinFace f(p);
  Image src(kW, kH), dst(kW, kH);
  EXPECT_EQ(S_FALSE, f.Render(src, dst, tagVxRECT{0, 0, kW, kH}));
  EXPECT_EQ(src.px, dst.px);
}

TEST(FaceThinningMask, WeightsFollowTheFrame) {
  ThinFace f(FaceAt(60));
  ASSERT_EQ(S_OK, f.hrMask);
  // Features and points beyond 1.5 times the ellipse do not move.
  for (auto [x, y] : {std::pair{40, 40}, std::pair{50, 75}, std::pair{60, 78}, std::pair{60, 40}, std::pair{10, 5},
                      std::pair{110, 110}})
    EXPECT_EQ(0, f.Mask(x, y)) << x << "," << y;
  // The cheeks between the features and the jaw move most (the filter's
  // peak is about 0.2); the midline keeps the chin curve's 0.39.
  unsigned short nMax = 0;
  for (int64_t y = 0; y < kH; ++y)
    for (int64_t x = 7; x < 113; ++x) nMax = std::max(nMax, f.Mask(x, y));
  EXPECT_GT(f.Mask(32, 68), nMax * 0.75);
  EXPECT_GT(nMax, 10000);
  const double z = 48.0 * 48.0 / (55.0 * 55.0);  // 48 below the centre, on the chin's line
  const int idx = static_cast<int>(z / 1.5 * 250 + 0.5);
  EXPECT_EQ(static_cast<unsigned short>(f.data.pdFilter[idx] * f.data.pdChinProtect[0] * 65535.0), f.Mask(60, 88));
  // Above the upper lip the cubic curve holds the weight back.
  EXPECT_LT(f.Mask(60, 20), f.Mask(60, 88));
  // Rows beyond the image (the rectangle is not clamped) and the last row
  // weigh 0.
  for (int64_t x = 7; x < 113; ++x) {
    EXPECT_EQ(0, f.Mask(x, -41)) << x;
    EXPECT_EQ(0, f.Mask(x, -1)) << x;
    EXPECT_EQ(0, f.Mask(x, kH - 1)) << x;
    EXPECT_EQ(0, f.Mask(x, kH + 5)) << x;
  }
  // A face at the right border: the last column weighs 0 and the weights
  // fade over 0.3 a before it.
  ThinFace edge(FaceAt(100));
  ASSERT_EQ(S_OK, edge.hrMask);
  EXPECT_EQ(edge.data.rectFaceMask.right, kW);
  const double band = 0.3 * edge.data.dA;
  for (int64_t y = 50; y < 90; ++y) {
    EXPECT_EQ(0, edge.Mask(kW - 1, y));
    EXPECT_EQ(0, edge.Mask(kW + 3, y));
  }
  ThinFace wide(FaceAt(100), 100, kW + 60, kH);  // the same face in a wider picture
  const int64_t x = kW - 4;
  for (int64_t y = 50; y < 90; ++y)
    EXPECT_NEAR(wide.Mask(x, y) * (kW - x - 1) / band, edge.Mask(x, y), 1.0) << y;
}

// Every usable face keeps its indexes inside the tables (the sanitized run
// reads them from exactly sized arrays) and never weighs a pixel outside
// the image.
TEST(FaceThinningMask, RandomFacesStayInsideTheTables) {
  std::mt19937 rng(81);
  std::uniform_real_distribution<double> pos(-20.0, 140.0), off(-6.0, 6.0), tilt(-12.0, 12.0);
  int nUsable = 0;
  for (int n = 0; n < 120; ++n) {
    const double cx = pos(rng);
    FeaturePoints p = FaceAt(cx, tilt(rng));
    for (PointD* q : {&p.mouth.left, &p.mouth.right, &p.mouth.toplip1, &p.faceOutline.chin,
                      &p.faceOutline.lEar.top, &p.faceOutline.rEar.top}) {
      q->x += off(rng);
      q->y += off(rng) + (pos(rng) - 60.0) / 8.0;
    }
    const bool bStripes = n % 2 == 1;
    WithWay(kWays[bStripes ? 3 : 0], [&] {
      ThinFace f(p);
      if (f.hrFilter != S_OK) return;
      ++nUsable;
      ASSERT_EQ(S_OK, f.hrMask) << n;
      const tagVxRECT& r = f.data.rectFaceMask;
      for (int64_t y = r.top; y < r.bottom; ++y)
        for (int64_t x = r.left; x < r.right; ++x)
          if (x < 0 || y < 0 || x >= kW - 1 || y >= kH - 1) {
            ASSERT_EQ(0, f.Mask(x, y)) << n << ": " << x << "," << y;
          }
    });
  }
  EXPECT_GT(nUsable, 40);
}

// A face far larger than the picture (a script's points can lie anywhere a
// double reaches) keeps a mask of the picture's size: its memory follows
// the picture, not the face. The face then renders and its points map as
// with a mask over its whole rectangle, where the pixels outside the
// picture weigh 0.
TEST(FaceThinningMask, AFaceFarLargerThanThePictureKeepsAMaskOfThePicture) {
  for (double reach : {2e9, 1e18, 1e300}) {
    SCOPED_TRACE(reach);
    FeaturePoints p = FaceAt(60);
    p.faceOutline.lEar.top = {60 - reach, 40};
    p.faceOutline.chin = {60, 40 + reach / 2};
    ThinFace f(p);
    ASSERT_EQ(S_OK, f.hrFilter);
    const tagVxRECT frame = CFaceThinning::CalWarpArea(p.lEye, p.rEye, p.mouth, p.faceOutline);
    EXPECT_GT(frame.right - frame.left, int64_t{1} << 31);
    ASSERT_EQ(S_OK, f.hrMask);
    const tagVxRECT& r = f.data.rectFaceMask;
    EXPECT_EQ((std::vector<int64_t>{0, 0, kW, kH}), (std::vector<int64_t>{r.left, r.top, r.right, r.bottom}));
    Image src(kW, kH), dst(kW, kH);
    EXPECT_GE(f.Render(src, dst, tagVxRECT{0, 0, kW, kH}), 0);
    // A point outside the picture does not move.
    PointD pt{-5e8, 68};
    EXPECT_EQ(S_OK, f.effect.UpdateFeaturePoints(&f.face, &f.data, pt));
    EXPECT_EQ(-5e8, pt.x);
  }
}

TEST(FaceThinningMask, StripesGiveThePlainMask) {
  std::vector<unsigned short> plain;
  const FeaturePoints p = FaceAt(70, 5.0);
  WithWay(kWays[0], [&] {
    ThinFace f(p);
    const tagVxRECT& r = f.data.rectFaceMask;
    plain.assign(f.data.pnWeightMask, f.data.pnWeightMask + (r.right - r.left) * (r.bottom - r.top));
  });
  for (const Way& way : kWays)
    WithWay(way, [&] {
      ThinFace f(p);
      ASSERT_EQ(S_OK, f.hrMask);
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), f.data.pnWeightMask));
    });
}

TEST(FaceThinningRender, CheeksSampleFartherFromTheCentre) {
  Image src(kW, kH), dst(kW, kH);
  const tagVxRECT whole{0, 0, kW, kH};
  ThinFace f(FaceAt(60, 3.0), 100);
  WithWay(kWays[0], [&] { ASSERT_EQ(S_OK, f.Render(src, dst, whole)); });
  const unsigned short m = f.Mask(32, 68);
  ASSERT_GT(m, 0);
  const double scale = 100 * 0.005 / 65535.0;
  const double sx = 32 + (32 - 60) * m * scale, sy = 68 + (68 - 40) * m * scale;
  PIXEL expect[4] = {};
  tagPixelBuffer b = src.Buffer();
  ASSERT_EQ(S_OK, Bilinear_BGRA16b(b.pBuffer, kW, kH, b.nStride, sx, sy, expect));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(expect[k], dst.at(32, 68)[k]);
  EXPECT_EQ(src.at(static_cast<int>(sx + 0.5), static_cast<int>(sy + 0.5))[3], dst.at(32, 68)[3]);
  EXPECT_EQ(0, std::memcmp(src.at(60, 40), dst.at(60, 40), 8));  // the features stay put

  // Every way and tiling gives the same picture: pairs within the samplers'
  // single precision rounding.
  const tagVxRECT tiles[] = {{0, 0, 61, 50}, {61, 0, kW, 50}, {0, 50, 37, kH}, {37, 50, kW, kH}};
  for (const Way& way : kWays)
    WithWay(way, [&] {
      Image tiled(kW, kH);
      for (const tagVxRECT& t : tiles) ASSERT_LE(0, f.Render(src, tiled, t));
      for (size_t i = 0; i < dst.px.size(); ++i) {
        const int tolerance = way.bSSE ? 4 : 0;
        ASSERT_LE(std::abs(dst.px[i] - tiled.px[i]), tolerance) << i << " way " << way.bStripes << way.bSSE;
      }
    });
}

TEST(FaceThinningRender, NothingMovesOrNothingIsWritten) {
  Image src(kW, kH);
  ThinFace still(FaceAt(60), 0);
  for (const Way& way : kWays)
    WithWay(way, [&] {
      Image dst(kW, kH);
      std::fill(dst.px.begin(), dst.px.end(), 7);
      ASSERT_EQ(S_OK, still.Render(src, dst, tagVxRECT{0, 0, kW, kH}));
      for (int64_t y = 0; y < kH; ++y)
        for (int64_t x = 7; x < 113; ++x) ASSERT_EQ(0, std::memcmp(src.at(x, y), dst.at(x, y), 8)) << x << "," << y;
    });
  // An output region beside the mask rectangle.
  ThinFace f(FaceAt(60));
  Image dst(kW, kH);
  std::fill(dst.px.begin(), dst.px.end(), 7);
  EXPECT_EQ(S_FALSE, f.Render(src, dst, tagVxRECT{0, 0, 7, kH}));
  for (PIXEL v : dst.px) ASSERT_EQ(7, v);
}

TEST(FaceThinningRender, FailuresAreNamed) {
  Image src(kW, kH), dst(kW, kH);
  ThinFace f(FaceAt(60));
  const tagVxRECT in{0, 0, kW, kH};
  LogCapture log;
  EXPECT_EQ(E_POINTER, f.effect.ApplyEffect(src.Buffer(), dst.Buffer(), in, in, kW, kH, &f.face, nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSingleTaskData is nullptr!"));
  EXPECT_EQ(E_POINTER, f.effect.ApplyWarp(src.Buffer(), dst.Buffer(), in, in, kW, kH, nullptr, &f.data));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pftSetting is nullptr!"));
  // A face whose mask could not be allocated fails on every way.
  unsigned short* pMask = f.data.pnWeightMask;
  f.data.pnWeightMask = nullptr;
  for (const Way& way : kWays)
    WithWay(way, [&] {
      log.Clear();
      EXPECT_EQ(E_POINTER, f.Render(src, dst, in));
      EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pnWeightMask is nullptr!"));
      EXPECT_TRUE(log.Contains("[Assert] ApplyWarp(inputBuffer, outputBuffer, InputROIRect, OutputROIRect, "
                               "nSrcWidth, nSrcHeight, pSingleEffectSetting, pSingleTaskData) , Error! hr=80004003"));
    });
  f.data.pnWeightMask = pMask;
  EXPECT_FALSE(CFaceThinning::IsNoEffect(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnBOOL_] pSetting is nullptr!"));
}

TEST(FaceThinningQuery, SourcesLieFartherOutAndAgreeWithTheMask) {
  const FeaturePoints p = FaceAt(60, 3.0);
  auto query = [&](int nAmount, PointD in, PointD& out) {
    return CFaceThinning::Query_FaceThinningPoint(kW, kH, p.lEye, p.rEye, p.mouth, p.faceOutline, nAmount, in, out);
  };
  const PointD c{60, 40};
  PointD out;
  EXPECT_EQ(S_FALSE, query(0, PointD{32.5, 68}, out));
  EXPECT_EQ(32.5, out.x);
  ASSERT_EQ(S_OK, query(100, PointD{32.5, 68}, out));
  EXPECT_GT(Dist(out, c), Dist(PointD{32.5, 68}, c) + 1.0);
  for (PointD still : {PointD{60, 45}, PointD{52, 74}, PointD{5, 100}, PointD{-3, 50}, PointD{200, 40}}) {
    ASSERT_EQ(S_OK, query(100, still, out));
    EXPECT_EQ(still.x, out.x);
    EXPECT_EQ(still.y, out.y);
  }
  // The render's displacement, from the 16-bit weight and the truncated
  // centre (exact here), is the query's up to one weight unit.
  ThinFace f(p, 70);
  const double unit = 70 * 0.005 / 65535.0;
  int nMoved = 0;
  for (int64_t y = 0; y < kH; ++y)
    for (int64_t x = 0; x < kW; ++x) {
      if (!f.InMask(x, y)) continue;
      const PointD in{static_cast<double>(x), static_cast<double>(y)};
      ASSERT_EQ(S_OK, query(70, in, out));
      const double m = f.Mask(x, y) * unit;
      ASSERT_NEAR((in.x - c.x) * m, out.x - in.x, std::fabs(in.x - c.x) * unit * 1.01 + 1e-9) << x << "," << y;
      ASSERT_NEAR((in.y - c.y) * m, out.y - in.y, std::fabs(in.y - c.y) * unit * 1.01 + 1e-9) << x << "," << y;
      nMoved += f.Mask(x, y) > 0;
    }
  EXPECT_GT(nMoved, 2000);
}

TEST(FaceThinningUpdate, TheJawMovesTowardTheCentre) {
  FeaturePoints p = FaceAt(60);
  p.faceOutline.rEar.bottom = {118, 50};  // outside the mask rectangle
  ThinFace f(p, 100);
  const FaceOutline before = p.faceOutline;
  FaceOutline out;
  ASSERT_EQ(S_OK, f.effect.UpdateFeaturePoints(&f.face, &f.data, out));
  const PointD c{60, 40};
  for (auto [a, b] : {std::pair{before.left1, out.left1}, std::pair{before.left2, out.left2},
                      std::pair{before.right1, out.right1}, std::pair{before.right2, out.right2},
                      std::pair{before.chin, out.chin}})
    EXPECT_LT(Dist(b, c), Dist(a, c) - 0.5);
  EXPECT_TRUE(out.rEar.bottom == before.rEar.bottom);
  // The working outline as input and output gives the same.
  ASSERT_EQ(S_OK, f.effect.UpdateFeaturePoints(&f.face, &f.data, f.points.faceOutline));
  EXPECT_TRUE(f.points.faceOutline == out);
  // The point form moves one point the same way; outside the rectangle it
  // stays.
  PointD pt = before.left2;
  ASSERT_EQ(S_OK, f.effect.UpdateFeaturePoints(&f.face, &f.data, pt));
  EXPECT_TRUE(pt == out.left2);
  pt = {118.5, 20};
  ASSERT_EQ(S_OK, f.effect.UpdateFeaturePoints(&f.face, &f.data, pt));
  EXPECT_EQ(118.5, pt.x);
  // Strength 0 moves nothing.
  f.face.nAmount = 0;
  f.points.faceOutline = before;
  ASSERT_EQ(S_OK, f.effect.UpdateFeaturePoints(&f.face, &f.data, out));
  EXPECT_TRUE(out == before);

  LogCapture log;
  f.face.pFaceFPts = nullptr;
  EXPECT_EQ(E_POINTER, f.effect.UpdateFeaturePoints(&f.face, &f.data, out));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pEffectSetting->pFaceFPts is nullptr!"));
  EXPECT_EQ(E_POINTER, f.effect.UpdateFeaturePoints(nullptr, &f.data, pt));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pEffectSetting is nullptr!"));
}

TEST(FaceThinningBound, WholeImageAndTiles) {
  CFaceThinning effect;
  FeaturePoints p = FaceAt(60);
  CFaceThinningSetting s;
  s.mapEffectSetting[3].nMaskID = 3;
  s.mapEffectSetting[3].nAmount = 100;
  s.mapEffectSetting[3].pFaceFPts = &p;
  tagVxRECT bound{};
  const tagVxRECT whole{0, 0, kW, kH};
  ASSERT_EQ(S_OK, effect.GetBoundRect(kW, kH, whole, bound, &s));
  EXPECT_TRUE(bound.left == 0 && bound.top == 0 && bound.right == kW && bound.bottom == kH);

  // A tile on the left cheek: its left border's sources lie farther left.
  const tagVxRECT cheek{30, 55, 45, 75};
  ASSERT_EQ(S_OK, effect.GetBoundRect(kW, kH, cheek, bound, &s));
  EXPECT_LT(bound.left, cheek.left - 2);
  EXPECT_GE(bound.right, cheek.right + 1);
  EXPECT_GE(bound.bottom, cheek.bottom + 1);
  EXPECT_LE(bound.top, cheek.top - 1);
  PointD src;
  CFaceThinning::Query_FaceThinningPoint(kW, kH, p.lEye, p.rEye, p.mouth, p.faceOutline, 100, PointD{30, 70}, src);
  EXPECT_LE(bound.left, static_cast<int64_t>(src.x) - 1);

  // Away from the face, or for a face without points, the tile grows by one
  // pixel, clamped to the image.
  struct Case {
    tagVxRECT tile, want;
    bool bPoints;
  };
  const Case cases[] = {{{0, 0, 6, 5}, {0, 0, 7, 6}, true}, {{30, 55, 45, 75}, {29, 54, 46, 76}, false}};
  for (const Case& c : cases) {
    s.mapEffectSetting[3].pFaceFPts = c.bPoints ? &p : nullptr;
    LogCapture log;
    ASSERT_EQ(S_OK, effect.GetBoundRect(kW, kH, c.tile, bound, &s));
    EXPECT_TRUE(bound.left == c.want.left && bound.top == c.want.top && bound.right == c.want.right &&
                bound.bottom == c.want.bottom)
        << bound.left << "," << bound.top << "," << bound.right << "," << bound.bottom;
    EXPECT_EQ(!c.bPoints, log.Contains("[Assert][_ChkPtrRtn_] SFTSetting.pFaceFPts is nullptr!"));
  }
  LogCapture log;
  EXPECT_EQ(E_POINTER, effect.GetBoundRect(kW, kH, whole, bound, nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSetting is nullptr!"));
}

TEST(FaceThinningSetting, RecordAndComparisons) {
  SingleFaceThinningSetting faces[] = {{40, 7}, {0, 2}};
  FaceThinningSetting record;
  record.pSettingArray = faces;
  record.nArraySize = 2;
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_FACETHINNING;
  info.eEffectVersion = EFFECT_VERSION_7;
  CFaceThinningSetting s(record, info);
  EXPECT_EQ(FUNCTION_SET_FACETHINNING, s.eFunctionID);
  EXPECT_EQ(22, s.nSettingID);
  EXPECT_EQ(EFFECT_VERSION_7, s.eEffectVersion);
  ASSERT_EQ(2u, s.mapEffectSetting.size());
  EXPECT_EQ(40, s.mapEffectSetting[7].nAmount);
  EXPECT_EQ(nullptr, s.mapEffectSetting[7].pFaceFPts);
  EXPECT_FALSE(s.IsNoEffect());

  // Written back in ascending mask id; an array of another size is refused.
  tagTaskInfo out;
  SingleFaceThinningSetting back[2] = {};
  out.faceThinningSetting.pSettingArray = back;
  out.faceThinningSetting.nArraySize = 2;
  ASSERT_EQ(S_OK, s.GetTrTaskInfo(out));
  EXPECT_TRUE(back[0].nMaskID == 2 && back[1].nMaskID == 7 && back[1].nAmount == 40);
  out.faceThinningSetting.nArraySize = 1;
  {
    LogCapture log;
    EXPECT_EQ(E_INVALIDARG, s.GetTrTaskInfo(out));
    EXPECT_TRUE(log.Contains("[CFaceThinningSetting][GetTrTaskInfo] taskInfo.faceThinningSetting.nArraySize != "
                             "mapEffectSetting.size() !!"));
  }

  // Equal when eyes, mouth and outline agree within the tolerance; amounts
  // take no part.
  FeaturePoints a = FaceAt(60), b = FaceAt(60);
  CFaceThinningSetting x(&s), y(&s);
  for (auto* set : {&x, &y}) set->mapEffectSetting.erase(2);
  x.mapEffectSetting[7].pFaceFPts = &a;
  y.mapEffectSetting[7].pFaceFPts = &b;
  y.mapEffectSetting[7].nAmount = 90;
  EXPECT_TRUE(x.IsEqual(&y));
  b.mouth.bottomlip1.x += 0.0005;
  b.nose.left.x += 5;  // the nose and brows take no part
  b.rBrow.right.y += 4;
  EXPECT_TRUE(x.IsEqual(&y));
  b.faceOutline.lEar.bottom.y += 0.002;
  EXPECT_FALSE(x.IsEqual(&y));
  const CFaceThinningSetting empty;
  EXPECT_TRUE(x.IsEqual(static_cast<const CBaseTaskInfo*>(&empty)));  // no faces to compare
  y.mapEffectSetting[7].pFaceFPts = nullptr;
  EXPECT_FALSE(x.IsEqual(&y));
  {
    LogCapture log;
    CEyeEnlargeSetting eye;
    EXPECT_FALSE(x.IsEqual(&eye));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] pFTSetting is nullptr!"));
    EXPECT_EQ(E_INVALIDARG, x.Update(&eye));
    EXPECT_EQ(E_POINTER, x.Update(nullptr));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pEffectSetting is nullptr!"));
  }
  ASSERT_EQ(S_OK, x.Update(&s));
  EXPECT_EQ(2u, x.mapEffectSetting.size());
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_NE(nullptr, dynamic_cast<CFaceThinningSetting*>(copy.get()));
  FaceSetting* pFaces = dynamic_cast<FaceSetting*>(copy.get());
  ASSERT_NE(nullptr, pFaces);
  EXPECT_EQ(S_OK, pFaces->EraseNoEffectElement());
  EXPECT_EQ(nullptr, pFaces->GetSingleFaceSetting(2));
  EXPECT_NE(nullptr, pFaces->GetSingleFaceSetting(7));
}

}  // namespace
