// Eye-bag removal: the points below an eye and the mask rectangles, the
// mask with its stripe and SSE4.1 forms, the skin colour, the blend and the
// per-face entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FaceWarpTestKit.h"
#include "LogCapture.h"
#include "retouch/effect/face/v7/EyeBagRemoval.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "platform/HostInfo.h"

namespace {

using namespace facewarptest;

constexpr HRESULT kUnusable = static_cast<HRESULT>(0x81000101);

// A level eye 30 wide, 10 high, its nose wing 30 below its bottom.
Eye LevelEye(double cx, double cy) {
  Eye e;
  e.left = {cx - 15, cy};
  e.right = {cx + 15, cy};
  e.top = {cx, cy - 5};
  e.bottom = {cx, cy + 5};
  e.center = {cx, cy};
  return e;
}

struct Face {
  FeaturePoints points;
  CSingleFaceEyeBagRemovalSetting setting;
  Face() {
    points.lEye = LevelEye(40, 40);
    points.rEye = LevelEye(100, 40);
    points.nose.left = {55, 75};
    points.nose.right = {85, 75};
    setting.nMaskID = 1;
    setting.nAmount = 100;
    setting.pFaceFPts = &points;
  }
};

tagBufferData ZeroMask(const tagVxRECT& r) {
  tagBufferData m;
  m.nWidth = m.nStride = static_cast<int>(r.right - r.left);
  m.nHeight = static_cast<int>(r.bottom - r.top);
  m.pBuffer = static_cast<BYTE*>(std::calloc(static_cast<size_t>(m.nWidth) * m.nHeight, 1));
  return m;
}

struct Masks {
  tagVxRECT rl{}, rr{};
  tagBufferData l, r;
  ~Masks() {
    std::free(l.pBuffer);
    std::free(r.pBuffer);
  }
  HRESULT Build(CEyeBagRemoval& fx, const Face& face, int w, int h) {
    const FeaturePoints& p = face.points;
    HRESULT hr = CEyeBagRemoval::GetEyeBagRemovalMaskRect(w, h, p.lEye, p.rEye, p.nose, face.setting.dFeather, rl, rr);
    if (hr < 0) return hr;
    l = ZeroMask(rl);
    r = ZeroMask(rr);
    return fx.GenerateEyeBagMask(w, h, &face.setting, l, r, rl, rr);
  }
  std::vector<BYTE> Left() const { return {l.pBuffer, l.pBuffer + static_cast<size_t>(l.nHeight) * l.nStride}; }
};

TEST(EyeBagGeometry, PointsBelowTheEye) {
  struct Case {
    double noseY;
    double expectDy;
  } cases[] = {
      {140.0, 12.5},  // k = 3, cut to 1.25
      {115.0, 5.0},   // k = 0.5
      {105.0, -5.0},  // nose wing above the bottom: k = -0.5, no lower bound
  };
  Eye e;
  e.left = {80, 105};
  e.right = {120, 106};
  e.top = {100, 100};
  e.bottom = {102, 110};
  for (const Case& c : cases) {
    PointD cBot, lBot, rBot;
    EXPECT_EQ(S_OK, CEyeBagRemoval::m_fnGetExpandPt(0, 0, e, PointD{0, c.noseY}, cBot, lBot, rBot));
    const double k = c.expectDy / 10.0;
    EXPECT_DOUBLE_EQ(110 + c.expectDy, cBot.y) << c.noseY;
    EXPECT_DOUBLE_EQ(102 + 2 * k, cBot.x) << c.noseY;
    EXPECT_DOUBLE_EQ(105 + c.expectDy, lBot.y) << c.noseY;
    EXPECT_DOUBLE_EQ(106 + c.expectDy, rBot.y) << c.noseY;
    EXPECT_DOUBLE_EQ(120 + 2 * k, rBot.x) << c.noseY;
  }
  // A flat eye has nothing to move along: its points stay finite.
  Eye flat = e;
  flat.top.y = flat.bottom.y = 105;
  PointD cBot, lBot, rBot;
  CEyeBagRemoval::m_fnGetExpandPt(0, 0, flat, PointD{0, 90}, cBot, lBot, rBot);
  EXPECT_TRUE(std::isfinite(cBot.x) && std::isfinite(cBot.y) && std::isfinite(lBot.x) && std::isfinite(rBot.y));
}

TEST(EyeBagGeometry, MaskRectangles) {
  struct Case {
    const char* name;
    double feather;
    int imgW;
    tagVxRECT left;
  } cases[] = {
      // Level eye 30 wide, bottom 45, lower points 12.5 below: box 25..55 x 40..57.
      {"bare", 0.0, 200, {25, 40, 55, 57}},
      // 30 x 17 at 25 %: g = trunc(7.5 + 0.5) = 8.
      {"feather 25", 25.0, 200, {17, 32, 63, 65}},
      // Cut by the picture's right edge.
      {"clipped", 25.0, 60, {17, 32, 60, 65}},
  };
  for (const Case& c : cases) {
    Face f;
    tagVxRECT rl{}, rr{};
    ASSERT_EQ(S_OK, CEyeBagRemoval::GetEyeBagRemovalMaskRect(c.imgW, 200, f.points.lEye, f.points.rEye,
                                                               f.points.nose, c.feather, rl, rr))
        << c.name;
    EXPECT_EQ(c.left.left, rl.left) << c.name;
    EXPECT_EQ(c.left.top, rl.top) << c.name;
    EXPECT_EQ(c.left.right, rl.right) << c.name;
    EXPECT_EQ(c.left.bottom, rl.bottom) << c.name;
  }
  // A box 40 x 16 at feather 25 grows by 10 on each side.
  Eye e;
  e.left = {100, 92};
  e.right = {140, 92};
  e.top = {120, 85};
  e.bottom = {120, 108};
  e.center = {120, 100};
  Nose nose;
  nose.left = nose.right = {120, 108};  // k = 0: the lower points are the eye's
  tagVxRECT rl{}, rr{};
  ASSERT_EQ(S_OK, CEyeBagRemoval::GetEyeBagRemovalMaskRect(500, 500, e, e, nose, 25.0, rl, rr));
  EXPECT_EQ(90, rl.left);
  EXPECT_EQ(82, rl.top);
  EXPECT_EQ(150, rl.right);
  EXPECT_EQ(118, rl.bottom);
  // Five coinciding points: no box.
  Eye dot;
  dot.left = dot.right = dot.top = dot.bottom = dot.center = {50, 50};
  nose.left = nose.right = {50, 80};
  EXPECT_EQ(E_FAIL, CEyeBagRemoval::GetEyeBagRemovalMaskRect(500, 500, dot, e, nose, 25.0, rl, rr));
  // Eyes far outside the picture: their boxes, cut to the picture, would be
  // inverted; they come back empty, so no mask is sized from them.
  Eye far = e;
  for (PointD* p : {&far.left, &far.right, &far.top, &far.bottom, &far.center}) p->x += 1e7, p->y -= 1e7;
  nose.left = nose.right = {1e7 + 120, -1e7 + 108};
  ASSERT_EQ(S_OK, CEyeBagRemoval::GetEyeBagRemovalMaskRect(500, 500, far, far, nose, 25.0, rl, rr));
  for (const tagVxRECT& r : {rl, rr}) {
    EXPECT_EQ(0, r.right - r.left);
    EXPECT_EQ(0, r.bottom - r.top);
  }
}

TEST(EyeBagGeometry, UsableEye) {
  const Eye good = LevelEye(50, 50);
  const PointD nose{50, 80};
  EXPECT_TRUE(CEyeBagRemoval::m_fnCheckFeaturePtValid(good, nose));
  struct Case {
    const char* name;
    void (*spoil)(Eye&);
    double noseY;
  } cases[] = {
      {"left right of right", [](Eye& e) { e.left.x = e.right.x + 1; }, 80},
      {"top below bottom", [](Eye& e) { e.top.y = e.bottom.y + 1; }, 80},
      {"center below bottom", [](Eye& e) { e.center.y = e.bottom.y + 1; }, 80},
      {"top below center", [](Eye& e) { e.top.y = e.center.y + 1; }, 80},
      {"bottom below nose", [](Eye&) {}, 54},
  };
  for (const Case& c : cases) {
    Eye e = good;
    c.spoil(e);
    EXPECT_FALSE(CEyeBagRemoval::m_fnCheckFeaturePtValid(e, PointD{50, c.noseY})) << c.name;
  }
}

TEST(EyeBagMask, RadiusAndOffset) {
  EXPECT_EQ(10, CEyeBagRemoval::BlurRadius(90, 0.25));
  EXPECT_EQ(94, CEyeBagRemoval::BandOffset(10, 27));
  EXPECT_EQ(255, CEyeBagRemoval::BandOffset(27, 27));
  EXPECT_EQ(3, CEyeBagRemoval::BlurRadius(30, 0.25));
}

TEST(EyeBagMask, FeatheredBandBelowTheEye) {
  CEyeBagRemoval fx;
  Face face;
  Masks m;
  ASSERT_EQ(S_OK, m.Build(fx, face, 200, 200));
  ASSERT_NE(nullptr, m.l.pBuffer);
  ASSERT_NE(nullptr, m.r.pBuffer);
  // The band lies below the eye's bottom (y 45) and above the lower edge
  // (57.5): strong there, nothing above the eye nor far outside the box.
  auto at = [&](int x, int y) { return m.l.pBuffer[(y - m.rl.top) * m.l.nStride + (x - m.rl.left)]; };
  EXPECT_GT(at(40, 52), 200);
  EXPECT_EQ(0, at(40, 36));
  EXPECT_EQ(0, at(m.rl.left, m.rl.top));
}

TEST(EyeBagMask, FailedEyeLosesOnlyItsMask) {
  CEyeBagRemoval fx;
  Face face;
  // The bottom point at the eye's left corner: the eyelid curve's middle
  // x is 0 and cannot be built.
  face.points.lEye.bottom = {25.0, 45.0};
  face.points.lEye.top = {25.0, 35.0};
  face.points.lEye.center = {25.0, 40.0};
  Masks m;
  ASSERT_EQ(S_OK, m.Build(fx, face, 200, 200));
  EXPECT_EQ(nullptr, m.l.pBuffer);
  EXPECT_NE(nullptr, m.r.pBuffer);
  // No feather: no blur radius, so no mask, and no failure for the face.
  Face bare;
  bare.setting.dFeather = 0.0;
  Masks b;
  ASSERT_EQ(S_OK, b.Build(fx, bare, 200, 200));
  EXPECT_EQ(nullptr, b.l.pBuffer);
  EXPECT_EQ(nullptr, b.r.pBuffer);
  // A face far outside the picture: both boxes empty, so neither eye gets
  // a mask, and nothing is sized from the far coordinates.
  Face far;
  for (Eye* eye : {&far.points.lEye, &far.points.rEye})
    for (PointD* p : {&eye->left, &eye->right, &eye->top, &eye->bottom, &eye->center}) p->x += 1e7, p->y -= 1e7;
  for (PointD* p : {&far.points.nose.left, &far.points.nose.right}) p->x += 1e7, p->y -= 1e7;
  Masks f;
  ASSERT_EQ(S_OK, f.Build(fx, far, 200, 200));
  EXPECT_EQ(nullptr, f.l.pBuffer);
  EXPECT_EQ(nullptr, f.r.pBuffer);
  // Missing inputs fail before anything is filled.
  Masks z;
  z.l = ZeroMask({0, 0, 4, 4});
  EXPECT_EQ(E_POINTER, fx.GenerateEyeBagMask(0, 0, nullptr, z.l, z.l, z.rl, z.rl));
  tagBufferData none;
  LogCapture log;
  EXPECT_EQ(E_POINTER, fx.GenerateEyeBagMask(0, 0, &face.setting, z.l, none, z.rl, z.rl));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] rEyeMask.pBuffer is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert] m_fnGenerateEyeBagMask(pEffectSetting, lEyeMask, rEyeMask, rectMaskLeftEye, "
                           "rectMaskRightEye, l_cBot, l_lBot, l_rBot, r_cBot, r_lBot, r_rBot) , Error! (No return) "
                           "hr=80004003"));
}

