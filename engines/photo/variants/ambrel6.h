// The version-6 engine, Ambrel6: the reference form of the shared sources.
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel6]";
inline constexpr int kVersion = 6;
// The fill search compares patches with 16-byte vectors where the target has them.
inline constexpr bool kFillVectorDistance = true;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
