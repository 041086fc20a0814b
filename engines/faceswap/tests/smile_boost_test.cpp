// The boosted training loop of a smile model: the threshold search and the
// stop test as tables, the loop on small synthetic mouths (its model file
// after every iteration, the model it leaves), and resuming from a model
// file as an uninterrupted run.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SmileMouths.h"
#include "SmilePatch.h"
#include "faceswap/models/smile/SmileClassifier.h"
#include "faceswap/models/smile/training/SmileBoostTraining.h"
#include "faceswap/models/smile/training/SmileFeaturePool.h"

namespace {

using engutil::QvImage;
using engutil::QvSize;
using yoska::SmileFeaturePool;
using yoska::SmileHistogramClassifier;
using yoska::SmileRealBoostClassifier;
using yoska::SmileRealBoostTrainingParam;
using yoska::SmileSample;

// Small patches keep a weak classifier's search over every Haar feature
// short (under the address sanitizer too).
constexpr QvSize kBoostSize{8, 8};
constexpr float kSlack = 1.0f / 8388608.0f;  // 2^-23

std::string BoostText(const SmileRealBoostClassifier& model) {
  std::ostringstream out;
  out << model;
  return out.str();
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Smiling then neutral mouths of the seeds from `seed` on, read back from
// their patch files as the trainer reads them, one sample each.
struct MouthSamples {
  MouthSamples(const smiletest::TempFolder& folder, const std::string& name, int positives, int negatives,
               uint32_t seed) {
    const std::string pos = folder.File(name + ".pos"), neg = folder.File(name + ".neg");
    smiletest::WriteMouthFile(pos, kBoostSize.width, kBoostSize.height, true, positives, seed);
    smiletest::WriteMouthFile(neg, kBoostSize.width, kBoostSize.height, false, negatives, seed + 100000);
    images = yoska::GetImgsFromVec(pos, kBoostSize, 0, -1);
    const size_t positiveCount = images.size();
    const std::vector<QvImage*> more = yoska::GetImgsFromVec(neg, kBoostSize, 0, -1);
    images.insert(images.end(), more.begin(), more.end());
    for (size_t i = 0; i < images.size(); ++i) {
      owned.push_back(std::make_unique<SmileSample>(images[i], i < positiveCount ? 1 : -1));
      samples.push_back(owned.back().get());
      constSamples.push_back(owned.back().get());
    }
  }
  ~MouthSamples() {
    for (QvImage*& image : images) engutil::qvReleaseImage(&image);
  }
  std::vector<QvImage*> images;
  std::vector<std::unique_ptr<SmileSample>> owned;
  std::vector<SmileSample*> samples;
  std::vector<const SmileSample*> constSamples;
};

// A Haar-only pool over the samples, its cache file in the folder.
struct HaarPool {
  HaarPool(const smiletest::TempFolder& folder, const MouthSamples& set)
      : cache(folder.File("features")), pool(cache.c_str(), kBoostSize, true, false, false) {
    yoska::FeatureCacheWriter writer;
    writer.Open(cache.c_str());
    writer.WriteHeader(int32_t(set.samples.size()), int32_t(pool.generator.GetFeatureCount()), kBoostSize);
    writer.Close();
    ready = pool.SetSamples(&set.samples, true);
  }
  std::string cache;
  SmileFeaturePool pool;
  bool ready = false;
};

// A temporary folder with a training set of `perClass` mouths of each kind
// and its pool.
struct BoostRun {
  BoostRun(int perClass, uint32_t seed) : train(folder, "train", perClass, perClass, seed), pool(folder, train) {}
  bool Ready() const { return !folder.path.empty() && pool.ready; }
  smiletest::TempFolder folder;
  MouthSamples train;
  HaarPool pool;
};

SmileRealBoostTrainingParam BoostParam(const std::string& model, int32_t maxWeak) {
  SmileRealBoostTrainingParam param;
  param.sampleSize = kBoostSize;
  param.binCount = 16;
  param.trimRatio = 0.99f;
  param.maxWeakCount = maxWeak;
  param.maxFalseAlarm = 0.0f;
  param.minHitRate = 0.98f;
  param.modelPath = model;
  param.backupPath = model + ".tmp";
  return param;
}

// A feature-value work buffer of 1 MiB: several chunks per search.
std::vector<uint8_t> g_boost_buffer(1 << 20);

bool TrainBoost(SmileRealBoostClassifier& model, const HaarPool& pool, const SmileRealBoostTrainingParam& param) {
  return model.Train(&pool.pool, param, g_boost_buffer.data(), int64_t(g_boost_buffer.size()));
}

// Two samples stand for every positive and every negative: the search and
// the stop test read only labels.
struct LabelSamples {
  LabelSamples() {
    engutil::QvImagePtr grey = smiletest::Patch(4, 4, [](int x, int y) { return x * 16 + y; });
    positive = std::make_unique<SmileSample>(grey.get(), 1);
    negative = std::make_unique<SmileSample>(grey.get(), -1);
  }
  // Positives and negatives interleaved, each with its score.
  void Build(const std::vector<float>& pos, const std::vector<float>& neg, std::vector<const SmileSample*>& samples,
             std::vector<float>& scores) const {
    samples.clear();
    scores.clear();
    for (size_t i = 0; i < std::max(pos.size(), neg.size()); ++i) {
      if (i < pos.size()) samples.push_back(positive.get()), scores.push_back(pos[i]);
      if (i < neg.size()) samples.push_back(negative.get()), scores.push_back(neg[i]);
    }
  }
  std::unique_ptr<SmileSample> positive, negative;
};

// `values` in a fixed scrambled order (37 is prime to the lengths used).
std::vector<float> Scrambled(std::vector<float> values) {
  std::vector<float> out(values.size());
  for (size_t i = 0; i < values.size(); ++i) out[i] = values[(i * 37) % values.size()];
  return out;
}

TEST(SmileBoostThreshold, Candidates) {
  std::vector<float> hundred(100), thousand(1000);
  for (size_t i = 0; i < hundred.size(); ++i) hundred[i] = float(i + 1);
  // Sorted negatives with positions 500 to 503 equal.
  for (size_t i = 0; i < thousand.size(); ++i)
    thousand[i] = i < 500 ? -2.0f + 0.001f * float(i) : i < 504 ? 0.5f : 0.6f + 0.001f * float(i);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<float> positives, negatives;
    float maxFalseAlarm, minHitRate, expected;
  } cases[] = {
      {"100 positives at 0.995: p 0, the lowest positive", Scrambled(hundred), {}, 0.5f, 0.995f, 1.0f},
      {"100 positives at 0.9: p 10", Scrambled(hundred), {}, 0.5f, 0.9f, 11.0f},
      {"q 500 in a run of four: the score at 504", {5.0f}, Scrambled(thousand), 0.5f, 0.0f, 0.6f + 0.001f * 504},
      {"both: min(b 0.2, d -0.1)", {0.5f, 0.2f}, {-0.1f, -0.5f}, 1.0f, 1.0f, -0.1f},
      {"both: min(b -0.3, d -0.1)", {-0.3f}, {-0.1f, -0.5f}, 1.0f, 1.0f, -0.3f},
      {"a run to the last negative: no d", {0.3f}, {0.4f, 0.1f, 0.4f, 0.4f}, 0.75f, 1.0f, 0.3f},
      {"neither: one above the highest, a negative", {0.5f}, {2.5f, 0.2f}, 0.0f, 0.0f, 3.5f},
      {"neither, no positive", {}, {-1.0f, -0.25f}, 0.0f, 0.0f, 0.75f},
      {"neither: a NaN is not the highest", {0.5f, nan}, {nan}, 0.0f, 0.0f, 1.5f},
      {"minHitRate above 1 keeps every positive", {0.7f, 0.3f}, {}, 0.0f, 1.5f, 0.3f},
      {"maxFalseAlarm above 1: q 0", {}, {0.2f, 0.1f, 0.3f}, 1.5f, 1.0f, 0.2f},
  };
  const LabelSamples labels;
  for (const auto& c : cases) {
    std::vector<const SmileSample*> samples;
    std::vector<float> scores;
    labels.Build(c.positives, c.negatives, samples, scores);
    SmileRealBoostClassifier model(kBoostSize, 0);
    model.threshold = 123.0f;
    model.FindThreshold(samples, int32_t(c.positives.size()), int32_t(c.negatives.size()), scores, c.maxFalseAlarm,
                        c.minHitRate);
    EXPECT_EQ(model.threshold, c.expected) << c.name;
  }
}

TEST(SmileBoostStop, FalseAlarmRateAndWeakCount) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> four{0.5f, 0.5f, 0.9f, 2.0f, 0.1f, 0.2f, 0.3f, 0.4f, -1.0f, 0.0f};
  std::vector<float> five = four;
  five[9] = 0.6f;
  std::vector<float> nanFifth = five;
  nanFifth[9] = nan;
  const struct {
    const char* name;
    int32_t weakCount, maxWeakCount;
    std::vector<float> negatives;
    float maxFalseAlarm;
    bool stop;
  } cases[] = {
      {"4 of 10 at or above: 0.4 < 0.5", 1, 10, four, 0.5f, true},
      {"5 of 10: 0.5 is not below 0.5", 1, 10, five, 0.5f, false},
      {"a NaN is not counted", 1, 10, nanFifth, 0.5f, true},
      {"maxWeakCount reached, whatever the rate", 3, 3, five, 0.0f, true},
      {"more than maxWeakCount (a longer model resumed)", 4, 3, five, 0.0f, true},
      {"no samples", 1, 10, {}, 0.0f, true},
  };
  const LabelSamples labels;
  for (const auto& c : cases) {
    std::vector<const SmileSample*> samples;
    std::vector<float> scores;
    // Positives far above the threshold count for nothing here.
    labels.Build(c.negatives.empty() ? std::vector<float>{} : std::vector<float>(3, 9.0f), c.negatives, samples,
                 scores);
    SmileRealBoostClassifier model(kBoostSize, 0);
    model.threshold = 0.5f;
    model.weakClassifiers.assign(size_t(c.weakCount), SmileHistogramClassifier(kBoostSize, 8));
    SmileRealBoostTrainingParam param;
    param.maxWeakCount = c.maxWeakCount;
    param.maxFalseAlarm = c.maxFalseAlarm;
    EXPECT_EQ(model.CheckIfMeetConditions(samples, scores, param, 3, int32_t(c.negatives.size())), c.stop) << c.name;
  }
}

