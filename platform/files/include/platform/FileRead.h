// Files read for a caller that names them (a script's path, say): only a
// regular file is opened, so a FIFO no one writes, a terminal or a device
// that never ends (/dev/zero) is refused at once instead of blocking the
// open or growing a read without end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vxfiles {

// A descriptor open for reading on `path` (close-on-exec), or -1 with errno
// set: EINVAL when the path names something other than a regular file. The
// open never waits for a FIFO's writer.
int OpenRegularFile(const char* path);

// The same, as a stdio stream ("rb"); null with errno set.
FILE* OpenRegularStream(const char* path);

// Every byte of the regular file `path`, read up to the size it had when it
// was opened (a file that grows meanwhile is not followed). False when it
// cannot be opened or read, or when it is larger than `maxBytes` (errno
// EFBIG), `bytes` then empty.
bool ReadRegularFile(const char* path, uint64_t maxBytes, std::vector<uint8_t>* bytes);

}  // namespace vxfiles
