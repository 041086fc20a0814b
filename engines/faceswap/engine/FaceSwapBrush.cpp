// The brush composite: a painted area of the host's original-size picture
// of the base image filled from another image of the session, aligned by
// the whole-image homography, cut along a seam around the area and pasted
// without colour equalisation. Neither the swap list nor the history keeps
// it.
#include <algorithm>
#include <cstring>

#include "engutil/image/FarynShare.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/engine/FaceSwapAlignShared.h"

namespace yoska {

HRESULT FaceSwap::CompositeByBrush(YK_Image result, int first, YK_MaskImage brush, int second) {
  const int baseImageId = first, sourceImageId = second;
  int b = -1, s = -1;
  if (!ImageIdToImageIndex(baseImageId, b) || !ImageIdToImageIndex(sourceImageId, s)) return E_FAIL;
  const int width = m_vecImages[size_t(b)].nWidth, height = m_vecImages[size_t(b)].nHeight;
  // A base never analysed has no original size: an empty picture matches it
  // and nothing could be filled.
  if (width <= 0 || height <= 0 || result.width != width || result.height != height || brush.width != width ||
      brush.height != height)
    return E_FAIL;
  engutil::QvImagePtr picture(engutil::qvCreateImageHeader(QvSize{width, height}, 8, 3));
  engutil::QvImagePtr mask(engutil::qvCreateImageHeader(QvSize{width, height}, 8, 1));
  if (!picture || !mask || !InputYKImageToQvImage(result, picture.get()) ||
      !InputYKMaskImageToQvImage(brush, mask.get()))
    return E_FAIL;
  QvImage* loaded = nullptr;
  if (!RequestImage(m_vecImages[size_t(s)].strPath.c_str(), loaded)) return E_FAIL;
  engutil::QvImagePtr source(loaded);

  // Nothing painted leaves nothing to fill.
  const QvRect painted = engutil::GetMaskBoundingRect(mask.get());
  if (painted.width <= 0 || painted.height <= 0) return E_FAIL;
  const QvRect region = engutil::qvEnlargeROI(painted, QvSize{width, height}, 0.5f, false);

  const ImageMatchInfo* entry = align_detail::FindEntry(m_vecImages[size_t(b)], sourceImageId);
  if (!entry || !entry->bFeatureAligned) {
    UpdatePreciseImageMatchInfo(b, s);
    entry = align_detail::FindEntry(m_vecImages[size_t(b)], sourceImageId);
  }
  float H[9];
  std::memcpy(H, entry ? entry->fHomography : align_detail::kIdentity, sizeof(H));
  RescaleHomography(H, m_vecImages[size_t(b)].scale, m_vecImages[size_t(s)].scale);

  // The warp writes only inside the region: the rest starts cleared.
  engutil::QvImagePtr warped = align_detail::NewImage(width, height, 3);
  engutil::QvImagePtr valid = align_detail::NewImage(width, height, 1);
  // Without the warp buffers nothing can be filled: a failure, not a success
  // that changed nothing.
  if (!warped || !valid) return E_FAIL;
  std::memset(warped->imageData, 0, size_t(warped->rowStride) * size_t(height));
  std::memset(valid->imageData, 0, size_t(valid->rowStride) * size_t(height));
  AffineTransform transform;
  transform.Transform(source.get(), warped.get(), valid.get(), H, &region);

  // The region's rim rises from 0 to 128 over a tenth of its shorter side
  // (at most 20 pixels); painted pixels keep their higher value.
  engutil::qvSetImageROI(mask.get(), region);
  DrawGradientRect(mask.get(), 128, 0, std::min(std::min(region.width, region.height), 200) / 10, REPLACE_IF_GREATER);
  engutil::qvResetImageROI(mask.get());

  float cost = 0.0f;
  const float scale =
      ComputeBestSeamInScaleSize(mask.get(), warped.get(), valid.get(), picture.get(), region, false, &cost, nullptr);
  if (scale < 1.0f && m_bRefineGraphcutBoundary) RefineGraphCutRegion(mask.get(), warped.get(), valid.get(), picture.get());

  ImageEqualizationMode equalization = EQUALIZATION_NONE;
  CompositeImageByMask(warped.get(), valid.get(), picture.get(), mask.get(), region, equalization, COMPOSITE_BY_BRUSH,
                       nullptr, nullptr);
  const int32_t closed[4] = {-1, -1, -1, -1};
  SetManualEditIndices(closed);
  return S_OK;
}

}  // namespace yoska
