// The utility library as the test engine carries it.
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[PhotoProbe]";
inline constexpr bool kLogToStandardOutput = false;
inline constexpr bool kRecursiveCritSec = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
