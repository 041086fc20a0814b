/*
 * Measures the tonal distribution of a tile: per-channel quantiles in FindDistribution, and
 * stretches of the grey histogram in FindValley. The valley path counts brightness over 65536
 * levels, folds the counts into 256 bins, smooths them into a signed slope and walks that slope
 * for sign changes that enclose enough pixels. Counts must be accumulated before a quantile or
 * share is read, and the smoothing needs the bins not yet accumulated. The setting class carries
 * deep copies of the tasks that precede the request, and decides when that list has to be
 * replaced.
 */
#include "retouch/effect/detail/LightInfo.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/vocabulary/TaskInfo.h"

// ---- setting ----

CLightInfoSetting::CLightInfoSetting() {
  eFunctionID = FUNCTION_GET_LIGHTING_INFO;
  nSettingID = kSettingID;
  bInfoTask = true;
}

CLightInfoSetting::CLightInfoSetting(const CSettingInfo& info) : CLightInfoSetting() {
  eEffectVersion = info.eEffectVersion;
  eContentType = info.eContentType;
}

CLightInfoSetting::CLightInfoSetting(CONTENT_TYPE type) : CLightInfoSetting() { eContentType = type; }

// Does not delegate to the default constructor, so on a null source bInfoTask is the one member
// this body sets. The preceding tasks are deep-copied, and the two settings can then change their
// lists independently.
CLightInfoSetting::CLightInfoSetting(const CLightInfoSetting* pLightInfoSetting) {
  bInfoTask = true;
  _ChkPtrRtnVoid_(pLightInfoSetting);
  eFunctionID = pLightInfoSetting->eFunctionID;
  nSettingID = pLightInfoSetting->nSettingID;
  eEffectVersion = pLightInfoSetting->eEffectVersion;
  bInfoTask = pLightInfoSetting->bInfoTask;
  eContentType = pLightInfoSetting->eContentType;
  UpdateTasks(pLightInfoSetting->m_vecPreTasks);
}

CLightInfoSetting::CLightInfoSetting(const TaskInfoList& tasks) : CLightInfoSetting() { UpdateTasks(tasks); }

// Appends to the stored list without clearing it, so a caller that wants a replacement clears
// first, as IsEqualPreTasks does. Null entries are dropped, and the stored list may end up shorter
// than the one passed in.
void CLightInfoSetting::UpdateTasks(const TaskInfoList& tasks) {
  for (const auto& task : tasks)
    if (task) m_vecPreTasks.emplace_back(task->DeepCopy());
}

namespace {

// The last white balance of a list, null when there is none.
const std::shared_ptr<CBaseTaskInfo>* LastWhiteBalanceTask(const TaskInfoList& tasks) {
  // Searched from the back, because a later white balance in the list overrides the earlier ones
  // for this comparison.
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
    if (*it && (*it)->eFunctionID == FUNCTION_SET_WB) return &*it;
  return nullptr;
}

// Reads temperature and tint through the exported task records, so the concrete setting type need
// not be known. The effect version counts too: equal numbers under different versions are not the
// same white balance.
bool SameWhiteBalance(CBaseTaskInfo& a, CBaseTaskInfo& b) {
  tagTaskInfo ra, rb;
  a.GetTrTaskInfo(ra);
  b.GetTrTaskInfo(rb);
  return ra.tagWBSetting.nTemperature == rb.tagWBSetting.nTemperature &&
         ra.tagWBSetting.nTint == rb.tagWBSetting.nTint && a.eEffectVersion == b.eEffectVersion;
}

}  // namespace

