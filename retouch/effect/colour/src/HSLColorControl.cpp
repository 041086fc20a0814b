/*
 * Shifts hue, saturation and lightness by colour band in HSL. SetHSL turns three slider arrays,
 * one entry per band, into lookup tables: a single hue map for the whole turn, plus a saturation
 * and a lightness curve for each band. ApplyHSLMapping then reads these tables for each pixel and
 * blends the curves of the two bands around the pixel's hue. The tables are shared members without
 * a lock here, so SetHSL has to finish before a pass reads them.
 */
#include "retouch/effect/colour/HSLColorControl.h"

#include <new>

#include "imaging/common/RGBColorContext.h"
#include "imaging/common/RetouchAssert.h"

namespace {

constexpr int B = CHSLColorControl::kBoundary;
constexpr int kMid = 32766;

// previous centre, centre, next centre, rising width, falling width
constexpr int s_nHslHueRangeTable[Hue_COLOR_COUNT][5] = {
    {-9102, 0, 5461, 9102, 5461},          {0, 5461, 9102, 5461, 3641},
    {5461, 9102, 14563, 3641, 5461},       {9102, 14563, 28215, 5461, 13652},
    {14563, 28215, 37317, 13652, 9102},    {28215, 37317, 49149, 9102, 11832},
    {37317, 49149, 56430, 11832, 7281},    {49149, 56430, 65532, 7281, 9102},
};

// The cast drops the fraction toward zero: 2.5 gives 3, while -2.7 gives -2.
int HslRound(double x) { return static_cast<int>(x + 0.5); }
int Limit(int x) { return x < 0 ? 0 : (x > B ? B : x); }

}  // namespace

CHSLColorControl::CHSLColorControl() : CBaseEffect(1, 1) {
  m_pColorContext = new (std::nothrow) CSRGBColorContext(GAMMA_LINEAR);
  m_hueAdjuster.SetBoundary(B);
  for (int b = 0; b < Hue_COLOR_COUNT; ++b) {
    m_satAdjuster.adjuster[b].SetBoundary(B);
    m_lumAdjuster.adjuster[b].SetBoundary(B);
    m_satAdjuster.adjuster[b].SetCurveStrategy(LINE_STRATEGY);
    m_lumAdjuster.adjuster[b].SetCurveStrategy(CARDINAL_STRATEGY);
  }
}

CHSLColorControl::~CHSLColorControl() { delete m_pColorContext; }

HRESULT CHSLColorControl::SetHSL(const int* pnHue, const int* pnSaturation, const int* pnLuminance) {
  HRESULT hr = m_fnUpdateHAdjuster(pnHue);
  // The results are ORed so that one failing table does not keep the others from being built. A
  // failure still shows as a negative result, but its bits may match no single error code.
  hr |= m_fnUpdateSAdjuster(pnSaturation);
  hr |= m_fnUpdateLAdjuster(pnLuminance);
  return hr;
}

HRESULT CHSLColorControl::m_fnUpdateHAdjuster(const int* pnColorTable) {
  _ChkPtrRtn_(pnColorTable);
  int* pTable = const_cast<int*>(m_hueAdjuster.GetTable());
  _ChkPtrRtn_(pTable);
  for (int x = 0; x <= B; ++x) pTable[x] = x;
  for (int i = 0; i < Hue_COLOR_COUNT; ++i) {
    const int v = pnColorTable[i];
    if (v == 0) continue;
    const int prev = s_nHslHueRangeTable[i][0], centre = s_nHslHueRangeTable[i][1], next = s_nHslHueRangeTable[i][2];
    const int rising = s_nHslHueRangeTable[i][3], falling = s_nHslHueRangeTable[i][4];
    // Contributions are added because neighbouring ranges overlap. The shift peaks at the centre
    // and is 0 at both ends: at slider 100 the centre 5461 gains its falling width 3641 and lands
    // on 9102, the next centre. A negative slider scales by the rising width and so moves towards
    // the previous centre.
    for (int x = prev; x <= next; ++x) {
      double d;
      if (v >= 0)
        d = x < centre ? static_cast<double>(falling) * (x - prev) / rising : next - x;
      else
        d = x < centre ? x - prev : static_cast<double>(rising) * (next - x) / falling;
      // The first band starts below 0; those hues are stored at the top end of the table, where
      // the turn closes.
      pTable[x < 0 ? x + B + 1 : x] += static_cast<int>(v / 100.0 * d + 0.5);
    }
  }
  for (int x = 0; x <= B; ++x) {
    if (pTable[x] > B) pTable[x] -= B + 1;
    else if (pTable[x] < 0) pTable[x] += B + 1;
  }
  return S_OK;
}

