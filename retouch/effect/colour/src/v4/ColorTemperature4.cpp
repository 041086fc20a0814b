/*
 * Turns a change of white point into a 3 x 3 matrix, applies it to pixels on the CPU or through
 * OpenCL, and works back from a picked colour or a whole image to a temperature and tint. The
 * pixel passes read the matrix and the blue table from CWhiteBalanceData, which must be filled
 * before they run. The dropper and the automatic estimate share one route: white point to XYZ, to
 * cone responses, scaled per cone, back to XYZ, then to temperature and tint.
 */
#include "retouch/effect/colour/ColorTemperature4.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "../WhiteBalanceMath.h"
#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "imaging/common/MatrixCalculation.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"

namespace {

// Both the last index of the blue table and the highest level a pixel can take.
constexpr int kTableMax = CWhiteBalanceData::kTableSize - 1;

void Identity(double M[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[i][j] = i == j ? 1.0 : 0.0;
}

// The counter must be wider than WORD: a WORD would wrap at the last level and the loop would not
// end.
void IdentityTable(WORD* pwTable) {
  for (int j = 0; j <= kTableMax; ++j) pwTable[j] = static_cast<WORD>(j);
}

// trunc(x + 0.5) limited to 0 .. dLimit, an integer (NaN reads 0). Clamped
// before the cut, without branches: the cut of the clamped value is the
// clamp of the cut.
inline int Level(double x, double dLimit) {
  // The argument order matters: std::max returns its first argument when the comparison fails, so
  // NaN becomes 0.0 here; swapped, it would reach the cast, which is undefined for it. An x of
  // 99.5 gives 100, and -3 gives 0.
  return static_cast<int>(std::min(dLimit, std::max(0.0, x + 0.5)));
}

// One pixel of the pass; source and destination may be the same pixel.
template <bool bBlueTable>
inline void AdaptPixel(const double (&m)[3][3], double nLimit, const WORD* pwBlue, const PIXEL* s, PIXEL* d) {
  // Pixels are stored B, G, R while the matrix works on R, G, B. All three channels are read
  // before one is written, which is what allows source and destination to coincide.
  const double R = s[2], G = s[1], B = s[0];
  const int r = Level(m[0][0] * R + m[0][1] * G + m[0][2] * B, nLimit);
  const int g = Level(m[1][0] * R + m[1][1] * G + m[1][2] * B, nLimit);
  const int b = Level(m[2][0] * R + m[2][1] * G + m[2][2] * B, nLimit);
  // b lies within 0 .. nLimit and nLimit is at most kTableMax, so the lookup stays inside the
  // table.
  d[0] = bBlueTable ? pwBlue[b] : static_cast<PIXEL>(b);
  d[1] = static_cast<PIXEL>(g);
  d[2] = static_cast<PIXEL>(r);
}

// Checks one stripe's inputs and runs AdaptPixel over it. An empty rectangle succeeds before the
// effect data is looked at, and a missing table is an error only in the instantiation that reads
// it.
template <bool bBlueTable>
HRESULT AdaptStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CColorTemperature4::StripeParam* pParam,
                    const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                    int nDstStep) {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam);
  if (rcSrc.left >= rcSrc.right || rcSrc.top >= rcSrc.bottom) return S_OK;
  const CWhiteBalanceData* pData = pParam->pWBData;
  _ChkPtrRtn_(pData);
  const WORD* pwBlue = pData->p_blue_correction_table;
  if (bBlueTable) _ChkPtrRtn_(pwBlue);
  // The table has 65536 levels, and 16-bit pixels hold no more.
  const double nLimit = std::clamp(pParam->nChannelBoundary, 0, kTableMax);
  const double(&m)[3][3] = pData->dTransformMatrix;
  return ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [&m, nLimit, pwBlue](const PIXEL* s, PIXEL* d) {
                              AdaptPixel<bBlueTable>(m, nLimit, pwBlue, s, d);
                            });
}

