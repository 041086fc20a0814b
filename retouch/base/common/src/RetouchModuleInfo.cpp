#include "retouch/common/RetouchModuleInfo.h"

#include "HostInfo.h"

int32_t RetouchModuleInfo::ProbeSSEVersion() {
  static const char* const kFeatures[] = {
      "hw.optional.sse",   "hw.optional.sse2",       "hw.optional.sse3",
      "hw.optional.supplementalsse3", "hw.optional.sse4_1", "hw.optional.sse4_2",
  };
  int32_t level = 0;
  for (const char* name : kFeatures) {
    int32_t present = 0;
    if (!vxsys::ReadHostSetting(name, &present) || !present) break;
    ++level;
  }
  return level > 0 ? level : 1;
}

std::wstring RetouchModuleInfo::s_wstrModulePath;
int32_t RetouchModuleInfo::s_nSSEVersion = RetouchModuleInfo::ProbeSSEVersion();
bool RetouchModuleInfo::s_bEnableAVX2 = false;
bool RetouchModuleInfo::s_bEnableSBMT = true;
bool RetouchModuleInfo::s_bEnablePerf = false;
int32_t RetouchModuleInfo::s_nOCLDevVersion = 0;
