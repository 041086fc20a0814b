// The processor probe: the worker count every pool and parallel loop of the
// engine uses, and the instruction sets the engine may choose. Probed once,
// when the engine is loaded (g_cpu_count, one per engine's form of the
// library).
//
// settings::kCpuProbeAvx (default true) chooses the probe's form: with it,
// the core count and the AVX flag are probed too and detect() tells whether
// the AVX flag could be read; without it (the version-4 photo engine's
// form) neither is probed (HasAVX() false, GetPhysicalCoreNumber() 0) and
// detect() tells whether the SSE4.1 flag could be read.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace settings {
namespace cpu_count_defaults {
inline constexpr bool kCpuProbeAvx = true;
}  // namespace cpu_count_defaults
using namespace cpu_count_defaults;
}  // namespace settings

class CpuCount {
 public:
  CpuCount();
  virtual ~CpuCount() = default;

  // Probes again: the core count, the suggested thread number (the
  // environment variable ThreadNumber when it is set and not 0, else the
  // logical processor count, 1 when that cannot be read) and the flags.
  // Returns 1, or -1 when the AVX flag (the SSE4.1 flag, without
  // kCpuProbeAvx) could not be read.
  int detect();

  // Never below 1.
  int32_t GetSuggestedThreadNumber() const { return m_nSuggestedThreadNumber > 0 ? m_nSuggestedThreadNumber : 1; }
  int32_t GetPhysicalCoreNumber() const { return m_nPhysicalCoreNumber; }
  bool HasSSE2() const { return m_bHasSSE2; }
  // Picks the SSSE3 paths of the denoiser and the edge detector.
  bool HasSSSE3() const { return m_bHasSSSE3; }
  bool HasSSE41() const { return m_bHasSSE41; }
  bool HasAVX() const { return m_bHasAVX; }

 private:
  bool m_bHasSSE2 = false;
  bool m_bHasSSSE3 = false;
  bool m_bHasSSE41 = false;
  bool m_bHasAVX = false;
  int32_t m_nPhysicalCoreNumber = 0;
  // ThreadNumber as given (a negative value is kept; the getter answers 1).
  int32_t m_nSuggestedThreadNumber = 0;
};

extern CpuCount g_cpu_count;

// g_cpu_count's suggested thread number.
int32_t GetLogicalCPUCount();

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