// Returns true when the stored list was replaced by copies of the given one, and false when it was
// left alone. The argument must not be the stored list itself, which is cleared before the copying
// starts.
bool CLightInfoSetting::IsEqualPreTasks(const TaskInfoList& tasks) {
  const bool bHasInfo = std::any_of(tasks.begin(), tasks.end(), [](const std::shared_ptr<CBaseTaskInfo>& task) {
    return task && task->eFunctionID == FUNCTION_GET_LIGHTING_INFO;
  });
  if (!bHasInfo) return false;
  // With one task on either side, the given one is the lighting request itself, as the test above
  // has shown, so there is no preceding work to compare.
  if (tasks.size() == 1 && m_vecPreTasks.size() == 1) return false;
  const auto* pNow = LastWhiteBalanceTask(tasks);
  const auto* pBefore = LastWhiteBalanceTask(m_vecPreTasks);
  // An unchanged last white balance keeps the stored list, even if other tasks differ. If either
  // list has no white balance, the comparison is skipped and the list is replaced.
  if (pNow && pBefore && SameWhiteBalance(**pNow, **pBefore)) return false;
  m_vecPreTasks.clear();
  UpdateTasks(tasks);
  return true;
}

CBaseTaskInfo* CLightInfoSetting::DeepCopy() const { return CopySetting(*this); }

// Checks the kind of the other setting and copies nothing from it; null is answered with
// E_INVALIDARG.
HRESULT CLightInfoSetting::Update(const CBaseEffectSetting* pOther) {
  return pOther && pOther->nSettingID == kSettingID ? S_OK : E_INVALIDARG;
}

// ---- histograms ----

HRESULT CLightInfo::m_fnGenerateInfoGrey(const tagPixelBuffer& pixelBufferIn, int nWidth, int nHeight,
                                         int* HistogramGrey) const {
  // An empty width succeeds before the pointers are looked at, so a null buffer is accepted in
  // that case.
  if (nWidth <= 0) return S_OK;
  _ChkPtrRtn_(pixelBufferIn.pBuffer);
  _ChkPtrRtn_(HistogramGrey);
  for (int y = 0; y < nHeight; ++y) {
    // The stride counts samples, not bytes, and the product is widened first so that a large tile
    // does not overflow int.
    const PIXEL* p = pixelBufferIn.pBuffer + static_cast<long long>(y) * pixelBufferIn.nStride;
    // Brightness is the largest of the three colour samples; the fourth is skipped. A pixel of 10,
    // 200, 90 counts at level 200. Counts are added to what the table holds, so it must arrive
    // zeroed.
    for (int x = 0; x < nWidth; ++x, p += 4) ++HistogramGrey[std::max(p[0], std::max(p[1], p[2]))];
  }
  return S_OK;
}

HRESULT CLightInfo::m_fnGenerateInfoRGB(const tagPixelBuffer& pixelBufferIn, int nWidth, int nHeight,
                                        int* HistogramR, int* HistogramG, int* HistogramB) const {
  _ChkPtrRtn_(pixelBufferIn.pBuffer);
  _ChkPtrRtn_(HistogramR);
  _ChkPtrRtn_(HistogramG);
  _ChkPtrRtn_(HistogramB);
  for (int y = 0; y < nHeight; ++y) {
    const PIXEL* p = pixelBufferIn.pBuffer + static_cast<long long>(y) * pixelBufferIn.nStride;
    for (int x = 0; x < nWidth; ++x, p += 4) {
      // Samples lie in memory as blue, green, red, which is why index 0 feeds the blue table.
      ++HistogramB[p[0]];
      ++HistogramG[p[1]];
      ++HistogramR[p[2]];
    }
  }
  return S_OK;
}

// Returns the first index whose accumulated count reaches nValue, so the table must not decrease.
// For {0, 3, 7, 10}, a value of 4 gives 2, and 11 gives nCount, 4, which is one past the table.
int CLightInfo::GetIndexFromInvFunction(int nValue, const int* pnDistribution, int nCount) const {
  _ChkPtrRtnEx_(pnDistribution, 0);
  for (int i = 0; i < nCount; ++i)
    if (pnDistribution[i] >= nValue) return i;
  return nCount;
}

