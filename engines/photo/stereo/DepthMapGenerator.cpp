/*
 * Turns the working picture into one depth map by having several cues each draw a map of their own
 * and then fusing those maps by weight. Initialize sizes the buffers for a picture and clears the
 * done flags, so it must come before GetDepthMap, which makes the maps that are missing and fuses
 * on every call. The fusion and most averaging run as numbered steps: RunStep publishes the step
 * in m_nStep, and every work item executes RunShare on its own band of rows. A separate timer
 * thread counts down the time budget of the subject detection while GetDepthMap runs it.
 */
#include "photo/stereo/DepthMapGenerator.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "photo/stereo/StereoClock.h"
#include "engutil/host/CpuCount.h"
#include "photo/stereo/CueBuffers.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelUtility.h"
#include "platform/VxBandSplit.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// While this is set, a new generator starts no timer thread, and GetDepthMap then detects the
// subject without a countdown.
std::atomic<bool> DepthMapGenerator::s_failTimerStart{false};

namespace {

// POSIX fixes CLOCKS_PER_SEC at one million, hence the divisor. clock() counts processor time of
// the whole process, so work done in parallel adds up and the result can exceed the time on the
// wall.
float Seconds(clock_t start) { return float(clock() - start) / 1000000.0f; }


}  // namespace

// Hands the default parameters to the cues before any thread exists. A timer thread that fails to
// start is no error: m_bTimerRunning records it, and GetDepthMap then neither starts nor waits for
// a round.
DepthMapGenerator::DepthMapGenerator() {
  SetParameter(m_parameter);
  if (!s_failTimerStart.load()) m_bTimerRunning = m_timer.CreateThread_Run(&DepthMapGenerator::RemindTimeout, this) == 0;
  InitialThread();
}

// The shells go before the argument records they were bound to, and the timer thread is closed
// while the detector and the lock it uses still exist.
DepthMapGenerator::~DepthMapGenerator() {
  m_pShells.reset();
  m_pThreadParam.reset();
  m_timer.CloseThread();
  FreeBuffers();
}

// Runs once; a later call finds the count set and returns. The count is stored last, so if
// MakeWorkers throws, it stays 0 and the loops over work items do nothing.
void DepthMapGenerator::InitialThread() {
  if (m_nThreadCount != 0) return;
  const int32_t count = std::max(1, engutil::g_cpu_count.GetSuggestedThreadNumber());
  MakeWorkers(count, &DepthMapGenerator::DepthMapGeneratorMultiCore,
              [this](ThreadParam& p, int32_t i) {
                p.nIndex = i;
                p.pOwner = this;
              },
              m_pThreadParam, m_pShells);
  m_nThreadCount = count;
}

// Maps already made for the current picture are kept. New weights and a new convergence ratio
// therefore take effect at the next fusion, without a producer having to run again.
void DepthMapGenerator::SetParameter(AmbrelParameter p) {
  m_parameter = p;
  m_localAdjuster.SetParameter(p);
  m_roiDetector.SetParameter(p);
  m_focusCue.SetParameter(p);
  m_geometryCue.SetParameter(p);
  m_slopeCue.SetParameter(p);
  m_nSlopeWeight = p.nSlopeWeight;
  m_nSubjectWeight = p.nSubjectWeight;
  m_nLocalWeight = p.nLocalAdjustWeight;
  m_nFocusWeight = p.nFocusWeight;
  m_nGeometryWeight = p.nGeometryWeight;
  m_fConvergenceRatio = p.fConvergenceRatio;
  CalculateCloseParameter();
}

void DepthMapGenerator::SetBatchInfo(BatchInfo* info) {
  m_pBatchInfo = info;
  m_roiDetector.SetBatchInfo(info);
}

void DepthMapGenerator::SetThreadPool(PThreadPool* pool) {
  m_morphology.SetThreadPool(pool);
  m_roiDetector.SetThreadPool(pool);
  m_geometryCue.SetThreadPool(pool);
  m_focusCue.SetThreadPool(pool);
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pShells[i].SetThreadPool(pool);
}

void DepthMapGenerator::FreeBuffers() {
  ReleaseCueArray(m_pRowSums);
  ReleaseCueArray(m_pPaddedRows);
  ReleaseCueArray(m_pSlopeMap);
  ReleaseCueArray(m_pGeometryMap);
  ReleaseCueArray(m_pFocusMap);
  ReleaseCueArray(m_pSubjectMap);
  ReleaseCueArray(m_pLocalMap);
  ReleaseCueArray(m_pGradient);
  ReleaseCueArray(m_pDiffRows);
  ReleaseCueArray(m_pSmoothRows);
}

