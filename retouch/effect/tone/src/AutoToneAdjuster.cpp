#include "retouch/effect/tone/AutoToneAdjuster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "imaging/tone/ToneExposureAdjuster.h"
#include "imaging/tone/FillLightAdjusters.h"
#include "retouch/effect/finishing/HistogramCounter.h"
#include "retouch/effect/tone/PointAdjusters8.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/effect/tone/TonePointAdjusters.h"

namespace {

constexpr int kN = 255;
using Levels = std::vector<int>;  // 256 entries

// 255 (v / 255)^1.8 in single precision, rounded.
int Gamma(double v) { return static_cast<int>(static_cast<float>(255 * std::pow(v / 255, 1.8)) + 0.5f); }

// The first level whose count exceeds trunc(T q) (+ 1 for PPlus), else n.
int P(const int* C, double q, bool bPlus = false) {
  const int threshold = static_cast<int>(C[kN] * q + (bPlus ? 1 : 0));
  for (int i = 0; i <= kN; ++i)
    if (C[i] > threshold) return i;
  return kN;
}

double Mean(const int* C) {
  double sum = 0;
  for (int k = 1; k <= kN; ++k) sum += static_cast<double>(k) * (C[k] - C[k - 1]);
  return sum / C[kN];
}

int Low(const int* C) {
  const int i = P(C, 0.2, true);
  if (i < 2 || C[i] == 0) return 0;
  double sum = 0;
  for (int k = 1; k < i; ++k) sum += static_cast<double>(k) * (C[k] - C[k - 1]);
  return static_cast<int>(sum / C[i] + 0.5);
}

int High(const int* C) {
  const int i = P(C, 0.8, true);
  const int below = i > 0 ? C[i - 1] : 0;
  if (C[kN] == below) return i;
  double sum = 0;
  for (int k = std::max(i, 1); k <= kN; ++k) sum += static_cast<double>(k) * (C[k] - C[k - 1]);
  return static_cast<int>(sum / (C[kN] - below) + 0.5);
}

// The gamma-domain form of a table: the curve seen on gamma-encoded levels.
Levels GammaForm(const int* T) {
  Levels g(256);
  for (int i = 0; i <= kN; ++i) {
    const int x = static_cast<int>(static_cast<float>(kN * std::pow(static_cast<double>(i) / kN, 0.5555555555555556)) +
                                   0.5f);
    const int v = std::clamp(T[std::clamp(x, 0, kN)], 0, kN);
    g[i] = static_cast<int>(static_cast<float>(kN * std::pow(static_cast<double>(v) / kN, 1.8)) + 0.5f);
  }
  return g;
}

// The cumulative histogram after the curve G.
Levels Mapped(const int* C, const Levels& G) {
  Levels m(256);
  for (int i = 0; i <= kN; ++i) {
    int value = G[kN] <= i ? C[kN] : 0;
    for (int j = 0; j < kN; ++j)
      if (G[j] <= i && i < G[j + 1]) {
        value = C[j];
        break;
      }
    m[i] = value;
  }
  return m;
}

Levels MappedBy(const int* C, const CBasicAdjuster& a) { return Mapped(C, GammaForm(a.GetTable())); }

const tagValleyInfo& MiddleValley(const std::vector<tagValleyInfo>& valleys) {
  size_t best = 0;
  for (size_t i = 1; i < valleys.size(); ++i)
    if (std::fabs(valleys[i].dEndRatio - 0.5) < std::fabs(valleys[best].dEndRatio - 0.5)) best = i;
  return valleys[best];
}

// Mean and deviation of the levels of table K (0 .. 1) under the shares p.
void Spread(const double* p, const int* K, double& mu, double& sigma) {
  mu = 0;
  for (int k = 0; k <= kN; ++k) mu += K[k] / 255.0 * p[k];
  double var = 0;
  for (int k = 0; k <= kN; ++k) var += (K[k] / 255.0 - mu) * (K[k] / 255.0 - mu) * p[k];
  sigma = std::sqrt(var);
}

// The working set of an analysis: every adjuster on 256 levels, exposure as
// a line, the others in the picture's curve mode.
void PrepareWorkingSet(int eMode, CBasicAdjuster& merged, CBasicAdjuster& exposure,
                       std::initializer_list<CBasicAdjuster*> others) {
  merged.SetBoundary(kN);
  exposure.SetCurveStrategy(LINE_STRATEGY);
  exposure.SetBoundary(kN);
  for (CBasicAdjuster* a : others) {
    a->SetBoundary(kN);
    a->SetCurveStrategy(eMode);
  }
}

}  // namespace

