// The smile trainer's machinery: starting, trimmed and updated weights; the
// feature pool's index space, samples and value tables; the patch-file
// reader; one weak classifier trained over a pool and its pool-wide
// responses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/HostInfo.h"
#include "RefusedThreads.h"
#include "SmilePatch.h"
#include "faceswap/models/smile/SmileClassifier.h"
#include "faceswap/models/smile/training/HistogramFeatureSelector.h"
#include "faceswap/models/smile/training/SmileFeaturePool.h"

namespace {

using engutil::QvImage;
using engutil::QvSize;
using yoska::SmileFeaturePool;
using yoska::SmileHistogramClassifier;
using yoska::SmileRealBoostClassifier;
using yoska::SmileSample;

// TMPDIR is used only when set and not empty; otherwise /tmp. The process id keeps parallel runs
// apart, but within one process the same name gives the same path, so two live CacheFile objects
// would share one file.
std::string TrainingTempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/smile_training_" + std::to_string(getpid()) + "_" + name;
}

// Samples of size w x h: positives brighter towards the bottom, negatives
// towards the right, with some per-sample texture.
struct TrainingSamples {
  // Indices divisible by 3 are positive, so 30 samples give 10 positives and 20 negatives. The
  // ramp stays below 200 and the texture adds at most 49, so the sum never reaches 256 and the
  // mask does not wrap a bright pixel to dark.
  TrainingSamples(int32_t count, int w, int h) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t label = i % 3 == 0 ? 1 : -1;
      engutil::QvImagePtr patch = smiletest::Patch(w, h, [&](int x, int y) {
        const int ramp = label > 0 ? y * 200 / h : x * 200 / w;
        return (ramp + (x * 7 + y * 13 + i * 29) % 50) & 0xFF;
      });
      owned.push_back(std::make_unique<SmileSample>(patch.get(), label));
      samples.push_back(owned.back().get());
      constSamples.push_back(owned.back().get());
    }
  }
  // Owns the samples behind both raw pointer lists, which keep the same order. Growing this vector
  // moves the pointers, not the samples, so the raw pointers stay valid as long as the struct
  // lives.
  std::vector<std::unique_ptr<SmileSample>> owned;
  std::vector<SmileSample*> samples;
  std::vector<const SmileSample*> constSamples;
};

// One selector worker: on equal losses the selector prefers the lower
// worker over the earlier feature, so only one worker makes the chunked and
// the whole search agree on ties.
bool OneTrainingWorker(const char* name, int32_t* value) {
  // Any other setting name gets false and leaves the value unwritten.
  if (std::strcmp(name, "machdep.cpu.thread_count") != 0) return false;
  *value = 1;
  return true;
}

// A file that exists for the cache path.
struct CacheFile {
  // Opening for writing leaves a file of zero bytes: the tests need it to exist, not to hold
  // anything.
  CacheFile() : path(TrainingTempPath("cache")) { std::fclose(std::fopen(path.c_str(), "wb")); }
  ~CacheFile() { std::remove(path.c_str()); }
  std::string path;
};

