/*
 * Turns a strength in percent into a tone curve that lifts or lowers the shadows (fill light) or
 * the highlights (recovery). Each setter checks its input, sizes a window of levels from the
 * cumulative histogram with WindowLevel, moves eight pivots by cubics of the strength and passes
 * them with their slopes to SetPivotPointEx. The levels outside the window are then written
 * straight into m_pnMappingTable, and InitMappingStrategy runs last, on the finished table. The
 * mapping table must be set and the curve mode must be C1SPLINE_STRATEGY before a setter can
 * succeed.
 */
#include <algorithm>
#include <cmath>

#include "imaging/tone/FillLightAdjusters.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "imaging/tone/TonePivots.h"

namespace {

// a x + b x^2 + c x^3.
struct Cubic {
  double a, b, c;
  // There is no constant term, so a strength of 0 gives 0 and leaves the pivots on the identity
  // line.
  double operator()(double x) const { return ((c * x + b) * x + a) * x; }
};

// Points 1 .. 6 of the fill window, for x >= 0 and x < 0.
const Cubic kFillPositive[6] = {{0.0002661, 0.01687, 0.0493}, {0.01767, 0.03961, 0.02769},
                                {0.03001, 0.02907, 0.02446},  {0.03641, 0.03123, 0.01609},
                                {0.03903, 0.03222, 0.001351}, {0.03534, 0.02283, -0.003644}};
const Cubic kFillNegative[6] = {{0.06434, 0.04154, 0.01096}, {0.08151, 0.03341, 0.006282},
                                {0.0861, 0.02388, 0.002249},  {0.08711, 0.02561, 0.00484},
                                {0.08235, 0.01953, 0.003357}, {0.07654, 0.01522, 0.002286}};
// Points 0 .. 6 of the recovery window, for q > 0 and q <= 0.
const Cubic kRecoveryPositive[7] = {{0.03052, 0, 0},         {0.13733, 0, 0},          {0.2594, 0, 0},
                                    {0.30518, 0, 0},         {0.4435, -0.2558, 0.01636}, {0.4521, -0.4954, 0.1857},
                                    {0.3437, -0.5261, 0.2573}};
const Cubic kRecoveryNegative[7] = {{0.02747, 0, 0}, {0.0885, 0, 0},  {0.19532, 0, 0}, {0.28687, 0, 0},
                                    {0.33265, 0, 0}, {0.32502, 0, 0}, {0.26398, 0, 0}};

// On a cumulative table this finds the first level whose count exceeds nValue: {2, 5, 5, 9} with 5
// gives 3. With 9 all four entries pass and the cap brings the result back to 3, a valid index.
// nSize must be at least 1.
int LeadingAtMost(int nValue, const int* pnDistribution, int nSize) {
  int k = 0;
  while (k < nSize && pnDistribution[k] <= nValue) ++k;
  return std::min(k, nSize - 1);
}

// The width of the window in 8-bit levels: the gamma-decoded level of the
// middle valley's end (or of the median), at least 10.
int WindowLevel(const int* C, int nSize, const std::vector<tagValleyInfo>& valleys) {
  const int T = C[nSize - 1];
  auto inv = [&](double p) { return LeadingAtMost(static_cast<int>(p * T), C, nSize); };
  int g = inv(0.5);
  if (valleys.size() >= 2) {
    size_t best = 0;
    for (size_t i = 1; i < valleys.size(); ++i)
      if (std::fabs(valleys[i].dEndRatio - 0.5) < std::fabs(valleys[best].dEndRatio - 0.5)) best = i;
    // The valley that ends nearest half of the pixels wins, the earlier one on a tie. Its level is
    // then held between the 30% and 70% levels, so an outlying valley cannot make the window
    // extreme.
    g = std::min(inv(0.7), std::max(inv(0.3), valleys[best].nValleyEnd));
  }
  // For example, g = 128 gives 255 * 0.502^1.8, about 73.7, so W = 74.
  const int W = static_cast<int>(static_cast<float>(255 * std::pow(g / 255.0, 1.8)) + 0.5f);
  return std::max(W, 10);
}


}  // namespace

CFillLightAdjuster8::CFillLightAdjuster8()
    : CBasicAdjuster(CARDINAL_STRATEGY, RGB_STRATEGY), m_pfShadowWeightingTable(MakeTable(10, 0.4, true)) {}