namespace {

// Turns counts into running totals in place: {1, 2, 0, 3} becomes {1, 3, 3, 6}. A second call on
// the same table would corrupt it.
void Accumulate(int* p, int n) {
  for (int i = 1; i < n; ++i) p[i] += p[i - 1];
}

// The table must be accumulated, since its last entry is taken as the total. The target is cut to
// an integer: with 5000 pixels and q = 0.0001 it is 0, which index 0 already satisfies, whatever
// the darkest level present.
int Quantile(const CLightInfo& info, const int* C, int n, double q) {
  return info.GetIndexFromInvFunction(static_cast<int>(C[n - 1] * q), C, n);
}

}  // namespace

HRESULT CLightInfo::FindDistribution(const tagPixelBuffer& pixelBufferIn, const CLightInfoSetting*,
                                     tagLightInfo& lightInfo) const {
  std::unique_ptr<int[]> R(new (std::nothrow) int[65536]()), G(new (std::nothrow) int[65536]()),
      B(new (std::nothrow) int[65536]());
  if (!R || !G || !B) return E_OUTOFMEMORY;
  m_fnGenerateInfoRGB(pixelBufferIn, pixelBufferIn.nWidth, pixelBufferIn.nHeight, R.get(), G.get(), B.get());
  Accumulate(R.get(), 65536);
  Accumulate(G.get(), 65536);
  Accumulate(B.get(), 65536);
  int* points[6] = {lightInfo.nFnv00, lightInfo.nFnv02, lightInfo.nFnv25,
                    lightInfo.nFnv50, lightInfo.nFnv75, lightInfo.nFnv100};
  // Paired by position with the arrays in points; the two lists must keep the same order.
  const double levels[6] = {0.0001, 0.01, 0.25, 0.5, 0.75, 1.0};
  for (int k = 0; k < 6; ++k) {
    // Results are stored blue, green, red, the sample order of a pixel.
    points[k][0] = Quantile(*this, B.get(), 65536, levels[k]);
    points[k][1] = Quantile(*this, G.get(), 65536, levels[k]);
    points[k][2] = Quantile(*this, R.get(), 65536, levels[k]);
  }
  lightInfo.fMaxGradient = 0;
  lightInfo.fMinGradient = -10;
  return S_OK;
}

// Follows S from the bin after m: a negative run ends at v, then a positive run ends at e.
// Negative from 11 to 40 and positive from 41 to 70 gives v = 40 and e = 70 for m = 10. E is
// exclusive. nValleyEnd is written even when the test fails, nValley only when it succeeds.
bool CLightInfo::TestRun(int m, const double* S, const int* C, int T, int E, int& nValley, int& nValleyEnd,
                         bool bBottomRule) const {
  if (!S) {
    DebugMsg("[Assert][_ChkPtrRtnEx_] pnDiffFunc is nullptr!");
    return false;
  }
  if (!C) {
    DebugMsg("[Assert][_ChkPtrRtnEx_] pnDistribution is nullptr!");
    return false;
  }
  int i = m + 1;
  while (i < E && S[i] < 0) ++i;
  const int v = i - 1;
  int j = i;
  while (j < E && S[j] > 0) ++j;
  const int e = j - 1;
  DebugMsg("CLightInfo FindValleyFromDiffFunction valleys=%5d % 5d %5d \n", m, v, e);
  // The shares of pixels in the two runs. An empty run gives 0, because its end then equals its
  // start. T must not be 0, which SearchValleys ensures.
  const double c = static_cast<double>(C[v] - C[m]) / T, d = static_cast<double>(C[e] - C[v]) / T;
  DebugMsg("CLightInfo FindValleyFromDiffFunction valleys=dMin dMax, %f, %f  \n", c, d);
  // Shares of 0.10 and 0.06 pass: together 0.16, both above 0, one above 0.07. With the bottom
  // rule, a run starting at bin 0 passes with a single side above 0.05, since its other side may
  // be cut off by the range.
  const bool found = (c + d > 0.15 && c > 0 && d > 0 && (c > 0.07 || d > 0.07)) ||
                     (bBottomRule && m == 0 && (c > 0.05 || d > 0.05));
  nValleyEnd = e;
  if (!found) return false;
  nValley = v;
  DebugMsg("CLightInfo FindValleyFromDiffFunction bFind= %d  \n", 1);
  return true;
}

