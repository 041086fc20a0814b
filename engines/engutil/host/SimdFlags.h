// The processor-feature flags by which engine code picks its vector paths,
// with a portable path when a flag is false. They are read from the host's
// "hw.optional.*" settings when the library is loaded, before any engine code
// runs, and again by DetectSIMD.
#pragma once

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

extern bool g_is_support_SSE2;
extern bool g_is_support_SSSE3;
extern bool g_is_support_SSE41;
extern bool g_is_support_NEON;   // always false here
extern bool g_is_houdini;        // always false here

// Clears the flags, then sets each exactly when its setting reads 1 (a
// setting that cannot be read leaves its flag false). Returns true.
bool DetectSIMD();

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
