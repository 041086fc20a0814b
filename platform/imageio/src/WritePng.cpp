#include "ImageRecords.h"
#include "PixelAccess.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace vximageio {
namespace {

struct PngWriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
  std::vector<uint8_t> pixels;  // straight RGBA of the image's component size
  std::unique_ptr<png_bytep[]> rows;
  ~PngWriteState() {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) fclose(file);
  }
};

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

bool Write(PngWriteState* s, const Image& image, const std::string& path) {
  const PixelLayout& in = image.layout;
  PixelLayout out = in;
  out.bytesPerRow = in.width * (in.bitsPerPixel / 8);
  out.bitmapInfo = kAlphaLast;
  s->pixels.resize(uint64_t(out.bytesPerRow) * uint64_t(out.height));
  ConvertPixels(in, image.pixels.data(), out, s->pixels.data());
  s->rows.reset(new png_bytep[out.height]);
  for (int32_t y = 0; y < out.height; ++y) s->rows[y] = s->pixels.data() + int64_t(y) * out.bytesPerRow;

  s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!s->png) return false;
  s->info = png_create_info_struct(s->png);
  if (!s->info) return false;
  s->file = fopen(path.c_str(), "wb");
  if (!s->file) return false;
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_init_io(s->png, s->file);
  png_set_IHDR(s->png, s->info, png_uint_32(out.width), png_uint_32(out.height), out.bitsPerComponent,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s->png, s->info);
  if (out.bitsPerComponent == 16) png_set_swap(s->png);
  png_write_image(s->png, s->rows.get());
  png_write_end(s->png, nullptr);
  return true;
}

}  // namespace

bool WritePNG(const Image& image, const std::string& path) {
  if (!IsSupportedLayout(image.layout)) return false;
  const auto state = std::make_unique<PngWriteState>();
  bool ok = Write(state.get(), image, path);
  if (state->file) {
    ok = fclose(state->file) == 0 && ok;
    state->file = nullptr;
    if (!ok) remove(path.c_str());
  }
  return ok;
}

}  // namespace vximageio
