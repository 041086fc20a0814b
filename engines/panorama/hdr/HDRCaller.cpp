/*
 * Tone-maps an 8-bit, three-channel picture with an exposure and a fill light, working on 16-bit,
 * four-channel tiles. DoHDR analyses the light once per tagLightInfo, then takes nine tiles in
 * turn through conversion, gradient mask, fill light, exposure and conversion back. Two worker
 * pools split rows into bands: one runs luminance, mask and row jobs, the other the weighted
 * exposure of whole buffers. A dispatch waits for its bands before it returns, so requests may
 * live on the caller's stack. Planes, tables and worker records are shared members, so one call at
 * a time may use an object.
 */
#include "panorama/hdr/HDRCaller.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "platform/HostInfo.h"
#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/hdr/effect/BoxBlurStrategy.h"
#include "panorama/hdr/effect/SelectedOrder.h"
#include "panorama/hdr/HdrThreadPool.h"
#include "panorama/hdr/HdrWorkBuffers.h"
#include "imaging/common/RetouchAssert.h"

namespace panorama {

// The three add up to 1, so a grey pixel keeps its level through the weighted sum. The first and
// last are equal, which makes the order of the outer channels irrelevant.
const double RGBTToLightWeight[3] = {0.3333333, 0.3333334, 0.3333333};

using engutil::qvCreateImage;
using engutil::qvEnlargeROI;
using engutil::qvReleaseImage;

namespace {

inline int Brightest(const PIXEL* p) { return std::max({p[0], p[1], p[2]}); }

// c: the share between start and turn, e: between turn and end.
bool IsValley(int nFirst, double c, double e) {
  // Shares of 0.10 and 0.06 pass: their sum is above 0.15, one is above 0.07 and both are
  // positive. The second rule is looser and holds only for a run that starts at bin 0, where one
  // share above 0.05 is enough even if the other is 0.
  if (c + e > 0.15 && (c > 0.07 || e > 0.07) && c > 0 && e > 0) return true;
  return nFirst == 0 && (c > 0.05 || e > 0.05);
}

// The ladder of the processor's SSE levels: the highest whose feature and
// all lower ones are present (SSE and SSE2 always are on x86-64), as the
// processor limit allows them.
int SimdLevel() {
  using vxsys::CpuFeature;
  const bool have[6] = {true, true, vxsys::CpuAllows(CpuFeature::kSSE3), vxsys::CpuAllows(CpuFeature::kSSSE3),
                        vxsys::CpuAllows(CpuFeature::kSSE41), vxsys::CpuAllows(CpuFeature::kSSE42)};
  // Counting stops at the first missing entry, so a processor limited to SSE2 gets 2 whatever the
  // later entries say. Level 5 means that SSE4.1 and all below it are usable, which is the
  // threshold the band functions test.
  int nLevel = 0;
  while (nLevel < 6 && have[nLevel]) ++nLevel;
  return nLevel;
}

// The 64-byte aligned block is left uninitialised and has to be returned through free, as
// FreeTable does.
template <class T>
T* AllocTable(size_t nCount) {
  void* p = nullptr;
  return posix_memalign(&p, 64, nCount * sizeof(T)) == 0 ? static_cast<T*>(p) : nullptr;
}

// Taking the pointer by reference nulls the member itself, which is what m_fnExposureGenerateTable
// tests before it allocates a table again.
template <class T>
void FreeTable(T*& p) {
  std::free(p);
  p = nullptr;
}

// n records with index and owner, and n workers started on them; the
// running flags say which threads started. Without memory the workers are
// dropped (every band then runs on the calling thread).
template <class Param>
void StartPool(int n, HDRCaller* pOwner, engutil::PThreadFunction fnWorker, std::unique_ptr<Param[]>& params,
               std::unique_ptr<engutil::PThreadControl[]>& threads, std::unique_ptr<bool[]>& running) {
  params.reset(new (std::nothrow) Param[n]);
  threads.reset(new (std::nothrow) engutil::PThreadControl[n]);
  // The parentheses zero the flags, so a worker counts as not running until its thread has been
  // created.
  running.reset(new (std::nothrow) bool[n]());
  if (!params || !threads || !running) {
    DebugMsg("[Assert][_ChkPtrRtnVoid_] worker threads are nullptr!");
    threads.reset();
    return;
  }
  for (int i = 0; i < n; ++i) {
    // Index and owner have to be in place before the thread is created: the worker function reads
    // them straight away to find its control object in the owner's array. That array is the
    // owner's member, passed by reference and already set above.
    params[i].nIndex = i;
    params[i].pCaller = pOwner;
    running[i] = threads[i].CreateThreadRun(fnWorker, &params[i]) == 0;
  }
}

// One dispatch of a pool: fill(i) writes worker i's record before its start
// signal; then each worker is awaited in index order, and a worker whose
// thread never started has its band run here by band(i, first, rows).
template <class Fill, class Band>
HRESULT DispatchPool(int nCount, engutil::PThreadControl* pThreads, const bool* pbRunning, int nHeight, Fill fill,
                     Band band) {
  const auto running = [&](int i) { return pThreads && pbRunning && pbRunning[i]; };
  // All workers are started before the first one is awaited, so the bands overlap in time. Bands
  // without a thread run in the second loop, while the started workers are busy.
  for (int i = 0; i < nCount; ++i) {
    fill(i);
    if (running(i)) pThreads[i].SignalStart();
  }
  HRESULT hr = S_OK;
  for (int i = 0; i < nCount; ++i) {
    if (running(i)) {
      // A failed wait is remembered but does not end the loop: the remaining workers may still be
      // reading the records and a job on the caller's stack, so they are awaited first.
      if (pThreads[i].WaitCycleComplete() != 0) hr = E_FAIL;
      continue;
    }
    int nFirst = 0, nRows = 0;
    RowBand(i, nCount, nHeight, nFirst, nRows);
    band(i, nFirst, nRows);
  }
  return hr;
}

// An exposure in thousandths of a stop, held inside the int range before the
// conversion (NaN: no exposure); the workers clamp to 12 stops anyway.
int32_t Thousandths(double dExposure) {
  // Half is added and the cast cuts the fraction: 1.25 stops give 1250.5 and then 1250. The limits
  // of 1e9 fit into int32_t, so the cast is defined for infinite input too.
  const double dThousandths = std::isnan(dExposure) ? 0.0 : std::clamp(dExposure * 1000.0 + 0.5, -1e9, 1e9);
  return static_cast<int32_t>(dThousandths);
}

// Rows a fused band of the tone map takes at a time: their samples stay in
// the core's cache from the fill light to the conversion.
constexpr int kFusedRows = 16;

// qvReleaseImage takes the address of a pointer; the address of the parameter is enough, since the
// unique_ptr gives up its own copy.
struct ImageDeleter {
  void operator()(QvImage* p) const { qvReleaseImage(&p); }
};
using ImagePtr = std::unique_ptr<QvImage, ImageDeleter>;

}  // namespace

// Builds the tables that last as long as the object and starts both pools. Allocation failures do
// not throw here: a missing log or gamma table is logged, and the scalar bands test for it before
// use.
HDRCaller::HDRCaller() {
  m_LumiBuffer.nChannelNumber = 4;
  m_pLogTable.reset(new (std::nothrow) float[65536]);
  m_pGammaTable.reset(new (std::nothrow) int32_t[65536]);
  _ChkPtrLogVoid_(m_pLogTable);
  _ChkPtrLogVoid_(m_pGammaTable);
  // Adding 1 keeps the logarithm defined for a black sample: entry 0 is 0 and entry 65535 is ln
  // 65536, about 11.09.
  for (int i = 0; m_pLogTable && i < 65536; ++i) m_pLogTable[i] = static_cast<float>(std::log(i + 1.0));
  // A power curve with exponent 0.55 that keeps both ends (0 and 65535) and lifts what lies
  // between: entry 32768 holds about 0.683 of the full range.
  for (int i = 0; m_pGammaTable && i < 65536; ++i)
    m_pGammaTable[i] = static_cast<int32_t>(65535.0 * std::pow(i / 65535.0, 0.55) + 0.5);
  m_nSIMDLevel = SimdLevel();

  int32_t n = 0;
  // The pool needs a worker even when the count cannot be read.
  if (!vxsys::ReadHostSetting("machdep.cpu.thread_count", &n) || n < 1) n = 1;
  // Both pools are sized by this count, and the workers and DispatchPool both divide the rows by
  // it. It has to stay unchanged while the pools live, or the bands would no longer fit together.
  m_nThreadCount = n;
  StartPool(n, this, &HDRCaller::ApplyExposureMultiThread, m_pExposureParams, m_pExposureThreads,
            m_pbExposureRunning);
  StartPool(n, this, &HDRCaller::GetGradientMaskMultiThread, m_pGradientParams, m_pGradientThreads,
            m_pbGradientRunning);
}

// Each pool is closed before the data its bands read is freed: the exposure tables go after the
// exposure workers, the planes after the gradient workers.
HDRCaller::~HDRCaller() {
  if (m_pExposureThreads)
    for (int i = 0; i < m_nThreadCount; ++i) m_pExposureThreads[i].CloseThread();
  m_pExposureThreads.reset();
  m_fnExposureReleaseTable();
  if (m_pGradientThreads)
    for (int i = 0; i < m_nThreadCount; ++i) m_pGradientThreads[i].CloseThread();
  m_pGradientThreads.reset();
  m_fnReleasePlanes();
}

void HDRCaller::m_fnReleasePlanes() {
  ReleasePixelBuffer(m_LumiBuffer);
  for (PIXEL*& p : m_pBlurred) {
    std::free(p);
    p = nullptr;
  }
  // With the capacity at 0 the next GetLumiGradientMask allocates again instead of taking the
  // planes as kept.
  m_nPlaneCapacity = 0;
}

// The row limit is summed in 64 bits, so a first row and a count near the int limit cannot wrap.
// Whole rows are asked for by starting at column 0.
HRESULT HDRCaller::GetLuminance_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows) const {
  _ChkPtrRtn_(p);
  _ChkPtrRtn_(p->pSrc);
  _ChkPtrRtn_(p->pLumi);
  _ChkPtrRtn_(m_pGammaTable);
  for (int64_t y = nFirst; y < static_cast<int64_t>(nFirst) + nRows; ++y) m_fnLuminanceColumns(*p, y, 0);
  return S_OK;
}

