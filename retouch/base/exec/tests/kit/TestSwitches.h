// The process-wide switches the retouch tests change, and whether they can
// reach an OpenCL device. Header-only, so that the effect tests, which do
// not link the pipeline, share it with the pipeline kit.
#pragma once

#include <memory>

#include "ocl/OclDevice.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace pipelinekit {

// Whether the OpenCL layer finds a device it can use (PoCL's CPU device on
// every machine with the platform).
inline bool HaveOpenCL() {
  static const bool have = [] {
    try {
      auto& manager = ocl::oclGetManager();
      return manager.DevCount() > 0 && manager.SelDevice(CL_DEVICE_TYPE_ALL, 0) != nullptr &&
             manager.CurrentContext() != nullptr;
    } catch (...) {
      return false;
    }
  }();
  return have;
}

// Sets the owner's coworker pool to n threads (0: all cores).
inline void SetPoolThreads(int n) {
  std::shared_ptr<vxretouch::CThreadPool> pool = vxretouch::g_ThreadPoolPtr.Get();
  pool->ResetThreadCount();
  if (n > 0 && n < pool->GetThreadCount()) pool->SetThreadCount(n);
}

// Restores, when it ends, the switches a test may change: the stripe
// switch and the ProPhoto switch as they were, the pool at all cores (its
// default).
class ScopedSwitches {
 public:
  ScopedSwitches()
      : m_bStripes(RetouchModuleInfo::s_bEnableSBMT), m_lProPhoto(RetouchDebug::s_lEnableProPhotoRGB) {}
  ~ScopedSwitches() {
    RetouchModuleInfo::s_bEnableSBMT = m_bStripes;
    RetouchDebug::s_lEnableProPhotoRGB = m_lProPhoto;
    SetPoolThreads(0);
  }
  ScopedSwitches(const ScopedSwitches&) = delete;
  ScopedSwitches& operator=(const ScopedSwitches&) = delete;

 private:
  bool m_bStripes;
  decltype(RetouchDebug::s_lEnableProPhotoRGB) m_lProPhoto;
};

}  // namespace pipelinekit
