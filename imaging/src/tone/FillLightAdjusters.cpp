/*
 * Builds the curves that lift shadows (fill light) and pull down highlights (recovery). In
 * cardinal mode the points depend on the amount alone. In C1 spline mode the overloads that take a
 * distribution place pivots from the tonal range and the histogram valleys, move them towards the
 * level their cumulative share suggests, scaled by the amount, and then derive slopes for
 * SetPivotPointEx. Both adjusters start in cardinal mode, so the spline route needs
 * SetCurveStrategy first.
 */
#include "imaging/tone/FillLightAdjusters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "imaging/tone/TonePivots.h"

namespace {

// The share of pixels at or below level v of 0 .. n through the cumulative
// histogram of nSize bins; 0 for a picture without pixels.
struct Share {
  // Holds running totals, so the last bin is the pixel count.
  const int* C;
  int nSize, n;
  double operator()(int v) const {
    const int T = C[nSize - 1];
    if (T <= 0) return 0;
    // Levels per bin, at least 1 when there are more bins than levels. With n = 65535 and 256 bins
    // it is 256, and level 1000 rounds to bin 4.
    const int w = std::max(1, (n + 1) / nSize);
    const int b = std::clamp(static_cast<int>(static_cast<double>(v) / w + 0.5), 0, nSize - 1);
    return static_cast<double>(C[b]) / T;
  }
};

// The valley whose end share lies closest to one half, the earliest on ties.
const tagValleyInfo& MiddleFillValley(const std::vector<tagValleyInfo>& valleys) {
  // The list must not be empty; callers come here with two valleys or more.
  size_t best = 0;
  for (size_t i = 1; i < valleys.size(); ++i)
    if (std::fabs(valleys[i].dEndRatio - 0.5) < std::fabs(valleys[best].dEndRatio - 0.5)) best = i;
  return valleys[best];
}


}  // namespace

// Samples a logistic curve with steepness k and centre c over 65536 levels. Fill light uses 10 and
// 0.4 inverted, so black weighs about 0.98 and level 0.4 weighs 0.5; recovery uses 7 and 0.6, so
// weights rise towards white. A failed allocation returns null.
std::unique_ptr<double[]> CLightWeighting::MakeTable(double k, double c, bool bInvert) {
  std::unique_ptr<double[]> t(new (std::nothrow) double[65536]);
  if (!t) return t;
  for (int i = 0; i < 65536; ++i) {
    const double w = 1 / (1 + std::exp(-k * (i / 65536.0 - c)));
    t[i] = bInvert ? 1 - w : w;
  }
  return t;
}

// ---- fill light ----

CFillLightAdjuster::CFillLightAdjuster()
    : CBasicAdjuster(CARDINAL_STRATEGY, RGB_STRATEGY), m_pfShadowWeightingTable(MakeTable(10, 0.4, true)) {}

HRESULT CFillLightAdjuster::SetFillLight(double a, int nMin, int nMax, const int* pnDistribution, int nSize,
                                         const std::vector<tagValleyInfo>& valleys) {
  if (!InPercentRange(a)) return E_INVALIDARG;
  _ChkPtrRtn_(pnDistribution);
  if (GetCurveStrategyMode() == CARDINAL_STRATEGY) return m_fnSetFillLightCardinal(a);
  return m_fnSetFillLightC1Spline_ProPhotoRGB(a, nMin, nMax, pnDistribution, nSize, valleys);
}

// Outside cardinal mode this writes a power curve straight into the table, so the curve strategy's
// control points do not describe the result.
HRESULT CFillLightAdjuster::SetFillLight(double a, int, int nFnv25, int, int, int nFnv100) {
  if (!InPercentRange(a)) return E_INVALIDARG;
  if (GetCurveStrategyMode() == CARDINAL_STRATEGY) return m_fnSetFillLightCardinal(a);
  if (nFnv100 == 0) return E_INVALIDARG;
  const int n = m_nBoundary;
  if (n <= 0) return S_OK;
  _ChkPtrRtn_(m_pnMappingTable);
  // When at most a tenth of the nFnv100 total lies in nFnv25, the amount counts double.
  const double k = static_cast<double>(nFnv25) / nFnv100 <= 0.1 ? 2 : 1;
  const double base = 1 + a * k / 100;
  // No power curve reaches these amounts: the table stays.
  if (base <= 0) return E_INVALIDARG;
  // An amount of 50 with k = 1 gives base 1.5 and an exponent of 2/3, which lifts half range to
  // about 0.63.
  const double gamma = 1 / base;
  // Entry n is left out and keeps its present value.
  for (int i = 0; i < n; ++i) m_pnMappingTable[i] = RoundPivot(n * std::pow(static_cast<double>(i) / n, gamma));
  return S_OK;
}

