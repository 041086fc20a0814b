#include "support/DebugLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "platform/LogLine.h"
#include "platform/PlatformString.h"
#include "platform/SystemLog.h"

_CHECK_REG _check_reg = {};

namespace {

// The formatting limit the log has always had: at most 1,022 characters of
// a message survive.
constexpr size_t kFormatLimit = 1023;
// The prefixes' output limit (terminator included), below their field size.
constexpr size_t kPrefixLimit = 19;
constexpr size_t kMaxTagBytes = 20;

// Every object's constructor may call d_initEx, on any thread: a prefix
// copied into a line while another constructor rewrites it would come out
// torn (half of one tag, half of another, or no terminator), so the
// prefixes are written and read under this lock.
// The switch itself is read and written as a relaxed atomic, so a line
// that is not written costs no lock.
std::mutex g_registerLock;

bool Enabled() { return __atomic_load_n(&_check_reg.m_bEnable, __ATOMIC_RELAXED); }

std::string NarrowPrefix() {
  std::lock_guard<std::mutex> hold(g_registerLock);
  return _check_reg.m_szTag;
}

// "%s_%s" of the prefix and the second part, at any length.
std::string SwitchVariable(const char* second) { return std::string(ZOZU_KEYPATH) + "_" + second; }

// The module-wide switch, read before any of the library's code can run.
__attribute__((constructor(101))) void ReadSwitchAtLoad() {
  _check_reg.m_bEnable = false;
  _check_reg.m_wszTag[0] = L'\0';
  _check_reg.m_szTag[0] = '\0';
  if (const char* v = getenv(SwitchVariable(PCM_DUMPMSG).c_str())) _check_reg.m_bEnable = atoi(v) != 0;
}

std::string WideToUtf8(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) {
    const char32_t c = static_cast<char32_t>(*text);
    vxsys::AppendUtf8(vxsys::IsScalarValue(c) ? c : U'\uFFFD', out);
  }
  return out;
}

}  // namespace

void _CHECK_REG::SetInstanceEx(const char* szTag, const wchar_t*) {
  if (!szTag) return;
  std::lock_guard<std::mutex> hold(g_registerLock);
  if (const char* v = getenv(SwitchVariable(szTag).c_str())) {
    const int n = atoi(v);
    if (n != -1) __atomic_store_n(&m_bEnable, n > 0, __ATOMIC_RELAXED);
  }
  const size_t length = strlen(szTag);
  if (length >= kMaxTagBytes) return;

  // Both prefixes are "[tag]" cut to 18 units, so a tag of 17 to 19
  // characters loses its closing bracket. The wide one is made from the
  // narrow tag decoded as UTF-8: the locale's conversion byte by byte fails
  // on every byte of a character outside ASCII and would leave the prefix
  // garbled.
  std::string narrow = std::string("[") + szTag + "]";
  if (narrow.size() > kPrefixLimit - 1) narrow.resize(kPrefixLimit - 1);
  memcpy(m_szTag, narrow.c_str(), narrow.size() + 1);
  std::u32string tag;
  if (!vxsys::DecodeUtf8(szTag, length, tag)) {
    tag.clear();
    for (size_t i = 0; i < length; ++i) tag += static_cast<unsigned char>(szTag[i]);
  }
  std::u32string prefix = U"[" + tag + U"]";
  if (prefix.size() > kPrefixLimit - 1) prefix.resize(kPrefixLimit - 1);
  size_t i = 0;
  for (; i < prefix.size(); ++i) m_wszTag[i] = static_cast<wchar_t>(prefix[i]);
  m_wszTag[i] = L'\0';
}

void d_init(const char*) {}

bool d_enabled() { return Enabled(); }

void d_initEx(const char* szTag, const wchar_t* wszTag) { _check_reg.SetInstanceEx(szTag, wszTag); }

void dprintf(const char* format, ...) {
  if (!Enabled()) return;
  va_list args;
  va_start(args, format);
  const std::string text = vxsys::FormatLogText(kFormatLimit, format, args);
  va_end(args);
  vxsys::SystemLog(NarrowPrefix() + text);
}

void dprintf(const wchar_t* format, ...) {
  if (!Enabled()) return;
  va_list args;
  va_start(args, format);
  const std::wstring text = vxsys::FormatLogText(kFormatLimit, format, args);
  va_end(args);
  std::wstring prefix;
  {
    std::lock_guard<std::mutex> hold(g_registerLock);
    prefix = _check_reg.m_wszTag;
  }
  vxsys::SystemLog(WideToUtf8(prefix.c_str()) + WideToUtf8(text.c_str()));
}

void _OutDebugMsg(const char* format, ...) {
  if (!Enabled()) return;
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
}

void logE(const char* format, ...) {
  if (!Enabled()) return;
  va_list args;
  va_start(args, format);
  logC(31, format, args);
  va_end(args);
}

void logE(const wchar_t* format, ...) {
  if (!Enabled()) return;
  va_list args;
  va_start(args, format);
  logC(31, format, args);
  va_end(args);
}

void logC(uint8_t color, const char* format, va_list args) {
  const std::string line = NarrowPrefix() + vxsys::FormatLogText(kFormatLimit, format, args) + "\n";
  printf("\x1b[1;%dm%s\x1b[0m", color, line.c_str());
}

void logC(uint8_t color, const wchar_t* format, va_list args) {
  // Written through the narrow stream as UTF-8: a wide write would change
  // standard output's orientation for everything else in the process.
  const std::string line = WideToUtf8(vxsys::FormatLogText(kFormatLimit, format, args).c_str()) + "\n";
  printf("\x1b[1;%dm%s\x1b[0m", color, line.c_str());
}
