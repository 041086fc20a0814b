// The smile model trainer: a boosted model trained from two files of face
// patches (smiling, not smiling) into the text form at a given path, with
// dated backups of the files it replaces; and the evaluation of the
// built-in detector or of a model file on the same patches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faceswap/models/smile/AlignedFaceGenerator.h"
#include "faceswap/models/smile/SmileDetector.h"

namespace yoska {

struct QB_SmileTrainerParameter {
  QvSize sampleSize{20, 20};
  std::string positiveFile;     // patches of sampleSize, raw red-green-blue
  int32_t positiveOffset = 0;   // patches skipped at the start
  int32_t positiveCount = 0;    // patches read (negative: to the end)
  std::string negativeFile;
  int32_t negativeOffset = 0;
  int32_t negativeCount = 0;
  std::string featureCacheFile;
  std::string modelFile;        // written by training, read by evaluation
  bool forceResume = false;     // continue a model even when the features are rebuilt
  int32_t binCount = 64;
  int32_t memoryLimitMB = 1000;  // the feature-value work buffer, MiB
  float maxFalseAlarm = 0.0f;
  float minHitRate = 1.0f;
  // Not part of the set-up's defaults: the caller sets them.
  int32_t maxWeakCount = 0;
  float trimRatio = 0.0f;
  bool useHaar = true;
  bool useEoh = false;
  bool useLbp = false;
};

// The previous training run's set-up. The store holds nothing: every
// reader answers its default, so every run rebuilds its features.
class TrainerConfig {
 public:
  using Key = void*;
  explicit TrainerConfig(const char*) {}

  // Empties the set-up's files and sample ranges, the size and binCount,
  // and the feature count; the other fields stay.
  void LoadTrainingParam(QB_SmileTrainerParameter& param, int32_t& featureCount) const;
  void SaveTrainingParam(const QB_SmileTrainerParameter&, int32_t) {}
  void SetSuccess(bool) {}
  bool IsSuccess() const { return true; }

  static std::string QueryRegStringValue(Key&, const char*, const std::string& fallback) { return fallback; }
  static uint32_t QueryRegDWORDValue(Key&, const char*, uint32_t fallback) { return fallback; }
};

// Copies the source's bytes to the destination, creating or replacing it;
// the other arguments are not read. 0 on success.
int32_t CopyFileEx(const char* source, const char* destination, void*, void*, void*, void*);

// The training work buffer: an owned array and its size in bytes.
struct AdaptiveBuffer {
  std::unique_ptr<uint8_t[]> data;
  int64_t size = 0;
  void Free() {
    data.reset();
    size = 0;
  }
};

class SmileTrainer {
 public:
  // The detector with the three built-in models at 20 x 20.
  SmileTrainer();

  // One training run (reports nothing). Rebuilds the feature cache (the old
  // one moved to "<cache>.bak.<t>"), copies an existing model file to
  // "<model>.bak.<t>" and trains from scratch; t is the run's start in
  // seconds.
  void Train(const QB_SmileTrainerParameter& param);
  // The same, continuing the model at modelFile (or its ".tmp" left by an
  // interrupted rewrite) whatever the store says; from scratch when there
  // is none.
  void Resume(const QB_SmileTrainerParameter& param);

  // Empties `images` (not releasing what it held), then appends the
  // positive and the negative patches, which the caller releases.
  bool GetTrainFaces(const QB_SmileTrainerParameter& param, std::vector<QvImage*>& images, int32_t& positives,
                     int32_t& negatives);
  // isSmile of record i = the built-in detector on patch i (positives
  // first; a count below 1 reads the whole file). `records` grows to the
  // patch count.
  bool Evaluate(const QB_SmileTrainerParameter& param, std::vector<QB_SmileFaceInfoEx>& records, int32_t, int32_t,
                bool unexposedCheck, bool teethCheck);
  // Patch `index` with the model at modelFile, keeping at most maxWeak weak
  // classifiers (-1: all): smileResponse, and isSmile when it reaches the
  // model's threshold; `features` becomes one record per weak classifier
  // kept. False, the record untouched, for an index outside the patches.
  bool EvaluateSingleFace(const QB_SmileTrainerParameter& param, QB_SmileFaceInfoEx& info, int32_t index, int32_t,
                          int32_t maxWeak, std::vector<FeatureEx>& features);

  // The run's clock in whole seconds (time() unless set).
  std::function<uint32_t()> clock;
  // The work buffer's memory (new[]'s, null when it cannot be had;
  // new (std::nothrow) unless set).
  std::function<uint8_t*(size_t bytes)> allocate;
  // Called after each iteration's model file is written.
  std::function<void(const SmileRealBoostClassifier&)> iterationDone;

  SmileDetector detector;

 private:
  void Run(const QB_SmileTrainerParameter& param, bool resumeModel);
};

}  // namespace yoska
