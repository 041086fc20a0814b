// Facts about the loaded retouch core, shared by the whole process: where it
// lives, which processor paths it may take, and process-wide execution
// switches. Recorded when the library is loaded; the configuration
// (ReadRetouchRegisterKeys) may lower them.
#pragma once

#include <cstdint>
#include <string>

class RetouchModuleInfo {
 public:
  RetouchModuleInfo() = delete;

  // The folder of the retouch core's library file.
  static std::wstring s_wstrModulePath;
  // SIMD level: 1 SSE (or nothing better), 2 SSE2, 3 SSE3, 4 SSSE3, 5 SSE4.1,
  // 6 SSE4.2; 0 forces the portable paths. SSE4.1 forms run at 5 or more.
  // The shared imaging code's level (vxretouch::g_nSimdLevel).
  static int32_t& s_nSSEVersion;
  // No AVX2 form is selected on this platform: the probe answers false.
  static bool s_bEnableAVX2;
  // Whole-buffer conversions run as parallel jobs on the owner's pool: the
  // stripe switch of the shared imaging code (vxretouch::g_bStripesOn).
  static bool& s_bEnableSBMT;
  static bool s_bEnablePerf;
  // OpenCL level of the selected device (OCL_1_0 0 ... OCL_2_1 4).
  static int32_t s_nOCLDevVersion;

  // The level that the processor's features give, from the host settings
  // "hw.optional.sse" ... "hw.optional.sse4_2": the length of the leading run
  // of present features, and 1 when even SSE is missing.
  static int32_t ProbeSSEVersion();
  // True when the SSE4.1 forms are to be taken.
  static bool UseSSE41() { return s_nSSEVersion >= 5; }
};
