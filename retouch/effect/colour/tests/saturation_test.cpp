// The saturation and vibrance curves, the saturation control's paths (fast
// fixed point plain and four pixels a step, the double references, the
// 255-boundary route), calls at once on one control, and the automatic
// proposal.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "MaskTestTiles.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/colour/SaturationControl.h"
#include "retouch/common/LABColorContext.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

// Restores the SIMD level a test forces.
struct ScopedSSE {
  int32_t saved = RetouchModuleInfo::s_nSSEVersion;
  explicit ScopedSSE(bool bOn) { RetouchModuleInfo::s_nSSEVersion = bOn ? std::max<int32_t>(saved, 5) : 0; }
  ~ScopedSSE() { RetouchModuleInfo::s_nSSEVersion = saved; }
};

const CSaturationControl& Control() {
  static const CSaturationControl s_control;
  return s_control;
}

const CLABColorContext& Lab() {
  static const CLABColorContext s_lab;
  return s_lab;
}

CSaturationSetting Setting(int s) {
  tagSaturationSetting r;
  r.nSaturation = s;
  return CSaturationSetting(r);
}

std::vector<double> LabOf(const PIXEL* p) {
  const double rgb[3] = {double(p[2]), double(p[1]), double(p[0])};
  std::vector<double> lab(3);
  Lab().ConvertToLAB_D50(rgb, lab.data(), 65535);
  return lab;
}

// Moderate colours that stay inside the working space when their chroma
// doubles.
TestTile Muted(int w, int h, uint32_t seed) {
  TestTile t = RandomTile(w, h, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      PIXEL* p = t.at(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<PIXEL>(20000 + p[c] / 8);
    }
  return t;
}

void ExpectAlphaKept(const TestTile& out) {
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) ASSERT_EQ(out.at(x, y)[3], 0x1234) << x << "," << y;
}

}  // namespace

TEST(SaturationCurves, ControlPointsAndTables) {
  struct Case {
    double s;
    int x, y;
  } cases[] = {{100, 32768, 65535}, {50, 49151, 65535}, {-50, 65535, 32768}, {-100, 65535, 0}};
  for (const Case& c : cases) {
    CSaturationAdjuster curve;
    ASSERT_EQ(curve.SetSaturation(c.s), S_OK) << c.s;
    std::vector<int> x, y;
    curve.GetControlPoints(x, y);
    ASSERT_FALSE(x.empty());
    EXPECT_EQ(x.back(), c.x) << c.s;
    EXPECT_EQ(y.back(), c.y) << c.s;
    // The table is the gain through the origin, clamped to the boundary.
    const double gain = double(c.y) / c.x;
    for (int v : {0, 1000, 20000, 40000, 65535})
      EXPECT_NEAR(curve.GetTable()[v], std::min(65535.0, v * gain), 1.0) << c.s << " at " << v;
  }
}

TEST(SaturationCurves, RefusedValuesKeepTheTable) {
  CSaturationAdjuster curve;
  ASSERT_EQ(curve.SetSaturation(50), S_OK);
  const std::vector<int> before(curve.GetTable(), curve.GetTable() + 65536);
  EXPECT_EQ(curve.SetSaturation(100.5), E_INVALIDARG);
  EXPECT_EQ(curve.SetSaturation(-100.5), E_INVALIDARG);
  EXPECT_EQ(std::vector<int>(curve.GetTable(), curve.GetTable() + 65536), before);
  ASSERT_EQ(curve.SetCurveStrategy(CARDINAL_STRATEGY), S_OK);
  EXPECT_EQ(curve.SetSaturation(20), E_NOTIMPL);
}

TEST(SaturationCurves, Vibrance) {
  CVibranceAdjuster curve;
  std::vector<int> x, y;
  ASSERT_EQ(curve.SetVibrance(50), S_OK);
  curve.GetControlPoints(x, y);
  ASSERT_EQ(x.size(), 3u);
  EXPECT_EQ(x[1], 28672);
  EXPECT_EQ(y[1], 49151);
  ASSERT_EQ(curve.SetVibrance(-50), S_OK);
  x.clear(), y.clear();  // the strategy appends
  curve.GetControlPoints(x, y);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[1], 65535);
  EXPECT_EQ(y[1], 49151);
  ASSERT_EQ(curve.SetVibrance(0), S_OK);
  for (int v : {0, 12345, 65535}) EXPECT_EQ(curve.GetTable()[v], v);
  EXPECT_EQ(curve.SetVibrance(101), E_INVALIDARG);
}

TEST(SaturationControl, NoEffectAndWeights) {
  for (int s : {0, 101, -101, 1000}) EXPECT_TRUE(CSaturationControl::IsNoEffect(Setting(s))) << s;
  for (int s : {1, -1, 100, -100}) EXPECT_FALSE(CSaturationControl::IsNoEffect(Setting(s))) << s;
  const CSaturationControl& c = Control();
  ASSERT_NE(c.LWeights(), nullptr);
  EXPECT_EQ(c.LWeights()[0], 3);
  EXPECT_EQ(c.LWeights()[128], 255);
  EXPECT_EQ(c.LWeights()[255], 255);
  EXPECT_NEAR(c.LWeightsD()[0], std::exp(-4.5), 1e-12);
  EXPECT_DOUBLE_EQ(c.LWeightsD()[50], 1.0);
  EXPECT_DOUBLE_EQ(c.LWeightsD()[100], 1.0);
}