// Compares the id before the down-cast, so null and data belonging to another effect both come
// back as null, which the callers turn into E_INVALIDARG.
const CWhiteBalanceData* WhiteBalanceData(const CBaseEffectData* pWBData) {
  return pWBData && pWBData->nSettingID == CWhiteBalanceSetting::kSettingID
             ? static_cast<const CWhiteBalanceData*>(pWBData)
             : nullptr;
}

}  // namespace

// ---- adaptation ----

HRESULT CColorTemperature4::m_fnGetChromaticAdaptationTransformMatrix(const double* XYZSource,
                                                                     const double* XYZTarget,
                                                                     double TransformMatrix[3][3],
                                                                     WORD* pwBlueTable, bool bBuildTable) const {
  // Builds the matrix that takes colours seen under the source white to the target white: into
  // cone space, one gain per cone, and back. The optional blue table is derived from the same
  // gains, so matrix and table belong together and must not be mixed between calls.
  _ChkPtrRtn_(XYZSource);
  _ChkPtrRtn_(XYZTarget);
  _ChkPtrRtn_(TransformMatrix);
  double src[3], tgt[3], D[3] = {};
  wbmath::MatVec(m_pCATMatrix, XYZSource, src);
  wbmath::MatVec(m_pCATMatrix, XYZTarget, tgt);
  bool bDegenerate = false;
  for (int k = 0; k < 3; ++k) {
    // A source response near zero cannot be divided by; its gain stays 0 and the flag sends the
    // call to the identity result below.
    if (std::fabs(src[k]) < wbmath::kEpsilon)
      bDegenerate = true;
    else
      D[k] = tgt[k] / src[k];
  }
  // The short circuit keeps D[1] from being a zero divisor in the last test. The fallback reports
  // S_OK with an identity matrix, and overwrites a given table even when bBuildTable is false, so
  // no stale curve stays beside the new matrix.
  if (bDegenerate || std::fabs(D[1]) < wbmath::kEpsilon || std::fabs(D[2] / D[1]) < wbmath::kEpsilon) {
    Identity(TransformMatrix);
    if (pwBlueTable) IdentityTable(pwBlueTable);
    return S_OK;
  }
  // Normalises the gains so the smallest is 1, then limits the weighted brightness e to 1 .. 1.2.
  // Gains of (2, 1.5, 1) give e = 0.6 + 0.9 + 0.1 = 1.6, so scale is 0.75 and the gains become
  // (1.5, 1.125, 0.75).
  const double dMin = std::min({D[0], D[1], D[2]});
  for (double& d : D) d /= dMin;
  const double e = 0.3 * D[0] + 0.6 * D[1] + 0.1 * D[2];
  const double scale = e < 1 ? 1 / e : e > 1.2 ? 1.2 / e : 1.0;
  for (double& d : D) d *= scale;
  if (bBuildTable && pwBlueTable) {
    const double D2 = D[2];
    // The curve is needed only when blue has the smallest gain and that gain darkens it, since
    // full blue would then no longer reach the top level.
    if (D2 < 1 && D2 < D[0] && D2 < D[1]) {
      const double knee = kBlueTableKnee * D2 * kTableMax;
      for (int j = 0; j <= kTableMax; ++j) {
        // Near black the lift is about D2, which cancels the division and leaves the level almost
        // unchanged. The fourth power raises it to 1 at the knee, and from there on the level is
        // divided by D2. With D2 = 0.75, a level of 49152 past the knee maps to 65536 and is held
        // at 65535.
        const double g = j / knee;
        const double lift = std::min(1.0, g * g * g * g) * (1 - D2) + D2;
        const double v = lift * (j / D2) + 0.5;
        // The limit is tested before the cast to WORD: level 65535 with D2 = 0.75 gives 87380.5,
        // which would wrap to a dark value.
        pwBlueTable[j] = static_cast<WORD>(v >= kTableMax ? kTableMax : static_cast<int>(v));
      }
    } else {
      IdentityTable(pwBlueTable);
    }
  }
  // Multiplying row i by D[i] is the same as a diagonal gain matrix applied after the cone matrix,
  // so the product below reads right to left: to cones, gain, back.
  double DM[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) DM[i][j] = D[i] * m_pCATMatrix[i][j];
  wbmath::MatMul(m_pCATInverseMatrix, DM, TransformMatrix);
  return S_OK;
}

