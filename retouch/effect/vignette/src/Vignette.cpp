/*
 * Builds a vignette's weight mask and blends the mask into pixels. The work runs in stages: a
 * shape is drawn and blurred at low resolution, a midpoint curve is tabulated, each region is
 * stretched from the shape and mapped through that curve to 16-bit weights, and a blend then reads
 * one weight per pixel. The working-buffer blend goes either through a tone table or towards a
 * flat target, while the output-buffer blends share one stronger tone table applied in ProPhoto.
 * Storage for the curve has to be allocated and filled before a mask is requested, and the shape
 * has to be drawn for the same laid-out size that later requests pass in.
 */
#include "retouch/effect/vignette/Vignette.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "imaging/tone/CurveTableAdjuster.h"
#include "retouch/effect/vignette/VignetteShape.h"
#include "retouch/common/ImageStretch.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/effect/vignette/PostVignetteRows.h"

namespace {

// Drawn values 0..255 are looked up at v * 255, so the highest index is 65025 and the table needs
// one entry more.
constexpr int kCurveEntries = kVignetteMaxWeight + 1;

// Rounds up to the next multiple of 4: 301 gives 304, and 304 stays 304.
int RoundUp4(int n) { return (n + 3) & ~3; }

// The middle channel of the source triple keeps its place between the other two.
struct Order {
  // Channel indices, a permutation of 0, 1 and 2, not channel values.
  int hi, lo, mid;
};

// Ties still yield three different indices: hi is the first maximum, and lo is picked from the
// other two only. For {10, 200, 90} hi is 1, lo is 0 and mid is 2; for three equal values they are
// 0, 1 and 2.
template <class T>
Order OrderOf(const T* s) {
  int hi = 0;
  for (int c = 1; c < 3; ++c)
    if (s[c] > s[hi]) hi = c;
  // a and b are the two indices that are not hi, in rising order.
  const int a = hi == 0 ? 1 : 0, b = hi == 2 ? 1 : 2;
  const int lo = s[b] < s[a] ? b : a;
  // The three indices add up to 3, so the remaining one follows by subtraction.
  return {hi, lo, 3 - hi - lo};
}

// Clamps t to the interval between sMid and dMid, whichever of them is larger. With sMid 100 and
// dMid 140, a t of 150 gives 140, 120 stays, and 90 gives 100, so the correction can weaken the
// blend's move of the channel but cannot reverse or extend it.
template <class T>
T ConfineMiddle(T sMid, T dMid, T t) {
  if (dMid >= sMid) return t >= dMid ? dMid : (t >= sMid ? t : sMid);
  return t <= dMid ? dMid : (t <= sMid ? t : sMid);
}

// The tone curve at weight m on each channel of one pixel; the hue-shift
// fix then confines the middle channel.
void ToneBlend(const PIXEL* s, PIXEL* out, const double* pTable, int nBoundary, double m) {
  // The table holds offsets from the identity, so scaling an offset by m fades the curve in: value
  // 100 with offset -20 becomes 90 at m = 0.5.
  const double boundary = nBoundary;
  for (int c = 0; c < 3; ++c) {
    // The table holds boundary + 1 entries: a value above the boundary would
    // read past it, so it reads the last entry.
    const double v = std::clamp(s[c] + pTable[std::min<int>(s[c], nBoundary)] * m, 0.0, boundary);
    // The clamp has already made v non-negative, so adding 0.5 and truncating rounds to nearest.
    out[c] = static_cast<PIXEL>(v + 0.5);
  }
}

}  // namespace

// Has to run before GenerateEffectData, which fills this table and refuses a null one. The entries
// start at 0, a weight that leaves pixels as they are.
HRESULT CVignetteData::InitEffectData() {
  pMaskCurveMapping.reset(new (std::nothrow) unsigned short[kCurveEntries]());
  _ChkPtrRtnNoMemory_(pMaskCurveMapping);
  return S_OK;
}

CVignette::CVignette() : CBaseEffect(1, 1), m_pBlurStrategy(new CFastBlurStrategy) {}

CVignette::~CVignette() = default;

