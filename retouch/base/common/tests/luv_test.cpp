/*
 * Tests the conversions between RGB and LUV in a double-precision pair, a fast integer pair and an
 * SSE4.1 pair for four pixels. ToLuv and FromLuv wrap the integer pair, which is pinned by fixed
 * vectors and then serves as the reference for the SSE4.1 pair over the 8-bit colour cube. Chunk
 * results are merged through atomics. The fast conversions return nothing, so preset outputs and
 * the captured log stand in for a status code.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>

#include "ColorTestKit.h"
#include "retouch/common/LUVColorContext.h"
#include "LogCapture.h"

namespace {

// Created on first use and shared by the tests, including the chunks of the sweep, hence const.
const CLUVColorContext& Context() {
  static const CLUVColorContext s_context;
  return s_context;
}

using Luv = std::array<int32_t, 3>;
using RGB = std::array<PIXEL, 3>;

Luv ToLuv(RGB c) {
  // Preset to values the black vector does not expect, so an output that was never written cannot
  // pass as 0.
  Luv o{-9, -9, -9};
  Context().FastRGB48toLUV(c[0], c[1], c[2], o[0], o[1], o[2]);
  return o;
}
RGB FromLuv(Luv c) {
  RGB o{1, 1, 1};
  Context().FastLUVtoRGB48(c[0], c[1], c[2], o[0], o[1], o[2]);
  return o;
}

void UpdateMax(std::atomic<int>& worst, int value) {
  int seen = worst.load();
  // A failed exchange loads the current maximum into seen; the loop ends once that is at least
  // value.
  while (value > seen && !worst.compare_exchange_weak(seen, value)) {
  }
}

}  // namespace

TEST(RetouchLUV, KnownVectors) {
  EXPECT_EQ(ToLuv({0, 0, 0}), (Luv{0, 0, 0}));
  EXPECT_EQ(FromLuv({0, 0, 0}), (RGB{0, 0, 0}));
  EXPECT_EQ(ToLuv({65535, 65535, 65535}), (Luv{65533, 12, -3}));
  EXPECT_EQ(FromLuv({65533, 12, -3}), (RGB{65535, 65527, 65531}));
  // With U and V at 0 the colour is neutral, so the three channels must agree.
  EXPECT_EQ(FromLuv({30000, 0, 0}), (RGB{9899, 9899, 9899}));
  // Far outside: every channel limited, no table read outside (L as index).
  for (const Luv luv : {Luv{65535, 400000, 0}, Luv{65535, -400000, -400000}, Luv{-5000, 100, 100},
                        Luv{900000, 0, 0}, Luv{30000, 0, -190396}}) {
    const RGB rgb = FromLuv(luv);
    for (PIXEL v : rgb) EXPECT_LE(v, 65535);
    // Lightness is 32-bit in this SSE4.1 form, so -5000 and 900000 are passed as they are and the
    // conversion has to limit them itself.
    int32_t L[4] = {luv[0], 0, 0, 0}, U[4] = {luv[1], 0, 0, 0}, V[4] = {luv[2], 0, 0, 0};
    PIXEL out[16];
    Context().FastLUVtoRGB48_SSE41(L, U, V, out);
  }
  EXPECT_EQ(FromLuv({900000, 0, 0}), FromLuv({65535, 0, 0}));
}

TEST(RetouchLUV, ExactPair) {
  const auto& ctx = Context();
  // Black is the special case of LUV: the chromaticity quotients become 0 / 0, and the inverse
  // divides by lightness. Exact zeros are expected, and a NaN would fail these comparisons.
  const double black[3] = {0, 0, 0};
  double luv[3], back[3];
  ASSERT_EQ(ctx.ConvertToLUV_D50(black, luv, 65535), S_OK);
  EXPECT_EQ(luv[0], 0);
  EXPECT_EQ(luv[1], 0);
  EXPECT_EQ(luv[2], 0);
  ASSERT_EQ(ctx.ConvertFromLUV_D50(luv, back, 65535), S_OK);
  EXPECT_EQ(back[0], 0);
  const double colour[3] = {30000, 20000, 5000};
  ASSERT_EQ(ctx.ConvertToLUV_D50(colour, luv, 65535), S_OK);
  ASSERT_EQ(ctx.ConvertFromLUV_D50(luv, back, 65535), S_OK);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], colour[c], 0.5);
  const double wild[3] = {50, 300, -250};
  ASSERT_EQ(ctx.ConvertFromLUV_D50(wild, back, 1.0), S_OK);
  for (double v : back) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
}

// SSE4.1 against the integer pair over every 8-bit triple widened to 16 bits.
TEST(RetouchLUV, SSE41MatchesPlainOverAllTriples) {
  const auto& ctx = Context();
  std::atomic<int> worstL{0}, worstUV{0}, worstRGB{0}, worstTrip{0};
  colortest::ForEachChunk([&](uint32_t first) {
    const std::vector<PIXEL> image = colortest::ChunkImage(first, 257);
    int dL = 0, dUV = 0, dRGB = 0, dTrip = 0;
    // p counts pixels across the whole chunk, regardless of rows; each pixel is four values, hence
    // the factor 4.
    for (size_t p = 0; p + 4 <= image.size() / 4; p += 4) {
      int32_t L[4], U[4], V[4];
      ctx.FastRGB48toLUV_SSE41(image.data() + 4 * p, L, U, V);
      PIXEL back[16];
      ctx.FastLUVtoRGB48_SSE41(L, U, V, back);
      for (int i = 0; i < 4; ++i) {
        const PIXEL* px = image.data() + 4 * (p + i);
        const RGB rgb{px[2], px[1], px[0]};
        const Luv luv = ToLuv(rgb);
        dL = std::max(dL, std::abs(luv[0] - L[i]));
        dUV = std::max({dUV, std::abs(luv[1] - U[i]), std::abs(luv[2] - V[i])});
        // Feeding the SSE4.1 forward result to the plain inverse keeps forward differences out of
        // dRGB. The round trip beside it uses the plain pair alone.
        const RGB plain = FromLuv({L[i], U[i], V[i]});
        const RGB trip = FromLuv(luv);
        for (int c = 0; c < 3; ++c) {
          dRGB = std::max(dRGB, std::abs(int(plain[c]) - int(back[4 * i + 2 - c])));
          dTrip = std::max(dTrip, std::abs(int(trip[c]) - int(rgb[c])));
        }
      }
    }
    UpdateMax(worstL, dL);
    UpdateMax(worstUV, dUV);
    UpdateMax(worstRGB, dRGB);
    UpdateMax(worstTrip, dTrip);
  });
  EXPECT_EQ(worstL.load(), 0);
  // The limits apply to the worst pixel over all chunks: lightness must match exactly, U and V
  // within 2 and the inverse within 4. The round trip is recorded without a limit.
  EXPECT_LE(worstUV.load(), 2);
  EXPECT_LE(worstRGB.load(), 4);
  RecordProperty("worst_uv", worstUV.load());
  RecordProperty("worst_rgb", worstRGB.load());
  RecordProperty("worst_round_trip", worstTrip.load());
}

TEST(RetouchLUV, SelfTestAndNullPointers) {
  LogCapture log;
  const double psnr = Context().TestFastLUVPSNR();
  EXPECT_GT(psnr, 50.0);
  EXPECT_TRUE(log.Contains("[TestFastLUVPSNR] start"));
  EXPECT_TRUE(log.Contains("[TestFastLUVPSNR] end"));
  // Drops the self test's lines, so the messages checked below come from the null calls.
  log.Clear();
  int32_t a[4] = {7, 7, 7, 7};
  PIXEL px[16] = {};
  Context().FastRGB48toLUV_SSE41(px, a, nullptr, a);
  Context().FastLUVtoRGB48_SSE41(a, a, a, nullptr);
  // The 7 survives because the call returns at the null U before it writes L.
  EXPECT_EQ(a[0], 7);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] U is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pDst is nullptr!"));
  double d[3];
  EXPECT_EQ(Context().ConvertFromLUV_D50(nullptr, d, 1), E_POINTER);
  RecordProperty("psnr", std::to_string(psnr));
}
