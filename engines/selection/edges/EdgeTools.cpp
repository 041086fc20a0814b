#include "selection/edges/EdgeTools.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ImagePrimitives.h"
#include "selection/image/SelectionImage.h"

namespace kelto {

namespace {

// Sources are read over the prepared size: a smaller image would be read
// past its end.
bool Covers(const QvImage* image, int width, int height) {
  return image && image->imageData && image->depth == 8 && image->width >= width && image->height >= height;
}

// Pixel counts are kept in int members and passed to the primitives as
// int sizes; anything larger is refused before it is formed in 32 bits.
bool FitsInt(int64_t count) { return count > 0 && count <= INT32_MAX; }

template <class T>
T* AlignedAlloc(int64_t count) {
  if (count <= 0 || uint64_t(count) > SIZE_MAX / sizeof(T)) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, 16, size_t(count) * sizeof(T)) != 0) return nullptr;
  return static_cast<T*>(p);
}

}  // namespace

// ---- Canny detector ----

bool CannyEdgeDetector::AllocateMemory(int width, int height, bool withEdgeImage) {
  if (width <= 0 || height <= 0) return false;
  const int64_t count = int64_t(width) * height;
  if (!FitsInt(count)) return false;
  // A buffer missing after a failed allocation is tried again, whatever the
  // capacity says.
  if (count > m_nCapacity || !m_pDx || !m_pDy) {
    free(m_pDx);
    free(m_pDy);
    m_pDx = AlignedAlloc<short>(count);
    m_pDy = AlignedAlloc<short>(count);
    m_nCapacity = (m_pDx && m_pDy) ? int(count) : 0;
  }
  m_nWidth = width;
  m_nHeight = height;
  m_nDerivativeStride = width;
  if (!m_pDx || !m_pDy) return false;
  engutil::qvReleaseImage(&m_pEdgeImage);
  if (withEdgeImage) {
    m_pEdgeImage = engutil::qvCreateImage(QvSize{width, height}, 8, 1);
    if (!m_pEdgeImage) return false;
  }
  return true;
}

void CannyEdgeDetector::FreeMemory() {
  free(m_pDx);
  free(m_pDy);
  m_pDx = nullptr;
  m_pDy = nullptr;
  engutil::qvReleaseImage(&m_pEdgeImage);
  m_nCapacity = 0;
  m_nWidth = 0;
  m_nHeight = 0;
  m_nDerivativeStride = 0;
}

bool CannyEdgeDetector::Derivatives(const unsigned char* plane, int stride, short* dX, short* dY) const {
  // Before a size is prepared, or without a plane or buffers, the filters
  // would read or write through null.
  if (!plane || !dX || !dY || m_nWidth <= 0 || m_nHeight <= 0) return false;
  const IppiSize size{m_nWidth, m_nHeight};
  int sizeX = 0;
  int sizeY = 0;
  ippiFilterSobelNegVertGetBufferSize_8u16s_C1R(size, ippMskSize3x3, &sizeX);
  ippiFilterSobelHorizGetBufferSize_8u16s_C1R(size, ippMskSize3x3, &sizeY);
  TqAutoPtr<Ipp8u> scratch;
  const int bytes = std::max({sizeX, sizeY, 1});
  if (!scratch.Allocate(size_t(bytes))) return false;
  const int step = 2 * m_nWidth;
  ippiFilterSobelNegVertBorder_8u16s_C1R(plane, stride, dX, step, size, ippMskSize3x3, ippBorderRepl, 0,
                                         scratch.get());
  ippiFilterSobelHorizBorder_8u16s_C1R(plane, stride, dY, step, size, ippMskSize3x3, ippBorderRepl, 0,
                                       scratch.get());
  return true;
}

bool CannyEdgeDetector::ComputeSobelDerivative(const unsigned char* plane, int stride) {
  return Derivatives(plane, stride, m_pDx, m_pDy);
}

