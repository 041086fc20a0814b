// The job record of one worker of the frame aligner and of its feature
// extractor: the owner fills it, posts the worker's shell and reads nothing
// back until the shell was waited for.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct MultiCoreParameter {
  // What the worker does on its next turn; a type its owner does not know
  // does nothing.
  int32_t nJobType = 0;
  int32_t nThreadIndex = 0;  // fixed when the workers are made
  void* pOwner = nullptr;    // the object whose workers these are
  void* pParameter = nullptr;  // the job's own record, owned by the poster
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
