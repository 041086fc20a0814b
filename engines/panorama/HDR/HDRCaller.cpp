/*
 * Builds a mask of how much darker each pixel is than its surroundings, and measures an image's
 * histogram for tone ranges and black and white levels. The mask takes two passes over row bands,
 * shared out to worker threads: the first fills a luminance plane, which is then blurred at three
 * radii, and the second compares each pixel with the three blurs. FindValley also writes the
 * gradient bounds that CreateGradientMask reads from the same record, so it normally comes first.
 * The planes and the workers' parameters are members, so one object can build just one mask at a
 * time.
 */
#include "panorama/HDR/HDRCaller.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <new>

#include "HostInfo.h"
#include "engutil/BasicClass/SimdFlags.h"
#include "panorama/HDR/Effect/BlurStrategy.h"
#include "panorama/HDR/Image/ThreadPool.h"
#include "panorama/HDR/Utility/BufferUtility.h"
#include "retouch/common/RetouchAssert.h"

namespace panorama {

// The weights add up to 1, so a white pixel stays at the channel boundary.
const double RGBTToLightWeight[3] = {0.3333333, 0.3333334, 0.3333333};

namespace {

// The fourth sample of the pixel takes no part.
inline int Brightest(const PIXEL* p) { return std::max({p[0], p[1], p[2]}); }

// c: the share between start and turn, e: between turn and end.
bool IsValley(int nFirst, double c, double e) {
  // Both sides must hold pixels here: shares of 0.08 and 0.08 pass, 0.2 and 0 do not. A range that
  // starts at bin 0 may have nothing on one side, so there a single share above 0.05 is enough.
  if (c + e > 0.15 && (c > 0.07 || e > 0.07) && c > 0 && e > 0) return true;
  return nFirst == 0 && (c > 0.05 || e > 0.05);
}

}  // namespace

HDRCaller::HDRCaller() {
  m_LumiBuffer.nChannelNumber = 4;
  m_pLogTable.reset(new (std::nothrow) float[65536]);
  m_pGammaTable.reset(new (std::nothrow) int32_t[65536]);
  _ChkPtrLogVoid_(m_pLogTable);
  _ChkPtrLogVoid_(m_pGammaTable);
  // The added 1 keeps the logarithm finite for a zero sample: entry 0 is 0 and entry 65535 is
  // about 11.09.
  for (int i = 0; m_pLogTable && i < 65536; ++i) m_pLogTable[i] = static_cast<float>(std::log(i + 1.0));
  // The curve keeps both ends, 0 and 65535, and lifts what lies between; the 0.5 rounds to the
  // nearest integer.
  for (int i = 0; m_pGammaTable && i < 65536; ++i)
    m_pGammaTable[i] = static_cast<int32_t>(65535.0 * std::pow(i / 65535.0, 0.55) + 0.5);
  // GetLumiGradientMask takes the SSE4 blur from level 5 up.
  m_nSIMDLevel = engutil::g_is_support_SSE41 ? 5 : 0;

  int32_t n = 0;
  // The pool needs a worker even when the count cannot be read.
  if (!vxsys::ReadHostSetting("machdep.cpu.thread_count", &n) || n < 1) n = 1;
  m_nThreadCount = n;
  m_pGradientParams.reset(new (std::nothrow) GradientMaskThreadParameter[n]);
  m_pGradientThreads.reset(new (std::nothrow) engutil::PThreadControl[n]);
  // The flags start as false, so a slot counts as running only once its thread has been created.
  m_pbGradientRunning.reset(new (std::nothrow) bool[n]());
  if (!m_pGradientParams || !m_pGradientThreads || !m_pbGradientRunning) {
    DebugMsg("[Assert][_ChkPtrRtnVoid_] m_pGradientThreads is nullptr!");
    // A null thread array is the sign of a failed set-up: the dispatcher refuses to work and the
    // destructor has no threads to close.
    m_pGradientThreads.reset();
    return;
  }
  for (int i = 0; i < n; ++i) {
    // Index and owner must be in place before the thread starts, because the worker uses them to
    // find its own control.
    m_pGradientParams[i].nIndex = i;
    m_pGradientParams[i].pCaller = this;
    // A thread that cannot be created is no error: the dispatcher works through that slot's rows
    // itself.
    m_pbGradientRunning[i] =
        m_pGradientThreads[i].CreateThreadRun(&HDRCaller::GetGradientMaskMultiThread, &m_pGradientParams[i]) == 0;
  }
}

HDRCaller::~HDRCaller() {
  // The threads are closed before their controls and the planes go, since a worker waits on its
  // control and reads the planes.
  if (m_pGradientThreads)
    for (int i = 0; i < m_nThreadCount; ++i) m_pGradientThreads[i].CloseThread();
  m_pGradientThreads.reset();
  m_fnReleasePlanes();
}

void HDRCaller::m_fnReleasePlanes() {
  ReleasePixelBuffer(m_LumiBuffer);
  for (PIXEL*& p : m_pBlurred) {
    std::free(p);
    // Clearing the pointer lets this run again at any time, as it does both before and after each
    // mask.
    p = nullptr;
  }
}

// Rows are numbered in the whole plane, not within the band, so workers with separate bands write
// separate rows and need no lock.
HRESULT HDRCaller::GetLuminance_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows) const {
  _ChkPtrRtn_(p);
  _ChkPtrRtn_(p->pSrc);
  _ChkPtrRtn_(p->pLumi);
  _ChkPtrRtn_(m_pGammaTable);
  const tagPixelBuffer& src = *p->pSrc;
  const tagPixelBuffer& lumi = *p->pLumi;
  // The limit keeps the gamma table's index within its 65536 entries, whatever boundary the buffer
  // carries.
  const double dBoundary = std::clamp(src.nChannelBoundary, 0, 65535);
  for (int64_t y = nFirst; y < static_cast<int64_t>(nFirst) + nRows; ++y)
    for (int64_t x = 0; x < lumi.nWidth; ++x) {
      // Strides count samples, not bytes: the source has four samples a pixel, the luminance plane
      // one.
      const PIXEL* s = src.pBuffer + y * src.nStride + 4 * x;
      const double v = s[2] * RGBTToLightWeight[0] + s[1] * RGBTToLightWeight[1] + s[0] * RGBTToLightWeight[2];
      lumi.pBuffer[y * lumi.nStride + x] = static_cast<PIXEL>(m_pGammaTable[static_cast<int>(std::min(v, dBoundary))]);
    }
  return S_OK;
}

