// The panorama engine's debug messages: one line per call, the seconds since
// the process's first message ("%.6f "), then the text (at most 511
// characters), through the library's log writer under the engine's tag.
// Nothing is written while the process-wide switch is off, which it is from
// the start; the plug-in itself never turns it on.
#pragma once

#include <atomic>

namespace panorama {

extern std::atomic<bool> g_bDebugMessages;

void DebugMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace panorama