CRecoveryAdjuster8::CRecoveryAdjuster8()
    : CBasicAdjuster(CARDINAL_STRATEGY, RGB_STRATEGY), m_pfRecoveryWeightingTable(MakeTable(7, 0.6, false)) {}

int CFillLightAdjuster8::GetIndexFromInvFunction(int nValue, const int* pnDistribution, int nSize) const {
  _ChkPtrRtn_(pnDistribution);
  return LeadingAtMost(nValue, pnDistribution, nSize);
}

int CRecoveryAdjuster8::GetIndexFromInvFunction(int nValue, const int* pnDistribution, int nSize) const {
  _ChkPtrRtn_(pnDistribution);
  return LeadingAtMost(nValue, pnDistribution, nSize);
}

HRESULT CFillLightAdjuster8::SetFillLight(double a, const int* pnDistribution, int nSize,
                                          const std::vector<tagValleyInfo>& valleys) {
  if (!InPercentRange(a)) return E_INVALIDARG;
  _ChkPtrRtn_(pnDistribution);
  if (GetCurveStrategyMode() != C1SPLINE_STRATEGY) return E_NOTIMPL;
  return m_fnSetFillLightC1Spline_ProPhotoRGB(a, pnDistribution, nSize, valleys);
}

HRESULT CRecoveryAdjuster8::SetRecovery(double a, const int* pnDistribution, int nSize,
                                        const std::vector<tagValleyInfo>& valleys) {
  if (!InPercentRange(a)) return E_INVALIDARG;
  _ChkPtrRtn_(pnDistribution);
  if (GetCurveStrategyMode() != C1SPLINE_STRATEGY) return E_NOTIMPL;
  return m_fnSetRecoveryC1Spline_ProPhotoRGB(a, pnDistribution, nSize, valleys);
}

HRESULT CFillLightAdjuster8::m_fnSetFillLightC1Spline_ProPhotoRGB(double a, const int* pnDistribution, int nSize,
                                                                  const std::vector<tagValleyInfo>& valleys) {
  _ChkPtrRtn_(m_pnMappingTable);
  // nSize - 1 is a divisor below, so a single-entry distribution is refused before anything is
  // written.
  if (nSize < 2) return E_INVALIDARG;
  const int n = m_nBoundary;
  const double x = a / 100;
  const int W = WindowLevel(pnDistribution, nSize, valleys);
  // D is the scale of the pivot shifts and F, 22% of it, the window's last level. With n = 255,
  // nSize = 256 and W = 51, D is about 232 and F about 51, so the window ends near W.
  const int D = RoundPivot(static_cast<double>(n) * W / ((nSize - 1) * 0.22));
  const int F = RoundPivot(0.22 * D);
  int X[8], Y[8];
  X[0] = Y[0] = 0;
  X[7] = F;
  Y[7] = std::clamp(RoundPivot(F + (x >= 0 ? 0.03052 : 0.06104) * x * D), 0, D);
  if (x >= 0) {
    const int h = F / 20, c = F / 10;
    X[1] = h;
    X[2] = X[1] + (3 * c) / 2;
    X[3] = X[2] + c;
    X[4] = X[3] + c;
    X[5] = X[4] + 2 * c;
    X[6] = X[5] + 2 * c;
  } else {
    const int c = F / 10;
    const int steps[6] = {2, 4, 6, 7, 8, 9};
    for (int k = 0; k < 6; ++k) X[k + 1] = steps[k] * c;
  }
  const Cubic* P = x >= 0 ? kFillPositive : kFillNegative;
  for (int k = 1; k <= 6; ++k) {
    const int lo = k == 1 ? 0 : Y[k - 1];
    // Each pivot stays between its predecessor and the window's end, which keeps the curve from
    // falling. The inner min keeps clamp's lower bound from passing its upper one.
    Y[k] = std::clamp(RoundPivot(X[k] + P[k - 1](x) * D), std::min(lo, Y[7]), Y[7]);
  }
  double S[8];
  // A window narrower than 20 levels puts X[1] at 0, where the chord from the origin has no slope;
  // 1 is used instead.
  S[0] = X[1] == 0 ? 1 : static_cast<double>(Y[1]) / X[1];
  S[1] = PivotChord(X, Y, 1);
  for (int k = 2; k <= 6; ++k) S[k] = 0.5 * S[k - 1] + 0.5 * PivotChord(X, Y, k);
  S[7] = S[6];
  DebugMsg("m_fnSetFillLightC1Spline_ProPhotoRGB dSlope[0]=%5f, dSlope[1]=%5f, dSlope[2]=%5f, dSlope[3]=%5f, "
           "dSlope[4]=%5f , dSlope[5]=%5f\n",
           S[0], S[1], S[2], S[3], S[4], S[5]);
  // The line above the window meets the curve at (F, Y[7]) and reaches exactly n at level n. When
  // F is n or more its loop does not run, so n - F is never a zero divisor.
  SetPivotPointEx(X, Y, S, 8);
  // Above the window, a straight line to white.
  for (int l = F + 1; l <= n; ++l)
    m_pnMappingTable[l] = static_cast<int>(Y[7] + static_cast<double>(n - Y[7]) * (l - F) / (n - F));
  InitMappingStrategy();
  return S_OK;
}

