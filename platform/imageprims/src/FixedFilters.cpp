// Fixed-mask Laplacian, Gaussian and box filters that read the neighbourhood
// around their region, and the Sobel derivatives that make their own
// border. Plain loops over small integer kernels: the compiler vectorises
// the inner loops, and the sums stay exact for 16-bit samples.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "PlaneLoops.h"
#include "RowAt.h"

namespace {

// Square kernels, row by row.
constexpr int kLaplace3[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
// The weights add up to zero (rows of -12, 0, 24, 0 and -12), as those of the 3x3 kernel do, so a
// flat area gives 0. An edit has to keep that balance.
constexpr int kLaplace5[25] = {-1, -3, -4, -3, -1, -3, 0,  6, 0,  -3, -4, 6, 20,
                               6,  -4, -3, 0,  6,  0, -3, -1, -3, -4, -3, -1};
constexpr int kGauss3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
// Must equal the total of kGauss3, because the float filter and kGauss3Mask both divide by it; a
// mismatch would brighten or darken flat areas.
constexpr int kGauss3Sum = 16;
constexpr int kGauss5[25] = {2,  7,   12, 7,  2,  7, 31, 52, 31, 7,  12, 52, 127,
                             52, 12, 7,  31, 52, 31, 7, 2,  7,  12, 7,  2};
// The rows of kGauss5 add up to 30, 128, 255, 128 and 30, which makes 571.
constexpr int kGauss5Sum = 571;

// dst = scale x the kernel's weighted sum over the neighbourhood, the sum
// formed in Acc; Store turns it into the destination type.
template <int Size, class T, class Acc, class Store>
void Convolve(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, const int (&kernel)[Size * Size],
              Store store) {
  // The caller's memory must hold this many readable samples past the region on all four sides:
  // one for 3x3, two for 5x5. Source and destination must not overlap, because results are written
  // while later sums still need the neighbouring source samples.
  constexpr int half = Size / 2;
  for (int y = 0; y < roi.height; ++y) {
    const T* rows[Size];
    // For y = 0 the first pointers lie above pSrc, inside the caller's surrounding samples.
    for (int j = 0; j < Size; ++j) rows[j] = imageprims::RowAt(pSrc, srcStep, int64_t(y) + j - half);
    T* d = imageprims::RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      Acc sum = 0;
      // The kernel is applied as it lies, not turned; the symmetric kernels used here give the
      // same result either way.
      for (int j = 0; j < Size; ++j)
        for (int i = 0; i < Size; ++i) sum += Acc(kernel[j * Size + i]) * Acc(rows[j][x + i - half]);
      d[x] = store(sum);
    }
  }
}

// An 8-bit smoothing mask symmetric about its centre row: taps[j] weighs
// the sum of the source rows y - j and y + j (the centre row alone for
// j = 0), so each output row costs one pass over Size / 2 + 1 column sums.
template <int Size>
struct SymmetricMask {
  // Row 0 is the kernel's centre row and the last row its outermost. An off-centre row is stored
  // once but counts twice in the mask's total: kGauss3Mask gives 8 + 2 x 4 = 16.
  int taps[Size / 2 + 1][Size];
  int sum;
};
constexpr SymmetricMask<3> kGauss3Mask{{{2, 4, 2}, {1, 2, 1}}, kGauss3Sum};
constexpr SymmetricMask<5> kGauss5Mask{{{12, 52, 127, 52, 12}, {7, 31, 52, 31, 7}, {2, 7, 12, 7, 2}}, kGauss5Sum};
// A box has equal weights, so the divisor is the number of samples: 3 + 2 x 3 = 9 here and 5 + 2 x
// 10 = 25 below.
constexpr SymmetricMask<3> kBox3Mask{{{1, 1, 1}, {1, 1, 1}}, 9};
constexpr SymmetricMask<5> kBox5Mask{{{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}}, 25};

// The division rounds halves up: (sum + mask sum / 2) / mask sum, taken as
// a float product with half a unit more, which keeps every quotient at
// least 1 / (2 x 571) away from an integer while the product errs by less
// than 1e-4, so the truncation is exact.
template <int Size>
inline void Smooth8u(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi,
                     const SymmetricMask<Size>& mask) {
  constexpr int half = Size / 2;
  // Column sums are needed from column -half to width + half - 1, so a 640-wide region under a 5x5
  // mask takes 644 of them.
  const int span = roi.width + 2 * half;
  // Sixteen bits are enough, since two 8-bit samples add up to 510 at most. The storage is
  // allocated once and refilled for each output row.
  std::vector<uint16_t> sums(size_t(half + 1) * size_t(span));
  const float inverse = 1.0f / float(mask.sum);
  // With the 3x3 Gaussian the bias is 8.5: a sum of 23 gives 31.5 / 16 = 1.97 and truncates to 1,
  // while 24, exactly one and a half, gives 32.5 / 16 = 2.03 and becomes 2.
  const float bias = float(mask.sum / 2) + 0.5f;
  for (int y = 0; y < roi.height; ++y) {
    for (int j = 0; j <= half; ++j) {
      // Moving back by half makes v[0] stand for column -half.
      const Ipp8u* a = imageprims::RowAt(pSrc, srcStep, int64_t(y) - j) - half;
      const Ipp8u* b = imageprims::RowAt(pSrc, srcStep, int64_t(y) + j) - half;
      uint16_t* v = sums.data() + size_t(j) * size_t(span);
      // Both pointers name the centre row when j is 0, so adding them would count that row twice.
      if (j == 0)
        for (int i = 0; i < span; ++i) v[i] = a[i];
      else
        for (int i = 0; i < span; ++i) v[i] = uint16_t(a[i] + b[i]);
    }
    Ipp8u* d = imageprims::RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      int32_t acc = 0;
      for (int j = 0; j <= half; ++j) {
        // With x added, v[i] is the column sum for source column x + i - half.
        const uint16_t* v = sums.data() + size_t(j) * size_t(span) + x;
        for (int i = 0; i < Size; ++i) acc += mask.taps[j][i] * int32_t(v[i]);
      }
      // No clamp is needed: the largest case, 255 x 571 + 285.5 over 571, is 255.5 and truncates
      // to 255.
      d[x] = Ipp8u(int32_t((float(acc) + bias) * inverse));
    }
  }
}

