/*
 * Counts the SSE features the host reports, in order, into a global filled during static
 * initialisation.
 */
#include "imaging/common/SimdLevel.h"

#include "platform/HostInfo.h"

namespace vxretouch {

int32_t ProbeSimdLevel() {
  static const char* const kFeatures[] = {
      "hw.optional.sse",   "hw.optional.sse2",       "hw.optional.sse3",
      "hw.optional.supplementalsse3", "hw.optional.sse4_1", "hw.optional.sse4_2",
  };
  int32_t level = 0;
  for (const char* name : kFeatures) {
    int32_t present = 0;
    // The first gap ends the count: SSE and SSE2 without SSE3 give 2.
    if (!vxsys::ReadHostSetting(name, &present) || !present) break;
    ++level;
  }
  return level > 0 ? level : 1;
}

int32_t g_nSimdLevel = ProbeSimdLevel();

}  // namespace vxretouch
