// The engine's debug switches, read from the environment once, when the
// engine is loaded.
#pragma once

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
};

extern AmbrelConfig g_ambrel_config;

}  // namespace VX_PHOTO_NS
}  // namespace photo
