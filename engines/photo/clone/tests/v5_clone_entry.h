// One clone sequence on a fresh clone manager, run by each engine's copy of
// the clone sources: the stores (unless left out), one Get, and what the
// Get left in the destination and in the mask handed back.
#pragma once

#include <cstdint>
#include <vector>

#include "photo/include/IClone.h"

namespace v5clone {

enum class Form { kPackedRemoval, kPackedClone, kPlanarRemoval, kPlanarClone };

struct Sequence {
  Form form;
  ClonePixelFormat format;
  CloneBlendingMode mode;
  int sourceWidth, sourceHeight;  // the stored patch; the destination's is 24 x 20
  uint32_t seed;
  bool stored = true;  // false: the Get finds nothing stored
};

struct Outcome {
  HRESULT result = S_OK;
  std::vector<uint8_t> pixels;  // the destination's bytes, planes one after another
  std::vector<uint8_t> before;  // and as they were before the Get
  std::vector<uint8_t> back;    // the mask handed back
};

// The destination patch and the picture's rectangle of every sequence.
inline constexpr int64_t kTargetLeft = 40, kTargetTop = 30, kTargetWidth = 24, kTargetHeight = 20;
inline constexpr int64_t kImageWidth = 80, kImageHeight = 60;

}  // namespace v5clone

// The DumpInfo switch of the engine is `dumpInfo` during the run, 0 after.
namespace v5clone_entry {
namespace ambrel6 {
v5clone::Outcome Run(const v5clone::Sequence& sequence, int64_t dumpInfo);
}
namespace ambrel5 {
v5clone::Outcome Run(const v5clone::Sequence& sequence, int64_t dumpInfo);
}
}  // namespace v5clone_entry
