#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/HostInfo.h"

namespace {

// A thread pinned to one processor (as a process under taskset is) reads a
// processor count of one; unpinned, the count of its mask.
TEST(HostInfo, ProcessorCountFollowsTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  int32_t n = 0;
  ASSERT_TRUE(vxsys::ReadHostSetting("hw.ncpu", &n));
  EXPECT_EQ(n, CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    int32_t count = 0;
    ASSERT_TRUE(vxsys::ReadHostSetting("machdep.cpu.thread_count", &count));
    EXPECT_EQ(count, 1);
  });
  pinned.join();
}

}  // namespace

namespace {

// The engines' probe names: the logical count is the processor count, the
// feature flags answer 0 or 1.
TEST(HostInfo, EngineProbeNames) {
  int32_t ncpu = 0, logical = 0, avx = -1;
  ASSERT_TRUE(vxsys::ReadHostSetting("hw.ncpu", &ncpu));
  ASSERT_TRUE(vxsys::ReadHostSetting("hw.logicalcpu", &logical));
  EXPECT_EQ(logical, ncpu);
  ASSERT_TRUE(vxsys::ReadHostSetting("hw.optional.avx1_0", &avx));
  EXPECT_TRUE(avx == 0 || avx == 1);
}

// The processor tick counters only grow; an unknown name or too many
// values cannot be read and leave the output alone.
TEST(HostInfo, ProcessorTickCounters) {
  uint64_t first[5] = {}, second[5] = {};
  ASSERT_TRUE(vxsys::ReadHostCounters("kern.cp_time", first, 5));
  ASSERT_TRUE(vxsys::ReadHostCounters("kern.cp_time", second, 5));
  uint64_t before = 0, after = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_GE(second[i], first[i]) << "counter " << i;
    before += first[i];
    after += second[i];
  }
  EXPECT_GT(before, 0u);
  EXPECT_GE(after, before);
  uint64_t untouched[6] = {7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(vxsys::ReadHostCounters("kern.cp_time", untouched, 6));
  EXPECT_FALSE(vxsys::ReadHostCounters("kern.boottime", untouched, 1));
  EXPECT_EQ(untouched[0], 7u);
}

// The counter rate is one value, fixed for the process, and plausible for a
// processor (between 100 MHz and 10 GHz); it times a 50 ms sleep to within
// a few per cent.
TEST(HostInfo, TimeStampCounterRate) {
  uint64_t hz = 0, again = 0;
  ASSERT_TRUE(vxsys::ReadHostCounters("hw.cpufrequency_max", &hz, 1));
  ASSERT_TRUE(vxsys::ReadHostCounters("hw.cpufrequency_max", &again, 1));
  EXPECT_EQ(hz, again);
  EXPECT_GT(hz, 100000000u);
  EXPECT_LT(hz, 10000000000u);
  uint64_t two[2] = {7, 7};
  EXPECT_FALSE(vxsys::ReadHostCounters("hw.cpufrequency_max", two, 2));
  EXPECT_EQ(two[0], 7u);
#if defined(__x86_64__)
  const uint64_t ns0 = vxsys::AbsoluteTime();
  const uint64_t t0 = __builtin_ia32_rdtsc();
  uint64_t ns1 = ns0;
  while (ns1 - ns0 < 50000000u) ns1 = vxsys::AbsoluteTime();
  const double seconds = double(__builtin_ia32_rdtsc() - t0) / double(hz);
  EXPECT_NEAR(seconds, double(ns1 - ns0) * 1e-9, 0.005);
#endif
}

}  // namespace

namespace {

// The large pages a mapping holds, from the kernel's account of it (kB).
long AnonHugePagesKb(const void* address) {
  std::ifstream maps("/proc/self/smaps");
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    uintptr_t begin = 0, end = 0;
    // A mapping's first line starts with its range; its fields do not.
    if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2) {
      inside = at >= begin && at < end;
      continue;
    }
    long kb = 0;
    if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kb) == 1) return kb;
  }
  return -1;
}

