#include "retouch/effect/finishing/BlurStrategy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "imaging/effect/StripeJob.h"
#include "GaussRows.h"
#include "RunningSum.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/RetouchHolders.h"
#include "ocl/OclKernel.h"
#include "ocl/OclLaunch.h"
#include "platform/ImagePrimitives.h"

// Named, not unnamed: the accelerators below derive from these templates.
namespace fastblurjobs {

// Stripe jobs of the fast blur: each checks its owner and record and hands
// its piece to the owner's stripe body.
template <class TSelf, class T>
class FastBlurAccelerator : public vxretouch::ROIBufferAccelerator<TSelf, CFastBlurStrategy, T, T> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<TSelf, CFastBlurStrategy, T, T>;
  using Base::Base;

  HRESULT m_fnProcess(const T* pSrc, T* pDst) override {
    const CFastBlurStrategy* m_pAlgorithm = this->m_pAlgorithm;
    _ChkPtrRtn_(m_pAlgorithm);
    const tFastBlurProcParam* m_pParam = static_cast<const tFastBlurProcParam*>(this->m_pParam);
    _ChkPtrRtn_(m_pParam);
    return static_cast<TSelf*>(this)->Call(*m_pAlgorithm, pSrc, pDst, *m_pParam);
  }
};

template <class TSelf, class T,
          HRESULT (CFastBlurStrategy::*fnBody)(const T*, T*, int, int, const tagVxRECT&, const tagVxRECT&, int, int,
                                               int, int) const>
class PlaneAccelerator : public FastBlurAccelerator<TSelf, T> {
 public:
  using FastBlurAccelerator<TSelf, T>::FastBlurAccelerator;
  HRESULT Call(const CFastBlurStrategy& owner, const T* pSrc, T* pDst, const tFastBlurProcParam& param) const {
    return (owner.*fnBody)(pSrc, pDst, param.nRadius, param.nWidth, this->m_rectSrcPart, this->m_rectDstPart,
                           this->m_nSrcStride, this->m_nDstStride, this->m_nSrcStep, this->m_nDstStep);
  }
};

}  // namespace fastblurjobs

class Accelerator_FastBlurStrategy_BlurLuminance final
    : public fastblurjobs::PlaneAccelerator<Accelerator_FastBlurStrategy_BlurLuminance, unsigned short,
                              &CFastBlurStrategy::BlurLuminance_Accelerator_ROIProc> {
 public:
  using PlaneAccelerator::PlaneAccelerator;
};

// No AVX2 refusal here: the job always runs its SSE4.1 body.
class Accelerator_FastBlurStrategy_BlurLuminanceSSE4 final
    : public fastblurjobs::PlaneAccelerator<Accelerator_FastBlurStrategy_BlurLuminanceSSE4, unsigned short,
                              &CFastBlurStrategy::BlurLuminance_SSE4_Accelerator_ROIProc> {
 public:
  using PlaneAccelerator::PlaneAccelerator;
};

class Accelerator_FastBlurStrategy_BlurAlpha final
    : public fastblurjobs::PlaneAccelerator<Accelerator_FastBlurStrategy_BlurAlpha, unsigned char,
                              &CFastBlurStrategy::BlurAlpha_Accelerator_ROIProc> {
 public:
  using PlaneAccelerator::PlaneAccelerator;
};

class Accelerator_FastBlurStrategy_BlurARGB final
    : public fastblurjobs::FastBlurAccelerator<Accelerator_FastBlurStrategy_BlurARGB, unsigned short> {
 public:
  using FastBlurAccelerator::FastBlurAccelerator;
  HRESULT Call(const CFastBlurStrategy& owner, const unsigned short* pSrc, unsigned short* pDst,
               const tFastBlurProcParam& param) const {
    return owner.BlurARGB_Accelerator_ROIProc(pSrc, pDst, param.nRadius, param.nWidth, m_rectSrcPart,
                                              m_rectDstPart, m_nSrcStride, m_nDstStride, m_nSrcStep, m_nDstStep,
                                              param.pCache, param.eState);
  }
};

class Accelerator_FastBlurStrategy_BlurARGB_Horizontal final
    : public fastblurjobs::FastBlurAccelerator<Accelerator_FastBlurStrategy_BlurARGB_Horizontal, unsigned short> {
 public:
  using FastBlurAccelerator::FastBlurAccelerator;
  HRESULT Call(const CFastBlurStrategy& owner, const unsigned short* pSrc, unsigned short* pDst,
               const tFastBlurProcParam& param) const {
    return owner.BlurARGB_Horizontal(static_cast<int>(m_rectDstPart.top), static_cast<int>(m_rectDstPart.bottom),
                                     pSrc, pDst, param.nWidth, param.nHeight, m_nSrcStride, m_nDstStride,
                                     param.nRadius);
  }
};