HRESULT CFillLightAdjuster::m_fnSetFillLightCardinal(double a) {
  const int n = m_nBoundary;
  // The point that yields mid grey slides sideways: an amount of 100 puts it at 0.15 of the range,
  // -100 at 0.85.
  const int X[3] = {0, RoundPivot(0.5 * n - 0.0035 * n * a), n}, Y[3] = {0, RoundPivot(0.5 * n), n};
  return SetPivotPoint(X, Y, 3);
}

// Picks the shadow, centre and highlight pivots P1, P2 and P3. The number of valleys chooses the
// rule.
HRESULT CFillLightAdjuster::m_fnDecidePiviotPointX(int nMin, int nMax, int, const std::vector<tagValleyInfo>& valleys,
                                                   int& P1, int& P2, int& P3) const {
  const int d = nMax - nMin, m = RoundPivot((nMin + nMax) * 0.5);
  if (valleys.size() >= 2) {
    const int lo = RoundPivot(0.15 * d), hi = RoundPivot(0.85 * d);
    // The centre is fixed first, because P1 and P3 are both measured from it.
    P2 = std::min(std::max(MiddleFillValley(valleys).nValleyEnd, lo), hi);
    long long sum = 0;
    int count = 0;
    for (const tagValleyInfo& v : valleys)
      if (v.nValley > P2) sum += v.nValleyEnd, ++count;
    // P3 is the mean end of the valleys above the centre, or halfway to nMax if there are none,
    // capped at hi.
    P3 = std::min(count ? static_cast<int>(sum / count) : (P2 + nMax) / 2, hi);
    // A fallback for when no valley lies below P2. Otherwise the first such valley in the list
    // decides: a valley at 10000 with P2 = 30000 and nMin = 0 gives 11000.
    P1 = RoundPivot(0.9 * P2);
    for (const tagValleyInfo& v : valleys)
      if (v.nValley < P2) {
        P1 = std::max(RoundPivot(0.95 * v.nValley + 0.05 * P2), RoundPivot(nMin + 0.05 * (P2 - nMin)));
        break;
      }
  } else if (valleys.size() == 1) {
    const tagValleyInfo& v = valleys[0];
    // Compares the valley's width with the share of pixels in it. A tenth of the span holding 0.4
    // of the pixels gives 0.25 to the power 0.3, about 0.66, so P3 lies 0.66 of the way from P2 to
    // nMax.
    double g = std::pow((static_cast<double>(v.nValley - v.nValleyStart) / d) / (v.dValleyRatio - v.dStartRatio),
                        0.3);
    // A valley without width or share has no measure: the widest weight.
    if (std::isnan(g)) g = 0.8;
    const double wv = 1 - std::clamp(g, 0.2, 0.8);
    if (std::fabs(v.dValleyRatio - 0.5) > std::fabs(v.dEndRatio - 0.5)) {
      P2 = v.nValleyEnd;
      DebugMsg("m_fnSetFillLightC1Spline_ProPhotoRGB Valley  case 1 \n");
    } else {
      const double h = (v.dEndRatio + v.dValleyRatio) / 2;
      // The larger the share, the closer the centre stays to the valley's low point: h = 0.6
      // between 20000 and 30000 gives 24000.
      P2 = RoundPivot(v.nValleyEnd * (1 - h) + v.nValley * h);
      DebugMsg("m_fnSetFillLightC1Spline_ProPhotoRGB Valley  case 2 \n");
    }
    P1 = v.nValley;
    P3 = std::min(nMax, RoundPivot(P2 * wv + nMax * (1 - wv)));
    DebugMsg("m_fnSetFillLightC1Spline_ProPhotoRGB Valley nValleyStart=%d, %d, %d \n", v.nValleyStart,
             v.nValley, v.nValleyEnd);
  } else {
    // Without valleys the pivots are spread by fixed parts: a range of 0 to 60000 gives 12000,
    // 30000 and 42000.
    P2 = m;
    P1 = std::max(RoundPivot(0.4 * m + 0.6 * nMin), nMin);
    P3 = std::min(nMax, RoundPivot(0.4 * nMax + 0.6 * m));
  }
  return S_OK;
}

