// The version-4 processor probe: the worker count every pool and parallel
// loop of the engine uses, and the instruction sets the engine may choose.
// Probed once, when the engine is loaded.
#pragma once

#include <cstdint>

#include "photo/frame/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class CpuCount {
 public:
  CpuCount();
  virtual ~CpuCount() = default;

  // Probes again: the suggested thread number (the environment variable
  // ThreadNumber when it is set and not 0, else the logical processor
  // count, 1 when that cannot be read) and the three flags. Returns 1, or
  // -1 when the SSE4.1 flag could not be read.
  int detect();

  // Never below 1.
  int32_t GetSuggestedThreadNumber() const { return m_nSuggestedThreadNumber > 0 ? m_nSuggestedThreadNumber : 1; }
  bool HasSSE2() const { return m_bHasSSE2; }
  // Picks the SSSE3 paths of the denoiser and the edge detector.
  bool HasSSSE3() const { return m_bHasSSSE3; }
  bool HasSSE41() const { return m_bHasSSE41; }

 private:
  bool m_bHasSSE2 = false;
  bool m_bHasSSSE3 = false;
  bool m_bHasSSE41 = false;
  // ThreadNumber as given (a negative value is kept; the getter answers 1).
  int32_t m_nSuggestedThreadNumber = 0;
};

extern CpuCount g_cpu_count;

// g_cpu_count's suggested thread number.
int32_t GetLogicalCPUCount();

}  // namespace VX_PHOTO_NS
}  // namespace photo
