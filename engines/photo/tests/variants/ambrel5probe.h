// The engine of the version-5 facade tests: the version-5 engine object
// with test managers in place of some of its own (tests/variants/ambrel5form, then
// tests/variants/facadeform).
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel5Probe]";
inline constexpr int kVersion = 5;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