namespace {

// One stripe run of a fast-blur operation over the whole W x H region.
template <class TJob, class T>
HRESULT RunFastBlurStripes(const CFastBlurStrategy* pOwner, const T* pInput, T* pOutput, int nSrcStride,
                           int nDstStride, int nChannels, tFastBlurProcParam& param, bool bByColumn) {
  const tagVxRECT rect{0, 0, param.nWidth, param.nHeight};
  TJob job(pOwner, pInput, pOutput, nSrcStride, nDstStride, nChannels, nChannels, rect, rect, &param, bByColumn);
  return RunStripeJob(job);
}

// The single-channel operations: checks, the radius-0 copy, then the
// stripes or the whole plane on this thread.
template <class TJob, class T, class FWhole>
HRESULT BlurPlane(const CFastBlurStrategy* pOwner, const T* pInput, T* pOutput, int nWidth, int nHeight,
                  int nStride, int nRadius, FWhole fnWhole) {
  _ChkPtrRtn_(pInput);
  _ChkPtrRtn_(pOutput);
  if (nRadius == 0) {
    for (int k = 0; k < nHeight; ++k) {
      std::memcpy(pOutput + static_cast<ptrdiff_t>(k) * nStride, pInput + static_cast<ptrdiff_t>(k) * nStride,
                  sizeof(T) * static_cast<size_t>(std::max(nStride, 0)));
    }
    return S_OK;
  }
  if (nWidth <= 0 || nHeight <= 0) return S_OK;
  const int r = blurstrategy::EffectiveRadius(nWidth, nHeight, nRadius);
  return RunStripesOrInline(
      [&] {
        tFastBlurProcParam param{r, nWidth, nHeight, nullptr, BLUR_PROC_WHOLE};
        return RunFastBlurStripes<TJob>(pOwner, pInput, pOutput, nStride, nStride, 1, param, true);
      },
      [&] {
        return fnWhole(blurstrategy::StripeGeometry{nWidth, nHeight, r, 0, nWidth, nStride, nStride});
      });
}

// The stripe bodies' pointer checks, under the names the stripes carry.
#define VX_CHECK_STRIPE_BUFFERS(pSrc, pDst) \
  _ChkPtrRtn_(pSrc);                        \
  _ChkPtrRtn_(pDst)

// The plain single-thread run of a plane.
template <class T>
auto PlainWhole(const T* pInput, T* pOutput) {
  return [pInput, pOutput](const blurstrategy::StripeGeometry& g) {
    return blurstrategy::PlaneStripe(pInput, pOutput, g, blurstrategy::NoMiddleRun{});
  };
}

// The plain stripe body of a plane.
template <class T>
HRESULT PlainStripe(const T* pSrc, T* pDst, int nRadius, int nWidth, const tagVxRECT& rcSrc, int nSrcStride,
                    int nDstStride) {
  VX_CHECK_STRIPE_BUFFERS(pSrc, pDst);
  return blurstrategy::PlaneStripe(pSrc, pDst, blurstrategy::StripeOf(rcSrc, nWidth, nRadius, nSrcStride, nDstStride),
                                   blurstrategy::NoMiddleRun{});
}

// The band cache is shared by the stripes of one run.
std::mutex& BandCacheLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

HRESULT CFastBlurStrategy::BlurLuminance(const unsigned short* pInput, unsigned short* pOutput, int nWidth,
                                         int nHeight, int nStride, int nRadius, signed char) {
  return BlurPlane<Accelerator_FastBlurStrategy_BlurLuminance>(this, pInput, pOutput, nWidth, nHeight, nStride,
                                                               nRadius, PlainWhole(pInput, pOutput));
}

HRESULT CFastBlurStrategy::BlurLuminance_SSE4(const unsigned short* pInput, unsigned short* pOutput, int nWidth,
                                              int nHeight, int nStride, int nRadius, signed char) {
  return BlurPlane<Accelerator_FastBlurStrategy_BlurLuminanceSSE4>(
      this, pInput, pOutput, nWidth, nHeight, nStride, nRadius, [&](const blurstrategy::StripeGeometry& g) {
        return blurstrategy::BlurLuminanceSSE4Whole(pInput, pOutput, g);
      });
}

HRESULT CFastBlurStrategy::BlurAlpha(const unsigned char* pInput, unsigned char* pOutput, int nWidth, int nHeight,
                                     int nStride, int nRadius, signed char) {
  return BlurPlane<Accelerator_FastBlurStrategy_BlurAlpha>(this, pInput, pOutput, nWidth, nHeight, nStride, nRadius,
                                                           PlainWhole(pInput, pOutput));
}

HRESULT CFastBlurStrategy::SetParameter(tBlurParam*) { return E_NOTIMPL; }

HRESULT CFastBlurStrategy::BlurLuminance_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst,
                                                             int nRadius, int nWidth, const tagVxRECT& rcSrc,
                                                             const tagVxRECT&, int nSrcStride, int nDstStride, int,
                                                             int) const {
  return PlainStripe(pSrc, pDst, nRadius, nWidth, rcSrc, nSrcStride, nDstStride);
}

HRESULT CFastBlurStrategy::BlurAlpha_Accelerator_ROIProc(const unsigned char* pSrc, unsigned char* pDst,
                                                         int nRadius, int nWidth, const tagVxRECT& rcSrc,
                                                         const tagVxRECT&, int nSrcStride, int nDstStride, int,
                                                         int) const {
  return PlainStripe(pSrc, pDst, nRadius, nWidth, rcSrc, nSrcStride, nDstStride);
}

// ---------------------------------------------------------------------------
// Colour

namespace {

// The radius-0 copy of both colour operations: output-stride elements of
// every row.
void CopyRows(const unsigned short* pInput, unsigned short* pOutput, int nHeight, int nInStride, int nOutStride) {
  for (int k = 0; k < nHeight; ++k) {
    std::memcpy(pOutput + static_cast<ptrdiff_t>(k) * nOutStride, pInput + static_cast<ptrdiff_t>(k) * nInStride,
                sizeof(unsigned short) * static_cast<size_t>(std::max(nOutStride, 0)));
  }
}

// What both colour operations do before their runs: checks, the radius-0
// copy, the effective radius handed to fnRun.
template <class FRun>
HRESULT BlurColour(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight, int nInStride,
                   int nOutStride, int nRadius, FRun fnRun) {
  _ChkPtrRtn_(pInput);
  _ChkPtrRtn_(pOutput);
  if (nRadius == 0) {
    CopyRows(pInput, pOutput, nHeight, nInStride, nOutStride);
    return S_OK;
  }
  if (nWidth <= 0 || nHeight <= 0) return S_OK;
  return fnRun(blurstrategy::EffectiveRadius(nWidth, nHeight, nRadius));
}

}  // namespace

HRESULT CFastBlurStrategy::BlurARGB(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight,
                                    int nInStride, int nOutStride, int nRadius, signed char) {
  return BlurColour(pInput, pOutput, nWidth, nHeight, nInStride, nOutStride, nRadius, [&](int r) {
    return RunStripesOrInline(
        [&] {
          tFastBlurProcParam param{r, nWidth, nHeight, nullptr, BLUR_PROC_WHOLE};
          return RunFastBlurStripes<Accelerator_FastBlurStrategy_BlurARGB_Horizontal>(
              this, pInput, pOutput, nInStride, nOutStride, 4, param, false);
        },
        [&] { return BlurARGB_Horizontal(0, nHeight, pInput, pOutput, nWidth, nHeight, nInStride, nOutStride, r); });
  });
}

HRESULT CFastBlurStrategy::BlurARGB_Horizontal(int nFirstRow, int nEndRow, const unsigned short* pInput,
                                               unsigned short* pOutput, int nWidth, int nHeight, int nInStride,
                                               int nOutStride, int nRadius) const {
  if (nFirstRow >= nEndRow || nWidth <= 0) return S_OK;
  const size_t W = static_cast<size_t>(nWidth);
  SubSumRGBA* pSubSumRGBA = new (std::nothrow) SubSumRGBA[W]();
  _ChkPtrRtn_(pSubSumRGBA);
  std::unique_ptr<SubSumRGBA[]> sums(pSubSumRGBA);
  uint64_t* RGBValidCount = new (std::nothrow) uint64_t[W]();
  _ChkPtrRtn_(RGBValidCount);
  std::unique_ptr<uint64_t[]> counts(RGBValidCount);

  const int r = nRadius;
  // Only pixels whose alpha is not zero enter the sums and the counts.
  const auto addRow = [&](int y, int sign) {
    const unsigned short* row = pInput + static_cast<ptrdiff_t>(y) * nInStride;
    for (int c = 0; c < nWidth; ++c) {
      const unsigned short* px = row + 4 * c;
      if (px[3] == 0) continue;
      for (int k = 0; k < 4; ++k) pSubSumRGBA[c].nSum[k] += sign * static_cast<int32_t>(px[k]);
      RGBValidCount[c] += static_cast<uint64_t>(static_cast<int64_t>(sign));
    }
  };
  for (int y = std::max(0, nFirstRow - r); y <= std::min(nHeight - 1, nFirstRow + r); ++y) addRow(y, 1);
  for (int y = nFirstRow; y < nEndRow; ++y) {
    if (y > nFirstRow) {
      if (y + r < nHeight) addRow(y + r, 1);
      if (y - r - 1 >= 0) addRow(y - r - 1, -1);
    }
    const uint64_t h = blurstrategy::ClippedSpan(y, r, nHeight);
    unsigned short* out = pOutput + static_cast<ptrdiff_t>(y) * nOutStride;
    uint64_t S[4] = {}, V = 0;
    for (int c = 0; c <= std::min(nWidth - 1, r - 1); ++c) {
      for (int k = 0; k < 4; ++k) S[k] += static_cast<uint64_t>(pSubSumRGBA[c].nSum[k]);
      V += RGBValidCount[c];
    }
    for (int x = 0; x < nWidth; ++x) {
      if (x + r < nWidth) {
        for (int k = 0; k < 4; ++k) S[k] += static_cast<uint64_t>(pSubSumRGBA[x + r].nSum[k]);
        V += RGBValidCount[x + r];
      }
      if (x - r - 1 >= 0) {
        for (int k = 0; k < 4; ++k) S[k] -= static_cast<uint64_t>(pSubSumRGBA[x - r - 1].nSum[k]);
        V -= RGBValidCount[x - r - 1];
      }
      unsigned short* px = out + 4 * x;
      px[3] = static_cast<unsigned short>(blurstrategy::Quotient(S[3], blurstrategy::ClippedSpan(x, r, nWidth) * h));
      if (V != 0) {
        for (int k = 0; k < 3; ++k) px[k] = static_cast<unsigned short>(blurstrategy::Quotient(S[k], V));
      }
    }
  }
  return S_OK;
}

