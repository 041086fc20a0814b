// The free space of the volume that holds the face database, which the
// analysis and the export check before and while they write.
#pragma once

#include <sys/statvfs.h>

#include <cstdint>

namespace face {
inline namespace VX_FACE_NS {

// The file-system query the check uses; tests may put their own in place
// (null puts statvfs back).
using FR_StatvfsFunction = int (*)(const char* path, struct statvfs* info);
void SetFreeSpaceQuery(FR_StatvfsFunction query);

// The free bytes (free blocks times block size) of the volume holding
// `folder`; false when the query fails.
bool FreeBytesOf(const char* folder, uint64_t& bytes);
// True when the volume of `folder` can be asked and has at least
// schema::kFaceDbMinFreeBytes free.
bool HasRoomForDatabase(const char* folder);

}  // namespace VX_FACE_NS
}  // namespace face
