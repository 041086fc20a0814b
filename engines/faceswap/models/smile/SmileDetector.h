// Smile scoring of one normalised face crop: three boosted classifiers
// (full smile, visible teeth, the closed-lip "unexposed" smile) on a
// faceSize x faceSize grey sample, their margins folded into one score and
// a judgement.
#pragma once

#include <cstdint>
#include <string>

#include "engutil/image/QvImage.h"
#include "faceswap/models/smile/SmileClassifier.h"

namespace yoska {

struct SmileDetectParam {
  bool teethCheck;      // evaluate the teeth classifier; with unexposedCheck, the strict rule
  bool unexposedCheck;  // evaluate the unexposed classifier; false: the full-smile margin alone
};

// Only faceSize is read: the models are always the built-in arrays.
struct SmileDetectModelInfo {
  int32_t faceSize;
  std::string smileModelName;
  std::string teethModelName;
  std::string unexposedModelName;
};

// The result of one face. The caller sets rect; the detector leaves it.
struct QB_DetectFaceInfo {
  QvRect rect{0, 0, 0, 0};
  bool isSmile = false;
  bool hasTeeth;         // the teeth response reached its threshold
  float score;           // the combined score
  float smileScore;      // full-smile response - threshold
  float unexposedScore;  // 0 when not evaluated
  float teethScore;      // 0 when not evaluated
};

class SmileDetector {
 public:
  // Loads the three built-in models.
  explicit SmileDetector(const SmileDetectModelInfo& info);
  // 20 x 20, the full-smile model only; the path is not read.
  explicit SmileDetector(const char* modelPath);

  // Scores the crop's region of interest (1, 3 or 4 channels, resized to
  // faceSize): 1 when it smiles, else 0, and the margins into `info` when
  // given. A null crop, one that cannot be resized or memory that cannot be
  // had answer 0 with `info` untouched. Only reads the models: several
  // threads may score at once.
  uint32_t DetectFaceImage(const SmileDetectParam& param, const QvImage* face, QB_DetectFaceInfo* info) const;
  // The same, -1 where DetectFaceImage answers 0 without scoring.
  int32_t ScoreFaceImage(const SmileDetectParam& param, const QvImage* face, QB_DetectFaceInfo* info) const;

  // The combination rule on two margins s (full smile) and u (unexposed):
  // without unexposedCheck, s > 0 with score s; strict (both checks) s > 2,
  // else u > 11 with score max(0.5, (s + u) / 2), else not with score
  // min(-0.5, s), and then u < -5 vetoes with score u; loose (unexposed
  // only) s > 0 or u > 0 with score max(s, u).
  static bool JudgeFaceSmile(float& score, const SmileDetectParam& param, float smileScore, float unexposedScore,
                             bool unused);

  // A 142 x 352 colour picture of the full-smile classifier's first 500
  // weak responses on the crop: 25 rows of 20 bars, each up (0x00FF00) or
  // down (0x0000FF) from its row's separator (0xFF0000) by the response
  // clamped to +-0.5, 10 pixels a unit. The caller frees it; null for a crop
  // that cannot be scored.
  QvImage* GetResponseImage(const SmileDetectParam& param, const QvImage* face) const;

  QvSize faceSize;
  SmileRealBoostClassifier fullSmileClassifier;
  SmileRealBoostClassifier teethClassifier;
  SmileRealBoostClassifier unexposedClassifier;
  bool hasTeethModel = false;
  bool hasUnexposedModel = false;

 private:
  // The crop resized to faceSize; null when it cannot be.
  QvImage* ResizedFace(const QvImage* face) const;
};

}  // namespace yoska
