// The layer module's lines. The "[Assert]" lines go to standard output
// whether or not the debug log is on; everything else goes through dprintf
// (support/DebugLog.h), without a tag, and appears only with the switch on.
#pragma once

#include "platform/VxResult.h"
#include "support/AssertLine.h"
#include "support/DebugLog.h"

namespace canvas {

// "FUNCTION : <function><suffix>", the entry and end lines of the object's
// constructor and destructor.
inline void LogFunction(const char* szFunction, const char* szSuffix) {
  dprintf("FUNCTION : %s%s", szFunction, szSuffix);
}

}  // namespace canvas
