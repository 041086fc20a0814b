// The smile shutter's detection pass over one frame and its trigger rule.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "faceswap/models/smile/SmileShutter.h"

namespace yoska {

// Rows: sensitivity levels. T0: an all-smiling group's mean that fires at
// once; T1: the mean of a group as large and as smiling as the previous
// frame's; T2: the mean both frames need otherwise; T3: the per-face score
// floor of the streak at the start (it relaxes by 3^t - 1 after t seconds).
const float s_smile_shutter_param[kSmileSensitivityLevels][4] = {
    {10.0f, 6.0f, 3.0f, 2.0f},
    {6.0f, 3.0f, 1.5f, 0.0f},
    {4.5f, 3.0f, 1.5f, -0.5f},
    {3.0f, 2.0f, 2.0f, -1.0f},
    {0.0f, 2.0f, 2.0f, -1.0f},
};

namespace {

// The detector's orientations are kept; any other value reads 3.
int32_t OrientationCode(int32_t orientation) {
  return orientation >= engutil::kOrientationMinus && orientation <= engutil::kOrientationPlus ? orientation : 3;
}

bool HasArea(const QvRect& rect) { return rect.width > 0 && rect.height > 0; }

}  // namespace

void SmileShutter::DetectFaceFromImage(const QvImage& grey, float& scale, std::vector<BoostFace>& faces) {
  faces.clear();
  scale = 1.0f;
  const int w = grey.roi.width, h = grey.roi.height;
  // A frame without a grey image, or a reduced copy that cannot be made or
  // filled, has no faces to find: the pass then sees a face-less frame.
  if (!grey.imageData || w <= 0 || h <= 0) return;
  int reducedWidth = w, reducedHeight = h;
  const bool resize = engutil::tq_NeedScale(reducedWidth, reducedHeight, maxDetectSize.width, maxDetectSize.height);
  scale = static_cast<float>(reducedWidth) / static_cast<float>(w);
  QvImagePtr reduced(engutil::qvCreateImage(QvSize{reducedWidth, reducedHeight}, 8, 1));
  if (!reduced) return;
  const int rc = resize ? engutil::ippiResize(&grey, reduced.get(), engutil::kResizeLinear)
                        : engutil::ippiCopy(&grey, reduced.get());
  if (rc != 0) return;
  if (faceSearchHook) {
    faceSearchHook(*reduced.get(), faces);
    return;
  }
  faceDetector.SetRotateDegree(30.0f);
  faceDetector.DetectGreyImage(faces, reduced.get(), nullptr, false);
}

uint32_t SmileShutter::DetectSmileFromFace(const QB_SmileDetectorSettings& checks, const QvImage& grey,
                                           const QvRect& rect, QB_DetectFaceInfo* info, AlignFaceInfo* align) {
  if (faceScoreHook) {
    info->rect = rect;
    return faceScoreHook(grey, rect, *info, *align);
  }
  const QvImagePtr crop = MouthCrop(&grey, rect, align);
  info->rect = rect;
  if (!crop) return 0;  // no crop to classify: the face is not taken as smiling
  const SmileDetectParam param{checks.teethCheck, checks.unexposedCheck};
  return smileDetector.DetectFaceImage(param, crop.get(), info);
}

void SmileShutter::DetectSmileFromImage(TParam_DetectSmile& item) {
  SmileDetectionResult& result = item.result;
  result.Reset();
  QvImage* grey = item.frame ? item.frame->GetYImage() : nullptr;
  std::vector<BoostFace> found;
  float scale = 1.0f;
  if (grey) DetectFaceFromImage(*grey, scale, found);

  const size_t n = found.size();
  result.faces.assign(n, DetectFaceInfo{});
  result.smilingFaces.reserve(n);
  alignInfos.assign(n, AlignFaceInfo{});
  const float toFrame = 1.0f / scale;
  float smilingSum = 0.0f, scoreSum = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const BoostFace& face = found[i];
    DetectFaceInfo& entry = result.faces[i];
    const QvImage* image = nullptr;
    QvRect inImage{0, 0, 0, 0}, inFrame{0, 0, 0, 0};
    PrepareForDetectingFace(*item.frame, face.rect, face.rotatedRect, face.nOrientation, toFrame, &image, inImage,
                            inFrame);
    if (!image || !HasArea(inImage)) continue;
    entry.isSmile = DetectSmileFromFace(settings, *image, inImage, &entry, &alignInfos[i]) != 0;
    entry.orientation = OrientationCode(face.nOrientation);
    entry.rectInImage = inImage;
    entry.fromCandidate = false;
    // The frame rectangle of the last face or candidate classified.
    QvRect lastInFrame = inFrame;
    if (!entry.isSmile) {
      for (const engutil::CombinedRotateBoostFace& candidate : face.combinedFaces) {
        const QvImage* candidateImage = nullptr;
        QvRect candidateInImage{0, 0, 0, 0}, candidateInFrame{0, 0, 0, 0};
        PrepareForDetectingFace(*item.frame, candidate.rect, candidate.rotatedRect, candidate.nOrientation, toFrame,
                                &candidateImage, candidateInImage, candidateInFrame);
        if (!candidateImage || !HasArea(candidateInImage)) continue;
        AlignFaceInfo scratch{};
        entry.isSmile = DetectSmileFromFace(settings, *candidateImage, candidateInImage, &entry, &scratch) != 0;
        lastInFrame = candidateInFrame;
        if (entry.isSmile) {
          alignInfos[i] = scratch;
          entry.orientation = OrientationCode(candidate.nOrientation);
          entry.rectInImage = candidateInImage;
          entry.fromCandidate = true;
          break;
        }
      }
    }
    if (entry.isSmile) {
      result.smilingFaces.push_back(static_cast<int32_t>(i));
      smilingSum += entry.score;
    }
    entry.rect = lastInFrame;
    scoreSum += entry.score;
  }
  if (n > 0) {
    result.smilingMean = smilingSum / static_cast<float>(n);
    result.scoreMean = scoreSum / static_cast<float>(n);
  }
  result.time = item.time;
  result.detected = JudgeIsDetectedSmile(item.mode, result);
  if (dumpEnabled) DumpFaceFrame(item.frame.get(), result);
}

