// Host facts the support code asks for by name, as the designed-for platform's
// system settings reader answered them, and its monotonic tick clock.
//
// Names answered by the default reader, each as a 32-bit integer:
//   "hw.optional.sse", "hw.optional.sse2", "hw.optional.sse3",
//   "hw.optional.supplementalsse3", "hw.optional.sse4_1", "hw.optional.sse4_2",
//   "hw.optional.avx1_0"
//       1 when the processor has the feature and VX_CPU_LIMIT allows it
//       (CpuAllows below), else 0;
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

// Instruction sets beyond the x86-64 baseline (SSE2) that kernels are
// compiled for.
enum class CpuFeature { kSSE3, kSSSE3, kSSE41, kSSE42, kAVX, kAVX2, kFMA, kAVX512F, kAVX512BW };

// Whether code compiled for `feature` may run: the processor has it and the
// limit in the environment variable VX_CPU_LIMIT allows it. Every dispatcher
// of an instruction-set kernel asks this, from code compiled for the
// baseline, and an instruction-set file asks nothing (docs/ci.md). The limit
// is read once per process:
//   unset or empty  no limit;
//   "avx2"          up to AVX2 and FMA, no AVX-512;
//   "sse41"         up to SSE4.2 (SSE3, SSSE3, SSE4.1, SSE4.2), no AVX;
//   "baseline"      SSE2 only;
// any other value is treated as "baseline" (said once on stderr), so that a
// misspelt limit cannot pass for a run with the instructions held back.
// The default reader's "hw.optional.*" features below follow it too.
bool CpuAllows(CpuFeature feature);
// The same for a given limit text (null: none), without the processor.
bool CpuLimitAllows(const char* limit, CpuFeature feature);

// Returns false when `name` cannot be read; `*value` is then untouched.
using HostSettingReader = bool (*)(const char* name, int32_t* value);

bool ReadHostSetting(const char* name, int32_t* value);

// The processors the calling thread may run on (its affinity mask), at
// least 1: what the default reader answers for the processor counts. Code
// whose count a test may fake reads "hw.ncpu" through ReadHostSetting;
// this is for code that must see the real mask (benchmarks, test kits).
int32_t UsableProcessorCount();

// Replaces the reader (null restores the default) and returns the previous
// one. Each library that carries this code has its own reader.
HostSettingReader SetHostSettingReader(HostSettingReader reader);
bool DefaultHostSettingReader(const char* name, int32_t* value);

// Asks the system to back the whole 2 MB pages inside [block, block +
// bytes) with large pages (transparent huge pages where it allows them):
// a large block first written then takes a few hundred page faults instead
// of one per 4 KB, and unmaps as fast. Only advice: a refusal, or a block
// holding no whole large page, changes nothing.
void AdviseLargePages(void* block, size_t bytes);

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