// Sizes everything for the picture in `info`, which is kept by pointer and read again by
// GetDepthMap, so it must outlive those calls. The blocks cover the aligned size (stride by rows),
// not just the visible width and height.
void DepthMapGenerator::Initialize(ImageInfo* info) {
  m_pImageInfo = info;
  m_nWidth = info->smallYV12.nWidth;
  m_nHeight = info->smallYV12.nHeight;
  m_nStride = info->smallYV12.nAlignedWidth;
  m_nRows = info->smallYV12.nAlignedHeight;
  // Widened first, so that the products below are computed in 64 bits.
  const uint64_t S = uint64_t(m_nStride), R = uint64_t(m_nRows);
  // Each block is freed (and nulled) before its successor is taken, so a
  // failure leaves every pointer either held or null.
  auto take = [](auto*& block, uint64_t count) {
    using T = std::remove_reference_t<decltype(*block)>;
    ReleaseCueArray(block);
    block = AllocateCueArray<T>(count);
  };
  // Four spare rows: Average5x5 keeps two replicated rows above the map and two below it.
  take(m_pRowSums, S * (R + 4));
  // Eight spare rows: AnisotropicSmoothDepthVertical puts four copies of the edge row at either
  // end.
  take(m_pPaddedRows, S * (R + 8));
  take(m_pSlopeMap, S * R);
  take(m_pGeometryMap, S * R);
  take(m_pFocusMap, S * R);
  take(m_pSubjectMap, S * R);
  take(m_pLocalMap, S * R);
  take(m_pGradient, S * R);
  // Two spare rows, one above and one below, for the vertical half of the gradient in
  // ComputeGradient.
  take(m_pDiffRows, S * (R + 2));
  take(m_pSmoothRows, S * (R + 2));
  // The fusion is handed the maps of all cues, whether or not their producers ran, so a map that
  // is never made must read as zeros and not as undefined memory.
  for (uint8_t* map : {m_pSlopeMap, m_pGeometryMap, m_pFocusMap, m_pSubjectMap, m_pLocalMap}) std::memset(map, 0, S * R);
  std::memset(m_pGradient, 0, S * R);

  m_slopeCue.Initialize(m_nWidth, m_nHeight);
  m_geometryCue.Initialize(m_nWidth, m_nHeight);
  m_focusCue.Initialize(m_nWidth, m_nHeight);
  m_roiDetector.Initialize(info);
  m_localAdjuster.Initialize(m_nStride, m_nRows, m_nStride);
  m_morphology.Initialize(m_nWidth, m_nHeight);

  // With the flags clear, the next GetDepthMap makes every enabled map anew for this picture.
  m_bSlopeDone = m_bGeometryDone = m_bFocusDone = false;
  m_bSubjectDone = false;
  m_bLastSubjectCue = m_bLastSubjectBlend = false;
  m_bLocalDone = false;
  m_bSubjectFinished = true;
  // No picture's fusion or quality depends on another picture's detection.
  m_bFaceFound = false;
  m_subjectResult = DepthCueResult{};
  CalculateCloseParameter();
}

// The timer thread rereads m_nTimeout on every pass of CountDown, so a change made during a
// detection is picked up there, still counted from the start of that round.
void DepthMapGenerator::SetTimeout(int ms) {
  PAutoLock lock(m_lock);
  m_nTimeout = ms;
  m_roiDetector.SetTimeout(ms);
}

int DepthMapGenerator::GetTimeout() {
  PAutoLock lock(m_lock);
  return m_nTimeout;
}

// True while no map has been made since Initialize, so the next GetDepthMap has every enabled
// producer to run.
bool DepthMapGenerator::IsFullProcess() const {
  return !m_bSlopeDone && !m_bGeometryDone && !m_bFocusDone && !m_bSubjectDone && !m_bLocalDone;
}

// The shorter side divided by 300, rounded to nearest: a side of 149 gives 598 / 600 = 0, 150
// gives 1, 449 still 1 and 450 gives 2.
void DepthMapGenerator::CalculateCloseParameter() { m_nCloseSize = (std::min(m_nWidth, m_nHeight) * 2 + 300) / 600; }

