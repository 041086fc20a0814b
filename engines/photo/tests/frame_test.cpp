#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FakeHost.h"
#include "platform/HostInfo.h"
#include "platform/SystemLog.h"
#include "TestHarness.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelUtility.h"

namespace {

using namespace photo;

// Collects the system log's lines while it lives.
class LogCapture {
 public:
  // The sink holds a pointer to this object, so the object must not be copied or moved while it is
  // installed.
  LogCapture() {
    m_previous = vxsys::SetSystemLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  // Restores the sink that was active before, so nested captures must end in reverse order.
  ~LogCapture() { vxsys::SetSystemLogSink(m_previous); }
  std::vector<std::string> lines;

 private:
  vxsys::LogSink m_previous;
};

// These are process-wide globals, so the test relies on no earlier test in the process having set
// them.
TEST(AmbrelConfig, SwitchesStartCleared) {
  // The test runs without DumpInfo and DumpMask.
  EXPECT_EQ(g_ambrel_config.nDumpInfo, 0);
  EXPECT_EQ(g_ambrel_config.nDumpMask, 0);
  EXPECT_FALSE(g_ambrel_config.bCascadeLoaded);
  EXPECT_FALSE(engutil::g_memory_manager.bMemoryAllocationFailed);
}

// The flags come from their own keys: a processor with SSE3 but without
// SSSE3 is not given SSSE3 code. A probe whose AVX key cannot be read
// reports it.
TEST(CpuCount, FlagsFromTheirOwnKeys) {
  {
    fakehost::FakeHost host({{"hw.logicalcpu", 3},
                             {"hw.optional.sse2", 1},
                             {"hw.optional.sse3", 1},
                             {"hw.optional.supplementalsse3", 0},
                             {"hw.optional.sse4_1", 1},
                             {"hw.optional.avx1_0", 0}});
    engutil::CpuCount probe;
    EXPECT_TRUE(probe.HasSSE2());
    EXPECT_FALSE(probe.HasSSSE3());
    EXPECT_TRUE(probe.HasSSE41());
    EXPECT_FALSE(probe.HasAVX());
    // The AVX key is present with value 0, and detect() still answers 1: it tells whether the key
    // could be read, not whether AVX exists.
    EXPECT_EQ(probe.detect(), 1);
    // The fake lists no physical core count, so only the lower bound of 1 is checked.
    EXPECT_GE(probe.GetPhysicalCoreNumber(), 1);
  }
  {
    fakehost::FakeHost host({{"hw.optional.supplementalsse3", 1}});
    engutil::CpuCount probe;
    EXPECT_TRUE(probe.HasSSSE3());
    EXPECT_FALSE(probe.HasSSE2());
    EXPECT_EQ(probe.detect(), -1);
    // No logical count either: one thread.
    EXPECT_EQ(probe.GetSuggestedThreadNumber(), 1);
  }
  // Runs outside both blocks, after the fake hosts are gone.
  EXPECT_EQ(engutil::GetLogicalCPUCount(), engutil::g_cpu_count.GetSuggestedThreadNumber());
}

TEST(AmbrelUtility, ResultCodeNames) {
  const struct {
    // The int32_t casts below make the high codes negative, and widening keeps the sign. The name
    // must therefore come from the low 32 bits: 0x80004004 prints as eight digits, without leading
    // Fs.
    int64_t code;
    const char* name;
  } cases[] = {
      {0, "S_OK"},
      {1, "S_FALSE"},
      {int32_t(0x80000008), "E_FAIL"},
      {int32_t(0x80004001), "E_NOTIMPL"},
      {int32_t(0x80004003), "E_POINTER"},
      {int32_t(0x8007000E), "E_OUTOFMEMORY"},
      {int32_t(0x80070057), "E_INVALIDARG"},
      {2, "0x00000002"},
      {int32_t(0x80004004), "0x80004004"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetHRESULTString(c.code), c.name) << c.code;
}

TEST(AmbrelUtility, CheckSumChainsRows) {
  // Three rows of 5 bytes, 8 bytes apart: the padding is not summed.
  std::vector<uint8_t> rows(24);
  // The values wrap at 256 (i = 7 gives 260, stored as 4). The padding bytes are all non-zero, so
  // they hold real data that the sum must skip.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 + 1);
  EXPECT_EQ(GetCheckSum(rows.data(), 5, 0, 8), 0u);
  // With a negative row count the null pointer must not be read.
  EXPECT_EQ(GetCheckSum(nullptr, 5, -1, 8), 0u);
  EXPECT_EQ(GetCheckSum(rows.data(), 5, 1, 8), crc32(0, rows.data(), 5));
  uLong expected = 0;
  // crc32 takes the running value as its first argument, so chaining three rows equals one
  // checksum over their 15 bytes laid end to end.
  for (int y = 0; y < 3; ++y) expected = crc32(expected, rows.data() + 8 * y, 5);
  EXPECT_EQ(GetCheckSum(rows.data(), 5, 3, 8), expected);
}

TEST(AmbrelUtility, Rectangles) {
  RECT out{1, 2, 3, 4};
  const RECT a{0, 0, 10, 10}, touching{10, 0, 20, 10}, inside{2, 3, 12, 8};
  // Right and bottom edges are exclusive: a ends at x = 10 where touching begins, so nothing is
  // shared and the output is zeroed over its old 1, 2, 3, 4.
  EXPECT_EQ(IntersectRect(&out, &a, &touching), 0);
  EXPECT_EQ(out.left | out.top | out.right | out.bottom, 0);
  EXPECT_EQ(IntersectRect(&out, &a, &inside), 1);
  EXPECT_EQ(out.left, 2);
  EXPECT_EQ(out.top, 3);
  EXPECT_EQ(out.right, 10);
  EXPECT_EQ(out.bottom, 8);

  const RECT point{5, 5, 5, 5};
  // The union of two empty rectangles is itself empty, which answers 0.
  EXPECT_EQ(UnionRect(&out, &point, &point), 0);
  EXPECT_EQ(UnionRect(&out, &a, &touching), 1);
  EXPECT_EQ(out.right, 20);
  // An empty rectangle still counts.
  EXPECT_EQ(UnionRect(&out, &point, &inside), 1);
  EXPECT_EQ(out.left, 2);
  EXPECT_EQ(out.bottom, 8);

  void* stored = nullptr;
  EXPECT_EQ(GetInterface(&out, &stored), S_OK);
  EXPECT_EQ(stored, &out);
  EXPECT_EQ(GetInterface(&out, nullptr), E_POINTER);
}

TEST(AmbrelUtility, Rounding) {
  // Out-of-range input is clamped to 0..65535 and NaN becomes 0. Ties go to the even neighbour, so
  // 2.5 gives 2 but 3.5 gives 4.
  EXPECT_EQ(round_to_usint(70000.0f), 65535);
  EXPECT_EQ(round_to_usint(65535.0f), 65535);
  EXPECT_EQ(round_to_usint(-2.0f), 0);
  EXPECT_EQ(round_to_usint(NAN), 0);
  EXPECT_EQ(round_to_usint(2.5f), 2);
  EXPECT_EQ(round_to_usint(3.5f), 4);
  EXPECT_EQ(round_to_int(2.5), 2);
  EXPECT_EQ(round_to_int(-2.5f), -2);
  EXPECT_EQ(tq_Round(1.5), 2);
  // A value too large for 32 bits gives INT_MIN, not a clamped maximum.
  EXPECT_EQ(tq_Round(1e12), INT_MIN);
  float lanes[4];
  // The last lane is beyond the 32-bit integer range, so an absolute value taken through integers
  // would fail here.
  _mm_storeu_ps(lanes, _mm_abs_ps(_mm_setr_ps(-1.5f, 2.0f, -0.0f, -3e9f)));
  EXPECT_EQ(lanes[0], 1.5f);
  EXPECT_EQ(lanes[1], 2.0f);
  EXPECT_EQ(lanes[2], 0.0f);
  EXPECT_EQ(lanes[3], 3e9f);
}

TEST(AmbrelUtility, NeedScale2) {
  int32_t w = 4000, h = 3000;
  // The shorter side is brought to 1000 and the other follows in proportion, truncated: 4000 x
  // 1000 / 3000 = 1333. The longer side may stay above its limit.
  EXPECT_EQ(tq_NeedScale2(w, h, 1000, 1000), 1);
  EXPECT_EQ(w, 1333);
  EXPECT_EQ(h, 1000);
  w = 3000, h = 4000;
  EXPECT_EQ(tq_NeedScale2(w, h, 1000, 1000), 1);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 1333);
  // The height already fits in 1000, so nothing is scaled even though the width is four times the
  // limit.
  w = 4000, h = 800;
  EXPECT_EQ(tq_NeedScale2(w, h, 1000, 1000), 0);
  EXPECT_EQ(w, 4000);
  EXPECT_EQ(h, 800);
}

TEST(AmbrelUtility, SplitPath) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
  } cases[] = {
      {"/a/b.c/d.tar.gz", "/a/b.c/", "d.tar", ".gz"},
      {"name", "", "name", ""},
      {"/x/", "/x/", "", ""},
      {"a.b/c", "a.b/", "c", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    // The question marks show up in the comparison if a part is left unwritten instead of being
    // set to an empty string.
    char drive[16] = "?", folder[256] = "?", name[256] = "?", extension[16] = "?";
    _splitpath(c.path, drive, folder, name, extension);
    EXPECT_STREQ(drive, "") << c.path;
    EXPECT_STREQ(folder, c.folder) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(extension, c.extension) << c.path;
    EXPECT_EQ(GetFilePath(c.path), c.folder);
    EXPECT_EQ(GetFileName(c.path), c.name);
    EXPECT_EQ(GetFileBaseName(c.path), c.name);
    EXPECT_EQ(GetFileExtension(c.path), c.extension);
  }
  // Parts longer than their buffers are cut, not overrun.
  const std::string longName = "/f/" + std::string(300, 'n') + "." + std::string(40, 'e');
  // The call receives no sizes, so the buffers must have the room it assumes: 255 characters plus
  // a terminator for the name, 15 plus a terminator for the extension, its dot included.
  char folder[256], name[256], extension[16];
  _splitpath(longName.c_str(), nullptr, folder, name, extension);
  EXPECT_EQ(strlen(name), 255u);
  EXPECT_EQ(strlen(extension), 15u);
  EXPECT_EQ(extension[0], '.');
}

TEST(AmbrelUtility, WideTextKeepsLowBytes) {
  // Only the low byte of each wide character survives: U+0141 becomes 0x41, the letter A.
  EXPECT_EQ(Xqs_WcsToStr(L"ab\u0141"), std::string("ab\x41"));
  EXPECT_EQ(Xqs_WcsToStr(nullptr), "");
}

TEST(AmbrelUtility, NowTimeString) {
  // The text is 15 characters with an underscore at index 8, so with its terminator it fills this
  // buffer exactly.
  char text[16];
  memset(text, 'x', sizeof text);
  GetNowTimeString(text);
  ASSERT_EQ(strlen(text), 15u);
  EXPECT_EQ(text[8], '_');
}

// A long line is cut at the buffer, never written past it (the sanitizer
// build checks the bounds).
TEST(AmbrelUtility, DebugMsgCutsLongLines) {
  LogCapture log;
  const std::string text(5000, 'z');
  testing::internal::CaptureStdout();
  DebugMsg("%s", text.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(log.lines.size(), 1u);
  // The prefix counts towards the 4095 characters, so fewer z's than that remain.
  EXPECT_EQ(log.lines[0].size(), 4095u);
  EXPECT_NE(log.lines[0].find(" [Ambrel6] zzz"), std::string::npos) << log.lines[0].substr(0, 40);
  EXPECT_EQ(out, log.lines[0]);
}

// A thread's first line comes after the table of numbered threads; its
// lines carry its number.
TEST(AmbrelUtility, DprintfNumbersThreads) {
  LogCapture log;
  dprintf("first %d", 1);
  dprintf("second");
  // The first call may also log the thread table, so the checks count back from the last line.
  ASSERT_GE(log.lines.size(), 2u);
  const std::string& last = log.lines.back();
  ASSERT_EQ(last.substr(0, 1), "{");
  // The 15 characters are the opening brace, a two-character thread number and the 12 characters
  // of "} [Ambrel6] ".
  const std::string prefix = last.substr(0, 15);
  EXPECT_EQ(last, prefix + "second");
  EXPECT_EQ(log.lines[log.lines.size() - 2], prefix + "first 1");
  EXPECT_NE(prefix.find("} [Ambrel6] "), std::string::npos) << prefix;
  const std::string text(3000, 'q');
  dprintf("%s", text.c_str());
  EXPECT_EQ(log.lines.back().size(), 1023u);
}

TEST(AmbrelUtility, TempFileIsMadeOnce) {
  char name[1024];
  // With a unique number of 0 the call picks the name itself and creates the file. The folder
  // argument has no effect on the path.
  ASSERT_EQ(GetTempFileName("ignored", "vxp", 0, name), 1);
  struct stat info {};
  EXPECT_EQ(stat(name, &info), 0) << name;
  EXPECT_EQ(std::string(name).rfind("/tmp/ vxp", 0), 0u) << name;
  unlink(name);

  // Mixing in the process id makes a clash with another test process less likely.
  const uint32_t unique = 4000 + static_cast<uint32_t>(getpid() % 5000);
  ASSERT_EQ(GetTempFileName(nullptr, "vxq", unique, name), 1);
  // Copied because the refused call below empties the name buffer.
  const std::string first = name;
  vxtest::WriteFile(first, "kept");
  // The same name again is refused, and what is there is left alone.
  EXPECT_EQ(GetTempFileName(nullptr, "vxq", unique, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(vxtest::ReadFile(first), "kept");
  unlink(first.c_str());
}

// Counters handed out by a replaced reader: the first call measures from 0,
// the next from the counters the first one kept.
uint64_t g_ticks[5];
bool g_ticksReadable = true;
// Answers false for any other counter name or count, as if the host could not supply it. The count
// check also guarantees room for the five values copied.
bool FakeTicks(const char* name, uint64_t* values, size_t count) {
  if (!g_ticksReadable || strcmp(name, "kern.cp_time") != 0 || count != 5) return false;
  memcpy(values, g_ticks, sizeof g_ticks);
  return true;
}

TEST(AmbrelUtility, CpuUsage) {
  const vxsys::HostCounterReader previous = vxsys::SetHostCounterReader(FakeTicks);
  int32_t total = -1, system = -1, user = -1;
  g_ticksReadable = false;
  // A failed read answers 0 and clears the three outputs. It must not disturb the kept counters,
  // since the next call still measures from 0.
  EXPECT_EQ(GetCpuUsage(&total, &system, &user), 0);
  EXPECT_EQ(total | system | user, 0);

  g_ticksReadable = true;
  // user, nice, system, interrupt, idle
  const uint64_t first[5] = {30, 10, 15, 5, 40};
  memcpy(g_ticks, first, sizeof first);
  EXPECT_EQ(GetCpuUsage(&total, &system, &user), 1);
  // Relies on no earlier successful call in this process. Busy time is 30 + 10 + 15 + 5 = 60 of
  // 100 ticks; system adds interrupt time (15 + 5), while user leaves out the nice ticks.
  EXPECT_EQ(total, 60);
  EXPECT_EQ(system, 20);
  EXPECT_EQ(user, 30);
  const uint64_t second[5] = {31, 10, 16, 5, 240};
  memcpy(g_ticks, second, sizeof second);
  EXPECT_EQ(GetCpuUsage(&total, &system, &user), 1);
  EXPECT_EQ(total, 0);  // 2 x 100 / 202, truncated
  EXPECT_EQ(system, 0);
  EXPECT_EQ(user, 0);
  // Nothing busy since: all three stay 0.
  EXPECT_EQ(GetCpuUsage(&total, &system, &user), 1);
  // The elapsed total is 0 as well, so there is nothing to divide by, yet the call still succeeds.
  EXPECT_EQ(total | system | user, 0);
  // The checks above are EXPECTs, which do not leave the test on failure, so this restore is
  // reached.
  vxsys::SetHostCounterReader(previous);
}

// Calls from several threads share the kept counters without a race (the
// ThreadSanitizer pass checks it); every answer stays a percentage.
TEST(AmbrelUtility, CpuUsageFromSeveralThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&bad] {
      for (int i = 0; i < 200; ++i) {
        int32_t total = -1, system = -1, user = -1;
        // The extra 1 leaves room for percentages rounded separately.
        if (GetCpuUsage(&total, &system, &user) != 1 || total < 0 || total > 100 || system < 0 || user < 0 ||
            system + user > total + 1)
          ++bad;
      }
    });
  // The threads hold a reference to the failure count, so they must finish before it is read or
  // goes out of scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(AmbrelUtility, VirtualSize) {
  LogCapture log;
  const int32_t mib = ReportVirtualSize(true);
  EXPECT_GT(mib, 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("virtual size: ", 0), 0u) << log.lines[0];
  // Assumes the reported size does not change between the two calls.
  EXPECT_EQ(ReportVirtualSize(false), mib);
}

}  // namespace