int CAutoToneAdjuster::FillTarget(int t) {
  const double r = Gamma(51.2);
  return static_cast<int>((1 - (t / r - 1) * (t / r - 1)) * r + 0.5);
}

int CAutoToneAdjuster::RecoveryTarget(int a) {
  const int w = Gamma(179.2);
  const double f = static_cast<double>(a - w) / (255 - w);
  return w + static_cast<int>(f * f * (255 - w) + 0.5);
}

int CAutoToneAdjuster::ExposureTarget(int d) {
  if (d > 131) {
    const double f = (d - 132) / 123.0;
    return 132 + static_cast<int>(123 * f * f / 2 + 0.5);
  }
  const double f = d / 132.0 - 1;
  return static_cast<int>(132 * (1 - f * f / 2) + 0.5);
}

int CAutoToneAdjuster::BlacksTarget(int y) {
  const int f = Gamma(25.6);
  return f - 1 + static_cast<int>(static_cast<double>(y - f + 1) * (y - f + 1) / (256 - f) + 0.5);
}

int CAutoToneAdjuster::m_fnGetPivotSimilarity(const int* pnPivotPointY_Auto, const int* pnPivotPointY, int nFrom,
                                              int nTo) const {
  _ChkPtrRtnEx_(pnPivotPointY_Auto, -1);
  _ChkPtrRtnEx_(pnPivotPointY, -1);
  int sum = 0;
  for (int i = nFrom; i <= nTo; ++i) sum += std::abs(pnPivotPointY_Auto[i] - pnPivotPointY[i]);
  return sum;
}

int CAutoToneAdjuster::m_fnApplyGamma(int v, double dPower, int n) const {
  return static_cast<int>(static_cast<float>(n * std::pow(static_cast<double>(v) / n, dPower)) + 0.5f);
}

HRESULT CAutoToneAdjuster::GetMappingTable(int* pnMappingTable, int& nBoundary, bool bRaw) const {
  _ChkPtrRtn_(pnMappingTable);
  _ChkPtrRtn_(m_pnMappingTable);
  nBoundary = m_nBoundary;
  if (bRaw) return CBasicAdjuster::GetMappingTable(pnMappingTable, nBoundary);
  if (m_nBoundary != kN) return E_INVALIDARG;
  const Levels g = GammaForm(m_pnMappingTable);
  std::copy(g.begin(), g.end(), pnMappingTable);
  return S_OK;
}

HRESULT CAutoToneAdjuster::m_fnCalculateCDF(int* pnNewCDF, const int* pnOldCDF, const int* pnMappingTable,
                                            int n) const {
  _ChkPtrRtn_(pnMappingTable);
  _ChkPtrRtn_(pnOldCDF);
  _ChkPtrRtn_(pnNewCDF);
  if (n != kN) return E_INVALIDARG;
  const Levels g(pnMappingTable, pnMappingTable + 256);
  const Levels m = Mapped(pnOldCDF, g);
  std::copy(m.begin(), m.end(), pnNewCDF);
  return S_OK;
}

bool CAutoToneAdjuster::FindValleyFromDiffFunction(int start, const double* D, const int* C, int T, int end,
                                                   int& point, int& valleyEnd) const {
  if (!D) {
    DebugMsg("[Assert][_ChkPtrRtnEx_] pnDiffFunc is nullptr!");
    return false;
  }
  if (!C) {
    DebugMsg("[Assert][_ChkPtrRtnEx_] pnDistribution is nullptr!");
    return false;
  }
  int i = start + 1;
  while (i < end && D[i] < 0) ++i;
  const int m = i - 1;
  while (i < end && D[i] > 0) ++i;
  const int e = std::min(i - 1, end - 1);
  DebugMsg("CAutoToneAdjuster FindValleyFromDiffFunction valleys=%5d % 5d %5d \n", start, m, e);
  const double a = static_cast<double>(C[m] - C[start]) / T, b = static_cast<double>(C[e] - C[m]) / T;
  DebugMsg("CAutoToneAdjuster FindValleyFromDiffFunction valleys=dMin dMax, %f, %f  \n", a, b);
  valleyEnd = e;
  if (!(a + b > 0.15 && (a > 0.07 || b > 0.07) && a > 0 && b > 0)) return false;
  point = m;
  DebugMsg("CAutoToneAdjuster FindValleyFromDiffFunction bFind= %d  \n", 1);
  return true;
}