HRESULT CFillLightAdjuster::m_fnSetFillLightC1Spline_ProPhotoRGB(double a, int nMin, int nMax,
                                                                 const int* pnDistribution, int nSize,
                                                                 const std::vector<tagValleyInfo>& valleys) {
  _ChkPtrRtn_(pnDistribution);
  const int n = m_nBoundary;
  const Share F{pnDistribution, nSize, n};
  int P1 = 0, P2 = 0, P3 = 0;
  m_fnDecidePiviotPointX(nMin, nMax, nSize, valleys, P1, P2, P3);
  // Caps the lift at P1, so that it neither exceeds a fifth of the range nor closes the gap to P2.
  const double dThreshold = RoundPivot(std::min(0.2 * (nMax - nMin), 0.8 * (P2 - P1)));
  DebugMsg("m_fnSetFillLightC1Spline_ProPhotoRGB dThreshold=%f \n", dThreshold);
  // Equal points leave no span to place the lift in.
  const double rho1 = P2 == nMin ? 0.2 : std::clamp(static_cast<double>(P1 - nMin) / (P2 - nMin), 0.2, 0.7);
  // The target mixes nMin with the level that matches the cumulative share. For nMin = 0, P1 =
  // 12000, P2 = 30000, n = 65535 and a share of 0.5, rho1 is 0.4 and the possible lift about 7660.
  const double c1 = nMin * rho1 + n * F(P1) * (1 - rho1) - P1;
  const int nIncreaseValue = RoundPivot(std::max(0.0, std::min(dThreshold, c1)));
  DebugMsg("m_fnSetFillLightC1Spline_ProPhotoRGB nIncreaseValue=%5d \n", nIncreaseValue);
  // Even the full amount applies just 0.8 of the lift. At 50, s is 0.4 and a lift of 7660 raises
  // P1 from 12000 to 15064.
  const double s = 0.8 * a / 100;
  int X[7], Y[7];
  X[0] = Y[0] = 0;
  // The ends of the range, here and at nMax, map to themselves, so the change stays between them.
  X[1] = Y[1] = nMin;
  X[2] = P1;
  Y[2] = P1 == nMin ? 0 : RoundPivot(std::max(nMin + 0.2 * (P1 - nMin), P1 + nIncreaseValue * s));
  X[3] = P2;
  const double rho2 = P2 == nMin ? 0.1 : std::clamp(static_cast<double>(P2 - P1) / (P2 - nMin), 0.1, 0.7);
  const double c2 = Y[2] * rho2 + n * F(P2) * (1 - rho2) - P2;
  // Starts from the already lifted Y[2] and may not fall below it, which keeps the curve from
  // turning down; Y[4] follows Y[3] in the same way.
  Y[3] = RoundPivot(std::max(static_cast<double>(Y[2]), RoundPivot(std::max(0.0, c2)) * s + P2));
  X[4] = P3;
  Y[4] = P2 == nMax ? nMax
                    : RoundPivot(std::max(static_cast<double>(Y[3]), RoundPivot(std::max(0.0, 0.9 * Y[3] + 0.1 * n * F(P3) - P3)) * s + P3));
  X[5] = Y[5] = nMax;
  X[6] = Y[6] = n;
  for (int k = 0; k < 7; ++k)
    DebugMsg("m_fnSetFillLightC1Spline_ProPhotoRGB nPivotX[%d]=%5d, nPivotY[%d]=%5d \n", k, X[k], k, Y[k]);
  double S[7];
  if (s >= 0) {
    // Points sharing an X have no usable chord, so a fixed slope stands in. Otherwise the shadow
    // slopes are held at 1 or more when lifting.
    S[0] = X[1] == X[0] ? 2.2 : std::max(1.0, PivotChord(X, Y, 0) * 1.2 * s);
    S[1] = X[2] == X[1] ? 2.2 : std::max(1.0, PivotChord(X, Y, 1) * 3 * s);
    for (int k = 2; k <= 5; ++k) S[k] = PivotChord(X, Y, k);
  } else {
    // Made positive because it divides the chords below, where shadow slopes are held at 1 or
    // less.
    const double as = -s;
    S[0] = X[1] == X[0] ? 2.2 : std::min(1.0, PivotChord(X, Y, 0) / 1.2 / as);
    S[1] = X[2] == X[1] ? 2.2 : std::min(1.0, PivotChord(X, Y, 1) / 3 / as);
    S[2] = X[3] == X[2] ? 1 : std::min(1.0, PivotChord(X, Y, 2));
    S[3] = X[4] == X[3] ? 1 : std::min(1.0, 0.3 * S[2] + 0.7 * PivotChord(X, Y, 3));
    // Each highlight slope leans on the one before it, so S[2], S[3] and S[4] must be set in this
    // order.
    S[4] = X[5] == X[4] ? 1 : 0.5 * PivotChord(X, Y, 4) + 0.5 * S[3];
    S[5] = PivotChord(X, Y, 5);
  }
  S[6] = S[5];
  DebugMsg("m_fnSetFillLightC1Spline_ProPhotoRGB dSlope[0]=%5f, dSlope[1]=%5f, dSlope[2]=%5f, dSlope[3]=%5f, "
           "dSlope[4]=%5f , dSlope[5]=%5f\n",
           S[0], S[1], S[2], S[3], S[4], S[5]);
  SetPivotPointEx(X, Y, S, 7);
  return S_OK;
}