HRESULT CHSLColorControl::m_fnUpdateSAdjuster(const int* pnColorTable) {
  _ChkPtrRtn_(pnColorTable);
  for (int b = 0; b < Hue_COLOR_COUNT; ++b) {
    const int v = pnColorTable[b];
    if (v == m_satAdjuster.nLastValue[b]) continue;
    // A positive slider moves the single pivot left along the top, a negative one moves it down
    // the right edge: 50 gives (0.6 B, B), -50 gives (B, 0.5 B).
    const int x = v >= 0 ? HslRound(B - 0.008 * B * v) : B;
    const int y = v >= 0 ? B : HslRound(B + B * v / 100.0);
    const HRESULT hr = m_satAdjuster.adjuster[b].SetPivotPoint(&x, &y, 1);
    if (hr != S_OK) return hr;
    // Remembered only once the curve is set, so a failed band is tried again by the next call.
    m_satAdjuster.nLastValue[b] = v;
  }
  return S_OK;
}

HRESULT CHSLColorControl::m_fnUpdateLAdjuster(const int* pnColorTable) {
  _ChkPtrRtn_(pnColorTable);
  for (int b = 0; b < Hue_COLOR_COUNT; ++b) {
    const int v = pnColorTable[b];
    if (v == m_lumAdjuster.nLastValue[b]) continue;
    const int x[4] = {0, 13106, HslRound(0.6 * B), B};
    // Only the third point moves, from 0.4 B at slider -100 to 0.8 B at 100; the others lie on the
    // identity.
    const int y[4] = {0, 13106, HslRound(0.002 * B * v + 0.6 * B), B};
    const HRESULT hr = m_lumAdjuster.adjuster[b].SetPivotPoint(x, y, 4);
    if (hr != S_OK) return hr;
    m_lumAdjuster.nLastValue[b] = v;
  }
  return S_OK;
}

HRESULT CHSLColorControl::GetHueWeight(int nHue, HUE_COLOR_DEF& eLower, HUE_COLOR_DEF& eUpper, double& dLower,
                                       double& dUpper) const {
  if (nHue < 0 || nHue > B) return E_INVALIDARG;
  // The first centre is 0 and nHue is not negative, so the search stops at band 0 at the latest.
  // Hue 7000 falls in band 1: lower (9102 - 7000) / 3641 = 0.577, upper 0.423.
  int b = Hue_COLOR_COUNT - 1;
  while (nHue < s_nHslHueRangeTable[b][1]) --b;
  eLower = static_cast<HUE_COLOR_DEF>(b);
  eUpper = static_cast<HUE_COLOR_DEF>((b + 1) % Hue_COLOR_COUNT);
  if (b == Hue_Magenta) {
    dLower = static_cast<double>(B - nHue) / 9102;
    dUpper = static_cast<double>(nHue - 56430) / 9103;
  } else {
    const int width = s_nHslHueRangeTable[b][4];
    dLower = static_cast<double>(s_nHslHueRangeTable[b][2] - nHue) / width;
    dUpper = static_cast<double>(nHue - s_nHslHueRangeTable[b][1]) / width;
  }
  return S_OK;
}

