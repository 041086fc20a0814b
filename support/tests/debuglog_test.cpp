/*
 * Tests the debug log's prefix, its on/off switch and its outputs, partly in this process and
 * partly by running a probe program. Setting a tag builds the prefix in the global _check_reg and
 * looks up the variable "QEL_" plus the tag, which may change m_bEnable; the gated output calls
 * then depend on that switch. The fixture tests share this global and collect dprintf lines
 * through a replaced system-log sink. The load tests need a new process for each case, because the
 * module-wide variable has its effect only at load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/DebugLog.h"
#include "platform/SystemLog.h"
#include "TestHarness.h"

namespace {

// logC takes a va_list, so this turns ordinary arguments into one. The list is used up by the call
// and is started afresh each time.
void LogC(uint8_t color, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logC(color, format, args);
  va_end(args);
}

// The size test comes first because the subtraction is unsigned and would wrap round for a text
// shorter than the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Captures system-log lines and restores the switch, prefixes and variables.
class DebugLogTest : public ::testing::Test {
 protected:
  // The state is saved before it is cleared. Tests that do not touch the switch, such as the
  // silent one, rely on the cleared state being off.
  void SetUp() override {
    saved_ = _check_reg;
    _check_reg = {};
    previous_ = vxsys::SetSystemLogSink([this](const std::string& line) { lines_.push_back(line); });
  }
  // The sink refers to this fixture, so it has to be replaced before the object is destroyed.
  void TearDown() override {
    vxsys::SetSystemLogSink(previous_);
    _check_reg = saved_;
    for (const std::string& v : set_) unsetenv(v.c_str());
  }
  // Overwrites an existing value and notes the name for TearDown to unset. A name noted twice does
  // no harm, as unsetting an absent variable succeeds.
  void SetEnv(const std::string& name, const char* value) {
    setenv(name.c_str(), value, 1);
    set_.push_back(name);
  }
  // Narrows one character at a time, which is right only for ASCII tags like those used here.
  static std::string WideTag() {
    std::string out;
    for (const wchar_t* p = _check_reg.m_wszTag; *p; ++p) out += static_cast<char>(*p);
    return out;
  }

  std::vector<std::string> lines_;

 private:
  _CHECK_REG saved_;
  vxsys::LogSink previous_;
  std::vector<std::string> set_;
};

TEST_F(DebugLogTest, TagSetsBothPrefixesWithinTheirLimit) {
  // The prefix holds 18 characters, brackets included: "[" + 16 + "]" just fits, a 17th letter
  // takes the closing bracket's place, and later ones are cut.
  struct Case {
    const char* tag;
    const char* prefix;
  } cases[] = {
      {"PyCatalogStore", "[PyCatalogStore]"},
      {"ABCDEFGHIJKLMNOP", "[ABCDEFGHIJKLMNOP]"},    // 16: complete
      {"ABCDEFGHIJKLMNOPQ", "[ABCDEFGHIJKLMNOPQ"},   // 17: no closing bracket
      {"ABCDEFGHIJKLMNOPQRS", "[ABCDEFGHIJKLMNOPQ"}, // 19: first 17 characters
  };
  for (const Case& c : cases) {
    // The wide argument differs on purpose: both prefixes must come from the narrow tag.
    _check_reg.SetInstanceEx(c.tag, L"ignored");
    EXPECT_STREQ(_check_reg.m_szTag, c.prefix) << c.tag;
    EXPECT_EQ(WideTag(), c.prefix) << c.tag;
  }
}

TEST_F(DebugLogTest, LongOrNullTagKeepsPrefixesButLongTagStillSwitches) {
  d_initEx("Short", L"");
  // At 20 characters the tag is no longer cut to fit, as 19 are, but leaves the old prefix
  // standing. The variable is still looked up under the full name.
  SetEnv("QEL_ABCDEFGHIJKLMNOPQRST", "3");  // a 20-character tag
  d_initEx("ABCDEFGHIJKLMNOPQRST", L"");
  EXPECT_STREQ(_check_reg.m_szTag, "[Short]");
  EXPECT_EQ(WideTag(), "[Short]");
  EXPECT_TRUE(_check_reg.m_bEnable);

  d_initEx(nullptr, L"Other");
  EXPECT_STREQ(_check_reg.m_szTag, "[Short]");
  EXPECT_TRUE(_check_reg.m_bEnable);
}

TEST_F(DebugLogTest, PerTagValuesDecideTheSwitch) {
  // A value of -1 and an absent variable keep the switch as it was, a positive number turns it on,
  // and the rest turn it off, "abc" reading as 0. Hence the kept cases appear with both starting
  // states.
  struct Case {
    bool before;
    const char* value;  // null: variable absent
    bool after;
  } cases[] = {
      {true, "-1", true}, {false, "-1", false}, {true, "0", false},  {true, "abc", false},
      {false, "2", true}, {true, "-5", false},  {true, nullptr, true}, {false, nullptr, false},
  };
  for (const Case& c : cases) {
    // Without this, a row for an absent variable would still see the value set by an earlier row.
    unsetenv("QEL_Probe");
    if (c.value) SetEnv("QEL_Probe", c.value);
    _check_reg.m_bEnable = c.before;
    d_initEx("Probe", L"Probe");
    EXPECT_EQ(_check_reg.m_bEnable, c.after) << (c.value ? c.value : "(absent)") << " from " << c.before;
  }
}

TEST_F(DebugLogTest, GatedOutputIsSilentWhenOff) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  dprintf("narrow %d", 1);
  dprintf(L"wide %d", 2);
  logE("error %d", 3);
  logE(L"error %d", 4);
  _OutDebugMsg("raw %d", 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(lines_.empty());
}

TEST_F(DebugLogTest, DprintfWritesPrefixedLinesCutAndUnreformatted) {
  d_initEx("Tagged", L"");
  _check_reg.m_bEnable = true;
  dprintf("value %d", 7);
  // The per cent sign arrives in an argument; it must come out unchanged, which shows that the
  // finished text is not used as a format again.
  dprintf("%s", "100%d done");
  // The message is cut to 1022 characters and the prefix is not counted in that: 8 + 1022 = 1030
  // in the line.
  dprintf("%s", std::string(2000, 'x').c_str());
  dprintf(L"wide %ls \u00e9", L"text");
  dprintf(L"%ls", std::wstring(2000, L'y').c_str());
  ASSERT_EQ(lines_.size(), 5u);
  EXPECT_EQ(lines_[0], "[Tagged]value 7");
  EXPECT_EQ(lines_[1], "[Tagged]100%d done");
  EXPECT_EQ(lines_[2], "[Tagged]" + std::string(1022, 'x'));
  EXPECT_EQ(lines_[3], "[Tagged]wide text \xc3\xa9");
  EXPECT_EQ(lines_[4], "[Tagged]" + std::string(1022, 'y'));
}

TEST_F(DebugLogTest, ColouredLinesAndRawMessages) {
  d_initEx("Tagged", L"");
  _check_reg.m_bEnable = true;
  testing::internal::CaptureStdout();
  logE("bad %d", 9);
  logE(L"wide \u00e9 %d", 10);
  // Standard error is captured around the raw message alone, which is expected without prefix or
  // cut and with a newline added.
  testing::internal::CaptureStderr();
  _OutDebugMsg("%s", std::string(3000, 'z').c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  // logC does not look at the switch, so its line must appear even when off. Of the coloured
  // lines, the wide logE is the one without a prefix.
  _check_reg.m_bEnable = false;
  LogC(32, "always %s", "on");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\x1b[1;31m[Tagged]bad 9\n\x1b[0m"
            "\x1b[1;31mwide \xc3\xa9 10\n\x1b[0m"
            "\x1b[1;32m[Tagged]always on\n\x1b[0m");
  EXPECT_EQ(err, std::string(3000, 'z') + "\n");
}

// The module-wide switch is read when the library loads, so these run a
// program with the environment set.
TEST(DebugLogLoad, SwitchAtLoadAndPerTag) {
  // At load, -1 switches output on, while the same value for a tag only keeps the current state.
  // The last row shows the switch before and after the tag is set.
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> ops;
    std::string out;
  } cases[] = {
      {{}, {"state"}, "enable=0\n"},
      {{{"QEL_DumpMsg", "-1"}}, {"state"}, "enable=1\n"},
      {{{"QEL_DumpMsg", "12"}}, {"state"}, "enable=1\n"},
      {{{"QEL_DumpMsg", "0"}}, {"state"}, "enable=0\n"},
      {{{"QEL_DumpMsg", "on"}}, {"state"}, "enable=0\n"},
      {{{"QEL_DumpMsg", "-1"}, {"QEL_Mod", "-1"}}, {"tag:Mod", "state"}, "enable=1\n"},
      {{{"QEL_DumpMsg", "-1"}, {"QEL_Mod", "0"}}, {"tag:Mod", "state"}, "enable=0\n"},
      {{{"QEL_DumpMsg", "-1"}, {"QEL_Mod", "x"}}, {"tag:Mod", "state"}, "enable=0\n"},
      {{{"QEL_Mod", "2"}}, {"state", "tag:Mod", "state"}, "enable=0\nenable=1\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{"probe"};
    argv.insert(argv.end(), c.ops.begin(), c.ops.end());
    std::map<std::string, std::string> env = c.env;
    // emplace leaves a value that the case has set alone.
    env.emplace("QEL_DumpMsg", "");  // absent unless the case sets it: "" reads as 0
    const vxtest::ProcessResult r = vxtest::RunProcess(DEBUGLOG_PROBE, argv, ".", env);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.env);
  }
}

TEST(DebugLogLoad, DefaultSinkWritesOneHeaderedLineOnStderr) {
  // The operations run in order: "silent" comes before the tag has switched output on, so only the
  // second message may appear.
  const vxtest::ProcessResult r = vxtest::RunProcess(
      DEBUGLOG_PROBE, {"probe", "d:silent", "tag:Mod", "d:hello 100%"}, ".", {{"QEL_Mod", "1"}});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err.find("silent"), std::string::npos);
  // Only the end is compared, because the header in front varies from run to run.
  EXPECT_TRUE(EndsWith(r.err, "] [Mod]hello 100%\n")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

}  // namespace