// The brightness scale is already inside the matrix, so the separate gain is reported as 1, and it
// is set before the call that may fail. No blue table is built on this path.
HRESULT CColorTemperature4::m_fnGetChromaticAdaptationTransformMatrix(const double* XYZSource,
                                                                     const double* XYZTarget,
                                                                     double TransformMatrix[3][3],
                                                                     double* pdGain) const {
  if (pdGain) *pdGain = 1.0;
  return m_fnGetChromaticAdaptationTransformMatrix(XYZSource, XYZTarget, TransformMatrix, nullptr, false);
}

// Passing a table is what requests the curve; with null only the matrix is produced.
HRESULT CColorTemperature4::m_fnAdaptWhites(const double* XYZSource, const double* XYZTarget, double M[3][3],
                                            double* pdGain, WORD* pwBlueTable) const {
  if (pdGain) *pdGain = 1.0;
  return m_fnGetChromaticAdaptationTransformMatrix(XYZSource, XYZTarget, M, pwBlueTable, pwBlueTable != nullptr);
}

// The unnamed flag has no influence here; the call goes on to the overload without it.
HRESULT CColorTemperature4::GenerateTransformMatrixProPhotoRGB(const CWhiteBalanceSetting& setting,
                                                               double dRGBTransform[3][3], bool) const {
  return GenerateTransformMatrixProPhotoRGB(setting, dRGBTransform);
}

// ---- pixel passes ----

HRESULT CColorTemperature4::ApplyTemperatureMatrixMultiplyProPhotoRGB_DCRAW_Accelerator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const StripeParam* pParam, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  // Writes blue as the matrix gives it, without a table lookup, so this routine also works when
  // the data holds no table.
  return AdaptStripe<false>(pSrcBGR, pDstBGR, pParam, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep);
}

// Sends blue through the correction table after the matrix; a null table makes the stripe fail.
HRESULT CColorTemperature4::ApplyTemperatureMatrixMultiplyProPhotoRGB_Other_Accelerator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const StripeParam* pParam, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  return AdaptStripe<true>(pSrcBGR, pDstBGR, pParam, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep);
}

// Checks the data's id and both buffers, then runs one stripe routine over the source's extent.
// The destination may be larger than the source, but not smaller.
HRESULT CColorTemperature4::TemperatureMatrixMultiplyProPhotoRGB(const tagPixelBuffer& pixelBufferSrc,
                                                                 tagPixelBuffer& pixelBufferDst,
                                                                 CBaseEffectData* pWBData) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pWBData);
  const CWhiteBalanceData* pData = WhiteBalanceData(pWBData);
  if (!pData) return E_INVALIDARG;
  // Every stripe walks the source's extent in both buffers.
  if (pixelBufferDst.nWidth < pixelBufferSrc.nWidth || pixelBufferDst.nHeight < pixelBufferSrc.nHeight)
    return E_INVALIDARG;
  // The parameter block is a local that points at the caller's data, so stripes may use it only
  // while this call runs.
  const StripeParam param{pixelBufferSrc.nChannelBoundary, pData};
  // The source type decides whether blue goes through the table; types other than
  // RAWDATA_SRC_DCRAW therefore need the table to exist.
  const auto fnRoutine = pixelBufferSrc.rawInfo.eRawDataSrcType == RAWDATA_SRC_DCRAW
                             ? &CColorTemperature4::ApplyTemperatureMatrixMultiplyProPhotoRGB_DCRAW_Accelerator_ROIProc
                             : &CColorTemperature4::ApplyTemperatureMatrixMultiplyProPhotoRGB_Other_Accelerator_ROIProc;
  // The block form on this thread addresses each buffer's rows by its own
  // stride: the source's would step a destination with shorter rows past its
  // end.
  return RunStripes<CColorTemperature4, StripeParam>(this, fnRoutine, pixelBufferSrc, pixelBufferDst, &param);
}