// Includes the null check, so code under this condition may use m_pBatchInfo directly.
bool DepthMapGenerator::StatisticsOn() const { return g_ambrel_config.nDumpInfo != 0 && m_pBatchInfo != nullptr; }

// Body of the timer thread; `generator` is the `this` passed by the constructor.
void* DepthMapGenerator::RemindTimeout(void* generator) {
  auto* self = static_cast<DepthMapGenerator*>(generator);
  return ServeRounds(self->m_timer, [self] { self->CountDown(); });
}

// One round of the countdown: keeps telling the detector how many milliseconds remain until the
// budget is used up or the detection has finished. With a budget of 500 and 120 ms gone it passes
// 380.
void DepthMapGenerator::CountDown() {
  const int32_t start = NowMs();
  for (;;) {
    int32_t timeout;
    {
      PAutoLock lock(m_lock);
      timeout = m_nTimeout;
    }
    // The subtraction is done in 64 bits, so a very large or negative timeout cannot overflow it.
    const int32_t remaining = int32_t(int64_t(timeout) - (int64_t(NowMs()) - start));
    m_roiDetector.SetTimeout(remaining);
    // Tested after SetTimeout, so the detector has been given the zero or negative remainder
    // before the countdown stops.
    if (remaining <= 0 || m_bSubjectFinished.load()) return;
    // The finish flag is polled, so GetDepthMap may wait about 10 ms for the round to end after
    // the detection is done.
    usleep(10000);
  }
}

// Makes the missing maps in order, then fuses into smallMap. Calling it again for the same picture
// with other weights costs little more than the fusion.
void DepthMapGenerator::GetDepthMap() {
  const bool stats = StatisticsOn();
  BatchInfo* bi = m_pBatchInfo;
  const DepthCueImage P{m_pImageInfo->smallYV12.pY, m_pImageInfo->smallYV12.pU, m_pImageInfo->smallYV12.pV};
  const int32_t S = m_nStride;
  auto checksum = [&](const uint8_t* map) { return GetCheckSum(map, m_nWidth, m_nHeight, S); };

  // A producer runs when its switch is on and its map is not yet made for
  // this picture; its time and checksum go to the two slots given.
  auto produce = [&](bool on, bool& done, int32_t& runs, DepthCueResult& result, uint8_t* map, float* time,
                     uint32_t* sum, auto&& run) {
    // The done flag is set only after run() returns, so a producer that throws is tried again at
    // the next call.
    if (!on || done) return;
    const clock_t t = clock();
    result = run();
    done = true;
    ++runs;
    if (stats) {
      *time = Seconds(t);
      *sum = checksum(map);
    }
  };
  // Stands in for the batch info when statistics are off, so that the slot addresses below can be
  // formed without a null pointer; produce writes to them only when `stats` is true.
  BatchInfo none;
  BatchInfo* slots = stats ? bi : &none;
  produce(m_parameter.bSlopeCue, m_bSlopeDone, m_runs.slope, m_slopeResult, m_pSlopeMap, &slots->fSlopeTime,
          &slots->nSlopeCheckSum, [&] { return m_slopeCue.GetDepthMap(m_pSlopeMap, P, S); });
  produce(m_parameter.bGeometryCue, m_bGeometryDone, m_runs.geometry, m_geometryResult, m_pGeometryMap,
          &slots->fGeometryTime, &slots->nGeometryCheckSum,
          [&] { return m_geometryCue.GetDepthMap(m_pGeometryMap, P, S); });
  produce(m_parameter.bFocusCue, m_bFocusDone, m_runs.focus, m_focusResult, m_pFocusMap, &slots->fFocusTime,
          &slots->nFocusCheckSum, [&] { return m_focusCue.GetDepthMap(m_pFocusMap, P, S, DepthCueImage{}); });

  // The subject detection, with the timer thread counting its budget down.
  m_bSubjectFinished = false;
  {
    PAutoLock lock(m_lock);
    m_roiDetector.SetTimeout(m_nTimeout);
  }
  // The finish flag must be cleared and the full budget handed over before the round starts; with
  // the flag still set, CountDown would leave after its first pass.
  if (m_bTimerRunning) m_timer.StartRound();
  const bool cue = m_parameter.bSubjectCue, blend = m_parameter.bSubjectBlend;
  // Unlike the other maps, this one is also remade when either of its two switches differs from
  // the run that made it.
  if ((cue || blend) && !(m_bSubjectDone && m_bLastSubjectCue == cue && m_bLastSubjectBlend == blend)) {
    // Both times are cleared here and subtracted below, so that fSubjectTime holds just the part
    // they do not cover.
    if (stats) bi->fGrabcutTime = bi->fFaceDetectionTime = 0;
    const clock_t t = clock();
    const ROIDetectResult r = m_roiDetector.ProcessROI(m_pSubjectMap, &m_bFaceFound);
    m_subjectResult = DepthCueResult{r.ok, r.strength};
    m_bSubjectDone = true;
    m_bLastSubjectCue = cue;
    m_bLastSubjectBlend = blend;
    ++m_runs.subject;
    if (stats) {
      bi->fSubjectTime = Seconds(t) - bi->fGrabcutTime - bi->fFaceDetectionTime;
      bi->nSubjectCheckSum = checksum(m_pSubjectMap);
    }
  }
  m_bSubjectFinished = true;
  // Without a timer thread there is no countdown to wait for.
  if (m_bTimerRunning) m_timer.WaitRound(-1);

  produce(m_parameter.bLocalAdjustCue, m_bLocalDone, m_runs.local, m_localResult, m_pLocalMap,
          &slots->fLocalAdjustTime, &slots->nLocalAdjustCheckSum,
          [&] { return m_localAdjuster.ProcessAdjust(m_pImageInfo->smallYV12.pY, m_pLocalMap); });

  const clock_t t = clock();
  FuseDepthCue(m_pImageInfo->smallMap.pData);
  if (stats) {
    bi->fFusionTime = Seconds(t);
    bi->nSubjectTimeLeft = m_roiDetector.ReadRemainingTime();
    bi->nDepthCheckSum = checksum(m_pImageInfo->smallMap.pData);
  }
}