// Both sides are divided by the scale and rounded: 301 x 200 gives 151 x 100, while 140 x 400
// keeps its size because one side is below 150.
HRESULT CVignette::GetMaskSize(int nWidth, int nHeight, int& nGDIWidth, int& nGDIHeight) {
  m_nMaskScale = VignetteMaskScale(nWidth, nHeight);
  nGDIWidth = static_cast<int>(nWidth / static_cast<double>(m_nMaskScale) + 0.5);
  nGDIHeight = static_cast<int>(nHeight / static_cast<double>(m_nMaskScale) + 0.5);
  return S_OK;
}

// Sets how bright the surround is drawn. GetGDIMask calls it with the absolute amount, so 50
// becomes 0.5 and then grey 127; an override can decouple the surround from the amount.
HRESULT CVignette::m_fnGetAmount(int nAmount, float& fAmount) const {
  fAmount = static_cast<float>(nAmount) / 100.0f;
  return S_OK;
}

// Draws on a canvas that is larger than the mask by the blur radius on each side, blurs the whole
// canvas, and copies out the middle. The sign of the amount does not reach the mask; the blends
// take the direction from their own nAmount.
HRESULT CVignette::GetGDIMask(const CVignetteSetting& setting, tagBufferData& mask) const {
  _ChkPtrRtn_(m_pBlurStrategy);
  _ChkPtrRtn_(mask.pBuffer);
  const int A = setting.nAmount, M = setting.nMidPoint, F = setting.nFeather, R = setting.nRoundness;
  const int W = mask.nWidth, H = mask.nHeight;
  if (A < -100 || A > 100 || M < 0 || M > 100 || F < 0 || F > 100 || R < -100 || R > 100) return E_INVALIDARG;
  // Rows shorter than the mask's width would overlap, and the last one run
  // past the caller's nStride x H bytes.
  if (W <= 0 || H <= 0 || mask.nStride < W) return E_INVALIDARG;

  int w0 = W, h0 = H;
  // Positive roundness moves both sides towards their mean. For 300 x 200 the mean is 250, so R =
  // 50 gives 275 x 225 and R = 100 gives 250 x 250, a circle.
  if (R > 0) {
    const int s = (W + H) / 2;
    w0 = static_cast<int>((W * (100 - R) + s * R) / 100.0);
    h0 = static_cast<int>((H * (100 - R) + s * R) / 100.0);
  }
  float k = 1.0f;
  // Negative roundness damps the midpoint's influence on the size: at R = -100, k falls to about
  // 0.13 for masks of at least 150 on both sides and to about 0.23 for smaller ones.
  if (R < 0) k = 1.0f + static_cast<float>(R) / (W >= 150 && H >= 150 ? 115.0f : 130.0f);
  // f runs from -0.32 at midpoint 0 through 0 at 50 to 0.36 at 100. With k = 1 the shape is
  // therefore 0.68 to 1.36 times the base size and can be larger than the mask.
  const float f = M >= 50 ? (M - 50) * 0.36f / 50.0f : -(50 - M) * 0.32f / 50.0f;
  const float g = 1.0f + f * k;
  const int w = static_cast<int>(static_cast<float>(w0) * g + 0.5f);
  const int h = static_cast<int>(static_cast<float>(h0) * g + 0.5f);
  // The feather is a percentage of half the shorter side: a 408 x 272 shape at F = 50 gives 68.
  // The minimum of 1 means that even feather 0 gets a blur of radius 1.
  const int r = std::max(static_cast<int>(F * (std::min(w, h) / 2) / 100.0 + 0.5), 1);

  float fAmount = 0.0f;
  m_fnGetAmount(std::abs(A), fAmount);
  VignetteCanvas canvas;
  // The margin of r pixels lets the blur at the mask's border work on drawn shape and surround
  // instead of running into the canvas edge.
  canvas.nWidth = W + 2 * r;
  canvas.nHeight = H + 2 * r;
  canvas.nStride = RoundUp4(canvas.nWidth);
  const size_t bytes = static_cast<size_t>(canvas.nStride) * static_cast<size_t>(canvas.nHeight);
  std::unique_ptr<unsigned char[]> drawn(new (std::nothrow) unsigned char[bytes]);
  _ChkPtrRtnNoMemory_(drawn);
  canvas.pBuffer = drawn.get();
  // The whole canvas, row padding included, starts as surround; the shape is then filled in black
  // over it.
  std::memset(drawn.get(), static_cast<int>(fAmount * 255.0f) & 255, bytes);

  VignetteShape shape;
  // Centres the shape over the mask area and shifts it by the margin. The offset goes negative
  // when the shape is wider than the mask: W = 300 and w = 408 give -53 before r is added.
  shape.x = static_cast<int>((W - w) * 0.5f + 0.5f) + r;
  shape.y = static_cast<int>((H - h) * 0.5f + 0.5f) + r;
  shape.w = w;
  shape.h = h;
  if (R >= 0) {
    FillEllipse(canvas, shape);
  } else {
    // t goes from 0.991 at R = -1 down to 0.1 at R = -100, so the corners change from almost a
    // full ellipse to nearly square.
    const float t = (100 + R) * 0.9f / 100.0f + 0.1f;
    fillRoundedRect(canvas, shape, w * 0.5f * t, h * 0.5f * t);
  }

  std::unique_ptr<unsigned char[]> blurred(new (std::nothrow) unsigned char[bytes]);
  _ChkPtrRtnNoMemory_(blurred);
  m_pBlurStrategy->BlurAlpha(drawn.get(), blurred.get(), canvas.nWidth, canvas.nHeight, canvas.nStride, r, 0);
  drawn.reset();
  // Skips r rows and r columns of margin. Just W bytes are written per row, so the caller's stride
  // padding keeps its content.
  for (int y = 0; y < H; ++y)
    std::memcpy(mask.pBuffer + static_cast<size_t>(y) * mask.nStride,
                blurred.get() + static_cast<size_t>(y + r) * canvas.nStride + r, static_cast<size_t>(W));
  mask.ePixelFormat = PIXEL_GRAY8;
  mask.eColorSpace = MASK_SPACE;
  return S_OK;
}