TEST(SmileWeights, StartTrimRecoverAndUpdate) {
  engutil::QvImagePtr grey = smiletest::Patch(4, 4, [](int, int) { return 9; });
  std::vector<std::unique_ptr<SmileSample>> owned;
  std::vector<const SmileSample*> samples;
  // Three positives and five negatives. Half the total weight goes to each class, so a positive
  // starts at 0.5 / 3 = 1/6 and a negative at 0.5 / 5 = 1/10.
  for (const int32_t label : {1, -1, 1, -1, -1, 1, -1, -1}) {
    owned.push_back(std::make_unique<SmileSample>(grey.get(), label));
    samples.push_back(owned.back().get());
  }
  SmileRealBoostClassifier model(QvSize{4, 4}, 0);
  model.InitializeWeights(samples);
  for (size_t i = 0; i < samples.size(); ++i)
    EXPECT_DOUBLE_EQ(model.sampleWeights[i], samples[i]->label > 0 ? 1.0 / 6 : 1.0 / 10) << i;

  struct TrimCase {
    std::vector<double> weights;
    float keep;
    std::vector<int32_t> trimmed;
  };
  // The weights and shares are exact in binary, so a tie at the cut is a true tie and not a
  // rounding accident. In the first case a share of 0.25 may go: 0.125 fits, adding the next 0.25
  // would not, and only the weight strictly below 0.25 is dropped.
  const TrimCase cases[] = {
      {{0.25, 0.125, 0.375, 0.25}, 0.75f, {1}},       // the cut is 0.25; both 0.25 stay
      {{0.125, 0.125, 0.25, 0.5}, 0.75f, {}},         // the sum reaches 0 exactly on a 0.125
      {{0.125, 0.25, 0.25, 0.375}, 1.0f, {}},         // nothing to drop
  };
  for (const TrimCase& c : cases) {
    model.sampleWeights = c.weights;
    // A trim first puts back what an earlier trim recorded, so a record left from the previous
    // case would be written into this case's fresh weights.
    model.trimmedWeights.clear();
    model.TrimWeights(int32_t(c.weights.size()), c.keep);
    std::vector<int32_t> trimmed;
    for (const auto& t : model.trimmedWeights) {
      trimmed.push_back(t.index);
      EXPECT_EQ(t.weight, c.weights[size_t(t.index)]);
      // A trimmed sample keeps its slot with weight 0, so weights and samples still match by
      // index; the old value lives only in the trim record.
      EXPECT_EQ(model.sampleWeights[size_t(t.index)], 0.0);
    }
    EXPECT_EQ(trimmed, c.trimmed) << c.keep;
  }
  // A second trim puts the first one's samples back before cutting.
  model.sampleWeights = cases[0].weights;
  model.trimmedWeights.clear();
  model.TrimWeights(4, 0.75f);
  model.TrimWeights(4, 1.0f);
  EXPECT_EQ(model.sampleWeights, cases[0].weights);
  EXPECT_TRUE(model.trimmedWeights.empty());
  // Zeroes index 1 again, so that the explicit recovery below has something to restore.
  model.TrimWeights(4, 0.75f);
  model.RecoverWeights();
  EXPECT_EQ(model.sampleWeights, cases[0].weights);

  // A constant response of +0.5: positives shrink by e^-0.5, negatives
  // grow by e^0.5, and the weights sum to 1 again.
  SmileHistogramClassifier weak(QvSize{4, 4}, 8);
  // With the same value in all bins, the response does not depend on which bin a sample falls
  // into.
  weak.binValues.assign(8, 0.5f);
  weak.binInterval = 1.0f;
  weak.minBinValue = -1000.0f;
  std::vector<const SmileSample*> two{samples[0], samples[1]};
  // Sample 0 is positive and sample 1 negative. From equal weights the update gives about 0.269
  // and 0.731: the sample the response got wrong gains weight.
  model.sampleWeights = {0.5, 0.5};
  model.UpdateWeights(two, weak);
  const double up = std::exp(0.5), down = std::exp(-0.5);
  EXPECT_NEAR(model.sampleWeights[0], down / (up + down), 1e-12);
  EXPECT_NEAR(model.sampleWeights[1], up / (up + down), 1e-12);
}

TEST(SmileFeaturePool, IndexSpaceSamplesAndCache) {
  // With only the last flag set, the index space starts directly with LBP features, so index 0 is
  // one.
  SmileFeaturePool lbp("", QvSize{20, 20}, false, false, true);
  EXPECT_EQ(lbp.generator.GetFeatureCount(), 30976);
  const yoska::SmileFeature first = lbp.generator.GetFeature(0);
  EXPECT_EQ(first.featureType, yoska::kSmileLbp);
  EXPECT_EQ((std::vector<int32_t>{first.lbp.x, first.lbp.y, first.lbp.width, first.lbp.height, first.lbp.bin_index}),
            (std::vector<int32_t>{2, 2, 8, 8, 0}));

  TrainingSamples set(4, 8, 8);
  const std::vector<SmileSample*> empty;
  SmileFeaturePool missing(TrainingTempPath("absent").c_str(), QvSize{8, 8}, false, false, true);
  // An empty list and a null list are both refused, and no cache reader is left behind.
  EXPECT_FALSE(missing.SetSamples(&empty, false));
  EXPECT_FALSE(missing.SetSamples(nullptr, false));
  EXPECT_EQ(missing.cacheReader, nullptr);
  // The samples are usable this time; the call still fails because the cache path names no file.
  EXPECT_FALSE(missing.SetSamples(&set.samples, false));
  EXPECT_EQ(missing.cacheReader, nullptr);
  const CacheFile cache;
  SmileFeaturePool present(cache.path.c_str(), QvSize{8, 8}, false, false, true);
  EXPECT_TRUE(present.SetSamples(&set.samples, false));
  EXPECT_TRUE(present.IsCacheOpen());
}