// Shared by the Gaussian and box entry points, which differ only in the two masks they pass. The
// region is checked before the mask size, so a call wrong in both reports the region's error.
template <class Mask3, class Mask5>
IppStatus Smooth8uMask(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, IppiMaskSize mask,
                       const Mask3& mask3, const Mask5& mask5) {
  if (const IppStatus st = imageprims::CheckRegion(pSrc, srcStep, pDst, dstStep, roi); st != ippStsNoErr) return st;
  switch (mask) {
    case ippMskSize3x3:
      Smooth8u(pSrc, srcStep, pDst, dstStep, roi, mask3);
      return ippStsNoErr;
    case ippMskSize5x5:
      Smooth8u(pSrc, srcStep, pDst, dstStep, roi, mask5);
      return ippStsNoErr;
  }
  return ippStsMaskSizeErr;
}

// Clamps instead of wrapping: a lone sample of 5000 among zeros gives 8 x 5000 = 40000 under the
// 3x3 Laplacian and is stored as 32767.
Ipp16s Saturate16(int32_t v) { return Ipp16s(std::clamp(v, -32768, 32767)); }

// T is the sample type and Acc the type of the running sum, which has to hold 88 times the largest
// sample magnitude for the 5x5 kernel. An unsupported mask size returns an error with the
// destination untouched.
template <class T, class Acc, class Store>
IppStatus Laplace(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, IppiMaskSize mask, Store store) {
  if (const IppStatus st = imageprims::CheckRegion(pSrc, srcStep, pDst, dstStep, roi); st != ippStsNoErr) return st;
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
template <class T>
struct SobelRows {
  const T* src;
  int step;
  IppiSize roi;
  bool replicate;
  // Used only when replicate is false.
  T value;

  // Writes width + 2 samples to out, with sample x of the row at out[x + 1]. The calls here pass y
  // from -1 to height.
  void Fill(T* out, int y) const {
    // With a constant border a row outside the region is the border value throughout, corners
    // included.
    if (!replicate && (y < 0 || y >= roi.height)) {
      std::fill(out, out + roi.width + 2, value);
      return;
    }
    // The clamp matters only when replicating, where row -1 becomes row 0 and row height becomes
    // the last row; other rows are already in range.
    const T* s = imageprims::RowAt(src, step, std::clamp(y, 0, roi.height - 1));
    std::copy(s, s + roi.width, out + 1);
    out[0] = replicate ? s[0] : value;
    out[roi.width + 1] = replicate ? s[roi.width - 1] : value;
  }
};

// T must be the source sample type, as the buffer holds source rows. A width of 640 needs 3 x 642
// x 4 = 7704 bytes for floats and 1926 for 8-bit samples.
template <class T>
IppStatus SobelBufferSize(IppiSize roi, IppiMaskSize mask, int* pBufferSize) {
  if (!pBufferSize) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  if (mask != ippMskSize3x3) return ippStsMaskSizeErr;
  // Three bordered rows.
  const int64_t bytes = 3 * (int64_t(roi.width) + 2) * int64_t(sizeof(T));
  // The product is formed in 64 bits so that a very wide region is refused here rather than
  // overflowing the int result.
  if (bytes > INT32_MAX) return ippStsSizeErr;
  *pBufferSize = int(bytes);
  return ippStsNoErr;
}

// Vertical: left column minus right column; horizontal: upper row minus
// lower row; each with weights 1, 2, 1 across. Sums are formed in Acc.
template <bool Vertical, class TSrc, class TDst, class Acc>
IppStatus Sobel(const TSrc* pSrc, int srcStep, TDst* pDst, int dstStep, IppiSize roi, IppiMaskSize mask,
                IppiBorderType borderType, TSrc borderValue, Ipp8u* pBuffer) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  if (srcStep < int64_t(roi.width) * int64_t(sizeof(TSrc)) || dstStep < int64_t(roi.width) * int64_t(sizeof(TDst)))
    return ippStsStepErr;
  // The buffer must have the size SobelBufferSize reports for TSrc and be aligned for TSrc, since
  // rows are stored in it directly.
  if (!pBuffer) return ippStsNullPtrErr;
  if (mask != ippMskSize3x3) return ippStsMaskSizeErr;
  if (borderType != ippBorderRepl && borderType != ippBorderConst) return ippStsBadArgErr;
  const SobelRows<TSrc> source{pSrc, srcStep, roi, borderType == ippBorderRepl, borderValue};
  const size_t span = size_t(roi.width) + 2;
  TSrc* ring[3];
  // Bordered row r lives in slot (r + 1) % 3, so a new row replaces the one that has just dropped
  // out of the window.
  for (int k = 0; k < 3; ++k) ring[k] = reinterpret_cast<TSrc*>(pBuffer) + size_t(k) * span;
  // Rows -1 and 0 are loaded ahead because the loop fetches only the row below the current one.
  source.Fill(ring[0], -1);
  source.Fill(ring[1], 0);
  for (int y = 0; y < roi.height; ++y) {
    // At y = 1 this puts row 2 into slot 0, over row -1, leaving a, c and b as rows 0, 1 and 2.
    // The fetch must come before the three pointers are read.
    source.Fill(ring[(y + 2) % 3], y + 1);
    const TSrc* a = ring[y % 3];
    const TSrc* c = ring[(y + 1) % 3];
    const TSrc* b = ring[(y + 2) % 3];
    TDst* d = imageprims::RowAt(pDst, dstStep, y);
    // Brightness rising to the right gives a negative vertical result: columns of 10, 10 and 20
    // give 40 - 80 = -40. For 8-bit sources the result stays within 1020 either way, so it fits 16
    // bits without clamping.
    for (int x = 0; x < roi.width; ++x) {
      // Bordered index x + 1 is sample x.
      if (Vertical)
        d[x] = TDst((Acc(a[x]) + 2 * Acc(c[x]) + Acc(b[x])) - (Acc(a[x + 2]) + 2 * Acc(c[x + 2]) + Acc(b[x + 2])));
      else
        d[x] = TDst((Acc(a[x]) + 2 * Acc(a[x + 1]) + Acc(a[x + 2])) - (Acc(b[x]) + 2 * Acc(b[x + 1]) + Acc(b[x + 2])));
    }
  }
  return ippStsNoErr;
}

