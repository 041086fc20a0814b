// The engine's debug switches, read from the environment once, when the
// engine is loaded.
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/frame/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct AmbrelConfig {
  AmbrelConfig();

  // DumpInfo: non-zero switches the facade's log lines on.
  int64_t nDumpInfo;
  // DumpMask: non-zero makes the fill save its debug pictures.
  int64_t nDumpMask;
  // The face cascade has been loaded: written by a face detector's
  // InitializeDetector, checked before work that needs faces.
  bool bCascadeLoaded;
  // Set by the memory manager when an allocation failed and the failure was
  // passed on, from any thread; the facades clear it once they have answered
  // E_OUTOFMEMORY. One call's own failure is its restore scope's mark
  // (MemoryRestoreScope), which no other call can raise or clear.
  std::atomic<bool> bMemoryAllocationFailed;
};

extern AmbrelConfig g_ambrel_config;

}  // namespace VX_PHOTO_NS
}  // namespace photo
