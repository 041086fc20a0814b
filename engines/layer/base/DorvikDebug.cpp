/*
 * Writes the layer engine's debug lines and turns wide text into escaped bytes. DebugMsg and
 * dprintf differ only in the clock they pass to WriteLine, which formats once and sends the same
 * string to both outputs. The Xqs_WcsToStr overloads all end in Narrow, which reads characters
 * through a callable and so serves both character widths.
 */
#include "layer/base/DorvikDebug.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "platform/LogLine.h"
#include "platform/SystemLog.h"
#include "engutil/core/ResultNames.h"
#include "support/KThread.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace {

constexpr size_t kLineBytes = 1024;

// Each writer's time origin: its first line.
vxsys::LogClock g_debugMsgClock;
vxsys::LogClock g_dprintfClock;

// The stamp and tag, then the caller's text, in one buffer of kLineBytes;
// no line end is added.
void WriteLine(vxsys::LogClock& clock, const char* format, va_list args) {
  const std::string line =
      vxsys::FormatLogLine(kLineBytes, vxsys::SecondsStamp(clock.Seconds()) + "[Dorvik] ", format, args);
  vxsys::SystemLog(line);
  // Printed through "%s" because a percent sign left in the finished line would otherwise be read
  // as a format.
  printf("%s", line.c_str());
}

// The escaped narrow form of `length` wide characters read by `at`.
template <typename At>
std::string Narrow(size_t length, At at) {
  // Sized for the worst case, in which each character is escaped to two bytes.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[2 * length + 1]);
  if (!buffer) return "";
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    // Cut before the switch, so the escapes apply to the low byte: U+0141 becomes 'A', and U+010A
    // becomes a newline and is written as "\n".
    const char byte = static_cast<char>(at(i) & 0xFF);
    switch (byte) {
      case '\t': buffer[used++] = '\\'; buffer[used++] = 't'; break;
      case '\n': buffer[used++] = '\\'; buffer[used++] = 'n'; break;
      case '\r': buffer[used++] = '\\'; buffer[used++] = 'r'; break;
      case '\\': buffer[used++] = '\\'; buffer[used++] = '\\'; break;
      default: buffer[used++] = byte;
    }
  }
  return std::string(buffer.get(), used);
}

}  // namespace

void DebugMsg(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(g_debugMsgClock, format, args);
  va_end(args);
}

void dprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(g_dprintfClock, format, args);
  va_end(args);
}

std::string GetHRESULTString(int32_t code) { return engutil::GetHRESULTString(code); }

std::string Xqs_WcsToStr(const std::wstring& text) {
  return Narrow(text.size(), [&](size_t i) { return static_cast<uint32_t>(text[i]); });
}

std::string Xqs_WcsToStr(const wchar_t* text) {
  if (!text) return "";
  return Narrow(wcslen(text), [&](size_t i) { return static_cast<uint32_t>(text[i]); });
}

std::string Xqs_WcsToStr(wchar_t character) { return Xqs_WcsToStr(std::wstring(1, character)); }

std::string Xqs_WcsToStr(const uint32_t* text) {
  if (!text) return "";
  size_t length = 0;
  while (text[length]) ++length;
  return Narrow(length, [&](size_t i) { return text[i]; });
}

// The leading :: is needed; without it the function would call itself without end.
int GetSSEInfo() { return ::GetSSEInfo(); }

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
