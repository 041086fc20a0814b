/*
 * Measures how far one buffer departs from a reference, using two sums gathered in a single pass
 * over the first three of a pixel's four samples. EvalMSE and EvalNMSE turn the sums into a mean
 * and a ratio, while EvalRMSE builds on EvalMSE and EvalPSNR on EvalRMSE. The result is 0 for an
 * empty reference and also when an error code comes back.
 */
#include "retouch/common/Evaluation.h"

#include <cmath>
#include <cstdint>

#include "imaging/common/RetouchAssert.h"

namespace {

// Sums of squared differences and of the reference's squares.
struct Sums {
  double dDiff = 0;
  double dEnergy = 0;
};

// Rows are taken as packed, nWidth * 4 samples apart, and both buffers are walked with ref's size,
// so cmp must hold at least as many pixels.
HRESULT Accumulate(const tagPixelBuffer& ref, const tagPixelBuffer& cmp, Sums& sums) {
  if (ref.nWidth <= 0 || ref.nHeight <= 0) return S_OK;
  // A buffer without samples has none to read: E_POINTER with the output 0,
  // where reading through the null pointer would end the process.
  _ChkPtrRtn_(ref.pBuffer);
  _ChkPtrRtn_(cmp.pBuffer);
  const size_t rowSamples = static_cast<size_t>(ref.nWidth) * 4;
  for (int y = 0; y < ref.nHeight; ++y) {
    const PIXEL* a = ref.pBuffer + y * rowSamples;
    const PIXEL* b = cmp.pBuffer + y * rowSamples;
    for (int x = 0; x < ref.nWidth; ++x, a += 4, b += 4)
      for (int c = 0; c < 3; ++c) {
        const double d = static_cast<double>(int32_t(a[c]) - int32_t(b[c]));
        sums.dDiff += d * d;
        // The cast comes before the product, as 65535 * 65535 would overflow a 32-bit int.
        sums.dEnergy += static_cast<double>(a[c]) * a[c];
      }
  }
  return S_OK;
}

}  // namespace

HRESULT EvalMSE(const tagPixelBuffer& pixelBufferRef, tagPixelBuffer& pixelBufferCmp, double& dResult) {
  dResult = 0;
  Sums sums;
  const HRESULT hr = Accumulate(pixelBufferRef, pixelBufferCmp, sums);
  if (hr != S_OK) return hr;
  const int64_t pixels = pixelBufferRef.nWidth > 0 && pixelBufferRef.nHeight > 0
                             ? int64_t(pixelBufferRef.nWidth) * pixelBufferRef.nHeight
                             : 0;
  // One pixel with differences 1, 2 and 2 gives 9 / 3 = 3.
  if (pixels) dResult = sums.dDiff / (static_cast<double>(pixels) * 3);
  return S_OK;
}

HRESULT EvalNMSE(const tagPixelBuffer& pixelBufferRef, tagPixelBuffer& pixelBufferCmp, double& dResult) {
  dResult = 0;
  Sums sums;
  const HRESULT hr = Accumulate(pixelBufferRef, pixelBufferCmp, sums);
  if (hr != S_OK) return hr;
  if (sums.dEnergy != 0 && pixelBufferRef.nHeight > 0) dResult = sums.dDiff / sums.dEnergy;
  return S_OK;
}

HRESULT EvalRMSE(const tagPixelBuffer& pixelBufferRef, tagPixelBuffer& pixelBufferCmp, double& dResult) {
  const HRESULT hr = EvalMSE(pixelBufferRef, pixelBufferCmp, dResult);
  dResult = std::sqrt(dResult);
  return hr;
}

HRESULT EvalPSNR(const tagPixelBuffer& pixelBufferRef, tagPixelBuffer& pixelBufferCmp, double& dResult) {
  double rmse = 0;
  const HRESULT hr = EvalRMSE(pixelBufferRef, pixelBufferCmp, rmse);
  // A zero error cannot be a divisor, so equal images report 0; a boundary of 65535 with an error
  // of 655.35 gives 40.
  dResult = rmse == 0 ? 0 : 20.0 * std::log10(pixelBufferRef.nChannelBoundary / rmse);
  return hr;
}