// Takes the mean of the differences between a pixel's logarithm and those of its three blurred
// values, which measures brightness as a ratio and not as a distance. Pixels darker than their
// surroundings give a negative mean and a share of the bound; the others give 0.
HRESULT HDRCaller::GetGradientMask_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows,
                                          signed char bUseMinGradient) const {
  _ChkPtrRtn_(p);
  _ChkPtrRtn_(p->pLumi);
  _ChkPtrRtn_(p->pMask);
  _ChkPtrRtn_(m_pLogTable);
  _ChkPtrRtn_(m_pGammaTable);
  for (PIXEL* pBlurred : m_pBlurred) _ChkPtrRtn_(pBlurred);
  const tagPixelBuffer& lumi = *p->pLumi;
  const tagPixelBuffer& mask = *p->pMask;
  const double dBoundary = std::clamp(lumi.nChannelBoundary, 0, 65535);
  const float fDivisor =
      bUseMinGradient ? p->fMinGradient : -static_cast<float>(std::log(std::max(1.0, dBoundary)));
  // Only a negative bound turns a darker pixel into a share of it; the
  // default record's 32767 (or NaN) would index the gamma table below 0.
  const bool bMasks = fDivisor < 0.0f;
  const float* L = m_pLogTable.get();
  for (int64_t y = nFirst; y < static_cast<int64_t>(nFirst) + nRows; ++y)
    for (int64_t x = 0; x < lumi.nWidth; ++x) {
      const int64_t i = y * lumi.nStride + x;
      const float l = L[lumi.pBuffer[i]];
      const float a = ((l - L[m_pBlurred[0][i]]) + (l - L[m_pBlurred[1][i]]) + (l - L[m_pBlurred[2][i]])) / 3.0f;
      float ratio = 0.0f;
      // With a bound of -10, a mean of -2 gives 0.2. The logarithms reach 11.09, so a black pixel
      // in white surroundings can pass the bound, and the clamp holds it at 1 and the table index
      // in range.
      if (a < 0.0f && bMasks) ratio = std::clamp(a / fDivisor, 0.0f, 1.0f);
      mask.pBuffer[y * mask.nStride + x] = static_cast<PIXEL>(m_pGammaTable[static_cast<int>(ratio * dBoundary + 0.5)]);
    }
  return E_FAIL;
}

