// The library as the version-6 photo engine, Ambrel6, carries it.
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel6]";
inline constexpr bool kGrabcutStartTimeLocked = false;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "ambrel.h"
