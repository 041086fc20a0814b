// One boosting run of a smile model (SmileRealBoostClassifier::Train): its
// targets, and the model file rewritten after every iteration with the
// backup the previous one is moved to first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engutil/image/QvImage.h"

namespace yoska {

class SmileRealBoostClassifier;

struct SmileRealBoostTrainingParam {
  // The samples' patch size; the loop builds its weak classifiers with the
  // classifier's own sampleSize, which the trainer sets to the same.
  engutil::QvSize sampleSize{0, 0};
  int32_t binCount = 64;       // bins of every new weak classifier
  float trimRatio = 1.0f;      // keep ratio of the weight trimming
  int32_t maxWeakCount = 0;    // stop at this many weak classifiers
  float maxFalseAlarm = 0.0f;  // target share of negatives accepted
  float minHitRate = 1.0f;     // share of positives the threshold keeps accepting
  std::string modelPath;       // the text model: rewritten every iteration, read to resume
  std::string backupPath;      // the previous model during a rewrite; empty: none
  // Called after each iteration's model file is written (progress, tests).
  std::function<void(const SmileRealBoostClassifier&)> iterationDone;
};

// Whether anything exists at the path (false for an empty one).
bool TrainingFileExists(const std::string& path);

}  // namespace yoska