HRESULT CAutoToneAdjuster::m_fnFindValley(const tagHistogramDist* hist) {
  _ChkPtrRtn_(hist);
  int total = 0;
  for (int i = 0; i <= kN; ++i) {
    m_nHistogram[i] = hist->HistogramL[i];
    total += m_nHistogram[i];
    m_nCDF[i] = total;
  }
  valleys.clear();
  const int T = m_nCDF[kN];
  if (T <= 0) return S_OK;
  const int q1 = P(m_nCDF, 0.25), q3 = P(m_nCDF, 0.75);
  const double sigma = q3 <= q1 ? 25 : std::max(10.24, 0.7816774 * (q3 - q1) * std::pow(25.0, -0.1429));
  double D0[256], D[256];
  for (int i = 0; i <= kN; ++i) {
    double sum = 0;
    for (int j = std::max(0, i - 12); j <= std::min(kN, i + 11); ++j) {
      const double u = (i - j) / sigma;
      sum += m_nHistogram[j] * (i - j) * std::exp(-u * u / 2) / 2.5066282747946493;
    }
    D0[i] = sum / (25 * sigma * sigma * sigma);
  }
  for (int i = 0; i <= kN; ++i) {
    double sum = 0;
    for (int j = std::max(0, i - 2); j <= std::min(kN, i + 1); ++j) sum += D0[j];
    D[i] = sum / 5;
  }
  int k = 0;
  while (k < kN) {
    int m = k, e = k;
    if (D[k] < 0 && FindValleyFromDiffFunction(k, D, m_nCDF, T, 256, m, e) && e > k) {
      valleys.push_back({k, e, m, static_cast<double>(m_nCDF[k]) / T, static_cast<double>(m_nCDF[e]) / T,
                         static_cast<double>(m_nCDF[m]) / T});
      k = e;
    } else {
      ++k;
    }
  }
  return S_OK;
}

