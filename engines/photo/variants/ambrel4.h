// The version-4 engine, Ambrel4.
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel4]";
inline constexpr int kVersion = 4;
// The fill search compares patches with 16-byte vectors where the target has them.
inline constexpr bool kFillVectorDistance = true;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
