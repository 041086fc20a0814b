// The library as the face engine carries it: its log lines go to the system
// log only, tagged "[SELVAN1.0]"; its images, polygons and saved pictures as
// below; everything else, the plain lock included, as in the reference form. The reference form's two parts are taken one by
// one, so that the face engine's detector settings can take the cascade's
// place.
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[SELVAN1.0]";
inline constexpr bool kLogToStandardOutput = false;
// Rows padded to 4 bytes, polygons filled by the plain scan, and every
// picture qvSaveImage writes a PNG file.
inline constexpr int kImageRowAlignment = 4;
inline constexpr bool kPlainPolygonScan = true;
inline constexpr bool kSaveImageWritesRawDumps = false;
// The shape model is read when the engine is loaded, not the library: its
// built-in text through "<home>/Pictures/.tmp_model.asm.XXXXXX" and the file
// reader.
inline constexpr bool kShapeModelReadAtLoad = false;
inline constexpr char kShapeModelTempFolder[] = "Pictures";

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/variants/reference_cascade.h"
#include "engutil/variants/reference_common.h"
