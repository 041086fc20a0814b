// The engine of the facade tests: the version-6 engine object with test
// managers in place of some of its own (tests/facadeform).
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[FacadeProbe]";
inline constexpr int kVersion = 6;
// The fill search as version 6 has it (its fill manager is the real one).
inline constexpr bool kFillVectorDistance = true;
inline constexpr bool kWrongOverlapWarning = false;
inline constexpr bool kStripBuffersFailureThrows = false;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
