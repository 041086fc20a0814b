// The facade's log lines (AmbrelSlot.h), shared by every version's facade.
#include <cstdarg>
#include <cstdio>

#include "engutil/core/Common.h"
#include "photo/common/AmbrelConfig.h"
#include "photo/common/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void AmbrelLog(const char* format, ...) {
  if (g_ambrel_config.nDumpInfo == 0) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  engutil::tq_dprintf("%s", text);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
