// One panorama engine object for a benchmark's run, made and released
// through the engine's two exports.
#pragma once

#include "panorama/engine/PanoramaProcess.h"

namespace panoramabench {

struct EngineObject {
  EngineObject() { panorama::CreatePanoramaObject(&object); }
  ~EngineObject() { panorama::ReleasePanoramaObject(&object); }
  IPanorama* object = nullptr;
};

}  // namespace panoramabench
