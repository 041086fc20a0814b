/*
 * Trains a boosted smile classifier from two raw patch files, and scores such patches with the
 * built-in detector or with a stored model. Train and Resume share Run, which takes its work
 * buffer, loads and labels the patches, prepares the feature cache, backs up the model file and
 * then trains. Positives precede negatives in each image list, so an index compared with the
 * positive count tells the class. The evaluations load the patches afresh and release them on
 * return, while GetTrainFaces leaves the images to its caller.
 */
#include "faceswap/models/smile/training/SmileTrainer.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <new>

#include "faceswap/models/smile/training/SmileBoostTraining.h"
#include "faceswap/models/smile/training/SmileFeaturePool.h"

namespace yoska {

namespace {

constexpr int64_t kMiB = 1 << 20;

// "%s.bak.%u" of the path and the run's start.
std::string DatedName(const std::string& path, uint32_t t) { return path + ".bak." + std::to_string(t); }

// Appends the file's patches (GetImgsFromVec); their number.
int32_t AppendPatches(std::vector<QvImage*>& images, const std::string& file, const QvSize& size, int32_t offset,
                      int32_t count) {
  const std::vector<QvImage*> read = GetImgsFromVec(file, size, offset, count);
  images.insert(images.end(), read.begin(), read.end());
  return int32_t(read.size());
}

// The patches a run or an evaluation works on, released with it.
struct Patches {
  // Not copyable: the list owns its images, and a copy would release each of them a second time.
  Patches() = default;
  Patches(const Patches&) = delete;
  Patches& operator=(const Patches&) = delete;
  ~Patches() {
    for (QvImage*& image : images) engutil::qvReleaseImage(&image);
  }
  int32_t Append(const std::string& file, const QvSize& size, int32_t offset, int32_t count) {
    return AppendPatches(images, file, size, offset, count);
  }
  // The positives, then the negatives; a count below 1 reads a whole file.
  void LoadAll(const QB_SmileTrainerParameter& p) {
    // GetImgsFromVec takes 0 as no patches, so a count below 1 becomes -1, its whole-file value.
    // Run uses Append directly and keeps 0 as none.
    Append(p.positiveFile, p.sampleSize, p.positiveOffset, p.positiveCount < 1 ? -1 : p.positiveCount);
    Append(p.negativeFile, p.sampleSize, p.negativeOffset, p.negativeCount < 1 ? -1 : p.negativeCount);
  }
  std::vector<QvImage*> images;
};

// The cache file a rebuild leaves for the pool to open (its header only).
void CreateFeatureCache(const std::string& path, int32_t samples, int64_t features, const QvSize& size) {
  FeatureCacheWriter writer;
  // The header's count has 32 bits, so a larger feature count is capped at INT32_MAX.
  if (writer.Open(path.c_str())) writer.WriteHeader(samples, int32_t(std::min<int64_t>(features, INT32_MAX)), size);
}

}  // namespace

void TrainerConfig::LoadTrainingParam(QB_SmileTrainerParameter& param, int32_t& featureCount) const {
  Key key = nullptr;
  param.sampleSize.width = int32_t(QueryRegDWORDValue(key, "sampleWidth", 0));
  param.sampleSize.height = int32_t(QueryRegDWORDValue(key, "sampleHeight", 0));
  param.positiveFile = QueryRegStringValue(key, "positiveFile", "");
  param.positiveOffset = int32_t(QueryRegDWORDValue(key, "positiveOffset", 0));
  param.positiveCount = int32_t(QueryRegDWORDValue(key, "positiveCount", 0));
  param.negativeFile = QueryRegStringValue(key, "negativeFile", "");
  param.negativeOffset = int32_t(QueryRegDWORDValue(key, "negativeOffset", 0));
  param.negativeCount = int32_t(QueryRegDWORDValue(key, "negativeCount", 0));
  param.featureCacheFile = QueryRegStringValue(key, "featureCacheFile", "");
  param.modelFile = QueryRegStringValue(key, "modelFile", "");
  param.binCount = int32_t(QueryRegDWORDValue(key, "binCount", 0));
  featureCount = int32_t(QueryRegDWORDValue(key, "featureCount", 0));
}

// The source is opened first, so a missing one leaves the destination untouched; opening the
// destination empties it.
int32_t CopyFileEx(const char* source, const char* destination, void*, void*, void*, void*) {
  if (!source || !destination) return -1;
  std::FILE* in = std::fopen(source, "rb");
  if (!in) return -1;
  std::FILE* out = std::fopen(destination, "wb");
  if (!out) {
    std::fclose(in);
    return -1;
  }
  char chunk[1 << 16];
  bool copied = true;
  for (size_t got; copied && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
    copied = std::fwrite(chunk, 1, got, out) == got;
  // A read of 0 bytes ends the loop at the end of the file and on a read error alike; ferror tells
  // them apart.
  copied = copied && !std::ferror(in);
  std::fclose(in);
  // The close stands left of && so that it also runs after a failed copy. Its result counts
  // because buffered bytes may be written only now.
  copied = std::fclose(out) == 0 && copied;
  return copied ? 0 : -1;
}

SmileTrainer::SmileTrainer() : detector(SmileDetectModelInfo{20, "smile.txt", "teeth.txt", "unexposed.txt"}) {}

void SmileTrainer::Train(const QB_SmileTrainerParameter& param) { Run(param, false); }

void SmileTrainer::Resume(const QB_SmileTrainerParameter& param) { Run(param, true); }

void SmileTrainer::Run(const QB_SmileTrainerParameter& c, bool resumeModel) {
  // Taken once, so the cache and model backups of one run carry the same suffix.
  const uint32_t t = clock ? clock() : uint32_t(std::time(nullptr));

  AdaptiveBuffer buffer;
  // Steps down by 100 MiB until an allocation succeeds. A limit of 250 tries 250, then 150; a
  // limit of 50 is raised to 100 and tried once.
  for (int64_t mb = std::clamp<int64_t>(c.memoryLimitMB, 100, 1500); mb >= 100; mb -= 100) {
    const size_t bytes = size_t(mb * kMiB);
    buffer.data.reset(allocate ? allocate(bytes) : new (std::nothrow) uint8_t[bytes]);
    if (buffer.data) {
      buffer.size = int64_t(bytes);
      break;
    }
    buffer.Free();
  }
  if (!buffer.data) return;

  // Declared before the samples and the pool, hence destroyed after them: the images outlast the
  // samples built from them.
  Patches patches;
  const int32_t positives = patches.Append(c.positiveFile, c.sampleSize, c.positiveOffset, c.positiveCount);
  const int32_t negatives = patches.Append(c.negativeFile, c.sampleSize, c.negativeOffset, c.negativeCount);
  // Both classes are needed. Leaving here precedes every rename and write, so existing cache and
  // model files stay as they were.
  if (positives == 0 || negatives == 0) return;

  std::vector<std::unique_ptr<SmileSample>> owned;
  std::vector<SmileSample*> samples;
  for (size_t i = 0; i < patches.images.size(); ++i) {
    // With 3 positives and 2 negatives, indices 0 to 2 get label 1 and indices 3 and 4 get -1.
    owned.push_back(std::make_unique<SmileSample>(patches.images[i], i < size_t(positives) ? 1 : -1));
    samples.push_back(owned.back().get());
  }

  QB_SmileTrainerParameter p;
  int32_t previousFeatures = 0;
  TrainerConfig("SmileTrainer").LoadTrainingParam(p, previousFeatures);

  SmileFeaturePool pool(c.featureCacheFile.c_str(), c.sampleSize, c.useHaar, c.useEoh, c.useLbp);
  const int64_t features = pool.generator.GetFeatureCount();
  // The old cache serves only if patches, size and feature count all match the stored set-up. The
  // store answers width 0, while patches can only have been read with a nonzero width, so this
  // comes out true.
  const bool rebuild = c.positiveFile != p.positiveFile || c.positiveOffset != p.positiveOffset ||
                       c.positiveCount != p.positiveCount || c.negativeFile != p.negativeFile ||
                       c.negativeOffset != p.negativeOffset || c.negativeCount != p.negativeCount ||
                       c.sampleSize.width != p.sampleSize.width || c.sampleSize.height != p.sampleSize.height ||
                       features != previousFeatures || !TrainingFileExists(p.featureCacheFile);

  // The model to continue: the store's, or (Resume) the set-up's own.
  const std::string& previousModel = resumeModel ? c.modelFile : p.modelFile;
  bool resume = false;
  // Train continues a model only if the bin count matches too, even with forceResume; Resume skips
  // these conditions.
  if (resumeModel || ((!rebuild || c.forceResume) && c.binCount == p.binCount)) {
    if (TrainingFileExists(previousModel)) {
      resume = true;
    } else if (TrainingFileExists(previousModel + ".tmp")) {
      resume = true;
      // The ".tmp" is used only when the model itself is missing, and takes its name so that the
      // later steps find it there.
      std::rename((previousModel + ".tmp").c_str(), previousModel.c_str());
    }
  }

  const bool newCache = rebuild || c.featureCacheFile != p.featureCacheFile;
  // The old cache must be moved before the next step, which creates or replaces the file at this
  // path.
  if (newCache && TrainingFileExists(c.featureCacheFile))
    std::rename(c.featureCacheFile.c_str(), DatedName(c.featureCacheFile, t).c_str());
  if (rebuild)
    CreateFeatureCache(c.featureCacheFile, int32_t(samples.size()), features, c.sampleSize);
  else if (newCache)
    CopyFileEx(p.featureCacheFile.c_str(), c.featureCacheFile.c_str(), nullptr, nullptr, nullptr, nullptr);

  // Opens the cache, so it has to follow its creation. A rebuilt cache gets one attempt, a kept or
  // copied one a second.
  if (!pool.SetSamples(&samples, rebuild) && (rebuild || !pool.SetSamples(&samples, true))) return;

  // Copied rather than renamed, because a resumed run still reads the model at this path. It must
  // come before the copy below, which may overwrite it.
  if (TrainingFileExists(c.modelFile))
    CopyFileEx(c.modelFile.c_str(), DatedName(c.modelFile, t).c_str(), nullptr, nullptr, nullptr, nullptr);

  SmileRealBoostClassifier classifier(c.sampleSize, 0);
  if (resume && c.modelFile != previousModel)
    CopyFileEx(previousModel.c_str(), c.modelFile.c_str(), nullptr, nullptr, nullptr, nullptr);

  SmileRealBoostTrainingParam boost;
  boost.sampleSize = c.sampleSize;
  boost.binCount = c.binCount;
  boost.trimRatio = c.trimRatio;
  boost.maxWeakCount = c.maxWeakCount;
  boost.maxFalseAlarm = c.maxFalseAlarm;
  boost.minHitRate = c.minHitRate;
  boost.modelPath = c.modelFile;
  // The same name that the resume search above looks for.
  boost.backupPath = c.modelFile + ".tmp";
  boost.iterationDone = iterationDone;

  const std::vector<const SmileSample*> constSamples(samples.begin(), samples.end());
  // Recovery fills the classifier that Train then works on, so it comes first.
  if (resume) classifier.RecoverFromFile(constSamples, boost, c.modelFile, true);
  classifier.Train(&pool, boost, buffer.data.get(), buffer.size);
}

bool SmileTrainer::GetTrainFaces(const QB_SmileTrainerParameter& param, std::vector<QvImage*>& images,
                                 int32_t& positives, int32_t& negatives) {
  images.clear();
  // Counts pass unchanged: 0 yields no patches here, unlike in Evaluate. Afterwards images[0] up
  // to images[positives - 1] are the positives.
  positives = AppendPatches(images, param.positiveFile, param.sampleSize, param.positiveOffset, param.positiveCount);
  negatives = AppendPatches(images, param.negativeFile, param.sampleSize, param.negativeOffset, param.negativeCount);
  return true;
}

bool SmileTrainer::Evaluate(const QB_SmileTrainerParameter& param, std::vector<QB_SmileFaceInfoEx>& records,
                            int32_t, int32_t, bool unexposedCheck, bool teethCheck) {
  Patches patches;
  patches.LoadAll(param);
  // Only grows: with 10 records and 6 patches, records 6 to 9 keep their old contents.
  if (records.size() < patches.images.size()) records.resize(patches.images.size(), QB_SmileFaceInfoEx{});
  SmileDetectParam detect;
  detect.teethCheck = teethCheck;
  detect.unexposedCheck = unexposedCheck;
  for (size_t i = 0; i < patches.images.size(); ++i)
    records[i].isSmile = detector.DetectFaceImage(detect, patches.images[i], nullptr) != 0;
  return true;
}

bool SmileTrainer::EvaluateSingleFace(const QB_SmileTrainerParameter& param, QB_SmileFaceInfoEx& info,
                                      int32_t index, int32_t, int32_t maxWeak, std::vector<FeatureEx>& features) {
  Patches patches;
  patches.LoadAll(param);
  // An index outside the patches loaded would sample past the list.
  if (index < 0 || size_t(index) >= patches.images.size()) return false;
  SmileRealBoostClassifier classifier(param.sampleSize, 0);
  {
    // If the file does not open, the classifier stays as constructed and the evaluation still
    // runs.
    std::ifstream in(param.modelFile, std::ios::binary);
    if (in) classifier.LoadModel(in, maxWeak);
  }
  const SmileSample sample(patches.images[size_t(index)], 1);
  // Sized after loading, since Evaluate receives a bare pointer and the record count depends on
  // the weak classifiers kept.
  features.assign(classifier.weakClassifiers.size(), FeatureEx{});
  const float response = classifier.Evaluate(sample, features.data());
  info.smileResponse = response;
  // A response equal to the threshold counts as a smile.
  info.isSmile = response >= classifier.threshold;
  return true;
}

}  // namespace yoska
