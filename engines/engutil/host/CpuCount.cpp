#include "engutil/host/CpuCount.h"

#include "platform/HostInfo.h"
#include "engutil/host/HostFlag.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

CpuCount::CpuCount() { detect(); }

int CpuCount::detect() {
  if constexpr (settings::kCpuProbeAvx) {
    // The processors this process may run on (its affinity mask), as the
    // suggested count: a run pinned to some cores sizes its grids for those.
    int32_t nCores = 0;
    m_nPhysicalCoreNumber = vxsys::ReadHostSetting("hw.ncpu", &nCores) && nCores > 0 ? nCores : 1;
  }

  m_nSuggestedThreadNumber = SuggestedThreadNumber();

  m_bHasSSE2 = HostFlag("hw.optional.sse2");
  // From the SSSE3 key itself: an SSE3 processor without SSSE3 must not be
  // handed the SSSE3 kernels.
  m_bHasSSSE3 = HostFlag("hw.optional.supplementalsse3");
  if constexpr (settings::kCpuProbeAvx) {
    m_bHasSSE41 = HostFlag("hw.optional.sse4_1");
    bool bAvxRead = false;
    m_bHasAVX = HostFlag("hw.optional.avx1_0", &bAvxRead);
    return bAvxRead ? 1 : -1;
  } else {
    bool bSse41Read = false;
    m_bHasSSE41 = HostFlag("hw.optional.sse4_1", &bSse41Read);
    return bSse41Read ? 1 : -1;
  }
}

int32_t GetLogicalCPUCount() { return g_cpu_count.GetSuggestedThreadNumber(); }

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
