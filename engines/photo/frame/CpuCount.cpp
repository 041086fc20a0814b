#include "photo/frame/CpuCount.h"

#include <unistd.h>

#include "photo/frame/HostFlag.h"

namespace photo {
inline namespace VX_PHOTO_NS {

CpuCount::CpuCount() { detect(); }

int CpuCount::detect() {
  const long nCores = sysconf(_SC_NPROCESSORS_ONLN);
  m_nPhysicalCoreNumber = nCores > 0 ? static_cast<int32_t>(nCores) : 1;

  m_nSuggestedThreadNumber = SuggestedThreadNumber();

  m_bHasSSE2 = HostFlag("hw.optional.sse2");
  // From the SSSE3 key itself: an SSE3 processor without SSSE3 must not be
  // handed the SSSE3 kernels.
  m_bHasSSSE3 = HostFlag("hw.optional.supplementalsse3");
  m_bHasSSE41 = HostFlag("hw.optional.sse4_1");
  bool bAvxRead = false;
  m_bHasAVX = HostFlag("hw.optional.avx1_0", &bAvxRead);
  return bAvxRead ? 1 : -1;
}

int32_t GetLogicalCPUCount() { return g_cpu_count.GetSuggestedThreadNumber(); }

}  // namespace VX_PHOTO_NS
}  // namespace photo
