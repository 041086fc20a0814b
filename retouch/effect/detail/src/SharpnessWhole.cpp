// The whole-buffer sharpening: one call over a 16-bit BGRA buffer, in YUV,
// with its own edge statistics and the banded mask. It reuses the staged
// operations on planes that view its dense arrays.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "retouch/effect/detail/Sharpness.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

namespace {

// A dense plane of one value per pixel over the source's extent.
template <class TPlane, class T>
TPlane DensePlane(const tagPixelBuffer& src, T* pValues) {
  TPlane plane;
  plane.pBuffer = pValues;
  plane.nWidth = src.nWidth;
  plane.nHeight = src.nHeight;
  plane.nStride = src.nWidth;
  plane.nColorDepth = src.nColorDepth;
  plane.nChannelBoundary = src.nChannelBoundary;
  return plane;
}

template <class T>
std::unique_ptr<T[]> Allocate(size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// The dense Y, U and V arrays of one call and their plane descriptors.
struct YuvPlanes {
  YuvPlanes(const tagPixelBuffer& src, size_t n)
      : Y(Allocate<PIXEL>(n)),
        U(Allocate<int>(n)),
        V(Allocate<int>(n)),
        luma(DensePlane<tagPixelBuffer>(src, Y.get())),
        u(DensePlane<tagIntPixelBuffer>(src, U.get())),
        v(DensePlane<tagIntPixelBuffer>(src, V.get())) {}
  bool Allocated() const { return Y && U && V; }
  std::unique_ptr<PIXEL[]> Y;
  std::unique_ptr<int[]> U, V;
  tagPixelBuffer luma;
  tagIntPixelBuffer u, v;
};

bool BadSetting(const tagSharpenSetting& s, int nBoundary) {
  return static_cast<unsigned>(s.nAmount) > 100 || !(s.fRadius >= 1.0f) || s.fRadius > 15.0f ||
         static_cast<unsigned>(s.nDetail) > 100 || static_cast<unsigned>(s.nMask) > 100 ||
         s.nOutputDiffGrayLevel < 0 || s.nOutputDiffGrayLevel > nBoundary;
}

// The sharpened luminance of one pixel; Y unchanged for the modes that
// show no luminance.
PIXEL SharpenedLuma(PIXEL Y, int nEdge, PIXEL mask, const tagSharpenSetting& s, double dThreshold, double dScale,
                    int nGray, int B) {
  const double e = nEdge / 10.0;
  double I = 0, J = 0;
  if (std::fabs(e) >= 0.9 * dThreshold) {
    I = e < 0 ? e + 0.5 * dThreshold : e - 0.5 * dThreshold;
    J = s.nAmount / 20.0 * I;
  }
  if (s.nMask > 0) J = J * (mask / static_cast<double>(B));
  switch (s.nOutputMode) {
    case SHARP_DEFAULT_OUTPUT:
    case SHARP_DIFF_AMOUNT_OUTPUT: {
      if (J < 0 && std::fabs(J) > Y) return 0;
      const double L = Y + J;
      return L >= B ? static_cast<PIXEL>(B) : static_cast<PIXEL>(L);
    }
    case SHARP_DIFF_RADIUS_OUTPUT:
    case SHARP_DIFF_THRESHOLD_OUTPUT: {
      const double O = nGray + dScale * I;
      if (O < 0) return 0;
      return O > B ? static_cast<PIXEL>(B) : static_cast<PIXEL>(O);
    }
    case SHARP_DIFF_MASK_OUTPUT:
      return s.nMask == 0 ? static_cast<PIXEL>(B) : mask;
    default:
      return Y;
  }
}

}  // namespace

HRESULT CSharpness::SetSharpeness(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                  const CSharpenSetting& setting, const signed char& /*bAuto*/) const {
  const tagSharpenSetting& s = setting.m_Setting;
  DebugMsg("CSharpness Start : Amount (%d) Radius (%f) Detail (%d) Mask (%d) OutputMode (%d) \n", s.nAmount,
           static_cast<double>(s.fRadius), s.nDetail, s.nMask, s.nOutputMode);
  const int B = pixelBufferSrc.nChannelBoundary;
  if (BadSetting(s, B)) return E_INVALIDARG;
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  const int W = pixelBufferSrc.nWidth, H = pixelBufferSrc.nHeight;
  // Every pixel of the source is written into the target.
  if (pixelBufferDst.nWidth < W || pixelBufferDst.nHeight < H) return E_INVALIDARG;
  if (W <= 0 || H <= 0) return S_OK;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  tagPixelBuffer target = pixelBufferDst;
  target.nWidth = W;
  target.nHeight = H;
  target.nChannelBoundary = B;

  if (s.nAmount == 0) {
    DebugMsg("CSharpness Start : SetSharpeness warning amount is zero \n");
    if (s.nOutputMode == SHARP_DEFAULT_OUTPUT) {
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          for (int c = 0; c < 3; ++c)
            target.pBuffer[static_cast<size_t>(y) * target.nStride + x * 4 + c] =
                pixelBufferSrc.pBuffer[static_cast<size_t>(y) * pixelBufferSrc.nStride + x * 4 + c];
    } else if (s.nOutputMode == SHARP_DIFF_AMOUNT_OUTPUT) {
      YuvPlanes yuv(pixelBufferSrc, n);
      if (!yuv.Allocated()) return E_OUTOFMEMORY;
      HRESULT hr = m_fnRGBToYUV(pixelBufferSrc, yuv.luma, yuv.u, yuv.v);
      if (hr == S_OK) hr = m_fnToGrayOutput(yuv.luma, target);
      return hr;
    }
    return S_OK;
  }

  const auto start = std::chrono::steady_clock::now();
  YuvPlanes yuv(pixelBufferSrc, n);
  if (!yuv.Allocated()) return E_OUTOFMEMORY;
  tagPixelBuffer& luma = yuv.luma;
  PIXEL* Y = yuv.Y.get();
  HRESULT hr = m_fnRGBToYUV(pixelBufferSrc, luma, yuv.u, yuv.v);
  if (hr != S_OK) return hr;
  auto edge = Allocate<int>(n);
  if (!edge) return E_OUTOFMEMORY;
  tagIntPixelBuffer image = DensePlane<tagIntPixelBuffer>(pixelBufferSrc, edge.get());
  {
    // The integer Gaussian with renormalised borders, as a strategy of the
    // call's own: one kept on the object would be shared by overlapping calls.
    CGaussianBlurStrategy blur;
    tBlurParam param{kBlurParamGaussian, {s.fRadius}, {-1.0f}, 0};
    blur.SetParameter(&param);
    hr = blur.BlurLuminanceTenfold(Y, edge.get(), W, H, W, static_cast<int>(s.fRadius + 0.5), 0);
  }
  if (hr != S_OK) return hr;

  // Statistics from scratch; the pivot falls back to 0 when no bin passes
  // the share.
  tagSharpnessInfo info;
  info.nPivot = 0;
  info.nMaxEdge = -B;
  info.nMinEdge = B;
  // The counts' shares, pivot and bound without the staged form's line: this
  // call writes its own below.
  hr = m_fnCountSharpeness(luma, image, info);
  FinishSharpenessInfo(info, false);
  if (hr != S_OK) return hr;
  info.dThreshold = s.nDetail * info.dBound / 100;
  double dAccumRatio = 0;
  for (int k = 0; k < (info.nPivot > 0 ? info.nPivot : 32); ++k) dAccumRatio += info.dRangeRatio[k];
  DebugMsg("CSharpness : dAccumRatio (%f) nRangeDivider[nPivot] (%d) dBound (%f) dThreshold (%f) \n", dAccumRatio,
           info.nRangeDivider[info.nPivot], info.dBound, info.dThreshold);
  hr = GetNormalEdge(luma, image, info);
  if (hr != S_OK) return hr;

  std::unique_ptr<PIXEL[]> mask;
  if (s.nMask > 0) {
    mask = Allocate<PIXEL>(n);
    if (!mask) return E_OUTOFMEMORY;
    hr = m_fnGenMaskImageSRGB(pixelBufferSrc, edge.get(), mask.get(), info.dBound, s.nMask);
    if (hr != S_OK) return hr;
  }

  int nGray = s.nOutputDiffGrayLevel;
  if (pixelBufferSrc.nColorDepth > 8) nGray <<= (pixelBufferSrc.nColorDepth - 8);
  // A flat image has no bound: its edge is not scaled into the grey output.
  const double dScale = info.dBound != 0 ? (B - nGray) / info.dBound : 0.0;
  for (size_t i = 0; i < n; ++i)
    Y[i] = SharpenedLuma(Y[i], edge[i], mask ? mask[i] : 0, s, info.dThreshold, dScale, nGray, B);

  if (s.nOutputMode == SHARP_DEFAULT_OUTPUT) {
    hr = m_fnYUVToRGB(luma, yuv.u, yuv.v, target);
  } else if (static_cast<unsigned>(s.nOutputMode) <= SHARP_DIFF_MASK_OUTPUT) {
    hr = m_fnToGrayOutput(luma, target);
  } else {
    DebugMsg("CSharpness : SetSharpeness incorrect output mode \n");
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  DebugMsg("CSharpness End : %ld Seconds \n", static_cast<long>(seconds.count()));
  DebugMsg("CSharpness End \n");
  return hr;
}

HRESULT CSharpness::GetResizeSharpSetting(int nSrcWidth, int nSrcHeight, int nDstWidth, int nDstHeight,
                                          tagSharpenSetting& sharp) {
  const int64_t nSrcArea = static_cast<int64_t>(nSrcWidth) * nSrcHeight;
  const int64_t nDstArea = static_cast<int64_t>(nDstWidth) * nDstHeight;
  if (nSrcArea <= 0 || nDstArea <= 0) {
    DebugMsg("CSharpness : GetResizeSharpSetting incorrect input parameter \n");
    return E_FAIL;
  }
  sharp = tagSharpenSetting{};
  sharp.nAmount = 25;
  sharp.fMidRadius = 8.0f;
  const double x = static_cast<double>(nDstArea) / static_cast<double>(nSrcArea);
  sharp.fRadius = x <= 1 ? 5.0f : x <= 4 ? 7.0f : x <= 16 ? 9.0f : 11.0f;
  return S_OK;
}