// Tabulates a curve through seven pivots whose heights are fixed and whose inner positions follow
// the midpoint. A higher midpoint draws the inner pivots towards the centre and steepens the
// transition: the second and fourth inner positions are 0.28 and 0.72 at midpoint 0, but 0.45 and
// 0.54 at 100.
HRESULT CVignette::m_fnSetCurveMapping(int nMidPoint, unsigned short* pMaskCurveMapping) const {
  _ChkPtrRtn_(pMaskCurveMapping);
  const double m = nMidPoint;
  const double d = m - 50.0;
  const bool low = nMidPoint <= 50;
  // The two sets of formulas meet at midpoint 50, where both give 0.25, 0.37, 0.63 and 0.75, so
  // the curve does not jump there. The 0.0 in the middle is a filler that is not read.
  const double in[5] = {low ? 0.13 + 0.12 * m / 50 : 0.25 + 0.12 * d / 50,
                        low ? 0.28 + 0.09 * m / 50 : 0.37 + 0.08 * d / 50, 0.0,
                        low ? 0.72 - 0.09 * m / 50 : 0.63 - 0.09 * d / 50,
                        low ? 0.87 - 0.12 * m / 50 : 0.75 - 0.18 * d / 50};
  int x[7] = {0, 0, 0, 32513, 0, 0, kVignetteMaxWeight};
  const int y[7] = {0, 3902, 13005, 32513, 52020, 61124, kVignetteMaxWeight};
  // Fills x[1], x[2], x[4] and x[5]; the ends and the centre pivot x[3] stay fixed. At midpoint
  // 50, in[0] = 0.25 becomes 16256.
  for (int i : {0, 1, 3, 4}) x[i + 1] = static_cast<int>(in[i] * kVignetteMaxWeight + 0.5);
  CBasicAdjuster curve(CARDINAL_STRATEGY, RGB_STRATEGY);
  HRESULT hr = curve.SetBoundary(kCurveEntries);
  if (hr >= 0) hr = curve.SetPivotPoint(x, y, 7);
  // A curve the adjuster refused must not pass as a built one.
  if (hr < 0) return hr;
  const int* table = curve.GetTable();
  _ChkPtrRtn_(table);
  // The adjuster's entries are ints, and one outside 0..65535 would wrap when narrowed, so each is
  // clamped first.
  for (int i = 0; i < kCurveEntries; ++i)
    pMaskCurveMapping[i] = static_cast<unsigned short>(std::clamp(table[i], 0, 65535));
  return S_OK;
}

