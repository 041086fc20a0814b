#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/HostInfo.h"
#include "TestHarness.h"

// The suites' names, which a second build of this test for another engine
// sets apart.
#ifndef VX_CPU_SUITE
#define VX_CPU_SUITE CpuCount
#define VX_POOL_SUITE PThreadPool
#endif

namespace {

std::string RunProbe(const char* threadNumber, std::vector<std::string> args = {}) {
  std::map<std::string, std::string> env;
  if (threadNumber) env["ThreadNumber"] = threadNumber;
  args.insert(args.begin(), VX_PROBE_THREADS);
  const vxtest::ProcessResult r = vxtest::RunProcess(VX_PROBE_THREADS, args, "/", env);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return r.out;
}

int ProbeWith(const char* threadNumber) { return std::atoi(RunProbe(threadNumber).c_str()); }

// ThreadNumber, read once at load: unset or "0" give the machine's logical
// count, a negative value gives 1, a positive one is taken whatever the
// machine has.
TEST(VX_CPU_SUITE, ThreadNumberAtLoad) {
  int32_t machine = 0;
  ASSERT_TRUE(vxsys::ReadHostSetting("hw.logicalcpu", &machine));
  unsetenv("ThreadNumber");
  const struct {
    const char* value;
    int expected;
  } cases[] = {{nullptr, machine}, {"0", machine}, {"-3", 1}, {"-2", 1}, {"6", 6}};
  for (const auto& c : cases)
    EXPECT_EQ(ProbeWith(c.value), c.expected) << "ThreadNumber=" << (c.value ? c.value : "(unset)");
}

// A process started pinned to some processors (as under taskset) suggests
// as many threads, counts as many cores and starts its default pools with
// as many workers.
TEST(VX_CPU_SUITE, CountsFollowTheAffinityMask) {
  unsetenv("ThreadNumber");
  for (int n : {1, 2}) {
    std::string cores, pools;
    // The child inherits the forking thread's mask.
    if (!vxtest::RunPinned(n, [&] {
          cores = RunProbe(nullptr, {"cores"});
          pools = RunProbe(nullptr, {"pools"});
        })) {
      EXPECT_GT(n, 1) << "one of the processors this process may use can always be pinned";
      continue;
    }
    EXPECT_EQ(cores, std::to_string(n) + " " + std::to_string(n) + "\n") << n << " processors";
    EXPECT_EQ(pools.substr(0, pools.find('\n')), std::to_string(n) + " " + std::to_string(2 * n)) << n << " processors";
  }
}

// A pool asked for no workers takes the engine's suggested thread number,
// and a ring of twice its workers unless one is given.
TEST(VX_POOL_SUITE, DefaultsFollowThreadNumber) {
  EXPECT_EQ(RunProbe("4", {"pools"}), "4 8\n3 6\n2 5\n");
}

}  // namespace
