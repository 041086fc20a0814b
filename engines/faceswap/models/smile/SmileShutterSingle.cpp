// The smile shutter's single-face calls.
#include "faceswap/models/smile/SmileShutter.h"

#include <cstring>
#include <new>

#include "faceswap/models/smile/SmileFeature.h"

namespace yoska {

HRESULT SmileShutter::Score(const QvImage* crop, const QvRect& rect, float& score, QB_DetectFaceInfo& info) const {
  QB_DetectFaceInfo local;
  local.rect = rect;
  local.isSmile = false;
  const SmileDetectParam both{true, true};
  // A crop that could not be scored (no memory for its resized sample) has
  // no judgement: answered, never reported as a face that does not smile.
  if (smileDetector.ScoreFaceImage(both, crop, &local) < 0) return E_FAIL;
  info = local;
  score = local.score;
  return S_OK;
}

HRESULT SmileShutter::DetectSingleMouth(QvImage* mouth, const QvRect& rect, float& score, QB_DetectFaceInfo& info) {
  if (!mouth) return E_FAIL;
  return Score(mouth, rect, score, info);
}

HRESULT SmileShutter::DetectSingleFace(QvImage* image, const QvRect& rect, float& score, QB_DetectFaceInfo& info) {
  if (!image) return E_FAIL;
  try {
    engutil::QvImagePtr grey;
    const QvImage* source = image;
    if (image->channels == 3 || image->channels == 4) {
      // The whole image, whatever its region of interest. A BGRA image is
      // made grey as well: the crop is copied channel for channel from a
      // one-channel source, and a colour one would give a black crop.
      QvImage whole = *image;
      whole.roi = QvRect{0, 0, image->width, image->height};
      grey.reset(engutil::qvCreateImage(QvSize{image->width, image->height}, 8, 1));
      if (!grey || !qvConvertImageToGray(&whole, grey.get())) return E_FAIL;  // likewise without a grey copy
      source = grey.get();
    }
    const QvImagePtr crop = MouthCrop(source, rect, nullptr);
    if (!crop) return E_FAIL;  // or without the crop
    return Score(crop.get(), rect, score, info);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

QvImagePtr SmileShutter::MouthCrop(const QvImage* grey, const QvRect& rect, AlignFaceInfo* align) {
  QvImagePtr crop(engutil::qvCreateImage(QvSize{kAlignedFaceSide, kAlignedFaceSide}, 8, 1));
  if (!crop) return crop;
  // Black where no crop can be made (a rectangle outside the image).
  for (int y = 0; y < kAlignedFaceSide; ++y)
    std::memset(crop->imageData + size_t(y) * crop->rowStride, 0, kAlignedFaceSide);
  generator.AlignFaceImage(grey, rect, crop.get(), true, align);
  return crop;
}

}  // namespace yoska
