// The face engine's form of the utility library with the detector's own
// workers (one per hardware thread), for the test that compares the two.
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr bool kFaceDetectorCallingThread = false;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/variants/selvan_common.h"
