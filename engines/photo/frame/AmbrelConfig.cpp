/*
 * Reads two integer switches from the environment, leaving 0 for one that is unset.
 */
#include "photo/frame/AmbrelConfig.h"

#include <cstdlib>

namespace photo {
inline namespace VX_PHOTO_NS {

AmbrelConfig::AmbrelConfig() : nDumpInfo(0), nDumpMask(0), bCascadeLoaded(false) {
  // atoi yields 0 for text without leading digits, so DumpInfo=yes counts as off.
  if (const char* value = getenv("DumpInfo")) nDumpInfo = atoi(value);
  if (const char* value = getenv("DumpMask")) nDumpMask = atoi(value);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