// The Laplacian of an 8-bit region with a border of its own: a sample
// beyond the region is the region's sample mirrored about its edge sample
// (ippBorderMirror) or its edge sample (ippBorderRepl). Indices are mapped
// once per column and per row, so the inner loop reads the region only.
template <int K>
void LaplacianBordered(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep, IppiSize roi, const int* kernel,
                       bool mirror) {
  // The kernel pointer must lead to K x K weights, as its length is not part of the type.
  constexpr int r = K / 2;
  auto mapIndex = [mirror](int i, int n) {
    // A single sample has nothing to mirror onto: -1 and 1 would turn into each other and the loop
    // below would never end.
    if (n == 1) return 0;
    // One reflection may land beyond the other edge, hence the loop. With n = 2, index 3 becomes 2
    // x 1 - 3 = -1 and then 1.
    while (i < 0 || i >= n) {
      if (i < 0) i = mirror ? -i : 0;
      if (i >= n) i = mirror ? 2 * (n - 1) - i : n - 1;
    }
    return i;
  };
  // Entry x + kx holds the source column for kernel column kx at output x, already shifted by r.
  std::vector<int> columns(size_t(roi.width) + 2 * r);
  for (int x = -r; x < roi.width + r; ++x) columns[size_t(x + r)] = mapIndex(x, roi.width);
  const Ipp8u* rows[K];
  for (int y = 0; y < roi.height; ++y) {
    for (int k = 0; k < K; ++k) rows[k] = imageprims::RowAt(pSrc, srcStep, mapIndex(y + k - r, roi.height));
    Ipp16s* d = imageprims::RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      // For 8-bit samples the 5x5 sum stays within 44 x 255 = 11220 either way.
      int32_t sum = 0;
      for (int ky = 0; ky < K; ++ky)
        for (int kx = 0; kx < K; ++kx) sum += kernel[ky * K + kx] * int32_t(rows[ky][columns[size_t(x + kx)]]);
      d[x] = Ipp16s(std::min(32767, std::max(-32768, sum)));
    }
  }
}

}  // namespace

