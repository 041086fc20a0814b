// The library as the version-4 photo engine, Ambrel4, carries it.
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel4]";
// The region clone's luminance weighting takes every contour on its own: a
// contour of one luminance keeps its weights, the next ones are weighted.
inline constexpr bool kCloneLuminanceEachContour = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "ambrel.h"