// Only the midpoint is read from the setting, so the result can serve settings that differ in the
// other values. The ID check has to come before the static_cast of the setting, which does no
// check of its own.
HRESULT CVignette::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CVignette] GenerateEffectData start");
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  if (pSetting->nSettingID != CVignetteSetting::kSettingID || pEffectData->nSettingID != CVignetteSetting::kSettingID)
    return E_INVALIDARG;
  auto* pData = dynamic_cast<CVignetteData*>(pEffectData);
  if (!pData) return E_INVALIDARG;
  return m_fnSetCurveMapping(static_cast<CVignetteSetting*>(pSetting)->nMidPoint, pData->pMaskCurveMapping.get());
}

// Widens the region by up to 4 pixels a side, stretches the matching part of the drawn shape into
// a temporary 8-bit buffer, and maps the region's own pixels through the curve. The margin gives
// the interpolation neighbours beyond the region's edges.
HRESULT CVignette::GetVignetteMask(const tagVxRECT& rectROI, const tagBufferData& vignetteGDIMask,
                                   tagPixelBuffer& vignetteMask, int nWidth, int nHeight,
                                   const CVignetteData* pVignetteData) const {
  _ChkPtrRtn_(pVignetteData);
  _ChkPtrRtn_(pVignetteData->pMaskCurveMapping);
  _ChkPtrRtn_(vignetteMask.pBuffer);
  _ChkPtrRtn_(vignetteGDIMask.pBuffer);
  const int l = static_cast<int>(rectROI.left), t = static_cast<int>(rectROI.top);
  // A region starting before the laid-out area has no drawn pixels to read.
  if (l < 0 || t < 0) return E_INVALIDARG;
  // Clamping trims the margin at the borders of the area: a left of 100 starts the stretch at 96,
  // a left of 2 starts it at 0.
  const int L = std::clamp(l - 4, 0, nWidth), T = std::clamp(t - 4, 0, nHeight);
  const int R = std::clamp(static_cast<int>(rectROI.right) + 4, 0, nWidth);
  const int B = std::clamp(static_cast<int>(rectROI.bottom) + 4, 0, nHeight);
  // The copy reads this many pixels from l and t onwards, so they have to end within the stretched
  // buffer. A region that starts beyond the area makes the difference zero or negative and is
  // refused here for a non-empty mask.
  if (vignetteMask.nWidth > R - l || vignetteMask.nHeight > B - t) return E_FAIL;
  if (vignetteMask.nWidth <= 0 || vignetteMask.nHeight <= 0) return S_OK;

  // Derived again from the area's size instead of read from m_nMaskScale, so the answer does not
  // depend on which size GetMaskSize saw last on this object.
  const int s = VignetteMaskScale(nWidth, nHeight);
  tagBufferData temp;
  temp.nWidth = R - L;
  temp.nHeight = B - T;
  temp.nStride = RoundUp4(temp.nWidth);
  temp.nColorDepth = 8;
  temp.nChannelBoundary = 255;
  temp.ePixelFormat = PIXEL_GRAY8;
  temp.eColorSpace = MASK_SPACE;
  std::unique_ptr<BYTE[]> tempBytes(new (std::nothrow)
                                        BYTE[static_cast<size_t>(temp.nStride) * static_cast<size_t>(temp.nHeight)]());
  _ChkPtrRtnNoMemory_(tempBytes);
  temp.pBuffer = tempBytes.get();
  // The same rectangle in the drawn mask's pixels: at scale 2, columns 96 to 264 become left 48
  // and width 84. The lower limit of 1 keeps a one-pixel strip from halving to nothing.
  tagROI src;
  src.nLeft = L / s;
  src.nTop = T / s;
  src.nWidth = std::clamp(temp.nWidth / s, 1, vignetteGDIMask.nWidth);
  src.nHeight = std::clamp(temp.nHeight / s, 1, vignetteGDIMask.nHeight);
  CImageStretch stretch;
  const HRESULT hr = stretch.StretchImageROI(vignetteGDIMask, temp, src, Vx_STRETCH_IPP_LINEAR);
  if (hr < 0) {
    DebugMsg("[Assert] stretchImg.StretchImageROI(pixelGDImask, tempOutput, rectSrcROI, Vx_STRETCH_IPP_LINEAR) , "
             "Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  // Steps over the margin that was actually applied, which is less than 4 near the top and left
  // borders.
  const BYTE* pFrom = temp.pBuffer + static_cast<size_t>(t - T) * temp.nStride + (l - L);
  const int w = vignetteMask.nWidth, h = vignetteMask.nHeight;
  return RunStripesOrInline(
      [&] {
        StripeJob<CVignette, CVignetteData, true, BYTE, unsigned short> job(
            this, &CVignette::MemCpyVignetteMask_Accelerator_ROIProc, pFrom, vignetteMask.pBuffer, temp.nStride,
            vignetteMask.nStride, 1, 1, w, h, pVignetteData);
        return RunStripeJob(job);
      },
      [&] {
        const tagVxRECT whole{0, 0, w, h};
        MemCpyVignetteMask_Accelerator_ROIProc(pFrom, vignetteMask.pBuffer, pVignetteData, whole, whole, temp.nStride,
                                               vignetteMask.nStride, 1, 1);
        // The copy's own result can be dropped because the pointers it checks were all checked
        // above.
        return S_OK;
      });
}

// Positions are absolute within both buffers, so a stripe touches only its own columns. The source
// stride counts bytes and the target stride counts 16-bit elements. A drawn value of 128 reads
// entry 32640.
HRESULT CVignette::MemCpyVignetteMask_Accelerator_ROIProc(const BYTE* pSrc, unsigned short* pDst,
                                                          const CVignetteData* pVignetteData, const tagVxRECT& rcSrc,
                                                          const tagVxRECT&, int nSrcStride, int nDstStride, int,
                                                          int) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pVignetteData);
  const unsigned short* curve = pVignetteData->pMaskCurveMapping.get();
  _ChkPtrRtn_(curve);
  for (int64_t y = rcSrc.top; y < rcSrc.bottom; ++y) {
    const BYTE* in = pSrc + y * nSrcStride;
    unsigned short* out = pDst + y * nDstStride;
    for (int64_t x = rcSrc.left; x < rcSrc.right; ++x) out[x] = curve[in[x] * 255];
  }
  return S_OK;
}

