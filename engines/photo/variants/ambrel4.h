// The version-4 engine, Ambrel4.
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel4]";
inline constexpr int kVersion = 4;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