TEST(EyeBagMask, SameOnEveryWay) {
  Face face;
  face.points.lEye.right.y = 44;  // a tilted eye
  face.points.lEye.bottom.x = 43;
  CEyeBagRemoval fx;
  Masks plain;
  WithWay(kWays[0], [&] { ASSERT_EQ(S_OK, plain.Build(fx, face, 200, 200)); });
  for (const Way& way : kWays) {
    if (way.bSSE) continue;
    Masks m;
    WithWay(way, [&] { ASSERT_EQ(S_OK, m.Build(fx, face, 200, 200)); });
    EXPECT_EQ(plain.Left(), m.Left()) << way.bStripes << way.nThreads;
  }
}

// The vector band test against the plain one on the same curves: a pixel
// may differ only where the plain band changes next to it.
TEST(EyeBagMask, VectorBandWithinOnePixel) {
  if (!vxsys::CpuAllows(vxsys::CpuFeature::kSSE41)) GTEST_SKIP();
  CEyeBagRemoval fx;
  EyeBagMaskParam p;
  Eye e = LevelEye(40, 40);
  e.right.y = 43;
  PointD cBot{40, 57}, lBot{25, 52}, rBot{55, 55};
  p.rect = {10, 20, 73, 70};
  ASSERT_TRUE(CEyeBagRemoval::MakeFrame(e, p.rect, cBot, lBot, rBot, p.frame));
  std::vector<int> upper(256), lower(256);
  for (int i = 0; i < 256; ++i) {
    upper[i] = 60 + i / 8;
    lower[i] = 200 - i / 10;
  }
  p.pUpper = upper.data();
  p.pLower = lower.data();
  p.nOffset = 20;
  const int w = 63, h = 50;
  std::vector<BYTE> a(w * h), b(w * h);
  const tagVxRECT all{0, 0, w, h};
  fx.FillEyeBagMask_Accelerator_ROIProc(a.data(), a.data(), &p, all, all, w, w, 1, 1);
  fx.FillEyeBagMask_Accelerator_ROIProc_SSE41(b.data(), b.data(), &p, all, all, w, w, 1, 1);
  int marked = 0, differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      marked += a[y * w + x] != 0;
      if (a[y * w + x] == b[y * w + x]) continue;
      ++differ;
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int yy = y + dy, xx = x + dx;
          if (yy >= 0 && yy < h && xx >= 0 && xx < w && a[yy * w + xx] != a[y * w + x]) edge = true;
        }
      // A pixel on the box's own edge may be in the inclusive vector box only.
      EXPECT_TRUE(edge || x == 0 || y == 0 || x == w - 1 || y == h - 1) << x << "," << y;
    }
  EXPECT_GT(marked, 100);
  EXPECT_LT(differ, marked / 4);
}

