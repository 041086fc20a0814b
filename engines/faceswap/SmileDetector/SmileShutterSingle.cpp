// The smile shutter's single-face calls.
#include "faceswap/SmileDetector/SmileShutter.h"

namespace yoska {

namespace {

// Scores a mouth crop with a detector built on fixed models, filling a local record that is copied
// out only on success.
SmileDetectModelInfo ShutterModels() { return SmileDetectModelInfo{20, "smile.txt", "teeth.txt", "unexposed.txt"}; }

}  // namespace

SmileShutter::SmileShutter() : detector(ShutterModels()) {}

HRESULT SmileShutter::DetectSingleMouth(QvImage* mouth, const QvRect& rect, float& score, QB_DetectFaceInfo& info) {
  if (!mouth) return E_FAIL;
  QB_DetectFaceInfo local;
  local.rect = rect;
  local.isSmile = false;
  const SmileDetectParam both{true, true};
  // Only a negative result is a failure; a face judged not smiling still returns S_OK.
  if (detector.ScoreFaceImage(both, mouth, &local) < 0) return E_FAIL;
  info = local;
  score = local.score;
  return S_OK;
}

}  // namespace yoska
