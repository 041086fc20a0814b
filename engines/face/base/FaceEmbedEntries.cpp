#include "face/base/FaceEmbedEntries.h"

#include <atomic>

namespace face {
inline namespace VX_FACE_NS {

namespace {

// Set before any extractor is made; atomic so that a late change is seen
// whole.
std::atomic<FE_CreateFaceEmbedObjectFn> g_create{nullptr};
std::atomic<FE_ReleaseFaceEmbedObjectFn> g_release{nullptr};

}  // namespace

void SetFaceEmbedEntries(FE_CreateFaceEmbedObjectFn create, FE_ReleaseFaceEmbedObjectFn release) {
  g_create = create;
  g_release = release;
}

FE_CreateFaceEmbedObjectFn FaceEmbedCreateEntry() { return g_create.load(); }
FE_ReleaseFaceEmbedObjectFn FaceEmbedReleaseEntry() { return g_release.load(); }

}  // namespace VX_FACE_NS
}  // namespace face
