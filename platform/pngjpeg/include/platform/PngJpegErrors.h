// The error jumps, memory reading and library handles libpng and libjpeg
// need, for every decoder and encoder of the tree (the stand-ins' and the
// codec's): errors longjmp back to the caller's setjmp and nothing is
// printed. A function that calls setjmp keeps no object with a destructor
// between it and the library calls: the handles below live in the caller's
// state and are destroyed with it.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which names FILE

#include <jpeglib.h>
#include <png.h>

namespace vxpngjpeg {

// libjpeg's error manager with the jump; `cinfo.err = &errors.pub` after
// InstallJpegErrors.
struct JpegErrors {
  jpeg_error_mgr pub;
  jmp_buf jump;
  bool dataLost = false;  // a warning that means pixels are missing or wrong
};
void InstallJpegErrors(JpegErrors* errors);

// A PNG read from memory: png_set_read_fn(png, &memory, PngReadMemory).
// Reading past the end is a libpng error.
struct PngMemory {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t offset = 0;
};
void PngReadMemory(png_structp png, png_bytep out, png_size_t count);
// Handlers for png_create_*_struct: errors jump, warnings are dropped.
void PngErrorJump(png_structp png, png_const_charp message);
void PngIgnore(png_structp png, png_const_charp message);

// A libpng read or write struct with the handlers above and its info
// struct. Create is false when memory runs out; whatever was made is
// destroyed with the holder.
enum class PngDirection { kRead, kWrite };
png_structp PngCreate(PngDirection direction);
void PngDestroy(PngDirection direction, png_structp* png, png_infop* info);
template <PngDirection kDirection>
struct PngHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngHandles() = default;
  PngHandles(const PngHandles&) = delete;
  PngHandles& operator=(const PngHandles&) = delete;
  ~PngHandles() { PngDestroy(kDirection, &png, &info); }
  bool Create() {
    png = PngCreate(kDirection);
    if (png) info = png_create_info_struct(png);
    return info != nullptr;
  }
};
using PngReadHandles = PngHandles<PngDirection::kRead>;
using PngWriteHandles = PngHandles<PngDirection::kWrite>;

// A libjpeg decompressor or compressor with the error manager above
// installed. Create, called after the caller's setjmp on `err.jump` (libjpeg
// may jump out of it), makes the library object; the holder destroys it.
inline void JpegCreate(jpeg_decompress_struct* cinfo) { jpeg_create_decompress(cinfo); }
inline void JpegCreate(jpeg_compress_struct* cinfo) { jpeg_create_compress(cinfo); }
template <class Info>
struct JpegCoder {
  Info cinfo{};
  JpegErrors err;
  bool created = false;
  JpegCoder() {
    InstallJpegErrors(&err);
    cinfo.err = &err.pub;
  }
  JpegCoder(const JpegCoder&) = delete;
  JpegCoder& operator=(const JpegCoder&) = delete;
  ~JpegCoder() {
    if (created) jpeg_destroy(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  void Create() {
    JpegCreate(&cinfo);
    created = true;
  }
};
using JpegDecompressor = JpegCoder<jpeg_decompress_struct>;
using JpegCompressor = JpegCoder<jpeg_compress_struct>;

}  // namespace vxpngjpeg
