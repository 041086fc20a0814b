#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "HostInfo.h"
#include "TestHarness.h"

namespace {

int ProbeWith(const char* threadNumber) {
  std::map<std::string, std::string> env;
  if (threadNumber) env["ThreadNumber"] = threadNumber;
  const vxtest::ProcessResult r = vxtest::RunProcess(VX_PROBE_THREADS, {VX_PROBE_THREADS}, "/", env);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return std::atoi(r.out.c_str());
}

// ThreadNumber, read once at load: unset or "0" give the machine's logical
// count, a negative value gives 1, a positive one is taken whatever the
// machine has.
TEST(CpuCount, ThreadNumberAtLoad) {
  int32_t machine = 0;
  ASSERT_TRUE(vxsys::ReadHostSetting("hw.logicalcpu", &machine));
  unsetenv("ThreadNumber");
  const struct {
    const char* value;
    int expected;
  } cases[] = {{nullptr, machine}, {"0", machine}, {"-3", 1}, {"6", 6}};
  for (const auto& c : cases)
    EXPECT_EQ(ProbeWith(c.value), c.expected) << "ThreadNumber=" << (c.value ? c.value : "(unset)");
}

}  // namespace