TEST(SmileBoostLoop, RewritesALoadableModelEveryIterationAndSeparatesTheMouths) {
  const BoostRun run(30, 1);
  ASSERT_TRUE(run.Ready());
  const MouthSamples held(run.folder, "held", 100, 100, 5000);
  ASSERT_EQ(run.train.samples.size(), 60u);

  SmileRealBoostTrainingParam param = BoostParam(run.folder.File("m.txt"), 4);
  EXPECT_FALSE(SmileRealBoostClassifier(kBoostSize, 0).Train(nullptr, param, g_boost_buffer.data(), 1 << 20));
  int32_t iterations = 0;
  param.iterationDone = [&](const SmileRealBoostClassifier& now) {
    ++iterations;
    ASSERT_EQ(now.weakClassifiers.size(), size_t(iterations));
    SmileRealBoostClassifier onDisk(kBoostSize, 0);
    std::ifstream in(param.modelPath, std::ios::binary);
    in >> onDisk;
    EXPECT_FALSE(in.fail()) << iterations;
    EXPECT_EQ(BoostText(onDisk), BoostText(now)) << iterations;
    // During the rewrite the previous iteration's model was at the backup.
    ASSERT_EQ(std::filesystem::exists(param.backupPath), iterations > 1) << iterations;
    if (iterations > 1) {
      SmileRealBoostClassifier previous(kBoostSize, 0);
      std::ifstream back(param.backupPath, std::ios::binary);
      back >> previous;
      EXPECT_EQ(previous.weakClassifiers.size(), size_t(iterations - 1));
    }
  };
  SmileRealBoostClassifier model(kBoostSize, 0);
  EXPECT_FALSE(TrainBoost(model, run.pool, param));
  EXPECT_EQ(iterations, 4);
  EXPECT_FALSE(std::filesystem::exists(param.backupPath));
  EXPECT_TRUE(model.trimmedWeights.empty());

  // The threshold is the search's on the model's scores, lowered by 2^-23.
  std::vector<float> scores;
  model.EvaluateSamples(run.train.constSamples, scores);
  SmileRealBoostClassifier search(kBoostSize, 0);
  search.FindThreshold(run.train.constSamples, 30, 30, scores, param.maxFalseAlarm, param.minHitRate);
  EXPECT_EQ(model.threshold, search.threshold - kSlack);

  // Held-out mouths: the model separates them.
  int32_t hits = 0, falseAlarms = 0;
  for (size_t i = 0; i < held.samples.size(); ++i)
    if (model.Evaluate(*held.samples[i]) >= model.threshold) ++(held.samples[i]->label > 0 ? hits : falseAlarms);
  EXPECT_GE(hits, 95);
  EXPECT_LE(falseAlarms, 10);

  // The integer form of the trained model scores the same.
  const std::string array = run.folder.File("m.inc");
  ASSERT_EQ(model.SaveToArrayHeader(array.c_str()), 0);
  std::vector<int32_t> ints;
  std::istringstream text(smiletest::FileText(array));
  for (int32_t value; text >> value;) {
    ints.push_back(value);
    char comma;
    text >> comma;
  }
  SmileRealBoostClassifier fromArray(kBoostSize, 0);
  ASSERT_TRUE(fromArray.LoadFromArrayHeader(ints.data(), int64_t(ints.size())));
  EXPECT_EQ(Bits(fromArray.threshold), Bits(model.threshold));
  for (const SmileSample* s : held.constSamples) ASSERT_EQ(Bits(fromArray.Evaluate(*s)), Bits(model.Evaluate(*s)));
}

