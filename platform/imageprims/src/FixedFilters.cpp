// Fixed-mask Laplacian and Gaussian filters that read the neighbourhood
// around their region, and the Sobel derivatives that make their own
// border. Plain loops over small integer kernels: the compiler vectorises
// the inner loops, and the sums stay exact for 16-bit samples.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ImagePrimitives.h"
#include "RowAt.h"

namespace {

using imageprims::RowAt;

template <class T>
IppStatus CheckRegion(const T* pSrc, int srcStep, const T* pDst, int dstStep, IppiSize roi) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  const int64_t rowBytes = int64_t(roi.width) * int64_t(sizeof(T));
  if (srcStep < rowBytes || dstStep < rowBytes) return ippStsStepErr;
  return ippStsNoErr;
}

// Square kernels, row by row.
constexpr int kLaplace3[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
constexpr int kLaplace5[25] = {-1, -3, -4, -3, -1, -3, 0,  6, 0,  -3, -4, 6, 20,
                               6,  -4, -3, 0,  6,  0, -3, -1, -3, -4, -3, -1};
constexpr int kGauss3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr int kGauss3Sum = 16;
constexpr int kGauss5[25] = {2,  7,   12, 7,  2,  7, 31, 52, 31, 7,  12, 52, 127,
                             52, 12, 7,  31, 52, 31, 7, 2,  7,  12, 7,  2};
constexpr int kGauss5Sum = 571;

// dst = scale x the kernel's weighted sum over the neighbourhood, the sum
// formed in Acc; Store turns it into the destination type.
template <int Size, class T, class Acc, class Store>
void Convolve(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, const int (&kernel)[Size * Size],
              Store store) {
  constexpr int half = Size / 2;
  for (int y = 0; y < roi.height; ++y) {
    const T* rows[Size];
    for (int j = 0; j < Size; ++j) rows[j] = RowAt(pSrc, srcStep, int64_t(y) + j - half);
    T* d = RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      Acc sum = 0;
      for (int j = 0; j < Size; ++j)
        for (int i = 0; i < Size; ++i) sum += Acc(kernel[j * Size + i]) * Acc(rows[j][x + i - half]);
      d[x] = store(sum);
    }
  }
}

Ipp16s Saturate16(int32_t v) { return Ipp16s(std::clamp(v, -32768, 32767)); }

template <class T, class Acc, class Store>
IppStatus Laplace(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, IppiMaskSize mask, Store store) {
  if (const IppStatus st = CheckRegion(pSrc, srcStep, pDst, dstStep, roi); st != ippStsNoErr) return st;
  switch (mask) {
    case ippMskSize3x3:
      Convolve<3, T, Acc>(pSrc, srcStep, pDst, dstStep, roi, kLaplace3, store);
      return ippStsNoErr;
    case ippMskSize5x5:
      Convolve<5, T, Acc>(pSrc, srcStep, pDst, dstStep, roi, kLaplace5, store);
      return ippStsNoErr;
  }
  return ippStsMaskSizeErr;
}

// A source row of the Sobel filters with one sample of border either side,
// rows beyond the region taken as the border type says.
struct SobelRows {
  const Ipp32f* src;
  int step;
  IppiSize roi;
  bool replicate;
  Ipp32f value;

  void Fill(Ipp32f* out, int y) const {
    if (!replicate && (y < 0 || y >= roi.height)) {
      std::fill(out, out + roi.width + 2, value);
      return;
    }
    const Ipp32f* s = RowAt(src, step, std::clamp(y, 0, roi.height - 1));
    std::copy(s, s + roi.width, out + 1);
    out[0] = replicate ? s[0] : value;
    out[roi.width + 1] = replicate ? s[roi.width - 1] : value;
  }
};

IppStatus SobelBufferSize(IppiSize roi, IppiMaskSize mask, int* pBufferSize) {
  if (!pBufferSize) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  if (mask != ippMskSize3x3) return ippStsMaskSizeErr;
  // Three bordered rows.
  const int64_t bytes = 3 * (int64_t(roi.width) + 2) * int64_t(sizeof(Ipp32f));
  if (bytes > INT32_MAX) return ippStsSizeErr;
  *pBufferSize = int(bytes);
  return ippStsNoErr;
}