// Runs the same matrix on the device buffers. The table is bound as a kernel argument for each
// source type, so it is required here even where the CPU pass would do without it.
HRESULT CColorTemperature4::TemperatureMatrixMultiplyProPhotoRGB_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                                     tagPixelBuffer& pixelBufferDst,
                                                                     CBaseEffectData* pWBData) const {
  _ChkPtrRtn_(pWBData);
  const CWhiteBalanceData* pData = WhiteBalanceData(pWBData);
  if (!pData) return E_INVALIDARG;
  _ChkPtrRtn_(pData->p_blue_correction_table);
  // The kernel reads pixel i at element 4i of both buffers: packed rows of
  // equal geometry only.
  const int nWidth = pixelBufferSrc.nWidth, nHeight = pixelBufferSrc.nHeight;
  if (pixelBufferSrc.nStride != 4 * nWidth || pixelBufferDst.nStride != 4 * nWidth ||
      pixelBufferDst.nWidth != nWidth || pixelBufferDst.nHeight != nHeight)
    return E_INVALIDARG;
  float m[9];
  // Flattens the matrix row by row and narrows it to float: i = 5 is row 1, column 2.
  for (int i = 0; i < 9; ++i) m[i] = static_cast<float>(pData->dTransformMatrix[i / 3][i % 3]);
  // Declared outside the try block so that the release at the end is also reached after a
  // runtime_error.
  cl_mem table = nullptr;
  HRESULT hr = S_OK;
  try {
    table = ocl::oclBuf::R(pData->p_blue_correction_table, CWhiteBalanceData::kTableSize);
    if (!table || !pixelBufferSrc.pOclMem || !pixelBufferDst.pOclMem) {
      hr = ocl::kDeviceFailure;
    } else {
      const int n = nWidth * nHeight;
      if (n > 0) {
        ocl::oclKernel* kernel = ocl::oclGetKernel("ColorTemperature.cl", "colorTemperature");
        // Arguments are state held by the kernel object, so the lock has to span the SetArg calls
        // and the run; otherwise another thread could replace an argument in between.
        std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
        cl_mem src = pixelBufferSrc.pOclMem, dst = pixelBufferDst.pOclMem;
        kernel->SetArg(0, &src);
        kernel->SetArg(1, &dst);
        kernel->SetArg(2, &n);
        for (int i = 0; i < 9; ++i) kernel->SetArg(3 + i, &m[i]);
        kernel->SetArg(12, &table);
        // Rounds the work size up to a multiple of the group size 16: 100 pixels give 112 work
        // items. The true count goes in as argument 2, since the surplus items have no pixel of
        // their own.
        const size_t global[1] = {(static_cast<size_t>(n) + 15) / 16 * 16};
        const size_t local[1] = {16};
        kernel->SetDimensionAndSize(1, global, local);
        kernel->Run(true, true);
      }
    }
  } catch (const std::runtime_error& e) {
    DebugMsg("[CColorTemperature4::TemperatureMatrixMultiplyProPhotoRGB_OCL] runtime_error (%s)", e.what());
    hr = ocl::kDeviceFailure;
  }
  if (table) clReleaseMemObject(table);
  return hr;
}

// ---- dropper ----