// ---- recovery ----

CRecoveryAdjuster::CRecoveryAdjuster()
    : CBasicAdjuster(CARDINAL_STRATEGY, RGB_STRATEGY), m_pfRecoveryWeightingTable(MakeTable(7, 0.6, false)) {}

HRESULT CRecoveryAdjuster::SetRecovery(double a, int nMin, int nMax, const int* pnDistribution, int nSize,
                                       const std::vector<tagValleyInfo>& valleys) {
  if (!InPercentRange(a)) return E_INVALIDARG;
  _ChkPtrRtn_(pnDistribution);
  switch (GetCurveStrategyMode()) {
    case CARDINAL_STRATEGY: return m_fnSetRecoveryCardinal(a);
    case C1SPLINE_STRATEGY: return m_fnSetRecoveryC1Spline_ProPhotoRGB(a, nMin, nMax, pnDistribution, nSize, valleys);
    default: return E_NOTIMPL;
  }
}

// Uses fixed pivots and no histogram. Modes other than cardinal and C1 spline are refused.
HRESULT CRecoveryAdjuster::SetRecovery(double a, int, int, int, int, int) {
  if (!InPercentRange(a)) return E_INVALIDARG;
  const int n = m_nBoundary;
  switch (GetCurveStrategyMode()) {
    case CARDINAL_STRATEGY: return m_fnSetRecoveryCardinal(a);
    case C1SPLINE_STRATEGY: break;
    default: return E_NOTIMPL;
  }
  // Zero and negative amounts give the identity here.
  if (a <= 0) {
    const int X[2] = {0, n}, Y[2] = {0, n};
    const double S[2] = {1, 1};
    return SetPivotPointEx(X, Y, S, 2);
  }
  const double q = a / 100;
  // The quarter point stays put while the two above it move right and down: at 100 the upper one
  // goes from 0.79805 on both axes to 0.88502 in and 0.64088 out.
  const int X[5] = {0, RoundPivot(0.25 * n), RoundPivot((0.48066 + 0.08392 * q) * n), RoundPivot((0.79805 + 0.08697 * q) * n), n};
  const int Y[5] = {0, RoundPivot(0.25 * n), RoundPivot((0.48066 - 0.10681 * q) * n), RoundPivot((0.79805 - 0.15717 * q) * n), n};
  double S[5];
  S[0] = 1;
  S[1] = PivotChord(X, Y, 1);
  // The slopes are worked out from the top down, since S[3] uses S[4] and S[2] uses S[3].
  S[4] = PivotChord(X, Y, 3);
  S[3] = PivotChord(X, Y, 2) + 0.2 * S[4];
  S[2] = 0.8 * PivotChord(X, Y, 1) + 0.2 * S[3];
  return SetPivotPointEx(X, Y, S, 5);
}

