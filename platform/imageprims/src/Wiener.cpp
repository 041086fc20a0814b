// The adaptive Wiener filter on one-channel planes. One row pass per output
// row: the mask's column sums (and sums of squares) are kept over the
// current window rows, moved down by one source row each time, and a sliding
// sum across them gives each pixel's window totals. Integer samples sum
// exactly in 64 bits, so their variance n Q - S^2 is exact; float samples
// sum in double precision.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/ImagePrimitives.h"
#include "RowAt.h"

namespace {

// Noise argument to noise power: a fraction of the squared 8-bit range.
constexpr double kNoiseScale = 255.0 * 255.0;

template <class T>
using WindowSum = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;

int64_t ColumnCount(IppiSize roi, IppiSize mask) { return int64_t(roi.width) + mask.width - 1; }

IppStatus CheckSizes(IppiSize roi, IppiSize mask) {
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  if (mask.width <= 0 || mask.height <= 0) return ippStsMaskSizeErr;
  return ippStsNoErr;
}

template <class T>
T Store(double value) {
  if constexpr (std::is_floating_point_v<T>) {
    return T(value);
  } else {
    constexpr double lo = double(std::numeric_limits<T>::min()), hi = double(std::numeric_limits<T>::max());
    const double r = std::nearbyint(value);  // the default mode: halves to even
    return T(r < lo ? lo : (r > hi ? hi : r));
  }
}

template <class T>
IppStatus FilterWiener(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, IppiSize mask,
                       IppiPoint anchor, const Ipp32f* noise, Ipp8u* pBuffer) {
  if (!pSrc || !pDst || !noise || !pBuffer) return ippStsNullPtrErr;
  if (const IppStatus sizes = CheckSizes(roi, mask); sizes != ippStsNoErr) return sizes;
  if (anchor.x < 0 || anchor.x >= mask.width || anchor.y < 0 || anchor.y >= mask.height) return ippStsAnchorErr;
  const int64_t rowBytes = int64_t(roi.width) * int64_t(sizeof(T));
  if (srcStep < rowBytes || dstStep < rowBytes) return ippStsStepErr;
  if (!(noise[0] >= 0.0f)) return ippStsBadArgErr;

  using Acc = WindowSum<T>;
  const double nu = double(noise[0]) * kNoiseScale;
  const int64_t cols = ColumnCount(roi, mask);
  const int64_t n = int64_t(mask.width) * mask.height;
  const double inverseN = 1.0 / double(n);
  Acc* sum = reinterpret_cast<Acc*>(pBuffer);
  Acc* squares = sum + cols;
  std::memset(sum, 0, size_t(cols) * 2 * sizeof(Acc));

  // Column c of the sums is source column c - anchor.x of the region.
  auto addRow = [&](int64_t y, int sign) {
    const T* row = imageprims::RowAt(pSrc, srcStep, y) - anchor.x;
    for (int64_t c = 0; c < cols; ++c) {
      const Acc v = Acc(row[c]);
      sum[c] += sign * v;
      squares[c] += sign * v * v;
    }
  };
  for (int64_t r = 0; r < mask.height; ++r) addRow(r - anchor.y, 1);

  for (int64_t y = 0; y < roi.height; ++y) {
    if (y > 0) {
      addRow(y - 1 - anchor.y, -1);
      addRow(y - 1 - anchor.y + mask.height, 1);
    }
    const T* src = imageprims::RowAt(pSrc, srcStep, y);
    T* dst = imageprims::RowAt(pDst, dstStep, y);
    Acc s = 0, q = 0;
    for (int64_t c = 0; c < mask.width; ++c) {
      s += sum[c];
      q += squares[c];
    }
    for (int64_t x = 0; x < roi.width; ++x) {
      if (x > 0) {
        s += sum[x - 1 + mask.width] - sum[x - 1];
        q += squares[x - 1 + mask.width] - squares[x - 1];
      }
      const double mean = double(s) * inverseN;
      double variance;
      if constexpr (std::is_floating_point_v<T>)
        variance = double(q) * inverseN - mean * mean;
      else
        variance = double(q * n - s * s) * (inverseN * inverseN);
      if (variance < 0.0) variance = 0.0;
      const double denominator = variance > nu ? variance : nu;
      const double gain = denominator > 0.0 ? (variance > nu ? variance - nu : 0.0) / denominator : 0.0;
      dst[x] = Store<T>(mean + gain * (double(src[x]) - mean));
    }
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiFilterWienerGetBufferSize(IppiSize dstRoiSize, IppiSize maskSize, int channels, int* pBufferSize) {
  if (!pBufferSize) return ippStsNullPtrErr;
  if (const IppStatus sizes = CheckSizes(dstRoiSize, maskSize); sizes != ippStsNoErr) return sizes;
  if (channels < 1 || channels > 4) return ippStsBadArgErr;
  // Two 8-byte sums per column of the widest window row.
  const int64_t bytes = ColumnCount(dstRoiSize, maskSize) * 16 * channels;
  if (bytes > INT32_MAX) return ippStsSizeErr;
  *pBufferSize = int(bytes);
  return ippStsNoErr;
}

IppStatus ippiFilterWiener_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                  IppiSize maskSize, IppiPoint anchor, Ipp32f noise[1], Ipp8u* pBuffer) {
  return FilterWiener(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor, noise, pBuffer);
}

IppStatus ippiFilterWiener_16s_C1R(const Ipp16s* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                   IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor, Ipp32f noise[1],
                                   Ipp8u* pBuffer) {
  return FilterWiener(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor, noise, pBuffer);
}

IppStatus ippiFilterWiener_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor, Ipp32f noise[1],
                                   Ipp8u* pBuffer) {
  return FilterWiener(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor, noise, pBuffer);
}

}  // extern "C"
