/*
 * Checks the integer conversions between RGB and HSL or HSV, first on known colours, then over
 * every 8-bit triple. The round trips convert there and back and keep the largest error per
 * channel; the SSE4.1 versions are measured against the plain 32-bit pair. Each chunk gathers its
 * own maxima and merges them into shared atomics once at its end. Greys need special care
 * throughout, as they have no hue and the variants report that differently.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>

#include "ColorTestKit.h"
#include "imaging/common/FastHSV.h"

namespace {
// Raises worst to value without losing a larger one stored meanwhile. A failed exchange reloads
// seen, so the loop ends either when the value is stored or when something at least as large is
// already there.
template <typename A>
void UpdateMax(std::atomic<int64_t>& worst, A value) {
  int64_t seen = worst.load();
  while (value > seen && !worst.compare_exchange_weak(seen, static_cast<int64_t>(value))) {
  }
}
}  // namespace

TEST(RetouchFastHSV, KnownVectors) {
  int32_t h = 7, s = 7, l = 7, v = 7;
  FastRGB24toHSL(255, 0, 0, h, s, l);
  EXPECT_EQ((std::array<int32_t, 3>{h, s, l}), (std::array<int32_t, 3>{0, 65532, 32766}));
  FastRGB24toHSL(128, 128, 128, h, s, l);
  EXPECT_EQ(h, 43688);
  EXPECT_EQ(s, 0);
  BYTE r, g, b;
  FastHSLtoRGB24(0, 65532, 32766, r, g, b);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{255, 0, 0}));

  FastRGB24toHSV(0, 255, 0, h, s, v);
  // Hue counts hundredths of a degree, so green at 120 degrees is 12000. Saturation and value end
  // at 32640, which is 255 * 128.
  EXPECT_EQ((std::array<int32_t, 3>{h, s, v}), (std::array<int32_t, 3>{12000, 32640, 32640}));
  FastHSVtoRGB24(12000, 32640, 32640, r, g, b);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0, 255, 0}));
  FastRGB24toHSV(90, 90, 90, h, s, v);
  // The 8-bit HSV form marks a grey with hue -1, so callers must replace it before converting
  // back.
  EXPECT_EQ(h, -1);
  EXPECT_EQ(s, 0);

  uint32_t H = 99, S, V;
  FastRGB48toHSV(65535, 65535, 0, H, S, V);
  EXPECT_EQ((std::array<uint32_t, 3>{H, S, V}), (std::array<uint32_t, 3>{6000, 32640, 32640}));
  H = 1234;
  FastRGB48toHSV(500, 500, 500, H, S, V);
  EXPECT_EQ(H, 1234u);  // a grey leaves the hue as it was
  EXPECT_EQ(S, 0u);
  PIXEL R, G, B;
  FastHSVtoRGB48(4321, 0, 20000, R, G, B);
  // Adding 16320, half the divisor, rounds to nearest: 40156.25 becomes 40156. The product of
  // about 1.31 billion still fits in 32 unsigned bits.
  const PIXEL grey = static_cast<PIXEL>((20000u * 65535 + 16320) / 32640);
  EXPECT_EQ((std::array<PIXEL, 3>{R, G, B}), (std::array<PIXEL, 3>{grey, grey, grey}));

  int64_t h64, s64, v64;
  FastRGB48toHSV_INT64(700, 700, 700, h64, s64, v64);
  EXPECT_EQ(h64, -1);
  EXPECT_EQ(s64, 0);
  // Hue 36000 is red in the 64-bit form and (V, p, V) in the 32-bit one.
  FastHSVtoRGB48_INT64(36000, 32640, 32640, R, G, B);
  EXPECT_EQ((std::array<PIXEL, 3>{R, G, B}), (std::array<PIXEL, 3>{65535, 0, 0}));
  FastHSVtoRGB48(36000, 32640, 32640, R, G, B);
  EXPECT_EQ((std::array<PIXEL, 3>{R, G, B}), (std::array<PIXEL, 3>{65535, 0, 65535}));
}

// Every 8-bit triple through the 8-bit pairs and, widened, the 16-bit pairs.
TEST(RetouchFastHSV, RoundTripsOverAllTriples) {
  std::atomic<int64_t> worstHSL{0}, worstHSV24{0}, worstHSV48{0}, worst64{0};
  colortest::ForEachChunk([&](uint32_t first) {
    int64_t dHSL = 0, d24 = 0, d48 = 0, d64 = 0;
    for (uint32_t t = first; t < first + colortest::kChunkTriples; ++t) {
      PIXEL pr, pg, pb;
      colortest::TripleRGB(t, pr, pg, pb);
      const BYTE r = static_cast<BYTE>(pr), g = static_cast<BYTE>(pg), b = static_cast<BYTE>(pb);
      int32_t h, s, l;
      BYTE R, G, B;
      FastRGB24toHSL(r, g, b, h, s, l);
      FastHSLtoRGB24(h, s, l, R, G, B);
      dHSL = std::max({dHSL, int64_t(std::abs(R - r)), int64_t(std::abs(G - g)), int64_t(std::abs(B - b))});
      FastRGB24toHSV(r, g, b, h, s, l);
      // The -1 of a grey is not a usable hue. Any hue would do in its place, since the saturation
      // is 0.
      FastHSVtoRGB24(h < 0 ? 0 : h, s, l, R, G, B);
      d24 = std::max({d24, int64_t(std::abs(R - r)), int64_t(std::abs(G - g)), int64_t(std::abs(B - b))});
      const PIXEL r16 = pr * 257, g16 = pg * 257, b16 = pb * 257;
      // H needs a start value, because FastRGB48toHSV does not write it for greys and the next
      // call reads it.
      uint32_t H = 0, S, V;
      PIXEL R16, G16, B16;
      FastRGB48toHSV(r16, g16, b16, H, S, V);
      FastHSVtoRGB48(H, S, V, R16, G16, B16);
      d48 = std::max({d48, int64_t(std::abs(R16 - r16)), int64_t(std::abs(G16 - g16)), int64_t(std::abs(B16 - b16))});
      int64_t H64, S64, V64;
      FastRGB48toHSV_INT64(r16, g16, b16, H64, S64, V64);
      FastHSVtoRGB48_INT64(H64 < 0 ? 0 : H64, S64, V64, R16, G16, B16);
      d64 = std::max({d64, int64_t(std::abs(R16 - r16)), int64_t(std::abs(G16 - g16)), int64_t(std::abs(B16 - b16))});
    }
    UpdateMax(worstHSL, dHSL);
    UpdateMax(worstHSV24, d24);
    UpdateMax(worstHSV48, d48);
    UpdateMax(worst64, d64);
  });
  EXPECT_LE(worstHSL.load(), 1);
  EXPECT_LE(worstHSV24.load(), 1);
  // Hue in hundredths of a degree and V in 32640 steps: a few dozen units.
  EXPECT_LE(worstHSV48.load(), 60);
  EXPECT_LE(worst64.load(), 60);
  // Stores the measured error in the test report, so drift below the limit can be seen.
  RecordProperty("worst_hsv48", std::to_string(worstHSV48.load()));
}

// SSE4.1 against the 32-bit integer pair over every 8-bit triple widened to
// 16 bits; greys' hue is left out of the comparison (0 in the vector
// outputs, -1 in the array outputs here).
TEST(RetouchFastHSV, SSE41MatchesPlainOverAllTriples) {
  std::atomic<int64_t> worstH{0}, worstS{0}, worstV{0}, worstRGB{0}, badGrey{0}, alphaSet{0};
  std::atomic<uint64_t> hueDiffs{0};
  colortest::ForEachChunk([&](uint32_t first) {
    const std::vector<PIXEL> image = colortest::ChunkImage(first, 257);
    const int w = colortest::kChunkWidth;
    int64_t dH = 0, dS = 0, dV = 0, dRGB = 0, grey = 0, alpha = 0;
    uint64_t diffs = 0;
    for (int y = 0; y < colortest::kChunkHeight; ++y) {
      const PIXEL* row = image.data() + static_cast<size_t>(y) * w * 4;
      // Four pixels go through at a time, 16 samples with blue first; a rest of fewer than four at
      // the end of a row would be left out.
      for (int x = 0; x + 4 <= w; x += 4) {
        int32_t H[4], S[4], V[4];
        FastRGB48toHSV_SSE41(row + 4 * x, H, S, V);
        __m128i vh, vs, vv;
        FastRGB48toHSV_SSE41(row + 4 * x, vh, vs, vv);
        // _mm_store_si128 requires a 16-byte aligned address.
        alignas(16) int32_t HV[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(HV), vh);
        PIXEL back[16];
        FastHSVtoRGB48_SSE41(H, S, V, back);
        for (int i = 0; i < 4; ++i) {
          const PIXEL* px = row + 4 * (x + i);
          uint32_t h = 0, s, v;
          FastRGB48toHSV(px[2], px[1], px[0], h, s, v);
          const bool isGrey = px[0] == px[1] && px[1] == px[2];
          if (isGrey) {
            // A grey is bad if either output form breaks its own rule: -1 in the arrays, 0 in the
            // vector.
            grey += H[i] != -1 || HV[i] != 0;
          } else {
            // h is unsigned, so both sides are widened to signed 64 bits before subtracting;
            // otherwise a small negative difference would turn into a huge one.
            dH = std::max<int64_t>(dH, std::abs(int64_t(h) - H[i]));
            diffs += int64_t(h) != H[i];
          }
          dS = std::max<int64_t>(dS, std::abs(int64_t(s) - S[i]));
          dV = std::max<int64_t>(dV, std::abs(int64_t(v) - V[i]));
          PIXEL r, g, b;
          // Both inverses get the same H, S and V from the vector code, so dRGB measures the way
          // back alone and not the errors of the way there.
          FastHSVtoRGB48(isGrey ? 0 : H[i], S[i], V[i], r, g, b);
          dRGB = std::max<int64_t>({dRGB, std::abs(r - back[4 * i + 2]), std::abs(g - back[4 * i + 1]),
                                    std::abs(b - back[4 * i])});
          // The inverse writes four samples per pixel and must leave the fourth at 0.
          alpha += back[4 * i + 3] != 0;
        }
      }
    }
    UpdateMax(worstH, dH);
    UpdateMax(worstS, dS);
    UpdateMax(worstV, dV);
    UpdateMax(worstRGB, dRGB);
    badGrey += grey;
    alphaSet += alpha;
    hueDiffs += diffs;
  });
  // Single-precision reciprocals in place of integer divisions, and a hue
  // factor of 1.10293996 for 36000 / 32640: within two units.
  EXPECT_LE(worstH.load(), 2);
  EXPECT_LE(worstS.load(), 1);
  EXPECT_LE(worstV.load(), 1);
  EXPECT_LE(worstRGB.load(), 2);
  EXPECT_EQ(badGrey.load(), 0);
  EXPECT_EQ(alphaSet.load(), 0);
  RecordProperty("hue_differences", std::to_string(hueDiffs.load()));
}

TEST(RetouchFastHSV, NullPointersWriteNothing) {
  int32_t H[4] = {5, 5, 5, 5}, S[4] = {}, V[4] = {};
  FastRGB48toHSV_SSE41(static_cast<const PIXEL*>(nullptr), H, S, V);
  // A null source must leave the outputs alone, so the 5 stays.
  EXPECT_EQ(H[0], 5);
  PIXEL px[16] = {1};
  // A null target or a null hue array must make the call return before it touches memory; px keeps
  // its 1.
  FastHSVtoRGB48_SSE41(H, S, V, nullptr);
  FastHSVtoRGB48_SSE41(nullptr, S, V, px);
  EXPECT_EQ(px[0], 1);
}