// +100 doubles the LAB chroma, -100 leaves a grey of the same lightness,
// +50 gives 1.5 on the fast path and the curve's 4/3 on the reference; alpha
// is never written. Both SIMD levels, stripes on and off.
TEST(SaturationControl, ChromaOfTheFastAndReferencePaths) {
  pipelinekit::ScopedSwitches switches;
  const TestTile src = Muted(13, 5, 41);
  for (bool bSSE : {false, true}) {
    ScopedSSE sse(bSSE);
    for (bool bStripes : {false, true}) {
      RetouchModuleInfo::s_bEnableSBMT = bStripes;
      struct Case {
        int s;
        double gain;
        bool bReference;
      } cases[] = {{100, 2.0, false}, {50, 1.5, false}, {-50, 0.5, false}, {-100, 0.0, false},
                   {50, 65535.0 / 49151, true}, {-50, 0.5, true}};
      for (const Case& k : cases) {
        TestTile out = src;
        for (int y = 0; y < out.height; ++y)
          for (int x = 0; x < out.width; ++x) out.at(x, y)[0] = out.at(x, y)[1] = out.at(x, y)[2] = 0;
        TestTile inTile = src;
        tagPixelBuffer in = inTile.Buffer(), dst = out.Buffer();
        CSaturationControl local;
        if (k.bReference) {
          local.SetBoundary(65535);
          local.SetSaturation(k.s);
          ASSERT_EQ(k.s > 0 ? local.ApplySaturationProPhotoRGB_LAB(in, dst) : local.ApplySaturationProPhotoRGB_LUV(in, dst),
                    S_OK);
        } else {
          ASSERT_EQ(Control().SetSaturationEffect(in, dst, Setting(k.s)), S_OK);
        }
        ExpectAlphaKept(out);
        for (int y = 0; y < src.height; ++y)
          for (int x = 0; x < src.width; ++x) {
            const std::vector<double> a = LabOf(src.at(x, y)), b = LabOf(out.at(x, y));
            const double c0 = std::hypot(a[1], a[2]), c1 = std::hypot(b[1], b[2]);
            SCOPED_TRACE(testing::Message() << "s " << k.s << " sse " << bSSE << " stripes " << bStripes << " at "
                                            << x << "," << y);
            // LUV and LAB chroma differ in scale, not in how a gain moves them
            // for these muted colours.
            EXPECT_NEAR(c1, c0 * k.gain, 0.6 + 0.04 * c0);
            EXPECT_NEAR(b[0], a[0], 0.3);
            if (k.gain == 0) {
              EXPECT_NEAR(out.at(x, y)[0], out.at(x, y)[1], 2);
              EXPECT_NEAR(out.at(x, y)[1], out.at(x, y)[2], 2);
            }
          }
      }
    }
  }
}

// The four-pixel forms stay within a unit of the plain ones (a unit of the
// fixed-point LUV scale moves a channel by up to 3 where the weights
// scale the boost); the one to three pixels at a row's end take the plain
// arithmetic exactly.
TEST(SaturationControl, FourPixelFormsAgainstPlain) {
  pipelinekit::ScopedSwitches switches;
  RetouchModuleInfo::s_bEnableSBMT = false;
  if (RetouchModuleInfo::s_nSSEVersion < 5) GTEST_SKIP() << "no SSE4.1";
  const TestTile src = RandomTile(23, 6, 99);
  for (int s : {37, 100, -35, -100}) {
    for (bool bLUVBoost : {false, true}) {
      if (bLUVBoost && s < 0) continue;
      TestTile plain = src, quad = src;
      TestTile inTile = src;
      tagPixelBuffer in = inTile.Buffer(), a = plain.Buffer(), b = quad.Buffer();
      CSaturationControl c;
      c.SetSaturation(s);
      auto run = [&](tagPixelBuffer& dst) {
        return bLUVBoost ? c.ApplySaturationProPhotoRGB_FastLUV(in, dst) : c.ApplySaturationProPhotoRGB(in, dst);
      };
      {
        ScopedSSE off(false);
        ASSERT_EQ(run(a), S_OK);
      }
      {
        ScopedSSE on(true);
        ASSERT_EQ(run(b), S_OK);
      }
      int worst = 0;
      for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
          for (int ch = 0; ch < 4; ++ch) {
            const int d = std::abs(int(plain.at(x, y)[ch]) - int(quad.at(x, y)[ch]));
            if (x >= 20) {
              ASSERT_EQ(d, 0) << "tail " << x << "," << y << " s " << s;
            }
            worst = std::max(worst, d);
          }
      EXPECT_LE(worst, bLUVBoost ? 3 : 1) << "s " << s << " luv boost " << bLUVBoost;
    }
  }
}

