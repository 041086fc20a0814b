// The keypoint descriptor set: the distance's candidate, acceptance,
// exclusion and weighting rules on small hand-made sets, its symmetry, the
// quantised blob and the loader's refusals.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "SyntheticSIFT.h"
#include "face/base/CppSQLite3.h"
#include "face/features/FaceSIFT.h"

using namespace face;

namespace {

// A descriptor with the given (index, value) entries, zero elsewhere.
SIFTRecord Record(float x, float y, std::initializer_list<std::pair<int, float>> entries, int level = 1,
                  int scale = 1) {
  SIFTRecord r{x, y, level, scale, {}};
  for (const auto& [k, v] : entries) r.descriptor[k] = v;
  return r;
}

void Fill(FaceSIFT& f, std::initializer_list<SIFTRecord> records) { f.records.assign(records); }

std::vector<uint8_t> Stream(const FaceSIFT& f) {
  std::vector<uint8_t> out(100 * std::max<size_t>(1, f.records.size()));
  int32_t length = static_cast<int32_t>(out.size());
  f.SaveToZipStream(out.data(), length);
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string Text(const std::vector<uint8_t>& stream) {
  CppSQLite3Binary coder;
  coder.setBinary(stream.data(), static_cast<int>(stream.size()));
  return reinterpret_cast<const char*>(coder.getEncoded());
}

void LoadText(FaceSIFT& f, const std::string& text, int32_t count) {
  f.LoadFromBlobField(reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<int32_t>(text.size()), count);
}

float Weight(float x0, float y0, float x1, float y1) {
  const double dx = 47.5 - (x0 + x1) / 2, dy = 47.5 - (y0 + y1) / 2;
  return static_cast<float>(std::exp(-(dx * dx + dy * dy) / (2 * 24.0 * 24.0)));
}

}  // namespace

TEST(FaceSIFTDistance, SetsWithoutTwoCandidatesAreAtOneHundred) {
  FaceSIFT empty, single, other;
  Fill(single, {Record(40, 40, {{0, 0.3f}})});
  Fill(other, {Record(40, 40, {{0, 0.3f}}), Record(50, 40, {{1, 0.3f}})});
  EXPECT_EQ(FaceSIFT::CalculateSIFTDistance(empty, empty), 100.0f);
  EXPECT_EQ(FaceSIFT::CalculateSIFTDistance(empty, other), 100.0f);
  EXPECT_EQ(FaceSIFT::CalculateSIFTDistance(other, empty), 100.0f);
  // Its only candidate is itself: not matched.
  EXPECT_EQ(FaceSIFT::CalculateSIFTDistance(single, single), 100.0f);
  // With a less similar neighbour each descriptor finds itself.
  EXPECT_EQ(FaceSIFT::CalculateSIFTDistance(other, other), 0.0f);
  // Transform moved the records into the match form.
  EXPECT_TRUE(other.transformed);
  EXPECT_TRUE(other.records.empty());
  EXPECT_EQ(other.matchCount, 2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(other.matchDescriptors) % 16, 0u);
  EXPECT_FLOAT_EQ(other.matchDescriptors[0], 1.0f);
}

TEST(FaceSIFTDistance, WeighsMatchesByTheirMidpointsDistanceFromTheCentre) {
  // A1 and A2 each have one similar descriptor and one orthogonal one within
  // 18 px on the second face.
  FaceSIFT first, second;
  Fill(first, {Record(20, 20, {{0, 0.3f}}), Record(60, 60, {{1, 0.3f}})});
  Fill(second, {Record(20, 20, {{0, 0.2f}, {2, 0.1f}}), Record(30, 20, {{5, 0.3f}}), Record(60, 62, {{1, 0.1f}, {3, 0.1f}}),
                Record(60, 70, {{6, 0.3f}})});
  const float s1 = static_cast<float>(2 / std::sqrt(5.0)), s2 = static_cast<float>(1 / std::sqrt(2.0));
  const float w1 = Weight(20, 20, 20, 20), w2 = Weight(60, 60, 60, 62);
  const float expected = 100 * (1 - (s1 * w1 + s2 * w2) / (w1 + w2));
  EXPECT_NEAR(FaceSIFT::CalculateSIFTDistance(first, second), expected, 1e-4f);
  EXPECT_NEAR(FaceSIFT::CalculateSIFTDistance(second, first), expected, 1e-4f);
}

TEST(FaceSIFTDistance, RunnerUpEqualToTheBestRejectsTheMatch) {
  // Both candidates of A1 are equally similar: second / best is 1.
  FaceSIFT first, second;
  Fill(first, {Record(40, 40, {{0, 0.3f}})});
  Fill(second, {Record(40, 40, {{0, 0.3f}}), Record(45, 40, {{0, 0.3f}})});
  EXPECT_EQ(FaceSIFT::CalculateSIFTDistance(first, second), 100.0f);
}

TEST(FaceSIFTDistance, MatchesNearASelectedOneArePassedOver) {
  // A1 and A2 lie 3 px apart on the first face; A1 matches B1 exactly, A2
  // matches B2 less well: only A1's match counts, so the distance is 0.
  // 4 px apart both count.
  for (const float gap : {3.0f, 4.0f}) {
    FaceSIFT first, second;
    Fill(first, {Record(40, 40, {{0, 0.3f}}), Record(40 + gap, 40, {{1, 0.3f}})});
    Fill(second, {Record(40, 40, {{0, 0.3f}}), Record(40 + gap + 6, 40, {{1, 0.27f}, {2, 0.13f}})});
    const float d = FaceSIFT::CalculateSIFTDistance(first, second);
    if (gap < 3.7f) {
      EXPECT_EQ(d, 0.0f);
    } else {
      EXPECT_GT(d, 1.0f);
    }
  }
}

TEST(FaceSIFTDistance, MatchListRules) {
  // Hand-made sorted lists over two faces of 50 descriptors on a 5 px grid
  // (index i at (5 (i mod 10), 5 (i div 10)) on both), so that only a
  // repeated index lies within 3.7 px of a selected match.
  FaceSIFT first, second;
  for (int i = 0; i < 50; ++i) {
    first.records.push_back(Record(static_cast<float>(5 * (i % 10)), static_cast<float>(5 * (i / 10)), {{0, 0.3f}}));
    second.records.push_back(Record(static_cast<float>(5 * (i % 10)), static_cast<float>(5 * (i / 10)), {{0, 0.3f}}));
  }
  first.Transform();
  second.Transform();
  struct Case {
    const char* what;
    std::vector<MatchInfo> matches;
    float expected;
  };
  std::vector<MatchInfo> many;
  for (int i = 0; i < 45; ++i) many.push_back({i, i, i < 40 ? 1.0f : 0.0f, 1.0f});
  const Case cases[] = {
      {"none", {}, 100.0f},
      {"weighted mean", {{0, 0, 0.9f, 0.5f}, {7, 7, 0.6f, 0.25f}}, 100 * (1 - (0.45f + 0.15f) / 0.75f)},
      // Second face's position of the second match coincides with the first's.
      {"second-face exclusion", {{0, 0, 0.9f, 0.5f}, {7, 0, 0.6f, 0.25f}}, 100 * (1 - 0.9f)},
      {"first-face exclusion", {{0, 0, 0.9f, 0.5f}, {0, 7, 0.6f, 0.25f}}, 100 * (1 - 0.9f)},
      {"forty at most", many, 0.0f},
      {"zero weights", {{0, 0, 0.5f, 0.0f}}, 100 * (1 - 0.0f)},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FaceSIFT::MatchInformationToGlobalDistance(first, second, c.matches.data(),
                                                           static_cast<int32_t>(c.matches.size())),
                c.expected, 1e-4f)
        << c.what;
}

TEST(FaceSIFTDistance, ArgumentOrderDoesNotChangeTheValue) {
  std::mt19937 random(368);
  for (const auto& [m, n] : {std::pair{30, 30}, std::pair{20, 35}, std::pair{35, 20}}) {
    FaceSIFT a1, b1, a2, b2;
    facetest::RandomSIFTSet(a1, random, m);
    facetest::RandomSIFTSet(b1, random, n);
    a2.records = a1.records;
    b2.records = b1.records;
    const float ab = FaceSIFT::CalculateSIFTDistance(a1, b1), ba = FaceSIFT::CalculateSIFTDistance(b2, a2);
    EXPECT_EQ(ab, ba) << m << " x " << n;
    EXPECT_GT(ab, 0.0f);
    EXPECT_LT(ab, 100.0f);
    EXPECT_EQ(FaceSIFT::DetermineOrder(a1, b1), !FaceSIFT::DetermineOrder(b1, a1)) << m << " x " << n;
  }
}

TEST(FaceSIFTDescriptor, NormalisesThenClamps) {
  float d[96] = {};
  d[0] = 3.0f;
  d[1] = 4.0f;
  FaceSIFT::NormalizeFeatureDescriptor(d);
  EXPECT_FLOAT_EQ(d[0], 0.3f);
  EXPECT_FLOAT_EQ(d[1], 0.3f);
  float zero[96] = {};
  FaceSIFT::NormalizeFeatureDescriptor(zero);
  EXPECT_EQ(zero[5], 0.0f);
  FaceSIFT::NormalizeFeatureDescriptor(nullptr);
  struct Case {
    float d;
    uint8_t q;
  };
  for (const Case c : {Case{0.3f, 255}, Case{0.0f, 0}, Case{0.5f, 255}, Case{0.075f, 128}, Case{-0.1f, 0}})
    EXPECT_EQ(FaceSIFT::QuantizeValue(c.d), c.q) << c.d;
  EXPECT_EQ(FaceSIFT::DequantizeValue(255), 0.3f);
  EXPECT_EQ(FaceSIFT::DequantizeValue(0), 0.0f);
}

TEST(FaceSIFTBlob, StoresOneHundredBytesPerDescriptor) {
  FaceSIFT f;
  Fill(f, {Record(12.7f, 3, {{0, 0.3f}, {95, 0.075f}}, 2, 1), Record(95, 0, {{40, 0.1f}}, 3, 2),
           Record(0, 95, {}, 1, 258)});
  const std::vector<uint8_t> stream = Stream(f);
  ASSERT_FALSE(stream.empty());
  std::vector<uint8_t> raw(1000);
  uLongf rawLength = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawLength, stream.data(), stream.size()), Z_OK);
  ASSERT_EQ(rawLength, 300u);
  EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + 4), (std::vector<uint8_t>{12, 3, 2, 1}));
  EXPECT_EQ(raw[4], 255);
  EXPECT_EQ(raw[99], 128);
  EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 200, raw.begin() + 204), (std::vector<uint8_t>{0, 95, 1, 2}));

  // Back through the text form and a count beside it.
  FaceSIFT g;
  LoadText(g, Text(stream), 3);
  ASSERT_EQ(g.records.size(), 3u);
  EXPECT_EQ(g.records[0].x, 12.0f);
  EXPECT_EQ(g.records[0].level, 2);
  EXPECT_EQ(g.records[0].descriptor[0], 0.3f);
  EXPECT_NEAR(g.records[1].descriptor[40], 0.1f, 0.002f);
  EXPECT_EQ(g.records[1].scale, 2);

  // An empty set is one record's bytes, read by nobody.
  FaceSIFT empty;
  const std::vector<uint8_t> one = Stream(empty);
  rawLength = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawLength, one.data(), one.size()), Z_OK);
  EXPECT_EQ(rawLength, 100u);
  // No room for the stream: no length.
  std::vector<uint8_t> small(8);
  int32_t length = 8;
  f.SaveToZipStream(small.data(), length);
  EXPECT_EQ(length, 0);
}

