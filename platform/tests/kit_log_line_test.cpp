/*
 * Checks that log text is cut to a buffer size that includes the terminating null, that a prefix
 * uses up part of that size, and that trailing line ends are dropped.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "LogLines.h"
#include "platform/LogLine.h"

namespace {

std::string Text(size_t bytes, int* result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vxsys::FormatLogText(bytes, format, args, result);
  va_end(args);
  return text;
}

std::string Line(size_t bytes, const std::string& prefix, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = vxsys::FormatLogLine(bytes, prefix, format, args);
  va_end(args);
  return line;
}

TEST(KitLogLine, TextAndLineCutToTheirBuffer) {
  int result = -7;
  // The full text "abcdef-12" has 9 characters; 5 bytes keep four of them and the null.
  EXPECT_EQ(Text(5, &result, "%s-%d", "abcdef", 12), "abcd");
  EXPECT_EQ(result, 9) << "vsnprintf's full length";
  EXPECT_EQ(Text(64, nullptr, "%d%%", 50), "50%");
  EXPECT_EQ(Text(64, &result, nullptr), "");
  EXPECT_EQ(result, 0);

  EXPECT_EQ(Line(8, "[tag] ", "%s", "message"), "[tag] m") << "the prefix counts against the buffer";
  EXPECT_EQ(Line(4, "[tag] ", "%s", "message"), "[ta") << "a prefix that fills the buffer leaves no text";
  // The prefix has 6 characters, so 7 bytes hold it and the null with no room for text, while 8
  // bytes let one character through.
  EXPECT_EQ(Line(7, "[tag] ", "%s", "message"), "[tag] ");
  EXPECT_EQ(vxsys::SecondsStamp(1.5), "1.500000 ");
}

TEST(KitLogLine, LineEndsDroppedOnlyAtTheEnd) {
  LogLines log;
  vxsys::LogWithoutLineEnds("one\ntwo\n\n");
  vxsys::LogWithoutLineEnds("\n");
  // A text of nothing but a line end is still logged, as an empty line.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "one\ntwo");
  EXPECT_EQ(log.lines[1], "");
}

}  // namespace
