// The version-4 processor probe's flags and the file-name helper.
#include <gtest/gtest.h>

#include <string>

#include "FakeHost.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/RemoveExtension.h"

namespace {

using namespace photo;

// Each flag comes from its own key: SSE3 without SSSE3 is not SSSE3, and a
// probe whose SSE4.1 key cannot be read says so.
TEST(Ambrel4CpuCount, FlagsFromTheirOwnKeys) {
  const struct {
    std::vector<fakehost::Answer> host;
    bool sse2, ssse3, sse41;
    int detected;
    int threads;
  } cases[] = {
      {{{"hw.logicalcpu", 3},
        {"hw.optional.sse2", 1},
        {"hw.optional.sse3", 1},
        {"hw.optional.supplementalsse3", 0},
        {"hw.optional.sse4_1", 1}},
       true, false, true, 1, 3},
      {{{"hw.optional.sse3", 1}, {"hw.optional.sse4_1", 0}}, false, false, false, 1, 1},
      {{{"hw.optional.supplementalsse3", 1}}, false, true, false, -1, 1},
  };
  unsetenv("ThreadNumber");
  for (const auto& c : cases) {
    fakehost::FakeHost host(c.host);
    engutil::CpuCount probe;
    EXPECT_EQ(probe.HasSSE2(), c.sse2);
    EXPECT_EQ(probe.HasSSSE3(), c.ssse3);
    EXPECT_EQ(probe.HasSSE41(), c.sse41);
    EXPECT_EQ(probe.GetSuggestedThreadNumber(), c.threads);
    EXPECT_EQ(probe.detect(), c.detected);
  }
  EXPECT_EQ(engutil::GetLogicalCPUCount(), engutil::g_cpu_count.GetSuggestedThreadNumber());
}

TEST(Ambrel4RemoveExtension, CutsTheLastComponentsExtension) {
  const std::string folder(200, 'f');
  const std::string name(200, 'n');
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/a/b.c.txt", "/a/b.c"},
      {"/a.d/b", "/a.d/b"},
      {"name.jpg", "name"},
      {"name", "name"},
      {"/a/.hidden", "/a/"},
      {"/a/b.", "/a/b"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveExtension(c.path), c.expected) << (c.path ? c.path : "(null)");
  // A join past 255 characters is cut there.
  const std::string joined = RemoveExtension((folder + "/" + name + ".png").c_str());
  EXPECT_EQ(joined, (folder + "/" + name).substr(0, 255));
}

}  // namespace