HRESULT CColorTemperature4::GetDropperWhiteBalanceProPhotoRGB(const double* dropper_rgb,
                                                              double dWhitePointTemperature, double dWhitePointTint,
                                                              double& dTemperature, double& dTint, int) const {
  // Finds the white point under which the picked colour would be neutral, by moving the current
  // white point by the pick's deviation from D50 in cone space. Rejected input leaves dTemperature
  // and dTint untouched, while a later failure sets them to the current white point and returns
  // E_FAIL.
  _ChkPtrRtn_(dropper_rgb);
  if (!wbmath::IsUsableWhitePoint(dWhitePointTemperature, dWhitePointTint) ||
      !wbmath::IsUsableDropperColour(dropper_rgb))
    return E_INVALIDARG;
  double ref[3], xyz[3], pick[3];
  wbmath::MatVec(m_pCATMatrix, wbmath::kD50White, ref);
  wbmath::MatVec(wbmath::kProPhotoToXYZ, dropper_rgb, xyz);
  wbmath::MatVec(m_pCATMatrix, xyz, pick);
  // Each entry is pick[k] / ref[k] times the product of the three ref values, which avoids a
  // division. That common factor scales the result evenly and leaves its chromaticity alone. A
  // pick proportional to D50 gives three equal entries, so the solved colour keeps the
  // chromaticity of the current white point.
  const double g[3] = {pick[0] * ref[1] * ref[2], pick[1] * ref[0] * ref[2], pick[2] * ref[0] * ref[1]};
  double wp[3], lms[3];
  HRESULT hr = m_fnCorColorTemptoXYZNew(dWhitePointTemperature, dWhitePointTint, wp);
  if (hr == S_OK) {
    wbmath::MatVec(m_pCATMatrix, wp, lms);
    for (int k = 0; k < 3; ++k) lms[k] *= g[k];
    double inverse[3][3], solved[3];
    hr = InverseMatrix(&m_pCATMatrix[0][0], &inverse[0][0]);
    if (hr == S_OK) {
      wbmath::MatVec(inverse, lms, solved);
      // Solved into locals so that a failed solve cannot leave half a result in the outputs.
      double T = 0, N = 0;
      hr = m_fnXYZtoCorColorTempNew(solved, &T, &N);
      if (hr == S_OK) {
        dTemperature = T;
        dTint = N;
        return S_OK;
      }
    }
  }
  dTemperature = dWhitePointTemperature;
  dTint = dWhitePointTint;
  return E_FAIL;
}

// ---- automatic white balance ----

void CColorTemperature4::ThreeDimensionalLinearTransform(const double matrix[3][3], const double* src, double* dst) {
  wbmath::MatVec(matrix, src, dst);
}

