// The error jumps and memory reading libpng and libjpeg need, for every
// decoder and encoder of the tree (the stand-ins' and the codec's): errors
// longjmp back to the caller's setjmp and nothing is printed. A function
// that calls setjmp keeps no object with a destructor between it and the
// library calls.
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

}  // namespace vxpngjpeg
