// The face engine's form of the library but for where its detector's passes
// run (selvan.h): its log lines go to the system log only, tagged
// "[SELVAN1.0]"; its images, polygons, saved pictures, cascade and face
// detector as below; everything else, the plain lock included, as in the
// reference form's common part (reference_common.h).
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
// built-in text through a temporary file ("$TMPDIR/.tmp_model.asm.XXXXXX",
// removed once read) and the file reader.
inline constexpr bool kShapeModelReadAtLoad = false;
// The cascade: stages without a skip flag (the pose pruning repacks the
// branches it keeps and leaves the others unreached), up to three subspaces,
// a bin count per weak classifier, every window kept inside by the caller,
// no exception from a shell, and a refused binary file leaves the cascade
// empty.
inline constexpr bool kCascadeStageSkipFlag = false;
inline constexpr int kCascadeMaxSubspaces = 3;
inline constexpr bool kCascadeOneBinCountPerStage = false;
inline constexpr bool kCascadeShellChecksWindow = false;
inline constexpr bool kCascadeAttachRaises = false;
inline constexpr bool kCascadeRefusesZeroWeights = true;
inline constexpr bool kCascadeTextKeepsUnmatched = false;
inline constexpr bool kCascadeFailedBinaryKeepsModel = false;
// The detector: the turned copies searched for poses 1 to 3, faces from the
// first stage past the trunk, windows below the shorter side less 10 pixels,
// halves rounded away from zero.
inline constexpr unsigned kRotatedCascadePoseMask = 14;
inline constexpr bool kCascadeTrunkExitsCount = false;
inline constexpr int kFaceScaleLimitMargin = 10;
inline constexpr bool kFaceRoundsHalfAway = true;
// Sizes fitted into a box (the analysis image, the thumbnail) round halves
// away from zero.
inline constexpr bool kFitRoundsHalfAway = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/variants/reference_common.h"
