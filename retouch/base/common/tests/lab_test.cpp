/*
 * Tests the conversions between RGB and LAB in three forms: a double-precision pair, a fast
 * integer pair and an SSE4.1 pair working on four pixels. One shared context serves the tests.
 * Fixed vectors and extreme inputs pin the integer pair, which then acts as the reference for the
 * SSE4.1 pair over the 8-bit colour cube. That sweep collects its worst differences per chunk and
 * merges them through atomics. Scaling of too-bright colours, the self test and null handling are
 * checked separately.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>

#include "ColorTestKit.h"
#include "retouch/common/LABColorContext.h"
#include "LogCapture.h"

namespace {

// Built once on first use, with initialisation that is thread-safe by the language. Callers share
// it, so it is handed out as const.
const CLABColorContext& Context() {
  static const CLABColorContext s_context;
  return s_context;
}

using Lab = std::array<int32_t, 3>;
using RGB = std::array<PIXEL, 3>;

Lab ToLab(RGB rgb) {
  Lab lab{};
  // EXPECT and not ASSERT: the fatal macros return without a value and so do not compile in a
  // function that returns one.
  EXPECT_EQ(Context().FastRGB48toLAB(rgb.data(), lab.data()), S_OK);
  return lab;
}

RGB FromLab(Lab lab) {
  RGB rgb{};
  EXPECT_EQ(Context().FastLABtoRGB48(lab.data(), rgb.data()), S_OK);
  return rgb;
}

// Raises worst to value without a lock. A failed exchange reloads seen, so the condition is tested
// against the newer maximum: with value 5 and seen 3, if another thread stores 7 first, seen
// becomes 7 and the loop ends.
template <typename A>
void UpdateMax(std::atomic<int>& worst, A value) {
  int seen = worst.load();
  while (value > seen && !worst.compare_exchange_weak(seen, static_cast<int>(value))) {
  }
}

}  // namespace

TEST(RetouchLAB, KnownVectors) {
  EXPECT_EQ(ToLab({0, 0, 0}), (Lab{0, 0, 0}));
  EXPECT_EQ(ToLab({65535, 65535, 65535}), (Lab{65534, 5, -2}));
  // The input is the forward result for white, so this also shows the round-trip error: green
  // returns as 65529.
  EXPECT_EQ(FromLab({65534, 5, -2}), (RGB{65535, 65529, 65534}));
  EXPECT_EQ(FromLab({0, 0, 0}), (RGB{0, 0, 0}));
}

TEST(RetouchLAB, BrightColoursKeepTheirHue) {
  // Lightness at the top and a strong a: red comes back above 65535 and the
  // three channels are scaled together, not clipped one by one.
  const Lab lab{65535, 60000, 0};
  const RGB rgb = FromLab(lab);
  EXPECT_EQ(rgb[0], 65535);
  double r, g, b;
  {
    const auto* U = Context().LAB2XYZTable();
    // For L = 65535 this is 76020.6 / 1.16 + 0.5 = 65535.5, cut to 65535. X is then read at 65535
    // + 60000 / 5 = 77535; b is 0, so Z shares Y's index.
    const int iy = static_cast<int>(std::trunc((lab[0] + 10485.6) / 1.16 + 0.5));
    const double X = U[iy + lab[1] / 5], Y = U[iy], Z = U[iy];
    r = 1.2977854 * X - 0.2556075 * Y - 0.0421779 * Z;
    g = -0.5251131 * X + 1.5081673 * Y + 0.0169457 * Z;
    b = Z;
  }
  // Precondition for the rest: unless red exceeds the range, no scaling takes place and the two
  // checks below prove nothing about it.
  ASSERT_GT(r, 65535);
  EXPECT_NEAR(rgb[1], g * 65535 / r, 1.0);
  EXPECT_NEAR(rgb[2], b * 65535 / r, 1.0);
}

TEST(RetouchLAB, IndicesOutsideTheTableStayInside) {
  // Very negative a or b take the linear branch; far positive ones the
  // table's own rule. Neither reads outside the table (ASan watches).
  for (const Lab lab : {Lab{30000, -400000, 0}, Lab{30000, 0, 400000}, Lab{30000, 900000, 0},
                        Lab{30000, 0, -900000}, Lab{-70000, 0, 0}, Lab{400000, 0, 0}}) {
    const RGB rgb = FromLab(lab);
    for (PIXEL v : rgb) EXPECT_LE(v, 65535);
    // The SSE4.1 form takes lightness as 16 bits. Without the clamp 400000 would wrap to 6784
    // instead of becoming 65535.
    alignas(16) PIXEL L[4] = {static_cast<PIXEL>(std::clamp(lab[0], 0, 65535)), 0, 0, 0};
    alignas(16) int32_t a[4] = {lab[1], 0, 0, 0}, b[4] = {lab[2], 0, 0, 0};
    PIXEL out[16];
    EXPECT_EQ(Context().FastLABtoRGB48_SSE41(L, a, b, out), S_OK);
  }
  // A very negative index: the linear formula, not the table.
  const RGB dark = FromLab({0, -100000, 0});
  EXPECT_EQ(dark[2], 0);
}

TEST(RetouchLAB, ExactPairIsConsistentAndLimited) {
  const auto& ctx = Context();
  const double white[3] = {65535, 65535, 65535};
  double lab[3], back[3];
  ASSERT_EQ(ctx.ConvertToLAB_D50(white, lab, 65535), S_OK);
  // This pair works in doubles with lightness 0..100, and the last argument is the RGB value that
  // stands for full intensity. White must therefore give 100, 0, 0.
  EXPECT_NEAR(lab[0], 100.0, 1e-3);
  EXPECT_NEAR(lab[1], 0.0, 0.01);
  EXPECT_NEAR(lab[2], 0.0, 0.01);
  const double colour[3] = {40000, 12000, 3000};
  ASSERT_EQ(ctx.ConvertToLAB_D50(colour, lab, 65535), S_OK);
  ASSERT_EQ(ctx.ConvertFromLAB_D50(lab, back, 65535), S_OK);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], colour[c], 0.5);
  // Far outside the gamut: every channel within 0..scale.
  const double wild[3] = {50, 120, -130};
  ASSERT_EQ(ctx.ConvertFromLAB_D50(wild, back, 1.0), S_OK);
  for (double v : back) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
}

// SSE4.1 against the integer pair over every 8-bit triple widened to 16 bits,
// rows of an odd width converted in groups of four with a plain tail.
TEST(RetouchLAB, SSE41MatchesPlainOverAllTriples) {
  const auto& ctx = Context();
  std::atomic<int> worstL{0}, worstAB{0}, worstRGB{0}, worstTrip{0};
  std::atomic<uint64_t> alphaNotZero{0};
  colortest::ForEachChunk([&](uint32_t first) {
    const std::vector<PIXEL> image = colortest::ChunkImage(first, 257);
    const int w = colortest::kChunkWidth, h = colortest::kChunkHeight;
    // Plain per-chunk maxima; the shared atomics are touched once, when the chunk is done.
    int dL = 0, dAB = 0, dRGB = 0, dTrip = 0;
    uint64_t alpha = 0;
    for (int y = 0; y < h; ++y) {
      const PIXEL* row = image.data() + static_cast<size_t>(y) * w * 4;
      int x = 0;
      for (; x + 4 <= w; x += 4) {
        PIXEL L[4];
        int32_t a[4], b[4];
        ctx.FastRGB48toLAB_SSE41(row + 4 * x, L, a, b);
        PIXEL back[16];
        ctx.FastLABtoRGB48_SSE41(L, a, b, back);
        for (int i = 0; i < 4; ++i) {
          const PIXEL* px = row + 4 * (x + i);
          // Image pixels are stored blue, green, red, alpha, while the plain functions take red
          // first.
          const RGB rgb{px[2], px[1], px[0]};
          Lab lab;
          ctx.FastRGB48toLAB(rgb.data(), lab.data());
          dL = std::max(dL, std::abs(lab[0] - L[i]));
          dAB = std::max({dAB, std::abs(lab[1] - a[i]), std::abs(lab[2] - b[i])});
          // The plain inverse gets the SSE4.1 forward result, so dRGB measures the inverse alone
          // and not the forward difference on top.
          const Lab sseLab{L[i], a[i], b[i]};
          RGB plain;
          ctx.FastLABtoRGB48(sseLab.data(), plain.data());
          for (int c = 0; c < 3; ++c) {
            // 2 - c undoes the channel order: red (c = 0) is at offset 2, blue (c = 2) at offset
            // 0.
            dRGB = std::max(dRGB, std::abs(int(plain[c]) - int(back[4 * i + 2 - c])));
            dTrip = std::max(dTrip, std::abs(int(rgb[c]) - int(back[4 * i + 2 - c])));
          }
          alpha += back[4 * i + 3] != 0;
        }
      }
      // Pixels left over from the groups of four go through the plain pair and count towards the
      // round trip only.
      for (; x < w; ++x) {
        const PIXEL* px = row + 4 * x;
        const RGB rgb{px[2], px[1], px[0]};
        Lab lab;
        RGB back;
        ctx.FastRGB48toLAB(rgb.data(), lab.data());
        ctx.FastLABtoRGB48(lab.data(), back.data());
        for (int c = 0; c < 3; ++c) dTrip = std::max(dTrip, std::abs(int(rgb[c]) - int(back[c])));
      }
    }
    UpdateMax(worstL, dL);
    UpdateMax(worstAB, dAB);
    UpdateMax(worstRGB, dRGB);
    UpdateMax(worstTrip, dTrip);
    alphaNotZero += alpha;
  });
  // Integer steps are the same; lightness and the inverse differ by
  // single-precision rounding only.
  EXPECT_LE(worstL.load(), 1);
  EXPECT_EQ(worstAB.load(), 0);
  EXPECT_LE(worstRGB.load(), 1);
  // A round trip through the fast pair stays within about ten units.
  EXPECT_LE(worstTrip.load(), 12);
  EXPECT_EQ(alphaNotZero.load(), 0u);
  RecordProperty("worst_rgb_sse_vs_plain", worstRGB.load());
  RecordProperty("worst_round_trip", worstTrip.load());
}

TEST(RetouchLAB, NormalizeScalesThenLimits) {
  const auto& ctx = Context();
  // The largest channel is twice the limit, so all three are halved: 65535, 32767.5 and -5, and
  // the last is then raised to 0. Limiting first would leave green at 65535 and lose the ratio to
  // red.
  double r = 131070, g = 65535, b = -10;
  ctx.m_fnNormalizeLAB(r, g, b, 65535);
  EXPECT_DOUBLE_EQ(r, 65535);
  EXPECT_DOUBLE_EQ(g, 32767.5);
  EXPECT_DOUBLE_EQ(b, 0);
  // Each lane is a separate colour with its own factor: lane 0 is halved while lane 2, already in
  // range, must stay as it is.
  __m128 vr = _mm_setr_ps(131070, -5, 100, 70000), vg = _mm_setr_ps(65535, -6, 200, 0),
         vb = _mm_setr_ps(-10, -7, 300, 0);
  ctx.m_fnNormalizeLAB_SSE41(vr, vg, vb);
  alignas(16) float R[4], G[4], B[4];
  _mm_store_ps(R, vr), _mm_store_ps(G, vg), _mm_store_ps(B, vb);
  EXPECT_FLOAT_EQ(R[0], 65535);
  EXPECT_FLOAT_EQ(G[0], 32767.5f);
  EXPECT_FLOAT_EQ(B[0], 0);
  // All channels negative: limited to 0, as the plain form does.
  EXPECT_FLOAT_EQ(R[1], 0);
  EXPECT_FLOAT_EQ(G[1], 0);
  EXPECT_FLOAT_EQ(B[1], 0);
  EXPECT_FLOAT_EQ(R[2], 100);
  EXPECT_FLOAT_EQ(B[2], 300);
  EXPECT_FLOAT_EQ(R[3], 65535);
}

TEST(RetouchLAB, SelfTestReportsPSNR) {
  LogCapture log;
  const double psnr = Context().TestFastLABPSNR();
  EXPECT_GT(psnr, 60.0);
  EXPECT_TRUE(log.Contains("[TestFastLABPSNR] start"));
  EXPECT_TRUE(log.Contains("PSNR: ("));
  EXPECT_TRUE(log.Contains("[TestFastLABPSNR] end"));
  RecordProperty("psnr", std::to_string(psnr));
}

TEST(RetouchLAB, NullPointers) {
  LogCapture log;
  const auto& ctx = Context();
  PIXEL px[16] = {};
  int32_t lab[4] = {};
  EXPECT_EQ(ctx.FastRGB48toLAB(nullptr, lab), E_POINTER);
  EXPECT_EQ(ctx.FastLABtoRGB48(lab, nullptr), E_POINTER);
  EXPECT_EQ(ctx.FastRGB48toLAB_SSE41(px, px, nullptr, lab), E_POINTER);
  EXPECT_EQ(ctx.FastLABtoRGB48_SSE41(px, lab, lab, nullptr), E_POINTER);
  // Both pointers are null but a single line is logged, so the function returns at the first one.
  EXPECT_EQ(ctx.ConvertFromLAB_D50(nullptr, nullptr, 1.0), E_POINTER);
  const auto lines = log.Lines();
  // One line per call, so the index below is the order of the calls. The fatal form stops the test
  // before a short list is indexed.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("[Assert][_ChkPtrRtn_] RGB is nullptr!"), std::string::npos);
  EXPECT_NE(lines[1].find("[Assert][_ChkPtrRtn_] RGB is nullptr!"), std::string::npos);
  EXPECT_NE(lines[2].find("[Assert][_ChkPtrRtn_] pC1BufferDst is nullptr!"), std::string::npos);
  EXPECT_NE(lines[3].find("[Assert][_ChkPtrRtn_] pDestBuffer is nullptr!"), std::string::npos);
  EXPECT_NE(lines[4].find("[Assert][_ChkPtrRtn_] RGB is nullptr!"), std::string::npos);
}
