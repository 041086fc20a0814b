#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "kit/TestSwitches.h"
#include "imaging/tone/CurveTableAdjuster.h"
#include "retouch/effect/detail/Sharpness.h"

namespace {

TEST(SharpnessCurveMaskTest, PivotsAtBothBoundaries) {
  const SharpCurvePivots p = CSharpness::CurveMaskPivots(65535, 50);
  const int x[] = {0, 17767, 32767, 47767, 65535}, y[] = {0, 2767, 32767, 62767, 65535};
  const double s[] = {0, 0.99993, 2.49987, 1.32782, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(p.x[i], x[i]) << i;
    EXPECT_EQ(p.y[i], y[i]) << i;
    EXPECT_NEAR(p.s[i], s[i], 1e-5) << i;
  }
  const SharpCurvePivots q = CSharpness::CurveMaskPivots(255, 50);
  const int x8[] = {0, 0, 127, 255, 255}, y8[] = {0, -129, 127, 0, 255};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(q.x[i], x8[i]) << i;
    EXPECT_EQ(q.y[i], y8[i]) << i;
  }
}

TEST(SharpnessCurveMaskTest, TableRisesWithinRangeForEveryMask) {
  // The stated range in steps of 5, and values a script can send beyond it.
  std::vector<int> masks = {INT_MIN, -10000, 10000, INT_MAX};
  for (int nMask = 0; nMask <= 100; nMask += 5) masks.push_back(nMask);
  for (int B : {255, 65535}) {
    std::vector<int32_t> table(static_cast<size_t>(B) + 1);
    for (int nMask : masks) {
      SCOPED_TRACE(::testing::Message() << "boundary " << B << " mask " << nMask);
      const SharpCurvePivots p = CSharpness::CurveMaskPivots(B, nMask);
      CSharpness::FillCurveTable(p, B, table.data());
      EXPECT_EQ(table[static_cast<size_t>(B)], B);
      int bad = 0;
      bad += table[0] < 0 || table[0] > B;
      for (int v = 1; v <= B; ++v) bad += table[v] < table[v - 1] || table[v] < 0 || table[v] > B;
      EXPECT_EQ(bad, 0);
    }
  }
  // Far beyond the range the pivots saturate: the ends of int fold as a
  // value of ten thousand does.
  for (int B : {255, 65535})
    for (const auto& [end, far] : {std::pair{INT_MAX, 10000}, std::pair{INT_MIN, -10000}}) {
      const SharpCurvePivots a = CSharpness::CurveMaskPivots(B, end), b = CSharpness::CurveMaskPivots(B, far);
      for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a.x[i], b.x[i]) << B << " " << end << " " << i;
        EXPECT_EQ(a.y[i], b.y[i]) << B << " " << end << " " << i;
      }
    }
  // An ordinary curve passes through its pivots.
  std::vector<int32_t> table(65536);
  const SharpCurvePivots p = CSharpness::CurveMaskPivots(65535, 50);
  CSharpness::FillCurveTable(p, 65535, table.data());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(table[static_cast<size_t>(p.x[i])], p.y[i]) << i;
}

TEST(SharpnessCurveMaskTest, OrdinaryPivotsGoThroughTheC1Spline) {
  // Pivots that rise through the range: the table is the curve engine's C1
  // spline through them, entry for entry.
  for (int nMask : {40, 50, 60}) {
    SCOPED_TRACE(nMask);
    const SharpCurvePivots p = CSharpness::CurveMaskPivots(65535, nMask);
    std::vector<int32_t> table(65536, -1);
    CSharpness::FillCurveTable(p, 65535, table.data());
    CBasicAdjuster spline(C1SPLINE_STRATEGY, RGB_STRATEGY);
    ASSERT_EQ(S_OK, spline.SetBoundary(65535));
    ASSERT_EQ(S_OK, spline.SetPivotPointEx(p.x, p.y, p.s, 5));
    int differ = 0;
    for (int v = 0; v <= 65535; ++v) differ += table[static_cast<size_t>(v)] != spline.GetTable()[v];
    EXPECT_EQ(differ, 0);
  }
}

// A banded mask over a dense edge array of w by h.
std::vector<PIXEL> BandedMask(const std::vector<int>& edges, int w, int h, double dBound, int nMask) {
  tagPixelBuffer src;
  src.nWidth = w;
  src.nHeight = h;
  src.nChannelBoundary = 65535;
  std::vector<PIXEL> mask(edges.size(), 7);
  const CSharpness effect;
  EXPECT_EQ(effect.m_fnGenMaskImageSRGB(src, edges.data(), mask.data(), dBound, nMask), S_OK);
  return mask;
}

