// The library as the skin-retouch engine carries it (the reference form;
// VariantSettings.h lists where the other engines differ).
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Magic]";
inline constexpr bool kLogToStandardOutput = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/variants/reference.h"
