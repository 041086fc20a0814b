// The version-5 engine, Ambrel5.
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel5]";
inline constexpr int kVersion = 5;
// The fill search compares patches with 16-byte vectors where the target has them.
inline constexpr bool kFillVectorDistance = true;

// Every Get call of the clone manager logs its call and its completion
// (clone/CloneSettings.h).
inline constexpr bool kCloneLogsEveryGet = true;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
