/*
 * Checks the debug log, the assert macros, the switches read from the environment and the probe
 * for processor features. Messages pass through one switch and are caught by LogCapture, so a test
 * makes its capture before it logs anything. The switches are static members shared by the whole
 * process: a read copies environment values into them and on into RetouchModuleInfo, and the
 * fixture puts them back after each test. The feature probe asks a replaceable reader, which lets
 * a test play a different machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/HostInfo.h"
#include "LogCapture.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/common/RetouchRegisterKey.h"

TEST(RetouchDebug, SilentWhileSwitchedOff) {
  LogCapture log(false);
  DebugMsg("hidden %d", 1);
  DebugDeepMsg(1, "hidden");
  const double row[] = {1.0};
  DebugDumpRow(row, 1);
  double* rows[] = {const_cast<double*>(row)};
  DebugDumpMatrix(rows, 1, 1);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(RetouchDebug, MessageLineFormat) {
  LogCapture log;
  // The argument "%d%s" must come out unchanged, which shows that the finished message is not used
  // as a format string a second time.
  DebugMsg("value %d and 100%% %s", 7, "%d%s");
  DebugMsg("ends with a line end\n");
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // "<seconds with six decimals> [RorAdudida] <message>"
  const size_t blank = lines[0].find(' ');
  ASSERT_NE(blank, std::string::npos);
  const std::string stamp = lines[0].substr(0, blank);
  const size_t dot = stamp.find('.');
  ASSERT_NE(dot, std::string::npos) << lines[0];
  // Counts the characters after the point, which must be exactly six.
  EXPECT_EQ(stamp.size() - dot - 1, 6u) << lines[0];
  EXPECT_EQ(stamp.find_first_not_of("0123456789."), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(blank), " [RorAdudida] value 7 and 100% %d%s");
  // The caller's own line end stays: the log shows an empty line after it.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 21), "ends with a line end\n");
}

TEST(RetouchDebug, LongMessageCutAt511) {
  LogCapture log;
  DebugMsg("%s", std::string(600, 'x').c_str());
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  const size_t tag = lines[0].find("[RorAdudida] ");
  ASSERT_NE(tag, std::string::npos);
  // The tag with its blank is 13 characters long. The limit of 511 applies to the message alone,
  // not to the stamp and tag before it.
  EXPECT_EQ(lines[0].size() - tag - 13, 511u);
}

TEST(RetouchDebug, DeepMessagesAndRows) {
  LogCapture log;
  // Each level indents by four blanks, so depth 2 gives eight after the usual single one. Zero and
  // negative depths add none.
  DebugDeepMsg(2, "deep");
  DebugDeepMsg(0, "flat");
  DebugDeepMsg(-3, "flat");
  const double values[] = {1.0, 2.5, 3.0};
  DebugDumpRow(values, 3);
  // A row of no values still writes a line with empty brackets, whereas a null row or a matrix
  // without columns writes nothing.
  DebugDumpRow(values, 0);
  const unsigned char bytes[] = {10, 255};
  // Bytes are written as two hexadecimal digits parted by blanks, so 10 becomes 0a.
  DebugDumpRow(bytes, 2);
  DebugDumpRow(static_cast<const double*>(nullptr), 3);
  double r0[] = {1, 2}, r1[] = {3, 4};
  double* rows[] = {r0, r1};
  DebugDumpMatrix(rows, 2, 2);
  DebugDumpMatrix(rows, 2, 0);
  DebugDumpMatrix(nullptr, 2, 2);
  const std::vector<std::string> expected = {
      "[RorAdudida]         deep",
      "[RorAdudida] flat",
      "[RorAdudida] flat",
      "[RorAdudida] [1.000000, 2.500000, 3.000000]",
      "[RorAdudida] []",
      "[RorAdudida] [0a ff]",
      "[RorAdudida] [1.000000, 2.000000]",
      "[RorAdudida] [3.000000, 4.000000]",
  };
  // Compares the complete list, so an extra line from one of the null or empty calls would fail
  // too. The expected lines begin at the tag, with no seconds in front.
  EXPECT_EQ(log.Lines(), expected);
}

TEST(RetouchDebug, FirstLineStartsTheClock) {
  LogCapture log;
  // Lines from several threads each arrive whole; all share one origin.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) DebugMsg("thread line %d", i);
    });
  // Every thread has to finish before the lines are read, or the count of 4 * 50 = 200 could come
  // up short.
  for (auto& t : threads) t.join();
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 200u);
  for (const auto& line : lines) {
    // strtod stops at the blank after the stamp. The bound of an hour tells elapsed time from a
    // clock time counted from a distant epoch.
    const double seconds = std::strtod(line.c_str(), nullptr);
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 3600.0);
    EXPECT_NE(line.find("[RorAdudida] thread line "), std::string::npos);
  }
}

namespace {
// The macro returns E_POINTER from the function that holds it, and logs the name of its argument
// as written, here pInput.
HRESULT CheckPointer(const int* pInput) {
  _ChkPtrRtn_(pInput);
  return S_OK;
}
// A negative hr is used only to send a null pointer down, so the code that comes back is the
// E_POINTER of the inner call, not the hr passed in.
HRESULT CheckCall(HRESULT hr) {
  _ChkHrRtn_(CheckPointer(hr < 0 ? nullptr : &hr));
  return S_OK;
}
}  // namespace

TEST(RetouchAssert, NullPointerAndFailedCallLines) {
  LogCapture log;
  int value = 0;
  EXPECT_EQ(CheckPointer(&value), S_OK);
  EXPECT_EQ(CheckPointer(nullptr), E_POINTER);
  EXPECT_EQ(CheckCall(E_FAIL), E_POINTER);
  const auto lines = log.Lines();
  // One line comes from the direct null call and two from the nested one: first the pointer check
  // inside, then the failed call around it. 80004003 is E_POINTER.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("[RorAdudida] [Assert][_ChkPtrRtn_] pInput is nullptr!"), std::string::npos);
  EXPECT_NE(lines[2].find(
                "[Assert] CheckPointer(hr < 0 ? nullptr : &hr) , Error! hr=80004003"),
            std::string::npos)
      << lines[2];
}

namespace {

// Sets environment variables for one test and restores the switches after.
class RetouchRegisterKey : public ::testing::Test {
 protected:
  // Removing the variables is not enough, because a key that is absent leaves its switch at the
  // last value; each switch is therefore set back by hand. The SSE level is probed again since a
  // test may have forced it to 0.
  void TearDown() override {
    for (const auto& name : m_names) unsetenv(name.c_str());
    RetouchDebug::s_lDumpDebugMsg = 0;
    RetouchDebug::s_lEnableCacheImage = 2;
    RetouchDebug::s_bEnableOCL = 2;
    RetouchDebug::s_lEnableSIMD = 1;
    RetouchDebug::s_lEnableAVX2 = 1;
    RetouchDebug::s_bEnableSBMT = 2;
    RetouchDebug::s_lEnableDumpImage = 0;
    RetouchDebug::s_lEnablePerf = 0;
    RetouchModuleInfo::s_nSSEVersion = RetouchModuleInfo::ProbeSSEVersion();
    RetouchModuleInfo::s_bEnableSBMT = true;
    FreeRetouchDebugImagePath();
  }
  // The final 1 lets setenv replace an earlier value, so a test can set the same key repeatedly. A
  // name stored twice is harmless, as unsetenv accepts a variable that is already gone.
  void Set(const std::string& key, const std::string& value) {
    const std::string name = "VxImageRetouch_" + key;
    setenv(name.c_str(), value.c_str(), 1);
    m_names.push_back(name);
  }
  std::vector<std::string> m_names;
};

bool g_oclHookValue = false;
int g_oclHookCalls = 0;

}  // namespace

TEST_F(RetouchRegisterKey, AbsentKeysKeepTheirValues) {
  LogCapture log(false);
  BYTE value = 42;
  // A missing key gives a result other than zero and leaves the caller's value alone, which is how
  // the switches keep their defaults.
  EXPECT_EQ(RegQueryValueExW(L"NoSuchSwitchAnywhere", &value), 87);
  EXPECT_EQ(value, 42);
  ReadRetouchRegisterKeys();
  EXPECT_EQ(RetouchDebug::s_lEnableCacheImage, 2);
  EXPECT_EQ(RetouchDebug::s_lEnableProPhotoRGB, 1);
  EXPECT_EQ(RetouchDebug::s_lEnablePerf, 0);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(RetouchRegisterKey, ValuesKeepTheirLowByte) {
  struct Case {
    const char* text;
    // Only the low byte survives: 257 is 0x101 and gives 1, -1 gives 255 and 256 gives 0, which
    // switches the feature off. Text that is not a number counts as 0.
    int64_t expected;
  } cases[] = {{"1", 1}, {"257", 1}, {"-1", 255}, {"256", 0}, {"word", 0}, {"0", 0}};
  for (const Case& c : cases) {
    Set("EnableOCL", c.text);
    // Reset for each case, because the hook has to run exactly once per read.
    g_oclHookCalls = 0;
    ReadRetouchRegisterKeys([](bool b) { g_oclHookValue = b, ++g_oclHookCalls; });
    EXPECT_EQ(RetouchDebug::s_bEnableOCL, c.expected) << c.text;
    EXPECT_EQ(g_oclHookCalls, 1);
    EXPECT_EQ(g_oclHookValue, c.expected != 0);
  }
}

TEST_F(RetouchRegisterKey, SwitchesReachModuleInfoAndAreLogged) {
  // Capture starts with debug output off; the read itself turns it on through DumpDebugMsg.
  LogCapture log(false);
  Set("DumpDebugMsg", "1");
  Set("EnableCacheImage", "1");
  Set("EnableSIMD", "0");
  Set("EnableAVX2", "0");
  Set("EnableSBMT", "0");
  Set("EnablePerf", "2");
  Set("DebugImagePath", "/tmp/dumps");  // ignored: image dumps are off
  ReadRetouchRegisterKeys();
  EXPECT_EQ(RetouchDebug::s_lDumpDebugMsg, 1);
  EXPECT_EQ(RetouchDebug::s_lEnableCacheImage, 1);
  // Switching SIMD off forces the level to 0 whatever the processor offers.
  EXPECT_EQ(RetouchModuleInfo::s_nSSEVersion, 0);
  EXPECT_FALSE(RetouchModuleInfo::s_bEnableAVX2);
  EXPECT_FALSE(RetouchModuleInfo::s_bEnableSBMT);
  EXPECT_EQ(RetouchDebug::s_lEnablePerf, 2);
  EXPECT_EQ(RetouchDebug::s_szDebugImagePath, nullptr);
  // "DumpDebugMsg" is read first, so its own line is already written.
  EXPECT_TRUE(log.Contains("[RegisterKey] s_lDumpDebugMsg (1)"));
  EXPECT_TRUE(log.Contains("[RegisterKey] s_lEnableCacheImage (1)"));
  EXPECT_TRUE(log.Contains("[RegisterKey] s_bEnableAVX2 (0)"));
  EXPECT_TRUE(log.Contains("[RegisterKey] s_bEnableSBMT (0)"));
}

TEST_F(RetouchRegisterKey, DebugImagePathWhenDumpsAreOn) {
  Set("EnableDumpImage", "1");
  Set("DebugImagePath", std::string(1500, 'p'));
  ReadRetouchRegisterKeys();
  ASSERT_NE(RetouchDebug::s_szDebugImagePath, nullptr);
  // Of the 1500 characters, 1023 are kept.
  EXPECT_EQ(std::string(RetouchDebug::s_szDebugImagePath), std::string(1023, 'p'));
  char* first = RetouchDebug::s_szDebugImagePath;
  Set("DebugImagePath", "/tmp/dumps");
  ReadRetouchRegisterKeys();
  EXPECT_EQ(RetouchDebug::s_szDebugImagePath, first);  // the buffer is reused
  EXPECT_STREQ(RetouchDebug::s_szDebugImagePath, "/tmp/dumps");
}

namespace {
// The return value tells whether the name is known, and *value whether the feature is there. The
// exact name must be tested before the prefix, which it also matches.
bool FakeFeatures(const char* name, int32_t* value) {
  // SSE, SSE2 and SSE3 present, SSSE3 missing, SSE4.1 present: level 3.
  const std::string n = name;
  if (n == "hw.optional.supplementalsse3") return *value = 0, true;
  if (n.rfind("hw.optional.", 0) == 0) return *value = 1, true;
  return false;
}
bool NoFeatures(const char*, int32_t*) { return false; }
}  // namespace

TEST(RetouchModuleInfo, SSEVersionIsTheLeadingRunOfFeatures) {
  EXPECT_EQ(RetouchModuleInfo::s_nSSEVersion, RetouchModuleInfo::ProbeSSEVersion());
  EXPECT_FALSE(RetouchModuleInfo::s_bEnableAVX2);
  EXPECT_TRUE(RetouchModuleInfo::s_bEnableSBMT);
  auto previous = vxsys::SetHostSettingReader(FakeFeatures);
  // Counting stops at the first gap, so the SSE4.1 reported after it does not raise the level.
  EXPECT_EQ(RetouchModuleInfo::ProbeSSEVersion(), 3);
  vxsys::SetHostSettingReader(NoFeatures);
  // With no answer from the reader the level is 1, not 0.
  EXPECT_EQ(RetouchModuleInfo::ProbeSSEVersion(), 1);
  // The reader is shared by the process, so leaving a fake in place would alter later probes,
  // including the one in TearDown.
  vxsys::SetHostSettingReader(previous);
}
