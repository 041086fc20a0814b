#include "Png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace vxclipboard {
namespace {

// Pictures above this many pixels per side, or this many bytes, are refused
// before any memory is taken for them.
constexpr uint32_t kMaxSide = 1u << 16;
constexpr uint64_t kMaxBytes = uint64_t(1) << 31;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t offset;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (n > r->size - r->offset) png_error(png, "truncated");
  std::memcpy(out, r->data + r->offset, n);
  r->offset += n;
}

void WriteBytes(png_structp png, png_bytep in, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), in, in + n);
}

void NoFlush(png_structp) {}

// libpng reports errors by longjmp: the functions that call setjmp keep
// nothing with a destructor of its own between it and the jump.
bool WriteRows(png_structp png, png_infop info, const Picture& p, std::vector<uint8_t>* out,
               png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, WriteBytes, NoFlush);
  png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), p.bitsPerComponent,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Quick compression: the clipboard is for the next paste, not archiving.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  if (p.bitsPerComponent == 16) png_set_swap(png);  // host order to the file's big-endian
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

bool ReadHeader(png_structp png, png_infop info, Reader* reader, png_uint_32* w, png_uint_32* h,
                int* depth) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, reader, ReadBytes);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  png_set_expand(png);  // palette and low-depth grey to 8 bits, tRNS to alpha
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  const bool wide = png_get_bit_depth(png, info) == 16;
  if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_add_alpha(png, wide ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  if (wide) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *w = png_get_image_width(png, info);
  *h = png_get_image_height(png, info);
  *depth = png_get_bit_depth(png, info);
  return png_get_channels(png, info) == 4;
}

bool ReadRows(png_structp png, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

}  // namespace

bool EncodePng(const Picture& p, std::vector<uint8_t>& png) {
  if (p.width <= 0 || p.height <= 0 || (p.bitsPerComponent != 8 && p.bitsPerComponent != 16) ||
      uint32_t(p.width) > kMaxSide || uint32_t(p.height) > kMaxSide ||
      int64_t(p.bytesPerRow) < int64_t(p.width) * p.bitsPerComponent / 2 ||
      uint64_t(p.pixels.size()) < uint64_t(p.height) * uint64_t(p.bytesPerRow))
    return false;
  png_structp s = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = s ? png_create_info_struct(s) : nullptr;
  if (!info) {
    png_destroy_write_struct(&s, nullptr);
    return false;
  }
  std::vector<png_bytep> rows(size_t(p.height));
  for (int32_t y = 0; y < p.height; ++y)
    rows[size_t(y)] = const_cast<png_bytep>(p.pixels.data()) + size_t(y) * size_t(p.bytesPerRow);
  png.clear();
  const bool ok = WriteRows(s, info, p, &png, rows.data());
  png_destroy_write_struct(&s, &info);
  return ok;
}

bool DecodePng(const uint8_t* data, size_t size, Picture& picture) {
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  png_structp s = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = s ? png_create_info_struct(s) : nullptr;
  if (!info) {
    png_destroy_read_struct(&s, nullptr, nullptr);
    return false;
  }
  Reader reader{data, size, 0};
  png_uint_32 w = 0, h = 0;
  int depth = 0;
  bool ok = ReadHeader(s, info, &reader, &w, &h, &depth) && (depth == 8 || depth == 16);
  const uint64_t rowBytes = uint64_t(w) * 4 * uint64_t(depth / 8);
  ok = ok && w && h && rowBytes * h <= kMaxBytes;
  std::vector<png_bytep> rows;
  if (ok) {
    picture.width = int32_t(w);
    picture.height = int32_t(h);
    picture.bitsPerComponent = depth;
    picture.bytesPerRow = int32_t(rowBytes);
    picture.pixels.assign(size_t(rowBytes * h), 0);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = picture.pixels.data() + size_t(y) * rowBytes;
    ok = ReadRows(s, rows.data());
  }
  png_destroy_read_struct(&s, &info, nullptr);
  return ok;
}

}  // namespace vxclipboard