HRESULT CAutoToneAdjuster::CalculateAutoToneSettingEx(const tagPixelBuffer& pixelBuffer, const tagHistogramDist& hist,
                                                      tagToneSetting& toneSetting) {
  const int eMode = pixelBuffer.eColorSpace == ROMMRGB_SPACE ? C1SPLINE_STRATEGY : CARDINAL_STRATEGY;
  CBasicAdjuster merged(0, 0);
  CExposureAdjuster8 exposure;
  CBlackPointAdjuster8 black;
  CWhitePointAdjuster8 white;
  CContrastAdjuster contrast;
  CFillLightAdjuster8 fill;
  CRecoveryAdjuster8 recovery;
  PrepareWorkingSet(eMode, merged, exposure, {&black, &white, &contrast, &fill, &recovery});
  SetBoundary(kN);
  m_fnFindValley(&hist);
  const int* C = m_nCDF;
  const int* h = m_nHistogram;
  const int T = C[kN];
  // A picture without pixels proposes nothing.
  if (T <= 0) return S_OK;

  // The split between shadows and highlights.
  const int s = valleys.size() < 2 ? std::max(P(C, 0.5), 42)
                                   : std::min(P(C, 0.7), std::max(MiddleValley(valleys).nValleyEnd, P(C, 0.3)));
  // Fill light from the shadow mean.
  double sum = 0;
  for (int k = 0; k < s; ++k) sum += static_cast<double>(k) * h[k];
  const int ms = s == 0 || C[s] == 0 ? 0 : static_cast<int>(sum / C[s] + 0.5);
  int nFill = 0;
  const int t = Gamma(ms), r = Gamma(51.2);
  if (t < r) {
    const int target = FillTarget(t);
    for (nFill = 0; nFill <= 75; ++nFill) {
      fill.SetFillLight(nFill, C, 256, valleys);
      if (fill.GetTable()[t] >= target) break;
    }
    nFill = std::min(nFill, 75);
  }
  // Recovery from the highlight mean.
  sum = 0;
  for (int k = s; k <= kN; ++k) sum += static_cast<double>(k) * h[k];
  const int rest = T - (s > 0 ? C[s - 1] : 0);
  const int mh = rest == 0 ? 0 : static_cast<int>(sum / rest + 0.5);
  int nRecovery = 0;
  const int a = Gamma(mh), w = Gamma(179.2);
  if (a > w) {
    const int target = RecoveryTarget(a);
    for (nRecovery = 1; nRecovery <= 75; ++nRecovery) {
      recovery.SetRecovery(nRecovery, C, 256, valleys);
      if (recovery.GetTable()[a] <= target) break;
    }
    nRecovery = std::min(nRecovery, 75);
  }
  const int nCommon = std::max(nFill, nRecovery);
  fill.SetFillLight(nCommon, C, 256, valleys);
  recovery.SetRecovery(nCommon, C, 256, valleys);
  merged.AddAdjuster(&fill, 0);
  merged.AddAdjuster(&recovery, 1);
  const Levels C1 = MappedBy(C, merged);

  // Exposure towards a mean near the middle.
  const int d = static_cast<int>(Mean(C1.data()) + 0.5);
  const int g = ExposureTarget(d);
  const int step = d > 131 ? -1 : 1;
  int e100 = 0;
  for (int k = 0; k <= 200; ++k) {
    e100 = step * k;
    exposure.SetExposure(e100 / 100.0);
    const int mean = static_cast<int>(Mean(MappedBy(C1.data(), exposure).data()) + 0.5);
    if (step < 0 ? mean <= g : mean >= g) break;
  }
  const double dExposure = e100 / 100.0;
  merged.AddAdjuster(&exposure, 1);
  const Levels C2 = MappedBy(C, merged);

  // Blacks.
  int nBlacks = 0;
  const int y = Gamma(Low(C2.data()));
  if (y >= Gamma(25.6)) {
    const int target = BlacksTarget(y);
    for (nBlacks = 0; nBlacks <= 50; ++nBlacks) {
      black.SetBlackPoint(nBlacks);
      const Levels Cb = MappedBy(C2.data(), black);
      if (Gamma(Low(Cb.data())) <= target || Gamma(P(Cb.data(), 0.0001, true)) <= 1) break;
    }
    nBlacks = std::min(nBlacks, 50);
  }
  merged.AddAdjuster(&black, 1);
  const Levels C3 = MappedBy(C, merged);

  // Whites.
  int nWhites = 0;
  if (Gamma(High(C3.data())) < Gamma(243.2)) {
    for (nWhites = 0; nWhites <= 75; ++nWhites) {
      white.SetWhitePoint(nWhites);
      const Levels Cw = MappedBy(C3.data(), white);
      if (Gamma(High(Cw.data())) >= Gamma(243.2) || P(Cw.data(), 0.999, true) >= 255) break;
    }
    nWhites = std::min(nWhites, 75);
  }
  merged.AddAdjuster(&white, 1);
  const Levels C4 = MappedBy(C, merged);

  // Contrast towards a spread between 0.25 and 0.35.
  double p[256];
  for (int k = 0; k <= kN; ++k) p[k] = static_cast<double>(C4[k] - (k > 0 ? C4[k - 1] : 0)) / C4[kN];
  int identity[256];
  for (int k = 0; k <= kN; ++k) identity[k] = k;
  double mu, sigma;
  Spread(p, identity, mu, sigma);
  int nContrast = 0;
  if (sigma < 0.25 || sigma > 0.35) {
    const bool up = sigma < 0.25;
    const double goal = up ? 0.25 * std::pow(4 * sigma, 0.7) : 0.35;
    for (int c = 1; c <= 50; ++c) {
      contrast.SetContrast(up ? c : -c);
      double mu2, sigma2;
      Spread(p, contrast.GetTable(), mu2, sigma2);
      if (up ? sigma2 >= goal : sigma2 <= goal) {
        nContrast = up ? c : -c;
        break;
      }
    }
  }

  toneSetting.dExposure = dExposure;
  toneSetting.nRecovery = nCommon;
  toneSetting.nFillLight = nCommon;
  toneSetting.nBlacks = nBlacks;
  toneSetting.nWhites = nWhites;
  toneSetting.nContrast = nContrast;
  DebugMsg("[Auto Tone] Exposure = %f", dExposure);
  DebugMsg("[Auto Tone] Recovery = %f", static_cast<double>(nCommon));
  DebugMsg("[Auto Tone] nBlacks = %f", static_cast<double>(nBlacks));
  DebugMsg("[Auto Tone] nFillLight = %f", static_cast<double>(nCommon));
  DebugMsg("[Auto Tone] nWhites = %f", static_cast<double>(nWhites));
  DebugMsg("[Auto Tone] nContrast = %f", static_cast<double>(nContrast));
  return S_OK;
}

