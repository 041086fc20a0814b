// The main display's colour profile: the ICC profile an X display publishes
// on its root window ("_ICC_PROFILE", the property colour managers on X set
// for the first screen).
#pragma once

#include <cstdint>
#include <vector>

namespace vxdisplay {

// The profile's bytes of the display named by DISPLAY. False, `icc`
// emptied, when no display can be opened or it has no profile.
bool CopyMainDisplayICCProfile(std::vector<uint8_t>& icc);

}  // namespace vxdisplay
