// The small helpers: log lines, debug level, host facts, files, time texts,
// the box fit and the one-block arrays.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "platform/HostInfo.h"
#include "platform/SystemLog.h"
#include "TestHarness.h"
#include "engutil/core/Common.h"
#include "engutil/host/SimdFlags.h"
#include "engutil/host/CpuCount.h"

namespace {

using namespace engutil;

using fakehost::FakeHost;

TEST(DebugLog, WritesTaggedLinesToTheLogAndStandardOutput) {
  std::vector<std::string> lines;
  // The sink holds a reference to lines, so the previous sink must be put back before lines goes
  // out of scope.
  vxsys::LogSink previous = vxsys::SetSystemLogSink([&](const std::string& line) { lines.push_back(line); });
  testing::internal::CaptureStdout();
  const int length = tq_dprintf("face %d of %s", 2, "3");
  // Longer texts are cut at the 4096-byte buffer.
  const int cut = tq_dprintf("%s", std::string(5000, 'x').c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  vxsys::SetSystemLogSink(std::move(previous));

  // The return value counts the text without its tag: "face 2 of 3" has 11 characters. The cut
  // text gives 4095, as the terminating zero takes the last byte of the buffer.
  EXPECT_EQ(length, 11);
  EXPECT_EQ(cut, 4095);
  ASSERT_EQ(lines.size(), 2u);
  // The sink receives its lines without the newline that standard output gets after each one.
  EXPECT_EQ(lines[0], "[Magic] face 2 of 3");
  EXPECT_EQ(lines[1], "[Magic] " + std::string(4095, 'x'));
  EXPECT_EQ(out, "[Magic] face 2 of 3\n[Magic] " + std::string(4095, 'x') + "\n");
}

TEST(DebugLevel, ReadsDumpInfoAsADecimalInteger) {
  struct Case {
    const char* value;  // null: unset
    int64_t level;
  };
  // Parsing stops at the first character that is not a digit, so "12abc" gives 12 and "abc" gives
  // 0. 8589934592 is 2^33 and would be lost in a 32-bit level.
  const Case cases[] = {{nullptr, 0}, {"3", 3}, {"12abc", 12}, {"abc", 0}, {"-4", -4}, {"8589934592", 8589934592}};
  const char* saved = getenv("DumpInfo");
  // The text is copied because setenv and unsetenv may invalidate the pointer from getenv;
  // afterwards that pointer is just tested for null.
  const std::string savedValue = saved ? saved : "";
  for (const Case& c : cases) {
    if (c.value)
      setenv("DumpInfo", c.value, 1);
    else
      unsetenv("DumpInfo");
    // A new object is made for each case, after the variable has been changed, so that it reads
    // the current value.
    EXPECT_EQ(CMyConfig().m_nDumpInfo, c.level) << (c.value ? c.value : "unset");
  }
  if (saved)
    setenv("DumpInfo", savedValue.c_str(), 1);
  else
    unsetenv("DumpInfo");

  // Zero and negative counts are ignored, so the 6 set first must survive the two calls after it.
  SetLogicalCPUCount(6);
  SetLogicalCPUCount(0);
  SetLogicalCPUCount(-2);
  EXPECT_EQ(g_assign_cpu_count, 6);
}

TEST(HostFacts, ProcessorFlagsFollowTheHostSettings) {
  // Read when the library was loaded: every 64-bit x86 processor has SSE2.
  EXPECT_TRUE(g_is_support_SSE2);
  {
    // The fake settings last until the end of the block. The flags are globals and change when
    // DetectSIMD runs, so each block calls it after making its host.
    FakeHost host({{"hw.optional.sse2", 1}, {"hw.optional.supplementalsse3", 1}, {"hw.optional.sse4_1", 0}});
    EXPECT_TRUE(DetectSIMD());
    EXPECT_TRUE(g_is_support_SSE2);
    EXPECT_TRUE(g_is_support_SSSE3);
    EXPECT_FALSE(g_is_support_SSE41);
  }
  {
    // Settings that cannot be read leave their flags false.
    FakeHost host({{"hw.optional.sse4_1", 1}});
    DetectSIMD();
    EXPECT_FALSE(g_is_support_SSE2);
    EXPECT_FALSE(g_is_support_SSSE3);
    EXPECT_TRUE(g_is_support_SSE41);
  }
  // Detects again with both fakes gone; otherwise the globals would keep the values of the last
  // fake host for later tests.
  DetectSIMD();
  EXPECT_TRUE(g_is_support_SSE2);
  EXPECT_FALSE(g_is_support_NEON);
}

TEST(HostFacts, ThreadCountIsAtLeastOne) {
  {
    FakeHost host({{"machdep.cpu.thread_count", 8}});
    EXPECT_EQ(GetHardwareThreadCount(), 8);
  }
  {
    // A reported count of 0 and a setting that cannot be read, as in the next block, both give 1,
    // so callers can size workers by the result.
    FakeHost host({{"machdep.cpu.thread_count", 0}});
    EXPECT_EQ(GetHardwareThreadCount(), 1);
  }
  {
    FakeHost host({});
    EXPECT_EQ(GetHardwareThreadCount(), 1);
  }
  int32_t online = 0;
  // With no fake in place, the real reader must give the processors this process may run on, which
  // can be fewer than the machine has.
  ASSERT_TRUE(vxsys::DefaultHostSettingReader("machdep.cpu.thread_count", &online));
  cpu_set_t usable;
  CPU_ZERO(&usable);
  ASSERT_EQ(sched_getaffinity(0, sizeof(usable), &usable), 0);
  EXPECT_EQ(online, CPU_COUNT(&usable));
  EXPECT_EQ(GetHardwareThreadCount(), online);
}

// A process pinned to some processors (taskset) counts those: the hardware
// thread count the engines size their workers by and the suggested thread
// number a probe made there gives.
TEST(HostFacts, CountsFollowAnAffinityMask) {
  const char* saved = getenv("ThreadNumber");
  const std::string savedValue = saved ? saved : "";
  // A value left in the environment must not take part in the suggested number.
  unsetenv("ThreadNumber");
  for (int processors : {1, 2, 3}) {
    // -1 is no valid count, so a value that was not assigned cannot pass for a result.
    int32_t threads = -1, suggested = -1;
    const bool ran = vxtest::RunPinned(processors, [&] {
      threads = GetHardwareThreadCount();
      CpuCount probe;
      suggested = probe.GetSuggestedThreadNumber();
    });
    // One of the processors this process may use can always be pinned.
    if (!ran) {
      // Pinning to 2 or 3 processors can fail on a small host and is then skipped, but pinning to
      // 1 has to work.
      EXPECT_GT(processors, 1);
      continue;
    }
    EXPECT_EQ(threads, processors);
    EXPECT_EQ(suggested, processors);
  }
  // Nothing to do when the variable was not set before, as it is already unset.
  if (saved) setenv("ThreadNumber", savedValue.c_str(), 1);
}

TEST(Files, ExistenceSizeAndCopy) {
  vxtest::TempDir dir;
  const std::string model = dir / "model.bin";
  // The explicit length keeps the zero byte: built from the literal alone, the string would end
  // after two bytes.
  vxtest::WriteFile(model, std::string("\x01\x02\x00\x04\x05", 5));

  EXPECT_FALSE(tq_FileExist(""));
  EXPECT_FALSE(tq_FileExist(nullptr));
  EXPECT_FALSE(tq_FileExist((dir / "missing").c_str()));
  EXPECT_TRUE(tq_FileExist(model.c_str()));

  EXPECT_EQ(tq_GetFileSize(model.c_str()), 5);
  EXPECT_EQ(tq_GetFileSize((dir / "missing").c_str()), -1);
  // A size the 32-bit result cannot hold is a failure, not a wrapped number.
  const std::string huge = dir / "huge.bin";
  vxtest::WriteFile(huge, "");
  // Extends the empty file to 3221225472 bytes without writing data. That is above the 32-bit
  // maximum of 2147483647 and would wrap to -1073741824. The shift is done in 64 bits because it
  // would overflow an int.
  ASSERT_EQ(truncate(huge.c_str(), int64_t{3} << 30), 0);
  EXPECT_EQ(tq_GetFileSize(huge.c_str()), -1);

  EXPECT_EQ(tq_CopyFile(model.c_str(), (dir / "copy.bin").c_str()), 0);
  EXPECT_EQ(vxtest::ReadFile(dir / "copy.bin"), vxtest::ReadFile(model));
  EXPECT_EQ(tq_CopyFile((dir / "missing").c_str(), (dir / "copy2.bin").c_str()), -1);
  // A copy that did not arrive is not reported as done.
  EXPECT_EQ(tq_CopyFile(model.c_str(), (dir / "no/such/folder.bin").c_str()), -1);
  // Linux lets this device be opened but fails writes to it with "no space left". With buffered
  // output the error may appear as late as the flush or close, so the copy has to check those too.
  EXPECT_EQ(tq_CopyFile(model.c_str(), "/dev/full"), -1);
}

TEST(TimeTexts, DurationsAndNow) {
  struct Case {
    int64_t duration;  // 100 ns units
    const char* text;
  };
  // 36610000000 units are 3661 seconds: one hour, one minute and one second. Hours are not wrapped
  // at 24 or cut to two digits, so 100 hours take nine characters.
  const Case cases[] = {{36610000000, "01:01:01"}, {int64_t{100} * 3600 * 10000000, "100:00:00"}, {0, "00:00:00"}};
  for (const Case& c : cases) {
    char buffer[16];
    EXPECT_STREQ(tq_TimeFormat(c.duration, buffer), c.text);
  }
  char now[16];
  // Eight digits, an underscore and six digits make 15 characters, which with the terminating zero
  // fill the 16-byte buffer exactly.
  ASSERT_EQ(tq_GetNowTimeStr(now), 15);
  for (int i = 0; i < 15; ++i) {
    if (i == 8)
      EXPECT_EQ(now[i], '_');
    else
      EXPECT_TRUE(now[i] >= '0' && now[i] <= '9') << now;
  }
}

TEST(BoxFit, ScalesKeepingTheAspectRatio) {
  struct Case {
    bool fix;
    int width, height, maxWidth, maxHeight;
    bool scaled;
    int outWidth, outHeight;
  };
  // The plain form just shrinks: 800 x 600 stays as it is in a 1000 box, while the fix form
  // enlarges it by 1.25 to 1000 x 750. The tighter side sets the factor, and a side never drops to
  // 0: 1 x 10000 shrunk by 100 keeps a width of 1.
  const Case cases[] = {
      {false, 4000, 3000, 1000, 1000, true, 1000, 750},
      {false, 800, 600, 1000, 1000, false, 800, 600},
      {false, 1920, 1080, 800, 800, true, 800, 450},
      {false, 1080, 1920, 800, 800, true, 450, 800},
      {false, 1, 10000, 100, 100, true, 1, 100},
      {false, 10000, 1, 100, 100, true, 100, 1},
      {true, 800, 600, 1000, 1000, true, 1000, 750},
      {true, 1000, 1000, 1000, 1000, false, 1000, 1000},
      {true, 2000, 1000, 1000, 1000, true, 1000, 500},
      // 2.5 rounds to even here (engines that round halves away get 3).
      {false, 4, 5, 2, 100, true, 2, 2},
  };
  for (const Case& c : cases) {
    // The calls overwrite width and height in place, so they work on copies and the case keeps its
    // input for the trace.
    int width = c.width, height = c.height;
    const bool scaled = c.fix ? tq_NeedScaleFix(width, height, c.maxWidth, c.maxHeight)
                              : tq_NeedScale(width, height, c.maxWidth, c.maxHeight);
    SCOPED_TRACE(testing::Message() << (c.fix ? "fix " : "") << c.width << " x " << c.height);
    EXPECT_EQ(scaled, c.scaled);
    EXPECT_EQ(width, c.outWidth);
    EXPECT_EQ(height, c.outHeight);
  }
}

TEST(Arrays, OneBlockWithRowPointers) {
  // 3 rows of 5 ints: 16 x floor(4 / 2) = 32 header bytes, then the data.
  int** rows = static_cast<int**>(tq_GetMem2D(4, 3, 5));
  ASSERT_NE(rows, nullptr);
  const char* block = reinterpret_cast<const char*>(rows);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  // Three 8-byte row pointers take 24 bytes, which fit in the 32-byte header, so the elements
  // start after them.
  EXPECT_EQ(reinterpret_cast<char*>(rows[0]), block + 32);
  for (int i = 0; i < 3; ++i) {
    // Rows follow each other without padding, 5 * 4 = 20 bytes apart.
    EXPECT_EQ(reinterpret_cast<char*>(rows[i]), block + 32 + 20 * i);
    for (int j = 0; j < 5; ++j) rows[i][j] = i * 5 + j;  // all 60 bytes are the array's
  }
  EXPECT_EQ(rows[2][4], 14);
  // Pointers and elements share one block, so a single call on the outer pointer releases
  // everything.
  tq_FreeMem(rows);

  // 2 x 3 x 4 bytes: 2 + 6 pointers below 16 x floor(12 / 2) = 96 bytes.
  unsigned char*** cube = static_cast<unsigned char***>(tq_GetMem3D(1, 2, 3, 4));
  ASSERT_NE(cube, nullptr);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(cube) + 96;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      // The last row, i = 1 and j = 2, starts at (3 + 2) * 4 = 20, and its 4 bytes end the 24
      // bytes of data.
      EXPECT_EQ(cube[i][j], data + (i * 3 + j) * 4);
      std::memset(cube[i][j], 1, 4);
    }
  tq_FreeMem(cube);

  // One dimension needs no row pointers: the result is used directly as 8 * 7 = 56 bytes.
  void* flat = tq_GetMem1D(8, 7);
  ASSERT_NE(flat, nullptr);
  std::memset(flat, 0, 56);
  tq_FreeMem(flat);
  // Freeing null is allowed and does nothing.
  tq_FreeMem(nullptr);
}

TEST(Arrays, RefusesEmptyNegativeAndOverflowingSizes) {
  struct Case {
    const char* name;
    int32_t elementSize;
    std::vector<int32_t> dimensions;
  };
  // A bad size gives null, not a smaller block. The last product is about 2^96, beyond even 64
  // bits, so it has to be caught while multiplying and not from the final value.
  const Case cases[] = {
      {"no dimensions", 4, {}},
      {"zero dimension", 4, {3, 0}},
      {"negative dimension", 4, {-3, 5}},
      {"zero element", 0, {3, 5}},
      {"overflowing product", 8, {INT32_MAX, INT32_MAX, INT32_MAX}},
  };
  for (const Case& c : cases) EXPECT_EQ(tq_GetMem(c.elementSize, c.dimensions), nullptr) << c.name;
}

}  // namespace
