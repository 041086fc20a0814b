// The running-sum mean shared by the plain and SSE forms of the fast blur:
// one column stripe of a plane (or of channels 0 to 2 of a BGRA buffer),
// column sums moving down a row at a time and a window sum sliding across
// them. Private to the blur strategies.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "retouch/effect/finishing/BlurStrategy.h"
#include "imaging/common/RetouchAssert.h"

namespace blurstrategy {

// What a stripe needs to know about its plane.
struct StripeGeometry {
  int nWidth;
  int nHeight;  // rows of this call
  int nRadius;  // effective
  int nLeft;    // the stripe's columns [nLeft, nRight)
  int nRight;
  int nSrcStride;  // elements
  int nDstStride;
};

// The single-thread run of the SSE4.1 luminance mean (BlurStrategy_SSE4.cpp).
HRESULT BlurLuminanceSSE4Whole(const unsigned short* pInput, unsigned short* pOutput, const StripeGeometry& g);

// Everything below is compiled into the plain and into the SSE4.1 file:
// each keeps its own copy, so that no instruction of the one reaches the
// other through a shared inline function.
namespace {

// Pixels of [c - r, c + r] inside [0, n).
inline uint64_t ClippedSpan(int c, int r, int n) {
  return static_cast<uint64_t>(std::min(n - 1, c + r) - std::max(0, c - r) + 1);
}

// The truncating quotient; the 32-bit division where both fit is the same
// number, only cheaper.
inline uint64_t Quotient(uint64_t s, uint64_t n) {
  if ((s | n) <= UINT32_MAX) return static_cast<uint32_t>(s) / static_cast<uint32_t>(n);
  return s / n;
}

// floor(s / d) by one multiplication where s and d fit 32 bits (the
// round-up reciprocal of Granlund and Montgomery, exact for every such s),
// by division elsewhere: the quotient the middle columns of a row share.
class ExactDivider {
 public:
  explicit ExactDivider(uint64_t d) : m_d(d) {
    if (d < 2 || d > UINT32_MAX) return;
    int l = 0;
    while ((uint64_t(1) << l) < d) ++l;
    m_m = ((uint64_t(1) << 32) * ((uint64_t(1) << l) - d)) / d + 1;
    m_nShift = l - 1;
    m_bReciprocal = true;
  }
  uint64_t operator()(uint64_t s) const {
    if (m_bReciprocal && s <= UINT32_MAX) {
      const uint64_t t = (s * m_m) >> 32;
      return (t + ((s - t) >> 1)) >> m_nShift;
    }
    return m_d == 1 ? s : s / m_d;
  }
  // Whether the one-multiplication form serves (every s below 2^32), and
  // that form without its checks.
  bool Reciprocal() const { return m_bReciprocal; }
  uint32_t Fast(uint32_t s) const {
    const uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(s) * m_m) >> 32);
    return (t + ((s - t) >> 1)) >> m_nShift;
  }
  // Fast on four lanes (the multiplier is below 2^32 for every divisor
  // below 2^32).
  __m128i Fast4(__m128i s) const {
    const __m128i m = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(m_m)));
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(s, m), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(s, 32), m);
    const __m128i t = _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
    const __m128i q = _mm_add_epi32(t, _mm_srli_epi32(_mm_sub_epi32(s, t), 1));
    return _mm_srl_epi32(q, _mm_cvtsi32_si128(m_nShift));
  }

 private:
  uint64_t m_d;
  uint64_t m_m = 0;
  int m_nShift = 0;
  bool m_bReciprocal = false;
};

// Four 32-bit quotients to 8 or 16 bits (each fits its element).
inline void Store4(unsigned short* p, __m128i q) {
  const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(q, _mm_set1_epi32(32768)), _mm_setzero_si128());
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000))));
}
inline void Store4(unsigned char* p, __m128i q) {
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q, _mm_setzero_si128()), _mm_setzero_si128());
  const int v = _mm_cvtsi128_si32(packed);
  std::memcpy(p, &v, 4);
}

// Turns n window differences into running sums from sum (modulo 2^32) and
// writes their quotients; the last sum comes back.
template <class T>
uint32_t RunningQuotients(const uint32_t* pDiff, int n, uint32_t sum, const ExactDivider& d, T* pOut) {
  __m128i carry = _mm_set1_epi32(static_cast<int>(sum));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pDiff + i));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi32(v, carry);
    carry = _mm_shuffle_epi32(v, 0xFF);
    Store4(pOut + i, d.Fast4(v));
  }
  sum = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
  for (; i < n; ++i) {
    sum += pDiff[i];
    pOut[i] = static_cast<T>(d.Fast(sum));
  }
  return sum;
}