extern "C" {

// 32-bit sums suffice: the 5x5 kernel reaches 44 x 65535 = 2883540 at most.
IppStatus ippiFilterLaplace_16s_C1R(const Ipp16s* pSrc, int srcStep, Ipp16s* pDst, int dstStep, IppiSize dstRoiSize,
                                    IppiMaskSize mask) {
  return Laplace<Ipp16s, int32_t>(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, Saturate16);
}

// Float results are stored as summed, without scaling or clamping.
IppStatus ippiFilterLaplace_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                    IppiMaskSize mask) {
  return Laplace<Ipp32f, Ipp32f>(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, [](Ipp32f v) { return v; });
}

// Unlike the 8-bit version, this runs the full two-dimensional kernel and neither rounds to whole
// numbers nor clamps.
IppStatus ippiFilterGauss_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                  IppiMaskSize mask) {
  if (const IppStatus st = imageprims::CheckRegion(pSrc, srcStep, pDst, dstStep, dstRoiSize); st != ippStsNoErr)
    return st;
  switch (mask) {
    case ippMskSize3x3:
      // One sixteenth is a power of two and exact in a float, so multiplying by it gives the same
      // result as dividing.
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

IppStatus ippiFilterGauss_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                 IppiMaskSize mask) {
  return Smooth8uMask(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, kGauss3Mask, kGauss5Mask);
}

IppStatus ippiFilterLowpass_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                   IppiMaskSize mask) {
  return Smooth8uMask(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, kBox3Mask, kBox5Mask);
}

