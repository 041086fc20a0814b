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