void CannyEdgeDetector::UpdateDerivative(const short* dX, const short* dY, short* bestX, short* bestY,
                                         int* bestMagnitude, int count) const {
  int i = 0;
#if defined(__SSE2__)
  // Eight pixels a step: dX^2 + dY^2 of each pair as one 32-bit multiply-add
  // (the same sum as below), the new values taken where the best is not
  // larger.
  for (; i + 8 <= count; i += 8) {
    const __m128i cx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dX + i));
    const __m128i cy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dY + i));
    const __m128i lo = _mm_unpacklo_epi16(cx, cy);
    const __m128i hi = _mm_unpackhi_epi16(cx, cy);
    const __m128i mLo = _mm_madd_epi16(lo, lo);
    const __m128i mHi = _mm_madd_epi16(hi, hi);
    __m128i* best = reinterpret_cast<__m128i*>(bestMagnitude + i);
    const __m128i bLo = _mm_loadu_si128(best);
    const __m128i bHi = _mm_loadu_si128(best + 1);
    // All ones where the best stays (best > m).
    const __m128i keepLo = _mm_cmpgt_epi32(bLo, mLo);
    const __m128i keepHi = _mm_cmpgt_epi32(bHi, mHi);
    _mm_storeu_si128(best, _mm_or_si128(_mm_and_si128(keepLo, bLo), _mm_andnot_si128(keepLo, mLo)));
    _mm_storeu_si128(best + 1, _mm_or_si128(_mm_and_si128(keepHi, bHi), _mm_andnot_si128(keepHi, mHi)));
    const __m128i keep = _mm_packs_epi32(keepLo, keepHi);
    __m128i* outX = reinterpret_cast<__m128i*>(bestX + i);
    __m128i* outY = reinterpret_cast<__m128i*>(bestY + i);
    const __m128i oldX = _mm_loadu_si128(outX);
    const __m128i oldY = _mm_loadu_si128(outY);
    _mm_storeu_si128(outX, _mm_or_si128(_mm_and_si128(keep, oldX), _mm_andnot_si128(keep, cx)));
    _mm_storeu_si128(outY, _mm_or_si128(_mm_and_si128(keep, oldY), _mm_andnot_si128(keep, cy)));
  }
#endif
  for (; i < count; ++i) {
    const int m = int(dX[i]) * dX[i] + int(dY[i]) * dY[i];
    if (m >= bestMagnitude[i]) {
      bestMagnitude[i] = m;
      bestX[i] = dX[i];
      bestY[i] = dY[i];
    }
  }
}

// planes[0] goes straight into dX and dY; planes[1] and then planes[2]
// replace where at least as strong.
bool CannyEdgeDetector::BestOfThree(const unsigned char* const planes[3], int stride) {
  // Without prepared buffers the best derivatives would be written through
  // null.
  if (!m_pDx || !m_pDy || m_nWidth <= 0 || m_nHeight <= 0) return false;
  const int64_t count = int64_t(m_nWidth) * m_nHeight;
  TqAutoPtr<int> magnitude;
  TqAutoPtr<short> tx;
  TqAutoPtr<short> ty;
  if (!magnitude.Allocate(size_t(count)) || !tx.Allocate(size_t(count)) || !ty.Allocate(size_t(count)))
    return false;
  if (!Derivatives(planes[0], stride, m_pDx, m_pDy)) return false;
  int* __restrict mag = magnitude.get();
  const short* __restrict dx = m_pDx;
  const short* __restrict dy = m_pDy;
  for (int64_t i = 0; i < count; ++i) mag[i] = int(dx[i]) * dx[i] + int(dy[i]) * dy[i];
  for (int k = 1; k < 3; ++k) {
    if (!Derivatives(planes[k], stride, tx.get(), ty.get())) return false;
    UpdateDerivative(tx.get(), ty.get(), m_pDx, m_pDy, mag, int(count));
  }
  return true;
}

