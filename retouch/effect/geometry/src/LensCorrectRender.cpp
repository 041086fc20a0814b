// Lens correction's entry points: the tile renderer in double precision, the
// input bounds of a tile, the automatic crop, warped markers and masks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "retouch/common/ImageInterpolation.h"
#include "imaging/effect/StripeJob.h"
#include "retouch/effect/geometry/LensCorrect.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "platform/MachineMemory.h"

namespace {

// Finds, for an output position, the source position it is taken from: the automatic distortion
// table scales the distance from the image centre, then the manual perspective and distortion are
// applied. The tile renderer, the input bounds, the crop search and the mask transform share this
// path, while markers use the parameters directly and can also go forward. m_fnPrepare must run
// before a table is looked up, because it builds the tables and sets the flags that say which
// stages apply. Tables and manual settings are members of the object, so the public entry points
// hold m_mutexCalls from preparation to the last lookup.
bool IsActive(const tagLensCorrectParams& p) {
  return (p.dParam1 != 0.0 || p.dParam2 != 0.0 || p.dParam3 != 0.0) && p.dScale > 0.0;
}

// The sensor ratio of the first profile in [0, 1] (a ratio that is not a
// number counts as 1: nothing to resample).
double SensorRatio(const tagLensCorrectSetting& s) {
  double r = s.autoSetting1.dSrcSensorFactor / s.autoSetting1.dDstSensorFactor;
  // Written as a negated comparison so that 0/0 and a division by zero land here too. For example
  // 24/36 gives 0.667 and is kept, while 36/24 gives 1.5 and becomes 1.
  if (!(r < 1.0)) r = 1.0;
  if (r < 0.0) r = 0.0;
  return r;
}

// In double: a width of INT_MAX has a centre too.
double Centre(int n) { return (n + 1.0) * 0.5 - 1; }

// A coordinate or length made int the way the casts did (toward zero),
// held to int's range; one that is not a number gives 0.
int ToInt(double v) {
  if (!(v == v)) return 0;
  // The limits are compared before the cast, because casting a double outside int's range is
  // undefined in C++.
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// Whether a picture of w x h pixels can exist: it has pixels, and its
// 16-bit BGRA pixels fit in the machine's memory (the engines' rule). Only
// such a picture has a crop to search for; the search's work grows with
// its edge.
HRESULT PictureFits(int w, int h) {
  if (w <= 0 || h <= 0) return E_INVALIDARG;
  constexpr uint64_t kPixelBytes = 4 * sizeof(PIXEL);
  // The product of two positive ints fits in 64 bits, and dividing the memory size avoids
  // multiplying by the pixel size. With 8-byte pixels and 8 GiB the limit is 2^30 pixels, so 32768
  // x 32768 just passes.
  return uint64_t(w) * uint64_t(h) <= vxsys::MachineMemoryBytes() / kPixelBytes ? S_OK : E_OUTOFMEMORY;
}

template <class T>
T Clamp(T v, T lo, T hi) {
  // A value that is not a number fails both comparisons and comes back unchanged, so callers that
  // cast the result to an index must reject it first.
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

// Rebuilds the members the mappings read; the callers here hold m_mutexCalls. With bAllTables
// false the colour and vignette stages stay off, which suits callers that need geometry alone. The
// result covers the automatic tables, not the manual set-up.
HRESULT CLensCorrect::m_fnPrepare(int w, int h, double cx, double cy, const CLensCorrectSetting& setting,
                                  bool bAllTables, LensCorrectEffects& manual, LensAutoStages& automatic) {
  const tagLensCorrectSetting& s = setting.m_LensCorrectSetting;
  const tagAutoLensCorrectSetting& a1 = s.autoSetting1;
  const tagAutoLensCorrectSetting& a2 = s.autoSetting2;
  const double ratio = SensorRatio(s);
  // R is the distance from the centre to a corner pixel and Rn the shorter half side. For 4001 x
  // 3001 the centre is (2000, 1500), so R is 2500 and Rn is 1500.
  const double R = std::sqrt(cx * cx + cy * cy), Rn = std::min(cx, cy);
  m_dTableRadius = R;
  HRESULT hr = S_OK;
  // The flags start clear because build leaves the table pointer of an inactive stage alone.
  // Readers must go by the flag: a pointer that is not null may belong to an earlier call.
  automatic = LensAutoStages();
  auto build = [&](const tagLensCorrectParams& p1, const tagLensCorrectParams& p2, bool bInverse, double*& pTable,
                   bool& bStage) {
    // The first profile alone decides whether a stage runs; the second is just passed along to the
    // table builder.
    if (!IsActive(p1)) return;
    // Failures are negative, so joining the codes with OR keeps the sign of any failure. The
    // joined value is good for a sign test, not for telling which table failed.
    hr |= bInverse ? m_fnCalRadialVector_Inv(R, Rn, p1, p2, ratio, pTable)
                   : m_fnCalRadialVector(R, p1, p2, ratio, pTable);
    bStage = pTable != nullptr;
  };
  build(a1.DistortParams, a2.DistortParams, true, m_pdAutoDistortionTable, automatic.bDistortion);
  if (bAllTables) {
    build(a1.CARedParams, a2.CARedParams, true, m_pdAutoCARedTable, automatic.bCARed);
    build(a1.CABlueParams, a2.CABlueParams, true, m_pdAutoCABlueTable, automatic.bCABlue);
    build(a1.VignetteParams, a2.VignetteParams, false, m_pdVignetteTable, automatic.bVignette);
  }
  // A projection that could never be computed leaves its flag clear; the
  // rest of the correction still applies.
  m_fnGetMLCInfo(w, h, cx, cy, setting, manual);
  return hr;
}

// Takes x and y in whole-image coordinates; inLeft and inTop turn a source position into one of
// the tile. Green's position is found first, and red, blue, alpha and the vignette gain all derive
// from it.
void CLensCorrect::m_fnCorrectPixel(const PIXEL* pSrc, int nSrcW, int nSrcH, int nSrcStride, double x, double y,
                                    const LensCorrectEffects& manual, const LensAutoStages& automatic, double inLeft,
                                    double inTop, PIXEL nFillAlpha, PIXEL* pDst) const {
  const double cx = m_dCenterX, cy = m_dCenterY;
  if (automatic.bDistortion) {
    // The table yields a factor for the offset from the centre, so the direction is kept. An
    // offset of (300, 400) has radius 500; a factor of 1.02 moves it to (306, 408).
    const double f = m_fnLookup(m_pdAutoDistortionTable, Radius(x - cx, y - cy));
    x = cx + (x - cx) * f;
    y = cy + (y - cy) * f;
  }
  double gx = x, gy = y;
  m_fnGetReferencePoint_Backward(x, y, manual.bPerspective, manual.bDistortion, cx, cy, gx, gy);
  double tx = gx - inLeft, ty = gy - inTop;
  // Negated so that a position that is not a number is filled as well. Less than one pixel outside
  // still counts as inside: in a tile 100 wide, -0.6 and 99.7 are accepted and -1 is not.
  if (!(tx > -1.0 && tx < nSrcW && ty > -1.0 && ty < nSrcH)) {
    pDst[0] = pDst[1] = pDst[2] = 0x8000;
    pDst[3] = nFillAlpha;
    return;
  }
  // Alpha comes from the nearest pixel and is not interpolated. The clamp is needed for the
  // accepted rim: 99.7 + 0.5 gives 100, which is held to 99 in a tile 100 wide.
  const int ax = Clamp(static_cast<int>(tx + 0.5), 0, nSrcW - 1);
  const int ay = Clamp(static_cast<int>(ty + 0.5), 0, nSrcH - 1);
  const PIXEL alpha = pSrc[static_cast<size_t>(ay) * nSrcStride + 4 * static_cast<size_t>(ax) + 3];
  // Measured in image coordinates, not tile coordinates, so the fringe and vignette factors do not
  // depend on how the image is cut into tiles.
  const double rho = Radius(gx - cx, gy - cy);

  // Without colour fringes to correct, the channels share one position and a single sampling call
  // serves them.
  if (!(manual.bCARed || manual.bCABlue || automatic.bCARed || automatic.bCABlue)) {
    tx = Clamp(tx, 0.0, nSrcW - 1.0);
    ty = Clamp(ty, 0.0, nSrcH - 1.0);
    Bicubic_BGRA16b(pSrc, nSrcW, nSrcH, nSrcStride, tx, ty, pDst, 0.5f);
  } else {
    Bicubic(pSrc + 1, nSrcW, nSrcH, 4, nSrcStride, tx, ty, pDst + 1, 0.5f);
    // Starts from green's position, applies the automatic factor, then the manual warp to that
    // result. The table is read just when bAuto is set, so it may be null otherwise; with both
    // flags off the channel samples where green does.
    auto channel = [&](int c, const double* pTable, bool bAuto, bool bManual, const RadialSetting& radial) {
      double px = gx, py = gy;
      if (bAuto) {
        const double f = m_fnLookup(pTable, rho);
        px = cx + (px - cx) * f;
        py = cy + (py - cy) * f;
      }
      if (bManual) LensRadialWarp_Backward(radial, cx, cy, px, py);
      px -= inLeft;
      py -= inTop;
      if (bManual) {
        px = Clamp(px, 0.0, nSrcW - 1.0);
        py = Clamp(py, 0.0, nSrcH - 1.0);
      }
      Bicubic(pSrc + c, nSrcW, nSrcH, 4, nSrcStride, px, py, pDst + c, 0.5f);
    };
    channel(0, m_pdAutoCABlueTable, automatic.bCABlue, manual.bCABlue, m_CABlueSetting);
    channel(2, m_pdAutoCARedTable, automatic.bCARed, manual.bCARed, m_CARedSetting);
  }
  if (automatic.bVignette) {
    const double gain = m_fnLookup(m_pdVignetteTable, rho);
    // The clamp comes before the rounding so that the sum stays below 65536. A value of 40000 with
    // gain 1.8 gives 72000, is held to 65535, and 65535.5 truncates to 65535.
    for (int c = 0; c < 3; ++c) pDst[c] = static_cast<PIXEL>(Clamp(pDst[c] * gain, 0.0, 65535.0) + 0.5);
  }
  // Set last, replacing whatever the four-channel sampler left in the alpha channel.
  pDst[3] = alpha;
}

// The two-pixel form's set-up and its stripes, compiled for the baseline:
// only the stripes' row routines are SSE4.1 code (LensCorrect_SSE4.cpp), so
// that no copy of the stripe jobs' shared code is compiled for it.
HRESULT CLensCorrect::m_fnCorrectAll_SSE4(const tagPixelBuffer& input, tagPixelBuffer& output,
                                          const CLensCorrectSetting& setting, int w, int h,
                                          const tagVxRECT& rectROIIn, const tagVxRECT& rectROIOut) {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  const double cx = Centre(w), cy = Centre(h);
  AcceleratorLensCorrParams params;
  // A failed table does not stop the render: its stage stays off and hr is reported at the end.
  HRESULT hr = m_fnPrepare(w, h, cx, cy, setting, true, params.manual, params.automatic);

  const float R = static_cast<float>(m_DistortionSetting.dR);
  // params keeps pointers to these local arrays, so the stripes must have finished before this
  // method returns.
  alignas(16) float fInvRadius[4], fRadius[4], fMat[24], fCoef[4], fCenter[4];
  // A zero radius gets a zero inverse instead of infinity. The normalised offset is then 0, the
  // pair mapping's test for a squared radius above 0 fails, and the point keeps its position.
  std::fill(fInvRadius, fInvRadius + 4, R != 0.0f ? 1.0f / R : 0.0f);
  std::fill(fRadius, fRadius + 4, R);
  setup_m_dInvProjMat_float(fMat);
  // The pair mapping scales an offset by A*r^3 + B*r^2 + C*r + D, with r relative to dR. With A =
  // 0.1, B = C = 0, D = 0.9 and r = 0.5 the factor is 0.9125.
  fCoef[0] = static_cast<float>(m_DistortionSetting.dA);
  fCoef[1] = static_cast<float>(m_DistortionSetting.dB);
  fCoef[2] = static_cast<float>(m_DistortionSetting.dC);
  fCoef[3] = static_cast<float>(m_DistortionSetting.dD);
  // The centre is stored twice, as x y x y, to match the layout of a pair of pixels.
  fCenter[0] = fCenter[2] = static_cast<float>(cx);
  fCenter[1] = fCenter[3] = static_cast<float>(cy);
  params.pfInvRadius = fInvRadius;
  params.pfRadius = fRadius;
  params.pfInvProjMat = fMat;
  params.pfCoef = fCoef;
  params.pfCenter = fCenter;
  params.fCenterX = static_cast<float>(cx);
  params.fCenterY = static_cast<float>(cy);
  params.rectROIIn = rectROIIn;
  params.rectROIOut = rectROIOut;
  params.pInput = input.pBuffer;
  // The image size limits where vignetting is applied, while the input size below limits the
  // sampling; for a tile the two differ.
  params.nImageWidth = w;
  params.nImageHeight = h;
  params.nInputWidth = input.nWidth;
  params.nInputHeight = input.nHeight;
  params.nInputStride = input.nStride;

  const bool bCA = params.manual.bCARed || params.manual.bCABlue || params.automatic.bCARed ||
                   params.automatic.bCABlue;
  const HRESULT hrRun =
      bCA ? RunStripes<CLensCorrect, AcceleratorLensCorrParams>(
                this, &CLensCorrect::ApplyLensCorrect_Acceleator_ROIProc, input, output, &params)
          : RunStripes<CLensCorrect, AcceleratorLensCorrNoCAParams>(
                this, &CLensCorrect::ApplyLensCorrectNoCA_Acceleator_ROIProc, input, output, &params);
  // A stripe failure takes precedence. Otherwise a table failure is returned even though the
  // pixels have been written.
  return hrRun < 0 ? hrRun : hr;
}

HRESULT CLensCorrect::ApplyLensCorrect(const tagPixelBuffer& input, tagPixelBuffer& output,
                                       const CLensCorrectSetting& setting, int w, int h, tagVxRECT rectROIIn,
                                       tagVxRECT rectROIOut) {
  // Held through the whole render, since another call on this object would rebuild the tables
  // while they are being read.
  std::lock_guard<std::mutex> lock(m_mutexCalls);
  if (RetouchModuleInfo::UseSSE41()) return m_fnCorrectAll_SSE4(input, output, setting, w, h, rectROIIn, rectROIOut);
  return m_fnCorrectAll(input, output, setting, w, h, rectROIIn, rectROIOut);
}

HRESULT CLensCorrect::m_fnCorrectAll(const tagPixelBuffer& input, tagPixelBuffer& output,
                                     const CLensCorrectSetting& setting, int w, int h, const tagVxRECT& rectROIIn,
                                     const tagVxRECT& rectROIOut) {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  const double cx = Centre(w), cy = Centre(h);
  LensCorrectEffects manual;
  LensAutoStages automatic;
  const HRESULT hr = m_fnPrepare(w, h, cx, cy, setting, true, manual, automatic);
  // Output columns are shifted by rectROIOut and sources by rectROIIn. With an output left of 512,
  // column 10 is image x 522; if that maps to 530 and the input starts at 500, tile column 30 is
  // read.
  const double inLeft = static_cast<double>(rectROIIn.left), inTop = static_cast<double>(rectROIIn.top);
  for (int row = 0; row < output.nHeight; ++row) {
    PIXEL* pRow = output.pBuffer + static_cast<size_t>(row) * output.nStride;
    for (int col = 0; col < output.nWidth; ++col)
      m_fnCorrectPixel(input.pBuffer, input.nWidth, input.nHeight, input.nStride,
                       static_cast<double>(rectROIOut.left + col), static_cast<double>(rectROIOut.top + row), manual,
                       automatic, inLeft, inTop, 0, pRow + 4 * static_cast<size_t>(col));
  }
  return hr;
}

// Maps the four edges of the output tile and takes the extremes of their sources. Interior points
// are not mapped, so the result relies on the extremes lying on the edges.
HRESULT CLensCorrect::GetBoundRectangle(int w, int h, const CLensCorrectSetting& setting, tagVxRECT rectOut,
                                        tagVxRECT& rectIn) {
  std::lock_guard<std::mutex> lock(m_mutexCalls);
  const double cx = Centre(w), cy = Centre(h);
  LensCorrectEffects manual;
  LensAutoStages automatic;
  m_fnPrepare(w, h, cx, cy, setting, false, manual, automatic);
  // Starting from the output tile itself makes the bounds cover it even where the mapping moves
  // everything one way.
  double minX = static_cast<double>(rectOut.left), maxX = static_cast<double>(rectOut.right);
  double minY = static_cast<double>(rectOut.top - 1), maxY = static_cast<double>(rectOut.bottom - 1);
  auto widen = [&](int64_t px, int64_t py) {
    double x = static_cast<double>(px), y = static_cast<double>(py);
    if (automatic.bDistortion) {
      const double f = m_fnLookup(m_pdAutoDistortionTable, Radius(x - cx, y - cy));
      x = cx + (x - cx) * f;
      y = cy + (y - cy) * f;
    }
    double sx = x, sy = y;
    m_fnGetReferencePoint_Backward(x, y, manual.bPerspective, manual.bDistortion, cx, cy, sx, sy);
    // The running bound is the first argument on purpose: std::min and std::max then keep it when
    // the mapped value is not a number.
    minX = std::min(minX, sx);
    maxX = std::max(maxX, sx);
    minY = std::min(minY, sy);
    maxY = std::max(maxY, sy);
  };
  for (int64_t x = rectOut.left; x < rectOut.right; ++x) widen(x, rectOut.top);
  for (int64_t x = rectOut.left; x < rectOut.right; ++x) widen(x, rectOut.bottom - 1);
  for (int64_t y = rectOut.top; y < rectOut.bottom; ++y) widen(rectOut.left, y);
  for (int64_t y = rectOut.top; y < rectOut.bottom; ++y) widen(rectOut.right - 1, y);
  // The margin leaves room for the neighbours that bicubic sampling reads. If nothing moves, a
  // tile of 100 to 200 on both axes, far from the borders, gives 96 to 205 across and 95 to 204
  // down.
  rectIn.left = static_cast<int64_t>(Clamp(minX - 4, 0.0, static_cast<double>(w)));
  rectIn.top = static_cast<int64_t>(Clamp(minY - 4, 0.0, static_cast<double>(h)));
  rectIn.right = static_cast<int64_t>(Clamp(maxX + 5, 0.0, static_cast<double>(w)));
  rectIn.bottom = static_cast<int64_t>(Clamp(maxY + 5, 0.0, static_cast<double>(h)));
  return S_OK;
}

// Returns 1 at the first perimeter point whose source is outside the image, otherwise 0. Right and
// bottom are inclusive here, unlike the tile rectangles.
int CLensCorrect::m_fnChkBoundaryPoints(int w, int h, double cx, double cy, const tagWinRect& rect,
                                        signed char bPerspective, signed char bDistortion,
                                        signed char bAutoDistortion) const {
  auto outside = [&](int64_t px, int64_t py) {
    double x = static_cast<double>(px), y = static_cast<double>(py);
    if (bAutoDistortion && m_pdAutoDistortionTable) {
      const double f = m_fnLookup(m_pdAutoDistortionTable, Radius(x - cx, y - cy));
      x = cx + (x - cx) * f;
      y = cy + (y - cy) * f;
    }
    double sx = x, sy = y;
    m_fnGetReferencePoint_Backward(x, y, bPerspective, bDistortion, cx, cy, sx, sy);
    return sx < 0 || sx >= w || sy < 0 || sy >= h;
  };
  // The 64-bit counter lets the inclusive loop end even if the right edge is the largest int.
  for (int64_t x = rect.left; x <= rect.right; ++x)
    if (outside(x, rect.top)) return 1;
  for (int64_t x = rect.left; x <= rect.right; ++x)
    if (outside(x, rect.bottom)) return 1;
  for (int64_t y = rect.top; y <= rect.bottom; ++y)
    if (outside(rect.left, y)) return 1;
  for (int64_t y = rect.top; y <= rect.bottom; ++y)
    if (outside(rect.right, y)) return 1;
  return 0;
}

HRESULT CLensCorrect::GetCropRegion(int w, int h, const CLensCorrectSetting& setting, tagROI& roi) {
  std::lock_guard<std::mutex> lock(m_mutexCalls);
  const tagLensCorrectSetting& s = setting.m_LensCorrectSetting;
  // The angle is the crop's own: always upright.
  roi.fAngle = 0.0f;
  const tagROI whole{0, 0, w, h, 0.0f};
  // This test comes before the size check, so without these manual settings even an empty picture
  // gets its own size back and S_OK.
  if (s.nDistortion <= 0 && s.nHorizontal == 0 && s.nVertical == 0 && s.nCABlue == 0 && s.nCARed == 0) {
    roi = whole;
    return S_OK;
  }
  const HRESULT hrFits = PictureFits(w, h);
  if (hrFits < 0) return hrFits;
  const double cx = Centre(w), cy = Centre(h);
  LensCorrectEffects manual;
  LensAutoStages automatic;
  m_fnPrepare(w, h, cx, cy, setting, false, manual, automatic);
  const bool bPortrait = w < h;
  // Builds a centred rectangle with the image's proportions, inset by m on the shorter axis. For
  // 400 x 300 and m = 30, left is 199.5 - 119.5 * 400 / 300 + 0.5, truncated to 40, giving 40 to
  // 359 by 30 to 269.
  auto rectangle = [&](int m) {
    tagWinRect r{};
    if (bPortrait) {
      r.left = m;
      r.top = static_cast<int64_t>(cy - (cx - m) * h / w + 0.5);
      r.right = w - 1 - m;
      r.bottom = h - 1 - r.top;
    } else {
      r.top = m;
      r.left = static_cast<int64_t>(cx - (cy - m) * w / h + 0.5);
      r.right = w - 1 - r.left;
      r.bottom = h - 1 - m;
    }
    return r;
  };
  int lo = 0;
  // Nearly half the shorter side, 149 for a height of 300. With a shorter side of five pixels or
  // fewer, hi is at most 1 and the loop ends without a test.
  int hi = static_cast<int>((bPortrait ? cx : cy) - 1 + 0.5);
  bool bTested = false;
  tagWinRect last{};
  // Bisection on the inset: lo is taken as too small and hi as large enough, until they are
  // adjacent. It relies on a larger inset staying inside once a smaller one does.
  for (;;) {
    const int m = (lo + hi) / 2;
    if (m == lo || m == hi) break;
    last = rectangle(m);
    bTested = true;
    if (m_fnChkBoundaryPoints(w, h, cx, cy, last, manual.bPerspective, manual.bDistortion,
                              automatic.bDistortion ? 1 : 0))
      lo = m;
    else
      hi = m;
  }
  // An image a few pixels across has no rectangle to test: it keeps all of
  // itself rather than a negative size.
  if (!bTested) {
    roi = whole;
    return S_OK;
  }
  // Trims the inclusive rectangle by two pixels at left and top and three at right and bottom.
  // From 40 to 359, left becomes 42 and the width 315, so the last column is 356.
  roi.nLeft = static_cast<int>(last.left + 2);
  roi.nTop = static_cast<int>(last.top + 2);
  roi.nWidth = static_cast<int>(last.right - 4 - last.left);
  roi.nHeight = static_cast<int>(last.bottom - 4 - last.top);
  return S_OK;
}

HRESULT CLensCorrect::GetWarppedPointSetting(int w, int h, const CLensCorrectSetting& setting, WarpStyle eStyle,
                                             tagWarppedPointSetting& point) {
  std::lock_guard<std::mutex> lock(m_mutexCalls);
  const tagLensCorrectSetting& s = setting.m_LensCorrectSetting;
  const tagLensCorrectParams& d1 = s.autoSetting1.DistortParams;
  const tagLensCorrectParams& d2 = s.autoSetting2.DistortParams;
  const double ratio = SensorRatio(s);
  const bool bAuto = d1.dParam1 != 0.0 || d1.dParam2 != 0.0 || d1.dParam3 != 0.0;
  const double cx = Centre(w), cy = Centre(h);
  LensCorrectEffects manual;
  // No tables are built here; m_fnGetWarpPoint_ALC works from the profile parameters.
  m_fnGetMLCInfo(w, h, cx, cy, setting, manual);
  if (!manual.bDistortion && !manual.bPerspective && !bAuto) return S_OK;

  // The two directions run the stages in opposite order: forward applies manual then automatic,
  // backward automatic then manual, as the renderer does.
  auto transform = [&](double x, double y, double& ox, double& oy) {
    if (eStyle == Ref_Forward) {
      double mx = x, my = y;
      m_fnGetReferencePoint(x, y, manual.bPerspective, manual.bDistortion, cx, cy, mx, my, Ref_Forward);
      m_fnGetWarpPoint_ALC(mx, my, cx, cy, d1, d2, ratio, ox, oy, Ref_Forward);
    } else {
      double ax = x, ay = y;
      m_fnGetWarpPoint_ALC(x, y, cx, cy, d1, d2, ratio, ax, ay, Ref_Backward);
      m_fnGetReferencePoint(ax, ay, manual.bPerspective, manual.bDistortion, cx, cy, ox, oy, eStyle);
    }
  };
  double ccx = point.nX, ccy = point.nY;
  transform(point.nX, point.nY, ccx, ccy);
  // An angle or distance of -1 marks a point described by its radius alone; a radius of -1 as well
  // leaves just the centre to move.
  if (point.fAngle == -1.0f || point.fDistance == -1.0f) {
    if (point.nRadius != -1) {
      const double A = std::atan2(cy - point.nY, cx - point.nX);
      double qx = 0, qy = 0;
      transform(point.nX + std::cos(A) * point.nRadius, point.nY + std::sin(A) * point.nRadius, qx, qy);
      const double D = Radius(qx - ccx, qy - ccy);
      // Growth is held to double: a radius of 50 measured as 130 becomes 100, and one measured as
      // 60.4 becomes 60. A zero radius gives 0/0, which fails the comparison, and stays 0.
      point.nRadius = D / point.nRadius > 2.0 ? ToInt(2.0 * point.nRadius) : ToInt(D + 0.5);
    }
  } else {
    const double a = point.fAngle * 3.141592654 / 180.0;
    double qx = 0, qy = 0;
    transform(point.nX + std::cos(a) * point.fDistance, point.nY + std::sin(a) * point.fDistance, qx, qy);
    point.fDistance = static_cast<float>(Radius(qx - ccx, qy - ccy));
    double angle = std::atan2(qy - ccy, qx - ccx) * 180.0 / 3.141592654;
    // atan2 gives -180 to 180 degrees, so -90 is stored as 270.
    if (angle < 0) angle += 360.0;
    point.fAngle = static_cast<float>(angle);
  }
  // Written last, because the probe points above are placed from the original position.
  point.nX = ToInt(ccx + 0.5);
  point.nY = ToInt(ccy + 0.5);
  return S_OK;
}

HRESULT CLensCorrect::TransformMask(const tagBufferData& inputMask, const CLensCorrectSetting& setting,
                                    WarpStyle eStyle, tagBufferData& outputMask) {
  _ChkPtrRtn_(inputMask.pBuffer);
  _ChkPtrRtn_(outputMask.pBuffer);
  const int W = inputMask.nWidth, H = inputMask.nHeight;
  if (outputMask.nWidth != W || outputMask.nHeight != H || outputMask.nStride < inputMask.nStride ||
      inputMask.nStride < W)
    return E_INVALIDARG;
  // Every output pixel reads the mask as it was: a call in place reads a
  // copy of it, not rows it already rewrote.
  std::vector<BYTE> copy;
  const BYTE* pIn = inputMask.pBuffer;
  // A negative height counts as zero here, instead of turning into a huge unsigned size.
  const size_t nInBytes = static_cast<size_t>(std::max(H, 0)) * static_cast<size_t>(inputMask.nStride);
  const size_t nOutBytes = static_cast<size_t>(std::max(H, 0)) * static_cast<size_t>(outputMask.nStride);
  const uintptr_t in = reinterpret_cast<uintptr_t>(pIn), out = reinterpret_cast<uintptr_t>(outputMask.pBuffer);
  // Tests two half-open ranges, so a partial overlap is caught too. With 600 input bytes at 1000,
  // an output at 1500 forces the copy and one at 1600 does not.
  if (in < out + nOutBytes && out < in + nInBytes) {
    copy.assign(pIn, pIn + nInBytes);
    pIn = copy.data();
  }
  std::lock_guard<std::mutex> lock(m_mutexCalls);
  const double cx = Centre(W), cy = Centre(H);
  LensCorrectEffects manual;
  LensAutoStages automatic;
  m_fnPrepare(W, H, cx, cy, setting, false, manual, automatic);
  for (int y = 0; y < H; ++y) {
    BYTE* pOut = outputMask.pBuffer + static_cast<size_t>(y) * outputMask.nStride;
    for (int x = 0; x < W; ++x) {
      double px = x, py = y;
      if (automatic.bDistortion) {
        const double f = m_fnLookup(m_pdAutoDistortionTable, Radius(px - cx, py - cy));
        px = cx + (px - cx) * f;
        py = cy + (py - cy) * f;
      }
      double sx = px, sy = py;
      m_fnGetReferencePoint(px, py, manual.bPerspective, manual.bDistortion, cx, cy, sx, sy, eStyle);
      // The upper limit is W - 1, not W, so that rounding below stays in the row; the negation
      // also sends undefined positions to 0.
      if (!(sx >= 0 && sx <= W - 1 && sy >= 0 && sy <= H - 1)) {
        pOut[x] = 0;
        continue;
      }
      // Takes the nearest pixel, so the output holds values already in the mask, or 0, and no
      // blends.
      pOut[x] = pIn[static_cast<size_t>(sy + 0.5) * inputMask.nStride + static_cast<size_t>(sx + 0.5)];
    }
  }
  return S_OK;
}
