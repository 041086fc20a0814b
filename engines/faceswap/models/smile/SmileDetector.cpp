/*
 * Scores one face patch for smiling with boosted classifiers loaded from built-in integer arrays.
 * The patch's region of interest is resized to the model's face size and wrapped in one sample
 * that the classifiers share; each summed response less its threshold becomes a margin, and
 * JudgeFaceSmile merges the margins into a verdict and a score. GetResponseImage takes the same
 * resizing path but draws the full-smile model's weak responses as a bar chart.
 */
#include "faceswap/models/smile/SmileDetector.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "faceswap/models/smile/SmileModelArrays.h"

namespace yoska {

namespace {

// 25 rows of 20 bars; the grid arithmetic in GetResponseImage depends on this product.
constexpr size_t kPictureRecords = 500;

}  // namespace

// The classifiers are built from faceSize, so that member must stay declared ahead of them.
SmileDetector::SmileDetector(const SmileDetectModelInfo& info)
    : faceSize{info.faceSize, info.faceSize},
      fullSmileClassifier(faceSize, 0),
      teethClassifier(faceSize, 0),
      unexposedClassifier(faceSize, 0) {
  fullSmileClassifier.LoadFromArrayHeader(g_full_smile_model_array, g_full_smile_model_array_count);
  // A load can succeed with no weak classifiers, as a null array does. Such a model sums to 0
  // against threshold 0 and would report teeth on every face, hence the emptiness test.
  hasTeethModel = teethClassifier.LoadFromArrayHeader(g_teeth_model_array, g_teeth_model_array_count) &&
                  !teethClassifier.weakClassifiers.empty();
  hasUnexposedModel =
      unexposedClassifier.LoadFromArrayHeader(g_unexposed_smile_model_array, g_unexposed_smile_model_array_count) &&
      !unexposedClassifier.weakClassifiers.empty();
}

// The argument is not read: the size is fixed and the teeth and unexposed classifiers stay empty.
SmileDetector::SmileDetector(const char*)
    : faceSize{20, 20}, fullSmileClassifier(faceSize, 0), teethClassifier(faceSize, 0), unexposedClassifier(faceSize, 0) {
  fullSmileClassifier.LoadFromArrayHeader(g_full_smile_model_array, g_full_smile_model_array_count);
}

QvImage* SmileDetector::ResizedFace(const QvImage* face) const {
  if (!face || !face->imageData || face->depth != 8) return nullptr;
  const QvRect& r = face->roi;
  // The sums are widened to 64 bits because x + width could overflow 32 bits and slip past the
  // bound.
  if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 || int64_t(r.x) + r.width > face->width ||
      int64_t(r.y) + r.height > face->height)
    return nullptr;
  engutil::QvImagePtr resized(engutil::qvCreateImage(faceSize, 8, face->channels));
  if (!resized) return nullptr;
  // The buffer forms pass the primitive's status on, so that a resize that
  // could not get its memory is not scored as a face.
  const IppiSize srcSize{face->width, face->height};
  const IppiRect srcRect{r.x, r.y, r.width, r.height};
  const IppiSize dstSize{faceSize.width, faceSize.height};
  // The scale comes from the region, not the whole image: a region 50 wide and a face size of 20
  // give 0.4.
  const double xFactor = double(faceSize.width) / r.width, yFactor = double(faceSize.height) / r.height;
  decltype(&engutil::ippiResize_8u_C1R) resize = nullptr;
  switch (face->channels) {
    case 1: resize = engutil::ippiResize_8u_C1R; break;
    case 3: resize = engutil::ippiResize_8u_C3R; break;
    case 4: resize = engutil::ippiResize_8u_C4R; break;
    default: return nullptr;
  }
  if (resize(face->imageData, srcSize, face->rowStride, srcRect, resized->imageData, resized->rowStride, dstSize,
             xFactor, yFactor, engutil::kResizeLinear) != 0)
    return nullptr;
  return resized.release();
}