// Effective radius: 2r + 1 never exceeds the smaller side.
inline int EffectiveRadius(int nWidth, int nHeight, int nRadius) {
  const int m = std::min(nWidth, nHeight);
  return m < 2 * nRadius + 1 ? (m - 1) / 2 : nRadius;
}

// How the rows of one call move through the vertical window.
struct RowSchedule {
  bool bSumFirstRows;  // start by summing rows 0 ... r (else the sums are carried in)
  bool bAddBeyond;     // rows past the call's last row are read, the window never shrinks there
  bool bSubAbove;      // rows above the call's first row are subtracted, the window never grows there
};

inline RowSchedule ScheduleOf(BLUR_PROC_STATE eState) {
  switch (eState) {
    case BLUR_PROC_FIRST:
      return {true, true, false};
    case BLUR_PROC_MIDDLE:
      return {false, true, true};
    case BLUR_PROC_LAST:
      return {false, false, true};
    default:
      return {true, false, false};
  }
}

inline int32_t& Lane(int32_t& sum, int) { return sum; }
inline int32_t& Lane(SubSumRGBA& sum, int k) { return sum.nSum[k]; }
inline int32_t Lane(const int32_t& sum, int) { return sum; }
inline int32_t Lane(const SubSumRGBA& sum, int k) { return sum.nSum[k]; }

// The mean of K channels (pixel step P elements) over the stripe. The
// column sums pSums cover columns [c0, c1) with c0 = max(0, L - r - 1) and
// c1 = min(W, R + r) and enter as the schedule says. fnMiddle(y, x, xEnd,
// S, pSums, c0, pOutRow, N) may take over the columns [x, x') of the full
// windows of a row starting at its first middle column x and returns x'.
// pWindow (one value per stripe column, or null) lets a single channel run
// its middle columns as separate passes that vectorise.
template <int K, int P, class T, class TSum, class FMiddle>
void MeanStripe(const T* pSrc, T* pDst, const StripeGeometry& g, const RowSchedule& plan, TSum* pSums,
                FMiddle&& fnMiddle, uint32_t* pWindow = nullptr) {
  const int W = g.nWidth, H = g.nHeight, r = g.nRadius, L = g.nLeft, R = g.nRight;
  const int c0 = std::max(0, L - r - 1), c1 = std::min(W, R + r);
  const auto rowOf = [&](int y) { return pSrc + static_cast<ptrdiff_t>(y) * g.nSrcStride; };
  const auto addRow = [&](int y) {
    const T* row = rowOf(y);
    for (int c = c0; c < c1; ++c) {
      for (int k = 0; k < K; ++k) Lane(pSums[c - c0], k) += static_cast<int32_t>(row[c * P + k]);
    }
  };
  const auto subRow = [&](int y) {
    const T* row = rowOf(y);
    for (int c = c0; c < c1; ++c) {
      for (int k = 0; k < K; ++k) Lane(pSums[c - c0], k) -= static_cast<int32_t>(row[c * P + k]);
    }
  };
  // The entering and the leaving row in one pass.
  const auto moveRow = [&](int yIn, int yOut) {
    const T* in = rowOf(yIn);
    const T* out = rowOf(yOut);
    for (int c = c0; c < c1; ++c) {
      for (int k = 0; k < K; ++k)
        Lane(pSums[c - c0], k) += static_cast<int32_t>(in[c * P + k]) - static_cast<int32_t>(out[c * P + k]);
    }
  };
  if (plan.bSumFirstRows) {
    for (int y = 0; y <= r && y < H; ++y) addRow(y);
  }
  const int x0 = std::max(L, r + 1), x1 = std::min(R, W - r);
  for (int y = 0; y < H; ++y) {
    if (y > 0 || !plan.bSumFirstRows) {
      const bool bAdd = plan.bAddBeyond || y + r < H, bSub = plan.bSubAbove || y - r - 1 >= 0;
      if (bAdd && bSub) {
        moveRow(y + r, y - r - 1);
      } else if (bAdd) {
        addRow(y + r);
      } else if (bSub) {
        subRow(y - r - 1);
      }
    }
    const int top = plan.bSubAbove ? y - r : std::max(0, y - r);
    const int bottom = plan.bAddBeyond ? y + r : std::min(H - 1, y + r);
    const uint64_t h = static_cast<uint64_t>(bottom - top + 1);
    T* out = pDst + static_cast<ptrdiff_t>(y) * g.nDstStride;
    // The window of column L - 1; each column then adds its entering and
    // subtracts its leaving column.
    uint64_t S[K] = {};
    for (int c = std::max(0, L - 1 - r); c <= std::min(W - 1, L - 1 + r); ++c) {
      for (int k = 0; k < K; ++k) S[k] += static_cast<uint64_t>(Lane(pSums[c - c0], k));
    }
    const uint64_t nMiddle = (2 * static_cast<uint64_t>(r) + 1) * h;
    int x = L;
    // Border columns: the window grows or shrinks, each its own divisor.
    const auto border = [&](int xEnd) {
      for (; x < xEnd; ++x) {
        const bool bAdd = x + r < W, bSub = x - r - 1 >= 0;
        for (int k = 0; k < K; ++k) {
          if (bAdd) S[k] += static_cast<uint64_t>(Lane(pSums[x + r - c0], k));
          if (bSub) S[k] -= static_cast<uint64_t>(Lane(pSums[x - r - 1 - c0], k));
        }
        const uint64_t N = ClippedSpan(x, r, W) * h;
        for (int k = 0; k < K; ++k) out[x * P + k] = static_cast<T>(Quotient(S[k], N));
      }
    };
    border(std::min(R, x0));
    if (x0 < x1) {
      x = fnMiddle(y, x, x1, S, pSums, c0, out, nMiddle);
      const ExactDivider middle(nMiddle);
      if constexpr (K == 1) {
        // While no window sum can reach 2^32 the sums wrap harmlessly in
        // 32 bits: differences, running sum and quotients in three passes.
        if (pWindow && x < x1 && middle.Reciprocal() &&
            nMiddle * std::numeric_limits<T>::max() <= UINT32_MAX) {
          const int n = x1 - x;
          for (int i = 0; i < n; ++i) {
            pWindow[i] = static_cast<uint32_t>(pSums[x + i + r - c0]) - static_cast<uint32_t>(pSums[x + i - r - 1 - c0]);
          }
          S[0] = RunningQuotients(pWindow, n, static_cast<uint32_t>(S[0]), middle, out + x);
          x = x1;
        }
      }
      for (; x < x1; ++x) {
        const TSum& in = pSums[x + r - c0];
        const TSum& leaving = pSums[x - r - 1 - c0];
        for (int k = 0; k < K; ++k) {
          S[k] += static_cast<uint64_t>(static_cast<int64_t>(Lane(in, k)) - Lane(leaving, k));
          out[x * P + k] = static_cast<T>(middle(S[k]));
        }
      }
    }
    border(R);
  }
}

