// The contrast match of one region: the histogram helpers, the moved level
// of one statistic, identity mappings where nothing may move, and the
// mapping of one-level regions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "photo/denoise/ContrastMatch.h"

namespace photo {
namespace {

struct Region {
  int width, height, stride;
  std::vector<uint8_t> px;
  Region(int w, int h, uint8_t fill = 0)
      : width(w), height(h), stride(w + 3), px(size_t(stride) * (h > 0 ? h : 1), fill) {}
  uint8_t &at(int x, int y) { return px[size_t(y) * stride + x]; }
};

Region Random(int w, int h, unsigned seed, int low, int high) {
  Region r(w, h);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> d(low, high);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.at(x, y) = uint8_t(d(random));
  return r;
}

ContrastMatch WithDetail(int detail) {
  DenoiseParameter parameter;
  parameter.nChromaDetail = detail;
  ContrastMatch match;
  match.SetDenoiseParameter(parameter);
  return match;
}

MatchInfo Match(const ContrastMatch &match, Region &target, Region &reference, int w, int h) {
  return match.GetMatchInfo(target.px.data(), reference.px.data(), w, h, target.stride, reference.stride);
}

TEST(V4ContrastMatch, MeanOverARange) {
  int h[256] = {};
  h[10] = 1;
  h[20] = 3;
  const struct {
    int first, end;
    bool had;
    float mean;
  } cases[] = {{0, 256, true, 17.5f},   {15, 256, true, 20.0f},
               {0, 11, true, 10.0f},    {11, 20, false, 0.0f},   // counts sum to 0
               {30, 30, false, 0.0f},   {40, 30, false, 0.0f},   // empty ranges
               {256, 300, false, 0.0f}, {-20, 0, false, 0.0f}};  // outside the levels
  for (const auto &c : cases) {
    float mean = -1.0f;
    EXPECT_EQ(ContrastMatch::GetMean(h, c.first, c.end, &mean), c.had) << c.first << ", " << c.end;
    EXPECT_FLOAT_EQ(mean, c.had ? c.mean : -1.0f) << c.first << ", " << c.end;
  }
}

TEST(V4ContrastMatch, LowAndHighMeansSplitAtTheCeilingOfTheMean) {
  int h[256] = {};
  h[10] = 1;
  h[20] = 3;
  const struct {
    int first, end;
    float mean, low, high;
    bool high_had;
  } cases[] = {{0, 256, 17.5f, 10.0f, 20.0f, true},  // split 18
               {0, 256, 10.0f, 10.0f, 17.5f, true},  // nothing below 10: low falls back
               {0, 15, 5.0f, 5.0f, 10.0f, true},     // nothing below 5
               {0, 10, 5.0f, 5.0f, 5.0f, false},     // nothing at all: both fall back
               {0, 256, 19.2f, 10.0f, 20.0f, true}};
  for (const auto &c : cases) {
    float low = -1.0f, high = -1.0f;
    EXPECT_EQ(ContrastMatch::GetLoHiMean(h, c.first, c.end, c.mean, &low, &high), c.high_had) << c.mean;
    EXPECT_FLOAT_EQ(low, c.low) << c.mean;
    EXPECT_FLOAT_EQ(high, c.high) << c.mean;
  }
}

TEST(V4ContrastMatch, HistogramAddsToTheCountsWithinTheRegion) {
  Region r(3, 2, 7);
  r.at(1, 1) = 9;
  r.px.back() = 200;  // past the last row's width: never counted
  int h[256] = {};
  h[7] = 5;
  ContrastMatch::GetHistogram(r.px.data(), 3, 2, r.stride, h);
  EXPECT_EQ(h[7], 10);
  EXPECT_EQ(h[9], 1);
  EXPECT_EQ(h[200], 0);
  for (const auto &size : {std::pair{0, 2}, {3, 0}, {-1, 2}}) {
    ContrastMatch::GetHistogram(r.px.data(), size.first, size.second, r.stride, h);
    EXPECT_EQ(h[7], 10) << size.first << " x " << size.second;
  }
}

TEST(V4ContrastMatch, ALevelMovesAwayFromMidGreyByAtMostATenth) {
  const struct {
    float s, r;
    int detail;
    float t;
  } cases[] = {{200.0f, 255.0f, 255, 207.2f},                                       // a tenth of 72
               {200.0f, 255.0f, 64, 200.0f + 7.2f * std::sqrt(64.0f * 255) / 255},  // about 203.6
               {200.0f, 203.0f, 255, 203.0f},  // the reference is nearer than a tenth
               {56.0f, 0.0f, 255, 48.8f},      // below mid-grey
               {56.0f, 53.0f, 255, 53.0f},
               {200.0f, 150.0f, 255, 200.0f},  // less contrast in the reference
               {56.0f, 100.0f, 255, 56.0f},
               {200.0f, 0.0f, 255, 200.0f},  // the other side of mid-grey
               {128.0f, 255.0f, 255, 128.0f},
               {128.0f, 0.0f, 255, 128.0f},
               {200.0f, 255.0f, 0, 200.0f},
               {56.0f, 0.0f, 0, 56.0f}};
  for (const auto &c : cases) {
    const ContrastMatch match = WithDetail(c.detail);
    float t = c.r;
    match.AdjustByStrength(&c.s, &t);
    EXPECT_NEAR(t, c.t, 1e-4f) << c.s << " against " << c.r << ", detail " << c.detail;
  }
  EXPECT_NEAR(200.0f + 7.2f * std::sqrt(64.0f * 255) / 255, 203.6f, 0.01f);
}

TEST(V4ContrastMatch, IdentityWhereNothingMoves) {
  const Region spread = Random(40, 30, 1, 60, 200);
  Region narrower(40, 30);
  for (size_t i = 0; i < spread.px.size(); ++i) narrower.px[i] = uint8_t(128 + (spread.px[i] - 128) / 2);
  const Region wider = Random(40, 30, 2, 0, 255);
  const struct {
    const char *name;
    const Region &target;
    const Region &reference;
    int w, h, detail;
  } cases[] = {
      {"empty width", spread, wider, 0, 30, 255},    {"empty height", spread, wider, 40, 0, 255},
      {"negative size", spread, wider, -5, -5, 255}, {"equal regions", spread, spread, 40, 30, 255},
      {"detail 0", narrower, wider, 40, 30, 0},      {"reference with less contrast", spread, narrower, 40, 30, 255}};
  for (const auto &c : cases) {
    Region target = c.target, reference = c.reference;
    const MatchInfo info = Match(WithDetail(c.detail), target, reference, c.w, c.h);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(info.nMappedLevel[v], 128 * v) << c.name << ", level " << v;
    EXPECT_EQ(info.nMappedLevel[255], 32640) << c.name;
  }
}

// A one-level region has all seven statistics at its level, so the mapping
// is the two lines through (0, 0), (q, T) and (255, 255).
TEST(V4ContrastMatch, OneLevelRegions) {
  const struct {
    int q, r;
    float t;
  } cases[] = {{200, 255, 207.2f}, {56, 0, 48.8f}, {128, 255, 128.0f}, {200, 100, 200.0f}};
  for (const auto &c : cases) {
    Region target(9, 7, uint8_t(c.q)), reference(9, 7, uint8_t(c.r));
    const MatchInfo info = Match(WithDetail(255), target, reference, 9, 7);
    for (int v : {0, c.q / 2, c.q - 1, c.q, (c.q + 255) / 2, 255}) {
      const float f = v < c.q ? v * c.t / c.q : (v - c.q) * (255.0f - c.t) / (255.0f - c.q) + c.t;
      EXPECT_NEAR(info.nMappedLevel[v], f * 128.0f, 1.0f) << c.q << " against " << c.r << ", level " << v;
    }
  }
}

// A reference with more contrast spreads the target's levels out from
// mid-grey; the target's lowest and highest levels move outwards.
TEST(V4ContrastMatch, MoreContrastInTheReferenceSpreadsTheLevels) {
  Region target = Random(32, 32, 3, 100, 160), reference = Random(32, 32, 4, 10, 250);
  const MatchInfo info = Match(WithDetail(255), target, reference, 32, 32);
  EXPECT_LT(info.nMappedLevel[100], 128 * 100);
  EXPECT_GT(info.nMappedLevel[160], 128 * 160);
  for (int v = 0; v < 256; ++v) {
    EXPECT_GE(info.nMappedLevel[v], 0) << v;
    // The farthest a statistic may move is 12.8 levels (from 0 or 255).
    EXPECT_LE(std::abs(info.nMappedLevel[v] - 128 * v), 128 * 13.8) << v;
  }
}

}  // namespace
}  // namespace photo
