// Smile classifier evaluation: the bin of a value, sums over weak
// classifiers, sample lists and the feature records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SmilePatch.h"
#include "faceswap/models/smile/SmileClassifier.h"
#include "faceswap/models/smile/SmileModelArrays.h"

namespace {

using engutil::QvImagePtr;
using yoska::FeatureEx;
using yoska::QvSize;
using yoska::SmileHistogramClassifier;
using yoska::SmileRealBoostClassifier;
using yoska::SmileSample;

// Checks how a feature value picks a bin, how the bin answers add up over a model, and how a
// feature is copied into a FeatureEx record. Weak and Texture supply the inputs: Weak fixes the
// value through its minimum alone, and Texture gives repeatable patches. The list and per-weak
// forms are held against plain Evaluate calls, so that one is the reference for the rest.
constexpr QvSize kSize{20, 20};

// A weak classifier whose feature has no kind, so that its value is 0.0 on
// every sample: the bin is chosen by minBinValue alone. Bin j answers j.
SmileHistogramClassifier Weak(float minBin, float interval, int32_t bins = 64) {
  SmileHistogramClassifier weak(kSize, bins);
  weak.minBinValue = minBin;
  weak.binInterval = interval;
  // Bin j holds j, so the answer of Evaluate is the index it chose.
  for (int32_t j = 0; j < bins; ++j) weak.binValues.push_back(float(j));
  return weak;
}

QvImagePtr Texture(int seed) {
  return smiletest::Patch(20, 20, [seed](int x, int y) { return (x * (31 + seed) + y * y * (3 + seed)) % 256; });
}

TEST(SmileEvaluate, BinOfAValue) {
  const QvImagePtr patch = Texture(0);
  const SmileSample sample(patch.get(), 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;  // the feature's value the minimum stands for
    float interval;
    float bin;
  };
  // The feature is 0, so a minimum of -v makes the distance v: 1.26 / 0.5 = 2.52 gives bin 2, and
  // 31.4 / 0.5 = 62.8 gives bin 62. 100 / 0.5 = 200 is held at the last bin, 63. A zero interval,
  // a NaN and a quotient too large for a 32-bit integer give bin 0, so 1e12 does not end up in bin
  // 63.
  for (const Case c : {Case{1.26f, 0.5f, 2}, Case{-0.3f, 0.5f, 0}, Case{100.0f, 0.5f, 63}, Case{31.99f, 0.5f, 63},
                       Case{31.4f, 0.5f, 62}, Case{1.26f, 0.0f, 0}, Case{0.0f, 0.0f, 0}, Case{1e12f, 0.5f, 0},
                       Case{-1e12f, 0.5f, 0}, Case{nan, 0.5f, 0}}) {
    EXPECT_EQ(Weak(-c.value, c.interval).Evaluate(sample), c.bin) << c.value << " / " << c.interval;
  }
  // No bins, or fewer values than bins: the table's own length bounds it.
  EXPECT_EQ(Weak(-100.0f, 0.5f, 0).Evaluate(sample), 0.0f);
  SmileHistogramClassifier shortTable = Weak(-100.0f, 0.5f, 8);
  // binCount claims 64 but only 8 values exist. The index 200 has to stop at 7, or the read would
  // run past the table.
  shortTable.binCount = 64;
  EXPECT_EQ(shortTable.Evaluate(sample), 7.0f);
}

TEST(SmileEvaluate, SumsAndSampleLists) {
  SmileRealBoostClassifier empty(kSize, 0);
  const QvImagePtr a = Texture(0), b = Texture(5);
  const SmileSample sa(a.get(), 1), sb(b.get(), -1);
  EXPECT_EQ(empty.Evaluate(sa), 0.0f);

  SmileRealBoostClassifier model(kSize, 0);
  ASSERT_TRUE(model.LoadFromArrayHeader(yoska::g_full_smile_model_array, yoska::g_full_smile_model_array_count));
  const std::vector<const SmileSample*> samples{&sa, nullptr, &sb};
  // Wrong length and a stale value: the model's list form resizes the output to the samples and
  // overwrites it.
  std::vector<float> sums{9.0f};
  model.EvaluateSamples(samples, sums);
  ASSERT_EQ(sums.size(), 3u);
  EXPECT_EQ(sums[0], model.Evaluate(sa));
  EXPECT_EQ(sums[1], 0.0f);
  EXPECT_EQ(sums[2], model.Evaluate(sb));
  EXPECT_NE(sums[0], sums[2]);

  // The per-weak forms: the same sum, and each weak classifier's response.
  std::vector<float> added(model.weakClassifiers.size(), 1.0f);
  std::vector<FeatureEx> records(model.weakClassifiers.size());
  EXPECT_EQ(model.Evaluate(sa, added.data()), sums[0]);
  EXPECT_EQ(model.Evaluate(sa, records.data()), sums[0]);
  float again = 0.0f;
  for (size_t i = 0; i < records.size(); ++i) {
    const float r = model.weakClassifiers[i].Evaluate(sa);
    EXPECT_EQ(records[i].response, r);
    EXPECT_EQ(added[i], 1.0f + r);
    EXPECT_EQ(records[i].kind, 0);
    // Added in the model's own order. Float sums depend on the order, and the comparison below is
    // exact.
    again += r;
  }
  EXPECT_EQ(again, sums[0]);

  // The weak classifier's list: zeroed first, null entries 0.
  std::vector<float> responses(4, 5.0f);
  model.weakClassifiers[0].EvaluateSamples(samples, responses);
  EXPECT_EQ(responses, (std::vector<float>{model.weakClassifiers[0].Evaluate(sa), 0.0f,
                                           model.weakClassifiers[0].Evaluate(sb), 0.0f}));
}

TEST(SmileEvaluate, AcceptedAtTheThreshold) {
  const QvImagePtr a = Texture(0);
  const SmileSample sample(a.get(), 1);
  SmileRealBoostClassifier model(kSize, 0);
  // 1.26 / 0.5 gives bin 2 and 0.3 / 0.1 gives bin 3, so the sum is 5.
  model.weakClassifiers = {Weak(-1.26f, 0.5f), Weak(-0.3f, 0.1f)};  // bins 2 and 3
  EXPECT_EQ(model.Evaluate(sample), 5.0f);
  SmileRealBoostClassifier empty(kSize, 0);
  // An empty model sums to 0 and its threshold starts at 0, so it accepts every sample until the
  // threshold is raised.
  EXPECT_GE(empty.Evaluate(sample), empty.threshold);  // 0 >= 0
  empty.threshold = 0.001f;
  EXPECT_LT(empty.Evaluate(sample), empty.threshold);
}

TEST(SmileEvaluate, FeatureRecords) {
  const SmileRealBoostClassifier model(kSize, 0);
  // -9 marks each field the call did not write.
  const FeatureEx blank{-9, -9, {{-9, -9, -9, -9}, {-9, -9, -9, -9}, {-9, -9, -9, -9}}, -9.0f};
  SmileHistogramClassifier weak(kSize, 64);
  // A reference into weak, so each edit below changes what the next GetFeatureInfo call sees.
  yoska::SmileFeature& f = weak.GetFeature();

  f.featureType = 0;
  f.haar.rects[0] = {1, 2, 6, 3, -1.0f};
  f.haar.rects[1] = {1, 2, 3, 3, 2.0f};
  FeatureEx info = blank;
  model.GetFeatureInfo(weak, info);
  EXPECT_EQ(info.kind, 0);
  EXPECT_EQ(info.count, 2);
  EXPECT_EQ(info.rects[1].width, 3);
  EXPECT_EQ(info.rects[2].x, -9);
  EXPECT_EQ(info.response, -9.0f);
  // Rectangles without width are skipped but not closed up: count becomes 1 while the rectangle
  // stays in slot 1. A reader must not take the first count slots as the used ones.
  f.haar.rects[0].width = 0;  // slot 0 stays as it was
  info = blank;
  model.GetFeatureInfo(weak, info);
  EXPECT_EQ(info.count, 1);
  EXPECT_EQ(info.rects[0].x, -9);
  EXPECT_EQ(info.rects[1].x, 1);

  f.featureType = 1;
  f.eoh.rectCount = 2;
  f.eoh.rects[0] = {1, 1, 3, 3};
  f.eoh.rects[1] = {10, 1, 3, 3};
  info = blank;
  model.GetFeatureInfo(weak, info);
  EXPECT_EQ(info.kind, 1);
  EXPECT_EQ(info.count, 2);
  EXPECT_EQ(info.rects[1].x, 10);

  // An LBP feature is reported with kind 1, the same as EOH, and with one rectangle, so the record
  // alone cannot tell the two apart.
  f.featureType = 2;
  f.lbp = {2, 3, 8, 8, 25, 256};
  info = blank;
  model.GetFeatureInfo(weak, info);
  EXPECT_EQ(info.kind, 1);
  EXPECT_EQ(info.count, 1);
  EXPECT_EQ(info.rects[0].y, 3);
  EXPECT_EQ(info.rects[0].height, 8);

  // A feature without a kind leaves the record as it was.
  f.featureType = -1;
  info = blank;
  model.GetFeatureInfo(weak, info);
  EXPECT_EQ(info.kind, -9);
}

}  // namespace