// The size reported is the aligned one, stride and rows. The map still belongs to the generator
// and is freed by the next Initialize; for any other cue value `*map` is left as it was.
void DepthMapGenerator::GetDepthCueBuffer(uint8_t** map, int32_t* width, int32_t* height, DepthCueType cue) {
  *width = m_nStride;
  *height = m_nRows;
  switch (cue) {
    case DEPTH_CUE_SLOPE: *map = m_pSlopeMap; break;
    case DEPTH_CUE_GEOMETRY: *map = m_pGeometryMap; break;
    case DEPTH_CUE_SUBJECT: *map = m_pSubjectMap; break;
    case DEPTH_CUE_LOCAL_ADJUST: *map = m_pLocalMap; break;
    case DEPTH_CUE_FOCUS: *map = m_pFocusMap; break;
    default: break;
  }
}

// For any other mode both outputs are left untouched.
void DepthMapGenerator::GetColorModelDebug(HistogramUnit** list, int32_t* count, ColorModelDebugMode mode) {
  if (mode == COLOR_MODEL_DEBUG_GEOMETRY) m_geometryCue.GetCandidate(list, count);
}

void DepthMapGenerator::GetSlopeInfo(int32_t** profile, int32_t* a, int32_t* b, int32_t* c, int32_t* d,
                                     int32_t* height) {
  *height = m_nHeight;
  m_slopeCue.GetSlopeInfo(profile, a, b, c, d);
}

void DepthMapGenerator::GetFaceDetectionInfo(int& count, TqRect* rects) { m_roiDetector.GetFaceDetectionInfo(count, rects); }

// ---- the pixel steps ----

int32_t DepthMapGenerator::TruncSaturate(float v) {
  // Only a NaN differs from itself; it becomes 0.
  if (!(v == v)) return 0;
  // Converting a float outside the int32 range is undefined, so both ends are caught first. The
  // literal rounds to 2^31 as a float, and the largest float below it, 2147483520, still converts.
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return int32_t(-2147483647 - 1);
  return int32_t(v);
}

// The shift that moves the point at ratio r of the used range m..M onto the same point of 0..255.
// For m = 40, M = 200, r = 0.5 that is 127 - 120 = 7; r = 0 gives -40, bringing the minimum to 0,
// and r = 1 gives 55, bringing the maximum to 255.
int32_t DepthMapGenerator::LevelShift(int32_t m, int32_t M, float r) {
  // Any shift beyond one full range has the same effect; the bound keeps
  // the per-pixel sums in range for ratios far outside 0 ... 1.
  const int64_t shift = int64_t(TruncSaturate(255.0f * r)) - TruncSaturate(float(m) + float(M - m) * r);
  return int32_t(std::min<int64_t>(256, std::max<int64_t>(-256, shift)));
}

