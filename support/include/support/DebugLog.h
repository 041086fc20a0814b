// The module debug log. Every library that carries this code has its own
// switch and line prefixes (`_check_reg`), so modules loaded side by side are
// switched and tagged independently.
//
// The switch is set when the library is loaded from the environment variable
// QEL_DumpMsg (any non-zero integer turns it on) and may be changed when the
// library's main object is constructed, by `d_initEx` with a tag, from the
// variable QEL_<tag> (above 0 on, -1 unchanged, anything else off). The tag in
// square brackets then prefixes the library's lines.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cwchar>

// Prefix of every switch variable, and the second part of the module-wide one.
#define ZOZU_KEYPATH "QEL"
#define PCM_DUMPMSG "DumpMsg"

struct _CHECK_REG {
  bool m_bEnable;
  wchar_t m_wszTag[20];  // "[tag]", at most 18 characters, empty until a tag is set
  char m_szTag[20];      // the same in bytes

  // Reads QEL_<szTag> and makes both prefixes from `szTag`; `wszTag` is not
  // used. A null tag changes nothing; a tag of 20 or more bytes changes the
  // switch but no prefix.
  void SetInstanceEx(const char* szTag, const wchar_t* wszTag);
};

// This library's switch and prefixes. Written at load and by `d_initEx`,
// which any thread may call: `SetInstanceEx` writes under the library's own
// lock, the output functions read the prefixes under it and the switch as
// an atomic. Code outside this library writes the fields only at load or
// with no other thread running.
extern _CHECK_REG _check_reg;

void d_init(const char* szTag);  // does nothing
void d_initEx(const char* szTag, const wchar_t* wszTag);
// The switch, as the output functions read it; for code that would walk a
// lot to build lines that are not written.
bool d_enabled();

// One line, prefix first, to the system log when the switch is on. The text
// is cut to 1,022 characters; the line is written as it stands (a "%" in the
// formatted text stays a "%").
void dprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dprintf(const wchar_t* format, ...);

// A debug-log line that names the function it comes from:
// VX_DLOG("allocate fail %x", hr) in Decode writes "[Decode] allocate fail ...".
#define VX_DLOG(format, ...) dprintf("[%s] " format, __func__, ##__VA_ARGS__)

// The formatted text and a newline on standard error when the switch is on;
// no prefix and no length limit.
void _OutDebugMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An error line in red on standard output when the switch is on.
void logE(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logE(const wchar_t* format, ...);

// A line in bold and the ANSI colour `color` on standard output, whatever the
// switch says. The narrow line carries the prefix; the wide one does not.
void logC(uint8_t color, const char* format, va_list args);
void logC(uint8_t color, const wchar_t* format, va_list args);
