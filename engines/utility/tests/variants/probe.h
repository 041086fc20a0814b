// A second form of the library for the tests, differing in every setting.
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Probe]";
inline constexpr bool kLogToStandardOutput = false;
inline constexpr bool kRecursiveCritSec = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