// Where the system gives large pages on request, an advised block that is
// not on a 2 MB boundary gets them for the whole large pages inside it once
// written, and keeps what was written; a null or small block is left alone.
TEST(HostInfo, AdvisedBlockGetsLargePages) {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(mode, modes);
  vxsys::AdviseLargePages(nullptr, size_t(64) << 20);
  char small[64] = {};
  vxsys::AdviseLargePages(small, sizeof small);
  if (modes.find("[never]") != std::string::npos || modes.empty()) GTEST_SKIP() << "no large pages here";
  const size_t bytes = size_t(16) << 20;
  void* span = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(span, MAP_FAILED);
  // Off the boundary by a page, as a block the C library maps is.
  uint8_t* block = static_cast<uint8_t*>(span) + 4096;
  const size_t length = bytes - 4096;
  vxsys::AdviseLargePages(block, length);
  for (size_t i = 0; i < length; ++i) block[i] = uint8_t(i * 7);
  size_t wrong = 0;
  for (size_t i = 0; i < length; ++i) wrong += block[i] != uint8_t(i * 7);
  EXPECT_EQ(wrong, 0u);
  EXPECT_GE(AnonHugePagesKb(block + (4 << 20)), 2048);
  munmap(span, bytes);
}

}  // namespace

namespace {

using vxsys::CpuFeature;

// Each limit holds back the instruction sets above it; a text that names no
// limit holds back everything beyond the baseline.
TEST(CpuLimit, EachLevelHoldsBackTheSetsAboveIt) {
  const CpuFeature all[] = {CpuFeature::kSSE3, CpuFeature::kSSSE3, CpuFeature::kSSE41,   CpuFeature::kSSE42,
                            CpuFeature::kAVX,  CpuFeature::kAVX2,  CpuFeature::kFMA,     CpuFeature::kAVX512F,
                            CpuFeature::kAVX512BW};
  struct Case {
    const char* limit;
    int allowed;  // how many of `all` from the front
  };
  const Case cases[] = {{nullptr, 9}, {"", 9},        {"avx2", 7},  {"sse41", 4},
                        {"baseline", 0}, {"avx512", 0}, {"AVX2", 0}, {"sse4.1", 0}};
  for (const Case& c : cases)
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(vxsys::CpuLimitAllows(c.limit, all[i]), i < c.allowed) << (c.limit ? c.limit : "(unset)") << " " << i;
}

// The process's own limit (the test runs again under VX_CPU_LIMIT=avx2 and
// =baseline) holds back the answers and the engines' probe names alike.
TEST(CpuLimit, TheProcessLimitHoldsBackTheProcessorsAnswers) {
  const char* limit = std::getenv("VX_CPU_LIMIT");
  for (CpuFeature f : {CpuFeature::kSSSE3, CpuFeature::kSSE41, CpuFeature::kAVX2, CpuFeature::kFMA,
                       CpuFeature::kAVX512F, CpuFeature::kAVX512BW})
    if (!vxsys::CpuLimitAllows(limit, f)) {
      EXPECT_FALSE(vxsys::CpuAllows(f)) << int(f);
    }
  const std::pair<const char*, CpuFeature> names[] = {{"hw.optional.supplementalsse3", CpuFeature::kSSSE3},
                                                      {"hw.optional.sse4_1", CpuFeature::kSSE41},
                                                      {"hw.optional.avx1_0", CpuFeature::kAVX}};
  for (const auto& [name, feature] : names) {
    int32_t value = -1;
    ASSERT_TRUE(vxsys::ReadHostSetting(name, &value));
    EXPECT_EQ(value, vxsys::CpuAllows(feature) ? 1 : 0) << name;
  }
  int32_t sse2 = 0;
  ASSERT_TRUE(vxsys::ReadHostSetting("hw.optional.sse2", &sse2));
  EXPECT_EQ(sse2, 1);
}

}  // namespace