bool CannyEdgeDetector::ComputeBestSobelDerivative(const QvImage* colour) {
  // Before a size is prepared there are no planes to split into.
  if (m_nWidth <= 0 || m_nHeight <= 0) return false;
  if (!Covers(colour, m_nWidth, m_nHeight) || colour->channels < 3) return false;
  const int w = m_nWidth;
  const int h = m_nHeight;
  const int64_t count = int64_t(w) * h;
  TqAutoPtr<unsigned char> storage;
  if (!storage.Allocate(size_t(count) * 3)) return false;
  unsigned char* planes[3] = {storage.get(), storage.get() + count, storage.get() + 2 * count};
  if (colour->channels == 3) {
    ippiCopy_8u_C3P3R(colour->imageData, colour->rowStride, planes, w, IppiSize{w, h});
  } else {
    const int n = colour->channels;
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = colour->imageData + int64_t(y) * colour->rowStride;
      const int64_t base = int64_t(y) * w;
      for (int x = 0; x < w; ++x) {
        planes[0][base + x] = row[x * n];
        planes[1][base + x] = row[x * n + 1];
        planes[2][base + x] = row[x * n + 2];
      }
    }
  }
  const unsigned char* const order[3] = {planes[0], planes[1], planes[2]};
  return BestOfThree(order, w);
}

bool CannyEdgeDetector::ComputeBestSobelDerivative(const QvImage* a, const QvImage* b, const QvImage* c) {
  // All three are read with c's stride: a plane with shorter rows would be
  // read past its end.
  for (const QvImage* plane : {a, b, c})
    if (!Covers(plane, m_nWidth, m_nHeight) || plane->rowStride < c->rowStride) return false;
  const unsigned char* const order[3] = {c->imageData, b->imageData, a->imageData};
  return BestOfThree(order, c->rowStride);
}

bool CannyEdgeDetector::Canny(QvImage* edges) const {
  // Without a destination's pixels or prepared derivatives the trace would
  // read or write through null.
  if (!edges || !edges->imageData || !m_pDx || !m_pDy || m_nWidth <= 0 || m_nHeight <= 0) return false;
  // The edges are written over the prepared size: a smaller destination
  // would be written past its end.
  if (edges->depth != 8 || edges->width < m_nWidth || edges->height < m_nHeight) return false;
  const IppiSize size{m_nWidth, m_nHeight};
  ippiSet_8u_C1R(0, edges->imageData, edges->rowStride, size);
  int bytes = 0;
  if (ippiCannyGetSize(size, &bytes) != ippStsNoErr || bytes <= 0) return false;
  TqAutoPtr<Ipp8u> scratch;
  if (!scratch.Allocate(size_t(bytes))) return false;
  ippiCanny_16s8u_C1R(m_pDx, 2 * m_nWidth, m_pDy, 2 * m_nWidth, edges->imageData, edges->rowStride, size,
                      m_fLowThreshold, m_fHighThreshold, scratch.get());
  return true;
}

// Derivatives that could not be formed end the call with false: edges
// traced from the previous call's derivatives would be answered as those of
// this plane.
bool CannyEdgeDetector::DetectEdge(const unsigned char* plane, int stride, QvImage* edges) {
  if (plane && !ComputeSobelDerivative(plane, stride)) return false;
  return Canny(edges);
}

bool CannyEdgeDetector::DetectEdge(const QvImage* image, QvImage* edges) {
  if (!edges) edges = m_pEdgeImage;
  // The derivatives come first, also when there is no destination: callers
  // read dX and dY after the call.
  if (image && image->imageData) {
    if (!Covers(image, m_nWidth, m_nHeight)) return false;
    if (!ComputeSobelDerivative(image->imageData, image->rowStride)) return false;
  }
  if (!edges) return false;
  return Canny(edges);
}

// ---- thinning, gradients, FFT sizes ----