// Fits a spline through up to five pivots with a slope at each, then stores its distance from the
// identity; the caller provides nBoundary + 1 entries. Positive amounts lift the tones and leave
// white at the boundary, negative ones lower them, white included. Beyond 100 in either direction
// a second set of pivots takes over and reaches its limit at 300.
HRESULT CVignette::m_fnSetVignetteToneMapping(double* pVignetteToneMapping, int nBoundary, int nAmount) const {
  _ChkPtrRtn_(pVignetteToneMapping);
  const int c = nBoundary;
  const auto P = [c](double k) { return static_cast<int>(k * c + 0.5); };
  int X[5] = {0, 0, 0, 0, c}, Y[5] = {0, 0, 0, 0, c};
  double S[5] = {1, 1, 1, 1, 1};
  int n = 5;
  // Slope of the straight line between two pivots. It reads X and Y when called, so the pivots,
  // and Y[4] where it changes, have to be set first.
  const auto q = [&](int i, int j) { return static_cast<double>(Y[j] - Y[i]) / (X[j] - X[i]); };
  // Sets the three inner pivots, each coordinate as a base plus a coefficient times the strength
  // u.
  const auto pivots = [&](const double (&x)[3][2], const double (&yv)[3][2], double u) {
    for (int i = 0; i < 3; ++i) X[i + 1] = P(x[i][0] + x[i][1] * u), Y[i + 1] = P(yv[i][0] + yv[i][1] * u);
  };
  if (nAmount == 0) {
    // Two points on the diagonal with slope 1: no tone change.
    n = 2;
    X[1] = Y[1] = c;
  } else if (nAmount >= 1 && nAmount <= 100) {
    // At amount 50 with boundary 255 the first inner pivot maps 49 to 107.
    const double b = nAmount / 100.0;
    pivots({{0.30602, -0.22972}, {0.50355, -0.31281}, {0.7248, -0.23651}},
           {{0.30602, 0.22972}, {0.50355, 0.31281}, {0.7248, 0.23651}}, b);
    S[0] = q(0, 1), S[1] = 0.42 * (S[0] + q(1, 2)), S[2] = 0.5 * (S[1] + q(2, 3)), S[3] = q(3, 4);
    S[4] = 0.5 * (1 - b) + 0.1;
  } else if (nAmount <= -1 && nAmount >= -100) {
    const double e = -nAmount / 100.0;
    pivots({{0.38148, 0.27924}, {0.57984, 0.31281}, {0.8011, 0.18201}},
           {{0.38148, -0.27924}, {0.57984, -0.31281}, {0.8011, -0.18201}}, e);
    // White itself is darkened: at -100 with boundary 255 the curve ends at 163.
    Y[4] = P(1 - 0.36 * e);
    S[0] = q(0, 1), S[1] = 0.5 * (S[0] + q(1, 2)), S[2] = 0.5 * (S[1] + q(2, 3));
    S[3] = S[4] = 0.5 * (q(3, 4) + S[2]);
  } else if (nAmount >= 101) {
    // v is 0 at amount 100 and 1 from 300 on. At v = 0 the inner pivots equal those the previous
    // range reaches at 100, so the two ranges join.
    const double v = std::min((nAmount / 100.0 - 1) / 2, 1.0);
    pivots({{0.0763, -0.0663}, {0.19074, -0.12074}, {0.48829, -0.01869}},
           {{0.53574, 0.0663}, {0.81636, 0.12074}, {0.96131, 0.01869}}, v);
    S[0] = q(0, 1), S[1] = 0.42 * (S[0] + q(1, 2)), S[2] = 0.1 * (S[1] + q(2, 3)), S[3] = q(3, 4);
    S[4] = 0.5 * (1 - v) + 0.02;
  } else {
    const double v = std::min((-nAmount / 100.0 - 1) / 2, 1.0);
    // The cube holds back the brightest pivots: at -200, v is 0.5 but p only 0.125, so highlights
    // fall late while the darker pivots move linearly.
    const double p = v * v * v;
    X[1] = P(0.66072 + 0.06928 * v), Y[1] = P(0.10224 - 0.06928 * v);
    X[2] = P(0.89265 + 0.05735 * v), Y[2] = P(0.26703 - 0.19735 * v);
    X[3] = P(0.98311 + 0.00889 * p), Y[3] = P(0.61909 - 0.53206 * p);
    Y[4] = P(0.61909 - 0.49 * p);
    S[0] = q(0, 1), S[1] = 0.5 * (S[0] + q(1, 2)), S[2] = 0.5 * (S[1] + q(2, 3));
    S[3] = S[4] = 0.5 * (q(3, 4) + S[2]);
  }
  CBasicAdjuster curve(C1SPLINE_STRATEGY, RGB_STRATEGY);
  HRESULT hr = curve.SetBoundary(c);
  if (hr >= 0) hr = curve.SetPivotPointEx(X, Y, S, n);
  // A refused curve must not pass as a built table.
  if (hr < 0) return hr;
  const int* table = curve.GetTable();
  _ChkPtrRtn_(table);
  // Storing the offset instead of the curve value lets ToneBlend scale the change by a weight.
  for (int i = 0; i <= c; ++i) pVignetteToneMapping[i] = static_cast<double>(table[i] - i);
  return S_OK;
}