TEST(SharpnessBandedMaskTest, BandsDensityAndGain) {
  // unit = dBound * 0.8 / 100 = 1; one edge value over a 9 x 9 field; the
  // centre reads its window of 7 x 7.
  struct Band {
    int edgeTenfold;
    int level;
  };
  const Band bands[] = {{100, 65535}, {95, 65535 - 6553}, {5, 5}};
  for (const Band& b : bands) {
    SCOPED_TRACE(b.edgeTenfold);
    const std::vector<PIXEL> mask = BandedMask(std::vector<int>(81, b.edgeTenfold), 9, 9, 125, 10);
    const int gained = std::min(65535, static_cast<int>(b.level * 1.2));
    EXPECT_EQ(mask[4 * 9 + 4], gained);
  }

  // One strong pixel in the window is isolated (1 / 9 < 0.2); two survive.
  std::vector<int> edges(81, 0);
  edges[4 * 9 + 4] = 200;
  EXPECT_EQ(BandedMask(edges, 9, 9, 125, 20)[4 * 9 + 4], 0);
  edges[4 * 9 + 5] = 200;
  const std::vector<PIXEL> two = BandedMask(edges, 9, 9, 125, 20);
  EXPECT_EQ(two[4 * 9 + 4], static_cast<int>(2 * 65535 / 49 * 1.2));
  // A mask value at the low end of int has no band: nothing is masked in.
  EXPECT_EQ(BandedMask(std::vector<int>(81, 100), 9, 9, 125, INT_MIN)[4 * 9 + 4], 65535);

  EXPECT_EQ(CSharpness::MaskGain(60000, 65535), 65535);
  EXPECT_EQ(CSharpness::MaskGain(1000, 65535), 1200);
  EXPECT_EQ(CSharpness::MaskGain(0, 65535), 0);

  LogCapture log;
  tagPixelBuffer src;
  const CSharpness effect;
  std::vector<PIXEL> mask(1);
  EXPECT_EQ(effect.m_fnGenMaskImageSRGB(src, nullptr, mask.data(), 1, 1), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pEdgeSrc is nullptr!"));
}

// The banded mask on planes with padded rows, its three passes in column
// stripes on pools of 1, 2 and every core or on this thread, equals the
// dense-array form; the padding of the mask plane is never written.
TEST(SharpnessBandedMaskTest, PlanesInStripesEqualTheDenseForm) {
  const int w = 29, h = 17, pad = 5;
  std::vector<int> dense(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < dense.size(); ++i) dense[i] = static_cast<int>((i * 7919) % 4000) - 2000;
  const std::vector<PIXEL> expected = BandedMask(dense, w, h, 125, 20);
  std::vector<int> edges(static_cast<size_t>(w + pad) * h, 0);
  for (int y = 0; y < h; ++y) std::copy_n(&dense[static_cast<size_t>(y) * w], w, &edges[static_cast<size_t>(y) * (w + pad)]);
  tagPixelBuffer src;
  src.pBuffer = reinterpret_cast<PIXEL*>(edges.data());  // only its boundary is read
  src.nWidth = w, src.nHeight = h, src.nChannelBoundary = 65535;
  tagIntPixelBuffer edge;
  edge.pBuffer = edges.data(), edge.nWidth = w, edge.nHeight = h, edge.nStride = w + pad;
  pipelinekit::ScopedSwitches restore;
  const CSharpness effect;
  for (bool bStripes : {false, true})
    for (int threads : {1, 2, 0}) {
      SCOPED_TRACE(::testing::Message() << "stripes " << bStripes << " threads " << threads);
      RetouchModuleInfo::s_bEnableSBMT = bStripes;
      pipelinekit::SetPoolThreads(threads);
      std::vector<PIXEL> planar(static_cast<size_t>(w + pad) * h, 7);
      tagPixelBuffer mask;
      mask.pBuffer = planar.data(), mask.nWidth = w, mask.nHeight = h, mask.nStride = w + pad;
      ASSERT_EQ(S_OK, effect.m_fnGenMaskImageSRGB(src, edge, mask, 125, 20));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w + pad; ++x)
          ASSERT_EQ(x < w ? expected[static_cast<size_t>(y) * w + x] : PIXEL{7},
                    planar[static_cast<size_t>(y) * (w + pad) + x])
              << x << "," << y;
    }
}

// The curve mask: weak edges give no mask, strong ones a full mask, the
// step between them softened; no mask asked for leaves the plane alone.
TEST(SharpnessCurveMaskTest, StrongEdgesGetTheFullMaskWeakOnesNone) {
  const int W = 16, H = 8;
  std::vector<PIXEL> luma(W * H, 1000), mask(W * H, 7);
  std::vector<int> edges(W * H, 0);
  for (int y = 0; y < H; ++y) {
    for (int x = W / 2; x < W; ++x) edges[y * W + x] = (x + y) % 2 ? 20000 : -20000;
  }
  tagPixelBuffer lumaBuf, maskBuf;
  lumaBuf.pBuffer = luma.data();
  maskBuf.pBuffer = mask.data();
  for (tagPixelBuffer* b : {&lumaBuf, &maskBuf}) {
    b->nWidth = W;
    b->nHeight = H;
    b->nStride = W;
    b->nChannelBoundary = 65535;
  }
  tagIntPixelBuffer edgeBuf;
  edgeBuf.pBuffer = edges.data();
  edgeBuf.nWidth = W;
  edgeBuf.nHeight = H;
  edgeBuf.nStride = W;
  const CSharpness effect;
  CSharpenSetting setting;
  tagSharpnessInfo info{};
  info.dBound = 1000.0;
  setting.m_Setting.nMask = 0;
  EXPECT_EQ(effect.GetSharpenessMask(lumaBuf, edgeBuf, maskBuf, setting, info), S_OK);
  EXPECT_EQ(mask, std::vector<PIXEL>(W * H, 7));
  setting.m_Setting.nMask = 50;
  ASSERT_EQ(effect.GetSharpenessMask(lumaBuf, edgeBuf, maskBuf, setting, info), S_OK);
  for (int y = 0; y < H; ++y) {
    EXPECT_EQ(mask[y * W + 1], 0) << y;
    EXPECT_EQ(mask[y * W + W - 2], 65535) << y;
    EXPECT_GT(mask[y * W + W / 2], mask[y * W + W / 2 - 1]) << y;
  }
  // The edge pass in column stripes gives the same mask as on this thread.
  pipelinekit::ScopedSwitches restore;
  const std::vector<PIXEL> inlineMask = mask;
  for (bool bStripes : {false, true}) {
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    std::fill(mask.begin(), mask.end(), 7);
    ASSERT_EQ(effect.GetSharpenessMask(lumaBuf, edgeBuf, maskBuf, setting, info), S_OK);
    EXPECT_EQ(inlineMask, mask) << bStripes;
  }
}

}  // namespace
