// How a debug line is made before it reaches the system log, for every
// writer that feeds it: the text a printf format makes, cut to the buffer
// the writer has always had, a prefix (stamp, tag) in front, and the line
// ends a message brings dropped where the writer drops them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/HostInfo.h"

namespace vxsys {

// What `format` makes of `args` in a buffer of `bytes`: at most bytes - 1
// bytes. A null format makes no text. `pnResult`, when given, receives
// vsnprintf's answer (the full length, or negative when it failed; the text
// is then whatever it wrote).
std::string FormatLogText(size_t bytes, const char* format, va_list args, int* pnResult = nullptr);
std::wstring FormatLogText(size_t bytes, const wchar_t* format, va_list args);

// `prefix` followed by the text of `format`, as one buffer of `bytes` holds
// both: the whole is cut to bytes - 1 bytes, and a prefix that fills it
// leaves no room for any text.
std::string FormatLogLine(size_t bytes, const std::string& prefix, const char* format, va_list args);

// A line's stamp: the seconds with six decimals and a space.
std::string SecondsStamp(double seconds);

// Seconds since a writer's first reading of it, on the monotonic clock.
class LogClock {
 public:
  double Seconds();

 private:
  std::once_flag m_once;
  uint64_t m_nStart = 0;
  Timebase m_base{1, 1};
};

// `line` to the system log without the line ends it ends with (the log
// takes lines without their end).
void LogWithoutLineEnds(std::string line);

}  // namespace vxsys