HRESULT CFastBlurStrategy::BlurARGB(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight,
                                    int nInStride, int nOutStride, int nRadius, signed char, void* pCache,
                                    BLUR_PROC_STATE eState) {
  return BlurColour(pInput, pOutput, nWidth, nHeight, nInStride, nOutStride, nRadius, [&](int r) {
    const tagVxRECT whole{0, 0, nWidth, nHeight};
    return RunStripesOrInline(
        [&] {
          tFastBlurProcParam param{r, nWidth, nHeight, pCache, eState};
          return RunFastBlurStripes<Accelerator_FastBlurStrategy_BlurARGB>(this, pInput, pOutput, nInStride,
                                                                           nOutStride, 4, param, true);
        },
        // On this thread the call is a whole image, whatever cache it names.
        [&] {
          return BlurARGB_Accelerator_ROIProc(pInput, pOutput, r, nWidth, whole, whole, nInStride, nOutStride, 4,
                                              4, nullptr, BLUR_PROC_WHOLE);
        });
  });
}

HRESULT CFastBlurStrategy::BlurARGB_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst,
                                                        int nRadius, int nWidth, const tagVxRECT& rcSrc,
                                                        const tagVxRECT&, int nSrcStride, int nDstStride, int, int,
                                                        void* pCache, BLUR_PROC_STATE eState) const {
  VX_CHECK_STRIPE_BUFFERS(pSrc, pDst);
  const blurstrategy::StripeGeometry g = blurstrategy::StripeOf(rcSrc, nWidth, nRadius, nSrcStride, nDstStride);
  // A stripe without columns neither writes nor touches the cache (empty
  // stripes can share their left column with a real one).
  if (g.nLeft >= g.nRight) return S_OK;
  const int c0 = std::max(0, g.nLeft - g.nRadius - 1), c1 = std::min(g.nWidth, g.nRight + g.nRadius);
  const size_t n = static_cast<size_t>(c1 - c0);

  std::unique_ptr<SubSumRGBA[]> own;
  SubSumRGBA* pSubSumRGBA = nullptr;
  const bool bCached = pCache && eState != BLUR_PROC_WHOLE;
  if (bCached) {
    auto& cache = *static_cast<BlurBandCache*>(pCache);
    std::lock_guard<std::mutex> lock(BandCacheLock());
    std::vector<SubSumRGBA>& entry = cache[g.nLeft];
    if (eState == BLUR_PROC_FIRST || entry.size() != n) entry.resize(n, SubSumRGBA{});
    if (eState == BLUR_PROC_FIRST) std::fill(entry.begin(), entry.end(), SubSumRGBA{});
    pSubSumRGBA = entry.data();
  } else {
    pSubSumRGBA = new (std::nothrow) SubSumRGBA[n]();
    _ChkPtrRtn_(pSubSumRGBA);
    own.reset(pSubSumRGBA);
  }
  const BLUR_PROC_STATE eRows = bCached ? eState : BLUR_PROC_WHOLE;
  const blurstrategy::RowSchedule plan = blurstrategy::ScheduleOf(eRows);
  // The rounded SSE2 middle run holds window sums in 32-bit lanes: it serves
  // radii whose full window of 16-bit values fits there.
  const bool bSSE2 = !RetouchModuleInfo::s_bEnableAVX2 && RetouchModuleInfo::s_nSSEVersion > 1 && g.nRadius <= 127;
  HRESULT hrMiddle = S_OK;
  // The rounded run covers the same columns of the picture whatever the
  // stripes: an even count from the picture's first middle column (r + 1),
  // the odd last one left to the exact quotient. Counted per stripe, every
  // stripe with an odd count would hand its last column to the exact
  // quotient, and the bytes would follow the number of stripes.
  const int nFirstMiddle = g.nRadius + 1;
  const int nRunEnd = nFirstMiddle + (std::max(0, g.nWidth - g.nRadius - nFirstMiddle) & ~1);
  const auto middle = [&](int y, int x, int xEnd, uint64_t* S, SubSumRGBA* pSums, int nC0, unsigned short* pOut,
                          uint64_t N) {
    if (!bSSE2 || (y == 0 && plan.bSumFirstRows)) return x;
    const int count = std::max(0, std::min(xEnd, nRunEnd) - x);
    int nAdd = x + g.nRadius - nC0, nSub = x - g.nRadius - 1 - nC0;
    unsigned short* pDest = pOut + 4 * x;
    const HRESULT hr =
        BlurARGB_Accelerator_ROIProc_SSE2(nAdd + count, &nAdd, &nSub, &pDest, pSums, N, &S[2], &S[1], &S[0]);
    if (hr != S_OK) {
      hrMiddle = hr;
      return x;
    }
    return x + count;
  };
  blurstrategy::MeanStripe<3, 4>(pSrc, pDst, g, plan, pSubSumRGBA, middle);
  return hrMiddle;
}

// ---------------------------------------------------------------------------
// Gaussian, integer

double CGaussianBlurStrategy::SigmaOf(const tBlurParam& param) {
  if (param.fSigma != -1.0f) return param.fSigma;
  const float fR2 = param.fRadius * param.fRadius;
  const float fLog = -2.0f * std::log(7.64962e-5f);
  return std::sqrt(static_cast<double>(fR2) / static_cast<double>(fLog));
}

HRESULT CGaussianBlurStrategy::StoreSigma(const tBlurParam* pParam, double& dStdDev) {
  _ChkPtrRtn_(pParam);
  if (pParam->nType != kBlurParamGaussian) return E_FAIL;
  dStdDev = SigmaOf(*pParam);
  return S_OK;
}

