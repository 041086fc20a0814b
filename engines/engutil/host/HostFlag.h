// The host readings every form of the processor probe takes.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// True when the key reads non-zero; false when it reads 0 or cannot be
// read (*pRead tells which, when given).
bool HostFlag(const char* name, bool* pRead = nullptr);

// The environment variable ThreadNumber when it is set and not 0 (a
// negative value as it comes), else the logical processor count, 1 when
// that cannot be read.
int32_t SuggestedThreadNumber();

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