// Turns a half-open band into inclusive bounds. An empty band gives last = first - 1, and the `y
// <= last` loops then run zero times.
void DepthMapGenerator::RowBand(int32_t n, int32_t workers, int32_t index, int32_t& first, int32_t& last) {
  const vxplatform::Band<int64_t> band = vxplatform::SquareRuleBand(n, workers, index);
  first = int32_t(band.first);
  last = int32_t(band.end - 1);
}

void* DepthMapGenerator::DepthMapGeneratorMultiCore(void* record) {
  if (record == nullptr) return nullptr;
  auto* p = static_cast<ThreadParam*>(record);
  p->pOwner->RunShare(*p);
  return nullptr;
}

// One work item's part of the current step: 1 fuses four maps into the depth, 2 applies the slope
// map and gathers the range, 3 shifts the levels, 4 averages over five rows. An item writes only
// the rows of its own band and its own record, so the steps need no lock.
void DepthMapGenerator::RunShare(ThreadParam& p) {
  const int32_t step = m_nStep.load();
  const int32_t N = m_nThreadCount;
  int32_t first, last;
  if (step >= 1 && step <= 3) {
    RowBand(p.nRows, N, p.nIndex, first, last);
    const int32_t S = p.nStride;
    const RowForm form = m_rowForm;
    if (step == 1) {
      FuseRowTerms t;
      t.geometryWeight = p.fGeometryWeight;
      t.focusWeight = p.fFocusWeight;
      t.subjectWeight = p.fSubjectWeight;
      t.localWeight = p.fLocalWeight;
      t.geometryFloor = p.fGeometryFloor;
      t.localOffset = p.nLocalOffset;
      for (int32_t y = first; y <= last; ++y) {
        // Grows from 0.5 at the top row to 1 at the picture's height: with 360 rows, row 180 gives
        // 0.75. The row terms below are thus twice as large at the bottom as at the top.
        const float pos = float(y) * p.fRowStep + p.fRowBase;
        t.pos8 = 0.8f * pos;
        t.floorPos = p.fLocalFloor * pos;
        const size_t o = size_t(y) * S;
        FuseDepthRow(p.pGeometry + o, p.pFocus + o, p.pSubject + o, p.pLocal + o, p.pDepth + o, S, t, form);
      }
    } else if (step == 2) {
      // Starts inverted, so an item without rows reports 255 and 0, which change nothing when
      // FuseDepthCue merges the bands.
      int32_t lo = 255, hi = 0;
      for (int32_t y = first; y <= last; ++y)
        SlopeTermRow(p.pSlope + size_t(y) * S, p.pDepth + size_t(y) * S, S, p.fSlopeWeight, lo, hi, form);
      p.nBandMin = std::max(lo, 0);
      p.nBandMax = std::min(hi, 255);
    } else {
      for (int32_t y = first; y <= last; ++y) ShiftRow(p.pDepth + size_t(y) * S, S, p.nShift, form);
    }
  } else if (step == 4) {
    // Bands are cut from the rows less four and moved down by two, so the reads two rows up and
    // down stay in the map. With 100 rows, y covers 2..97 and the reads 0..99; Average5x1 does the
    // two rows at either edge.
    RowBand(p.nAvgRows - 4, N, p.nIndex, first, last);
    const int32_t ss = p.nSrcStride;
    for (int32_t y = first + 2; y <= last + 2; ++y) {
      const uint8_t* s = p.pAvgSrc + size_t(y) * ss;
      FiveRowMeanRow(s - 2 * ss, s - ss, s, s + ss, s + 2 * ss, p.pAvgDst + size_t(y) * p.nDstStride, p.nAvgWidth,
                     m_rowForm);
    }
  }
}

// The step must be stored before the shares start, since RunShare reads it. Callers count on every
// share being done on return: FuseDepthCue reads the bands' minima and maxima straight afterwards.
void DepthMapGenerator::RunStep(int32_t step) {
  m_nStep = step;
  ForkJoinShares(m_pShells.get(), m_nThreadCount, [this](int32_t i) { RunShare(m_pThreadParam[i]); });
}