// The score is positive exactly when the verdict is a smile. With both checks on, s = 1, u = 12
// gives a smile at 6.5, while s = 1, u = 3 gives none at -0.5.
bool SmileDetector::JudgeFaceSmile(float& score, const SmileDetectParam& param, float s, float u, bool) {
  if (!param.unexposedCheck) {
    score = s;
    return s > 0.0f;
  }
  if (!param.teethCheck) {
    score = std::max(s, u);
    return s > 0.0f || u > 0.0f;
  }
  bool smile;
  if (s > 2.0f) {
    smile = true;
    score = s;
  } else if (u > 11.0f) {
    smile = true;
    score = std::max(0.5f, (s + u) * 0.5f);
  } else {
    smile = false;
    score = std::min(-0.5f, s);
  }
  // Runs last so that it overrides even a strong s: s = 3, u = -6 ends as no smile with score -6.
  if (u < -5.0f) {
    smile = false;
    score = u;
  }
  return smile;
}

uint32_t SmileDetector::DetectFaceImage(const SmileDetectParam& param, const QvImage* face,
                                        QB_DetectFaceInfo* info) const {
  // A failure (-1) is folded into 0 here; ScoreFaceImage keeps the two apart.
  return ScoreFaceImage(param, face, info) == 1 ? 1u : 0u;
}

int32_t SmileDetector::ScoreFaceImage(const SmileDetectParam& param, const QvImage* face,
                                      QB_DetectFaceInfo* info) const {
  try {
    const engutil::QvImagePtr resized(ResizedFace(face));
    if (!resized) return -1;
    const SmileSample sample(resized.get(), 1);
    bool hasTeeth = false;
    float t = 0.0f;
    // The teeth result only goes into info; the verdict does not use it.
    if (param.teethCheck && hasTeethModel) {
      const float r = teethClassifier.Evaluate(sample);
      hasTeeth = r >= teethClassifier.threshold;
      t = r - teethClassifier.threshold;
    }
    const float s = fullSmileClassifier.Evaluate(sample) - fullSmileClassifier.threshold;
    float u = 0.0f;
    // A skipped model leaves u at 0, so with both checks on a smile then needs s above 2.
    if (param.unexposedCheck && hasUnexposedModel) u = unexposedClassifier.Evaluate(sample) - unexposedClassifier.threshold;
    float score = 0.0f;
    const bool smile = JudgeFaceSmile(score, param, s, u, false);
    // Filled after all scoring, so info is untouched when -1 is returned.
    if (info) {
      info->hasTeeth = hasTeeth;
      info->teethScore = t;
      info->smileScore = s;
      info->unexposedScore = u;
      info->score = score;
      info->isSmile = smile;
    }
    return smile ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

QvImage* SmileDetector::GetResponseImage(const SmileDetectParam&, const QvImage* face) const {
  try {
    const engutil::QvImagePtr resized(ResizedFace(face));
    if (!resized) return nullptr;
    const SmileSample sample(resized.get(), 1);
    // One record per weak classifier, however many the model has; the
    // picture shows the first 500.
    std::vector<FeatureEx> records(std::max(kPictureRecords, fullSmileClassifier.weakClassifiers.size()), FeatureEx{});
    // Evaluate writes one record per weak classifier, so the buffer must cover them all; zeroed
    // spares draw no bar.
    fullSmileClassifier.Evaluate(sample, records.data());
    engutil::QvImagePtr picture(engutil::qvCreateImage(QvSize{142, 352}, 8, 3));
    if (!picture) return nullptr;
    engutil::qvFillRectangle(picture.get(), QvRect{0, 0, 142, 352}, 0xFFFFFF);
    for (int k = 0; k < 25; ++k) engutil::qvFillRectangle(picture.get(), QvRect{2, 7 + 14 * k, 142 - 4, 2}, 0xFF0000);
    for (size_t j = 0; j < kPictureRecords; ++j) {
      const int c = int(j % 20), r = int(j / 20), x = 7 * c + 2;
      // Ten pixels per unit, at most 5: record 27 with response 0.3 gets a bar 3 high at x = 51, y
      // = 18, just above its row's line at 21.
      const int h = int(std::lround(std::clamp(records[j].response, -0.5f, 0.5f) * 2.0f * 5.0f));
      if (h > 0) engutil::qvFillRectangle(picture.get(), QvRect{x, 14 * r + 7 - h, 5, h}, 0x00FF00);
      if (h < 0) engutil::qvFillRectangle(picture.get(), QvRect{x, 14 * r + 9, 5, -h}, 0x0000FF);
    }
    return picture.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace yoska