// Compares the room for chroma at two lightnesses, each measured to the nearer end of the range:
// going from 8000 to 16000 gives 0.5. b has to lie strictly between 0 and B or the divisor is 0,
// so the caller settles those ends itself.
double CHSLColorControl::m_fnGetChromaWeight(int a, int b) {
  auto c = [](int x) { return static_cast<double>(x < kMid ? x : B - x); };
  return c(a) / c(b);
}

HRESULT CHSLColorControl::m_fnAdjustSaturationLuminance(int nHue, int& s, int& l) const {
  HUE_COLOR_DEF b1, b2;
  double w1, w2;
  if (GetHueWeight(nHue, b1, b2, w1, w2) != S_OK) return E_FAIL;
  const int *S1 = m_satAdjuster.adjuster[b1].GetTable(), *S2 = m_satAdjuster.adjuster[b2].GetTable();
  const int *L1 = m_lumAdjuster.adjuster[b1].GetTable(), *L2 = m_lumAdjuster.adjuster[b2].GetTable();
  // Each curve contributes a change, not a level, so the two weighted changes can be added to s.
  // Both s and l index tables and must already lie within 0 to B.
  const int s1 = Limit(s + HslRound((S1[s] - s) * w1) + HslRound((S2[s] - s) * w2));
  const int l1 = l + HslRound((L1[l] - l) * w1) + HslRound((L2[l] - l) * w2);
  // Chroma is kept as the lightness moves; at black or white none is left.
  s = l1 <= 0 || l1 >= B ? 0 : Limit(HslRound(s1 * m_fnGetChromaWeight(l, l1)));
  l = Limit(l1);
  return S_OK;
}

HRESULT CHSLColorControl::ApplyHSLMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(m_pColorContext);
  const int* pnHueMap = m_hueAdjuster.GetTable();
  _ChkPtrRtn_(pnHueMap);
  // The pass addresses each buffer's rows by its own stride: the source's
  // would step a destination with shorter rows past its end.
  for (int y = 0; y < pixelBufferSrc.nHeight; ++y) {
    const PIXEL* s = pixelBufferSrc.pBuffer + static_cast<int64_t>(y) * pixelBufferSrc.nStride;
    PIXEL* d = pixelBufferDst.pBuffer + static_cast<int64_t>(y) * pixelBufferDst.nStride;
    for (int x = 0; x < pixelBufferSrc.nWidth; ++x, s += 4, d += 4) {
      const BYTE r = static_cast<BYTE>(s[2]), g = static_cast<BYTE>(s[1]), b = static_cast<BYTE>(s[0]);
      const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
      const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
      int H = 0, S = 0, L = 0;
      m_pColorContext->FastConvertToHSL(r, g, b, H, S, L);
      double k = 0;
      // k turns HSL saturation into (max - min) / max: for 200, 100, 100 it is (510 - 300) / 200 =
      // 1.05, and 0.476 * 1.05 = 0.5. It is 0 for black and white, hence the test before the
      // division on the way back.
      if (mx > 0) k = L <= kMid ? static_cast<double>(mx + mn) / mx : static_cast<double>(510 - mx - mn) / mx;
      int S1 = mx > 0 ? Limit(HslRound(S * k)) : 0;
      if (S1 > 0) {
        // Bands are chosen by the source hue, so the hue map is applied afterwards. Greys skip
        // both steps and keep their lightness.
        m_fnAdjustSaturationLuminance(H, S1, L);
        H = pnHueMap[H];
      }
      const int S2 = k > 0 ? Limit(HslRound(S1 / k)) : 0;
      BYTE R, G, Bl;
      m_pColorContext->FastConvertFromHSL(H, S2, L, R, G, Bl);
      d[2] = R;
      d[1] = G;
      d[0] = Bl;
    }
  }
  return S_OK;
}