TEST(SmileBoostLoop, ALastRewriteCutShortLeavesThePreviousModel) {
  const BoostRun run(16, 9);
  ASSERT_TRUE(run.Ready());
  const std::string onePath = run.folder.File("one.txt"), twoPath = run.folder.File("two.txt");
  SmileRealBoostClassifier one(kBoostSize, 0), two(kBoostSize, 0);
  TrainBoost(one, run.pool, BoostParam(onePath, 1));
  const std::string oneText = smiletest::FileText(onePath);
  ASSERT_FALSE(oneText.empty());

  // Files may grow to the one-weak model and a little more: the second
  // rewrite is cut short (EFBIG, the signal ignored).
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = rlim_t(oneText.size() + 100);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  TrainBoost(two, run.pool, BoostParam(twoPath, 2));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(two.weakClassifiers.size(), 2u);
  EXPECT_EQ(smiletest::FileText(twoPath), oneText);
  EXPECT_FALSE(std::filesystem::exists(twoPath + ".tmp"));
}

TEST(SmileBoostResume, ContinuesAsTheUninterruptedRun) {
  const BoostRun run(24, 77);
  ASSERT_TRUE(run.Ready());

  const std::string straightPath = run.folder.File("straight.txt"), shortPath = run.folder.File("short.txt");
  SmileRealBoostClassifier straight(kBoostSize, 0), first(kBoostSize, 0);
  TrainBoost(straight, run.pool, BoostParam(straightPath, 4));
  TrainBoost(first, run.pool, BoostParam(shortPath, 2));
  ASSERT_EQ(straight.weakClassifiers.size(), 4u);
  ASSERT_EQ(first.weakClassifiers.size(), 2u);
  const std::string shortText = smiletest::FileText(shortPath);

  // A model that already meets the stop test: true, nothing written.
  for (const int32_t maxWeak : {2, 1}) {
    SmileRealBoostClassifier done(kBoostSize, 0);
    done.RecoverFromFile(run.train.constSamples, BoostParam(shortPath, maxWeak), "", true);
    EXPECT_TRUE(TrainBoost(done, run.pool, BoostParam(shortPath, maxWeak))) << maxWeak;
    EXPECT_EQ(smiletest::FileText(shortPath), shortText) << maxWeak;
    EXPECT_FALSE(std::filesystem::exists(shortPath + ".tmp")) << maxWeak;
  }

  // The replay gives the weights the run had; training on gives the model,
  // weights and threshold of the run that was never stopped.
  SmileRealBoostClassifier resumed(kBoostSize, 0);
  resumed.RecoverFromFile(run.train.constSamples, BoostParam(shortPath, 4), "not read", true);
  ASSERT_EQ(resumed.weakClassifiers.size(), 2u);
  EXPECT_EQ(resumed.sampleWeights, first.sampleWeights);
  EXPECT_EQ(Bits(resumed.threshold), Bits(first.threshold));
  EXPECT_FALSE(TrainBoost(resumed, run.pool, BoostParam(shortPath, 4)));
  EXPECT_EQ(smiletest::FileText(shortPath), smiletest::FileText(straightPath));
  EXPECT_EQ(resumed.sampleWeights, straight.sampleWeights);
  EXPECT_EQ(Bits(resumed.threshold), Bits(straight.threshold));

  // keep-all false cuts after the first prefix that meets the stop test,
  // with the weights and threshold of that prefix's own model file.
  SmileRealBoostClassifier prefix = straight;
  prefix.weakClassifiers.resize(3, SmileHistogramClassifier(kBoostSize, -1));
  const std::string prefixPath = run.folder.File("prefix.txt");
  std::ofstream(prefixPath, std::ios::binary) << prefix;
  SmileRealBoostClassifier whole(kBoostSize, 0), cut(kBoostSize, 0);
  whole.RecoverFromFile(run.train.constSamples, BoostParam(prefixPath, 3), "", true);
  cut.RecoverFromFile(run.train.constSamples, BoostParam(straightPath, 3), "", false);
  EXPECT_EQ(BoostText(cut), BoostText(whole));
  EXPECT_EQ(cut.sampleWeights, whole.sampleWeights);
  SmileRealBoostTrainingParam reachable = BoostParam(straightPath, 10);
  reachable.maxFalseAlarm = 1.0f;  // met as soon as one negative is refused
  cut.RecoverFromFile(run.train.constSamples, reachable, "", false);
  EXPECT_EQ(cut.weakClassifiers.size(), 1u);

  // A file cut short resumes from its complete weak classifiers.
  const std::string whole4 = smiletest::FileText(straightPath);
  const std::string cutShort = run.folder.File("cut.txt");
  std::ofstream(cutShort, std::ios::binary) << whole4.substr(0, whole4.find("weak3\n"));
  SmileRealBoostClassifier partial(kBoostSize, 0);
  partial.RecoverFromFile(run.train.constSamples, BoostParam(cutShort, 4), "", true);
  EXPECT_EQ(BoostText(partial), BoostText(whole));
}

}  // namespace