// ---- the earlier estimate ----

namespace {

// The smoothing width of the valley search and of the own curve.
double SmoothingWidth(const int* C) {
  const int q1 = P(C, 0.25), q3 = P(C, 0.75);
  return q3 <= q1 ? 25 : std::max(10.24, 0.7816774 * (q3 - q1) * std::pow(25.0, -0.1429));
}

// The first level whose entry exceeds the threshold, at most n.
int FirstAbove(const int* T, long long threshold) {
  for (int i = 0; i <= kN; ++i)
    if (T[i] > threshold) return i;
  return kN;
}

}  // namespace

HRESULT CAutoToneAdjuster::SetAutoTone(const tagHistogramDist* hist) {
  if (GetCurveStrategyMode() != C1SPLINE_STRATEGY) return E_NOTIMPL;
  return m_fnSetAutoTone(hist);
}

HRESULT CAutoToneAdjuster::m_fnSetAutoTone(const tagHistogramDist* hist) {
  _ChkPtrRtn_(hist);
  int* h = m_nHistogram;
  int* C = m_nCDF;
  int total = 0;
  for (int i = 0; i <= kN; ++i) {
    h[i] = static_cast<int>(hist->HistogramB[i] * 0.0000857 +
                            (hist->HistogramR[i] * 0.2880402 + hist->HistogramG[i] * 0.7118741));
    total += h[i];
    C[i] = total;
  }
  const int p0 = P(C, 0.003), p9 = P(C, 0.999);
  const double sigma = SmoothingWidth(C);
  double S[256];
  for (int m = 0; m <= kN; ++m) {
    double sum = 0;
    for (int j = std::max(0, m - 12); j <= std::min(kN, m + 11); ++j) {
      const double u = (m - j) / sigma;
      sum += h[j] * std::exp(-u * u / 2) / 2.5066282747946493;
    }
    S[m] = sum / (25 * sigma);
  }
  int d[256];
  d[0] = 0;
  for (int i = 1; i <= kN; ++i) d[i] = S[i] - S[i - 1] >= 0 ? 1 : -1;
  // A single step against its two neighbours is smoothed away.
  for (int i = 2; i <= kN; ++i) {
    if (d[i - 2] == 1 && d[i - 1] == -1 && d[i] == 1) d[i - 1] = 1;
    else if (d[i - 2] == -1 && d[i - 1] == 1 && d[i] == -1) d[i - 1] = -1;
  }
  std::vector<int> minima;
  for (int i = 1; i <= kN; ++i)
    if (d[i] - d[i - 1] == 2) minima.push_back(i);
  std::vector<int> X{p0};
  for (size_t k = 1; k < minima.size(); ++k) {
    const int mean = (minima[k - 1] + minima[k]) / 2;
    if (mean < p9) X.push_back(mean);
  }
  if (X.back() < p9) X.push_back(p9);
  const size_t n = X.size();
  if (n < 2) return S_FALSE;
  std::vector<int> Y(n);
  Y[0] = 0;
  Y[n - 1] = kN;
  for (size_t k = 1; k + 1 < n; ++k) {
    const int a = minima[k - 1], b = minima[k];
    Y[k] = C[a] == C[b] ? X[k]
                        : static_cast<int>((static_cast<double>(a) * (C[b] - C[X[k]]) +
                                            static_cast<double>(C[X[k]] - C[a]) * b) /
                                           (C[b] - C[a]));
  }
  // The level that halves the pixels between two pivots.
  auto half = [&](size_t k) {
    return FirstAbove(C, static_cast<long long>((static_cast<double>(C[X[k]]) + C[X[k + 1]]) / 2));
  };
  auto ratio = [](double num, double den) { return den == 0 ? 0.0 : num / den; };
  std::vector<double> slopes(n);
  slopes[0] = ratio((Y[0] + Y[1]) / 2.0 - Y[0], half(0) - X[0]);
  slopes[n - 1] = ratio(Y[n - 1] - (Y[n - 1] + Y[n - 2]) / 2.0, X[n - 1] - half(n - 2));
  for (size_t k = 1; k + 1 < n; ++k) {
    const double left = ratio(Y[k] - (Y[k] + Y[k - 1]) / 2.0, X[k] - half(k - 1));
    const double right = ratio((Y[k + 1] + Y[k]) / 2.0 - Y[k], half(k) - X[k]);
    const double I = C[X[k - 1]], J = C[X[k + 1]], F = C[X[k]];
    slopes[k] = I == J ? 1.0 : std::pow(left, (F - I) / (J - I)) * std::pow(right, (J - F) / (J - I));
  }
  if (GetCurveStrategyMode() == C1SPLINE_STRATEGY)
    SetPivotPointEx(X.data(), Y.data(), slopes.data(), static_cast<int>(n));
  else
    SetPivotPoint(X.data(), Y.data(), static_cast<int>(n));
  return S_OK;
}

