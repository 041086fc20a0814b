// The version-6 engine, Ambrel6: the reference form of the shared sources.
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel6]";
inline constexpr int kVersion = 6;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
