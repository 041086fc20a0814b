/*
 * Compares pairs of grey frames on a grid of every fourth pixel each way, and converts between
 * planar YV12 and interleaved B, G, R bytes. Both frame measures divide by the area, so Initialize
 * must have succeeded first. They leave histograms and mean luma in members, so calls on one
 * object must not overlap.
 */
#include "faceswap/models/motionestimation/MBVSC.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace yoska {

namespace {

constexpr int kFail = static_cast<int>(0x80000008u);
constexpr int kSceneFrameDiff = 35;
constexpr int kSceneProduct = 1800;
constexpr int kFlashHistoDiff = 1800;

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

}  // namespace

int MBVSC::Initialize(int width, int height) {
  if (width <= 0 || height <= 0) return kFail;
  m_nWidth = width;
  m_nHeight = height;
  m_nBlockCols = (width + 15) / 16;
  m_nBlockRows = (height + 15) / 16;
  m_nMeanLuma = 0;
  return 0;
}

void MBVSC::getBlockVariance(const uint8_t* frame, int32_t* out) const {
  // A missing frame or output would be read or written through null.
  if (!frame || !out) return;
  for (int r = 0; r < m_nBlockRows; ++r)
    for (int c = 0; c < m_nBlockCols; ++c)
      out[r * m_nBlockCols + c] =
          Optz_GetDetail(frame + (static_cast<std::ptrdiff_t>(r) * 16) * m_nWidth + c * 16, m_nWidth, 16);
}

int MBVSC::byPixelSAD(const uint8_t* a, const uint8_t* b) {
  int64_t diff = 0;
  int64_t luma = 0;
  for (int y = 0; y < m_nHeight; y += 4) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * m_nWidth;
    for (int x = 0; x < m_nWidth; x += 4) {
      diff += std::abs(a[row + x] - b[row + x]);
      luma += b[row + x];
    }
  }
  // The factor 16 makes up for the sampling: an 8 x 8 frame differing by 10 throughout gives 4
  // samples, a sum of 40 and 16 * 40 / 64 = 10. Sides that are not multiples of 4 can read higher.
  const int64_t area = int64_t(m_nWidth) * m_nHeight;
  m_nMeanLuma = static_cast<int32_t>(16 * luma / area);
  return static_cast<int>(16 * diff / area);
}

int MBVSC::byHistoDIF(const uint8_t* a, const uint8_t* b) {
  std::fill(m_histA, m_histA + 16, 0);
  std::fill(m_histB, m_histB + 16, 0);
  for (int y = 0; y < m_nHeight; y += 4) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * m_nWidth;
    for (int x = 0; x < m_nWidth; x += 4) {
      ++m_histA[a[row + x] >> 4];
      ++m_histB[b[row + x] >> 4];
    }
  }
  int64_t diff = 0;
  for (int i = 0; i < 16; ++i) diff += std::abs(m_histA[i] - m_histB[i]);
  // With sides that are multiples of 4 the result runs from 0 for equal histograms to 200 when no
  // bin is shared.
  return static_cast<int>(1600 * diff / (int64_t(m_nWidth) * m_nHeight));
}

bool MBVSC::testSceneChange(const uint8_t* a, const uint8_t* b) {
  const int d = byPixelSAD(a, b);
  // Returning here leaves the histograms of an earlier call in place, while m_nMeanLuma is already
  // that of b.
  if (d <= kSceneFrameDiff) return false;
  // A frame difference of 36 needs a histogram difference of at least 51 (36 * 51 = 1836), one of
  // 255 needs only 8.
  return int64_t(d) * byHistoDIF(a, b) > kSceneProduct;
}

bool MBVSC::testFlashLight(const uint8_t* a, const uint8_t* b, int& pixelDiff, int& histoDiff) {
  pixelDiff = byPixelSAD(a, b);
  histoDiff = byHistoDIF(a, b);
  return pixelDiff > kSceneFrameDiff && histoDiff > kFlashHistoDiff;
}

void cvtYV12toRGB24(uint8_t* dst, const uint8_t* src, int width, int height) {
  // Missing planes would be read or written through null.
  if (!dst || !src || width < 1 || height < 1) return;
  const std::ptrdiff_t area = static_cast<std::ptrdiff_t>(width) * height;
  const uint8_t* planeY = src;
  const uint8_t* planeV = src + area;
  const uint8_t* planeU = src + (5 * area) / 4;
  const int chromaStride = width / 2;
  for (int y = 0; y < height; ++y) {
    const uint8_t* rowY = planeY + static_cast<std::ptrdiff_t>(y) * width;
    const std::ptrdiff_t chromaRow = static_cast<std::ptrdiff_t>(y / 2) * chromaStride;
    uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * width * 3;
    for (int x = 0; x < width; ++x, out += 3) {
      const int Y = rowY[x];
      const int U = planeU[chromaRow + x / 2];
      const int V = planeV[chromaRow + x / 2];
      const int luma = 76293 * Y;
      // The constants fold in the offsets of 16 for luma and 128 for chroma: for blue, 76293 * 16
      // + 132240 * 128 = 18147408. With U = V = 128, Y = 16 gives 0 in all three bytes and Y = 235
      // gives 254, as the shift drops the fraction.
      out[0] = Clamp255((luma + 132240 * U - 18147408) >> 16);
      out[1] = Clamp255((luma + 3283712 - 25654 * U - 53312 * V + 5603248) >> 16);
      out[2] = Clamp255((luma + 104581 * V - 14607056) >> 16);
    }
  }
}

// The buffers must not overlap, since chroma is read from src after the whole luma plane has been
// written.
void cvtRGB24toYV12(uint8_t* dst, const uint8_t* src, int width, int height) {
  // Missing planes would be read or written through null.
  if (!dst || !src || width < 1 || height < 1) return;
  const std::ptrdiff_t area = static_cast<std::ptrdiff_t>(width) * height;
  uint8_t* planeV = dst + area;
  uint8_t* planeU = dst + (area * 5) / 4;
  for (std::ptrdiff_t i = 0; i < area; ++i) {
    const uint8_t* bgr = src + 3 * i;
    dst[i] = static_cast<uint8_t>(((16763 * bgr[2] + 32910 * bgr[1] + 6391 * bgr[0]) >> 16) + 16);
  }
  const int chromaStride = width / 2;
  for (int j = 0; j < (height + 1) / 2; ++j) {
    for (int k = 0; k < (width + 1) / 2; ++k) {
      const uint8_t* bgr = src + (static_cast<std::ptrdiff_t>(2 * j) * width + 2 * k) * 3;
      const int B = bgr[0], G = bgr[1], R = bgr[2];
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(j) * chromaStride + k;
      // Arithmetic shifts: the floor of the quotient.
      planeU[at] = static_cast<uint8_t>(128 + ((28672 * B - 18981 * G - 9691 * R) >> 16));
      planeV[at] = static_cast<uint8_t>(128 + ((28672 * R - 24027 * G - 4645 * B) >> 16));
    }
  }
}

}  // namespace yoska