// ---- skin colour and blend -----------------------------------------------------

struct Picture {
  int w, h, ch;
  std::vector<PIXEL> px;
  Picture(int width, int height, int channels = 4) : w(width), h(height), ch(channels), px(width * height * channels) {}
  void Fill(PIXEL b, PIXEL g, PIXEL r) {
    for (int i = 0; i < w * h; ++i) {
      px[i * ch] = b;
      px[i * ch + 1] = g;
      px[i * ch + 2] = r;
    }
  }
  tagPixelBuffer Buffer() {
    tagPixelBuffer t;
    t.pBuffer = px.data();
    t.nWidth = w;
    t.nHeight = h;
    t.nStride = w * ch;
    t.nChannelNumber = ch;
    return t;
  }
  const PIXEL* at(int x, int y) const { return &px[(y * w + x) * ch]; }
};

TEST(EyeBagSkin, UniformSkinGivesItsColour) {
  CEyeBagRemoval fx;
  Face face;
  Picture pic(200, 200);
  pic.Fill(10000, 20000, 30000);
  tagVxRECT rl{}, rr{};
  const FeaturePoints& p = face.points;
  ASSERT_EQ(S_OK, CEyeBagRemoval::GetEyeBagRemovalMaskRect(200, 200, p.lEye, p.rEye, p.nose, 25.0, rl, rr));
  SkinColor l, r;
  ASSERT_EQ(S_OK, fx.MeasureSkinColor(pic.Buffer(), p.lEye, p.rEye, p.nose, rl, rr, l, r));
  for (const SkinColor* c : {&l, &r}) {
    EXPECT_EQ(20000, c->nIntensity);
    EXPECT_NEAR(0.5, c->dRatioR, 1e-12);
    EXPECT_NEAR(1.0 / 3, c->dRatioG, 1e-12);
    EXPECT_NEAR(30000, c->nRed, 1);
    EXPECT_NEAR(20000, c->nGreen, 1);
    EXPECT_NEAR(10000, c->nBlue, 1);
    EXPECT_TRUE(CEyeBagRemoval::IsMeasured(*c));
  }
  // Black skin gives no sample: the records stay as given.
  pic.Fill(0, 0, 0);
  SkinColor given;
  given.nRed = 7;
  SkinColor l2 = given, r2;
  ASSERT_EQ(S_OK, fx.MeasureSkinColor(pic.Buffer(), p.lEye, p.rEye, p.nose, rl, rr, l2, r2));
  EXPECT_EQ(7, l2.nRed);
  EXPECT_EQ(0.0, l2.dRatioR);
  EXPECT_FALSE(CEyeBagRemoval::IsMeasured(r2));
  tagPixelBuffer none;
  EXPECT_EQ(E_POINTER, fx.MeasureSkinColor(none, p.lEye, p.rEye, p.nose, rl, rr, l2, r2));
}