bool CLightInfo::FindValleyFromDiffFunction(int m, const double* S, const int* C, int T, int E, int& nValley,
                                            int& nValleyEnd) const {
  return TestRun(m, S, C, T, E, nValley, nValleyEnd, true);
}

void CLightInfo::SearchValleys(const double* D, const double* S, const int* C, int T, int nScale,
                               std::vector<tagValleyInfo>& valleys) const {
  valleys.clear();
  // Without pixels every share is undefined: no valley.
  if (T <= 0) return;
  // The start is judged by D and the runs by S. The test e > m guarantees progress, and the next
  // search starts at the end just found, so neighbouring results can touch but not overlap. Bin
  // 255 is no start, having no bin after it.
  int m = 0;
  while (m <= 254) {
    int v = m, e = m;
    if (D[m] < 0 && FindValleyFromDiffFunction(m, S, C, T, 256, v, e) && e > m) {
      tagValleyInfo valley;
      // Bins are scaled to the caller's levels: with nScale 256, bin 40 is reported as 10240. The
      // ratios stay shares of T.
      valley.nValleyStart = m * nScale;
      valley.nValleyEnd = e * nScale;
      valley.nValley = v * nScale;
      valley.dStartRatio = static_cast<double>(C[m]) / T;
      valley.dEndRatio = static_cast<double>(C[e]) / T;
      valley.dValleyRatio = static_cast<double>(C[v]) / T;
      DebugMsg("CLightInfo valley (%f, %d)\n", valley.dValleyRatio, valley.nValley);
      DebugMsg("CLightInfo valley Start(%f, %d)\n", valley.dStartRatio, valley.nValleyStart);
      DebugMsg("CLightInfo valley End(%f, %d)\n", valley.dEndRatio, valley.nValleyEnd);
      valleys.push_back(valley);
      m = e;
    } else {
      ++m;
    }
  }
}

namespace {

// The work tables of one analysis.
struct ValleyTables {
  std::unique_ptr<int[]> H{new (std::nothrow) int[65536]()};
  std::unique_ptr<int[]> h{new (std::nothrow) int[256]()};
  std::unique_ptr<int[]> C{new (std::nothrow) int[256]()};
  std::unique_ptr<double[]> D{new (std::nothrow) double[256]()};
  std::unique_ptr<double[]> S{new (std::nothrow) double[256]()};
  // The allocations yield null instead of throwing, so this must be true before a table is
  // touched.
  bool Ready() const { return H && h && C && D && S; }

  // The slope of the histogram smoothed with width sigma, and its running
  // mean over four bins.
  void Slopes(double sigma) {
    const double divisor = 25 * sigma * sigma * sigma;
    for (int k = 0; k < 256; ++k) {
      double sum = 0;
      // The window is clipped at both ends of the range. Counts above k enter with a negative
      // factor and counts below k with a positive one, so D is negative where counts rise towards
      // brighter bins. A negative run followed by a positive one therefore spans a hump, with its
      // turning point near the top.
      for (int j = std::max(0, k - 12); j <= std::min(255, k + 11); ++j) {
        const double u = (k - j) / sigma;
        sum += h[j] * (k - j) * std::exp(-0.5 * u * u) / 2.5066282747946493;
      }
      D[k] = sum / divisor;
    }
    // Needs a second pass, as S[l] reads D up to l + 1. TestRun uses only the sign of S, so the
    // constant divisor does not affect which bins it stops at.
    for (int l = 0; l < 256; ++l) {
      double sum = 0;
      for (int j = std::max(0, l - 2); j <= std::min(255, l + 1); ++j) sum += D[j];
      S[l] = sum / 5;
    }
  }
};

void FinishValleyInfo(const CLightInfo& info, const ValleyTables& t, const CLightInfoSetting& setting,
                      tagLightInfo& lightInfo) {
  // For pictures the end points are measured from the accumulated fine table, one grey value for
  // the three channels; other content gets the full range.
  if (setting.eContentType == CONTENT_TYPE_PICTURE) {
    const int dark = Quantile(info, t.H.get(), 65536, 0.0001), bright = Quantile(info, t.H.get(), 65536, 1.0);
    std::fill(lightInfo.nFnv00, lightInfo.nFnv00 + 3, dark);
    std::fill(lightInfo.nFnv100, lightInfo.nFnv100 + 3, bright);
  } else {
    std::fill(lightInfo.nFnv00, lightInfo.nFnv00 + 3, 0);
    std::fill(lightInfo.nFnv100, lightInfo.nFnv100 + 3, 65535);
  }
  std::copy(t.C.get(), t.C.get() + 256, lightInfo.HistogramGrey8BitCU);
  lightInfo.fMaxGradient = 0;
  lightInfo.fMinGradient = -10;
}

}  // namespace