HRESULT CRecoveryAdjuster8::m_fnSetRecoveryC1Spline_ProPhotoRGB(double a, const int* pnDistribution, int nSize,
                                                                const std::vector<tagValleyInfo>& valleys) {
  _ChkPtrRtn_(m_pnMappingTable);
  if (nSize < 2) return E_INVALIDARG;
  const int n = m_nBoundary;
  // The sign is turned round: a positive a gives a negative q, which pulls the highlights down.
  const double q = -a / 100;
  const int W = WindowLevel(pnDistribution, nSize, valleys);
  // D may exceed n here: with n = 255, nSize = 256 and W = 51 it is about 262. The pivots are laid
  // out on 0 .. D first and shifted into the table's range afterwards.
  const int D = RoundPivot(static_cast<double>(n) * (nSize - 1 - W) / ((nSize - 1) * 0.78));
  const int F = RoundPivot(0.22 * D);
  const int c = (D - F) / 10;
  int X[8], Y[8];
  X[0] = F;
  X[1] = F + c;
  X[2] = X[1] + 2 * c;
  X[3] = X[2] + 2 * c;
  X[4] = X[3] + 2 * c;
  X[5] = X[4] + c;
  X[6] = X[5] + c;
  X[7] = D;
  const Cubic* P = q > 0 ? kRecoveryPositive : kRecoveryNegative;
  Y[0] = std::clamp(RoundPivot(F + P[0](q) * D), 0, std::max(D, 0));
  for (int k = 1; k <= 6; ++k) Y[k] = std::clamp(RoundPivot(X[k] + P[k](q) * D), std::min(Y[k - 1], D), D);
  Y[7] = q > 0 ? D : std::clamp(RoundPivot(D + 0.16022 * q * D), std::min(Y[6], D), D);
  // The window ends at white.
  for (int k = 0; k < 8; ++k) {
    // Shifting by n - D puts the last pivot on n. With D = 262 and n = 255 every point moves down
    // by 7, so a first pivot at 58 lands on 51.
    X[k] = std::clamp(X[k] + n - D, 0, n);
    Y[k] = std::clamp(Y[k] + n - D, 0, n);
  }
  double S[8];
  S[0] = PivotChord(X, Y, 0);
  S[1] = PivotChord(X, Y, 1);
  S[2] = q > 0 ? PivotChord(X, Y, 2) : 0.5 * S[1] + 0.5 * PivotChord(X, Y, 2);
  for (int k = 3; k <= 6; ++k) S[k] = 0.5 * S[k - 1] + 0.5 * PivotChord(X, Y, k);
  // For q > 0 the last pivot stays at white and the curve arrives there flat; otherwise white
  // itself is lowered and the last slope carries on.
  S[7] = q > 0 ? 0 : S[6];
  DebugMsg("m_fnSetRecoveryC1Spline_ProPhotoRGB dSlope[0]=%5f, dSlope[1]=%5f, dSlope[2]=%5f, dSlope[3]=%5f, "
           "dSlope[4]=%5f, dSlope[5]=%5f\n",
           S[0], S[1], S[2], S[3], S[4], S[5]);
  // The product below is taken in 64 bits, since two 16-bit levels can overflow an int. With X[0]
  // at 0 the loop does not run and nothing is divided by it.
  SetPivotPointEx(X, Y, S, 8);
  // Below the window, a straight line from black.
  for (int j = 0; j < X[0]; ++j) m_pnMappingTable[j] = static_cast<int>(static_cast<long long>(j) * Y[0] / X[0]);
  InitMappingStrategy();
  return S_OK;
}