// Expects dstBGR to hold the blended pixel already and changes only its middle channel, moving it
// to the same relative place between the outer two as in the source. Source 100, 150, 200 blended
// to 120, 200, 240 gives a middle of 180.
HRESULT CVignette::m_fnAvoidHueShift(const unsigned short* srcBGR, unsigned short* dstBGR, int, int, int,
                                     int) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  const Order o = OrderOf(srcBGR);
  // 64-bit because the product of two 16-bit differences can exceed a 32-bit int.
  const int64_t sh = srcBGR[o.hi], sl = srcBGR[o.lo], sm = srcBGR[o.mid];
  const int64_t dh = dstBGR[o.hi], dl = dstBGR[o.lo], dm = dstBGR[o.mid];
  // A source with three equal channels has no span to divide by, so the blended value stays.
  // Otherwise half the divisor is added to round the quotient.
  const int64_t t = sh == sl ? dm : dl + ((dh - dl) * (sm - sl) + (sh - sl) / 2) / (sh - sl);
  dstBGR[o.mid] = static_cast<unsigned short>(ConfineMiddle(sm, dm, t));
  return S_OK;
}

// Picks one of three paths per pixel: copy at weight 0, a mix with the flat target when there is
// no tone table, else the tone curve followed by the hue-shift fix. Each path writes just the
// first three channels of the target.
HRESULT CVignette::ApplyVignetteStripe(const PIXEL* pSrc, PIXEL* pDst, const ApplyParam* pParam,
                                       const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                       int nDstStride, int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  const ApplyParam& p = *pParam;
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [&](int row, int col, const PIXEL* s, PIXEL* d) {
                              const double m = p.pMask[static_cast<size_t>(row) * p.nMaskStride + col] /
                                               static_cast<double>(kVignetteMaxWeight);
                              if (m <= 0) {
                                d[0] = s[0], d[1] = s[1], d[2] = s[2];
                                return;
                              }
                              if (!p.pToneTable) {
                                // Value 100 at m = 0.5 becomes 50 towards target 0 and 178 towards
                                // target 255.
                                for (int c = 0; c < 3; ++c)
                                  d[c] = static_cast<PIXEL>(s[c] * (1 - m) + m * p.dTarget + 0.5);
                                return;
                              }
                              // The hue-shift fix compares source and result, so the source triple
                              // is kept apart and d is written last, which also holds when s and d
                              // are the same pixel.
                              PIXEL src[3] = {s[0], s[1], s[2]}, out[3];
                              ToneBlend(src, out, p.pToneTable, p.nBoundary, m);
                              m_fnAvoidHueShift(src, out, p.nBoundary, 0, p.nBoundary, (p.nBoundary + 1) / 2);
                              d[0] = out[0], d[1] = out[1], d[2] = out[2];
                            });
}

