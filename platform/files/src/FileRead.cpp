/*
 * Both readers get their descriptor from OpenRegularFile, which opens first and then judges the
 * open descriptor with fstat, so the file checked is the file read even if the path is renamed
 * meanwhile. Failure paths save errno before close, which may overwrite it.
 */
#include "platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace vxfiles {

int OpenRegularFile(const char* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  // Non-blocking so that a FIFO's open comes back at once; the flag is
  // dropped again for the regular file's reads.
  int fd;
  do {
    // O_NOCTTY keeps a terminal, opened before its type is known, from becoming the controlling
    // one.
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    const int error = known ? EINVAL : errno;
    close(fd);
    errno = error;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

FILE* OpenRegularStream(const char* path) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  // On success the stream owns the descriptor and fclose closes it; on failure it is still ours.
  if (!file) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

bool ReadRegularFile(const char* path, uint64_t maxBytes, std::vector<uint8_t>* bytes) {
  bytes->clear();
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  // Tested before the buffer is allocated; a file of exactly maxBytes passes.
  if (ok && (st.st_size < 0 || uint64_t(st.st_size) > maxBytes)) {
    errno = EFBIG;
    ok = false;
  }
  if (ok) {
    try {
      bytes->resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      ok = false;
    }
  }
  size_t got = 0;
  // A read may return less than asked: 10 bytes may come as 4, then 6. A read of 0 ends the loop
  // with ok still true.
  while (ok && got < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += size_t(n);
  }
  const int error = errno;
  close(fd);
  if (!ok) {
    bytes->clear();
    bytes->shrink_to_fit();
    errno = error;
    return false;
  }
  bytes->resize(got);  // a file cut short meanwhile gives what it still had
  return true;
}

}  // namespace vxfiles