HRESULT CAutoToneAdjuster::GetCDF(int* pnCDF, int nSize, bool bRaw) const {
  _ChkPtrRtn_(pnCDF);
  if (m_nBoundary != kN || nSize <= kN) return E_INVALIDARG;
  for (int i = 0; i <= kN; ++i) {
    const int x = bRaw ? i : m_fnApplyGamma(i, 0.5555555555555556, kN);
    pnCDF[i] = m_nCDF[std::clamp(x, 0, kN)];
  }
  return S_OK;
}

HRESULT CAutoToneAdjuster::GetMergedMappingTable(const CBasicAdjuster& merged, const CBasicAdjuster& candidate,
                                                 int* pnOut, int n) const {
  _ChkPtrRtn_(pnOut);
  CBasicAdjuster temporary(0, 0);
  temporary.SetBoundary(n);
  HRESULT hr = temporary.AddAdjuster(&merged, 0);
  if (hr >= 0) hr = temporary.AddAdjuster(&candidate, 1);
  if (hr < 0) return hr;
  int nBoundary = 0;
  return temporary.GetMappingTable(pnOut, nBoundary);
}

HRESULT CAutoToneAdjuster::CalculateAutoToneSetting(const tagPixelBuffer& pixelBuffer, const tagHistogramDist& hist,
                                                    tagToneSetting& toneSetting) {
  const int eMode = pixelBuffer.eColorSpace == ROMMRGB_SPACE ? C1SPLINE_STRATEGY : CARDINAL_STRATEGY;
  CBasicAdjuster merged(0, 0);
  CExposureAdjuster exposure;
  CBlackPointAdjuster black;
  CBrightnessAdjuster brightness;
  CContrastAdjuster contrast;
  CFillLightAdjuster fill;
  CRecoveryAdjuster recovery;
  PrepareWorkingSet(eMode, merged, exposure, {&black, &brightness, &contrast, &fill, &recovery});
  HRESULT hr = SetBoundary(kN);
  if (GetCurveStrategyMode() == C1SPLINE_STRATEGY)
    hr |= SetAutoTone(&hist);
  else
    hr = static_cast<HRESULT>(static_cast<unsigned>(E_NOTIMPL) | static_cast<unsigned>(hr));

  int A[256], S[256], M[256];
  int nBoundary = 0;
  GetMappingTable(A, nBoundary, false);
  GetCDF(S, 256, false);
  const long long N = static_cast<long long>(pixelBuffer.nWidth) * pixelBuffer.nHeight;
  const int z = FirstAbove(A, 255);
  const int L01 = FirstAbove(S, static_cast<long long>(N * 0.001)), L10 = FirstAbove(S, N / 10),
            L25 = FirstAbove(S, N / 4), L50 = FirstAbove(S, 2 * (N / 4)), L75 = FirstAbove(S, 3 * (N / 4));
  auto measure = [&](const CBasicAdjuster& candidate) { GetMergedMappingTable(merged, candidate, M, kN); };

  double dExposure = 0;
  if (z < 230) {
    int e100 = 0;
    for (; e100 <= 400; ++e100) {
      exposure.SetExposure(e100 / 100.0);
      measure(exposure);
      if (FirstAbove(M, 255) <= z) break;
    }
    dExposure = std::min(e100, 400) / 100.0;
    merged.AddAdjuster(&exposure, 1);
  }
  int nBlacks = 0;
  if (L01 > 0) {
    for (nBlacks = -100; nBlacks <= 49; ++nBlacks) {
      black.SetBlackPoint(nBlacks);
      measure(black);
      if (M[L01] <= 0) break;
    }
    merged.AddAdjuster(&black, 1);
  }
  int nFill = 0;
  const int* G = merged.GetTable();
  if (G[L10] < A[L10] || G[L10] == 0) {
    for (nFill = 0; nFill <= 49; ++nFill) {
      fill.SetFillLight(nFill, 0, 0, 0, 0, z);
      measure(fill);
      if (M[L10] > A[L10]) break;
    }
    merged.AddAdjuster(&fill, 1);
  }
  int nBrightness = 0;
  G = merged.GetTable();
  const bool bLow = G[L50] < A[L50] && G[L75] < A[L75], bHigh = G[L50] > A[L50] && G[L75] > A[L75];
  if (bLow || bHigh) {
    const int step = bLow ? 1 : -1;
    int k = 0;
    for (; k <= 49; ++k) {
      brightness.SetBrightness(step * k);
      measure(brightness);
      if (bLow ? (M[L50] > A[L50] || M[L75] > A[L75]) : (M[L50] < A[L50] || M[L75] < A[L75])) break;
    }
    nBrightness = step * k;
    merged.AddAdjuster(&brightness, 1);
  }
  int nContrast = 0;
  G = merged.GetTable();
  const int spread = G[L75] - G[L25], goal = A[L75] - A[L25];
  if (spread != goal) {
    const int step = spread < goal ? 1 : -1;
    int k = 0;
    for (; k <= 24; ++k) {
      contrast.SetContrast(step * k);
      measure(contrast);
      const int now = M[L75] - M[L25];
      if (step > 0 ? now > goal : now < goal) break;
    }
    nContrast = step * k;
  }

  toneSetting.dExposure = dExposure;
  toneSetting.nRecovery = 0;
  toneSetting.nBlacks = nBlacks;
  toneSetting.nFillLight = nFill;
  toneSetting.nBrightness = nBrightness;
  toneSetting.nContrast = nContrast;
  DebugMsg("[Auto Tone] Exposure = %f", dExposure);
  DebugMsg("[Auto Tone] Recovery = %f", 0.0);
  DebugMsg("[Auto Tone] nBlacks = %f", static_cast<double>(nBlacks));
  DebugMsg("[Auto Tone] nFillLight = %f", static_cast<double>(nFill));
  DebugMsg("[Auto Tone] nBrightness = %f", static_cast<double>(nBrightness));
  DebugMsg("[Auto Tone] nContrast = %f", static_cast<double>(nContrast));
  return hr;
}

HRESULT CAutoToneAdjuster::GetAutoTone(const tagPixelBuffer& pixelBuffer, tagToneSetting& toneSetting) {
  tagHistogramDist dist{};
  dist.bGammaEncode = 1;
  CHistogramSetting request;
  request.nWidth = pixelBuffer.nWidth;
  request.nHeight = pixelBuffer.nHeight;
  request.pHistogramDist = &dist;
  CHistogram histogram;
  histogram.GetHistogram(pixelBuffer, request, false);
  CalculateAutoToneSettingEx(pixelBuffer, dist, toneSetting);
  return S_OK;
}