HRESULT CVignette::ApplyVignette(const tagPixelBuffer& src, const tagPixelBuffer& vignetteMask, int,
                                 tagPixelBuffer& dst, int nAmount, int nMode) const {
  _ChkPtrRtn_(src.pBuffer);
  _ChkPtrRtn_(dst.pBuffer);
  _ChkPtrRtn_(vignetteMask.pBuffer);
  // Tested before the sizes, so an unhandled mode succeeds without touching the target even when
  // the buffers do not match.
  if (nMode != VIGNETTE_NO_CROP && nMode != VIGNETTE_POST_CROP) return S_OK;
  // Every source pixel reads a weight and writes a target pixel.
  if (vignetteMask.nWidth < src.nWidth || vignetteMask.nHeight < src.nHeight || dst.nWidth < src.nWidth ||
      dst.nHeight < src.nHeight)
    return E_INVALIDARG;
  // Starts with a null tone table, which selects the flat target in the stripe; only the branch
  // below replaces it.
  ApplyParam param{vignetteMask.pBuffer, vignetteMask.nStride, src.nChannelBoundary, nullptr,
                   nAmount > 0 ? static_cast<double>(dst.nChannelBoundary) : 0.0};
  std::vector<double> table;
  if (nMode == VIGNETTE_NO_CROP) {
    try {
      // One entry for each value 0..boundary; the max keeps a negative boundary from turning into
      // a huge size.
      table.resize(static_cast<size_t>(std::max(src.nChannelBoundary, 0)) + 1);
    } catch (const std::bad_alloc&) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pVignetteToneMapping is nullptr!");
      return E_OUTOFMEMORY;
    }
    const HRESULT hr = m_fnSetVignetteToneMapping(table.data(), src.nChannelBoundary, nAmount);
    if (hr < 0) return hr;
    // The stripes read the vector's memory directly, so it must neither be resized nor go out of
    // scope before RunStripes returns.
    param.pToneTable = table.data();
  }
  tagPixelBuffer in = src;
  tagPixelBuffer out = dst;
  // Trims a local copy of the descriptor, so a larger target is written only over the source's
  // extent and the caller's dst keeps its size.
  out.nWidth = src.nWidth, out.nHeight = src.nHeight;
  return RunStripes<CVignette, ApplyParam>(this, &CVignette::ApplyVignetteStripe, in, out, &param);
}

