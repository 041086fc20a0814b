// The engine's debug switches, read from the environment once, when the
// engine is loaded: the utility library reads them between the processor
// probe and the memory manager (its settings' hook kEngineSwitches,
// engutil/host/EngineObjects.cpp), so that the probe reads ThreadNumber
// first.
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct AmbrelConfig {
  // DumpInfo, then DumpMask, from the environment; a switch that is not set
  // keeps its value.
  void ReadEnvironment();

  // DumpInfo: non-zero switches the facade's log lines on.
  int64_t nDumpInfo = 0;
  // DumpMask: non-zero makes the fill save its debug pictures.
  int64_t nDumpMask = 0;
  // The face cascade has been loaded: written by a face detector's
  // InitializeDetector, checked before work that needs faces. Detectors of
  // several objects set up on threads of their own, so it is an atomic.
  std::atomic<bool> bCascadeLoaded{false};
};

// Cleared before any code of the engine runs (constant initialisation),
// read when the engine is loaded.
extern AmbrelConfig g_ambrel_config;

}  // namespace VX_PHOTO_NS
}  // namespace photo