// An eye whose six points fall on one row of its frame: the box has no
// height. Its mask stays empty without a failure, and its measurement finds
// no sample while the other eye is still measured.
TEST(EyeBagSkin, FlatBoxFindsNothingAndFailsNothing) {
  CEyeBagRemoval fx;
  Eye flat = LevelEye(40, 40);
  flat.top = flat.bottom = flat.center = {40, 40};
  PointD cBot, lBot, rBot;
  CEyeBagRemoval::m_fnGetExpandPt(0, 0, flat, PointD{55, 75}, cBot, lBot, rBot);
  const tagVxRECT rect{20, 35, 60, 45};
  tagBufferData mask = ZeroMask(rect);
  EXPECT_EQ(S_OK, fx.m_fnFillEyeBagMask(mask, rect, flat, cBot, lBot, rBot, 0.25));
  ASSERT_NE(nullptr, mask.pBuffer);
  EXPECT_TRUE(std::all_of(mask.pBuffer, mask.pBuffer + 40 * 10, [](BYTE v) { return v == 0; }));
  std::free(mask.pBuffer);

  Face face;
  face.points.lEye = flat;
  Picture pic(200, 200);
  pic.Fill(10000, 20000, 30000);
  tagVxRECT rr{};
  const FeaturePoints& p = face.points;
  tagVxRECT unused{};
  ASSERT_EQ(S_OK, CEyeBagRemoval::GetEyeBagRemovalMaskRect(200, 200, LevelEye(40, 40), p.rEye, p.nose, 25.0, unused, rr));
  SkinColor l, r;
  EXPECT_EQ(S_OK, fx.MeasureSkinColor(pic.Buffer(), p.lEye, p.rEye, p.nose, rect, rr, l, r));
  EXPECT_FALSE(CEyeBagRemoval::IsMeasured(l));
  EXPECT_EQ(20000, r.nIntensity);
}

