// The burst-shot blurs: the box size that follows a frame's alignment error,
// the per-channel box blur of colour frames, the subject's area limit and
// the soft rectangle mask of subjects that are not cut out.
//
// Box filtering with size k (odd, f = k / 2) writes the means of the k x k
// windows of the (W - k) x (H - k) pixels from (f, f), rounded to nearest
// by the image library's box filter; every other pixel keeps the value
// copied from the source first. A size larger than the image filters
// nothing.
#include <cmath>
#include <cstring>
#include <new>

#include "ImagePrimitives.h"
#include "panorama/BurstShotProcess/MaskToolkit.h"
#include "panorama/PanoramaProcess/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvRect;

namespace {

uint8_t* Row(const QvImage& image, int y) { return image.imageData + int64_t(y) * image.rowStride; }

// dst's filtered pixels from src (both 1-channel planes of width x height).
void BoxFilter(const QvImage& src, QvImage& dst, int k) {
  const int f = k / 2;
  const IppiSize roi{src.width - k, src.height - k};
  if (k < 1 || roi.width <= 0 || roi.height <= 0) return;
  ippiFilterBox_8u_C1R(Row(src, f) + f, src.rowStride, Row(dst, f) + f, dst.rowStride, roi, IppiSize{k, k},
                       IppiPoint{f, f});
}

void CopyPlane(const QvImage& src, QvImage& dst) {
  for (int y = 0; y < src.height; ++y) std::memcpy(Row(dst, y), Row(src, y), size_t(src.width));
}

}  // namespace

int PanoramaProcess::BSWeightBlurBoxWidth(int c, float rx, float ry) {
  // Entries in double precision, truncated toward zero.
  const double base = c;
  const int table[10] = {c,
                         int((base + 0.5) + base),
                         int(2.2 * base + 0.5),
                         int(3.0 * base + 0.5),
                         int(3.2 * base + 0.5),
                         int(4.0 * base + 0.5),
                         int(4.0 * base + 0.5),
                         int(4.0 * base + 0.5),
                         int(4.0 * base + 0.5),
                         int(4.0 * base + 0.5)};
  int index = 0;
  if (rx != 0.0f || ry != 0.0f) {
    // One step per 0.2 pixels of residual; a NaN residual counts as none.
    const double steps = double(std::sqrt(rx * rx + ry * ry)) / 0.2;
    index = steps >= 9.0 ? 9 : steps > 0.0 ? int(steps) : 0;
  }
  return table[index] | 1;
}

void PanoramaProcess::BSBlurProcess(QvImage* src, QvImage* dst, int k) {
  const engutil::QvSize size{src->width, src->height};
  engutil::QvImagePtr planes[6];
  for (engutil::QvImagePtr& plane : planes) {
    plane.reset(engutil::qvCreateImage(size, 8, 1));
    if (!plane || !plane->imageData) throw std::bad_alloc();
  }
  QvImage* source[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
  QvImage* result[3] = {planes[3].get(), planes[4].get(), planes[5].get()};
  for (int y = 0; y < size.height; ++y) {
    const uint8_t* s = Row(*src, y);
    uint8_t* p0 = Row(*source[0], y);
    uint8_t* p1 = Row(*source[1], y);
    uint8_t* p2 = Row(*source[2], y);
    for (int x = 0; x < size.width; ++x) {
      p0[x] = s[3 * x];
      p1[x] = s[3 * x + 1];
      p2[x] = s[3 * x + 2];
    }
  }
  for (int c = 0; c < 3; ++c) {
    CopyPlane(*source[c], *result[c]);
    BoxFilter(*source[c], *result[c], k);
  }
  for (int y = 0; y < size.height; ++y) {
    uint8_t* d = Row(*dst, y);
    const uint8_t* q0 = Row(*result[0], y);
    const uint8_t* q1 = Row(*result[1], y);
    const uint8_t* q2 = Row(*result[2], y);
    for (int x = 0; x < size.width; ++x) {
      d[3 * x] = q0[x];
      d[3 * x + 1] = q1[x];
      d[3 * x + 2] = q2[x];
    }
  }
}

int PanoramaProcess::BSCalculatePixelSizeLowBound(QvRect r, int W, int H) {
  const int64_t frame = int64_t(W) * H;
  // A subject never covers more than 40 % of the frame.
  const int low = int(double(frame) * 0.4);
  const double previous = double(int64_t(r.width) * r.height);
  if (previous < double(float(frame)) * 0.01) return low;
  // At most four times the previous area (the product in single precision);
  // compared before the conversion, so a product past the int range gives
  // the limit.
  const double grown = double(float(r.width) * float(r.height) * 4.0f);
  return grown >= low ? low : int(grown);
}

void PanoramaProcess::BSConfigTempBuffer(int width, int height, int channels) {
  if (!m_pTempBuffer || m_pTempBuffer->width != width || m_pTempBuffer->height != height ||
      m_pTempBuffer->channels != channels) {
    engutil::qvReleaseImage(&m_pTempBuffer);
    m_pTempBuffer = qvCreateImageAndChkBuf(engutil::QvSize{width, height}, 8, channels);
  }
  std::memset(m_pTempBuffer->imageData, 0, size_t(m_pTempBuffer->rowStride) * size_t(height));
}

QvImage* PanoramaProcess::BSCreateBlurRectMask(int W, int H, QvRect& r) {
  BSConfigTempBuffer(W, H, 1);
  const int k = GetBlurBoxWidth(W, H);
  FillRectangle1C(*m_pTempBuffer, r, 170);
  engutil::QvImagePtr mask(qvCreateImageAndChkBuf(engutil::QvSize{W, H}, 8, 1));
  CopyPlane(*m_pTempBuffer, *mask.get());
  BoxFilter(*m_pTempBuffer, *mask.get(), k);
  return mask.release();
}

}  // namespace panorama