// The source holds four samples a pixel and the luminance plane one, hence the factor 4 on one
// side only. The weighted mean is held at the channel boundary, itself clamped to 0 ... 65535, so
// it can index the gamma table; the stored luminance is the table's lifted value and not the
// linear mean.
void HDRCaller::m_fnLuminanceColumns(const GradientMaskThreadParameter& p, int64_t y, int64_t nFirstColumn) const {
  const tagPixelBuffer& src = *p.pSrc;
  const tagPixelBuffer& lumi = *p.pLumi;
  const double dBoundary = std::clamp(src.nChannelBoundary, 0, 65535);
  for (int64_t x = nFirstColumn; x < lumi.nWidth; ++x) {
    const PIXEL* s = src.pBuffer + y * src.nStride + 4 * x;
    const double v = s[2] * RGBTToLightWeight[0] + s[1] * RGBTToLightWeight[1] + s[0] * RGBTToLightWeight[2];
    lumi.pBuffer[y * lumi.nStride + x] = static_cast<PIXEL>(m_pGammaTable[static_cast<int>(std::min(v, dBoundary))]);
  }
}

// The divisor is the log difference that counts as a full mask. With the flag it is the caller's
// fMinGradient; without it, it is the negative logarithm of the channel boundary, about -11.09 for
// 65535. The floor of 1 keeps a boundary of 0 from giving a logarithm of 0.
float HDRCaller::m_fnGradientDivisor(const GradientMaskThreadParameter& p, signed char bUseMinGradient) {
  const double dBoundary = std::clamp(p.pLumi->nChannelBoundary, 0, 65535);
  return bUseMinGradient ? p.fMinGradient : -static_cast<float>(std::log(std::max(1.0, dBoundary)));
}

HRESULT HDRCaller::m_fnCheckGradientBand(const GradientMaskThreadParameter* p) const {
  _ChkPtrRtn_(p);
  _ChkPtrRtn_(p->pLumi);
  _ChkPtrRtn_(p->pMask);
  _ChkPtrRtn_(m_pLogTable);
  _ChkPtrRtn_(m_pGammaTable);
  for (PIXEL* pBlurred : m_pBlurred) _ChkPtrRtn_(pBlurred);
  return S_OK;
}

HRESULT HDRCaller::GetGradientMask_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows,
                                          signed char bUseMinGradient) const {
  if (const HRESULT hr = m_fnCheckGradientBand(p); hr < 0) return hr;
  const float fDivisor = m_fnGradientDivisor(*p, bUseMinGradient);
  for (int64_t y = nFirst; y < static_cast<int64_t>(nFirst) + nRows; ++y) m_fnGradientMaskColumns(*p, y, 0, fDivisor);
  return E_FAIL;
}

// Compares each pixel's log luminance with the three blurred planes and turns the mean difference
// into a mask value. A pixel darker than its surroundings gets a share of the divisor; one as
// bright or brighter gets 0. With a divisor of -10, a luminance of 99 among blurred values of 9999
// gives ln 100 - ln 10000 = -4.605, a ratio of 0.4605 and, for a boundary of 65535, the gamma
// table's entry 30180.
void HDRCaller::m_fnGradientMaskColumns(const GradientMaskThreadParameter& p, int64_t y, int64_t nFirstColumn,
                                        float fDivisor) const {
  const tagPixelBuffer& lumi = *p.pLumi;
  const tagPixelBuffer& mask = *p.pMask;
  const double dBoundary = std::clamp(lumi.nChannelBoundary, 0, 65535);
  // Only a negative bound turns a darker pixel into a share of it; the
  // default record's 32767 (or NaN) would index the gamma table below 0.
  const bool bMasks = fDivisor < 0.0f;
  const float* L = m_pLogTable.get();
  for (int64_t x = nFirstColumn; x < lumi.nWidth; ++x) {
    // One index serves the luminance and the blurred planes, because the planes are made and
    // blurred with the luminance plane's stride. The mask is addressed by its own.
    const int64_t i = y * lumi.nStride + x;
    const float l = L[lumi.pBuffer[i]];
    const float a = ((l - L[m_pBlurred[0][i]]) + (l - L[m_pBlurred[1][i]]) + (l - L[m_pBlurred[2][i]])) / 3.0f;
    float ratio = 0.0f;
    if (a < 0.0f && bMasks) ratio = std::clamp(a / fDivisor, 0.0f, 1.0f);
    mask.pBuffer[y * mask.nStride + x] = static_cast<PIXEL>(m_pGammaTable[static_cast<int>(ratio * dBoundary + 0.5)]);
  }
}

// Runs one band of the pool's current request: mode 0 makes the luminance, mode 1 the mask, and
// mode 2 calls a row job. Workers and the dispatching thread both come through here, so a band
// gives the same result on either.
void HDRCaller::m_fnRunGradientBand(const GradientMaskThreadParameter* p, int nFirst, int nRows) const {
  const bool bSSE4 = m_nSIMDLevel >= 5;
  if (p->nMode == 2) {
    if (p->pJob) p->pJob->Run(nFirst, nRows);
  } else if (p->nMode == 0) {
    if (bSSE4)
      GetLuminance_SSE4_Thread(p, nFirst, nRows);
    else
      GetLuminance_Thread(p, nFirst, nRows);
  } else if (bSSE4) {
    GetGradientMask_SSE4_Thread(p, nFirst, nRows, 1);
  } else {
    GetGradientMask_Thread(p, nFirst, nRows, 1);
  }
}

// A gradient worker's life: wait for a start, work out its own band from its record, run it and
// signal completion. The record is written by DispatchPool before the start signal and is not
// touched again until the cycle has been awaited.
void* HDRCaller::GetGradientMaskMultiThread(void* pParameter) {
  auto* p = static_cast<GradientMaskThreadParameter*>(pParameter);
  if (!p || !p->pCaller) return nullptr;
  engutil::PThreadControl& control = p->pCaller->m_pGradientThreads[p->nIndex];
  while (control.WaitForStart()) {
    int nFirst = 0, nRows = 0;
    // This choice of height has to match the one in m_fnDispatchGradient: there it sets the bands
    // run for workers without a thread, and different heights would leave rows out or do them
    // twice.
    const int nHeight = p->nMode == 2 ? p->nJobRows : p->pLumi ? p->pLumi->nHeight : 0;
    RowBand(p->nIndex, p->pCaller->m_nThreadCount, nHeight, nFirst, nRows);
    p->pCaller->m_fnRunGradientBand(p, nFirst, nRows);
    control.SignalComplete();
  }
  return nullptr;
}

