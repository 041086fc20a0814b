#include "panorama/HDR/HDRCaller.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "retouch/common/RetouchAssert.h"

namespace panorama {

const double RGBTToLightWeight[3] = {0.3333333, 0.3333334, 0.3333333};

namespace {

inline int Brightest(const PIXEL* p) { return std::max({p[0], p[1], p[2]}); }

// c: the share between start and turn, e: between turn and end.
bool IsValley(int nFirst, double c, double e) {
  if (c + e > 0.15 && (c > 0.07 || e > 0.07) && c > 0 && e > 0) return true;
  return nFirst == 0 && (c > 0.05 || e > 0.05);
}

}  // namespace

HRESULT HDRCaller::m_fnGenerateInfoGrey(const tagPixelBuffer& buffer, int nWidth, int nHeight,
                                        int* pnHistogram) const {
  _ChkPtrRtn_(buffer.pBuffer);
  _ChkPtrRtn_(pnHistogram);
  for (int64_t y = 0; y < nHeight; ++y)
    for (int64_t x = 0; x < nWidth; ++x) ++pnHistogram[Brightest(buffer.pBuffer + y * buffer.nStride + 4 * x)];
  return S_OK;
}

int HDRCaller::GetIndexFromInvFunction(int nValue, const int* pnTable, int nCount) const {
  if (!pnTable || nCount < 1) return 0;
  for (int i = 0; i < nCount; ++i)
    if (pnTable[i] >= nValue) return i;
  return nCount;
}

int HDRCaller::GetGradientRadiusSize(int nWidth, int nHeight, float fScale, int nLevel) const {
  const float fSide = std::max(nWidth / fScale, nHeight / fScale) / 1024.0f;
  const float fRadius = std::max(1.0f, 2.0f * nLevel * fScale * std::max(0.5f, fSide));
  return static_cast<int>(0.5f + fRadius);
}

int HDRCaller::FindValleyFromDiffFunction(int nFirst, const double* pdResponse, const int* pnCumulative, int nTotal,
                                          int nEnd, int& nTurn, int& nLast) const {
  if (!pdResponse || !pnCumulative || nFirst < 0 || nEnd <= nFirst) return 0;
  int k = nFirst;
  while (k < nEnd && pdResponse[k] < 0) ++k;
  int nPositive = 0;
  while (k + nPositive < nEnd && pdResponse[k + nPositive] > 0) ++nPositive;
  nLast = std::min(k + nPositive, nEnd - 1);
  if (nTotal <= 0) return 0;
  const int kc = std::min(k, nEnd - 1);
  const double c = static_cast<double>(pnCumulative[kc] - pnCumulative[nFirst]) / nTotal;
  const double e = static_cast<double>(pnCumulative[nLast] - pnCumulative[kc]) / nTotal;
  if (!IsValley(nFirst, c, e)) return 0;
  nTurn = k;
  return 1;
}

HRESULT HDRCaller::FindValley(tagPixelBuffer& buffer, tagLightInfo& lightInfo) {
  _ChkPtrRtn_(buffer.pBuffer);
  std::unique_ptr<int[]> H(new (std::nothrow) int[65536]());
  std::unique_ptr<int[]> B(new (std::nothrow) int[HISTOGRAM_SIZE]());
  std::unique_ptr<int[]> C(new (std::nothrow) int[HISTOGRAM_SIZE]());
  std::unique_ptr<double[]> D(new (std::nothrow) double[HISTOGRAM_SIZE]());
  std::unique_ptr<double[]> E(new (std::nothrow) double[HISTOGRAM_SIZE]());
  if (!H || !B || !C || !D || !E) return E_OUTOFMEMORY;
  std::vector<tagValleyInfo> valleys;
  try {
    valleys.reserve(16);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  m_fnGenerateInfoGrey(buffer, buffer.nWidth, buffer.nHeight, H.get());
  for (int m = 0; m < HISTOGRAM_SIZE; ++m)
    for (int i = 0; i < 256; ++i) B[m] += H[256 * m + i];
  for (int i = 1; i < 65536; ++i) H[i] += H[i - 1];
  C[0] = B[0];
  for (int m = 1; m < HISTOGRAM_SIZE; ++m) C[m] = C[m - 1] + B[m];
  const int T = C[HISTOGRAM_SIZE - 1];

  // The histogram's response to a derivative of a Gaussian (sigma 25 bins)
  // over 24 bins, then a 4-bin sum over 5.
  for (int k = 0; k < HISTOGRAM_SIZE; ++k) {
    double d = 0;
    for (int j = std::max(0, k - 12); j < std::min(HISTOGRAM_SIZE, k + 12); ++j) {
      const double t = k - j;
      d += t * std::exp(-0.5 * (t / 25.0) * (t / 25.0)) / 2.5066282747946493 * B[j] / 390625.0;
    }
    D[k] = d;
  }
  for (int k = 0; k < HISTOGRAM_SIZE; ++k) {
    double e = 0;
    for (int j = std::max(0, k - 2); j < std::min(HISTOGRAM_SIZE, k + 2); ++j) e += D[j];
    E[k] = e / 5.0;
  }

  // No pixels, no shares: no valley can be measured.
  for (int J = 0; T > 0 && J < HISTOGRAM_SIZE - 1;) {
    if (D[J] >= 0) {
      ++J;
      continue;
    }
    int K = J;
    while (K < HISTOGRAM_SIZE && E[K] < 0) ++K;
    int L = K;
    while (L < HISTOGRAM_SIZE && E[L] > 0) ++L;
    const int nEnd = std::min(L, HISTOGRAM_SIZE - 1);
    const int Kc = std::min(K, HISTOGRAM_SIZE - 1);
    const double c = static_cast<double>(C[Kc] - C[J]) / T, e = static_cast<double>(C[nEnd] - C[Kc]) / T;
    if (IsValley(J, c, e)) {
      tagValleyInfo v;
      v.nValleyStart = J * 256;
      v.nValleyEnd = nEnd * 256;
      v.nValley = K * 256;
      v.dStartRatio = static_cast<double>(C[J]) / T;
      v.dEndRatio = static_cast<double>(C[nEnd]) / T;
      v.dValleyRatio = static_cast<double>(C[Kc]) / T;
      valleys.push_back(v);
    }
    J = std::max(nEnd, J + 1);
  }

  const int nAll = H[65535];
  const int nBlack = static_cast<int>(0.0001 * nAll);
  int nBlackLevel = 0, nWhiteLevel = 0;
  while (nBlackLevel < 65535 && H[nBlackLevel] < nBlack) ++nBlackLevel;
  while (nWhiteLevel < 65535 && H[nWhiteLevel] < nAll) ++nWhiteLevel;
  for (int c = 0; c < 3; ++c) {
    lightInfo.nBlackLevel[c] = nBlackLevel;
    lightInfo.nWhiteLevel[c] = nWhiteLevel;
  }
  std::copy(C.get(), C.get() + HISTOGRAM_SIZE, lightInfo.HistogramGrey8BitCU);
  lightInfo.valleys.swap(valleys);
  lightInfo.fMaxGradient = 0.0f;
  lightInfo.fMinGradient = -10.0f;
  DebugMsg("INTERFACE: %s%s", "int HDRCaller::FindValley(tagPixelBuffer &, tagLightInfo &)", "() end");
  return S_OK;
}

}  // namespace panorama