// No middle run of its own: every column through the integer quotient.
struct NoMiddleRun {
  template <class... A>
  int operator()(int, int x, A&&...) const {
    return x;
  }
};

// One single-channel stripe with freshly zeroed column sums.
template <class T, class FMiddle>
HRESULT PlaneStripe(const T* pSrc, T* pDst, const StripeGeometry& g, FMiddle&& fnMiddle) {
  if (g.nLeft >= g.nRight) return S_OK;
  const int c0 = std::max(0, g.nLeft - g.nRadius - 1), c1 = std::min(g.nWidth, g.nRight + g.nRadius);
  int32_t* pSubSumAlpha = new (std::nothrow) int32_t[static_cast<size_t>(c1 - c0)]();
  _ChkPtrRtn_(pSubSumAlpha);
  std::unique_ptr<int32_t[]> sums(pSubSumAlpha);
  // Without room for the window pass the columns run one by one.
  std::unique_ptr<uint32_t[]> window(new (std::nothrow) uint32_t[static_cast<size_t>(g.nRight - g.nLeft)]);
  MeanStripe<1, 1>(pSrc, pDst, g, ScheduleOf(BLUR_PROC_WHOLE), pSubSumAlpha, fnMiddle, window.get());
  return S_OK;
}

// A stripe body's plane geometry from its region.
inline StripeGeometry StripeOf(const tagVxRECT& rcSrc, int nWidth, int nRadius, int nSrcStride, int nDstStride) {
  return StripeGeometry{nWidth,
                        static_cast<int>(rcSrc.bottom - rcSrc.top),
                        nRadius,
                        static_cast<int>(rcSrc.left),
                        static_cast<int>(rcSrc.right),
                        nSrcStride,
                        nDstStride};
}

}  // namespace

}  // namespace blurstrategy