// A cue whose switch is off or whose result is invalid gets weight 0. The order is fixed: the hole
// filling works on the fused depth before the slope is applied, and the shift needs the range of
// the finished sum.
void DepthMapGenerator::FuseDepthCue(uint8_t* D) {
  const AmbrelParameter& q = m_parameter;
  float wP = q.bSlopeCue && m_slopeResult.bValid ? float(m_nSlopeWeight) / 255.0f : 0.0f;
  // Without a face the slope weighs 48/255 more, so a setting of 100 acts as 148/255. The addition
  // also applies when the slope cue itself contributes 0.
  if (!m_bFaceFound) wP = wP + 0.1882353f;
  const float wG = q.bGeometryCue && m_geometryResult.bValid ? float(m_nGeometryWeight) / 255.0f : 0.0f;
  const float wF = q.bFocusCue && m_focusResult.bValid ? float(m_nFocusWeight) / 255.0f : 0.0f;
  // The confidence scales the setting: a weight of 204 with confidence 128 gives 0.8 * 128 / 255,
  // about 0.40.
  const float wS = (q.bSubjectCue || q.bSubjectBlend) && m_subjectResult.bValid
                       ? (float(m_nSubjectWeight) / 255.0f) * float(m_subjectResult.nConfidence) / 255.0f
                       : 0.0f;
  const float wL = q.bLocalAdjustCue && m_localResult.bValid ? float(m_nLocalWeight) / 255.0f : 0.0f;
  const int32_t c = q.bSlopeCue && q.bLocalAdjustCue ? 127 : 0;
  const float X = m_bFaceFound ? 0.3f : 1.0f;
  m_fSlopeWeightUsed = wP;

  // The map addresses are copied for every fusion, because Initialize may have replaced the blocks
  // since the last one.
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    ThreadParam& p = m_pThreadParam[i];
    p.nStride = m_nStride;
    p.nRows = m_nRows;
    p.fGeometryWeight = wG;
    p.fFocusWeight = wF;
    p.fSubjectWeight = wS;
    p.fLocalWeight = wL;
    p.fRowBase = 0.5f;
    p.fRowStep = 0.5f / float(m_nHeight);
    p.fLocalFloor = 0.2f;
    p.fGeometryFloor = X;
    p.nLocalOffset = c;
    p.pGeometry = m_pGeometryMap;
    p.pFocus = m_pFocusMap;
    p.pSubject = m_pSubjectMap;
    p.pLocal = m_pLocalMap;
    p.pDepth = D;
  }
  RunStep(1);
  m_morphology.CloseFillHole(D, m_nStride, m_nCloseSize, 2147483647, false);
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    ThreadParam& p = m_pThreadParam[i];
    p.fSlopeWeight = wP;
    p.pSlope = m_pSlopeMap;
    p.nBandMin = 255;
    p.nBandMax = 0;
  }
  RunStep(2);
  int32_t m = 255, M = 0;
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    m = std::min(m, m_pThreadParam[i].nBandMin);
    M = std::max(M, m_pThreadParam[i].nBandMax);
  }
  if (StatisticsOn()) {
    m_pBatchInfo->nMaxDepth = M;
    m_pBatchInfo->nMinDepth = m;
  }
  // One shift for the whole map, taken from the range over all bands; this is why the shift is a
  // step of its own after step 2 has ended everywhere.
  const int32_t shift = LevelShift(m, M, m_fConvergenceRatio);
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadParam[i].nShift = shift;
  RunStep(3);
  PostProcessDepth(D);
}

void DepthMapGenerator::PostProcessDepth(uint8_t* D) {
  AnisotropicSmoothDepthVertical(D);
  AnisotropicSmoothDepthVertical(D);
  uint8_t* tmp = AllocateCueArray<uint8_t>(uint64_t(m_nStride) * uint64_t(m_nRows));
  // Each round goes from D to tmp and back, so after six averages the result is in D. As source
  // and destination differ, Average5x1 takes its parallel path.
  for (int k = 0; k < 3; ++k) {
    Average5x1(D, tmp);
    Average5x1(tmp, D);
  }
  ReleaseCueArray(tmp);
  m_morphology.BoundGradient(D, m_nStride, 3);
  // Comes last, so that the averages above do not blur the refined edges.
  if (m_parameter.bEdgeRefine) EnhanceEdgeDepth(D);
}