namespace {

// The version-3 post blend: three times the amount on the 16-bit ProPhoto
// tone table, in the working space.
struct PostToneBlend {
  // Both pointers are borrowed: the table belongs to WithPostTable and is gone once that returns,
  // so a blend must not be kept beyond the run.
  const CVignette* pEffect;
  const double* pTable;
  void operator()(const PIXEL* p, PIXEL* out, double m) const {
    PIXEL src[3] = {p[0], p[1], p[2]};
    ToneBlend(src, out, pTable, 65535, m);
    pEffect->m_fnAvoidHueShift(src, out, 65535, 0, 65535, 32768);
  }
};

// Owns the table for the length of one run and hands run a blend that points into it. run
// therefore has to finish its pixel work before it returns; its result becomes the caller's.
template <class FRun>
HRESULT WithPostTable(const CVignette& effect, int nAmount, FRun run) {
  std::vector<double> table;
  try {
    table.resize(65536);
  } catch (const std::bad_alloc&) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pVignetteToneMapping is nullptr!");
    return E_OUTOFMEMORY;
  }
  // Tripling takes amounts from 34 up, or -34 down, into the curve's ranges beyond 100; amount 100
  // arrives as 300, exactly the end of that range.
  const HRESULT hr = effect.m_fnSetVignetteToneMapping(table.data(), 65535, 3 * nAmount);
  if (hr < 0) return hr;
  return run(PostToneBlend{&effect, table.data()});
}

}  // namespace

// The weight applies in ProPhoto: InWorkingSpace converts each weighted pixel there and back
// around the blend. RunPostRows refuses a mask or target smaller than the source.
HRESULT CVignette::ApplyPostVignette(const tagPixelBuffer& pixelBufferSrc, const tagPixelBuffer& mask, int,
                                     tagPixelBuffer& pixelBufferDst, int nAmount, int) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  return WithPostTable(*this, nAmount, [&](const PostToneBlend& blend) {
    return RunPostRows(PostRowsOf(pixelBufferSrc), mask, PostRowsOf(pixelBufferDst), InWorkingSpace(blend));
  });
}

// Reads the buffer as 8-bit whatever it describes, since false is passed for both sides; the pixel
// format then decides between 3 and 4 bytes.
HRESULT CVignette::ApplyPostVignette(const tagBufferData& bufferDataSrc, const tagPixelBuffer& mask, int,
                                     tagBufferData& bufferDataDst, int nAmount, int) const {
  _ChkPtrRtn_(bufferDataSrc.pBuffer);
  _ChkPtrRtn_(bufferDataDst.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  return WithPostTable(*this, nAmount, [&](const PostToneBlend& blend) {
    return RunPostRows(PostRowsOf(bufferDataSrc, false), mask, PostRowsOf(bufferDataDst, false),
                       InWorkingSpace(blend));
  });
}

// The final false means the pool's own result is not passed on: once the stripes ran the answer is
// S_OK. A size mismatch is still reported, as it is found before any stripe starts.
HRESULT CVignette::ApplyPixelPostVignetteChunk(const tagBufferDataChunk& pixelBufferChunkSrc, const tagPixelBuffer& mask,
                                               int, tagBufferDataChunk& pixelBufferChunkDst, int nAmount, int) const {
  _ChkPtrRtn_(pixelBufferChunkSrc.ppBuffer);
  _ChkPtrRtn_(pixelBufferChunkDst.ppBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  return WithPostTable(*this, nAmount, [&](const PostToneBlend& blend) {
    return RunPostChunkRows(PostRowsOf(pixelBufferChunkSrc, true), mask, PostRowsOf(pixelBufferChunkDst, true),
                            InWorkingSpace(blend), false);
  });
}

// Differs from the 16-bit chunk call in the element size and in the final true, which returns the
// stripe job's result to the caller.
HRESULT CVignette::ApplyBytePostVignetteChunk(const tagBufferDataChunk& bufferDataChunkSrc, const tagPixelBuffer& mask,
                                              int, tagBufferDataChunk& bufferDataChunkDst, int nAmount, int) const {
  _ChkPtrRtn_(bufferDataChunkSrc.ppBuffer);
  _ChkPtrRtn_(bufferDataChunkDst.ppBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  return WithPostTable(*this, nAmount, [&](const PostToneBlend& blend) {
    return RunPostChunkRows(PostRowsOf(bufferDataChunkSrc, false), mask, PostRowsOf(bufferDataChunkDst, false),
                            InWorkingSpace(blend), true);
  });
}