// Vertical: left column minus right column; horizontal: upper row minus
// lower row; each with weights 1, 2, 1 across.
template <bool Vertical>
IppStatus Sobel(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi, IppiMaskSize mask,
                IppiBorderType borderType, Ipp32f borderValue, Ipp8u* pBuffer) {
  if (const IppStatus st = CheckRegion(pSrc, srcStep, pDst, dstStep, roi); st != ippStsNoErr) return st;
  if (!pBuffer) return ippStsNullPtrErr;
  if (mask != ippMskSize3x3) return ippStsMaskSizeErr;
  if (borderType != ippBorderRepl && borderType != ippBorderConst) return ippStsBadArgErr;
  const SobelRows source{pSrc, srcStep, roi, borderType == ippBorderRepl, borderValue};
  const size_t span = size_t(roi.width) + 2;
  Ipp32f* ring[3];
  for (int k = 0; k < 3; ++k) ring[k] = reinterpret_cast<Ipp32f*>(pBuffer) + size_t(k) * span;
  source.Fill(ring[0], -1);
  source.Fill(ring[1], 0);
  for (int y = 0; y < roi.height; ++y) {
    source.Fill(ring[(y + 2) % 3], y + 1);
    const Ipp32f* a = ring[y % 3];
    const Ipp32f* c = ring[(y + 1) % 3];
    const Ipp32f* b = ring[(y + 2) % 3];
    Ipp32f* d = RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      // Bordered index x + 1 is sample x.
      if (Vertical)
        d[x] = (a[x] + 2 * c[x] + b[x]) - (a[x + 2] + 2 * c[x + 2] + b[x + 2]);
      else
        d[x] = (a[x] + 2 * a[x + 1] + a[x + 2]) - (b[x] + 2 * b[x + 1] + b[x + 2]);
    }
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiFilterLaplace_16s_C1R(const Ipp16s* pSrc, int srcStep, Ipp16s* pDst, int dstStep, IppiSize dstRoiSize,
                                    IppiMaskSize mask) {
  return Laplace<Ipp16s, int32_t>(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, Saturate16);
}

IppStatus ippiFilterLaplace_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                    IppiMaskSize mask) {
  return Laplace<Ipp32f, Ipp32f>(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, [](Ipp32f v) { return v; });
}

IppStatus ippiFilterGauss_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                  IppiMaskSize mask) {
  if (const IppStatus st = CheckRegion(pSrc, srcStep, pDst, dstStep, dstRoiSize); st != ippStsNoErr) return st;
  switch (mask) {
    case ippMskSize3x3:
      Convolve<3, Ipp32f, Ipp32f>(pSrc, srcStep, pDst, dstStep, dstRoiSize, kGauss3,
                                  [](Ipp32f v) { return v * (1.0f / kGauss3Sum); });
      return ippStsNoErr;
    case ippMskSize5x5:
      Convolve<5, Ipp32f, Ipp32f>(pSrc, srcStep, pDst, dstStep, dstRoiSize, kGauss5,
                                  [](Ipp32f v) { return v / Ipp32f(kGauss5Sum); });
      return ippStsNoErr;
  }
  return ippStsMaskSizeErr;
}

IppStatus ippiFilterSobelNegVertGetBufferSize_32f_C1R(IppiSize dstRoiSize, IppiMaskSize mask, int* pBufferSize) {
  return SobelBufferSize(dstRoiSize, mask, pBufferSize);
}

IppStatus ippiFilterSobelHorizGetBufferSize_32f_C1R(IppiSize dstRoiSize, IppiMaskSize mask, int* pBufferSize) {
  return SobelBufferSize(dstRoiSize, mask, pBufferSize);
}

IppStatus ippiFilterSobelNegVertBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                               IppiSize dstRoiSize, IppiMaskSize mask, IppiBorderType borderType,
                                               Ipp32f borderValue, Ipp8u* pBuffer) {
  return Sobel<true>(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, borderType, borderValue, pBuffer);
}

IppStatus ippiFilterSobelHorizBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                             IppiSize dstRoiSize, IppiMaskSize mask, IppiBorderType borderType,
                                             Ipp32f borderValue, Ipp8u* pBuffer) {
  return Sobel<false>(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, borderType, borderValue, pBuffer);
}

}  // extern "C"