// A feature takes 8 * n bytes: first n int32 sample indices in ascending order of value, then n
// floats. The floats stay in sample order; only the indices are sorted.
TEST(SmileFeaturePool, ValueTableIsTheSortedValues) {
  TrainingSamples set(50, 20, 20);
  const CacheFile cache;
  SmileFeaturePool pool(cache.path.c_str(), QvSize{20, 20}, true, true, true);
  ASSERT_TRUE(pool.SetSamples(&set.samples, false));
  const size_t n = set.samples.size();
  // One run across the kinds' borders: the last Haar, first EOH features.
  int32_t haar = 0;
  // Confirms that the Haar features begin at index 0. The start below relies on it: Haar count - 2
  // makes the run of three cover two Haar features and one EOH feature.
  ASSERT_TRUE(pool.generator.ConvertIndexToHaarIndex(0, haar));
  const int32_t start = int32_t(pool.generator.haarGenerator.GetFeatureSize()) - 2;
  // The 0xCD fill makes bytes that the pool fails to write show up as wrong values.
  std::vector<uint8_t> table(3 * 8 * n, 0xCD);
  ASSERT_TRUE(pool.GetFeatureValueByIndex(start, 3, table.data()));
  for (int32_t f = 0; f < 3; ++f) {
    const yoska::SmileFeature feature = pool.generator.GetFeature(start + f);
    std::vector<float> expected(n);
    for (size_t k = 0; k < n; ++k) expected[k] = set.samples[k]->CalculateFeature(feature);
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // The sort is stable, so samples of equal value keep their sample order, and the pool has to
    // break ties the same way.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return expected[a] < expected[b]; });
    std::vector<int32_t> gotOrder(n);
    std::vector<float> gotValues(n);
    // With 50 samples a feature takes 400 bytes, so for f = 1 the indices start at byte 400 and
    // the values at byte 600.
    std::memcpy(gotOrder.data(), table.data() + size_t(f) * 8 * n, 4 * n);
    std::memcpy(gotValues.data(), table.data() + size_t(f) * 8 * n + 4 * n, 4 * n);
    EXPECT_EQ(gotOrder, order) << f;
    EXPECT_EQ(gotValues, expected) << f;
  }
  // A run past the space is refused, the buffer untouched.
  std::vector<uint8_t> untouched(8 * n, 0xCD);
  // The feature count itself is the first index past the end.
  EXPECT_FALSE(pool.GetFeatureValueByIndex(int32_t(pool.generator.GetFeatureCount()), 1, untouched.data()));
  EXPECT_EQ(untouched, std::vector<uint8_t>(8 * n, 0xCD));
}

