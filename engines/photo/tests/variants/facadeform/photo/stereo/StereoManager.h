// The stereo manager of the facade tests: the interface of the real one,
// steered through one shared control record. A run can be held at a gate
// until the test opens it or StopProcess is called, and the manager can be
// told to refuse or throw.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "photo/include/IAmbrel.h"
#include "photo/include/StereoRecords.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// What a test may make a manager do: 0 nothing, else throw.
enum class StereoThrow { kNone, kBadAlloc, kOther };

struct StereoTestControl {
  std::mutex mutex;
  std::condition_variable changed;
  bool bGateOpen = true;  // guarded by mutex, as are the two below
  int nRunsEntered = 0;
  int nRunsDone = 0;
  std::atomic<bool> bAcceptSource{true};
  std::atomic<bool> bHighQuality{true};
  std::atomic<StereoThrow> eSourceThrow{StereoThrow::kNone};
  std::atomic<StereoThrow> eRunThrow{StereoThrow::kNone};
  std::atomic<bool> bThrowOnConstruction{false};
  std::atomic<int32_t> nTimeout{-12345};
  std::atomic<int> nStops{0};
  std::atomic<PThreadPool*> pPool{nullptr};
  std::atomic<bool> bRunOffCallerThread{true};
  std::thread::id callerThread;

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    bGateOpen = true;
    nRunsEntered = nRunsDone = 0;
    bAcceptSource = true;
    bHighQuality = true;
    eSourceThrow = eRunThrow = StereoThrow::kNone;
    bThrowOnConstruction = false;
    nTimeout = -12345;
    nStops = 0;
    pPool = nullptr;
    bRunOffCallerThread = true;
    callerThread = std::this_thread::get_id();
  }
  void SetGate(bool open) {
    std::lock_guard<std::mutex> lock(mutex);
    bGateOpen = open;
    changed.notify_all();
  }
  // Waits until `count` runs have entered StartProcess.
  void WaitEntered(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return nRunsEntered >= count; });
  }
  int RunsDone() {
    std::lock_guard<std::mutex> lock(mutex);
    return nRunsDone;
  }
};

inline StereoTestControl g_stereoTest;

inline void ThrowAs(StereoThrow kind) {
  if (kind == StereoThrow::kBadAlloc) throw std::bad_alloc();
  if (kind == StereoThrow::kOther) throw std::runtime_error("test manager");
}

class StereoManager {
 public:
  StereoManager() {
    if (g_stereoTest.bThrowOnConstruction) throw std::runtime_error("test manager");
  }
  StereoManager(const StereoManager&) = delete;
  StereoManager& operator=(const StereoManager&) = delete;

  void SetThreadPool(PThreadPool* pool) { g_stereoTest.pPool = pool; }
  bool SetSourceImage(AmbrelImage) {
    ThrowAs(g_stereoTest.eSourceThrow);
    return g_stereoTest.bAcceptSource;
  }
  void StartProcess() {
    StereoTestControl& c = g_stereoTest;
    if (std::this_thread::get_id() == c.callerThread) c.bRunOffCallerThread = false;
    std::unique_lock<std::mutex> lock(c.mutex);
    ++c.nRunsEntered;
    c.changed.notify_all();
    c.changed.wait(lock, [&] { return c.bGateOpen; });
    ++c.nRunsDone;
    c.changed.notify_all();
    lock.unlock();
    ThrowAs(c.eRunThrow);
  }
  // Ends a held run early, as the real manager's zero time limit does.
  void StopProcess() {
    ++g_stereoTest.nStops;
    g_stereoTest.SetGate(true);
  }
  void SetTimeout(int32_t nMilliseconds) { g_stereoTest.nTimeout = nMilliseconds; }
  void QueryProgress(int32_t& nPercent) { nPercent = g_stereoTest.RunsDone() > 0 ? 100 : 0; }
  bool GetStereoImage(AmbrelImage& left, AmbrelImage& right) {
    left.nWidth = right.nWidth = g_stereoTest.RunsDone();
    return true;
  }
  bool IsHighQuality() { return g_stereoTest.bHighQuality; }
  void SetStereoMode(AmbrelStereoMode eMode) { m_eMode = eMode; }
  void GetStereoMode(AmbrelStereoMode& eMode) { eMode = m_eMode; }
  void SetParameter(AmbrelParameter parameter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_parameter = parameter;
  }
  void GetParameter(AmbrelParameter& parameter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    parameter = m_parameter;
  }
  void GetBatchInfo(BatchInfo& info) { info.nFaceCount = 7; }
  void GetColorModelDebug(HistogramUnit**, int32_t* pCount, ColorModelDebugMode) { *pCount = 3; }
  void GetSlopeInfo(int32_t**, int32_t* p1, int32_t*, int32_t*, int32_t*, int32_t* p5) { *p1 = *p5 = 5; }
  void GetDepthCueBuffer(uint8_t**, int32_t* pWidth, int32_t*, DepthCueType eType) { *pWidth = int32_t(eType); }
  void GetFaceDetectionInfo(int32_t& nCount, TqRect* pFaces) { nCount = pFaces ? 1 : 0; }

 private:
  std::atomic<AmbrelStereoMode> m_eMode{StereoModeStandard};
  std::mutex m_mutex;
  AmbrelParameter m_parameter;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
