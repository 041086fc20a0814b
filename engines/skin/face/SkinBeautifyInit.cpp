// The set-up of one face for the retouch operations: the 8-bit sRGB copy of
// the photo, the face and work rectangles, the YCbCr work image, the face's
// point sets and skin colour, the skin maps, the facial mask and the
// optional dumps; and its release.
//
// The object is ready only when every step succeeded. A failed set-up
// leaves it not ready and holding no per-face image, so that no retouch
// ever reads a map that is missing or half built.
#include <cmath>
#include <cstdint>

#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

namespace {

// The caller's rectangle as x, y, width, height, when it is not empty,
// overlaps the image and is at most twice the image's size each way; the
// arithmetic is 64-bit, so fields near the integer limits cannot wrap. The
// face's sizes set the radii of the feathering and the line widths of the
// masks: a rectangle far beyond the photo, which no face of the photo has,
// would ask for windows and scratch larger than any image.
bool FaceRectangle(const FY_Rect& face, int width, int height, QvRect& out) {
  const int64_t w = int64_t(face.right) - face.left, h = int64_t(face.bottom) - face.top;
  if (w <= 0 || h <= 0 || w > 2 * int64_t(width) || h > 2 * int64_t(height)) return false;
  if (face.left >= width || face.top >= height || int64_t(face.left) + w <= 0 || int64_t(face.top) + h <= 0)
    return false;
  out = QvRect{face.left, face.top, int32_t(w), int32_t(h)};
  return true;
}

// Every landmark a number within +-2^24: the integer conversions of the
// point sets and the facial mask, and the sums of a few points, stay in
// range.
bool UsableLandmarks(const SB_FaceAlignData& data) {
  constexpr float kLimit = 16777216.0f;
  for (const FY_Point32f& p : data.points)
    if (!(std::fabs(p.x) <= kLimit) || !(std::fabs(p.y) <= kLimit)) return false;
  return true;
}

}  // namespace

HRESULT SkinBeautify::InitBeautify(FY_Image image, const FY_Rect& face, const SB_FaceAlignData& data) {
  try {
    UnInitBeautify();
    if (m_construction_failed) return E_FAIL;
    // An empty photo, missing pixels or rows shorter than 8 bytes a pixel
    // would have the copy read through null or past the caller's rows.
    if (image.format != 0 || image.width <= 0 || image.height <= 0 || image.p_data == nullptr ||
        int64_t(image.stride) < int64_t(image.width) * 8)
      return E_FAIL;
    QvRect faceRect{};
    if (!FaceRectangle(face, image.width, image.height, faceRect) || !UsableLandmarks(data)) return E_FAIL;

    const QvSize imageSize{image.width, image.height};
    if (![&] {
          engutil::QvImagePtr srgb(engutil::qvCreateImage(imageSize, 8, 4));
          if (!srgb || !InputFYImageToQvImage(image, srgb.get())) return false;

          m_active_face_rect = faceRect;
          m_active_face_align = data;
          m_work_rect = EnlargeFaceROI(faceRect, imageSize);
          if (m_work_rect.width <= 0 || m_work_rect.height <= 0 || m_skin_region_rect.width <= 0 ||
              m_skin_region_rect.height <= 0)
            return false;

          m_work_ycbcr_image = engutil::qvCreateImage({m_work_rect.width, m_work_rect.height}, 8, 4);
          if (m_work_ycbcr_image == nullptr) return false;
          engutil::qvSetImageROI(srgb.get(), m_work_rect);
          const int converted = BGRAToYCbCr(srgb.get(), m_work_ycbcr_image);
          engutil::qvResetImageROI(srgb.get());
          if (converted != 0) return false;
          srgb.reset();

          GetFaceComponent(m_work_rect, data);
          EstimateSkinColor(faceRect, data);
          if (m_skin_estimate_failed || !CreateSkinMaps(m_work_rect, data)) return false;

          MakeFacialMask();
          if (m_facial_mask.skinMask == nullptr || m_facial_mask.weightMap == nullptr) return false;
          if (m_dump_facial_mask) {
            engutil::qvSaveImage(DumpFileName("facial_dump1_mask").c_str(), m_facial_mask.skinMask);
            engutil::qvSaveImage(DumpFileName("facial_dump2_weight").c_str(), m_facial_mask.weightMap);
          }
          return true;
        }()) {
      UnInitBeautify();
      return E_FAIL;
    }

    m_work_buffer.Free();
    // Only the set-up reads these two.
    engutil::qvReleaseImage(&m_work_ycbcr_image);
    engutil::qvReleaseImage(&m_skin_similarity_map);
    m_prepared_size = imageSize;
    m_beautify_ready = true;
    return S_OK;
  } catch (...) {
    UnInitBeautify();
    return E_FAIL;
  }
}

HRESULT SkinBeautify::UnInitBeautify() {
  m_fnReleaseFaceImages();
  return S_OK;
}

}  // namespace VX_SKIN_NS
}  // namespace skin
