#include "platform/HostInfo.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace vxsys {
namespace {

std::atomic<HostSettingReader> g_reader{nullptr};
std::atomic<HostCounterReader> g_counterReader{nullptr};

// __builtin_cpu_supports takes only literal feature names, hence one entry
// each, in the order of CpuFeature, with the limit level that allows it.
struct FeatureProbe {
  int level;
  bool (*present)();
};
constexpr int kBaseline = 0, kSSE41Level = 1, kAVX2Level = 2, kNoLimit = 3;
const FeatureProbe kProbes[] = {
    {kSSE41Level, [] { return __builtin_cpu_supports("sse3") != 0; }},
    {kSSE41Level, [] { return __builtin_cpu_supports("ssse3") != 0; }},
    {kSSE41Level, [] { return __builtin_cpu_supports("sse4.1") != 0; }},
    {kSSE41Level, [] { return __builtin_cpu_supports("sse4.2") != 0; }},
    {kAVX2Level, [] { return __builtin_cpu_supports("avx") != 0; }},
    {kAVX2Level, [] { return __builtin_cpu_supports("avx2") != 0; }},
    {kAVX2Level, [] { return __builtin_cpu_supports("fma") != 0; }},
    {kNoLimit, [] { return __builtin_cpu_supports("avx512f") != 0; }},
    {kNoLimit, [] { return __builtin_cpu_supports("avx512bw") != 0; }},
};
static_assert(sizeof(kProbes) / sizeof(kProbes[0]) == size_t(CpuFeature::kAVX512BW) + 1);

// The level a limit text names; -1 for a text that names none.
int LimitLevel(const char* limit) {
  if (!limit || !*limit) return kNoLimit;
  if (std::strcmp(limit, "avx2") == 0) return kAVX2Level;
  if (std::strcmp(limit, "sse41") == 0) return kSSE41Level;
  if (std::strcmp(limit, "baseline") == 0) return kBaseline;
  return -1;
}

int ProcessLimitLevel() {
  static const int level = [] {
    const char* limit = std::getenv("VX_CPU_LIMIT");
    const int named = LimitLevel(limit);
    if (named >= 0) return named;
    std::fprintf(stderr, "VX_CPU_LIMIT=%s is not avx2, sse41 or baseline: taken as baseline\n", limit);
    return kBaseline;
  }();
  return level;
}

// The "hw.optional.*" features, SSE and SSE2 always present on x86-64.
struct FeatureSetting {
  const char* name;
  int feature;  // a CpuFeature, or -1 for the baseline's
};
const FeatureSetting kFeatures[] = {
    {"hw.optional.sse", -1},
    {"hw.optional.sse2", -1},
    {"hw.optional.sse3", int(CpuFeature::kSSE3)},
    {"hw.optional.supplementalsse3", int(CpuFeature::kSSSE3)},
    {"hw.optional.sse4_1", int(CpuFeature::kSSE41)},
    {"hw.optional.sse4_2", int(CpuFeature::kSSE42)},
    {"hw.optional.avx1_0", int(CpuFeature::kAVX)},
};

}  // namespace

bool CpuLimitAllows(const char* limit, CpuFeature feature) {
  const int level = LimitLevel(limit);
  return kProbes[int(feature)].level <= (level < 0 ? kBaseline : level);
}

bool CpuAllows(CpuFeature feature) {
  const FeatureProbe& probe = kProbes[int(feature)];
  if (probe.level > ProcessLimitLevel()) return false;
  __builtin_cpu_init();
  return probe.present();
}

// A process pinned to some processors (taskset, a container's CPU set)
// counts only those; the online count when the mask cannot be read.
int32_t UsableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 && online <= INT32_MAX ? int32_t(online) : 1;
}

void AdviseLargePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLarge = uintptr_t{1} << 21;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  if (!block || bytes < kLarge || start > UINTPTR_MAX - bytes) return;
  const uintptr_t begin = (start + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (start + bytes) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

bool DefaultHostSettingReader(const char* name, int32_t* value) {
  if (!name || !value) return false;
  // Each counts logical processors: the designed-for platform's thread count
  // is its processor count with hyper-threads included. Here, the ones the
  // process may use.
  if (std::strcmp(name, "hw.ncpu") == 0 || std::strcmp(name, "hw.logicalcpu") == 0 ||
      std::strcmp(name, "machdep.cpu.thread_count") == 0) {
    *value = UsableProcessorCount();
    return true;
  }
  for (const FeatureSetting& f : kFeatures) {
    if (std::strcmp(name, f.name) == 0) {
      *value = f.feature < 0 || CpuAllows(CpuFeature(f.feature)) ? 1 : 0;
      return true;
    }
  }
  return false;
}

bool ReadHostSetting(const char* name, int32_t* value) {
  HostSettingReader reader = g_reader.load();
  return (reader ? reader : DefaultHostSettingReader)(name, value);
}

HostSettingReader SetHostSettingReader(HostSettingReader reader) { return g_reader.exchange(reader); }

// The rate of the processor's time-stamp counter in Hz, measured once per
// process over about 10 ms of the monotonic clock (the boost clock of
// cpufreq is not the counter's rate). Elsewhere the counter stands in with
// monotonic nanoseconds, 10^9 a second.
static uint64_t TimeStampCounterRate() {
#if defined(__x86_64__) || defined(__i386__)
  static const uint64_t rate = [] {
    const uint64_t ns0 = AbsoluteTime();
    const uint64_t t0 = __rdtsc();
    uint64_t ns1 = ns0;
    while (ns1 - ns0 < 10000000u) ns1 = AbsoluteTime();
    const uint64_t t1 = __rdtsc();
    const long double hz = static_cast<long double>(t1 - t0) * 1e9L / static_cast<long double>(ns1 - ns0);
    return static_cast<uint64_t>(hz + 0.5L);
  }();
  return rate;
#else
  return 1000000000u;
#endif
}

bool DefaultHostCounterReader(const char* name, uint64_t* values, size_t count) {
  if (!name || !values) return false;
  if (std::strcmp(name, "hw.cpufrequency_max") == 0) {
    if (count != 1) return false;
    const uint64_t rate = TimeStampCounterRate();
    if (rate == 0) return false;
    values[0] = rate;
    return true;
  }
  if (std::strcmp(name, "kern.cp_time") != 0 || count > 5) return false;
  FILE* file = fopen("/proc/stat", "r");
  if (!file) return false;
  // "cpu  user nice system idle iowait irq softirq ..." in clock ticks.
  unsigned long long t[7] = {};
  const int read = fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu", &t[0], &t[1], &t[2], &t[3], &t[4],
                          &t[5], &t[6]);
  fclose(file);
  if (read < 4) return false;
  const uint64_t ticks[5] = {t[0], t[1], t[2], uint64_t(t[5]) + t[6], uint64_t(t[3]) + t[4]};
  for (size_t i = 0; i < count; ++i) values[i] = ticks[i];
  return true;
}

bool ReadHostCounters(const char* name, uint64_t* values, size_t count) {
  HostCounterReader reader = g_counterReader.load();
  return (reader ? reader : DefaultHostCounterReader)(name, values, count);
}

HostCounterReader SetHostCounterReader(HostCounterReader reader) { return g_counterReader.exchange(reader); }

uint64_t AbsoluteTime() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

void GetTimebase(Timebase* info) {
  if (!info) return;
  // Ticks are nanoseconds already.
  info->numer = 1;
  info->denom = 1;
}

}  // namespace vxsys
