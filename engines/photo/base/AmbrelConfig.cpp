/*
 * Holds the one global set of debug switches, which the utility library's load hook fills from the
 * environment.
 */
#include "photo/base/AmbrelConfig.h"

#include <cstdlib>

#include "engutil/core/VariantSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

AmbrelConfig g_ambrel_config;

void AmbrelConfig::ReadEnvironment() {
  // atoi turns text without a leading number into 0, so DumpInfo=yes leaves the switch off.
  if (const char* value = getenv("DumpInfo")) nDumpInfo = atoi(value);
  if (const char* value = getenv("DumpMask")) nDumpMask = atoi(value);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo

// The utility library's hook (engutil/variants/ambrel.h).
void engutil::VX_ENGUTIL_NS::MakeEngineSwitches() { photo::g_ambrel_config.ReadEnvironment(); }