// Each worker sleeps until a pass starts, works out its band from its index and the count of all
// slots, and reports back. The loop ends when WaitForStart returns false.
void* HDRCaller::GetGradientMaskMultiThread(void* pParameter) {
  auto* p = static_cast<GradientMaskThreadParameter*>(pParameter);
  if (!p || !p->pCaller) return nullptr;
  engutil::PThreadControl& control = p->pCaller->m_pGradientThreads[p->nIndex];
  while (control.WaitForStart()) {
    int nFirst = 0, nRows = 0;
    RowBand(p->nIndex, p->pCaller->m_nThreadCount, p->pLumi ? p->pLumi->nHeight : 0, nFirst, nRows);
    if (p->nMode == 0)
      p->pCaller->GetLuminance_Thread(p, nFirst, nRows);
    else
      p->pCaller->GetGradientMask_Thread(p, nFirst, nRows, 1);
    // The dispatcher waits for this signal from each running worker, so no path through the loop
    // may skip it.
    control.SignalComplete();
  }
  return nullptr;
}

// Runs one pass over all rows and returns only when each started worker has finished. The buffers
// the request points to must therefore live just as long as the call.
HRESULT HDRCaller::m_fnDispatchGradient(const GradientMaskThreadParameter& request) {
  _ChkPtrRtnNoMemory_(m_pGradientThreads);
  for (int i = 0; i < m_nThreadCount; ++i) {
    // The index and owner stay as the constructor set them: the worker
    // reads them before its first start.
    GradientMaskThreadParameter& p = m_pGradientParams[i];
    p.nMode = request.nMode;
    p.pSrc = request.pSrc;
    p.pLumi = request.pLumi;
    p.pMask = request.pMask;
    p.fScale = request.fScale;
    p.nFullWidth = request.nFullWidth;
    p.nFullHeight = request.nFullHeight;
    p.fMaxGradient = request.fMaxGradient;
    p.fMinGradient = request.fMinGradient;
    // The start signal comes after the last field is written, since the worker may read them at
    // once.
    if (m_pbGradientRunning[i]) m_pGradientThreads[i].SignalStart();
  }
  HRESULT hr = S_OK;
  for (int i = 0; i < m_nThreadCount; ++i) {
    if (m_pbGradientRunning[i]) {
      // A failed wait does not end the loop: the other workers may still be using planes that the
      // caller frees next.
      if (m_pGradientThreads[i].WaitCycleComplete() != 0) hr = E_FAIL;
      continue;
    }
    int nFirst = 0, nRows = 0;
    // The bands are cut for all slots, running or not, so the rows of a missing worker are done
    // here on the calling thread.
    RowBand(i, m_nThreadCount, request.pLumi->nHeight, nFirst, nRows);
    if (request.nMode == 0)
      GetLuminance_Thread(&m_pGradientParams[i], nFirst, nRows);
    else
      GetGradientMask_Thread(&m_pGradientParams[i], nFirst, nRows, 1);
  }
  return hr;
}