SkinColor Skin() {
  SkinColor c;
  c.dRatioR = 0.4;
  c.dRatioG = 1.0 / 3;
  c.dRatioB = 1 - c.dRatioR - c.dRatioG;
  c.nRed = 36000;
  c.nGreen = 30000;
  c.nBlue = 24000;
  c.nIntensity = 30000;
  return c;
}

TEST(EyeBagBlend, ExampleAndBrightnessFactor) {
  struct Case {
    PIXEL grey;
    double factor;
  } cases[] = {{20000, 1.0}, {45000, 1.0}, {33000, 0.2727272727}};
  const SkinColor skin = Skin();
  const double D0 = 0.800000011920929;
  for (const Way& way : kWays) {
    for (const Case& c : cases) {
      Picture in(5, 1), out(5, 1);
      in.Fill(c.grey, c.grey, c.grey);
      std::vector<BYTE> maskBytes(5, 255);
      tagBufferData mask;
      mask.pBuffer = maskBytes.data();
      mask.nWidth = mask.nStride = 5;
      mask.nHeight = 1;
      const tagVxRECT roi{0, 0, 5, 1};
      CEyeBagRemoval fx;
      tagPixelBuffer bo = out.Buffer();
      WithWay(way, [&] {
        EXPECT_EQ(S_OK, fx.m_fnApplyEyeBagRemovalBlend(in.Buffer(), bo, skin, roi, mask, roi, 100));
      });
      const double D = D0 * c.factor;
      for (int x = 0; x < 5; ++x) {
        EXPECT_NEAR(c.grey * (1 - D) + 24000 * D, out.at(x, 0)[0], 1.01) << c.grey << " " << x;
        EXPECT_NEAR(c.grey * (1 - D) + 30000 * D, out.at(x, 0)[1], 1.01) << c.grey;
        EXPECT_NEAR(c.grey * (1 - D) + 36000 * D, out.at(x, 0)[2], 1.01) << c.grey;
        EXPECT_EQ(0, out.at(x, 0)[3]);
      }
      if (c.grey == 20000 && !way.bSSE) {
        EXPECT_EQ(23200, out.at(0, 0)[0]);
        EXPECT_EQ(28000, out.at(0, 0)[1]);
        EXPECT_EQ(32800, out.at(0, 0)[2]);
      }
    }
  }
}

