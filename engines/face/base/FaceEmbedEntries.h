// The tag writer plug-in's two entry points, process-wide: stored by the
// engine's loader of the plug-in when the engine is loaded (by tests before
// they make a feature extractor), read by each feature extractor when it
// connects to its own tag writer object. Null until set.
#pragma once

#include "face/include/FaceEmbedInterfaces.h"

namespace face {
inline namespace VX_FACE_NS {

void SetFaceEmbedEntries(FE_CreateFaceEmbedObjectFn create, FE_ReleaseFaceEmbedObjectFn release);
FE_CreateFaceEmbedObjectFn FaceEmbedCreateEntry();
FE_ReleaseFaceEmbedObjectFn FaceEmbedReleaseEntry();

}  // namespace VX_FACE_NS
}  // namespace face
