// The burst-shot records, the engine's list of segmentation records and the
// bilinear warp sample through which the burst-shot and cinemagraph stages
// read a frame's colour at the point a base pixel maps to.
#include "panorama/burstshot/BSRecords.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

using engutil::QvImage;

BSObjectSegmentationData::~BSObjectSegmentationData() {
  pDetectionMask = nullptr;
  pObjectMask = nullptr;
  pAlphaMatte = nullptr;
  pShadowMask = nullptr;
}

void ReleaseSegmentationImages(BSObjectSegmentationData& record) {
  engutil::qvReleaseImage(&record.pDetectionMask);
  engutil::qvReleaseImage(&record.pObjectMask);
  engutil::qvReleaseImage(&record.pAlphaMatte);
  engutil::qvReleaseImage(&record.pShadowMask);
}

BSSubtractionData::~BSSubtractionData() {
  if (bOwnImage && pImage) engutil::qvReleaseImage(&pImage);
  if (bOwnBlurredImage && pBlurredImage) engutil::qvReleaseImage(&pBlurredImage);
  if (bOwnValidMask && pValidMask) engutil::qvReleaseImage(&pValidMask);
  pImage = nullptr;
  pBlurredImage = nullptr;
  pValidMask = nullptr;
}

QvImageAutoRelease::~QvImageAutoRelease() {
  for (QvImage*& image : m_vecImages)
    if (image) engutil::qvReleaseImage(&image);
}

void QvImageAutoRelease::Add(QvImage* image) {
  try {
    m_vecImages.push_back(image);
  } catch (const std::bad_alloc&) {
    engutil::qvReleaseImage(&image);
    throw;
  }
}

BSObjectSegmentationData* PanoramaProcess::GetSegmentationData(int nFrameId) {
  for (auto it = m_vecSegmentationData.rbegin(); it != m_vecSegmentationData.rend(); ++it)
    if (it->nFrameId == nFrameId) return &*it;
  return nullptr;
}

void PanoramaProcess::DeleteSegmentationData(int nFrameId) {
  const auto it = std::find_if(m_vecSegmentationData.begin(), m_vecSegmentationData.end(),
                               [&](const BSObjectSegmentationData& record) { return record.nFrameId == nFrameId; });
  if (it == m_vecSegmentationData.end()) return;
  ReleaseSegmentationImages(*it);
  m_vecSegmentationData.erase(it);
}

namespace {

// The bilinear sample of the first `channels` samples of a pixel at the
// point `h` maps (x, y) to; each row interpolation is truncated to a byte
// before the column interpolation.
bool SampleThroughHomography(int x, int y, const Homography& h, const QvImage* image, int channels, uint8_t* out) {
  float u = 0.0f, v = 0.0f;
  PanoramaProcess::ComputeProjectionPointByHomography(float(x), float(y), h.h, u, v);
  const engutil::QvRect& roi = image->roi;
  const float right = float(roi.x + roi.width - 1);
  const float bottom = float(roi.y + roi.height - 1);
  // Written so that a NaN point (a homography that sends it to infinity)
  // is outside too.
  if (!(u >= float(roi.x) && u <= right && v >= float(roi.y) && v <= bottom)) return false;
  const int x0 = int(u), y0 = int(v);
  const int x1 = x0 + 1 >= roi.x + roi.width ? roi.x + roi.width - 1 : x0 + 1;
  const int y1 = y0 + 1 >= roi.y + roi.height ? roi.y + roi.height - 1 : y0 + 1;
  const float a = u - float(x0), b = v - float(y0);
  const int stride = image->channels;
  const uint8_t* row0 = image->imageData + int64_t(y0) * image->rowStride;
  const uint8_t* row1 = image->imageData + int64_t(y1) * image->rowStride;
  const uint8_t* p00 = row0 + int64_t(x0) * stride;
  const uint8_t* p10 = row0 + int64_t(x1) * stride;
  const uint8_t* p01 = row1 + int64_t(x0) * stride;
  const uint8_t* p11 = row1 + int64_t(x1) * stride;
  for (int c = 0; c < channels; ++c) {
    const uint8_t top = uint8_t(float(p10[c]) * a + float(p00[c]) * (1.0f - a));
    const uint8_t low = uint8_t(float(p11[c]) * a + float(p01[c]) * (1.0f - a));
    out[c] = uint8_t(float(top) * (1.0f - b) + float(low) * b);
  }
  return true;
}

}  // namespace

bool PanoramaProcess::BSGetTransformPixel3(int x, int y, const Homography& h, const QvImage* image, uint8_t out[3]) {
  return SampleThroughHomography(x, y, h, image, 3, out);
}

bool PanoramaProcess::BSGetTransformPixel1(int x, int y, const Homography& h, const QvImage* image, uint8_t& out) {
  return SampleThroughHomography(x, y, h, image, 1, &out);
}

void CopyImagePixels(const QvImage& src, QvImage& dst) {
  const size_t bytes = size_t(src.width) * size_t(src.channels);
  for (int y = 0; y < src.height; ++y)
    std::memcpy(dst.imageData + int64_t(y) * dst.rowStride, src.imageData + int64_t(y) * src.rowStride, bytes);
}

}  // namespace panorama