// Copies the request into one record per worker and runs it as a single cycle of the pool. The
// records are needed even when no thread runs, since the calling thread reads its bands from them.
HRESULT HDRCaller::m_fnDispatchGradient(const GradientMaskThreadParameter& request) {
  _ChkPtrRtnNoMemory_(m_pGradientParams);
  const int nHeight = request.nMode == 2 ? request.nJobRows : request.pLumi ? request.pLumi->nHeight : 0;
  return DispatchPool(
      m_nThreadCount, m_pGradientThreads.get(), m_pbGradientRunning.get(), nHeight,
      [&](int i) {
        // The index and owner stay as the constructor set them: the worker
        // reads them before its first start.
        GradientMaskThreadParameter& p = m_pGradientParams[i];
        // Null pointers are copied as well, so a record does not keep the mask or the job of an
        // earlier dispatch.
        p.nMode = request.nMode;
        p.pJob = request.pJob;
        p.nJobRows = request.nJobRows;
        p.pSrc = request.pSrc;
        p.pLumi = request.pLumi;
        p.pMask = request.pMask;
        p.fScale = request.fScale;
        p.nFullWidth = request.nFullWidth;
        p.nFullHeight = request.nFullHeight;
        p.fMaxGradient = request.fMaxGradient;
        p.fMinGradient = request.fMinGradient;
      },
      [&](int i, int nFirst, int nRows) { m_fnRunGradientBand(&m_pGradientParams[i], nFirst, nRows); });
}

// The request holds only the job's address. That is enough because the dispatch returns after the
// bands are done; a negative row count becomes an empty job.
HRESULT HDRCaller::m_fnDispatchRows(int nRows, const RowJob& job) {
  GradientMaskThreadParameter request;
  request.nMode = 2;
  request.pJob = &job;
  request.nJobRows = std::max(nRows, 0);
  return m_fnDispatchGradient(request);
}

// Wraps a callable as a row job and runs it over nRows rows on the gradient pool. Calls for
// different bands run at the same time, so fn may write only its own rows or synchronised state.
// It must not start another dispatch on this pool, because that would overwrite the records in
// use.
template <class Fn>
HRESULT HDRCaller::m_fnRunRows(int nRows, Fn fn) {
  struct Job final : RowJob {
    explicit Job(Fn& f) : fn(f) {}
    void Run(int nFirst, int nBandRows) const override {
      // With fewer rows than workers some bands are empty; fn does not see those.
      if (nBandRows > 0) fn(nFirst, nBandRows);
    }
    Fn& fn;
  };
  const Job job(fn);
  return m_fnDispatchRows(nRows, job);
}

