/*
 * Defines the pixel sizes that scripts read and lets a profile's white point and matrix be used as
 * a colour context without a copy. ColorContextOf depends on the layout that the static_assert
 * checks when compiling.
 */
#include "ColorRecords.h"

#include <cstddef>

// The extern declarations in the header give these constants external linkage; a const at this
// level would otherwise be visible only here.
const int Vx_PIXEL_1BYTES = 1;
const int Vx_PIXEL_3BYTES = 3;
const int Vx_PIXEL_4BYTES = 4;
const int Vx_PIXEL_6BYTES = 6;
const int Vx_PIXEL_8BYTES = 8;

// The profile's white point and matrix are laid out exactly as a context.
static_assert(offsetof(VxColorProfile, WhiteColorY) == offsetof(VxColorProfile, WhiteColorX) + 8 &&
                  offsetof(VxColorProfile, WhiteColorZ) == offsetof(VxColorProfile, WhiteColorX) + 16 &&
                  offsetof(VxColorProfile, ColorMatrix) == offsetof(VxColorProfile, WhiteColorX) + 24 &&
                  offsetof(VxColorContext, pColorMatrix) == 24 && sizeof(VxColorContext) == 96,
              "a profile's colour context is read in place");

// The result points into the profile: writing through it changes the profile, and it is valid only
// while the profile lives. Null gives null.
VxColorContext* ColorContextOf(VxColorProfile* profile) {
  return profile ? reinterpret_cast<VxColorContext*>(&profile->WhiteColorX) : nullptr;
}
