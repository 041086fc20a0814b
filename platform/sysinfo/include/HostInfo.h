// Host facts the support code asks for by name, as the designed-for platform's
// system settings reader answered them, and its monotonic tick clock.
//
// Names answered by the default reader, each as a 32-bit integer:
//   "hw.optional.sse", "hw.optional.sse2", "hw.optional.sse3",
//   "hw.optional.supplementalsse3", "hw.optional.sse4_1", "hw.optional.sse4_2"
//       1 when the processor has the feature, else 0;
//   "hw.ncpu", "machdep.cpu.thread_count"  the number of processors online.
// Any other name cannot be read.
#pragma once

#include <cstdint>

namespace vxsys {

// Returns false when `name` cannot be read; `*value` is then untouched.
using HostSettingReader = bool (*)(const char* name, int32_t* value);

bool ReadHostSetting(const char* name, int32_t* value);

// Replaces the reader (null restores the default) and returns the previous
// one. Each library that carries this code has its own reader.
HostSettingReader SetHostSettingReader(HostSettingReader reader);
bool DefaultHostSettingReader(const char* name, int32_t* value);

// Ticks of the monotonic clock; ticks × numer ÷ denom gives nanoseconds.
uint64_t AbsoluteTime();
struct Timebase {
  uint32_t numer;
  uint32_t denom;
};
void GetTimebase(Timebase* info);

}  // namespace vxsys