HRESULT CLightInfo::AnalyseValleys(const tagPixelBuffer& pixelBufferIn, const CLightInfoSetting* pLightInfoSetting,
                                   tagLightInfo& lightInfo, const int* pnBins, bool bAdaptiveWidth, int nScale,
                                   const char* pszSignature) const {
  ValleyTables t;
  if (!t.Ready()) return E_OUTOFMEMORY;
  // The result is kept and returned at the end. If nothing was counted the tables stay zero, and a
  // total of 0 yields no valleys.
  const HRESULT hr = m_fnGenerateInfoGrey(pixelBufferIn, pixelBufferIn.nWidth, pixelBufferIn.nHeight, t.H.get());
  for (int i = 0; i < 256; ++i) {
    // Bins given by the caller replace the folded ones and must number 256; the fine table still
    // supplies the end points.
    if (pnBins) {
      t.h[i] = pnBins[i];
    } else {
      // 256 neighbouring levels make one bin: bin 3 holds levels 768 to 1023. This must precede
      // the accumulation of H below.
      for (int k = 0; k < 256; ++k) t.h[i] += t.H[256 * i + k];
    }
  }
  Accumulate(t.H.get(), 65536);
  // Accumulated in a copy, because Slopes still needs the plain counts in h.
  std::copy(t.h.get(), t.h.get() + 256, t.C.get());
  Accumulate(t.C.get(), 256);
  double sigma = 25;
  if (bAdaptiveWidth) {
    // The smoothing width follows the distance between the quartile bins. A spread of 100 gives
    // about 49.3; a spread of 10 gives about 4.9 and is raised to 10.24; a spread of 0 keeps 25.
    const int spread = Quantile(*this, t.C.get(), 256, 0.75) - Quantile(*this, t.C.get(), 256, 0.25);
    if (spread > 0) sigma = std::max(10.24, spread * 0.7816774 * std::pow(25.0, -0.1429));
  }
  t.Slopes(sigma);
  if (pLightInfoSetting->eContentType == CONTENT_TYPE_PICTURE)
    SearchValleys(t.D.get(), t.S.get(), t.C.get(), t.C[255], nScale, lightInfo.valleys);
  FinishValleyInfo(*this, t, *pLightInfoSetting, lightInfo);
  DebugMsg("INTERFACE: %s%s", pszSignature, "() end");
  return hr;
}

// Uses the folded bins with the fixed width of 25, and scales results by 256 back to 16-bit
// levels.
HRESULT CLightInfo::FindValley(const tagPixelBuffer& pixelBufferIn, const CLightInfoSetting* pLightInfoSetting,
                               tagLightInfo& lightInfo) const {
  _ChkPtrRtn_(pixelBufferIn.pBuffer);
  _ChkPtrRtn_(pLightInfoSetting);
  return AnalyseValleys(pixelBufferIn, pLightInfoSetting, lightInfo, nullptr, false, 256,
                        "HRESULT CLightInfo::FindValley(PixelBuffer&, const CLightInfoSetting*, LightInfo&)");
}
