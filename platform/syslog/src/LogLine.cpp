#include "platform/LogLine.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/SystemLog.h"
#include "platform/VxNumberText.h"

namespace vxsys {

std::string FormatLogText(size_t bytes, const char* format, va_list args, int* pnResult) {
  if (pnResult) *pnResult = 0;
  if (!format || bytes == 0) return std::string();
  // The string's own terminator lies past the bytes vsnprintf may touch:
  // the text always ends, even after a failed conversion.
  std::string text(bytes, '\0');
  const int result = vsnprintf(&text[0], bytes, format, args);
  if (pnResult) *pnResult = result;
  text.resize(strlen(text.c_str()));
  return text;
}

std::wstring FormatLogText(size_t bytes, const wchar_t* format, va_list args) {
  if (!format || bytes == 0) return std::wstring();
  std::wstring text(bytes, L'\0');
  vswprintf(&text[0], bytes, format, args);
  text.resize(wcslen(text.c_str()));
  return text;
}

std::string FormatLogLine(size_t bytes, const std::string& prefix, const char* format, va_list args) {
  if (bytes == 0) return std::string();
  if (prefix.size() >= bytes) return prefix.substr(0, bytes - 1);
  return prefix + FormatLogText(bytes - prefix.size(), format, args);
}

// '.' decimals in every locale: the log's lines are read back by tools.
std::string SecondsStamp(double seconds) { return vxtext::FixedText(seconds, 6) + " "; }

double LogClock::Seconds() {
  std::call_once(m_once, [this] {
    GetTimebase(&m_base);
    if (m_base.denom == 0) m_base = {1, 1};
    m_nStart = AbsoluteTime();
  });
  const uint64_t nanoseconds = (AbsoluteTime() - m_nStart) * m_base.numer / m_base.denom;
  return static_cast<double>(nanoseconds) * 1e-9;
}

void LogWithoutLineEnds(std::string line) {
  while (!line.empty() && line.back() == '\n') line.pop_back();
  SystemLog(line);
}

}  // namespace vxsys