TEST(SmilePatchFile, ReadsWholePatchesAsBlueGreenRed) {
  const std::string path = TrainingTempPath("patches");
  // 2 x 2 patches of 12 bytes: three and a half of them.
  std::vector<uint8_t> bytes(42);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
  // Byte 12 begins the second patch, the first one read after a skip of 1. Distinct values there
  // make the channel swap easy to see.
  bytes[12] = 10, bytes[13] = 20, bytes[14] = 30;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);

  // Skips one patch, and -1 sets no limit. Two whole patches remain, and the trailing 6 bytes,
  // half a patch, are dropped.
  std::vector<QvImage*> images = yoska::GetImgsFromVec(path, QvSize{2, 2}, 1, -1);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]->channels, 3);
  EXPECT_EQ((std::vector<uint8_t>(images[0]->imageData, images[0]->imageData + 6)),
            (std::vector<uint8_t>{30, 20, 10, 17, 16, 15}));
  // The second image starts at byte 24 and its second row at byte 30. The row is reached through
  // the stride, since image rows may be padded.
  EXPECT_EQ(images[1]->imageData[images[1]->rowStride], 32);  // bytes 30..32 of the second row, swapped
  // The caller owns the returned images and must release them one by one.
  for (QvImage*& image : images) engutil::qvReleaseImage(&image);
  EXPECT_TRUE(yoska::GetImgsFromVec(path, QvSize{2, 2}, 0, 0).empty());
  images = yoska::GetImgsFromVec(path, QvSize{2, 2}, 0, 2);
  EXPECT_EQ(images.size(), 2u);
  for (QvImage*& image : images) engutil::qvReleaseImage(&image);
  // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits; such a size must give an empty list.
  EXPECT_TRUE(yoska::GetImgsFromVec(path, QvSize{0x10000, 0x10000}, 0, 1).empty());
  EXPECT_TRUE(yoska::GetImgsFromVec(path + ".absent", QvSize{2, 2}, 0, 1).empty());

  // A skip past 2 GiB on a sparse file reaches the patch written there.
  const int32_t skip = 200000000;  // 2.4e9 bytes
  // Truncating removes the earlier 42 bytes, so the write below leaves a hole in front of the
  // single patch.
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  const uint8_t patch[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The cast comes before the multiplication: 200000000 * 12 does not fit in 32 bits.
  const bool written = pwrite(fd, patch, sizeof patch, off_t(skip) * 12) == ssize_t(sizeof patch);
  close(fd);
  // If the file system refuses a write at that offset, the check is skipped rather than failed.
  if (written) {
    images = yoska::GetImgsFromVec(path, QvSize{2, 2}, skip, -1);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ((std::vector<uint8_t>(images[0]->imageData, images[0]->imageData + 3)),
              (std::vector<uint8_t>{3, 2, 1}));
    for (QvImage*& image : images) engutil::qvReleaseImage(&image);
  }
  std::remove(path.c_str());
}

TEST(SmileWeakTraining, ChunksAgreeAndPoolResponsesMatchEvaluate) {
  // Must be in place before the first training call and stay until the end, because the comparison
  // of the two searches depends on a single worker.
  const vxsys::HostSettingReader previous = vxsys::SetHostSettingReader(&OneTrainingWorker);
  TrainingSamples set(30, 8, 8);
  const CacheFile cache;
  SmileFeaturePool pool(cache.path.c_str(), QvSize{8, 8}, false, true, true);
  ASSERT_TRUE(pool.SetSamples(&set.samples, false));
  const size_t n = set.samples.size();
  SmileRealBoostClassifier model(QvSize{8, 8}, 0);
  model.InitializeWeights(set.constSamples);

  // Room for the whole pool at 8 * n bytes a feature, so one search can see all features together.
  std::vector<uint8_t> large(size_t(pool.generator.GetFeatureCount()) * 8 * n);
  SmileHistogramClassifier big(QvSize{8, 8}, 16);
  double loss = -1.0;
  ASSERT_TRUE(big.Train(&pool, model.sampleWeights, large.data(), int64_t(large.size()), &loss));
  EXPECT_GE(big.featureIndex, 0);
  EXPECT_EQ(loss, big.error);
  EXPECT_EQ(big.binValues.size(), 16u);
  EXPECT_NE(big.feature.featureType, -1);
  // A buffer too small for one feature: one feature per search from the
  // trainer's own buffer.
  uint8_t tiny[8];
  SmileHistogramClassifier small(QvSize{8, 8}, 16);
  ASSERT_TRUE(small.Train(&pool, model.sampleWeights, tiny, int64_t(sizeof tiny)));
  EXPECT_EQ(small.featureIndex, big.featureIndex);
  EXPECT_EQ(small.error, big.error);
  EXPECT_EQ(small.binValues, big.binValues);

  // Pool-wide responses are the per-sample ones away from inner bin edges.
  std::vector<float> responses;
  ASSERT_TRUE(big.EvaluateFeaturePool(&pool, responses));
  ASSERT_EQ(responses.size(), n);
  for (size_t i = 0; i < n; ++i) {
    const float v = set.samples[i]->CalculateFeature(big.feature);
    const float bin = (v - big.minBinValue) / big.binInterval;
    // Near a bin edge, rounding can put the same value into neighbouring bins on the two paths, so
    // samples within 1e-4 of an edge are not compared.
    if (std::fabs(bin - std::round(bin)) < 1e-4f) continue;
    EXPECT_EQ(responses[i], big.Evaluate(*set.samples[i])) << i;
  }
  std::vector<float> sums;
  // The same classifier twice: if both were summed, the result would be double the single
  // responses. With the argument 1 only one contributes.
  model.weakClassifiers = {big, big};
  model.EvaluateFeaturePool(&pool, sums, 1);
  EXPECT_EQ(sums, responses);
  model.UpdateWeights(&pool, big);
  EXPECT_NEAR(std::accumulate(model.sampleWeights.begin(), model.sampleWeights.end(), 0.0), 1.0, 1e-12);

  // Unusable inputs leave the classifier as it was.
  SmileHistogramClassifier narrow(QvSize{8, 8}, 4);
  EXPECT_FALSE(narrow.Train(&pool, model.sampleWeights, large.data(), int64_t(large.size())));
  EXPECT_EQ(narrow.featureIndex, -1);
  // With all three feature kinds off the pool still accepts samples but has no feature to offer.
  SmileFeaturePool nothing(cache.path.c_str(), QvSize{8, 8}, false, false, false);
  ASSERT_TRUE(nothing.SetSamples(&set.samples, false));
  // A copy of a trained classifier, so that a failed training that reset or overwrote its fields
  // would be noticed.
  SmileHistogramClassifier unchanged = big;
  EXPECT_FALSE(unchanged.Train(&nothing, model.sampleWeights, large.data(), int64_t(large.size())));
  EXPECT_EQ(unchanged.featureIndex, big.featureIndex);
  EXPECT_EQ(unchanged.binValues, big.binValues);
  // A feature the pool cannot serve leaves the responses untouched.
  std::vector<float> kept{7.0f};
  EXPECT_FALSE(big.EvaluateFeaturePool(&nothing, kept));
  EXPECT_EQ(kept, std::vector<float>{7.0f});
  vxsys::SetHostSettingReader(previous);
}