TEST(FaceSIFTBlob, CountsTheBlobCannotHoldLoadNothing) {
  FaceSIFT f;
  Fill(f, {Record(1, 2, {{0, 0.3f}}), Record(3, 4, {{1, 0.3f}}), Record(5, 6, {{2, 0.3f}})});
  const std::string text = Text(Stream(f));
  for (const int count : {0, -1, 2, 5, 10001}) {
    FaceSIFT g;
    Fill(g, {Record(9, 9, {})});
    LoadText(g, text, count);
    EXPECT_TRUE(g.records.empty()) << count;
  }
  // A text that does not decode, and one that is not a stream.
  for (const std::string& bad : {std::string("\x05" "AB\x01"), Text(std::vector<uint8_t>(40, 0x5A))}) {
    FaceSIFT g;
    Fill(g, {Record(9, 9, {})});
    LoadText(g, bad, 3);
    EXPECT_TRUE(g.records.empty());
  }
  // No text: nothing changes.
  FaceSIFT g;
  Fill(g, {Record(9, 9, {})});
  g.LoadFromBlobField(reinterpret_cast<const unsigned char*>(text.c_str()), 0, 3);
  EXPECT_EQ(g.records.size(), 1u);
}

TEST(FaceSIFTDeathTest, ReleasedMatchFormIsAProgrammingError) {
  FaceSIFT a, b;
  Fill(a, {Record(1, 2, {{0, 0.3f}}), Record(3, 4, {{1, 0.3f}})});
  Fill(b, {Record(1, 2, {{0, 0.3f}}), Record(3, 4, {{1, 0.3f}})});
  a.Transform();
  b.Transform();
  a.FreeMemory();
  EXPECT_EQ(a.matchCount, 2);
  EXPECT_DEATH(FaceSIFT::CalculateGlobalSIFTDistance(a, b), "Abnormal Exit on FaceRecog/FaceSIFT line");
}