// The answer is in bytes and counts float rows; the 8-bit query returns a quarter of it, so the
// two are not interchangeable.
IppStatus ippiFilterSobelNegVertGetBufferSize_32f_C1R(IppiSize dstRoiSize, IppiMaskSize mask, int* pBufferSize) {
  return SobelBufferSize<Ipp32f>(dstRoiSize, mask, pBufferSize);
}

IppStatus ippiFilterSobelHorizGetBufferSize_32f_C1R(IppiSize dstRoiSize, IppiMaskSize mask, int* pBufferSize) {
  return SobelBufferSize<Ipp32f>(dstRoiSize, mask, pBufferSize);
}

IppStatus ippiFilterSobelNegVertBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                               IppiSize dstRoiSize, IppiMaskSize mask, IppiBorderType borderType,
                                               Ipp32f borderValue, Ipp8u* pBuffer) {
  return Sobel<true, Ipp32f, Ipp32f, Ipp32f>(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, borderType, borderValue, pBuffer);
}

IppStatus ippiFilterSobelHorizBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                             IppiSize dstRoiSize, IppiMaskSize mask, IppiBorderType borderType,
                                             Ipp32f borderValue, Ipp8u* pBuffer) {
  return Sobel<false, Ipp32f, Ipp32f, Ipp32f>(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, borderType, borderValue, pBuffer);
}

// Counts Ipp8u rows, because the buffer holds source samples and not the 16-bit results.
IppStatus ippiFilterSobelNegVertGetBufferSize_8u16s_C1R(IppiSize dstRoiSize, IppiMaskSize mask, int* pBufferSize) {
  return SobelBufferSize<Ipp8u>(dstRoiSize, mask, pBufferSize);
}

IppStatus ippiFilterSobelHorizGetBufferSize_8u16s_C1R(IppiSize dstRoiSize, IppiMaskSize mask, int* pBufferSize) {
  return SobelBufferSize<Ipp8u>(dstRoiSize, mask, pBufferSize);
}

// The differences are formed in 32-bit integers and narrowed only when stored.
IppStatus ippiFilterSobelNegVertBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                                 IppiSize dstRoiSize, IppiMaskSize mask, IppiBorderType borderType,
                                                 Ipp8u borderValue, Ipp8u* pBuffer) {
  return Sobel<true, Ipp8u, Ipp16s, int32_t>(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, borderType, borderValue,
                                             pBuffer);
}

IppStatus ippiFilterSobelHorizBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                               IppiSize dstRoiSize, IppiMaskSize mask, IppiBorderType borderType,
                                               Ipp8u borderValue, Ipp8u* pBuffer) {
  return Sobel<false, Ipp8u, Ipp16s, int32_t>(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, borderType, borderValue,
                                              pBuffer);
}

// The border value and the buffer are ignored, so a null buffer is accepted; the column table is
// allocated inside instead.
IppStatus ippiFilterLaplacianBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                              IppiSize roiSize, IppiMaskSize mask, IppiBorderType borderType,
                                              Ipp8u /*borderValue*/, Ipp8u* /*pBuffer*/) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (srcStep < roiSize.width || dstStep < int64_t(roiSize.width) * int64_t(sizeof(Ipp16s))) return ippStsStepErr;
  // A constant border is refused, and this is reported before an unsupported mask size.
  if (borderType != ippBorderMirror && borderType != ippBorderRepl) return ippStsBadArgErr;
  const bool mirror = borderType == ippBorderMirror;
  switch (mask) {
    case ippMskSize3x3:
      LaplacianBordered<3>(pSrc, srcStep, pDst, dstStep, roiSize, kLaplace3, mirror);
      return ippStsNoErr;
    case ippMskSize5x5:
      LaplacianBordered<5>(pSrc, srcStep, pDst, dstStep, roiSize, kLaplace5, mirror);
      return ippStsNoErr;
  }
  return ippStsMaskSizeErr;
}

}  // extern "C"
