// The library as the version-4 photo engine, Ambrel4, carries it.
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel4]";

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "ambrel.h"