bool SmileShutter::JudgeIsDetectedSmile(const ShutterMode& shutterMode, const SmileDetectionResult& result) {
  const float* t = s_smile_shutter_param[std::clamp(sensitivity, 0, kSmileSensitivityLevels - 1)];
  const size_t faceCount = result.faces.size();

  // The streak: consecutive frames in which no face scored below a floor
  // that relaxes with the seconds since the first frame.
  bool allAbove = true;
  if (faceCount >= 1) {
    const int64_t elapsed = firstFrameTime == kNoFrameTime ? 0 : TimeToMilliseconds(result.time - firstFrameTime);
    const int32_t ms = static_cast<int32_t>(std::clamp<int64_t>(elapsed, std::numeric_limits<int32_t>::min(),
                                                                std::numeric_limits<int32_t>::max()));
    const float seconds = static_cast<float>(ms) / 1000.0f;
    const float floor = t[3] - (std::pow(3.0f, seconds) - 1.0f);
    for (const DetectFaceInfo& face : result.faces)
      if (face.score < floor) allAbove = false;
  }
  streak = allAbove ? streak + 1 : 0;

  const size_t smiling = result.smilingFaces.size();
  if (smiling == 0) return false;
  if (shutterMode == kShutterModeAnySmile) return true;

  // The previous faced result: face-less entries are passed over up to one
  // second back.
  const SmileDetectionResult* previous = nullptr;
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (!it->faces.empty()) {
      previous = &*it;
      break;
    }
    if (TimeToMilliseconds(result.time) - TimeToMilliseconds(it->time) > 1000) break;
  }
  const size_t a = std::min<size_t>(smiling, 3);
  const size_t b = previous ? std::min<size_t>(previous->smilingFaces.size(), 3) : 0;

  if (smiling == faceCount) {
    if (result.smilingMean > t[0]) return true;
    if (previous && previous->faces.size() == faceCount && a == b && result.smilingMean >= t[1]) return true;
  }
  return previous && a >= b && result.smilingMean >= t[2] && previous->smilingMean >= t[2] && streak >= 3;
}

}  // namespace yoska
