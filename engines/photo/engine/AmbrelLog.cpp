// The facade's log lines (AmbrelSlot.h), shared by every version's facade.
#include <cstdarg>
#include <string>

#include "engutil/core/Common.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelSlot.h"
#include "platform/LogLine.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void AmbrelLog(const char* format, ...) {
  if (g_ambrel_config.nDumpInfo == 0) return;
  va_list args;
  va_start(args, format);
  const std::string text = vxsys::FormatLogText(4096, format, args);
  va_end(args);
  engutil::tq_dprintf("%s", text.c_str());
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
