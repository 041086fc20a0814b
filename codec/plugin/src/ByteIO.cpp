#include "ByteIO.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/PlatformString.h"
#include "codec/VxImageCodec.h"

namespace vxcodec {

namespace {

// From this capacity the storage is mapped pages of its own: growing moves
// no bytes (the pages are remapped), and freeing gives them back to the
// system at once. Through the C heap a block this large, once freed, raises
// the heap's own mapping threshold, so that the next ones of its size stay
// in a thread's arena after they are freed: each encoding thread's coded
// band would be kept resident from one picture to the next.
constexpr size_t kMappedBytes = size_t(256) << 10;

void FreeStorage(uint8_t* data, size_t capacity, bool mapped) {
  if (mapped)
    munmap(data, capacity);
  else
    std::free(data);
}

}  // namespace

OutBuffer::~OutBuffer() { FreeStorage(data_, capacity_, mapped_); }

OutBuffer::OutBuffer(OutBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

OutBuffer& OutBuffer::operator=(OutBuffer&& other) noexcept {
  if (this != &other) {
    FreeStorage(data_, capacity_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

bool OutBuffer::Reserve(size_t size) {
  if (size <= capacity_) return true;
  size_t cap = capacity_ ? capacity_ : 4096;
  while (cap < size) {
    if (cap > SIZE_MAX / 2) return false;
    cap *= 2;
  }
  if (cap < kMappedBytes) {
    void* grown = std::realloc(data_, cap);
    if (!grown) return false;
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = cap;
    return true;
  }
  void* grown;
  if (mapped_) {
    grown = mremap(data_, capacity_, cap, MREMAP_MAYMOVE);
  } else {
    grown = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown != MAP_FAILED && size_) std::memcpy(grown, data_, size_);
  }
  if (grown == MAP_FAILED) return false;
  if (!mapped_) std::free(data_);
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = cap;
  mapped_ = true;
  return true;
}

bool OutBuffer::Resize(size_t size) {
  if (!Reserve(size)) return false;
  size_ = size;
  return true;
}

bool OutBuffer::Append(const void* bytes, size_t count) {
  if (count > SIZE_MAX - size_ || !Reserve(size_ + count)) return false;
  if (count) std::memcpy(data_ + size_, bytes, count);
  size_ += count;
  return true;
}

void OutBuffer::Clear() {
  FreeStorage(data_, capacity_, mapped_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

int32_t FileBytes::Open(const std::string& path, size_t most) {
  storage_.Clear();
  // O_NONBLOCK: opening a named pipe or a device must not wait; only regular
  // files are read (below), and for them the flag changes nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return VXCODEC_FILE_NOT_FOUND;
  struct stat st;
  int32_t result = 0;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = VXCODEC_FILE_NOT_FOUND;
  } else if (st.st_size <= 0) {
    result = VXCODEC_DECODE_ERROR;
  } else if (uint64_t(st.st_size) > SIZE_MAX ||
             !storage_.Resize(std::min(size_t(st.st_size), most))) {
    result = VXCODEC_OUT_OF_MEMORY;
  } else {
    // The size taken when the file was opened: bytes a writer appends
    // meanwhile are left out, and a file cut meanwhile is a failed read.
    const size_t size = storage_.size();
    size_t done = 0;
    while (done < size) {
      const ssize_t got = ::pread(fd, storage_.data() + done, size - done, off_t(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += size_t(got);
    }
    if (done != size) {
      storage_.Clear();
      result = VXCODEC_DECODE_ERROR;
    }
  }
  ::close(fd);
  return result;
}

std::string PathFromWide(const wchar_t* path) {
  if (!path) return std::string();
  static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide text is UTF-32 here");
  size_t count = 0;
  while (path[count]) ++count;
  // Invalid UTF-32 gives no path at all rather than a different file's name.
  const vxsys::PlatformStringRef text =
      vxsys::PlatformString::FromUtf32(reinterpret_cast<const char32_t*>(path), count);
  return text ? text->Utf8() : std::string();
}

namespace {

int32_t CodecAnswer(vxfiles::Replaced step) {
  switch (step) {
    case vxfiles::Replaced::kDone:
      return 0;
    case vxfiles::Replaced::kTargetBusy:
      return VXCODEC_FILE_IN_USE;
    case vxfiles::Replaced::kWriteFailed:
      break;
  }
  return VXCODEC_ENCODE_ERROR;
}

}  // namespace

int32_t FileReplacement::Open(const std::string& path) { return CodecAnswer(file_.Open(path)); }

int32_t FileReplacement::Commit() { return CodecAnswer(file_.Commit()); }

int32_t ReplaceFile(const std::string& path, const uint8_t* bytes, size_t size) {
  return CodecAnswer(vxfiles::ReplaceFile(path, bytes, size));
}

std::string CodecDirectory() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&CodecDirectory), &info) == 0 || !info.dli_fname)
    return std::string();
  std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

}  // namespace vxcodec
