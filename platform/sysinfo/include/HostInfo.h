// Host facts the support code asks for by name, as the designed-for platform's
// system settings reader answered them, and its monotonic tick clock.
//
// Names answered by the default reader, each as a 32-bit integer:
//   "hw.optional.sse", "hw.optional.sse2", "hw.optional.sse3",
//   "hw.optional.supplementalsse3", "hw.optional.sse4_1", "hw.optional.sse4_2",
//   "hw.optional.avx1_0"
//       1 when the processor has the feature, else 0;
//   "hw.ncpu", "hw.logicalcpu", "machdep.cpu.thread_count"
//       the number of processors the process may run on.
// Any other name cannot be read.
//
// Names answered by the default counter reader, as arrays of 64-bit values:
//   "kern.cp_time"  five tick counters of all processors together, in the
//                   order user, nice, system, interrupt, idle (from
//                   /proc/stat: interrupt is irq + softirq, idle is
//                   idle + iowait).
//   "hw.cpufrequency_max"  one value: the rate in Hz at which the processor's
//                   time-stamp counter (RDTSC) ticks, calibrated once per
//                   process against the monotonic clock; where there is no
//                   such counter, 10^9 (monotonic nanoseconds stand in).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxsys {

// Returns false when `name` cannot be read; `*value` is then untouched.
using HostSettingReader = bool (*)(const char* name, int32_t* value);

bool ReadHostSetting(const char* name, int32_t* value);

// Replaces the reader (null restores the default) and returns the previous
// one. Each library that carries this code has its own reader.
HostSettingReader SetHostSettingReader(HostSettingReader reader);
bool DefaultHostSettingReader(const char* name, int32_t* value);

// Reads `count` 64-bit values under `name` into `values`; false when the
// name cannot be read or holds fewer values (`values` is then untouched).
using HostCounterReader = bool (*)(const char* name, uint64_t* values, size_t count);

bool ReadHostCounters(const char* name, uint64_t* values, size_t count);
// As SetHostSettingReader, for the counter reader.
HostCounterReader SetHostCounterReader(HostCounterReader reader);
bool DefaultHostCounterReader(const char* name, uint64_t* values, size_t count);

// Ticks of the monotonic clock; ticks × numer ÷ denom gives nanoseconds.
uint64_t AbsoluteTime();
struct Timebase {
  uint32_t numer;
  uint32_t denom;
};
void GetTimebase(Timebase* info);

}  // namespace vxsys