// Makes the mask in three passes: gamma-lifted luminance, three blurs of it with growing radii,
// and the comparison of both. Each pass is a dispatch of its own, because a blurred row needs
// luminance rows that may belong to another worker's band. The mask's size decides how much of the
// source is processed, and fScale and the full picture size set the radii.
HRESULT HDRCaller::GetLumiGradientMask(const tagPixelBuffer& source, float fScale, int nFullWidth, int nFullHeight,
                                       tagPixelBuffer& mask, float fMaxGradient, float fMinGradient) {
  _ChkPtrRtn_(source.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  // The mask's rows and columns index the source's: a larger mask, or rows
  // that overlap, would read the source past its pixels; a scale of 0 or
  // less gives no blur radius.
  if (mask.nWidth > source.nWidth || mask.nHeight > source.nHeight || mask.nStride < mask.nWidth ||
      !(fScale > 0.0f))
    return E_INVALIDARG;
  // An empty mask has no plane to make: its allocation of 0 samples would
  // be answered as lack of memory.
  if (mask.nHeight < 1 || mask.nStride < 1) return E_INVALIDARG;
  const size_t nSamples = static_cast<size_t>(mask.nHeight) * static_cast<size_t>(mask.nStride);
  HRESULT hr = S_OK;
  // Planes from an earlier call are reused when DoHDR has asked for that and they are large
  // enough; their old contents are overwritten by the passes below.
  const bool bKept = m_bKeepPlanes && m_LumiBuffer.pBuffer && m_pBlurred[0] && m_pBlurred[1] && m_pBlurred[2] &&
                     nSamples <= m_nPlaneCapacity;
  if (!bKept) {
    m_fnReleasePlanes();
    // With kept planes the reserve, the size of the largest tile, is taken at once, so a small
    // first tile does not cause a second allocation when a larger one follows.
    const size_t nCapacity = std::max(nSamples, m_bKeepPlanes ? m_nPlaneReserve : size_t{0});
    m_LumiBuffer.pBuffer = static_cast<PIXEL*>(std::malloc(nCapacity * sizeof(PIXEL)));
    if (!m_LumiBuffer.pBuffer) hr = E_OUTOFMEMORY;
    // After one failure the remaining pointers stay null, as m_fnReleasePlanes left them, and the
    // capacity stays 0, so a partial set is not taken for a kept one.
    for (PIXEL*& p : m_pBlurred)
      if (hr >= 0 && !(p = static_cast<PIXEL*>(std::malloc(nCapacity * sizeof(PIXEL))))) hr = E_OUTOFMEMORY;
    if (hr >= 0) m_nPlaneCapacity = nCapacity;
  }
  // The planes take the mask's size and stride but the source's depth and boundary. Sharing the
  // stride keeps the sample count within the capacity checked above.
  m_LumiBuffer.nWidth = mask.nWidth;
  m_LumiBuffer.nHeight = mask.nHeight;
  m_LumiBuffer.nStride = mask.nStride;
  m_LumiBuffer.nColorDepth = source.nColorDepth;
  m_LumiBuffer.nChannelBoundary = source.nChannelBoundary;
  m_LumiBuffer.nChannelNumber = mask.nChannelNumber;
  if (hr >= 0) {
    GradientMaskThreadParameter request;
    request.nMode = 0;
    request.pSrc = const_cast<tagPixelBuffer*>(&source);
    request.pLumi = &m_LumiBuffer;
    hr = m_fnDispatchGradient(request);
    // The longer side over 1024, at least 0.5, sets the radii. With fScale 1, a picture of 4096 x
    // 3072 gives a base of 8 and radii 8, 16 and 24; below 512 pixels a side the base is 1 and the
    // radii 1, 2 and 3. The full size is used and not the tile's, so neighbouring tiles are
    // blurred alike.
    const float fBase =
        2.0f * fScale * std::max(std::max(nFullWidth / fScale, nFullHeight / fScale) / 1024.0f, 0.5f);
    int nRadius[3];
    for (int k = 0; k < 3; ++k) nRadius[k] = static_cast<int>(std::max((k + 1) * fBase, 1.0f) + 0.5f);
    // The three blurs by bands of rows on the workers.
    if (hr >= 0) {
      const bool bSSE4 = m_nSIMDLevel >= 5;
      // The callable has no return value and runs on several threads, so a blur that fails leaves
      // its code in this atomic, which is read after the dispatch has ended.
      std::atomic<HRESULT> hrBlur{S_OK};
      const tagPixelBuffer& lumi = m_LumiBuffer;
      PIXEL* const* pBlurred = m_pBlurred;
      hr = m_fnRunRows(lumi.nHeight, [&](int nFirst, int nRows) {
        for (int k = 0; k < 3; ++k) {
          const HRESULT hrBand =
              bSSE4 ? CFastBlurStrategy::BlurLuminanceRows_SSE4(lumi.pBuffer, pBlurred[k], lumi.nWidth, lumi.nHeight,
                                                                lumi.nStride, nRadius[k], nFirst, nRows)
                    : CFastBlurStrategy::BlurLuminanceRows(lumi.pBuffer, pBlurred[k], lumi.nWidth, lumi.nHeight,
                                                           lumi.nStride, nRadius[k], nFirst, nRows);
          if (hrBand < 0) hrBlur.store(hrBand);
        }
      });
      if (hr >= 0) hr = hrBlur.load();
    }
    if (hr >= 0) {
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
  // Without m_bKeepPlanes the planes are freed on success and failure alike, so a single call
  // leaves no memory behind.
  if (!m_bKeepPlanes) m_fnReleasePlanes();
  return hr < 0 ? hr : S_OK;
}

// Makes a one-channel mask of the source's size, its stride equal to its width, and fills it. If
// filling fails the mask is still allocated, so the caller passes it to ReleaseGradientMask in
// that case too.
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

// Counts each pixel under its brightest channel. The counts are added to what the array holds, so
// it has to come in zeroed, with room for all 65536 sample values.
HRESULT HDRCaller::m_fnGenerateInfoGrey(const tagPixelBuffer& buffer, int nWidth, int nHeight,
                                        int* pnHistogram) const {
  _ChkPtrRtn_(buffer.pBuffer);
  _ChkPtrRtn_(pnHistogram);
  for (int64_t y = 0; y < nHeight; ++y)
    for (int64_t x = 0; x < nWidth; ++x) ++pnHistogram[Brightest(buffer.pBuffer + y * buffer.nStride + 4 * x)];
  return S_OK;
}

// A linear search for the first entry that reaches nValue, or nCount when none does. In the table
// 0, 5, 5, 9 the value 5 gives index 1 and the value 10 gives 4. A missing or empty table gives 0.
int HDRCaller::GetIndexFromInvFunction(int nValue, const int* pnTable, int nCount) const {
  if (!pnTable || nCount < 1) return 0;
  for (int i = 0; i < nCount; ++i)
    if (pnTable[i] >= nValue) return i;
  return nCount;
}

// The same radius rule as in GetLumiGradientMask, for one level: 4096 pixels at scale 1 give 8 for
// level 1 and 24 for level 3.
int HDRCaller::GetGradientRadiusSize(int nWidth, int nHeight, float fScale, int nLevel) const {
  const float fSide = std::max(nWidth / fScale, nHeight / fScale) / 1024.0f;
  const float fRadius = std::max(1.0f, 2.0f * nLevel * fScale * std::max(0.5f, fSide));
  return static_cast<int>(0.5f + fRadius);
}

// Follows one run of the response: first the negative stretch up to the turn, then the positive
// one to its end. A zero entry ends either stretch. The pixel shares of both stretches, taken from
// the cumulative counts, go to IsValley. nLast is written even when the answer is 0, nTurn only
// when it is 1.
int HDRCaller::FindValleyFromDiffFunction(int nFirst, const double* pdResponse, const int* pnCumulative, int nTotal,
                                          int nEnd, int& nTurn, int& nLast) const {
  // A run starting before the arrays or at their end would be read outside
  // them.
  if (!pdResponse || !pnCumulative || nFirst < 0 || nEnd <= nFirst) return 0;
  int k = nFirst;
  while (k < nEnd && pdResponse[k] < 0) ++k;
  int nPositive = 0;
  while (k + nPositive < nEnd && pdResponse[k + nPositive] > 0) ++nPositive;
  nLast = std::min(k + nPositive, nEnd - 1);
  // A run still falling at the end turns past it: its share is read at the
  // last entry, not past the arrays.
  const int kc = std::min(k, nEnd - 1);
  const double c = static_cast<double>(pnCumulative[kc] - pnCumulative[nFirst]) / nTotal;
  const double e = static_cast<double>(pnCumulative[nLast] - pnCumulative[kc]) / nTotal;
  if (!IsValley(nFirst, c, e)) return 0;
  nTurn = k;
  return 1;
}

// Finds the tonal runs, the black level and the white level of a picture. A histogram of 65536
// levels is folded into HISTOGRAM_SIZE bins, differentiated and smoothed, and the sign changes of
// the result mark the runs. The record is written only at the end, so a failed allocation leaves
// it as it came in.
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
  // The folding has to come before the next loop, which turns H into cumulative counts in place;
  // bin m takes the levels 256m to 256m + 255.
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
      // t is positive for bins darker than k and negative for brighter ones, so D falls below 0
      // where the counts rise towards brighter bins and lies above 0 where they drop. Later steps
      // look only at the signs of D and E, so the constant factors do not move the runs.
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

  // A run begins at a bin where D is negative, but its turn and its end are read from the smoothed
  // E. K is where E stops being negative and L where it stops being positive, so the run covers a
  // rise of the counts followed by their fall.
  for (int J = 0; J < HISTOGRAM_SIZE - 1;) {
    if (D[J] >= 0) {
      ++J;
      continue;
    }
    int K = J;
    while (K < HISTOGRAM_SIZE && E[K] < 0) ++K;
    int L = K;
    while (L < HISTOGRAM_SIZE && E[L] > 0) ++L;
    const int nEnd = std::min(L, HISTOGRAM_SIZE - 1);
    // A run still falling at the last bin turns past it: its share is read
    // at the last bin, not past the cumulative histogram.
    const int Kc = std::min(K, HISTOGRAM_SIZE - 1);
    const double c = static_cast<double>(C[Kc] - C[J]) / T, e = static_cast<double>(C[nEnd] - C[Kc]) / T;
    if (IsValley(J, c, e)) {
      tagValleyInfo v;
      // Bins are stored as 16-bit levels, 256 to a bin: bin 40 becomes 10240. The ratios are the
      // shares of pixels up to and including the start, end and turn bins.
      v.nValleyStart = J * 256;
      v.nValleyEnd = nEnd * 256;
      v.nValley = K * 256;
      v.dStartRatio = static_cast<double>(C[J]) / T;
      v.dEndRatio = static_cast<double>(C[nEnd]) / T;
      v.dValleyRatio = static_cast<double>(C[Kc]) / T;
      valleys.push_back(v);
    }
    // The next search starts at the end of this run. If E is already 0 at J, then K, L and nEnd
    // all equal J, and J + 1 is what keeps the loop from standing still.
    J = std::max(nEnd, J + 1);
  }

  // H is cumulative by now, so its last entry is the number of pixels. The black level is the
  // first one with at least 0.01 % of them at or below it: 1024 x 768 pixels ask for 78. With
  // fewer than 10000 pixels the count is 0 and the black level stays 0. The white level is the
  // brightest level that occurs.
  const int nAll = H[65535];
  const int nBlack = static_cast<int>(0.0001 * nAll);
  int nBlackLevel = 0, nWhiteLevel = 0;
  while (nBlackLevel < 65535 && H[nBlackLevel] < nBlack) ++nBlackLevel;
  while (nWhiteLevel < 65535 && H[nWhiteLevel] < nAll) ++nWhiteLevel;
  // The histogram holds the brightest channel of each pixel, so there is one pair of levels, and
  // it is written for all three channels.
  for (int c = 0; c < 3; ++c) {
    lightInfo.nBlackLevel[c] = nBlackLevel;
    lightInfo.nWhiteLevel[c] = nWhiteLevel;
  }
  std::copy(C.get(), C.get() + HISTOGRAM_SIZE, lightInfo.HistogramGrey8BitCU);
  lightInfo.valleys.swap(valleys);
  // The negative fMinGradient is what makes m_fnGradientMaskColumns produce a mask at all: a mean
  // log difference of -10 or less becomes a full mask value.
  lightInfo.fMaxGradient = 0.0f;
  lightInfo.fMinGradient = -10.0f;
  DebugMsg("INTERFACE: %s%s", "int HDRCaller::FindValley(tagPixelBuffer &, tagLightInfo &)", "() end");
  return S_OK;
}

// ---------------------------------------------------------------------------
// Exposure tables, the weighted exposure and its workers.

HRESULT HDRCaller::m_fnExposureGenerateTable() {
  // Tables that exist are kept, so repeated calls cost nothing. If one cannot be had, those made
  // so far are dropped as well, and the object has either all four or none.
  if (HasExposureTables()) return S_OK;
  if (!m_pExpCurveTable) m_pExpCurveTable = AllocTable<float>(65536);
  if (!m_pHighlightCurveTable) m_pHighlightCurveTable = AllocTable<int32_t>(65536);
  if (!m_pPow2Table) m_pPow2Table = AllocTable<float>(12001);
  if (!m_pInvPow2Table) m_pInvPow2Table = AllocTable<float>(12001);
  if (!HasExposureTables()) {
    m_fnExposureReleaseTable();
    return E_OUTOFMEMORY;
  }
  // Both curves run from 0 at i = 0 to full scale at 65535, normalised by e^2 - 1 and 1 - e^-4.
  // Halfway, the exponential one has reached only about 0.27 and the highlight one already about
  // 0.88.
  for (int i = 0; i < 65536; ++i) {
    m_pExpCurveTable[i] = static_cast<float>((std::exp(2.0 * i / 65535.0) - 1.0) / 6.38905609893065);
    const double v = 65535.0 * (1.0 - std::exp(-4.0 * i / 65535.0)) / 0.9816843611112658;
    m_pHighlightCurveTable[i] = static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
  }
  // The index is thousandths of a stop, 0 to 12 stops inclusive, hence 12001 entries: entry 1000
  // is 2 in the first table and 0.5 in the second.
  for (int i = 0; i <= 12000; ++i) {
    m_pPow2Table[i] = static_cast<float>(std::pow(2.0, i / 1000.0));
    m_pInvPow2Table[i] = static_cast<float>(std::pow(2.0, -i / 1000.0));
  }
  return S_OK;
}

HRESULT HDRCaller::m_fnExposureReleaseTable() {
  // The weight table is derived from the curves freed here, so it has to be marked as out of date
  // with them.
  m_bWeightTable = false;
  FreeTable(m_pExpCurveTable);
  FreeTable(m_pHighlightCurveTable);
  FreeTable(m_pPow2Table);
  FreeTable(m_pInvPow2Table);
  return S_OK;
}

namespace {

// The per-call terms of the weighted exposure: g clamped to 12 stops, its
// Q15 weight (32768 = 1, reached at four stops) and its power of two.
struct WeightTerms {
  int64_t g = 0;
  int64_t w = 0;
  float s = 1.0f;
};

// Turns an exposure in thousandths of a stop into the terms that WeightChannel shares between
// samples. The power tables are read without a test, so callers check HasExposureTables first.
WeightTerms Terms(int nExposure, const float* pPow2, const float* pInvPow2) {
  WeightTerms t;
  t.g = std::clamp(nExposure, -12000, 12000);
  // The weight is |g| / 4000 in 1/32768 units, rounded, and positive for either sign: 2000 gives
  // 16384 (a half) and -1000 gives 8192 (a quarter). The next line holds it at 32768 beyond four
  // stops.
  t.w = t.g > 0 ? ((t.g * 32768 + 2) / 4 + 500) / 1000 : (500 - (t.g * 32768 - 2) / 4) / 1000;
  if (t.g >= 4000 || t.g <= -4000) t.w = 32768;
  t.s = t.g > 0 ? pPow2[t.g] : pInvPow2[-t.g];
  return t;
}

// One channel value c (0 ... 65535) through the weighted exposure,
// unclamped; the exponential table is indexed by the source value.
inline int WeightChannel(const WeightTerms& t, int c, const float* pExp, const int32_t* pHighlight) {
  int64_t x = 0;
  // A brightened sample below full scale is drawn towards the highlight curve by the weight. One
  // stop on 20000 gives 40000; the curve holds about 60947 there, and a quarter of the gap makes
  // it about 45237. Above full scale the excess is scaled by the exponential curve instead, so the
  // result may exceed 65535; the writers clamp it after the hue correction.
  if (t.g > 0) {
    x = static_cast<int64_t>(static_cast<double>(static_cast<float>(c) * t.s) + 0.5);
    if (x < 65535)
      x += (t.w * (pHighlight[x] - x) + 16384) / 32768;
    else
      x = static_cast<int64_t>(static_cast<float>(x - 65535) * pExp[c] + 65535.5f);
  } else {
    // A darkened sample is scaled first and then drawn towards its product with the exponential
    // curve, which is at most 1, so dark samples lose more than bright ones. One stop down, 65535
    // becomes 32768 and stays there, since the curve is 1 at that sample.
    x = static_cast<int64_t>(static_cast<float>(c) * t.s + 0.5f);
    const float xf = static_cast<float>(x);
    x += (t.w * static_cast<int64_t>(0.5f - xf + xf * pExp[c]) + 16384) / 32768;
  }
  return static_cast<int>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
}

// The middle channel of the mapped pixel towards the place that keeps the
// source's hue, never past its source value.
inline void KeepHue(const PIXEL* pSrc, int32_t* pDst) {
  // Selects throughout: the order of a noisy picture's channels changes
  // from pixel to pixel.
  const ChannelOrder o = SelectedOrderOfChannels(pSrc);
  const int srcMax = pSrc[o.max], srcMin = pSrc[o.min], srcMid = pSrc[o.mid];
  const int dMax = pDst[o.max], dMin = pDst[o.min], dMid = pDst[o.mid];
  const int nRange = srcMax - srcMin;
  // The middle channel should lie at the same fraction between minimum and maximum as in the
  // source. Source 100, 200, 300 mapped to 200, 450, 600 has its middle halfway, so the target is
  // 400. A grey source has no range; the divisor 1 avoids a division by zero, and the next line
  // then keeps the mapped value.
  const float fShare = static_cast<float>(srcMid - srcMin) * static_cast<float>(dMax - dMin) /
                           static_cast<float>(nRange != 0 ? nRange : 1) +
                       0.5f;
  const int target = nRange != 0 ? dMin + static_cast<int>(fShare) : dMid;
  const int nLowered = target < dMid ? std::max(target, srcMid) : dMid;
  const int nRaised = target > dMid ? std::min(target, srcMid) : dMid;
  // A middle channel that was brightened may only come down, and not below its source value; one
  // that was darkened may only go up, and not above it. The correction therefore cannot reverse
  // the exposure for this channel.
  pDst[o.mid] = dMid >= srcMid ? nLowered : nRaised;
}

}  // namespace

// Describes an exposure of a whole buffer and prepares the weight table for it. Because of that
// table it has to be called before the bands start and not from inside one. The single stride
// serves source and destination, so pDst needs rows spaced like the source's; pDst may be the
// source buffer itself.
HDRCaller::ExposureThreadParameter HDRCaller::m_fnExposureRequest(const tagPixelBuffer& source, PIXEL* pDst,
                                                                   double dExposure) {
  ExposureThreadParameter request;
  request.pSrc = source.pBuffer;
  request.pDst = pDst;
  request.nWidth = source.nWidth;
  request.nHeight = source.nHeight;
  request.nStride = source.nStride;
  request.nPixelStep = 4;
  request.nExposure = Thousandths(dExposure);
  m_fnPrepareWeightTable(request.nExposure);
  return request;
}

// Maps each of the 65536 sample values once, so a pixel then costs three lookups. The table is
// kept for as long as the exposure stays the same, as it does over the tiles of one picture.
void HDRCaller::m_fnPrepareWeightTable(int32_t nExposure) {
  if (nExposure == 0 || !HasExposureTables()) return;
  if (m_bWeightTable && m_nWeightTableExposure == nExposure) return;
  // Cleared before the rebuild and set after the last entry, so a failed allocation cannot leave
  // old values marked as valid.
  m_bWeightTable = false;
  if (!m_pnWeightTable) m_pnWeightTable.reset(new (std::nothrow) int32_t[65536]);
  if (!m_pnWeightTable) return;  // each channel is then mapped on its own
  const WeightTerms t = Terms(nExposure, m_pPow2Table, m_pInvPow2Table);
  for (int c = 0; c < 65536; ++c)
    m_pnWeightTable[c] = WeightChannel(t, c, m_pExpCurveTable, m_pHighlightCurveTable);
  m_nWeightTableExposure = nExposure;
  m_bWeightTable = true;
}

// Maps one pixel given as three ints. Inputs are clamped to the table range, but results are not
// clamped, and no hue correction is made. An exposure of 0 copies the input as it is.
HRESULT HDRCaller::m_fnApplyWeightExposure(int nExposure, const int* pnInput, int* pnOutput) const {
  _ChkPtrRtn_(pnInput);
  _ChkPtrRtn_(pnOutput);
  if (!HasExposureTables()) return E_POINTER;
  if (nExposure == 0) {
    std::copy(pnInput, pnInput + 3, pnOutput);
    return S_OK;
  }
  const WeightTerms t = Terms(nExposure, m_pPow2Table, m_pInvPow2Table);
  for (int k = 0; k < 3; ++k)
    pnOutput[k] = WeightChannel(t, std::clamp(pnInput[k], 0, 65535), m_pExpCurveTable, m_pHighlightCurveTable);
  return S_OK;
}

HRESULT HDRCaller::m_fnAvoidHueShift(const PIXEL* pSrc, int32_t* pDst) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  KeepHue(pSrc, pDst);
  return S_OK;
}

// Exposes one band by the quickest way available: the SSE4 version with the prepared table, the
// scalar table loop, or the computation for each sample. With an exposure of 0 or without tables
// the three colour samples are copied through.
HRESULT HDRCaller::m_fnAdjustMaskExposureProPhoto_Fast(const ExposureThreadParameter* p, int nFirst,
                                                       int nRows) const {
  _ChkPtrRtn_(p);
  _ChkPtrRtn_(p->pSrc);
  _ChkPtrRtn_(p->pDst);
  const bool bApply = p->nExposure != 0 && HasExposureTables();
  const WeightTerms t = bApply ? Terms(p->nExposure, m_pPow2Table, m_pInvPow2Table) : WeightTerms();
  // The prepared table holds the same values for every channel value.
  const int32_t* pnTable =
      bApply && m_bWeightTable && m_nWeightTableExposure == p->nExposure ? m_pnWeightTable.get() : nullptr;
  if (pnTable && p->nPixelStep == 4 && m_nSIMDLevel >= 5)
    return m_fnAdjustMaskExposure_SSE4(p, nFirst, nRows, pnTable);
  for (int64_t y = nFirst; y < static_cast<int64_t>(nFirst) + nRows; ++y) {
    if (pnTable) {
      m_fnTableExposureColumns(*p, pnTable, y, 0);
      continue;
    }
    const PIXEL* s = p->pSrc + y * p->nStride;
    PIXEL* d = p->pDst + y * p->nStride;
    for (int64_t x = 0; x < p->nWidth; ++x, s += p->nPixelStep, d += p->nPixelStep) {
      // The pixel is read in full before anything is written, which is what allows source and
      // destination to be the same buffer.
      int out[3] = {s[0], s[1], s[2]};
      if (bApply) {
        for (int k = 0; k < 3; ++k) out[k] = WeightChannel(t, s[k], m_pExpCurveTable, m_pHighlightCurveTable);
        // The hue is corrected only when all three samples have moved. The values are still
        // unclamped here, so the correction sees the true distance between the channels.
        if (out[0] != s[0] && out[1] != s[1] && out[2] != s[2]) KeepHue(s, out);
      }
      for (int k = 0; k < 3; ++k) d[k] = static_cast<PIXEL>(std::clamp(out[k], 0, 65535));
    }
  }
  return S_OK;
}

// Finishes row y from nFirstColumn with the prepared table. It follows the same steps as the loop
// that computes each sample, including the hue condition, so both ways agree on a pixel. The
// fourth sample is not written.
void HDRCaller::m_fnTableExposureColumns(const ExposureThreadParameter& p, const int32_t* pnTable, int64_t y,
                                         int64_t nFirstColumn) const {
  const PIXEL* s = p.pSrc + y * p.nStride + nFirstColumn * p.nPixelStep;
  PIXEL* d = p.pDst + y * p.nStride + nFirstColumn * p.nPixelStep;
  for (int64_t x = nFirstColumn; x < p.nWidth; ++x, s += p.nPixelStep, d += p.nPixelStep) {
    int out[3] = {pnTable[s[0]], pnTable[s[1]], pnTable[s[2]]};
    if (out[0] != s[0] && out[1] != s[1] && out[2] != s[2]) KeepHue(s, out);
    for (int k = 0; k < 3; ++k) d[k] = static_cast<PIXEL>(std::clamp(out[k], 0, 65535));
  }
}

void* HDRCaller::ApplyExposureMultiThread(void* pParameter) {
  auto* p = static_cast<ExposureThreadParameter*>(pParameter);
  if (!p || !p->pCaller) return nullptr;
  engutil::PThreadControl& control = p->pCaller->m_pExposureThreads[p->nIndex];
  while (control.WaitForStart()) {
    // An exception has to stop inside the cycle: if it left the loop, SignalComplete would be
    // skipped and the dispatcher would wait for this worker without end.
    try {
      int nFirst = 0, nRows = 0;
      RowBand(p->nIndex, p->pCaller->m_nThreadCount, p->nHeight, nFirst, nRows);
      p->pCaller->m_fnAdjustMaskExposureProPhoto_Fast(p, nFirst, nRows);
    } catch (...) {
      DebugMsg("[Assert] ApplyExposureMultiThread: exception");
    }
    control.SignalComplete();
  }
  return nullptr;
}

// Runs an exposure request on the exposure pool, which has records separate from the gradient
// pool's. Workers read the request's pointers directly, so source, destination and tables must
// stay in place until it returns.
HRESULT HDRCaller::m_fnDispatchExposure(const ExposureThreadParameter& request) {
  _ChkPtrRtnNoMemory_(m_pExposureParams);
  return DispatchPool(
      m_nThreadCount, m_pExposureThreads.get(), m_pbExposureRunning.get(), request.nHeight,
      [&](int i) {
        // The index and owner stay as the constructor set them.
        ExposureThreadParameter& p = m_pExposureParams[i];
        p.pSrc = request.pSrc;
        p.pDst = request.pDst;
        p.nWidth = request.nWidth;
        p.nHeight = request.nHeight;
        p.nStride = request.nStride;
        p.nPixelStep = request.nPixelStep;
        p.nExposure = request.nExposure;
      },
      [&](int i, int nFirst, int nRows) { m_fnAdjustMaskExposureProPhoto_Fast(&m_pExposureParams[i], nFirst, nRows); });
}

// Exposes a whole buffer on the exposure pool. Neither the buffer data nor the vector is read, and
// the destination has to share the source's size and stride.
HRESULT HDRCaller::m_fnAdjustMaskExposureProPhoto_Fast(tagPixelBuffer& source, tagPixelBuffer& destination,
                                                       tagBufferData*, double dExposure,
                                                       const std::vector<double>&) {
  _ChkPtrRtn_(source.pBuffer);
  _ChkPtrRtn_(destination.pBuffer);
  m_fnDispatchExposure(m_fnExposureRequest(source, destination.pBuffer, dExposure));
  return S_OK;
}

HRESULT HDRCaller::m_fnAdjustGlobalExposure(const tagPixelBuffer& source, tagPixelBuffer& destination) {
  _ChkPtrRtn_(source.pBuffer);
  _ChkPtrRtn_(destination.pBuffer);
  return m_ExposureAdjuster.ApplyMappingAvoidHueShift(source, destination);
}

// The integer arguments matter: they choose the overload that takes a preset. Written as 0.0 or
// 1.0 they would choose the one that takes an exposure.
void HDRCaller::InitHDR() {
  GenerateExposureEffectData(0);
  GenerateExposureEffectData(1);
}

HRESULT HDRCaller::GenerateExposureEffectData(int nPreset) {
  m_ExposureAdjuster.SetBoundary(65535);
  m_ExposureAdjuster.SetCurveStrategy(C1SPLINE_STRATEGY);
  // Preset 0 stands for +0.32 and any other value for -0.8; the same number then names the table
  // that CopyMappingTable handles.
  m_ExposureAdjuster.SetExposure(nPreset != 0 ? -0.8 : 0.32);
  m_ExposureAdjuster.CopyMappingTable(nPreset);
  return S_OK;
}

// Makes the weighted exposure's tables and sets up the adjuster, so both signs of exposure are
// ready afterwards. When the tables cannot be had it returns before touching the adjuster.
HRESULT HDRCaller::GenerateExposureEffectData(double dExposure) {
  if (m_fnExposureGenerateTable() < 0) return E_OUTOFMEMORY;
  m_ExposureAdjuster.SetBoundary(65535);
  m_ExposureAdjuster.SetCurveStrategy(C1SPLINE_STRATEGY);
  m_ExposureAdjuster.SetExposure(dExposure);
  m_ExposureAdjuster.InitMappingStrategy();
  return S_OK;
}

// Negative exposures go through the adjuster's curve, positive ones through the weighted exposure.
// An exposure of 0, a missing buffer or a buffer in another colour space leaves the destination
// untouched and still returns S_OK, so the result does not tell whether pixels were written.
HRESULT HDRCaller::DoExposure(tagPixelBuffer& source, tagPixelBuffer& destination, double dExposure) {
  if (!source.pBuffer || !destination.pBuffer || source.eColorSpace != ROMMRGB_SPACE ||
      destination.eColorSpace != ROMMRGB_SPACE)
    return S_OK;
  GenerateExposureEffectData(dExposure);
  if (dExposure < 0)
    m_fnAdjustGlobalExposure(source, destination);
  else if (dExposure > 0)
    m_fnAdjustMaskExposureProPhoto_Fast(source, destination, nullptr, dExposure, {});
  return S_OK;
}

// Unlike DoExposure, this reports an exposure of 0 or a source in another colour space as E_FAIL,
// and it looks only at the source's colour space.
HRESULT HDRCaller::AdjustExposure(tagPixelBuffer& source, tagPixelBuffer& destination, double dExposure,
                                  tagBufferData*, const std::vector<double>&) {
  _ChkPtrRtn_(source.pBuffer);
  _ChkPtrRtn_(destination.pBuffer);
  if (source.eColorSpace != ROMMRGB_SPACE || dExposure == 0.0) return E_FAIL;
  GenerateExposureEffectData(dExposure);
  if (dExposure < 0) return m_fnAdjustGlobalExposure(source, destination);
  m_fnAdjustMaskExposureProPhoto_Fast(source, destination, nullptr, dExposure, {});
  return S_OK;
}

// ---------------------------------------------------------------------------
// The fill light.

HRESULT HDRCaller::GenerateShadowEffectData(double dFillLight, tagLightInfo& lightInfo) {
  m_FillLightAdjuster.SetBoundary(65535);
  m_FillLightAdjuster.SetCurveStrategy(C1SPLINE_STRATEGY);
  m_FillLightAdjuster.SetFillLight(dFillLight, lightInfo.nBlackLevel[0], lightInfo.nWhiteLevel[0],
                                   lightInfo.HistogramGrey8BitCU, HISTOGRAM_SIZE, lightInfo.valleys);
  m_FillLightAdjuster.InitMappingStrategy();
  return S_OK;
}

// The analysis runs once per record. Calling again with another fill light reuses its levels and
// runs and only rebuilds the curve.
void HDRCaller::GenerateShadowData(const QvImage* pSource, double dFillLight, tagLightInfo* pLightInfo) {
  if (!pSource || !pLightInfo) return;
  if (!pLightInfo->bAnalyzed) m_fnAnalyseLight(pSource, *pLightInfo);
  GenerateShadowEffectData(dFillLight, *pLightInfo);
}

// Makes a mask for the whole source, applies the fill light through it and releases the mask
// whichever way the first step went. The curve has to be set up beforehand by
// GenerateShadowEffectData. The unnamed double is not read.
HRESULT HDRCaller::DoShadow(tagPixelBuffer& source, tagPixelBuffer& destination, int nFullWidth, int nFullHeight,
                            double, tagLightInfo* pLightInfo) {
  _ChkPtrRtn_(pLightInfo);
  tagPixelBuffer mask;
  if (CreateGradientMask(source, nFullWidth, nFullHeight, *pLightInfo, mask) != E_OUTOFMEMORY)
    m_FillLightAdjuster.ApplyMapping(source, destination, pLightInfo->fMinGradient, pLightInfo->fMaxGradient, mask);
  ReleaseGradientMask(mask);
  return S_OK;
}

HRESULT HDRCaller::SetLighting(tagPixelBuffer& source, tagPixelBuffer& destination, tagPixelBuffer& mask,
                               tagLightInfo& lightInfo) {
  if (!mask.pBuffer) return S_OK;
  return ApplyToneMappingMask(source, destination, mask, lightInfo);
}

HRESULT HDRCaller::ApplyToneMappingMask(tagPixelBuffer& source, tagPixelBuffer& destination, tagPixelBuffer& mask,
                                        tagLightInfo& lightInfo) {
  return m_FillLightAdjuster.ApplyMapping(source, destination, lightInfo.fMinGradient, lightInfo.fMaxGradient, mask);
}

void HDRCaller::m_fnSetupPixelBuffer(int nWidth, int nHeight, int nRowBytes, int nDepth, int nBoundary,
                                     COLOR_SPACE eColorSpace, PIXEL* pPixels, tagPixelBuffer& buffer) {
  buffer.nWidth = nWidth;
  buffer.nHeight = nHeight;
  // The stride is counted in 16-bit samples and not in bytes: 100 pixels of four samples take 800
  // bytes a row, which is a stride of 400. The channel count is left to the caller, who sets it on
  // the buffer.
  buffer.nStride = nRowBytes / 2;
  buffer.nColorDepth = nDepth;
  buffer.nChannelBoundary = nBoundary;
  buffer.eColorSpace = eColorSpace;
  buffer.pBuffer = pPixels;
}

void HDRCaller::m_fnSetupBufferData(int nWidth, int nHeight, int nStride, int nDepth, int nBoundary,
                                    PIXEL_FORMAT eFormat, COLOR_SPACE eColorSpace, BYTE* pPixels,
                                    tagBufferData& buffer) {
  buffer.nWidth = nWidth;
  buffer.nHeight = nHeight;
  // Here the stride is stored as given, unlike in m_fnSetupPixelBuffer, which halves it.
  buffer.nStride = nStride;
  buffer.nColorDepth = nDepth;
  buffer.nChannelBoundary = nBoundary;
  buffer.ePixelFormat = eFormat;
  buffer.eColorSpace = eColorSpace;
  buffer.pBuffer = pPixels;
}

// ---------------------------------------------------------------------------
// The photograph.

HDRCaller::Geometry HDRCaller::GetGeometry(int nWidth, int nHeight) {
  // Follows GetLumiGradientMask for a scale of 1: a longer side of 4096 gives the radii 8, 16 and
  // 24.
  Geometry g;
  g.fScale = std::max(static_cast<float>(std::max(nWidth, nHeight)) / 1024.0f, 0.5f);
  g.fBase = 2.0f * g.fScale;
  for (int k = 0; k < 3; ++k) g.nRadius[k] = static_cast<int>(std::max((k + 1) * g.fBase, 1.0f) + 0.5f);
  // The margin works out to the largest of the three radii (24 for 4096 pixels), so a tile's
  // widest blur finds its neighbours inside the work rectangle.
  g.nMargin = static_cast<int>(std::max(6.0f * g.fScale, 1.0f) + 0.5f);
  return g;
}

// Cuts the picture into three by three; the last row and column take the remainder. A width of 100
// gives 33, 33 and 34, and a width of 2 gives 0, 0 and 2, so callers have to expect empty tiles.
QvRect HDRCaller::GetTile(int nWidth, int nHeight, int nRow, int nColumn) {
  QvRect r;
  r.x = nColumn * (nWidth / 3);
  r.y = nRow * (nHeight / 3);
  r.width = nColumn == 2 ? nWidth - r.x : nWidth / 3;
  r.height = nRow == 2 ? nHeight - r.y : nHeight / 3;
  return r;
}

// Analyses the picture at a reduced size where scaling is needed and fills the record. The flag is
// set only at the end, so a failure to make or convert an image leaves the record to be analysed
// again next time.
HRESULT HDRCaller::m_fnAnalyseLight(const QvImage* pSource, tagLightInfo& lightInfo) {
  int w = pSource->width, h = pSource->height;
  const bool bScaled = engutil::tq_NeedScale(w, h, 1024, 1024);
  ImagePtr small(qvCreateImage(QvSize{w, h}, pSource->depth, pSource->channels));
  if (!small) return E_OUTOFMEMORY;
  if ((bScaled ? engutil::ippiResize(pSource, small.get(), 2) : engutil::ippiCopy(pSource, small.get())) != 0)
    return E_FAIL;
  ImagePtr wide(qvCreateImage(QvSize{w, h}, 16, 4));
  if (!wide) return E_OUTOFMEMORY;
  // The wide copy has four samples a pixel because the histogram steps through its buffer by four.
  m_ColorConverter.ConvertSRGBBGR24ToProPhotoRGBBGRA64(small->imageData, small->rowStride,
                                                       reinterpret_cast<uint16_t*>(wide->imageData),
                                                       wide->rowStride, w, h);
  tagPixelBuffer buffer;
  buffer.nChannelNumber = 4;
  m_fnSetupPixelBuffer(w, h, wide->rowStride, 16, 65535, ROMMRGB_SPACE,
                       reinterpret_cast<PIXEL*>(wide->imageData), buffer);
  if (m_pfnOnAnalysis) m_pfnOnAnalysis(m_pOnAnalysisContext, w, h);
  // The analysis's own result does not stop the tone mapping: a record it
  // could not fill keeps its defaults, which mask nothing.
  FindValley(buffer, lightInfo);
  lightInfo.bAnalyzed = true;
  return S_OK;
}

// Checks the pictures, analyses the light if the record has not been analysed, and then works tile
// by tile. The mask is made over the tile plus its margin; fill light and exposure touch only the
// tile itself. Tiles run one after another, the rows inside them in parallel, so one working image
// and one mask are enough.
HRESULT HDRCaller::DoHDR(const QvImage* pSource, QvImage* pDestination, double dExposure, double dFillLight,
                         tagLightInfo* pLightInfo) {
  try {
    _ChkPtrRtn_(pSource);
    _ChkPtrRtn_(pDestination);
    _ChkPtrRtn_(pLightInfo);
    _ChkPtrRtn_(pSource->imageData);
    _ChkPtrRtn_(pDestination->imageData);
    // Other formats or a destination of another size would be read or
    // written past their rows; an infinite fill light weights the mask past
    // any level a pixel can be converted to.
    const int W = pSource->width, H = pSource->height;
    if (pSource->depth != 8 || pSource->channels != 3 || W < 1 || H < 1 || pDestination->width != W ||
        pDestination->height != H || pDestination->depth != 8 || pDestination->channels != 3 ||
        !std::isfinite(dFillLight))
      return E_INVALIDARG;

    if (!pLightInfo->bAnalyzed) {
      // An analysis without its images leaves the record unanalysed and the
      // destination untouched: not a success.
      const HRESULT hr = m_fnAnalyseLight(pSource, *pLightInfo);
      if (hr < 0) return hr;
    }
    GenerateShadowEffectData(dFillLight, *pLightInfo);

    const Geometry geometry = GetGeometry(W, H);
    const int m = geometry.nMargin;
    // The tiles, their work rectangles (the tile and its margin) and the
    // largest of those, for the working image all tiles share.
    QvRect tiles[9], works[9];
    int nMaxWidth = 0, nMaxHeight = 0;
    for (int k = 0; k < 9; ++k) {
      tiles[k] = GetTile(W, H, k / 3, k % 3);
      // A side of fewer than three pixels leaves empty tiles: no image of
      // them can be made, and the last tile holds all their pixels.
      if (tiles[k].width < 1 || tiles[k].height < 1) continue;
      // The margin gives pixels at a tile's edge the same surroundings as in the whole picture,
      // which keeps seams out of the mask. For 4096 x 3072 the middle tile is 1365 wide and its
      // work rectangle 1413.
      works[k] = qvEnlargeROI(tiles[k], QvSize{W, H}, m, m, m, m, false);
      nMaxWidth = std::max(nMaxWidth, works[k].width);
      nMaxHeight = std::max(nMaxHeight, works[k].height);
    }
    // The tiles read their margins from the source: a destination whose
    // bytes overlap it takes the result at the end.
    const uint8_t* pSrcFirst = pSource->imageData;
    // The end is taken behind the last row's pixels and not behind its padding, since only the
    // pixels are read or written. Two ranges overlap when each starts before the other ends.
    const uint8_t* pSrcEnd = pSrcFirst + static_cast<int64_t>(H - 1) * pSource->rowStride + 3 * static_cast<int64_t>(W);
    const uint8_t* pDstFirst = pDestination->imageData;
    const uint8_t* pDstEnd =
        pDstFirst + static_cast<int64_t>(H - 1) * pDestination->rowStride + 3 * static_cast<int64_t>(W);
    const bool bOverlap = pSrcFirst < pDstEnd && pDstFirst < pSrcEnd;
    ImagePtr result;
    if (bOverlap) {
      result.reset(qvCreateImage(QvSize{W, H}, pSource->depth, pSource->channels));
      // Without the result image nothing is tone-mapped: not a success.
      if (!result) return E_OUTOFMEMORY;
    }
    QvImage* pOut = bOverlap ? result.get() : pDestination;
    ImagePtr tileImage;
    if (nMaxWidth > 0) {
      tileImage.reset(qvCreateImage(QvSize{nMaxWidth, nMaxHeight}, 16, 4));
      if (!tileImage) return E_OUTOFMEMORY;  // nor without the working image
    }
    // The fill light's mask and planes, made once for the largest tile; a
    // mask that cannot be made skips the fill light.
    tagPixelBuffer mask;
    mask.nChannelNumber = 1;
    bool bMask = false;
    if (dFillLight > 0 && nMaxWidth > 0)
      bMask = CreatePixelBuffer(nMaxWidth, nMaxHeight, nMaxWidth, 16, 65535, mask) >= 0;
    m_bKeepPlanes = true;
    // Counted in samples for the largest work rectangle. The first tile is a corner with margins
    // on two sides only, so without the reserve the middle tile would force a new allocation.
    m_nPlaneReserve = static_cast<size_t>(nMaxWidth) * static_cast<size_t>(nMaxHeight);
    // The guard undoes the sharing on every way out, exceptions included. Without it, later single
    // calls of GetLumiGradientMask would keep their planes.
    struct PlanesGuard {
      HDRCaller* pCaller;
      tagPixelBuffer* pMask;
      ~PlanesGuard() {
        pCaller->m_bKeepPlanes = false;
        pCaller->m_nPlaneReserve = 0;
        pCaller->m_fnReleasePlanes();
        ReleasePixelBuffer(*pMask);
      }
    } const planesGuard{this, &mask};
    if (dExposure != 0 && m_fnExposureGenerateTable() >= 0) {
      m_ExposureAdjuster.SetBoundary(65535);
      m_ExposureAdjuster.SetCurveStrategy(C1SPLINE_STRATEGY);
      m_ExposureAdjuster.SetExposure(dExposure);
      m_ExposureAdjuster.InitMappingStrategy();
    }

    for (int k = 0; k < 9; ++k) {
      const QvRect& tile = tiles[k];
      if (tile.width < 1 || tile.height < 1) continue;
      const QvRect& work = works[k];
      auto* pWide = reinterpret_cast<uint16_t*>(tileImage->imageData);
      const int nWideStride = tileImage->rowStride;
      // The row offset is halved because pWide counts 16-bit samples while the image's stride is
      // in bytes. The offsets are 64-bit, since rows times stride can pass the int range in a
      // large picture.
      m_fnRunRows(work.height, [&](int nFirst, int nRows) {
        m_ColorConverter.ConvertSRGBBGR24ToProPhotoRGBBGRA64(
            pSource->imageData + static_cast<int64_t>(work.y + nFirst) * pSource->rowStride +
                3 * static_cast<int64_t>(work.x),
            pSource->rowStride, pWide + static_cast<int64_t>(nFirst) * (nWideStride / 2), nWideStride, work.width,
            nRows);
      });
      tagPixelBuffer buffer;
      buffer.nChannelNumber = 4;
      m_fnSetupPixelBuffer(work.width, work.height, nWideStride, 16, 65535, ROMMRGB_SPACE,
                           reinterpret_cast<PIXEL*>(pWide), buffer);

      // A view of the tile inside the working image: same pixels and stride, but starting behind
      // the margin. With a margin of 24 on the left the start moves by 96 samples.
      tagPixelBuffer core = buffer;
      core.pBuffer = buffer.pBuffer + static_cast<int64_t>(tile.y - work.y) * buffer.nStride +
                     4 * static_cast<int64_t>(tile.x - work.x);
      core.nWidth = tile.width;
      core.nHeight = tile.height;
      // The fill light, the weighted exposure and the conversion work
      // pixel by pixel: on the tile's own pixels only, a few rows at a time
      // through all three. The negative exposure has a pool of its own and
      // runs over the whole tile between them.
      CFillLightAdjuster::FillLightThreadParameter fill;
      bool bFill = false;
      if (bMask) {
        // The one mask allocation is given this tile's size. Its stride is the work width, which
        // is at most the width it was made for, so the rows fit.
        mask.nWidth = work.width;
        mask.nHeight = work.height;
        mask.nStride = work.width;
        const HRESULT hr = GetLumiGradientMask(buffer, 1.0f, W, H, mask, pLightInfo->fMaxGradient,
                                               pLightInfo->fMinGradient);
        if (hr < 0)
          DebugMsg(
              "[Assert] GetLumiGradientMask( pixelBufferIn, 1.0f, full_width, full_height, gradientMask, "
              "lightInfo.fMaxGradient, lightInfo.fMinGradient ) , Error! hr=%x",
              static_cast<unsigned>(hr));
        if (hr != E_OUTOFMEMORY) {
          // The matching view of the mask. It has one sample a pixel, so the column offset has no
          // factor of 4.
          tagPixelBuffer coreMask = mask;
          coreMask.pBuffer = mask.pBuffer + static_cast<int64_t>(tile.y - work.y) * mask.nStride + (tile.x - work.x);
          coreMask.nWidth = tile.width;
          coreMask.nHeight = tile.height;
          // A negative exposure has to read pixels that are already filled, so the fill light runs
          // over the whole tile now. Otherwise only its parameters are prepared, and the fused
          // loop below applies it; if the preparation fails, bFill stays false and the tile goes
          // on without it.
          if (dExposure < 0)
            m_FillLightAdjuster.ApplyMapping(core, core, pLightInfo->fMinGradient, pLightInfo->fMaxGradient,
                                             coreMask);
          else
            bFill = m_FillLightAdjuster.PrepareMapping(core, core, pLightInfo->fMinGradient, coreMask, fill) >= 0;
        }
      }
      const bool bExposure = dExposure > 0 && HasExposureTables();
      if (dExposure < 0) m_ExposureAdjuster.ApplyMappingAvoidHueShift(core, core);
      // The request is made on this thread before the bands start, because it may build the weight
      // table they all read. The exposure is the same for every tile, so later tiles find the
      // table ready.
      const ExposureThreadParameter exposure =
          bExposure ? m_fnExposureRequest(core, core.pBuffer, dExposure) : ExposureThreadParameter();
      m_fnRunRows(tile.height, [&](int nFirst, int nRows) {
        // A band of 40 rows from row 100 is taken as 16, 16 and 8 rows. In each step the order is
        // fixed: the exposure reads what the fill light wrote in place, and the conversion reads
        // the result of both.
        for (int y = nFirst; y < nFirst + nRows; y += kFusedRows) {
          const int n = std::min(kFusedRows, nFirst + nRows - y);
          if (bFill) m_FillLightAdjuster.ApplyMapping(&fill, y, n);
          if (bExposure) m_fnAdjustMaskExposureProPhoto_Fast(&exposure, y, n);
          // Rows and columns here count from the tile's corner, so the tile's position is added on
          // the output side only. The tiles do not overlap, and each output pixel is written once.
          m_ColorConverter.ConvertProPhotoRGBBGRA64ToSRGBBGR24(
              core.pBuffer + static_cast<int64_t>(y) * core.nStride, nWideStride,
              pOut->imageData + static_cast<int64_t>(tile.y + y) * pOut->rowStride + 3 * static_cast<int64_t>(tile.x),
              pOut->rowStride, tile.width, n);
        }
      });
    }

    if (bOverlap) {
      // Row by row: the two images need not share a stride.
      const size_t nRowBytes = 3 * static_cast<size_t>(W);
      for (int64_t y = 0; y < H; ++y)
        std::memcpy(pDestination->imageData + y * pDestination->rowStride, result->imageData + y * result->rowStride,
                    nRowBytes);
    }
    return S_OK;
  } catch (...) {
    // Unwinding has already run the guard and the image deleters, so the object can be used again,
    // but the destination may hold some finished tiles.
    DebugMsg("[Assert] DoHDR: exception");
    return E_FAIL;
  }
}

}  // namespace panorama
