#include "photo/frame/CpuCount.h"

#include "photo/frame/HostFlag.h"

namespace photo {
inline namespace VX_PHOTO_NS {

CpuCount::CpuCount() { detect(); }

int CpuCount::detect() {
  m_nSuggestedThreadNumber = SuggestedThreadNumber();
  m_bHasSSE2 = HostFlag("hw.optional.sse2");
  // From the SSSE3 key itself: an SSE3 processor without SSSE3 must not be
  // handed the SSSE3 kernels.
  m_bHasSSSE3 = HostFlag("hw.optional.supplementalsse3");
  bool bSse41Read = false;
  m_bHasSSE41 = HostFlag("hw.optional.sse4_1", &bSse41Read);
  return bSse41Read ? 1 : -1;
}

int32_t GetLogicalCPUCount() { return g_cpu_count.GetSuggestedThreadNumber(); }

}  // namespace VX_PHOTO_NS
}  // namespace photo
