/*
 * Defines the module's shared settings; the SIMD level and the stripe switch are references to
 * vxretouch globals, so a write through either name changes both.
 */
#include "retouch/common/RetouchModuleInfo.h"

#include "imaging/common/SimdLevel.h"
#include "imaging/exec/StripePool.h"

int32_t RetouchModuleInfo::ProbeSSEVersion() { return vxretouch::ProbeSimdLevel(); }

std::wstring RetouchModuleInfo::s_wstrModulePath;
int32_t& RetouchModuleInfo::s_nSSEVersion = vxretouch::g_nSimdLevel;
bool RetouchModuleInfo::s_bEnableAVX2 = false;
bool& RetouchModuleInfo::s_bEnableSBMT = vxretouch::g_bStripesOn;
bool RetouchModuleInfo::s_bEnablePerf = false;
int32_t RetouchModuleInfo::s_nOCLDevVersion = 0;
