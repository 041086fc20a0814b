#include "photo/frame/CpuCount.h"

#include <unistd.h>

#include <cstdlib>

#include "HostInfo.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// 1 when the key reads non-zero; 0 when it reads 0 or cannot be read.
bool HostFlag(const char* name, bool* pRead = nullptr) {
  int32_t value = 0;
  const bool bRead = vxsys::ReadHostSetting(name, &value);
  if (pRead) *pRead = bRead;
  return bRead && value != 0;
}

}  // namespace

CpuCount::CpuCount() { detect(); }

int CpuCount::detect() {
  const long nCores = sysconf(_SC_NPROCESSORS_ONLN);
  m_nPhysicalCoreNumber = nCores > 0 ? static_cast<int32_t>(nCores) : 1;

  const char* pszThreads = getenv("ThreadNumber");
  const int nThreads = pszThreads ? atoi(pszThreads) : 0;
  if (nThreads != 0) {
    m_nSuggestedThreadNumber = nThreads;
  } else {
    int32_t nLogical = 0;
    m_nSuggestedThreadNumber = vxsys::ReadHostSetting("hw.logicalcpu", &nLogical) ? nLogical : 1;
  }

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
