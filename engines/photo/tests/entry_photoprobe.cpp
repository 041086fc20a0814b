/*
 * Gives a test plain functions in their own namespace that reach this engine build's CPU count
 * address, debug output and form name.
 */
#include "EngineEntry.h"
#include "platform/SystemLog.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelUtility.h"

namespace entry_photoprobe {

const void* Probe() { return &engutil::g_cpu_count; }

std::string DebugLine() {
  std::string line;
  const vxsys::LogSink previous = vxsys::SetSystemLogSink([&line](const std::string& text) { line = text; });
  photo::DebugMsg("hello");
  // The sink refers to the local line, so the previous one must be back before this function
  // returns.
  vxsys::SetSystemLogSink(previous);
  return line;
}

}  // namespace entry_photoprobe

namespace photo {
inline namespace VX_PHOTO_NS {
std::string FormNames();
}  // namespace VX_PHOTO_NS
}  // namespace photo

namespace entry_photoprobe {
std::string FormNames() { return photo::FormNames(); }
}  // namespace entry_photoprobe