bool FourTrainingWorkers(const char* name, int32_t* value) {
  if (std::strcmp(name, "machdep.cpu.thread_count") != 0) return false;
  *value = 4;
  return true;
}

TEST(SmileWeakTraining, WorkersThatDidNotStartAreSearchedByTheCaller) {
  const vxsys::HostSettingReader previous = vxsys::SetHostSettingReader(&FourTrainingWorkers);
  // Four features over four samples; only feature 3, on worker 3, separates.
  const std::vector<float> values[4] = {{1, 1, 1, 1}, {0, 3, 1, 2}, {2, 2, 2, 2}, {0, 1, 2, 3}};
  // Same layout as the pool's tables: 32 bytes a feature, 16 of sorted indices followed by 16 of
  // values in sample order.
  std::vector<uint8_t> table(4 * 8 * 4);
  for (size_t f = 0; f < 4; ++f) {
    std::vector<int32_t> order(4);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return values[f][a] < values[f][b]; });
    std::memcpy(table.data() + f * 32, order.data(), 16);
    std::memcpy(table.data() + f * 32 + 16, values[f].data(), 16);
  }
  const std::vector<int32_t> labels{-1, -1, 1, 1}, mask(4, 1);
  const std::vector<double> weights(4, 0.25);
  yoska::HistogramFeatureSelectInfo refused;
  {
    // Thread starts are refused only while this object lives. The block ends before the second
    // selector is built, so that one runs with its workers.
    const refusedthreads::Refusing refusing;
    yoska::HistogramFeatureSelector selector(16);
    refused = selector.FindBestFeatureIndex(table.data(), 4, labels, weights, mask);
  }
  yoska::HistogramFeatureSelector selector(16);
  const yoska::HistogramFeatureSelectInfo started = selector.FindBestFeatureIndex(table.data(), 4, labels, weights, mask);
  // Restored before the checks, so later tests do not inherit the four workers.
  vxsys::SetHostSettingReader(previous);
  EXPECT_EQ(refused.featureIndex, 3);
  EXPECT_EQ(refused.featureIndex, started.featureIndex);
  // Exact equality: who searches a worker's share must not change the result even in the last bit.
  EXPECT_EQ(refused.error, started.error);
  EXPECT_EQ(refused.binValues, started.binValues);
}

}  // namespace
