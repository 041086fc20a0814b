// What each engine's entry file reports, compiled as that engine's code:
// the address of its processor probe and the line its DebugMsg writes.
#pragma once

#include <string>

namespace entry_ambrel6 {
const void* Probe();
std::string DebugLine();
}  // namespace entry_ambrel6

namespace entry_photoprobe {
const void* Probe();
std::string DebugLine();
std::string FormNames();
}  // namespace entry_photoprobe