HRESULT CRecoveryAdjuster::m_fnSetRecoveryCardinal(double a) {
  const int n = m_nBoundary;
  const int X[5] = {0, RoundPivot(0.2 * n), RoundPivot(0.4 * n), RoundPivot(0.75 * n), n};
  // An amount of 100 lowers the three-quarter point to 0.675 of the range and the top to 0.95;
  // points up to 0.4 stay.
  const int Y[5] = {0, RoundPivot(0.2 * n), RoundPivot(0.4 * n), RoundPivot(0.75 * n - 0.00075 * n * a), RoundPivot(n - 0.0005 * n * a)};
  return SetPivotPoint(X, Y, 5);
}

HRESULT CRecoveryAdjuster::m_fnSetRecoveryC1Spline_ProPhotoRGB(double a, int nMin, int nMax,
                                                               const int* pnDistribution, int nSize,
                                                               const std::vector<tagValleyInfo>& valleys) {
  _ChkPtrRtn_(pnDistribution);
  const int n = m_nBoundary, d = nMax - nMin;
  const Share F{pnDistribution, nSize, n};
  // G is the centre, E the highlight pivot to be lowered, and L a lower reference used just to
  // weigh G against E.
  int G, E, L;
  if (valleys.size() >= 2) {
    const int lo = RoundPivot(0.15 * d), hi = RoundPivot(0.85 * d);
    G = std::min(std::max(MiddleFillValley(valleys).nValleyEnd, lo), hi);
    const tagValleyInfo* right = nullptr;
    // Searching from the back finds the last valley in the list above the centre.
    for (auto it = valleys.rbegin(); it != valleys.rend() && !right; ++it)
      if (it->nValley > G) right = &*it;
    if (right) {
      if (right->dEndRatio == right->dStartRatio || right->nValleyEnd == right->nValleyStart || nMax == nMin)
        return E_INVALIDARG;
      // Keeps E at least 8 percent of the span below nMax.
      E = std::min(right->nValley, RoundPivot(nMax - 0.08 * d));
    } else {
      E = RoundPivot(nMax - 0.02 * d);
    }
    const tagValleyInfo* left = nullptr;
    for (auto it = valleys.rbegin(); it != valleys.rend() && !left; ++it)
      if (it->nValley < G) left = &*it;
    L = left ? std::min(left->nValley, RoundPivot(0.9 * G)) : RoundPivot(0.9 * G);
  } else if (valleys.size() == 1) {
    const tagValleyInfo& v = valleys[0];
    if (std::fabs(v.dValleyRatio - 0.5) > std::fabs(v.dEndRatio - 0.5)) {
      G = v.nValleyEnd;
    } else {
      const double h = (v.dEndRatio + v.dValleyRatio) / 2;
      G = RoundPivot(v.nValley * h + v.nValleyEnd * (1 - h));
    }
    if (v.dEndRatio == v.dValleyRatio || v.nValleyEnd == v.nValley || nMax == nMin) return E_INVALIDARG;
    E = std::min(v.nValleyEnd, RoundPivot(0.9 * nMax));
    L = v.nValley < G ? v.nValley : std::min(nMax, RoundPivot(0.8 * v.nValley + 0.2 * v.nValleyStart));
  } else {
    // With no valleys a range of 0 to 60000 gives G = 30000, E = 48000 and L = 18000.
    G = RoundPivot((nMin + nMax) * 0.5);
    E = std::min(nMax, RoundPivot(0.4 * G + 0.6 * nMax));
    L = std::max(RoundPivot(0.6 * G + 0.4 * nMin), nMin);
  }
  DebugMsg("m_fnSetRecoveryC1Spline_ProPhotoRGB nCenterCtrlPoint=%d \n", G);
  DebugMsg("m_fnSetRecoveryC1Spline_ProPhotoRGB nRightCtrlPoint=%d \n", E);
  const double s = a / 100;
  int X[6], Y[6];
  X[0] = Y[0] = 0;
  // This point and G map to themselves, which leaves the shadows out of the adjustment.
  X[1] = Y[1] = RoundPivot(0.5 * G);
  X[2] = Y[2] = G;
  // E - L is a divisor further down.
  if (E == L) return E_INVALIDARG;
  X[3] = E;
  if (E == G) {
    Y[3] = E;
  } else {
    // The example above gives 12000 / 30000 = 0.4 as the weight of G in the target.
    const double rho = std::clamp(static_cast<double>(G - L) / (E - L), 0.3, 0.75);
    const double c = G * rho + n * F(E) * (1 - rho) - E;
    // Both terms are zero or negative while E is not below G, so this sets a least drop: the
    // example gives -3000. With a share of 0.6 at E and n = 65535, c is about -12407 and wins, so
    // an amount of 50 lowers 48000 to about 41796.
    const int lim = RoundPivot(std::min(0.05 * (nMin - nMax), 0.1 * (G - E)));
    Y[3] = RoundPivot(RoundPivot(std::min(static_cast<double>(lim), c)) * s + E);
  }
  // The highlight may not sink below the centre. The inner minimum keeps the clamp's lower bound
  // from passing its upper one.
  Y[3] = std::clamp(Y[3], std::min(G, n), n);
  X[4] = nMax;
  // The closer E lies to nMax, the less the top is drawn towards n: (48000 - 30000) / 30000 = 0.6
  // gives t = 0.4.
  const double t = nMax == G || E == G ? 0 : 1 - std::clamp(static_cast<double>(E - G) / (nMax - G), 0.2, 0.6);
  Y[4] = std::clamp(RoundPivot(nMax + (RoundPivot(Y[3] * (1 - t) + n * t) - nMax) * s), Y[3], n);
  X[5] = n;
  // Carries the shift at nMax on to the end of the table, so the last stretch keeps a chord of 1
  // unless clamped.
  Y[5] = std::clamp(Y[4] + n - nMax, Y[4], n);
  double S[6];
  for (int k = 0; k < 3; ++k) S[k] = PivotChord(X, Y, k);
  if (s >= 0) {
    S[3] = X[4] == X[3] ? 1 : 0.5 * S[2] + 0.5 * PivotChord(X, Y, 3);
  } else {
    // Negative amounts use the reciprocal of the mean chord.
    S[3] = X[4] == X[3] ? 1 : 1 / (0.5 * S[2] + 0.5 * PivotChord(X, Y, 3));
  }
  // The chord is taken as 1 when nMax already is the end of the table, where no distance is left
  // to divide by.
  const double k = 0.9 * S[3] + 5 * (X[5] == X[4] ? 1 : PivotChord(X, Y, 4));
  if (s >= 0) {
    // With k = 5.8 and s = 0.5 the slope at nMax is 3.9 and at the end 1.95. Negative amounts use
    // the reciprocal form, which stays below 1 for positive k.
    S[4] = 1 + k * s;
    S[5] = s * S[4];
  } else {
    S[4] = S[5] = 1 / (1 + k * -s);
  }
  for (int i = 0; i < 6; ++i)
    DebugMsg("m_fnSetRecoveryC1Spline_ProPhotoRGB nPivotX[%d]=%5d, nPivotY[%d]=%5d \n", i, X[i], i, Y[i]);
  DebugMsg("m_fnSetRecoveryC1Spline_ProPhotoRGB dSlope[0]=%5f, dSlope[1]=%5f, dSlope[2]=%5f, dSlope[3]=%5f, "
           "dSlope[4]=%5f, dSlope[5]=%5f\n",
           S[0], S[1], S[2], S[3], S[4], S[5]);
  SetPivotPointEx(X, Y, S, 6);
  return S_OK;
}