// Combines each row with two one-sided means, one over the row and the four above it, the other
// over the row and the four below. The rows are read from a padded copy, so D can be overwritten
// on the way.
void DepthMapGenerator::AnisotropicSmoothDepthVertical(uint8_t* D) {
  const int32_t S = m_nStride, R = m_nRows;
  uint8_t* pad = m_pPaddedRows;
  for (int32_t r = 0; r < 4; ++r) std::memcpy(pad + size_t(r) * S, D, S);
  std::memcpy(pad + size_t(4) * S, D, size_t(S) * R);
  for (int32_t r = R + 4; r < R + 8; ++r) std::memcpy(pad + size_t(r) * S, D + size_t(R - 1) * S, S);
  // Padded row r is replaced by the mean of rows r..r + 4. This works in place because later
  // passes read only rows after r, which are still original.
  for (int32_t r = 0; r <= R + 3; ++r) {
    uint8_t* row = pad + size_t(r) * S;
    FiveRowMeanRow(row, row + S, row + 2 * S, row + 3 * S, row + 4 * S, row, S, m_rowForm);
    // Padded row p is map row p - 4. For y = 10, `row` (padded row 14) holds the mean of map rows
    // 10..14, and padded row 10, averaged four passes earlier, that of map rows 6..10.
    if (r >= 4) {
      const int32_t y = r - 4;
      RaiseRow(D + size_t(y) * S, row, pad + size_t(y) * S, S, m_rowForm);
    }
  }
}

// Vertical mean over five rows. In place it works serially from a padded copy; between two buffers
// it runs on the work items and needs a map of at least four rows.
void DepthMapGenerator::Average5x1(const uint8_t* src, uint8_t* dst) {
  const int32_t S = m_nStride, R = m_nRows;
  auto row = [&](const uint8_t* base, int32_t y) { return base + size_t(y) * S; };
  if (src == dst) {
    uint8_t* pad = m_pPaddedRows;
    std::memcpy(pad, src, S);
    std::memcpy(pad + S, src, S);
    std::memcpy(pad + size_t(2) * S, src, size_t(S) * R);
    std::memcpy(pad + size_t(R + 2) * S, row(src, R - 1), S);
    std::memcpy(pad + size_t(R + 3) * S, row(src, R - 1), S);
    for (int32_t y = 0; y < R; ++y) {
      const uint8_t* s = pad + size_t(y + 2) * S;
      FiveRowMeanRow(s - 2 * S, s - S, s, s + S, s + 2 * S, dst + size_t(y) * S, S, m_rowForm);
    }
    return;
  }
  // The edge rows repeat the nearest map row in place of the rows outside.
  const uint8_t *r0 = src, *r1 = row(src, 1), *r2 = row(src, 2), *r3 = row(src, 3);
  // Row 0 counts three times here: if rows 0, 1 and 2 hold 10, 20 and 30, the sum is 80 and the
  // mean 16.
  FiveRowMeanRow(r0, r0, r0, r1, r2, dst, S, m_rowForm);
  FiveRowMeanRow(r0, r0, r1, r2, r3, dst + S, S, m_rowForm);
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    ThreadParam& p = m_pThreadParam[i];
    p.nAvgWidth = S;
    p.nAvgRows = R;
    p.nSrcStride = S;
    p.nDstStride = S;
    p.pAvgSrc = src;
    p.pAvgDst = dst;
  }
  RunStep(4);
  const uint8_t *a = row(src, R - 4), *b = row(src, R - 3), *c = row(src, R - 2), *e = row(src, R - 1);
  uint8_t *d2 = dst + size_t(R - 2) * S, *d1 = dst + size_t(R - 1) * S;
  FiveRowMeanRow(a, b, c, e, e, d2, S, m_rowForm);
  FiveRowMeanRow(b, c, e, e, e, d1, S, m_rowForm);
}

