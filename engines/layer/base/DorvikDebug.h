// The layer engine's debug lines, result-code names, wide-text conversion
// and processor probe: the small helpers every part of the engine uses.
#pragma once

#include <cstdint>
#include <string>

namespace Dorvik {
inline namespace VX_LAYER_NS {

// One line: seconds since the writer's first call ("%.6f"), "[Dorvik] " and
// the formatted text, with nothing added (no newline), cut to 1023 bytes; to
// the system log and to standard output. Always written. DebugMsg and
// dprintf count from start times of their own. Safe from any thread.
void DebugMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "S_OK", "E_INVALIDARG", ... for the system's codes, else "0x%08X".
std::string GetHRESULTString(int32_t code);

// Each character cut to its low byte, with tab, newline, carriage return and
// backslash written as "\t", "\n", "\r" and "\\". A null pointer gives "",
// as does a text whose buffer cannot be had.
std::string Xqs_WcsToStr(const std::wstring& text);
std::string Xqs_WcsToStr(const wchar_t* text);
std::string Xqs_WcsToStr(wchar_t character);
std::string Xqs_WcsToStr(const uint32_t* text);  // zero-terminated code points

// The processor's SSE level, 0 to 6 (5: SSE4.1 and every level below).
int GetSSEInfo();

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
