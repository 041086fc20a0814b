// The planar image the multi-frame HDR engines pass between them: one block
// per colour plane (blue, green, red with three planes), 8- or 16-bit
// samples, rows padded to a multiple of 16 bytes. The record and its plane
// array are ordinary heap memory; the planes come from engutil::g_memory_manager at
// alignment 32. A record filled by hand as a view into another image is
// never released with ReleaseMHDRImagePlanar.
//
// Also the small file helpers that write, read, pre-allocate and remove a
// buffer's file. The formatted forms build their path in 256 bytes; a path
// that does not fit fails the call without touching any file.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

enum MHDRFormat : uint32_t {
  MHDRFormat8U = 0,
  MHDRFormat16U = 1,
};

struct MHDRImagePlanar {
  int32_t width;
  int32_t height;
  int32_t stride;  // bytes from one row of a plane to the next
  int32_t channels;
  uint32_t format;  // MHDRFormat
  uint8_t** planes;
};

// Stride: width (8-bit) or 2 x width (16-bit) rounded up to 16 bytes; other
// formats get stride 0. Throws std::bad_alloc; planes made before a failure
// stay with the pool until the caller's restore.
MHDRImagePlanar* CreateMHDRImagePlanar(int width, int height, int format, int channels);
// Frees the planes, the plane array and the record, and nulls *image. A
// null pointer or a null image: nothing.
void ReleaseMHDRImagePlanar(MHDRImagePlanar** image);
// Target sample = the source sample's high byte, over the source's width,
// height and channels; each image stepped by its own stride.
void ConvertMHDRImage16UTo8U(MHDRImagePlanar* source, MHDRImagePlanar* target);
// The target's width, height, channels and format rule the copy.
void CopyMHDRImagePlanar(MHDRImagePlanar* source, MHDRImagePlanar* target);

bool WriteBufferToDisk(const char* path, void* data, int length);
bool WriteBufferToDisk(void* data, int length, const char* pathFormat, ...) __attribute__((format(printf, 3, 4)));
bool ReadBufferFromDisk(const char* path, void* data, int length);
bool ReadBufferFromDisk(void* data, int length, const char* pathFormat, ...) __attribute__((format(printf, 3, 4)));
// The platform's remove result (0 on success); -1 when the path does not fit.
int RemoveFile(const char* pathFormat, ...) __attribute__((format(printf, 1, 2)));
// A file of `size` bytes of zeros rounded up to whole 64 KiB blocks (none
// for a size of 0 or less).
bool AllocateFile(const char* path, int size);

}  // namespace VX_PHOTO_NS
}  // namespace photo
