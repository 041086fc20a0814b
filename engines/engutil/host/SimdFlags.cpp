#include "engutil/host/SimdFlags.h"

#include <cstdint>

#include "platform/HostInfo.h"
#include "platform/ImagePrimitives.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

bool g_is_support_SSE2 = false;
bool g_is_support_SSSE3 = false;
bool g_is_support_SSE41 = false;
bool g_is_support_NEON = false;
bool g_is_houdini = false;

namespace {

bool FeaturePresent(const char* name) {
  int32_t value = 0;
  return vxsys::ReadHostSetting(name, &value) && value == 1;
}

// Load-time set-up, kept in the file of the flags it sets: a static library
// leaves out object files that nothing refers to, and every engine that
// reads a flag pulls this one in.
struct DetectAtLoad {
  DetectAtLoad() { DetectSIMD(); }
} g_detect_at_load;
// The image primitives choose their processor paths at the same moment.
struct IppInitAtLoad {
  IppInitAtLoad() { ippInit(); }
} g_ipp_init_at_load;

}  // namespace

bool DetectSIMD() {
  g_is_support_SSE2 = false;
  g_is_support_SSSE3 = false;
  g_is_support_SSE41 = false;
  g_is_support_NEON = false;
  g_is_support_SSE2 = FeaturePresent("hw.optional.sse2");
  g_is_support_SSSE3 = FeaturePresent("hw.optional.supplementalsse3");
  g_is_support_SSE41 = FeaturePresent("hw.optional.sse4_1");
  return true;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
