// The library as the face engine carries it (selvan_common.h), its face
// detector running every pass on the analysing thread: the engine runs one
// detector per analysis thread, so a detector's own workers would only idle.
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr bool kFaceDetectorCallingThread = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/variants/selvan_common.h"