// Estimates per-cone multipliers that bring the image's summed colour to the target white,
// relative to the middle cone. transform_matrix must take pixel R, G, B straight to the cone space
// in which target_white_point is given. An algorithm other than the two handled is refused before
// the buffer is checked.
HRESULT CColorTemperature4::MultiplierEstimation(const tagPixelBuffer& pixelBuffer, const double* target_white_point,
                                                 const double transform_matrix[3][3],
                                                 AutoWhiteBalanceAlgorithm eAlgorithm, double* multiplier) const {
  _ChkPtrRtn_(transform_matrix);
  _ChkPtrRtn_(target_white_point);
  _ChkPtrRtn_(multiplier);
  if (eAlgorithm != GREY_WORLD && eAlgorithm != WEIGHTED_BRIGHTNESS) return E_NOTIMPL;
  _ChkPtrRtn_(pixelBuffer.pBuffer);
  // A negative size counts as empty; the sums then stay 0 and the multipliers end up as 1.
  const int W = std::max(pixelBuffer.nWidth, 0), H = std::max(pixelBuffer.nHeight, 0);
  const int nStep = pixelBuffer.nChannelNumber;
  auto forEachCone = [&](auto fn) {
    for (int y = 0; y < H; ++y) {
      // Widened before the multiplication so that the offset of a late row in a large image does
      // not overflow int.
      const PIXEL* p = pixelBuffer.pBuffer + static_cast<std::ptrdiff_t>(y) * pixelBuffer.nStride;
      for (int x = 0; x < W; ++x, p += nStep) {
        const double rgb[3] = {static_cast<double>(p[2]), static_cast<double>(p[1]), static_cast<double>(p[0])};
        double lms[3];
        wbmath::MatVec(transform_matrix, rgb, lms);
        fn(lms);
      }
    }
  };
  double sum[3] = {};
  if (eAlgorithm == GREY_WORLD) {
    forEachCone([&sum](const double* lms) {
      for (int k = 0; k < 3; ++k) sum[k] += lms[k];
    });
  } else {
    // One bin per unit of the summed cone responses: a boundary of 255 gives 765 bins. Sums
    // outside that range go to the first or last bin.
    const int nBins = 3 * std::max(pixelBuffer.nChannelBoundary, 0);
    // The brightest percent of the pixels lies at or above the threshold.
    double threshold = nBins;
    if (nBins > 0) {
      std::unique_ptr<int64_t[]> histogram_count(new (std::nothrow) int64_t[nBins]());
      _ChkPtrRtnNoMemory_(histogram_count);
      forEachCone([&](const double* lms) {
        const double D = lms[0] + lms[1] + lms[2] + 0.5;
        const int bin = D <= 0 ? 0 : D >= nBins ? nBins - 1 : static_cast<int>(D);
        histogram_count[bin]++;
      });
      const int64_t nPixels = static_cast<int64_t>(W) * H;
      int64_t accumulated = 0;
      for (int i = nBins - 1; i >= 0; --i) {
        accumulated += histogram_count[i];
        // Walks down from the brightest bin until more than one percent is collected: with 1000
        // pixels it stops at the bin holding the 11th brightest.
        if (accumulated * 100 > nPixels) {
          threshold = i;
          break;
        }
      }
    }
    forEachCone([&](const double* lms) {
      const double D = lms[0] + lms[1] + lms[2];
      // Brighter pixels weigh more, but the brightest percent is almost removed so that highlights
      // do not dominate. With a threshold of 600, a sum of 500 weighs 250000 and a sum of 700 only
      // 4.9.
      const double w = D * D * (D >= threshold ? 1e-5 : 1.0);
      for (int k = 0; k < 3; ++k) sum[k] += lms[k] * w;
    });
  }
  const double* T = target_white_point;
  // A black image has no M response to relate the others to.
  if (std::fabs(T[0]) < wbmath::kEpsilon || std::fabs(T[1]) < wbmath::kEpsilon || std::fabs(T[2]) < wbmath::kEpsilon ||
      std::fabs(sum[0]) < wbmath::kEpsilon || std::fabs(sum[1]) < wbmath::kEpsilon ||
      std::fabs(sum[2]) < wbmath::kEpsilon) {
    multiplier[0] = multiplier[1] = multiplier[2] = 1.0;
    return S_OK;
  }
  // The sums need no division by pixel count or total weight, because it cancels in the ratios.
  // Sums of (2, 1, 0.5) times the target give multipliers (0.5, 1, 2).
  const double m = sum[1] / T[1];
  multiplier[0] = m / (sum[0] / T[0]);
  multiplier[1] = 1.0;
  multiplier[2] = m / (sum[2] / T[2]);
  return S_OK;
}

// Uses the class's cone matrix, ProPhoto input and the D50 white.
HRESULT CColorTemperature4::GetAutoWhiteBalance(const tagPixelBuffer& pixelBuffer, int nWhitePointTemperature,
                                                int nWhitePointTint, double* p_temperature, double* p_tint) const {
  return GetAutoWhiteBalance(pixelBuffer, nWhitePointTemperature, nWhitePointTint, m_pCATMatrix,
                             wbmath::kProPhotoToXYZ, wbmath::kD50White, p_temperature, p_tint);
}