// A tile that cuts the mask, a varied picture and mask: every way matches
// the plain loop, the vector one within a level.
TEST(EyeBagBlend, StripesAgainstPlain) {
  const int W = 37, H = 23;
  Image pic(W, H);
  const tagVxRECT tile{0, 0, W, H};
  const tagVxRECT rectMask{5, 3, 40, 19};
  std::vector<BYTE> bytes(35 * 16);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>((i * 37) % 256);
  tagBufferData mask;
  mask.pBuffer = bytes.data();
  mask.nWidth = mask.nStride = 35;
  mask.nHeight = 16;
  SkinColor skin = Skin();
  skin.nIntensity = 20000;
  CEyeBagRemoval fx;
  auto run = [&](const Way& way, int channels) {
    Picture out(W, H, channels);
    Picture in(W, H, channels);
    for (int i = 0; i < W * H; ++i)
      for (int k = 0; k < channels; ++k) in.px[i * channels + k] = pic.px[i * 4 + k];
    tagPixelBuffer bo = out.Buffer();
    WithWay(way, [&] { EXPECT_EQ(S_OK, fx.m_fnApplyEyeBagRemovalBlend(in.Buffer(), bo, skin, tile, mask, rectMask, 70)); });
    return out.px;
  };
  for (int channels : {4, 3}) {
    const std::vector<PIXEL> plain = run(kWays[0], channels);
    for (const Way& way : kWays) {
      const std::vector<PIXEL> got = run(way, channels);
      ASSERT_EQ(plain.size(), got.size());
      int worst = 0;
      for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(plain[i] - got[i]));
      EXPECT_LE(worst, (way.bSSE && channels == 4) ? 1 : 0) << way.bStripes << way.bSSE << way.nThreads << channels;
    }
  }
}