HRESULT CGaussianBlurStrategy::SetParameter(tBlurParam* pParam) { return StoreSigma(pParam, m_dStdDev); }

double CGaussianBlurStrategy::m_fn1DGaussianValue(int x, double dStdDev) const {
  if (dStdDev == 0.0) {
    DebugMsg(" CGaussianBlurStrategy : m_fn1DGaussianValue dStdDev error Warning\n");
    return 0.0;
  }
  return std::exp(-static_cast<double>(x) * x / (2.0 * dStdDev * dStdDev)) / (dStdDev * 2.5066282747946493);
}

double CGaussianBlurStrategy::m_fn2DGaussianValue(int x, int y, double dStdDev) const {
  if (dStdDev == 0.0) {
    DebugMsg(" CGaussianBlurStrategy : m_fn2DGaussianValue dStdDev error Warning\n");
    return 0.0;
  }
  const double d2 = static_cast<double>(x) * x + static_cast<double>(y) * y;
  return std::exp(-d2 / (2.0 * dStdDev * dStdDev)) / (2.0 * dStdDev * dStdDev * 3.141592654);
}

HRESULT CGaussianBlurStrategy::m_fn1DGaussianMask(int* pnGaussMask, int nRadius) const {
  _ChkPtrRtn_(pnGaussMask);
  const size_t n = 2 * static_cast<size_t>(nRadius) + 1;
  std::unique_ptr<double[]> g(new (std::nothrow) double[n]);
  if (!g) return E_OUTOFMEMORY;
  DebugMsg(" CGaussianBlurStrategy : m_fnGen1DGaussianMask nRadius : %d standard deviation : %f", nRadius,
           m_dStdDev);
  g[nRadius] = m_fn1DGaussianValue(0, m_dStdDev);
  for (int k = -nRadius; k < 0; ++k) {
    g[nRadius + k] = m_fn1DGaussianValue(k, m_dStdDev);
    g[nRadius - k] = g[nRadius + k];
  }
  double T = 0.0;
  for (size_t i = 0; i < n; ++i) T += g[i];
  for (size_t i = 0; i < n; ++i) pnGaussMask[i] = T != 0.0 ? static_cast<int>(g[i] * 32768.0 / T + 0.5) : 0;
  return S_OK;
}

HRESULT CGaussianBlurStrategy::m_fn2DGaussianMask(double* pdGaussMask, int nRadius) const {
  _ChkPtrRtn_(pdGaussMask);
  const double dStdDev = nRadius / 3.0;
  DebugMsg(" CGaussianBlurStrategy : m_fn2DGaussianMask nRadius : %d standard deviation : %f", nRadius, dStdDev);
  const int side = 2 * nRadius + 1;
  for (int dy = -nRadius; dy <= 0; ++dy) {
    for (int dx = -nRadius; dx <= 0; ++dx) {
      const double v = m_fn2DGaussianValue(dx, dy, dStdDev);
      for (int sy : {dy, -dy}) {
        for (int sx : {dx, -dx}) pdGaussMask[(sy + nRadius) * side + (sx + nRadius)] = v;
      }
    }
  }
  double T = 0.0;
  for (int i = 0; i < side * side; ++i) T += pdGaussMask[i];
  if (T != 0.0) {
    for (int i = 0; i < side * side; ++i) pdGaussMask[i] /= T;
  }
  return S_OK;
}

namespace {

const char* const kGaussSumError[] = {
    nullptr,
    " CGaussianBlurStrategy : BlurARGB Gaussian sum error location 1 \n",
    " CGaussianBlurStrategy : BlurARGB Gaussian sum error location 2 \n",
    " CGaussianBlurStrategy : BlurARGB Gaussian sum error location 3 \n",
    " CGaussianBlurStrategy : BlurARGB Gaussian sum error location 4 \n",
    " CGaussianBlurStrategy : BlurARGB Gaussian sum error location 5 \n",
    " CGaussianBlurStrategy : BlurARGB Gaussian sum error location 6 \n",
    " CGaussianBlurStrategy : BlurARGB Gaussian sum error location 7 \n",
};

HRESULT SumError(int nLocation) {
  DebugMsg("%s", kGaussSumError[nLocation]);
  return E_FAIL;
}

// One input row through the horizontal taps into a ring row. Near the
// borders the cut kernel is divided by its own sum; inside, the full mask
// is shifted by 15, and held to the 16-bit range (a mask sum above 32768
// would make white 65536).
HRESULT FilterRow(const unsigned short* in, unsigned short* out, int nWidth, const int* mask, int r, int nLeftError,
                  int nRightError) {
  for (int x = 0; x < nWidth; ++x) {
    const int lo = -std::min(x, r), hi = std::min(r, nWidth - 1 - x);
    if (lo == -r && hi == r) {
      uint64_t s = 0;
      for (int k = -r; k <= r; ++k) s += static_cast<uint64_t>(mask[k + r]) * in[x + k];
      out[x] = static_cast<unsigned short>(std::min<uint64_t>(s >> 15, 65535));
      continue;
    }
    int64_t s = 0, w = 0;
    for (int k = lo; k <= hi; ++k) {
      s += static_cast<int64_t>(mask[k + r]) * in[x + k];
      w += mask[k + r];
    }
    if (w == 0) return SumError(x < r ? nLeftError : nRightError);
    out[x] = static_cast<unsigned short>(s / w);
  }
  return S_OK;
}

}  // namespace

