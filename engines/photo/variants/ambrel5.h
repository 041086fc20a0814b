// The version-5 engine, Ambrel5.
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel5]";
inline constexpr int kVersion = 5;

// Every Get call of the clone manager logs its call and its completion
// (clone/CloneSettings.h).
inline constexpr bool kCloneLogsEveryGet = true;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
