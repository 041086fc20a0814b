/*
 * Smooths 8-bit, 16-bit and float planes with the IPP Wiener filter. Each plane is first copied
 * into a larger buffer with mirrored margins, so the filter window finds pixels beyond the image's
 * edges. An 8-bit plane is then cut into bands of rows, one record per worker, all reading the
 * same copy; the other types are filtered in one piece on the calling thread. Radius and noise are
 * read from the object while filtering, so they must be set before a call and left alone during
 * it.
 */
#include "photo/denoise/WienerDenoiser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/ImagePrimitives.h"
#include "photo/denoise/LazyWorkers.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The three overloads let the templates below pick the primitive by pixel type.
IppStatus FilterWiener(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, IppiSize mask,
                       IppiPoint anchor, Ipp32f* noise, Ipp8u* buffer) {
  return ippiFilterWiener_8u_C1R(src, srcStep, dst, dstStep, roi, mask, anchor, noise, buffer);
}
IppStatus FilterWiener(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi, IppiSize mask,
                       IppiPoint anchor, Ipp32f* noise, Ipp8u* buffer) {
  return ippiFilterWiener_16s_C1R(src, srcStep, dst, dstStep, roi, mask, anchor, noise, buffer);
}
IppStatus FilterWiener(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi, IppiSize mask,
                       IppiPoint anchor, Ipp32f* noise, Ipp8u* buffer) {
  return ippiFilterWiener_32f_C1R(src, srcStep, dst, dstStep, roi, mask, anchor, noise, buffer);
}

// One call of the primitive over a region whose window rows and columns
// all lie in the source's memory, with its own scratch.
template <typename T>
void FilterRegion(const T* src, int32_t srcStep, T* dst, int32_t dstStep, int32_t width, int32_t height, int32_t rx,
                  int32_t ry, float noise) {
  const IppiSize roi{width, height};
  // A radius of 2 gives a window 5 pixels wide, with the anchor at its centre.
  const IppiSize mask{2 * rx + 1, 2 * ry + 1};
  int bytes = 0;
  if (ippiFilterWienerGetBufferSize(roi, mask, 1, &bytes) != ippStsNoErr) throw std::bad_alloc();
  uint8_t* scratch = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> holder(scratch, uint64_t(bytes));
  if (!scratch) throw std::bad_alloc();
  // The primitive takes the noise level through a writable pointer, so each call passes its own
  // copy and bands share nothing.
  Ipp32f level[1] = {noise};
  static_cast<void>(FilterWiener(src, srcStep, dst, dstStep, roi, mask, IppiPoint{rx, ry}, level, scratch));
}

// The plane inside its mirrored border; see the header.
template <typename T>
class PaddedCopy {
 public:
  PaddedCopy(const T* src, int32_t width, int32_t height, int32_t stride, int32_t rx, int32_t ry)
      : m_nPadding(WienerDenoiser::PaddingColumns(rx)),
        m_nRowLength(int64_t(width) + 2 * m_nPadding),
        m_nTopRows(ry) {
    // The primitive takes its row step as an int in bytes, so a longer row is refused here;
    // StepBytes relies on this check.
    if (m_nRowLength * int64_t(sizeof(T)) > INT32_MAX) throw std::bad_alloc();
    const int64_t rows = int64_t(height) + 2 * ry;
    const uint64_t count = uint64_t(m_nRowLength) * uint64_t(rows);
    m_holder = std::make_unique<engutil::AutoAlignedMallocByManager<T>>(m_pBuffer, count);
    if (!m_pBuffer) throw std::bad_alloc();
    std::memset(m_pBuffer, 0, size_t(count * sizeof(T)));
    for (int32_t y = 0; y < height; ++y) {
      T* row = Pixel(0, y);
      std::memcpy(row, src + int64_t(y) * stride, size_t(width) * sizeof(T));
      // The mirror leaves out the edge pixel itself: 10 20 30 40 50 with two margin columns
      // becomes 30 20 before it and 40 30 after. The clamps keep a margin wider than the image
      // inside the row.
      for (int32_t x = 1; x <= m_nPadding; ++x) {
        row[-x] = row[std::min(x, width - 1)];
        row[width - 1 + x] = row[std::max(width - 1 - x, 0)];
      }
    }
    const size_t rowBytes = size_t(m_nRowLength) * sizeof(T);
    // Whole rows are copied, side margins included, so the columns must be padded first for the
    // corners to be right.
    for (int32_t y = 1; y <= ry; ++y) {
      std::memcpy(Pixel(-m_nPadding, -y), Pixel(-m_nPadding, std::min(y, height - 1)), rowBytes);
      std::memcpy(Pixel(-m_nPadding, height - 1 + y), Pixel(-m_nPadding, std::max(height - 1 - y, 0)), rowBytes);
    }
  }
  // The image's pixel (x, y).
  T* Pixel(int32_t x, int32_t y) { return m_pBuffer + (int64_t(y) + m_nTopRows) * m_nRowLength + m_nPadding + x; }
  int32_t StepBytes() const { return int32_t(m_nRowLength * int64_t(sizeof(T))); }