void RemoveRedundantEdgePixels(const QvSize& size, unsigned char* map, int stride, unsigned char edgeBits) {
  if (!map) return;
  const int w = size.width;
  const int h = size.height;
  const unsigned char keep = static_cast<unsigned char>(~edgeBits);
  auto at = [&](int x, int y) -> unsigned char { return map[int64_t(y) * stride + x] & edgeBits; };
  auto clear = [&](int x, int y) { map[int64_t(y) * stride + x] &= keep; };
  for (int y = 0; y + 1 < h; ++y) {
    for (int x = 0; x + 1 < w; ++x) {
      const bool p = at(x, y) != 0;
      const bool q = at(x + 1, y) != 0;
      const bool r = at(x, y + 1) != 0;
      const bool s = at(x + 1, y + 1) != 0;
      const int code = (p << 3) | (q << 2) | (r << 1) | int(s);
      switch (code) {
        case 0b0111: clear(x + 1, y + 1); break;
        case 0b1110: clear(x, y); break;
        case 0b1101: clear(x + 1, y); break;
        case 0b1011: clear(x, y + 1); break;
        case 0b1000: {
          bool neighbour = false;
          if (x > 0 && y > 0) neighbour |= at(x - 1, y - 1) != 0;
          if (y > 0) neighbour |= at(x, y - 1) != 0 || at(x + 1, y - 1) != 0;
          if (x > 0) neighbour |= at(x - 1, y) != 0 || at(x - 1, y + 1) != 0;
          if (!neighbour) clear(x, y);
          break;
        }
        default: break;
      }
    }
  }
}

void RemoveRedundantEdgePixels(QvImage* map) {
  if (!map || !map->imageData) return;
  RemoveRedundantEdgePixels(QvSize{map->width, map->height}, map->imageData, map->rowStride);
}

void ComputeImageGradients(const QvImage* grey, float* gX, float* gY, float scale) {
  if (!grey || !grey->imageData || !gX || !gY) return;
  const int w = grey->width;
  const int h = grey->height;
  if (w <= 0 || h <= 0) return;
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = grey->imageData + int64_t(y) * grey->rowStride;
    const unsigned char* next = y + 1 < h ? row + grey->rowStride : nullptr;
    float* ox = gX + int64_t(y) * w;
    float* oy = gY + int64_t(y) * w;
    for (int x = 0; x + 1 < w; ++x) ox[x] = float(int(row[x + 1]) - int(row[x]));
    ox[w - 1] = 0.0f;
    for (int x = 0; x < w; ++x) oy[x] = next ? float(int(next[x]) - int(row[x])) : 0.0f;
  }
  if (scale != 1.0f && FitsInt(int64_t(4) * w)) {
    ippiMulC_32f_C1IR(scale, gX, 4 * w, IppiSize{w, h});
    ippiMulC_32f_C1IR(scale, gY, 4 * w, IppiSize{w, h});
  }
}

namespace {
// The smallest power of two >= max(2, n); exponents stop at 30 (the int range).
void PowerOfTwoAtLeast(int64_t n, int& exponent, int& value) {
  exponent = 1;
  while (exponent < 30 && (int64_t(1) << exponent) < n) ++exponent;
  value = 1 << exponent;
}
}  // namespace

void DetermineFFTSize(int w1, int h1, int w2, int h2, int& log2W, int& log2H, int& fftW, int& fftH) {
  PowerOfTwoAtLeast(int64_t(w1) + w2 - 1, log2W, fftW);
  PowerOfTwoAtLeast(int64_t(h1) + h2 - 1, log2H, fftH);
}

QvRect ComputeImageRectInFFTBuffer(int w, int h, int fftW, int fftH) {
  return QvRect{(fftW - w) / 2, (fftH - h) / 2, w, h};
}

// ---- packed binary map ----

EncodedBinaryMap::EncodedBinaryMap(int width, int height)
    : m_nWidth(std::max(width, 0)), m_nHeight(std::max(height, 0)), m_nBytesPerRow((m_nWidth + 7) / 8) {
  const int64_t bytes = int64_t(m_nBytesPerRow) * m_nHeight;
  if (bytes > 0) m_pBits = static_cast<unsigned char*>(calloc(size_t(bytes), 1));
}

EncodedBinaryMap::~EncodedBinaryMap() { free(m_pBits); }

namespace {
// Rectangles reaching outside the map are refused: their bits would lie
// past the map's rows.
bool InsideMap(const EncodedBinaryMap& map, int x, int y, int w, int h) {
  return map.m_pBits && w >= 1 && h >= 1 && x >= 0 && y >= 0 && int64_t(x) + w <= map.m_nWidth &&
         int64_t(y) + h <= map.m_nHeight;
}
}  // namespace

