#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

#include "HostInfo.h"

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