HRESULT HDRCaller::GetLumiGradientMask(const tagPixelBuffer& source, float fScale, int nFullWidth, int nFullHeight,
                                       tagPixelBuffer& mask, float fMaxGradient, float fMinGradient) {
  _ChkPtrRtn_(source.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  // The mask's rows and columns index the source's.
  if (mask.nWidth > source.nWidth || mask.nHeight > source.nHeight || mask.nStride < mask.nWidth ||
      !(fScale > 0.0f))
    return E_INVALIDARG;
  // Planes left by an earlier call go first, or the new pointers would overwrite them.
  m_fnReleasePlanes();
  m_LumiBuffer.nColorDepth = source.nColorDepth;
  m_LumiBuffer.nChannelBoundary = source.nChannelBoundary;
  m_LumiBuffer.nChannelNumber = mask.nChannelNumber;
  HRESULT hr = CreatePixelBuffer(mask.nWidth, mask.nHeight, mask.nStride, source.nColorDepth,
                                 source.nChannelBoundary, m_LumiBuffer);
  const size_t nBytes = static_cast<size_t>(mask.nHeight) * static_cast<size_t>(mask.nStride) * sizeof(PIXEL);
  // After one failure the remaining planes stay null, and the release at the end frees what was
  // allocated.
  for (PIXEL*& p : m_pBlurred)
    if (hr >= 0 && !(p = static_cast<PIXEL*>(std::malloc(nBytes)))) hr = E_OUTOFMEMORY;
  if (hr >= 0) {
    GradientMaskThreadParameter request;
    request.nMode = 0;
    request.pSrc = const_cast<tagPixelBuffer*>(&source);
    request.pLumi = &m_LumiBuffer;
    hr = m_fnDispatchGradient(request);
    // For a 4096 by 2048 image at scale 1 the longer side gives 4 and the base is 8, so the radii
    // are 8, 16 and 24. The floor of 0.5 gives small images 1, 2 and 3.
    const float fBase =
        2.0f * fScale * std::max(std::max(nFullWidth / fScale, nFullHeight / fScale) / 1024.0f, 0.5f);
    CFastBlurStrategy blur;
    for (int k = 0; hr >= 0 && k < 3; ++k) {
      const int r = static_cast<int>(std::max((k + 1) * fBase, 1.0f) + 0.5f);
      hr = m_nSIMDLevel >= 5 ? blur.BlurLuminance_SSE4(m_LumiBuffer.pBuffer, m_pBlurred[k], m_LumiBuffer.nWidth,
                                                      m_LumiBuffer.nHeight, m_LumiBuffer.nStride, r, 0)
                             : blur.BlurLuminance(m_LumiBuffer.pBuffer, m_pBlurred[k], m_LumiBuffer.nWidth,
                                                  m_LumiBuffer.nHeight, m_LumiBuffer.nStride, r, 0);
    }
    if (hr >= 0) {
      // The second pass reads all three blurred planes, so it can start only after the last blur.
      request.nMode = 1;
      request.pMask = &mask;
      request.fScale = fScale;
      request.nFullWidth = nFullWidth;
      request.nFullHeight = nFullHeight;
      request.fMaxGradient = fMaxGradient;
      request.fMinGradient = fMinGradient;
      hr = m_fnDispatchGradient(request);
    }
  }
  m_fnReleasePlanes();
  // Positive success codes are folded into S_OK.
  return hr < 0 ? hr : S_OK;
}

// The mask gets one channel and rows without padding. Its buffer belongs to the caller even when
// the gradient step fails, as it is not freed here; ReleaseGradientMask does that.
HRESULT HDRCaller::CreateGradientMask(tagPixelBuffer& source, int nFullWidth, int nFullHeight,
                                      tagLightInfo& lightInfo, tagPixelBuffer& mask) {
  mask.nChannelNumber = 1;
  if (CreatePixelBuffer(source.nWidth, source.nHeight, source.nWidth, source.nColorDepth, source.nChannelBoundary,
                        mask) < 0)
    return E_OUTOFMEMORY;
  const HRESULT hr = GetLumiGradientMask(source, 1.0f, nFullWidth, nFullHeight, mask, lightInfo.fMaxGradient,
                                         lightInfo.fMinGradient);
  if (hr < 0) {
    DebugMsg(
        "[Assert] GetLumiGradientMask( pixelBufferIn, 1.0f, full_width, full_height, gradientMask, "
        "lightInfo.fMaxGradient, lightInfo.fMinGradient ) , Error! hr=%x",
        static_cast<unsigned>(hr));
    return hr;
  }
  return S_OK;
}

HRESULT HDRCaller::ReleaseGradientMask(tagPixelBuffer& mask) {
  ReleasePixelBuffer(mask);
  return S_OK;
}

// Adds to the counts already in the histogram, so the caller must pass it zeroed, with an entry
// for each 16-bit level.
HRESULT HDRCaller::m_fnGenerateInfoGrey(const tagPixelBuffer& buffer, int nWidth, int nHeight,
                                        int* pnHistogram) const {
  _ChkPtrRtn_(buffer.pBuffer);
  _ChkPtrRtn_(pnHistogram);
  for (int64_t y = 0; y < nHeight; ++y)
    for (int64_t x = 0; x < nWidth; ++x) ++pnHistogram[Brightest(buffer.pBuffer + y * buffer.nStride + 4 * x)];
  return S_OK;
}

// Inverts a rising table by a linear search: in 2, 5, 9 the value 5 gives 1, 6 gives 2, and 10
// gives 3, one past the end. A missing table also gives 0, just like a hit on the first entry.
int HDRCaller::GetIndexFromInvFunction(int nValue, const int* pnTable, int nCount) const {
  if (!pnTable || nCount < 1) return 0;
  for (int i = 0; i < nCount; ++i)
    if (pnTable[i] >= nValue) return i;
  return nCount;
}

// Follows the radius formula of GetLumiGradientMask, with levels 1 to 3 for its three blurs. The
// scale must be above 0; it cancels out unless one of the lower limits applies.
int HDRCaller::GetGradientRadiusSize(int nWidth, int nHeight, float fScale, int nLevel) const {
  const float fSide = std::max(nWidth / fScale, nHeight / fScale) / 1024.0f;
  const float fRadius = std::max(1.0f, 2.0f * nLevel * fScale * std::max(0.5f, fSide));
  return static_cast<int>(0.5f + fRadius);
}

// Follows a run of negative responses from nFirst to the turn, then the positive run after it. For
// responses -1, -1, 1, 1 with cumulative counts 10, 20, 30, 40 of 40, the turn is 2, the last
// index 3 and the shares 0.5 and 0.25, which pass.
int HDRCaller::FindValleyFromDiffFunction(int nFirst, const double* pdResponse, const int* pnCumulative, int nTotal,
                                          int nEnd, int& nTurn, int& nLast) const {
  if (!pdResponse || !pnCumulative || nFirst < 0 || nEnd <= nFirst) return 0;
  int k = nFirst;
  while (k < nEnd && pdResponse[k] < 0) ++k;
  int nPositive = 0;
  while (k + nPositive < nEnd && pdResponse[k + nPositive] > 0) ++nPositive;
  // nLast is set even when the range is then rejected, while nTurn changes only on success.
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
  // The bins must be summed before the next loop turns the level counts into running totals in
  // place.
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
      // Bins below k count as positive and bins above as negative, so the response is negative
      // where the counts climb and positive where they fall.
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
    // A range opens on the raw response, but its turn and end are sought in the smoothed one.
    if (D[J] >= 0) {
      ++J;
      continue;
    }
    int K = J;
    while (K < HISTOGRAM_SIZE && E[K] < 0) ++K;
    int L = K;
    while (L < HISTOGRAM_SIZE && E[L] > 0) ++L;
    // Both searches can run one past the last bin, so the indices are limited before they reach
    // the cumulative counts.
    const int nEnd = std::min(L, HISTOGRAM_SIZE - 1);
    const int Kc = std::min(K, HISTOGRAM_SIZE - 1);
    const double c = static_cast<double>(C[Kc] - C[J]) / T, e = static_cast<double>(C[nEnd] - C[Kc]) / T;
    if (IsValley(J, c, e)) {
      tagValleyInfo v;
      // Bins are turned back into 16-bit levels: bin 40 starts at level 10240.
      v.nValleyStart = J * 256;
      v.nValleyEnd = nEnd * 256;
      v.nValley = K * 256;
      v.dStartRatio = static_cast<double>(C[J]) / T;
      v.dEndRatio = static_cast<double>(C[nEnd]) / T;
      v.dValleyRatio = static_cast<double>(C[Kc]) / T;
      valleys.push_back(v);
    }
    // Moves on by at least one bin: where the smoothed response is 0 at J, the range is empty and
    // nEnd equals J, which would loop for ever.
    J = std::max(nEnd, J + 1);
  }

  const int nAll = H[65535];
  // The black level is the first one at which the running total reaches this count, 1200 for 12
  // million pixels. Below 10,000 pixels the count is 0 and so is the level. The white level is the
  // brightest one present.
  const int nBlack = static_cast<int>(0.0001 * nAll);
  int nBlackLevel = 0, nWhiteLevel = 0;
  while (nBlackLevel < 65535 && H[nBlackLevel] < nBlack) ++nBlackLevel;
  while (nWhiteLevel < 65535 && H[nWhiteLevel] < nAll) ++nWhiteLevel;
  // The histogram holds each pixel's brightest sample, not separate channels, so all three entries
  // get the same levels.
  for (int c = 0; c < 3; ++c) {
    lightInfo.nBlackLevel[c] = nBlackLevel;
    lightInfo.nWhiteLevel[c] = nWhiteLevel;
  }
  std::copy(C.get(), C.get() + HISTOGRAM_SIZE, lightInfo.HistogramGrey8BitCU);
  lightInfo.valleys.swap(valleys);
  lightInfo.fMaxGradient = 0.0f;
  // The mask pass needs a negative bound to mark anything, and this one supplies it.
  lightInfo.fMinGradient = -10.0f;
  DebugMsg("INTERFACE: %s%s", "int HDRCaller::FindValley(tagPixelBuffer &, tagLightInfo &)", "() end");
  return S_OK;
}

}  // namespace panorama
