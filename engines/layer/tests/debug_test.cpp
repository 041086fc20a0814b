/*
 * Checks the debug writers, the result-code names, the wide-text narrowing and the processor probe
 * against fixed expectations. Writer output is collected twice, by a sink set into the system log
 * and by captured standard output, and the two must agree. The probe is fed a list of switch names
 * chosen by the test. The sink and the switch reader are both swapped in by setters that return
 * the previous one, which is put back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/HostInfo.h"
#include "platform/SystemLog.h"
#include "layer/base/DorvikDebug.h"

namespace {

// The lines given to the system log while it lives; standard output is
// captured alongside.
class CapturedLines {
 public:
  CapturedLines() {
    // The sink keeps this object's address, so the object must stay where it is until the
    // destructor puts the previous sink back.
    previous_ = vxsys::SetSystemLogSink([this](const std::string& line) { log_.push_back(line); });
    testing::internal::CaptureStdout();
  }
  ~CapturedLines() {
    // A failed ASSERT leaves the test before its own Stop(); the capture must still end, exactly
    // once, or the next CaptureStdout() aborts.
    if (!stopped_) Stop();
    vxsys::SetSystemLogSink(previous_);
  }
  void Stop() {
    fflush(stdout);
    stdout_ = testing::internal::GetCapturedStdout();
    stopped_ = true;
  }
  const std::vector<std::string>& log() const { return log_; }
  const std::string& out() const { return stdout_; }

 private:
  vxsys::LogSink previous_;
  std::vector<std::string> log_;
  std::string stdout_;
  bool stopped_ = false;
};

// "0.000012 [Dorvik] x5" gives "0.000012" and "x5". The dot matches no newline, so a line ending
// in one fails.
const std::regex kLine(R"(^(\d+\.\d{6}) \[Dorvik\] (.*)$)");

// Each writer's first line counts from its own start, whichever ran before.
TEST(DorvikDebug, LinesOnBothWriters) {
  using Writer = void (*)(const char*, ...);
  for (Writer writer : {static_cast<Writer>(Dorvik::DebugMsg), static_cast<Writer>(Dorvik::dprintf)}) {
    CapturedLines captured;
    writer("x%d", 5);
    captured.Stop();
    ASSERT_EQ(captured.log().size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(captured.log()[0], match, kLine)) << captured.log()[0];
    EXPECT_EQ(match[2].str(), "x5");
    // Relies on this being each writer's first use in the process; the next test also calls
    // DebugMsg and could add its time if it ran earlier.
    EXPECT_LT(std::stod(match[1].str()), 0.01);
    // The same line on standard output, with no newline added.
    EXPECT_EQ(captured.out(), captured.log()[0]);
  }
}

TEST(DorvikDebug, LongTextIsCutToTheLineBuffer) {
  const std::string text(2000, 'a');
  CapturedLines captured;
  Dorvik::DebugMsg("%s", text.c_str());
  Dorvik::DebugMsg("%s%%", "");  // text that formats to nothing but one sign
  captured.Stop();
  ASSERT_EQ(captured.log().size(), 2u);
  EXPECT_EQ(captured.log()[0].size(), 1023u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(captured.log()[0], match, kLine));
  // The prefix counts towards the 1023: with the 18 characters of "0.000012 [Dorvik] ", 1005
  // letters remain.
  EXPECT_EQ(match[2].str(), std::string(1023 - (match[2].first - captured.log()[0].begin()), 'a'));
  ASSERT_TRUE(std::regex_match(captured.log()[1], match, kLine));
  EXPECT_EQ(match[2].str(), "%");
  EXPECT_EQ(captured.out(), captured.log()[0] + captured.log()[1]);
}

TEST(DorvikDebug, ResultNames) {
  // E_FAIL is 0x80000008 here, so 0x80004005 takes the eight-digit hex form of unnamed codes.
  const struct {
    int32_t code;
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
      {-1, "0xFFFFFFFF"},
      {int32_t(0x80004005), "0x80004005"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dorvik::GetHRESULTString(c.code), c.name) << c.code;
}

TEST(DorvikDebug, WideTextNarrowedWithEscapes) {
  EXPECT_EQ(Dorvik::Xqs_WcsToStr(L"a\tb\\"), "a\\tb\\\\");
  EXPECT_EQ(Dorvik::Xqs_WcsToStr(std::wstring(L"\r\n")), "\\r\\n");
  EXPECT_EQ(Dorvik::Xqs_WcsToStr(L'\x141'), "A");  // low byte 0x41
  EXPECT_EQ(Dorvik::Xqs_WcsToStr(L'\n'), "\\n");
  const uint32_t points[] = {0x15C, 'b', 0x10009, 0};  // 0x5C is a backslash
  // Narrowing comes before escaping: 0x15C becomes 0x5C and is doubled, 0x10009 becomes 0x09 and
  // turns into \t.
  EXPECT_EQ(Dorvik::Xqs_WcsToStr(points), "\\\\b\\t");
  EXPECT_EQ(Dorvik::Xqs_WcsToStr(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_EQ(Dorvik::Xqs_WcsToStr(static_cast<const uint32_t*>(nullptr)), "");
  EXPECT_EQ(Dorvik::Xqs_WcsToStr(L""), "");
  // An embedded zero of a string object is kept as a byte.
  EXPECT_EQ(Dorvik::Xqs_WcsToStr(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
}

// The host's switches, by name; missing names cannot be read.
const char* const* g_present = nullptr;

// Needs g_present set to a list ending in nullptr; a missing name leaves *value untouched.
bool FakeReader(const char* name, int32_t* value) {
  for (const char* const* p = g_present; *p; ++p)
    if (strcmp(*p, name) == 0) {
      *value = 1;
      return true;
    }
  return false;
}

TEST(DorvikDebug, ProcessorProbeForwards) {
  static const char* const kAll[] = {"hw.optional.sse",   "hw.optional.sse2",   "hw.optional.sse3",
                                     "hw.optional.supplementalsse3", "hw.optional.sse4_1",
                                     "hw.optional.sse4_2", nullptr};
  static const char* const kNoSse41[] = {"hw.optional.sse", "hw.optional.sse2", "hw.optional.sse3",
                                         "hw.optional.supplementalsse3", "hw.optional.sse4_2", nullptr};
  const auto previous = vxsys::SetHostSettingReader(FakeReader);
  g_present = kAll;
  EXPECT_EQ(Dorvik::GetSSEInfo(), 6);
  g_present = kNoSse41;
  // Five names are present, but sse4_2 does not count without sse4_1.
  EXPECT_EQ(Dorvik::GetSSEInfo(), 4);
  vxsys::SetHostSettingReader(previous);
}

}  // namespace
