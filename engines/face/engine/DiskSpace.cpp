#include "face/engine/DiskSpace.h"

#include <atomic>

#include "face/engine/FaceSchema.h"

namespace face {
inline namespace VX_FACE_NS {

namespace diskspace {

std::atomic<FR_StatvfsFunction> g_query{nullptr};

}  // namespace diskspace

void SetFreeSpaceQuery(FR_StatvfsFunction query) { diskspace::g_query.store(query); }

bool FreeBytesOf(const char* folder, uint64_t& bytes) {
  if (!folder) return false;
  const FR_StatvfsFunction query = diskspace::g_query.load();
  struct statvfs info {};
  if ((query ? query(folder, &info) : statvfs(folder, &info)) != 0) return false;
  // The block counts are in fragment units.
  const uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  bytes = static_cast<uint64_t>(info.f_bfree) * unit;
  return true;
}

bool HasRoomForDatabase(const char* folder) {
  uint64_t bytes = 0;
  return FreeBytesOf(folder, bytes) && bytes >= schema::kFaceDbMinFreeBytes;
}

}  // namespace VX_FACE_NS
}  // namespace face
