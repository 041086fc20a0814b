// The fake tag writer as the face engine's tag writer: including this header
// in a test program fills the engine's entry points with the fake's before
// any test runs (feature extractors cannot be used without a tag writer).
#pragma once

#include "FakeFaceEmbed.h"
#include "face/base/FaceEmbedEntries.h"

namespace fakeembed {

inline void InstallInFaceEngine() { face::SetFaceEmbedEntries(&CreateObject, &ReleaseObject); }

inline const bool kInstalledInFaceEngine = (InstallInFaceEngine(), true);

}  // namespace fakeembed