// Estimates the image's cast, moves the given white point by it, and limits the resulting
// temperature and tint by source type. The three transforms must agree: white_xyz and the input
// matrix both refer to the same XYZ space.
HRESULT CColorTemperature4::GetAutoWhiteBalance(const tagPixelBuffer& pixelBuffer, int nWhitePointTemperature,
                                                int nWhitePointTint, const double transform_to_target_from_xyz[3][3],
                                                const double transform_to_xyz_from_input[3][3],
                                                const double* white_xyz, double* p_temperature,
                                                double* p_tint) const {
  _ChkPtrRtn_(transform_to_target_from_xyz);
  _ChkPtrRtn_(transform_to_xyz_from_input);
  _ChkPtrRtn_(p_temperature);
  _ChkPtrRtn_(p_tint);
  _ChkPtrRtn_(white_xyz);
  double C[3][3], white[3];
  wbmath::MatMul(transform_to_target_from_xyz, transform_to_xyz_from_input, C);
  wbmath::MatVec(transform_to_target_from_xyz, white_xyz, white);
  double multiplier[3] = {1, 1, 1};
  _ChkHrRtn_(MultiplierEstimation(pixelBuffer, white, C, WEIGHTED_BRIGHTNESS, multiplier));
  double wp[3], lms[3];
  _ChkHrRtn_(m_fnCorColorTemptoXYZNew(nWhitePointTemperature, nWhitePointTint, wp));
  wbmath::MatVec(transform_to_target_from_xyz, wp, lms);
  // Dividing moves the white point towards the cast: a first cone twice too strong has multiplier
  // 0.5, which doubles that response. If one multiplier is near zero, none is applied.
  if (std::fabs(multiplier[0]) >= wbmath::kEpsilon && std::fabs(multiplier[1]) >= wbmath::kEpsilon &&
      std::fabs(multiplier[2]) >= wbmath::kEpsilon)
    for (int k = 0; k < 3; ++k) lms[k] /= multiplier[k];
  double inverse[3][3], solved[3];
  _ChkHrRtn_(InverseMatrix(&transform_to_target_from_xyz[0][0], &inverse[0][0]));
  wbmath::MatVec(inverse, lms, solved);
  m_fnXYZtoCorColorTempNew(solved, p_temperature, p_tint);
  // References to the outputs, so the clamps below change the caller's values in place.
  double& T = *p_temperature;
  double& N = *p_tint;
  switch (pixelBuffer.rawInfo.eRawDataSrcType) {
    case RAWDATA_SRC_DCRAW:
    case RAWDATA_SRC_SDK: {
      T = std::clamp(T, 2500.0, 8000.0);
      // The tint range widens to take in a white point already outside it, up to 105: a tint of 90
      // gives -75 .. 90, and 200 gives -75 .. 105.
      double lo = -75, hi = 75;
      if (nWhitePointTint > 75) hi = std::min(nWhitePointTint, 105);
      if (nWhitePointTint < -75) lo = std::max(nWhitePointTint, -105);
      N = std::clamp(N, lo, hi);
      break;
    }
    case RAWDATA_SRC_JPEG: {
      const double a = std::fabs(N);
      // The temperature range narrows as the tint grows, and the pieces meet at 30 and 60. A tint
      // of 45 gives 2605 .. 16250.
      if (a <= 30)
        T = std::clamp(T, 2353.0, 20000.0);
      else if (a <= 60)
        T = std::clamp(T, 2353 + 504 * (a - 30) / 30, 20000 - 7500 * (a - 30) / 30);
      else
        T = std::clamp(T, 2857.0, 12500.0);
      // Tests the temperature clamped just above, so the two steps must stay in this order. The
      // upper tint limit falls from 90 to 60 as the temperature drops from 4355 to 3854; at 4104.5
      // it is 75.
      if (T >= 4355)
        N = std::clamp(N, -90.0, 90.0);
      else if (T >= 3854)
        N = std::clamp(N, -90.0, 60 + 30 * (T - 3854) / 501);
      else
        N = std::clamp(N, -90.0, 60.0);
      break;
    }
    // Other source types keep the estimate without limits.
    default:
      break;
  }
  return S_OK;
}