TEST(SaturationControl, BoundaryOf255TakesTheSRGBRoute) {
  pipelinekit::ScopedSwitches switches;
  TestTile src = RandomTile(9, 4, 5);
  for (PIXEL& v : src.px)
    if (v != 0x1234) v &= 0xFF;
  TestTile viaTask = src, direct = src;
  tagPixelBuffer in = src.Buffer(), a = viaTask.Buffer(), b = direct.Buffer();
  in.nChannelBoundary = 255;
  ASSERT_EQ(Control().SetSaturationEffect(in, a, Setting(60)), S_OK);
  CSaturationControl c;
  c.SetBoundary(255);
  c.SetSaturation(60);
  ASSERT_EQ(c.ApplySaturation(in, b), S_OK);
  EXPECT_EQ(viaTask.px, direct.px);
  EXPECT_NE(viaTask.px, src.px);
  ExpectAlphaKept(viaTask);
  for (PIXEL v : viaTask.px) ASSERT_TRUE(v <= 255 || v == 0x1234);
}

TEST(SaturationControl, NullBuffersWriteNothing) {
  TestTile t = RandomTile(3, 2, 1);
  tagPixelBuffer in = t.Buffer(), none = t.Buffer();
  none.pBuffer = nullptr;
  EXPECT_EQ(Control().SetSaturationEffect(none, in, Setting(20)), E_POINTER);
  EXPECT_EQ(Control().SetSaturationEffect(in, none, Setting(-20)), E_POINTER);
  EXPECT_EQ(Control().SetSaturationEffect_OCL(in, in, Setting(20)), E_POINTER);  // no device memory
}

// Blocks of one processor run at once on one control: every call keeps its
// own slider and boundary.
TEST(SaturationControl, CallsAtOnceOnOneControl) {
  pipelinekit::ScopedSwitches switches;
  RetouchModuleInfo::s_bEnableSBMT = false;
  const TestTile src = RandomTile(17, 9, 3);
  const int sliders[4] = {80, -60, 25, -100};
  std::vector<TestTile> expected;
  for (int s : sliders) {
    TestTile in = src, out = src;
    tagPixelBuffer i = in.Buffer(), o = out.Buffer();
    ASSERT_EQ(Control().SetSaturationEffect(i, o, Setting(s)), S_OK);
    expected.push_back(out);
  }
  std::vector<TestTile> outs(4, src), ins(4, src);
  std::vector<std::thread> threads;
  std::vector<HRESULT> results(4, E_FAIL);
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (int round = 0; round < 20 && results[k] != S_FALSE; ++round) {
        tagPixelBuffer i = ins[k].Buffer(), o = outs[k].Buffer();
        results[k] = Control().SetSaturationEffect(i, o, Setting(sliders[k]));
        if (results[k] != S_OK || outs[k].px != expected[k].px) results[k] = S_FALSE;
      }
    });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(results[k], S_OK) << "slider " << sliders[k];
}

// ---- automatic saturation ----

namespace {
TestTile Pixels(std::initializer_list<std::array<int, 3>> rgb) {
  TestTile t;
  t.width = static_cast<int>(rgb.size());
  t.height = 1;
  t.stride = 4 * t.width;
  for (const auto& c : rgb) t.px.insert(t.px.end(), {PIXEL(c[2]), PIXEL(c[1]), PIXEL(c[0]), 0x1234});
  return t;
}
int Proposal(TestTile t, int nBefore = -7) {
  tagSaturationSetting s;
  s.nSaturation = nBefore;
  tagPixelBuffer b = t.Buffer();
  EXPECT_EQ(Control().GetAutoSaturation(b, s), S_OK);
  return s.nSaturation;
}
}  // namespace

TEST(AutoSaturation, Proposals) {
  // One kept pixel with rg 3000 and yb 0 (R 13000, G 10000, B 11500): M = 3000.
  EXPECT_EQ(Proposal(Pixels({{13000, 10000, 11500}, {500, 500, 500}})), 26);
  // rg 2551 is kept, rg 2550 with yb 0 is not.
  EXPECT_NE(Proposal(Pixels({{10000, 7449, 8725}})), -7);
  EXPECT_EQ(Proposal(Pixels({{10000, 7450, 8725}})), -7);
  // Nothing but near-neutral pixels: the caller's value stays.
  EXPECT_EQ(Proposal(Pixels({{100, 200, 300}, {40000, 41000, 39000}})), -7);
  // Strong colour everywhere.
  EXPECT_EQ(Proposal(Pixels({{65535, 0, 0}, {0, 0, 65535}})), 0);
}

TEST(AutoSaturation, EmptyImageKeepsTheOutput) {
  TestTile t;
  t.px.assign(4, 0);
  t.width = 0, t.height = 0, t.stride = 4;
  EXPECT_EQ(Proposal(t, 12), 12);
}