// The two passes: ring rows of horizontally filtered input, each output row
// the weighted sum of the ring rows in reach divided by their weights
// (64-bit sums), handed to fnOut(sum, weights) for the output's scale.
template <class TOut, class FOut>
HRESULT CGaussianBlurStrategy::Blur(const unsigned short* pInput, TOut* pOutput, int nWidth, int nHeight,
                                    int nStride, int r, FOut fnOut) const {
  const size_t taps = 2 * static_cast<size_t>(r) + 1;
  std::unique_ptr<int[]> mask(new (std::nothrow) int[taps]);
  if (!mask) return E_OUTOFMEMORY;
  const HRESULT hrMask = m_fn1DGaussianMask(mask.get(), r);
  if (hrMask != S_OK) return hrMask;
  std::unique_ptr<unsigned short[]> pTmpBuffer(new (std::nothrow)
                                                   unsigned short[taps * static_cast<size_t>(nStride)]);
  std::unique_ptr<unsigned short*[]> pTmpBufferIdx(new (std::nothrow) unsigned short*[taps]);
  if (!pTmpBuffer || !pTmpBufferIdx) {
    DebugMsg("CGaussianBlurStrategy : BlurARGB pTmpBuffer or pTmpBufferIdx memory error \n");
    return E_OUTOFMEMORY;
  }
  unsigned short** ring = pTmpBufferIdx.get();
  for (size_t i = 0; i < taps; ++i) ring[i] = pTmpBuffer.get() + i * static_cast<size_t>(nStride);
  const auto rowOf = [&](int y) { return pInput + static_cast<ptrdiff_t>(y) * nStride; };
  const auto rotate = [&] { std::rotate(ring, ring + 1, ring + taps); };
  // Output row y from ring rows [first, first + count) with mask taps from kFirst.
  const auto vertical = [&](int y, int nRingFirst, int nTapFirst, int nCount, int nError) {
    TOut* out = pOutput + static_cast<ptrdiff_t>(y) * nStride;
    int64_t w = 0;
    for (int i = 0; i < nCount; ++i) w += mask[nTapFirst + i];
    if (w == 0) return SumError(nError);
    for (int x = 0; x < nWidth; ++x) {
      int64_t s = 0;
      for (int i = 0; i < nCount; ++i) s += static_cast<int64_t>(mask[nTapFirst + i]) * ring[nRingFirst + i][x];
      out[x] = fnOut(s, w);
    }
    return S_OK;
  };
  const int* pMask = mask.get();
  for (int y = 0; y < 2 * r; ++y) {
    const HRESULT hr = FilterRow(rowOf(y), ring[y], nWidth, pMask, r, 1, 2);
    if (hr != S_OK) return hr;
  }
  for (int y = 0; y < r; ++y) {
    const HRESULT hr = vertical(y, 0, r - y, y + r + 1, 3);
    if (hr != S_OK) return hr;
  }
  for (int y = r; y <= nHeight - r - 1; ++y) {
    HRESULT hr = FilterRow(rowOf(y + r), ring[2 * r], nWidth, pMask, r, 4, 5);
    if (hr == S_OK) hr = vertical(y, 0, 0, 2 * r + 1, 6);
    if (hr != S_OK) return hr;
    rotate();
  }
  // The last r rows: the ring now holds input rows y - r ... height - 1 from
  // its row 0 on.
  for (int y = nHeight - r; y < nHeight; ++y) {
    const HRESULT hr = vertical(y, 0, 0, nHeight - y + r, 7);
    if (hr != S_OK) return hr;
    rotate();
  }
  return S_OK;
}

HRESULT CGaussianBlurStrategy::BlurLuminance(const unsigned short* pInput, unsigned short* pOutput, int nWidth,
                                             int nHeight, int nStride, int nRadius, signed char) {
  _ChkPtrRtn_(pInput);
  _ChkPtrRtn_(pOutput);
  const int r = blurstrategy::EffectiveRadius(nWidth, nHeight, nRadius);
  if (r <= 0) {
    for (int y = 0; y < nHeight; ++y) {
      std::memcpy(pOutput + static_cast<ptrdiff_t>(y) * nStride, pInput + static_cast<ptrdiff_t>(y) * nStride,
                  sizeof(unsigned short) * static_cast<size_t>(std::max(nWidth, 0)));
    }
    return S_OK;
  }
  return Blur(pInput, pOutput, nWidth, nHeight, nStride, r,
              [](int64_t s, int64_t w) { return static_cast<unsigned short>(s / w); });
}

HRESULT CGaussianBlurStrategy::BlurLuminanceTenfold(const unsigned short* pInput, int* pOutput, int nWidth,
                                                    int nHeight, int nStride, int nRadius, signed char) {
  _ChkPtrRtn_(pInput);
  _ChkPtrRtn_(pOutput);
  const int r = blurstrategy::EffectiveRadius(nWidth, nHeight, nRadius);
  if (r <= 0) {
    for (int y = 0; y < nHeight; ++y) {
      for (int x = 0; x < nWidth; ++x) {
        const ptrdiff_t i = static_cast<ptrdiff_t>(y) * nStride + x;
        pOutput[i] = pInput[i] * 10;
      }
    }
    return S_OK;
  }
  return Blur(pInput, pOutput, nWidth, nHeight, nStride, r, [](int64_t s, int64_t w) {
    return static_cast<int>(static_cast<double>(s) * 10.0 / static_cast<double>(w));
  });
}

// ---------------------------------------------------------------------------
// Gaussian, through the image library

HRESULT CGaussianBlurIppStrategy::SetParameter(tBlurParam* pParam) { return StoreSigma(pParam, m_dStdDev); }

namespace {

// Rows of the filter's bands, on the pool's row stripes.
struct GaussRows {
  std::function<HRESULT(int, int)> fnRows;  // rows [top, bottom)
};

class Accelerator_GaussRows final
    : public vxretouch::ROIBufferAccelerator<Accelerator_GaussRows, GaussRows, unsigned char, unsigned char> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<Accelerator_GaussRows, GaussRows, unsigned char, unsigned char>;
  using Base::Base;
  HRESULT m_fnProcess(const unsigned char*, unsigned char*) override {
    _ChkPtrRtn_(m_pAlgorithm);
    if (IsEmptyVxRect(m_rectDstPart)) return S_OK;
    return m_pAlgorithm->fnRows(static_cast<int>(m_rectDstPart.top), static_cast<int>(m_rectDstPart.bottom));
  }
};

// The plane's row seen from beyond its edge (ippBorderMirror: dcb|abcd|cba).
int MirroredRow(int nRow, int nHeight) {
  if (nRow < 0) return -nRow;
  if (nRow >= nHeight) return 2 * nHeight - 2 - nRow;
  return nRow;
}

// The plane's rows on the pool's row stripes while the stripe switch is
// on, else on this thread.
HRESULT RunGaussRows(GaussRows& rows, int nWidth, int nHeight) {
  return RunStripesOrInline(
      [&] {
        // The job's buffers are never read: the rows reach the planes.
        unsigned char unused = 0;
        const tagVxRECT rect{0, 0, nWidth, nHeight};
        Accelerator_GaussRows job(&rows, &unused, &unused, 0, 0, 1, 1, rect, rect, nullptr, false);
        // Two stripes a thread, taken as threads come free: one that a busy
        // machine deschedules holds up less of the plane, for 2r more rows
        // filtered across a stripe.
        std::shared_ptr<vxretouch::CThreadPool> pool = vxretouch::g_ThreadPoolPtr.Get();
        return pool ? pool->RunThreadTasks(&job, 2) : job.Exec();
      },
      [&] { return rows.fnRows(0, nHeight); });
}

}  // namespace

