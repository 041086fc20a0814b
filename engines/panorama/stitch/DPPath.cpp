// One least-cost seam between two given points, drawn for the host: the
// extension interface's diagnostic of the seam search. It runs on the
// caller's thread with a seam search of its own and does not consult the
// engine's cancel flag.
#include <cstring>
#include <new>

#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvSize;

namespace {

bool RowsFit(const unsigned char* pixels, int32_t width, int32_t height, int32_t stride, int32_t channels) {
  return pixels && width > 0 && height > 0 && int64_t(stride) >= int64_t(width) * channels;
}

bool PictureFits(const PA_Image* image, int32_t width, int32_t height) {
  return image && image->width == width && image->height == height && image->channel == 3 &&
         image->format == PA_FORMAT_BGR24 && RowsFit(image->p_data, width, height, image->stride, 3);
}

bool MaskFits(const PA_MaskImage* mask, int32_t width, int32_t height) {
  return mask && mask->width == width && mask->height == height &&
         RowsFit(mask->p_data, width, height, mask->stride, 1);
}

// An engine image holding a copy of the host's rows: the seam search wants
// one stride for both pictures and one for both masks.
QvImagePtr Copy(const unsigned char* pixels, int32_t width, int32_t height, int32_t stride, int channels) {
  QvImagePtr image(qvCreateImageAndChkBuf(QvSize{width, height}, 8, channels));
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(image->imageData + int64_t(y) * image->rowStride, pixels + int64_t(y) * stride,
                size_t(width) * size_t(channels));
  return image;
}

QvImagePtr Copy(const PA_Image& image) { return Copy(image.p_data, image.width, image.height, image.stride, 3); }
QvImagePtr Copy(const PA_MaskImage& mask) { return Copy(mask.p_data, mask.width, mask.height, mask.stride, 1); }

}  // namespace

HRESULT PanoramaProcess::ComputeDPPath(PA_Image* pOutput, PA_Point start, PA_Point end, const PA_Image* pNewPicture,
                                       const PA_MaskImage* pNewMask, const PA_Image* pCanvasPicture,
                                       const PA_MaskImage* pValidMap, const PA_MaskImage* pFirstEdge,
                                       const PA_MaskImage* pSecondEdge, int32_t gain) {
  if (!pNewPicture) return E_FAIL;
  const int32_t w = pNewPicture->width, h = pNewPicture->height;
  if (!PictureFits(pNewPicture, w, h) || !PictureFits(pCanvasPicture, w, h) || !PictureFits(pOutput, w, h) ||
      !MaskFits(pNewMask, w, h) || !MaskFits(pValidMap, w, h) || !MaskFits(pFirstEdge, w, h) ||
      !MaskFits(pSecondEdge, w, h))
    return E_FAIL;
  // Both ends lie in the overlap: on the picture, set in the new picture's
  // mask and in the canvas's valid map.
  const auto inOverlap = [&](const PA_Point& p) {
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) return false;
    return pNewMask->p_data[int64_t(p.y) * pNewMask->stride + p.x] != 0 &&
           pValidMap->p_data[int64_t(p.y) * pValidMap->stride + p.x] != 0;
  };
  if (!inOverlap(start) || !inOverlap(end)) return E_FAIL;
  try {
    QvImagePtr newPicture = Copy(*pNewPicture), canvasPicture = Copy(*pCanvasPicture);
    QvImagePtr newMask = Copy(*pNewMask), validMap = Copy(*pValidMap);
    QvImagePtr firstEdge = Copy(*pFirstEdge), secondEdge = Copy(*pSecondEdge);
    // The host's output rows, written in place.
    QvImagePtr output(engutil::qvCreateImageHeader(QvSize{w, h}, 8, 3));
    if (!output || engutil::qvSetImageData(output.get(), pOutput->p_data, pOutput->stride) != 0) return E_FAIL;
    SeamSearch search;
    if (!search.Initialize(newPicture.get(), newMask.get(), canvasPicture.get(), validMap.get())) return E_FAIL;
    search.ComputeAssignedPath(output.get(), engutil::QvPoint{start.x, start.y}, engutil::QvPoint{end.x, end.y},
                               firstEdge.get(), secondEdge.get(), gain);
    search.Uninitialize();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace panorama
