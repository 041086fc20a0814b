// The face module's debug lines: written through the module support
// library's dprintf, and only when the module's switch is on (QEL_DumpMsg).
// Every line names its method in brackets; failures add "[Failed!]".
#pragma once

#include "support/DebugLog.h"

namespace orlin {

// The tag the agent hands the support library when it is constructed.
inline constexpr const char* kLogTag = "OrlinAgent";

}  // namespace orlin