 private:
  // Must stay declared before m_nRowLength, whose initialiser reads it.
  int32_t m_nPadding;
  int64_t m_nRowLength;
  int32_t m_nTopRows;
  T* m_pBuffer = nullptr;
  std::unique_ptr<engutil::AutoAlignedMallocByManager<T>> m_holder;
};

}  // namespace

WienerDenoiser::WienerDenoiser(int32_t nThreadNumber) : m_nRequestedThreadNumber(nThreadNumber) { InitialThread(); }

WienerDenoiser::~WienerDenoiser() = default;

void WienerDenoiser::InitialThread() {
  // A worker receives only its record, so pOwner is its way to the radius, the noise and the ready
  // flag.
  StartWorkersOnce(m_nThreadNumber, m_nRequestedThreadNumber, &WienerDenoiser::WienerDenoiserMultiCore,
                   [this](ThreadParameter& record, int32_t) { record.pOwner = this; },
                   m_pThreadParameter, m_pThreadShell, m_pThreadPool);
}

void WienerDenoiser::SetThreadPool(PThreadPool* pThreadPool) {
  m_pThreadPool = pThreadPool;
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pThreadPool);
}

void WienerDenoiser::SetDenoiseParameter(WienerDenoiserParameter parameter) {
  // A negative radius would make no mask at all; it filters as radius 0.
  m_nRadiusX = m_nRadiusY = parameter.nRadius > 0 ? parameter.nRadius : 0;
  m_fNoise = parameter.fNoise;
}

void WienerDenoiser::GetDenoiseImage(const uint8_t* pSrc, uint8_t* pDst, int32_t nWidth, int32_t nHeight,
                                     int32_t nStride) {
  if (nWidth <= 0 || nHeight <= 0) return;
  PaddedCopy<uint8_t> padded(pSrc, nWidth, nHeight, nStride, m_nRadiusX, m_nRadiusY);
  const int32_t N = m_nThreadNumber;
  // Rounding up on a short image could leave the last band with a negative count: 5 rows on 4
  // threads would give 2, 2, 2 and -1. Rounding down gives 1, 1, 1 and 2. From N * N rows on,
  // rounding up is harmless: 18 rows split into 5, 5, 5 and 3. With fewer rows than threads R is 0
  // and the last band takes them all.
  const int32_t R = nHeight < N * N ? nHeight / N : (nHeight + N - 1) / N;
  // Set before the bands start, since a worker that finds another value returns without filtering.
  m_nJobReady = 1;
  for (int32_t t = 0; t < N; ++t) {
    ThreadParameter& p = m_pThreadParameter[t];
    const int32_t first = t * R;
    const int32_t rows = t == N - 1 ? nHeight - (N - 1) * R : R;
    p.nSrcStep = padded.StepBytes();
    p.nDstStep = nStride;
    // The window may reach into rows of other bands, but it reads them from the copy, which no
    // band writes. For the same reason pDst may be pSrc.
    p.pSrc = padded.Pixel(0, first);
    p.pDst = pDst + int64_t(first) * nStride;
    p.nWidth = nWidth;
    p.nHeight = rows;
  }
  // A band that ran out of memory throws here once all have finished; one
  // that the pool did not run is filtered on this thread.
  ForkJoinShares(m_pThreadShell.get(), N, [this](int32_t t) { WienerDenoiserMultiCore(&m_pThreadParameter[t]); });
}

void* WienerDenoiser::WienerDenoiserMultiCore(void* pParameter) {
  if (!pParameter) return nullptr;
  const ThreadParameter& p = *static_cast<const ThreadParameter*>(pParameter);
  if (!p.pOwner || p.pOwner->m_nJobReady != 1 || p.nWidth <= 0 || p.nHeight <= 0) return nullptr;
  const WienerDenoiser& owner = *p.pOwner;
  FilterRegion(p.pSrc, p.nSrcStep, p.pDst, p.nDstStep, p.nWidth, p.nHeight, owner.m_nRadiusX, owner.m_nRadiusY,
               owner.m_fNoise);
  return nullptr;
}

template <typename T>
void WienerDenoiser::FilterOnCaller(const T* pSrc, T* pDst, int32_t nWidth, int32_t nHeight, int32_t nStride) {
  if (nWidth <= 0 || nHeight <= 0) return;
  PaddedCopy<T> padded(pSrc, nWidth, nHeight, nStride, m_nRadiusX, m_nRadiusY);
  // nStride counts pixels, while the primitive wants bytes.
  FilterRegion(padded.Pixel(0, 0), padded.StepBytes(), pDst, int32_t(int64_t(nStride) * int64_t(sizeof(T))), nWidth,
               nHeight, m_nRadiusX, m_nRadiusY, m_fNoise);
}

void WienerDenoiser::GetDenoiseImage(const float* pSrc, float* pDst, int32_t nWidth, int32_t nHeight,
                                     int32_t nStride) {
  FilterOnCaller(pSrc, pDst, nWidth, nHeight, nStride);
}

void WienerDenoiser::GetDenoiseImage(const int16_t* pSrc, int16_t* pDst, int32_t nWidth, int32_t nHeight,
                                     int32_t nStride) {
  FilterOnCaller(pSrc, pDst, nWidth, nHeight, nStride);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
