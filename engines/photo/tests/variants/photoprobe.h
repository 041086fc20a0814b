// A second engine made by the same build function, for the tests that link
// two engines into one program.
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[PhotoProbe]";
inline constexpr int kVersion = 0;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
