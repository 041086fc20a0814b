// The library as the face-swap engine carries it: the skin-retouch engine's
// reference form, since the services the two engines share behave the same
// in both (the plain, non-recursive PCritSec among them), but for the face
// detector, whose cascades are built into the engine.
#pragma once

#include <cstdint>

// The engine's built-in face cascade: its words and their count.
namespace yoska {
const int32_t* BuiltInFaceCascade(int64_t* pWordCount);
}  // namespace yoska

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

// A face detector loads both cascades from these words when it is built;
// SetCascadePath and SetCascadeFromDetector then change nothing and answer 1.
inline constexpr const int32_t* (*kFaceBuiltInCascade)(int64_t*) =
    &::yoska::BuiltInFaceCascade;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/variants/faryn.h"
