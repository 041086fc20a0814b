// The smile model trainer on small synthetic mouths in a temporary folder:
// its work buffer, dated backups and feature cache, the sample ranges it
// and the evaluations read, the single-patch evaluation, and smile_train
// training, resuming and evaluating from a parameter file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SmileMouths.h"
#include "faceswap/models/smile/SmileClassifier.h"
#include "faceswap/models/smile/training/SmileFeaturePool.h"
#include "faceswap/models/smile/training/SmileTrainer.h"

namespace {

using engutil::QvImage;
using engutil::QvSize;
using yoska::QB_SmileFaceInfoEx;
using yoska::QB_SmileTrainerParameter;
using yoska::SmileRealBoostClassifier;
using yoska::SmileTrainer;

// Every mouth file, parameter set and model the tests build uses this size. The JSON text of the
// tool test and the cache header check spell it out again as 8, 8, so a change here has to be made
// there too.
constexpr QvSize kTrainerSize{8, 8};
constexpr size_t kMiB = size_t(1) << 20;

// The weak classifiers of a model file; -1 when it cannot be read.
int64_t WeakCount(const std::string& path, SmileRealBoostClassifier* out = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  SmileRealBoostClassifier model(kTrainerSize, 0);
  in >> model;
  // The copy is handed over only once the file has opened; on -1 the caller's model keeps what it
  // held.
  if (out) *out = model;
  return int64_t(model.weakClassifiers.size());
}

// 20 smiling and 20 neutral mouths, and a set-up that trains on them.
struct TrainerFolder {
  TrainerFolder() {
    smiletest::WriteMouthFile(folder.File("mouths.pos"), kTrainerSize.width, kTrainerSize.height, true, 20, 1);
    smiletest::WriteMouthFile(folder.File("mouths.neg"), kTrainerSize.width, kTrainerSize.height, false, 20, 501);
  }
  QB_SmileTrainerParameter Param(int32_t maxWeak) const {
    QB_SmileTrainerParameter p;
    p.sampleSize = kTrainerSize;
    p.positiveFile = folder.File("mouths.pos");
    // A count of -1 takes the whole file: the cache header checked below counts 40 patches, 20 +
    // 20. For training, 0 is different and means no patch at all.
    p.positiveCount = -1;
    p.negativeFile = folder.File("mouths.neg");
    p.negativeCount = -1;
    p.featureCacheFile = folder.File("cache");
    p.modelFile = folder.File("m.txt");
    p.binCount = 16;
    p.memoryLimitMB = 100;
    p.minHitRate = 0.98f;
    p.maxWeakCount = maxWeak;
    p.trimRatio = 0.99f;
    return p;
  }
  smiletest::TempFolder folder;
};

TEST(SmileTrainer, WorkBufferClampedAndRetriedBy100MiB) {
  const TrainerFolder files;
  ASSERT_FALSE(files.folder.path.empty());
  std::vector<size_t> fromTop;
  // Fifteen sizes, 1500 down to 100 MiB. The unsigned counter ends at 0, which already fails the
  // condition, so it can't wrap.
  for (size_t mb = 1500; mb >= 100; mb -= 100) fromTop.push_back(mb * kMiB);
  const struct {
    int32_t limit;
    std::vector<size_t> asked;
  } cases[] = {{50, {100 * kMiB}}, {4000, fromTop}, {300, {300 * kMiB, 200 * kMiB, 100 * kMiB}}};
  for (const auto& c : cases) {
    SmileTrainer trainer;
    std::vector<size_t> asked;
    // Refuses every request, so the list holds the complete retry sequence in order.
    trainer.allocate = [&asked](size_t bytes) -> uint8_t* {
      asked.push_back(bytes);
      return nullptr;
    };
    QB_SmileTrainerParameter p = files.Param(2);
    p.memoryLimitMB = c.limit;
    trainer.Train(p);
    EXPECT_EQ(asked, c.asked) << c.limit;
    // No buffer: the run ends before touching a file.
    EXPECT_FALSE(std::filesystem::exists(p.modelFile)) << c.limit;
    EXPECT_FALSE(std::filesystem::exists(p.featureCacheFile)) << c.limit;
  }
}

TEST(SmileTrainer, RunRebuildsTheCacheKeepsDatedBackupsAndTrains) {
  const TrainerFolder files;
  ASSERT_FALSE(files.folder.path.empty());
  QB_SmileTrainerParameter p = files.Param(2);
  p.memoryLimitMB = 200;
  // Both files must exist before the run, as their old contents are what the backups are compared
  // with.
  smiletest::WriteText(p.modelFile, "an earlier model\n");
  smiletest::WriteText(p.featureCacheFile, "an earlier cache");

  SmileTrainer trainer;
  // A fixed clock makes the backup suffix predictable: the value is appended after ".bak.".
  trainer.clock = [] { return uint32_t(1700000000); };
  std::vector<size_t> asked;
  // 200 MiB refused, 100 MiB given.
  trainer.allocate = [&asked](size_t bytes) -> uint8_t* {
    asked.push_back(bytes);
    return asked.size() == 1 ? nullptr : new uint8_t[bytes];
  };
  int32_t iterations = 0;
  trainer.iterationDone = [&](const SmileRealBoostClassifier&) { ++iterations; };
  trainer.Train(p);

  EXPECT_EQ(asked, (std::vector<size_t>{200 * kMiB, 100 * kMiB}));
  EXPECT_EQ(smiletest::FileText(p.modelFile + ".bak.1700000000"), "an earlier model\n");
  EXPECT_EQ(smiletest::FileText(p.featureCacheFile + ".bak.1700000000"), "an earlier cache");
  // The rebuilt cache: its header, for the pool to open.
  const std::string cache = smiletest::FileText(p.featureCacheFile);
  // Four bytes of tag and four 32-bit integers: 4 + 4 * 4 = 20, so nothing follows the header yet.
  ASSERT_EQ(cache.size(), 20u);
  EXPECT_EQ(cache.substr(0, 4), "SFC1");
  int32_t fields[4];
  std::memcpy(fields, cache.data() + 4, sizeof fields);
  // The expected feature count comes from a pool built here, so the check follows the generator
  // instead of a fixed number.
  const yoska::SmileFeaturePool haar("", kTrainerSize, true, false, false);
  EXPECT_EQ((std::vector<int32_t>(fields, fields + 4)),
            (std::vector<int32_t>{40, int32_t(haar.generator.GetFeatureCount()), 8, 8}));
  // The hook runs once for each weak classifier added, here up to the maximum of 2.
  EXPECT_EQ(iterations, 2);
  EXPECT_EQ(WeakCount(p.modelFile), 2);
  EXPECT_FALSE(std::filesystem::exists(p.modelFile + ".tmp"));
}

TEST(SmileTrainer, SampleRangesOfTrainingAndEvaluation) {
  const TrainerFolder files;
  ASSERT_FALSE(files.folder.path.empty());
  QB_SmileTrainerParameter p = files.Param(2);
  p.positiveCount = 0;
  SmileTrainer trainer;
  trainer.Train(p);
  // No positive patch: the run stops before the cache and the model.
  EXPECT_FALSE(std::filesystem::exists(p.featureCacheFile));
  EXPECT_FALSE(std::filesystem::exists(p.modelFile));

  // Put in the list beforehand to show that GetTrainFaces replaces the list's contents and leaves
  // the old images to their owner.
  QvImage* kept = engutil::qvCreateImage(kTrainerSize, 8, 3);
  std::vector<QvImage*> images{kept};
  int32_t positives = -1, negatives = -1;
  // Ten patches from offset 5 fit in the file's 20, so all ten are delivered. The positive count
  // is still 0, and the call succeeds without positives.
  p.negativeOffset = 5;
  p.negativeCount = 10;
  ASSERT_TRUE(trainer.GetTrainFaces(p, images, positives, negatives));
  EXPECT_EQ(positives, 0);
  EXPECT_EQ(negatives, 10);
  EXPECT_EQ(images.size(), 10u);  // the image held before is not among them, nor released
  engutil::qvReleaseImage(&kept);
  // The loaded patches belong to the caller. The loop takes each pointer by reference because the
  // release function wants its address.
  for (QvImage*& image : images) engutil::qvReleaseImage(&image);

  // Evaluate reads every patch of a file whose count is below 1.
  std::vector<QB_SmileFaceInfoEx> records;
  // The same parameters read differently here: the positive count of 0 now means all 20, while the
  // 10 negatives stay 10.
  ASSERT_TRUE(trainer.Evaluate(p, records, 0, 0, true, true));
  EXPECT_EQ(records.size(), 20u + 10u);
}

TEST(SmileTrainer, SingleFaceWithTheModelFile) {
  const TrainerFolder files;
  ASSERT_FALSE(files.folder.path.empty());
  QB_SmileTrainerParameter p = files.Param(2);
  // One weak classifier answering 0.75 for every value.
  yoska::SmileHistogramClassifier weak(kTrainerSize, 8);
  const yoska::SmileFeaturePool haar("", kTrainerSize, true, false, false);
  weak.feature = haar.generator.GetFeature(0);
  // With all bins equal, the answer doesn't depend on the patch or on which feature was chosen.
  // The 8 bins of 2.5e5 span -1e6 to 1e6.
  weak.binValues.assign(8, 0.75f);
  weak.minBinValue = -1e6f;
  weak.binInterval = 2.5e5f;
  const struct {
    float threshold;
    int32_t maxWeak;
    float response;
    bool smile;
    size_t features;
  } cases[] = {{-0.5f, 0, 0.0f, true, 0}, {0.0f, 0, 0.0f, true, 0}, {0.5f, 0, 0.0f, false, 0},
               {0.5f, -1, 0.75f, true, 1}, {0.8f, -1, 0.75f, false, 1}, {0.8f, 5, 0.75f, false, 1}};
  SmileTrainer trainer;
  for (const auto& c : cases) {
    SmileRealBoostClassifier model(kTrainerSize, 0);
    model.threshold = c.threshold;
    model.weakClassifiers = {weak};
    // The temporary stream is closed at the end of this statement, so the model is completely
    // written before the trainer reads it.
    std::ofstream(p.modelFile, std::ios::binary) << model;
    // The flag starts as the opposite of the expected one and the response at -9, so a record left
    // unwritten fails the checks.
    QB_SmileFaceInfoEx info{{1, 2, 3, 4}, !c.smile, -9.0f};
    // Starts with three entries: the call must leave just the features it used, 0 or 1, not append
    // to them.
    std::vector<yoska::FeatureEx> features(3);
    ASSERT_TRUE(trainer.EvaluateSingleFace(p, info, 25, 0, c.maxWeak, features)) << c.threshold;
    EXPECT_EQ(info.smileResponse, c.response) << c.threshold << " " << c.maxWeak;
    EXPECT_EQ(info.isSmile, c.smile) << c.threshold << " " << c.maxWeak;
    EXPECT_EQ(features.size(), c.features) << c.threshold << " " << c.maxWeak;
  }
  // An index outside the 40 patches: refused, the record untouched.
  for (const int32_t index : {40, -1}) {
    // The valid indices are 0 to 39, so 40 is the first one past the end.
    QB_SmileFaceInfoEx info{{1, 2, 3, 4}, true, -9.0f};
    std::vector<yoska::FeatureEx> features;
    EXPECT_FALSE(trainer.EvaluateSingleFace(p, info, index, 0, -1, features)) << index;
    EXPECT_EQ(info.smileResponse, -9.0f);
    EXPECT_TRUE(info.isSmile);
    EXPECT_EQ(info.faceRect.width, 3);
  }
}

// The tool's exit code and what it printed.
int RunTool(const std::string& arguments, std::string& output) {
  output.clear();
  // The shell splits the string into the subcommand and its paths. Standard error is merged in
  // because popen captures only standard output and the tests also look for error messages.
  std::FILE* pipe = popen((std::string(VX_SMILE_TRAIN) + " " + arguments + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char chunk[256];
  // Reads to the end of the output before closing, so that the tool is never cut off while still
  // writing.
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
  const int status = pclose(pipe);
  // A tool ended by a signal has no exit code and gives -1, which can't be mistaken for the 0, 1
  // or 2 the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Compares weak classifiers through their saved text. A shorter model gives less text, so callers
// check the count first.
std::string WeakText(const SmileRealBoostClassifier& model, size_t count) {
  std::ostringstream out;
  for (size_t i = 0; i < count && i < model.weakClassifiers.size(); ++i) out << model.weakClassifiers[i];
  return out.str();
}

TEST(SmileTrainTool, TrainsResumesAndEvaluates) {
  const TrainerFolder files;
  ASSERT_FALSE(files.folder.path.empty());
  // Ends in a comma so that each file adds just its last field and the closing brace. The file
  // names are relative, yet the model is expected beside the parameter file.
  const std::string common =
      R"("positiveFile": "mouths.pos", "negativeFile": "mouths.neg", "modelFile": "m.txt", "sampleSize": [8, 8],)"
      R"( "binCount": 16, "memoryLimitMB": 100, "minHitRate": 0.98, "useHaar": true, "useEoh": false, )";
  smiletest::WriteText(files.folder.File("two.json"), "{" + common + R"("maxWeakCount": 2})");
  smiletest::WriteText(files.folder.File("three.json"), "{" + common + R"("maxWeakCount": 3})");
  std::string out;
  ASSERT_EQ(RunTool("train " + files.folder.File("two.json"), out), 0) << out;
  EXPECT_NE(out.find("weak 2 threshold"), std::string::npos) << out;
  SmileRealBoostClassifier two(kTrainerSize, 0), three(kTrainerSize, 0);
  ASSERT_EQ(WeakCount(files.folder.File("m.txt"), &two), 2);

  // Interrupted during a rewrite: the model is at ".tmp"; resuming picks it
  // up and adds the third weak classifier to the first two.
  std::filesystem::rename(files.folder.File("m.txt"), files.folder.File("m.txt.tmp"));
  ASSERT_EQ(RunTool("resume " + files.folder.File("three.json"), out), 0) << out;
  ASSERT_EQ(WeakCount(files.folder.File("m.txt"), &three), 3);
  // Resuming must leave the first two exactly as trained; training afresh would not prove that.
  EXPECT_EQ(WeakText(three, 2), WeakText(two, 2));
  EXPECT_FALSE(std::filesystem::exists(files.folder.File("m.txt.tmp")));

  ASSERT_EQ(RunTool("evaluate " + files.folder.File("three.json"), out), 0) << out;
  EXPECT_NE(out.find("20 positives, 20 negatives, hit rate"), std::string::npos) << out;
  ASSERT_EQ(RunTool("detect " + files.folder.File("three.json"), out), 0) << out;
  EXPECT_NE(out.find("built-in detector"), std::string::npos) << out;
  ASSERT_EQ(RunTool("array " + files.folder.File("three.json") + " " + files.folder.File("m.inc"), out), 0) << out;
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(smiletest::FileText(files.folder.File("m.inc")).rfind("0,", 0), 0u);  // stage id 0 first

  // The key is misspelt on purpose: an unknown field must stop the run and be named, not be
  // ignored.
  smiletest::WriteText(files.folder.File("typo.json"), "{" + common + R"("maxWeakCuont": 3})");
  EXPECT_EQ(RunTool("train " + files.folder.File("typo.json"), out), 1);
  EXPECT_NE(out.find("unknown field \"maxWeakCuont\""), std::string::npos) << out;
  // A missing parameter file argument exits with 2, apart from the 1 for a file whose contents are
  // rejected.
  EXPECT_EQ(RunTool("train", out), 2);
}

}  // namespace
