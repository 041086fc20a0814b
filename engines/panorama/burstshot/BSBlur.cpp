// The burst-shot blurs: the box size that follows a frame's alignment error,
// the per-channel box blur of colour frames, the feather of masks, the
// subject's area limit and the soft rectangle mask of subjects that are not
// cut out.
//
// Box filtering with size k (odd, f = k / 2) writes the means of the k x k
// windows of the (W - k) x (H - k) pixels from (f, f), rounded to nearest
// by the image library's box filter; every other pixel keeps the value
// copied from the source first. A size larger than the image filters
// nothing.
#include <cmath>
#include <cstring>
#include <new>

#include "platform/ImagePrimitives.h"
#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvRect;

namespace {

uint8_t* Row(const QvImage& image, int y) { return image.imageData + int64_t(y) * image.rowStride; }

void CopyRows(const QvImage& src, QvImage& dst) {
  for (int y = 0; y < src.height; ++y)
    std::memcpy(Row(dst, y), Row(src, y), size_t(src.width) * size_t(src.channels));
}

// dst = src box-filtered with size k: images of one size and 1 or 3
// channels. Only the pixels the filter leaves are copied.
void BoxFilter(const QvImage& src, QvImage& dst, int k) {
  const int f = k / 2;
  const IppiSize roi{src.width - k, src.height - k};
  if (k < 1 || roi.width <= 0 || roi.height <= 0) {
    CopyRows(src, dst);
    return;
  }
  const int ch = src.channels;
  const size_t left = size_t(f) * ch, right = size_t(src.width - f - roi.width) * ch;
  const int64_t rightStart = int64_t(f + roi.width) * ch;
  for (int y = 0; y < src.height; ++y) {
    if (y < f || y >= f + roi.height) {
      std::memcpy(Row(dst, y), Row(src, y), size_t(src.width) * ch);
    } else {
      std::memcpy(Row(dst, y), Row(src, y), left);
      std::memcpy(Row(dst, y) + rightStart, Row(src, y) + rightStart, right);
    }
  }
  const auto filter = ch == 3 ? ippiFilterBox_8u_C3R : ippiFilterBox_8u_C1R;
  if (filter(Row(src, f) + left, src.rowStride, Row(dst, f) + left, dst.rowStride, roi, IppiSize{k, k},
             IppiPoint{f, f}) == ippStsNoMemErr)
    throw std::bad_alloc();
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
  // The channels are independent: the interleaved filter gives what the
  // three planes filtered one by one give, without making the planes.
  engutil::QvImagePtr copy;
  const QvImage* source = src;
  if (src->imageData == dst->imageData) {
    copy.reset(engutil::qvCreateImage(engutil::QvSize{src->width, src->height}, 8, 3));
    if (!copy || !copy->imageData) throw std::bad_alloc();
    CopyRows(*src, *copy.get());
    source = copy.get();
  }
  BoxFilter(*source, *dst, k);
}

void PanoramaProcess::BSBlurMask(QvImage* src, QvImage* dst, int k) { BoxFilter(*src, *dst, k); }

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
  BoxFilter(*m_pTempBuffer, *mask.get(), k);
  return mask.release();
}

}  // namespace panorama