TEST(EyeBagApply, PerFaceResults) {
  CEyeBagRemoval fx;
  Face face;
  Picture in(200, 200);
  in.Fill(20000, 20000, 20000);
  Masks m;
  ASSERT_EQ(S_OK, m.Build(fx, face, 200, 200));
  const SkinColor skin = Skin();
  const tagVxRECT whole{0, 0, 200, 200};
  auto changed = [&](const Picture& out, const tagVxRECT& r) {
    for (int64_t y = r.top; y < r.bottom; ++y)
      for (int64_t x = r.left; x < r.right; ++x)
        if (out.at(static_cast<int>(x), static_cast<int>(y))[0] != 20000) return true;
    return false;
  };
  {
    Picture out = in;
    tagPixelBuffer bo = out.Buffer();
    EXPECT_EQ(S_OK, fx.ApplyEffect(in.Buffer(), bo, &face.setting, whole, m.l, m.r, skin, skin, m.rl, m.rr));
    EXPECT_TRUE(changed(out, m.rl));
    EXPECT_TRUE(changed(out, m.rr));
  }
  {
    // A tile that meets neither mask: 1 and nothing written.
    Picture tileIn(10, 10), out(10, 10);
    tileIn.Fill(20000, 20000, 20000);
    out.Fill(20000, 20000, 20000);
    tagPixelBuffer bo = out.Buffer();
    EXPECT_EQ(S_FALSE, fx.ApplyEffect(tileIn.Buffer(), bo, &face.setting, tagVxRECT{150, 150, 160, 160}, m.l, m.r,
                                      skin, skin, m.rl, m.rr));
    EXPECT_FALSE(changed(out, tagVxRECT{0, 0, 10, 10}));
  }
  {
    // The left eye's top below its centre: only the right eye is blended.
    Face bad;
    bad.points.lEye.top.y = bad.points.lEye.center.y + 1;
    Picture out = in;
    tagPixelBuffer bo = out.Buffer();
    EXPECT_EQ(kUnusable, fx.ApplyEffect(in.Buffer(), bo, &bad.setting, whole, m.l, m.r, skin, skin, m.rl, m.rr));
    EXPECT_FALSE(changed(out, m.rl));
    EXPECT_TRUE(changed(out, m.rr));
  }
  {
    // An eye without a measured colour is left as it is.
    Picture out = in;
    tagPixelBuffer bo = out.Buffer();
    EXPECT_EQ(S_FALSE, fx.ApplyEffect(in.Buffer(), bo, &face.setting, whole, m.l, m.r, SkinColor{}, skin, m.rl, m.rr));
    EXPECT_FALSE(changed(out, m.rl));
    EXPECT_TRUE(changed(out, m.rr));
  }
  {
    // Amount 0 reads no mask.
    Face none;
    none.setting.nAmount = 0;
    Picture out = in;
    tagPixelBuffer bo = out.Buffer();
    tagBufferData empty;
    EXPECT_EQ(S_OK, fx.ApplyEffect(in.Buffer(), bo, &none.setting, whole, empty, empty, skin, skin, m.rl, m.rr));
    EXPECT_FALSE(changed(out, whole));
    // A missing mask fails that eye; the other is still blended.
    Picture out2 = in;
    tagPixelBuffer bo2 = out2.Buffer();
    EXPECT_EQ(E_POINTER, fx.ApplyEffect(in.Buffer(), bo2, &face.setting, whole, empty, m.r, skin, skin, m.rl, m.rr));
    EXPECT_TRUE(changed(out2, m.rr));
  }
  {
    Picture small(100, 200);
    tagPixelBuffer bo = small.Buffer();
    EXPECT_EQ(E_INVALIDARG, fx.ApplyEffect(in.Buffer(), bo, &face.setting, whole, m.l, m.r, skin, skin, m.rl, m.rr));
  }
}

// The mask view paints the part of the mask inside the tile: blue the
// mask's weight scaled to 16 bits, green and red 0, alpha full; elsewhere
// the tile stays. A mask beside the tile answers 1; missing buffers refuse.
TEST(EyeBagMaskView, PaintsTheMaskInsideTheTile) {
  const int w = 6, h = 4;
  std::vector<PIXEL> in(w * h * 4, 100), out(w * h * 4, 7);
  auto view = [&](std::vector<PIXEL>& v) {
    tagPixelBuffer b;
    b.pBuffer = v.data(), b.nWidth = w, b.nHeight = h, b.nStride = w * 4, b.nChannelNumber = 4;
    return b;
  };
  tagPixelBuffer src = view(in), dst = view(out);
  // The tile lies at (10, 20) of the picture; the 3 x 2 mask at (14, 21)
  // reaches one column past the tile's right edge.
  const tagVxRECT tile{10, 20, 16, 24}, rect{14, 21, 17, 23};
  const BYTE mask[] = {0, 255, 51, 128, 1, 9};
  CEyeBagRemoval effect;
  ASSERT_EQ(S_OK, effect.m_fnApplyEyeBagRemovalDebug(src, dst, tile, rect, mask, 3));
  auto at = [&](int x, int y) { return &out[(static_cast<size_t>(y) * w + x) * 4]; };
  EXPECT_EQ(0, at(4, 1)[0]);
  EXPECT_EQ(65535, at(5, 1)[0]);
  EXPECT_EQ(32896, at(4, 2)[0]);  // trunc(128 / 255 x 65535)
  EXPECT_EQ(257, at(5, 2)[0]);
  for (int c = 1; c < 3; ++c) EXPECT_EQ(0, at(5, 2)[c]);
  EXPECT_EQ(65535, at(4, 1)[3]);
  EXPECT_EQ(7, at(3, 1)[0]);
  EXPECT_EQ(7, at(4, 0)[3]);
  EXPECT_EQ(1, effect.m_fnApplyEyeBagRemovalDebug(src, dst, tile, tagVxRECT{16, 20, 19, 22}, mask, 3));
  EXPECT_EQ(E_POINTER, effect.m_fnApplyEyeBagRemovalDebug(src, dst, tile, rect, nullptr, 3));
}

}  // namespace