void EncodedBinaryMap::EncodeROIImage(int x, int y, const QvImage* roi) {
  if (!roi || !roi->imageData || roi->height <= 0) return;
  const int w = roi->width;
  if (!InsideMap(*this, x, y, w, roi->height)) return;
  for (int j = 0; j < roi->height; ++j) {
    const unsigned char* src = roi->imageData + int64_t(j) * roi->rowStride;
    unsigned char* row = m_pBits + int64_t(y + j) * m_nBytesPerRow;
    int col = x;
    int i = 0;
    // Leading partial byte (and a rectangle inside one byte): only the
    // rectangle's bits change.
    if (col % 8 != 0) {
      unsigned char& b = row[col / 8];
      for (; i < w && col % 8 != 0; ++i, ++col) {
        const unsigned char bit = static_cast<unsigned char>(0x80u >> (col % 8));
        b = static_cast<unsigned char>(src[i] == 255 ? (b | bit) : (b & ~bit));
      }
    }
    for (; i + 8 <= w; i += 8, col += 8) {
      unsigned char b = 0;
      for (int k = 0; k < 8; ++k) b = static_cast<unsigned char>(b | ((src[i + k] == 255) << (7 - k)));
      row[col / 8] = b;
    }
    if (i < w) {
      unsigned char& b = row[col / 8];
      for (int k = 0; i < w; ++i, ++k) {
        const unsigned char bit = static_cast<unsigned char>(0x80u >> k);
        b = static_cast<unsigned char>(src[i] == 255 ? (b | bit) : (b & ~bit));
      }
    }
  }
}

QvImage* EncodedBinaryMap::CreateDecodedROIImage(int x, int y, int w, int h) const {
  if (!InsideMap(*this, x, y, w, h)) return nullptr;
  QvImage* out = engutil::qvCreateImage(QvSize{w, h}, 8, 1);
  if (!out) return nullptr;
  for (int j = 0; j < h; ++j) {
    const unsigned char* row = m_pBits + int64_t(y + j) * m_nBytesPerRow;
    unsigned char* dst = out->imageData + int64_t(j) * out->rowStride;
    for (int i = 0; i < w; ++i) {
      const int col = x + i;
      dst[i] = (row[col >> 3] & (0x80u >> (col & 7))) ? 255 : 0;
    }
  }
  return out;
}

// ---- summed-area table ----

bool IntegralImage::Allocate(int w, int h) {
  Free();
  // A side of 0 or less gives no table (a negative product would wrap the
  // allocation's size).
  if (w <= 0 || h <= 0) return false;
  const int64_t count = int64_t(w) * h;
  if (!FitsInt(count)) return false;
  m_pTable = AlignedAlloc<int32_t>(count);
  if (!m_pTable) return false;
  m_nCapacity = int(count);
  return true;
}

void IntegralImage::Free() {
  free(m_pTable);
  m_pTable = nullptr;
  m_nCapacity = 0;
}

bool IntegralImage::IsValidSize(int w, int h) const { return int64_t(m_nCapacity) >= int64_t(w) * h; }

bool IntegralImage::ComputeRegion(const unsigned char* first, int stride, int w, int h) {
  // A null plane would be read through; an empty region has no table.
  if (!first || w <= 0 || h <= 0) return false;
  // Entries are 32-bit signed: the full-region total must fit.
  if (int64_t(255) * w * h > INT32_MAX) return false;
  if (!IsValidSize(w + 1, h + 1) && !Allocate(w + 1, h + 1)) return false;
  ippiIntegral_8u32s_C1R(first, stride, m_pTable, (w + 1) * 4, IppiSize{w, h}, 0);
  return true;
}

bool IntegralImage::Compute(const QvImage* image) {
  // A missing image has no region to read.
  if (!image || !image->imageData) return false;
  const engutil::QvROIInfo info = engutil::qvGetROIInfo(image);
  if (!info.data) return false;
  return ComputeRegion(info.data, info.rowStride, info.width, info.height);
}

bool IntegralImage::Compute(const unsigned char* plane, int width, int height, int stride) {
  if (stride == -1) stride = width;
  if (stride < width) return false;
  return ComputeRegion(plane, stride, width, height);
}

}  // namespace kelto
