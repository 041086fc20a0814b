// The SIMD level the imaging code's processor checks read, one per process
// side: the retouch core names the same level RetouchModuleInfo::s_nSSEVersion
// and its configuration may lower it.
#pragma once

#include <cstdint>

namespace vxretouch {

// 1 SSE (or nothing better), 2 SSE2, 3 SSE3, 4 SSSE3, 5 SSE4.1, 6 SSE4.2; 0
// forces the portable paths. The probe's answer when the library is loaded.
extern int32_t g_nSimdLevel;

// The level that the processor's features give, from the host settings
// "hw.optional.sse" ... "hw.optional.sse4_2": the length of the leading run
// of present features, and 1 when even SSE is missing.
int32_t ProbeSimdLevel();

// True when the SSE4.1 forms are to be taken.
inline bool SimdLevelAllowsSSE41() { return g_nSimdLevel >= 5; }

}  // namespace vxretouch
