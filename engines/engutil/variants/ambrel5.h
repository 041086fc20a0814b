// The library as the version-5 photo engine, Ambrel5, carries it.
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel5]";
inline constexpr bool kManagedResizeSystemBuffer = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "ambrel.h"