// The rows of a stripe through the own passes (see Filter): fnRow(y,
// window, taps, scratch) filters the 2r + 1 rows of the window down into
// output row y, with a row of nWidth floats to use.
template <class FIn, class FRow>
HRESULT CGaussianBlurIppStrategy::FilterByRows(int nWidth, int nHeight, int r, FIn fnIn, FRow fnRow) const {
  if (nWidth <= 0 || nHeight <= 0) return E_FAIL;  // as the library refuses an empty region
  const std::vector<float> taps = gaussrows::Taps(r, static_cast<float>(m_dStdDev));
  const int n = 2 * r + 1;
  const size_t W = static_cast<size_t>(nWidth);
  const int nRowBytes = nWidth * static_cast<int>(sizeof(float));
  GaussRows rows;
  rows.fnRows = [&](int nTop, int nBottom) -> HRESULT {
    std::vector<float> ext, ring, scratch;
    std::vector<const float*> window(static_cast<size_t>(n));
    try {
      ext.resize(W + 2 * static_cast<size_t>(r));
      ring.resize(W * static_cast<size_t>(n));
      scratch.resize(W);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    float* const e = ext.data() + r;
    // Row i of the plane (mirrored past its edges) sits in ring slot
    // (i - nTop + r) % n once filtered across.
    const auto slot = [&](int i) { return ring.data() + static_cast<size_t>((i - nTop + r) % n) * W; };
    for (int i = nTop - r; i < nBottom + r; ++i) {
      if (fnIn(MirroredRow(i, nHeight), e, nRowBytes) != ippStsNoErr) return E_FAIL;
      for (int j = 1; j <= r; ++j) {
        e[-j] = e[j];
        e[nWidth - 1 + j] = e[nWidth - 1 - j];
      }
      gaussrows::RowPass(ext.data(), slot(i), nWidth, taps.data(), r);
      const int y = i - r;
      if (y < nTop) continue;
      for (int j = 0; j < n; ++j) window[static_cast<size_t>(j)] = slot(y - r + j);
      if (const HRESULT hr = fnRow(y, window.data(), taps.data(), scratch.data()); hr != S_OK) return hr;
    }
    return S_OK;
  };
  return RunGaussRows(rows, nWidth, nHeight);
}

// The plane is filtered in bands of rows: each band has its rows and the
// rows the kernel reaches beyond them (mirrored past the plane's edges) in
// a float band, filters with those rows in memory and converts back. Every
// pixel sees what the whole plane at once would give it, without two
// plane-sized float copies; the bands run on the pool's row stripes while
// the stripe switch is on. A stripe keeps one small float band and its
// output, which stay in cache, and slides down: the 2r rows the next band
// shares with this one move up rather than being converted again. Any
// library status but success is E_FAIL.
//
// Where the own passes give the library's bytes (gaussrows::Usable), a
// stripe instead converts and filters across each source row once into a
// ring of the 2r + 1 rows an output row needs, filters down the ring into
// one row and converts it back: the plane is read and written once, the
// ring stays in cache, and nothing is set up per band.
template <class FIn, class FOut>
HRESULT CGaussianBlurIppStrategy::Filter(int nWidth, int nHeight, int nRadius, FIn fnIn, FOut fnOut) const {
  const int r = blurstrategy::EffectiveRadius(nWidth, nHeight, nRadius);
  if (gaussrows::Usable()) {
    return FilterByRows(nWidth, nHeight, r, fnIn, [&](int y, const float* const* window, const float* taps, float* row) {
      gaussrows::ColumnPass(window, row, nWidth, taps, r);
      return fnOut(y, 1, row, nWidth * static_cast<int>(sizeof(float))) == ippStsNoErr ? S_OK : E_FAIL;
    });
  }
  const Ipp32u k = static_cast<Ipp32u>(2 * r + 1);
  const int nBand = std::min(nHeight, std::max(32, 2 * r));
  int nBufferSize = 0;
  if (ippiFilterGaussGetBufferSize_32f_C1R(IppiSize{nWidth, nBand}, k, &nBufferSize) != ippStsNoErr) return E_FAIL;
  const Ipp32f sigma = static_cast<Ipp32f>(m_dStdDev);
  const IppiBorderType border = static_cast<IppiBorderType>(ippBorderMirror | ippBorderInMemTop | ippBorderInMemBottom);
  GaussRows rows;
  rows.fnRows = [&](int nTop, int nBottom) -> HRESULT {
    int nStepIn = 0, nStepOut = 0;
    std::unique_ptr<Ipp32f, void (*)(void*)> in(ippiMalloc_32f_C1(nWidth, nBand + 2 * r, &nStepIn), ippiFree);
    if (!in) return E_OUTOFMEMORY;
    std::unique_ptr<Ipp32f, void (*)(void*)> out(ippiMalloc_32f_C1(nWidth, nBand, &nStepOut), ippiFree);
    if (!out) return E_OUTOFMEMORY;
    std::unique_ptr<Ipp8u, void (*)(void*)> buffer(static_cast<Ipp8u*>(ippMalloc(nBufferSize)), ippFree);
    if (!buffer) return E_OUTOFMEMORY;
    const auto rowOf = [](Ipp32f* p, int step, int i) {
      return reinterpret_cast<Ipp32f*>(reinterpret_cast<Ipp8u*>(p) + static_cast<ptrdiff_t>(i) * step);
    };
    int nHave = 0;  // rows of the band already in place: rows y - r .. y - r + nHave - 1
    for (int y = nTop; y < nBottom; y += nBand) {
      const int n = std::min(nBand, nBottom - y);
      for (int i = nHave - r; i < n + r; ++i)
        if (fnIn(MirroredRow(y + i, nHeight), rowOf(in.get(), nStepIn, i + r), nStepIn) != ippStsNoErr) return E_FAIL;
      if (ippiFilterGaussBorder_32f_C1R(rowOf(in.get(), nStepIn, r), nStepIn, out.get(), nStepOut, IppiSize{nWidth, n},
                                        k, sigma, border, 0.0f, buffer.get()) != ippStsNoErr)
        return E_FAIL;
      if (fnOut(y, n, out.get(), nStepOut) != ippStsNoErr) return E_FAIL;
      if (y + n >= nBottom) break;
      // The next band starts with this one's last 2r rows.
      nHave = 2 * r;
      std::memmove(in.get(), rowOf(in.get(), nStepIn, n), static_cast<size_t>(nHave) * nStepIn);
    }
    return S_OK;
  };
  return RunGaussRows(rows, nWidth, nHeight);
}

HRESULT CGaussianBlurIppStrategy::BlurLuminance(const unsigned short* pInput, unsigned short* pOutput, int nWidth,
                                                int nHeight, int nStride, int nRadius, signed char bFlag) {
  _ChkPtrRtn_(pInput);
  _ChkPtrRtn_(pOutput);
  if (nRadius <= 0) return CGaussianBlurStrategy::BlurLuminance(pInput, pOutput, nWidth, nHeight, nStride, nRadius, bFlag);
  const int nBytes = nStride * 2;
  const auto fnIn = [&](int y, Ipp32f* p, int step) {
    return ippiConvert_16u32f_C1R(pInput + static_cast<ptrdiff_t>(y) * nStride, nBytes, p, step, IppiSize{nWidth, 1});
  };
  if (gaussrows::Usable()) {
    // The output rows straight from the vertical pass.
    const int r = blurstrategy::EffectiveRadius(nWidth, nHeight, nRadius);
    return FilterByRows(nWidth, nHeight, r, fnIn, [&](int y, const float* const* window, const float* taps, float*) {
      gaussrows::ColumnPassTo16u(window, pOutput + static_cast<ptrdiff_t>(y) * nStride, nWidth, taps, r);
      return S_OK;
    });
  }
  return Filter(
      nWidth, nHeight, nRadius, fnIn,
      [&](int y, int n, const Ipp32f* p, int step) {
        return ippiConvert_32f16u_C1R(p, step, pOutput + static_cast<ptrdiff_t>(y) * nStride, nBytes,
                                      IppiSize{nWidth, n}, ippRndFinancial);
      });
}

HRESULT CGaussianBlurIppStrategy::BlurLuminanceTenfold(const unsigned short* pInput, int* pOutput, int nWidth,
                                                       int nHeight, int nStride, int nRadius, signed char bFlag) {
  _ChkPtrRtn_(pInput);
  _ChkPtrRtn_(pOutput);
  if (nRadius <= 0)
    return CGaussianBlurStrategy::BlurLuminanceTenfold(pInput, pOutput, nWidth, nHeight, nStride, nRadius, bFlag);
  return Filter(
      nWidth, nHeight, nRadius,
      [&](int y, Ipp32f* p, int step) {
        return ippiConvert_16u32f_C1R(pInput + static_cast<ptrdiff_t>(y) * nStride, nStride * 2, p, step,
                                      IppiSize{nWidth, 1});
      },
      [&](int y, int n, Ipp32f* p, int step) {
        const IppiSize roi{nWidth, n};
        const IppStatus st = ippiMulC_32f_C1IR(10.0f, p, step, roi);
        if (st != ippStsNoErr) return st;
        return ippiConvert_32f32s_C1RSfs(p, step, pOutput + static_cast<ptrdiff_t>(y) * nStride, nStride * 4, roi,
                                         ippRndFinancial, 0);
      });
}

HRESULT CGaussianBlurIppStrategy::BlurMask(const unsigned char* pInput, unsigned char* pOutput, int nWidth,
                                           int nHeight, int nStride, int nRadius) const {
  _ChkPtrRtn_(pInput);
  _ChkPtrRtn_(pOutput);
  if (nRadius <= 0) {
    if (nHeight > 0 && nStride > 0) std::memcpy(pOutput, pInput, static_cast<size_t>(nHeight) * nStride);
    return S_OK;
  }
  return Filter(
      nWidth, nHeight, nRadius,
      [&](int y, Ipp32f* p, int step) {
        return ippiConvert_8u32f_C1R(pInput + static_cast<ptrdiff_t>(y) * nStride, nStride, p, step,
                                     IppiSize{nWidth, 1});
      },
      [&](int y, int n, const Ipp32f* p, int step) {
        return ippiConvert_32f8u_C1RSfs(p, step, pOutput + static_cast<ptrdiff_t>(y) * nStride, nStride,
                                        IppiSize{nWidth, n}, ippRndFinancial, 0);
      });
}

// ---------------------------------------------------------------------------
// Bilateral grid

namespace {

int Clamp(int nUpper, int nLower, int nValue) { return nValue < nLower ? nLower : (nValue > nUpper ? nUpper : nValue); }

int RoundHalfUp(double a) { return static_cast<int>(a + 0.5); }

}  // namespace

CBilateralBlurStrategy::~CBilateralBlurStrategy() { ReleaseGrids(); }

void CBilateralBlurStrategy::ReleaseGrids() {
  delete[] m_pGridData;
  delete[] m_pGridWeight;
  m_pGridData = nullptr;
  m_pGridWeight = nullptr;
}

HRESULT CBilateralBlurStrategy::SetParameter(tBlurParam* pParam) {
  _ChkPtrRtn_(pParam);
  if (pParam->nType != kBlurParamBilateral) return E_FAIL;
  m_nSpatialSample = pParam->nSpatialSample;
  m_nRangeSample = pParam->nRangeSample;
  m_nRange = pParam->nRange;
  return S_OK;
}

HRESULT CBilateralBlurStrategy::BlurLuminance(const unsigned short* pInput, unsigned short* pOutput, int nWidth,
                                              int nHeight, int, int, signed char) {
  if (nWidth <= 1 || nHeight <= 1) return E_INVALIDARG;
  if (m_nRange == 0) m_nRange = 255;
  if (m_nSpatialSample == 0 || m_nRangeSample == 0) {
    m_nSpatialSample = std::min(nWidth, nHeight) / 16;
    m_nRangeSample = m_nRange / 10;
  }
  // A negative step or range gives grid sides below the cells the pixels
  // land in: the scatter would write past both grids.
  if (m_nSpatialSample <= 0 || m_nRangeSample <= 0 || nWidth - 1 < m_nSpatialSample ||
      nHeight - 1 < m_nSpatialSample || m_nRange > 65535 || m_nRange < 0)
    return E_INVALIDARG;
  m_nGridWidth = (nWidth - 1) / m_nSpatialSample + 2 * m_nSpatialPadding + 1;
  m_nGridHeight = (nHeight - 1) / m_nSpatialSample + 2 * m_nSpatialPadding + 1;
  m_nGridDepth = m_nRange / m_nRangeSample + 2 * m_nRangePadding + 1;
  const int64_t nSize = static_cast<int64_t>(m_nGridWidth) * m_nGridHeight * m_nGridDepth;
  // The cell count is a 32-bit field: a larger grid would wrap it and the
  // passes would address past the allocation.
  if (nSize > INT32_MAX) return E_OUTOFMEMORY;
  m_nGridSize = static_cast<int>(nSize);
  ReleaseGrids();
  m_pGridData = new (std::nothrow) int[static_cast<size_t>(m_nGridSize)];
  m_pGridWeight = new (std::nothrow) int[static_cast<size_t>(m_nGridSize)];
  HRESULT hr = (m_pGridData && m_pGridWeight) ? S_OK : E_OUTOFMEMORY;
  if (hr == S_OK) hr = m_fnDownSampling(pInput, nWidth, nHeight);
  if (hr == S_OK) hr = m_fnConvolution();
  if (hr == S_OK) hr = m_fnUpSampling(pInput, nWidth, nHeight, pOutput);
  ReleaseGrids();
  return hr;
}

HRESULT CBilateralBlurStrategy::m_fnDownSampling(const unsigned short* pInput, int nWidth, int nHeight) {
  _ChkPtrRtn_(m_pGridData);
  _ChkPtrRtn_(m_pGridWeight);
  _ChkPtrRtn_(pInput);
  if (m_nSpatialSample == 0 || m_nRangeSample == 0) return E_INVALIDARG;
  std::fill(m_pGridData, m_pGridData + m_nGridSize, 0);
  std::fill(m_pGridWeight, m_pGridWeight + m_nGridSize, 0);
  const double sS = m_nSpatialSample, sR = m_nRangeSample;
  for (int j = 0; j < nHeight; ++j) {
    for (int i = 0; i < nWidth; ++i) {
      const int v = pInput[static_cast<ptrdiff_t>(j) * nWidth + i];
      const int gx = RoundHalfUp(i / sS) + m_nSpatialPadding;
      const int gy = RoundHalfUp(j / sS) + m_nSpatialPadding;
      // A value above the range would land past the grid's depth: it joins
      // the deepest cell that values of the range reach.
      const int gz = std::min(RoundHalfUp(v / sR) + m_nRangePadding, m_nGridDepth - 2);
      const int cell = m_fnConvertGridIndex(gx, gy, gz);
      m_pGridData[cell] += v;
      m_pGridWeight[cell] += 1;
    }
  }
  return S_OK;
}

void CBilateralBlurStrategy::m_fnSwapGrid(int* pGrid1, int* pGrid2) const {
  _ChkPtrRtnVoid_(pGrid1);
  _ChkPtrRtnVoid_(pGrid2);
  std::swap_ranges(pGrid1, pGrid1 + m_nGridSize, pGrid2);
}

HRESULT CBilateralBlurStrategy::m_fnConvolution() {
  std::unique_ptr<int[]> workData(new (std::nothrow) int[static_cast<size_t>(m_nGridSize)]());
  std::unique_ptr<int[]> workWeight(new (std::nothrow) int[static_cast<size_t>(m_nGridSize)]());
  if (!workData || !workWeight) return E_OUTOFMEMORY;
  const int offsets[3] = {m_nGridDepth, m_nGridDepth * m_nGridWidth, 1};
  for (int offset : offsets) {
    for (int pass = 0; pass < 2; ++pass) {
      m_fnSwapGrid(workData.get(), m_pGridData);
      m_fnSwapGrid(workWeight.get(), m_pGridWeight);
      for (int y = 1; y < m_nGridHeight - 1; ++y) {
        for (int x = 1; x < m_nGridWidth - 1; ++x) {
          for (int z = 1; z < m_nGridDepth - 1; ++z) {
            const int c = m_fnConvertGridIndex(x, y, z);
            m_pGridData[c] = (workData[c - offset] + workData[c + offset] + 2 * workData[c]) / 4;
            m_pGridWeight[c] = (workWeight[c - offset] + workWeight[c + offset] + 2 * workWeight[c]) / 4;
          }
        }
      }
    }
  }
  return S_OK;
}

double CBilateralBlurStrategy::m_fnTrilinearInterpolation(double x, double y, double z, int nGridWidth,
                                                          int nGridHeight, int nGridDepth) const {
  if (!m_pGridData) return 0.0;
  const int x0 = Clamp(nGridWidth - 1, 0, static_cast<int>(x)), x1 = Clamp(nGridWidth - 1, 0, x0 + 1);
  const int y0 = Clamp(nGridHeight - 1, 0, static_cast<int>(y)), y1 = Clamp(nGridHeight - 1, 0, y0 + 1);
  const int z0 = Clamp(nGridDepth - 1, 0, static_cast<int>(z)), z1 = Clamp(nGridDepth - 1, 0, z0 + 1);
  const double fx = x - x0, fy = y - y0, fz = z - z0;
  const auto at = [&](int cx, int cy, int cz) {
    return static_cast<double>(m_pGridData[cz + (cx + cy * nGridWidth) * nGridDepth]);
  };
  return at(x0, y0, z0) * (1 - fx) * (1 - fy) * (1 - fz) + at(x1, y0, z0) * fx * (1 - fy) * (1 - fz) +
         at(x0, y1, z0) * (1 - fx) * fy * (1 - fz) + at(x1, y1, z0) * fx * fy * (1 - fz) +
         at(x0, y0, z1) * (1 - fx) * (1 - fy) * fz + at(x1, y0, z1) * fx * (1 - fy) * fz +
         at(x0, y1, z1) * (1 - fx) * fy * fz + at(x1, y1, z1) * fx * fy * fz;
}

HRESULT CBilateralBlurStrategy::m_fnUpSampling(const unsigned short* pInput, int nWidth, int nHeight,
                                               unsigned short* pOutput) {
  _ChkPtrRtn_(pInput);
  _ChkPtrRtn_(pOutput);
  _ChkPtrRtn_(m_pGridData);
  _ChkPtrRtn_(m_pGridWeight);
  for (int c = 0; c < m_nGridSize; ++c) {
    if (m_pGridWeight[c] != 0) {
      m_pGridData[c] /= m_pGridWeight[c];
      m_pGridWeight[c] = 1;
    }
  }
  const double sS = m_nSpatialSample, sR = m_nRangeSample;
  for (int j = 0; j < nHeight; ++j) {
    for (int i = 0; i < nWidth; ++i) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(j) * nWidth + i;
      const double p = m_fnTrilinearInterpolation(i / sS + m_nSpatialPadding, j / sS + m_nSpatialPadding,
                                                  pInput[at] / sR + m_nRangePadding, m_nGridWidth, m_nGridHeight,
                                                  m_nGridDepth);
      const int t = static_cast<int>(p);
      pOutput[at] = static_cast<unsigned short>(t < 0 ? 0 : (t > 255 ? 255 : t));
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// OpenCL

namespace {

// One kernel of "GradientMask.cl"; any OpenCL failure raises.
template <class... TArgs>
void Launch(const char* szKernel, std::initializer_list<size_t> global, std::initializer_list<size_t> local,
            TArgs... args) {
  ocl::RunKernel("GradientMask.cl", szKernel, global, local, args...);
}

}  // namespace

CBlurStrategyOCL::Split CBlurStrategyOCL::SplitRow(int nWidth, int nBlockPixels, int nRadius) {
  Split s{};
  // A block size of 0 would divide by zero; negative gives no blocks either.
  if (nBlockPixels <= 0) return s;
  s.nBlocks = (nWidth - (2 * nRadius + 2)) / nBlockPixels;
  s.nRemain = nWidth - nRadius - 1 - s.nBlocks * nBlockPixels;
  s.nBlockRow = nWidth / nBlockPixels;
  s.nCenterItems = ocl::RoundUp(s.nBlocks, std::min(s.nBlocks, 16));
  return s;
}

HRESULT CBlurStrategyOCL::BlurLuminance(cl_mem pInput, cl_mem pBlockSum, cl_mem pTemp, cl_mem pOutput, int nWidth,
                                        int nHeight, int nBlockPixels, int nOutStride, int nRadius, signed char) {
  // The host's window: one wider than the plane's smaller side is narrowed
  // to fit it, so that both give the same mean.
  const int r = blurstrategy::EffectiveRadius(nWidth, nHeight, nRadius);
  const Split s = SplitRow(nWidth, nBlockPixels, r);
  try {
    Launch("Blur_Horizontal_Gray_border", {ocl::RoundUp(nHeight, 4)}, {4}, pInput, pTemp, nWidth, nHeight, s.nRemain,
           r);
    // A row with no whole block between its borders gives the block pass no
    // work items: the size check raises and the call fails there.
    const int g = std::max(std::min(s.nBlocks, 16), 0);
    Launch("Blur_Horizontal_Gray_center", {s.nCenterItems, ocl::RoundUp(nHeight, 1)}, {static_cast<size_t>(g), 1},
           pInput, pBlockSum, pTemp, nWidth, nHeight, nBlockPixels, s.nBlocks, s.nBlockRow, r);
    Launch("Blur_Vertical_Gray", {ocl::RoundUp(nWidth, 16)}, {16}, pTemp, pOutput, nWidth, nHeight, nOutStride, r);
  } catch (const std::runtime_error& e) {
    DebugMsg("[CBlurStrategyOCL::BlurLuminance] runtime_error (%s)", e.what());
    return static_cast<HRESULT>(0x81000001);
  }
  return S_OK;
}
