/*
 * Creates, converts, copies and releases planar images, and moves plain buffers to and from files.
 * The stride fixed at creation sets both the size of a plane and the step between its rows, so the
 * pixel loops reach a row as y times stride and never assume packed rows. The formatted file
 * helpers expand their path first, then hand it to the plain form or to the C library.
 */
#include "photo/image/MHDRImagePlanar.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr int kPathBuffer = 256;
constexpr int kFileBlock = 65536;

// The sum is done in 64 bits so that doubling a large width can't overflow. A width of 101 gives
// 112 bytes for 8-bit samples and 208 for 16-bit ones (202 rounded up).
int32_t PlanarStride(int width, int format) {
  if (format == MHDRFormat8U) return int32_t((int64_t(width) + 15) & ~int64_t(15));
  if (format == MHDRFormat16U) return int32_t((2 * int64_t(width) + 15) & ~int64_t(15));
  return 0;
}

// False when the formatted path does not fit the buffer (or cannot be
// formatted).
bool FormatPath(char (&path)[kPathBuffer], const char* format, va_list args) {
  const int length = std::vsnprintf(path, sizeof(path), format, args);
  // vsnprintf returns the length the whole path needs, without the terminator, so 255 characters
  // fit and a result of 256 or more means the path was cut.
  return length >= 0 && length < kPathBuffer;
}

}  // namespace

MHDRImagePlanar* CreateMHDRImagePlanar(int width, int height, int format, int channels) {
  auto image = std::make_unique<MHDRImagePlanar>();
  std::memset(image.get(), 0, sizeof(MHDRImagePlanar));
  image->width = width;
  image->height = height;
  image->channels = channels;
  image->format = uint32_t(format);
  image->stride = PlanarStride(width, format);
  const int count = channels > 0 ? channels : 0;
  image->planes = new uint8_t*[size_t(count)]();
  // A negative height or stride counts as 0; cast directly to unsigned, it would turn into an
  // enormous request.
  const uint64_t bytes = uint64_t(height > 0 ? height : 0) * uint64_t(image->stride > 0 ? image->stride : 0);
  try {
    for (int c = 0; c < count; ++c) image->planes[c] = static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
  } catch (...) {
    // The unique_ptr frees the record during unwinding but doesn't know of the plane array, which
    // has to go here.
    delete[] image->planes;
    throw;
  }
  return image.release();
}

// The loop trusts the record's channels to match the length of the plane array, so that field must
// not change after creation.
void ReleaseMHDRImagePlanar(MHDRImagePlanar** image) {
  if (!image || !*image) return;
  MHDRImagePlanar* planar = *image;
  if (planar->planes) {
    for (int c = 0; c < planar->channels; ++c) engutil::g_memory_manager.AlignedFree(planar->planes[c]);
    delete[] planar->planes;
  }
  delete planar;
  *image = nullptr;
}

void ConvertMHDRImage16UTo8U(MHDRImagePlanar* source, MHDRImagePlanar* target) {
  for (int c = 0; c < source->channels; ++c) {
    for (int y = 0; y < source->height; ++y) {
      const auto* in = reinterpret_cast<const uint16_t*>(source->planes[c] + int64_t(y) * source->stride);
      uint8_t* out = target->planes[c] + int64_t(y) * target->stride;
      // The low byte is dropped without rounding: 0x12FF becomes 0x12, and 65535 becomes 255.
      for (int x = 0; x < source->width; ++x) out[x] = uint8_t(in[x] >> 8);
    }
  }
}

// Samples are copied as raw bytes with no conversion, so the source must have the target's format
// and at least its size. Row padding isn't copied.
void CopyMHDRImagePlanar(MHDRImagePlanar* source, MHDRImagePlanar* target) {
  int64_t rowBytes = 0;
  if (target->format == MHDRFormat8U) rowBytes = target->width;
  else if (target->format == MHDRFormat16U) rowBytes = 2 * int64_t(target->width);
  // An unknown format or a width of 0 or less ends here, before a negative count could become a
  // huge size_t.
  if (rowBytes <= 0) return;
  for (int c = 0; c < target->channels; ++c)
    for (int y = 0; y < target->height; ++y)
      std::memcpy(target->planes[c] + int64_t(y) * target->stride, source->planes[c] + int64_t(y) * source->stride,
                  size_t(rowBytes));
}

// A negative length would wrap to a size_t past the buffer; a close that
// fails lost bytes still buffered, so it is not reported as written.
bool WriteBufferToDisk(const char* path, void* data, int length) {
  // Opening with "wb" empties an existing file at once, so its old contents are gone even if the
  // write then fails. A length of 0 leaves an empty file and succeeds.
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  const size_t want = length > 0 ? size_t(length) : 0;
  const size_t written = want ? std::fwrite(data, 1, want, file) : 0;
  const bool closed = std::fclose(file) == 0;
  return written == want && closed;
}

bool WriteBufferToDisk(void* data, int length, const char* pathFormat, ...) {
  char path[kPathBuffer];
  va_list args;
  va_start(args, pathFormat);
  const bool fits = FormatPath(path, pathFormat, args);
  va_end(args);
  return fits && WriteBufferToDisk(path, data, length);
}

// A negative length would wrap to a size_t past the buffer.
bool ReadBufferFromDisk(const char* path, void* data, int length) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  const size_t want = length > 0 ? size_t(length) : 0;
  const size_t read = want ? std::fread(data, 1, want, file) : 0;
  std::fclose(file);
  // A file longer than the request still succeeds, with the rest unread. After a short read the
  // buffer may already hold part of the data.
  return read == want;
}

bool ReadBufferFromDisk(void* data, int length, const char* pathFormat, ...) {
  char path[kPathBuffer];
  va_list args;
  va_start(args, pathFormat);
  const bool fits = FormatPath(path, pathFormat, args);
  va_end(args);
  return fits && ReadBufferFromDisk(path, data, length);
}

int RemoveFile(const char* pathFormat, ...) {
  char path[kPathBuffer];
  va_list args;
  va_start(args, pathFormat);
  const bool fits = FormatPath(path, pathFormat, args);
  va_end(args);
  return fits ? std::remove(path) : -1;
}

bool AllocateFile(const char* path, int size) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  // Rounds up in 64 bits, so sizes near the int limit don't overflow: 65537 bytes take 2 blocks,
  // or 131072 bytes on disk.
  const int64_t blocks = size > 0 ? (int64_t(size) + kFileBlock - 1) / kFileBlock : 0;
  const std::vector<uint8_t> zeros(kFileBlock, 0);
  for (int64_t i = 0; i < blocks; ++i) {
    if (std::fwrite(zeros.data(), 1, zeros.size(), file) != zeros.size()) {
      // The partly written file is closed but stays on disk.
      std::fclose(file);
      return false;
    }
  }
  // A close that fails lost zeros still buffered: the file is short.
  return std::fclose(file) == 0;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
