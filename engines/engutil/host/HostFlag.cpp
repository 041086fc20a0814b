/*
 * Reads host settings as yes/no flags and picks a worker count, which the environment can
 * override.
 */
#include "engutil/host/HostFlag.h"

#include <cstdlib>

#include "platform/HostInfo.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

bool HostFlag(const char* name, bool* pRead) {
  int32_t value = 0;
  const bool bRead = vxsys::ReadHostSetting(name, &value);
  if (pRead) *pRead = bRead;
  return bRead && value != 0;
}

int32_t SuggestedThreadNumber() {
  const char* pszThreads = getenv("ThreadNumber");
  // atoi gives 0 for text without a leading number, so "abc" falls through to the processor count
  // like an unset variable, while "4x" gives 4.
  const int nThreads = pszThreads ? atoi(pszThreads) : 0;
  if (nThreads != 0) return nThreads;
  int32_t nLogical = 0;
  return vxsys::ReadHostSetting("hw.logicalcpu", &nLogical) ? nLogical : 1;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