// Gradient of a luma plane in two passes, across the rows and then between them. The rows are
// processed over the full stride, and Y itself is changed in its padding columns.
void DepthMapGenerator::ComputeGradient(uint8_t* Y, uint8_t* G, int32_t w, int32_t h, int32_t s) {
  // Repeats the last visible pixel through the padding, so that leftover bytes there do not show
  // up as an edge at the right border.
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* r = Y + size_t(y) * s;
    for (int32_t x = w; x < s; ++x) r[x] = r[w - 1];
  }
  for (int32_t y = 0; y < h; ++y)
    SobelHorizontalRow(Y + size_t(y) * s, m_pSmoothRows + size_t(y + 1) * s, m_pDiffRows + size_t(y + 1) * s, s,
                       m_rowForm);
  // The intermediate rows are stored one row down; the first and last are now repeated outside the
  // map, so that y - 1 and y + 1 exist for every row below.
  std::memcpy(m_pSmoothRows, m_pSmoothRows + s, sizeof(int16_t) * s);
  std::memcpy(m_pDiffRows, m_pDiffRows + s, sizeof(int16_t) * s);
  std::memcpy(m_pSmoothRows + size_t(h + 1) * s, m_pSmoothRows + size_t(h) * s, sizeof(int16_t) * s);
  std::memcpy(m_pDiffRows + size_t(h + 1) * s, m_pDiffRows + size_t(h) * s, sizeof(int16_t) * s);
  for (int32_t y = 0; y < h; ++y) {
    const int16_t* sm = m_pSmoothRows + size_t(y + 1) * s;
    const int16_t* df = m_pDiffRows + size_t(y + 1) * s;
    SobelVerticalRow(sm - s, sm + s, df - s, df, df + s, G + size_t(y) * s, s, m_rowForm);
  }
}

// Refines the depth by the edges of the luma. Only the visible width and height are refined, not
// the padding of the map.
void DepthMapGenerator::EnhanceEdgeDepth(uint8_t* D) {
  const int32_t S = m_nStride;
  ComputeGradient(m_pImageInfo->smallYV12.pY, m_pGradient, m_nWidth, m_nHeight, S);
  m_morphology.BoundGradient(m_pGradient, S, 6);
  for (int32_t y = 0; y < m_nHeight; ++y) EdgeRefineRow(D + size_t(y) * S, m_pGradient + size_t(y) * S, m_nWidth, m_rowForm);
}

// Mean over 5 x 5 pixels, as sums of five across and then over five rows. A row sum is at most 5 *
// 255 = 1275 and fits int16_t. All sums are taken before the first write, so src and dst may be
// the same map.
void DepthMapGenerator::Average5x5(const uint8_t* src, uint8_t* dst) {
  const int32_t S = m_nStride, R = m_nRows;
  int16_t* sums = m_pRowSums + size_t(2) * S;  // rows -2 .. R + 1
  for (int32_t y = 0; y < R; ++y) FiveColumnSumRow(src + size_t(y) * S, sums + size_t(y) * S, S, -2, m_rowForm);
  for (int32_t k : {-2, -1}) std::memcpy(sums + ptrdiff_t(k) * S, sums, sizeof(int16_t) * S);
  for (int32_t k : {R, R + 1}) std::memcpy(sums + size_t(k) * S, sums + size_t(R - 1) * S, sizeof(int16_t) * S);
  for (int32_t y = 0; y < R; ++y) {
    const int16_t* c = sums + size_t(y) * S;
    FiveSumMeanRow(c - 2 * S, c - S, c, c + S, c + 2 * S, dst + size_t(y) * S, S, false, m_rowForm);
  }
}

// Works in place, since the row sums are complete before D is written.
void DepthMapGenerator::AnisotropicSmoothDepth(uint8_t* D) {
  const int32_t S = m_nStride, R = m_nRows;
  int16_t* sums = m_pRowSums;
  for (int32_t y = 0; y < R; ++y) FiveColumnSumRow(D + size_t(y) * S, sums + size_t(y) * S, S, 0, m_rowForm);
  // Clamps the row number instead of storing replicated rows: rows -2 and -1 read row 0, and rows
  // R and R + 1 read the last one.
  auto at = [&](int32_t y) { return sums + size_t(std::min(R - 1, std::max(0, y))) * S; };
  for (int32_t y = 0; y < R; ++y)
    FiveSumMeanRow(at(y - 2), at(y - 1), at(y), at(y + 1), at(y + 2), D + size_t(y) * S, S, true, m_rowForm);
}

// Every pass works in place on the result of the one before it; a count of 0 or less leaves the
// map unchanged.
void DepthMapGenerator::DilateDepthMapUsingOnePixelRightMask(uint8_t* D, int32_t count) {
  const int32_t S = m_nStride;
  for (int32_t y = 0; y < m_nRows; ++y) {
    uint8_t* row = D + size_t(y) * S;
    for (int32_t k = 0; k < count; ++k) DilateRightRow(row, S, m_rowForm);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
