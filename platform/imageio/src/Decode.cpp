// Decoding the first image of a PNG or JPEG file. Both libraries report
// errors by longjmp: everything a decoder owns lives in a heap state whose
// pointer is set before setjmp and never changed after it.
#include "ImageRecords.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vximageio {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Pixel memory for a decoded image of four components, or false when the
// size is beyond what an image may hold.
bool Allocate(Image& image, uint32_t width, uint32_t height, int bitsPerComponent, uint32_t alpha) {
  if (width == 0 || height == 0 || width > INT32_MAX / 8 || height > INT32_MAX) return false;
  PixelLayout& l = image.layout;
  l.width = int32_t(width);
  l.height = int32_t(height);
  l.bitsPerComponent = bitsPerComponent;
  l.bitsPerPixel = bitsPerComponent * 4;
  l.bytesPerRow = int32_t(width) * (l.bitsPerPixel / 8);
  l.bitmapInfo = alpha;
  if (!IsSupportedLayout(l)) return false;
  image.pixels.assign(uint64_t(l.bytesPerRow) * height, 0);
  return true;
}

// ---- PNG ----

struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::shared_ptr<Image> image = std::make_shared<Image>();
  std::unique_ptr<png_bytep[]> rows;
  ~PngState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

ImageRef DecodePng(FILE* file) {
  const auto state = std::make_unique<PngState>();
  PngState* s = state.get();
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!s->png) return nullptr;
  s->info = png_create_info_struct(s->png);
  if (!s->info) return nullptr;
  if (setjmp(png_jmpbuf(s->png))) return nullptr;

  png_init_io(s->png, file);
  png_set_user_limits(s->png, 1u << 20, 1u << 20);
  png_read_info(s->png, s->info);
  const png_uint_32 width = png_get_image_width(s->png, s->info);
  const png_uint_32 height = png_get_image_height(s->png, s->info);
  const int depth = png_get_bit_depth(s->png, s->info);
  const int colour = png_get_color_type(s->png, s->info);

  png_set_expand(s->png);  // palette and low-depth grey to 8 bits, tRNS to alpha
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s->png);
  const bool hasAlpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(s->png, s->info, PNG_INFO_tRNS);
  const int bits = depth == 16 ? 16 : 8;
  if (!hasAlpha) png_set_add_alpha(s->png, bits == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  if (bits == 16) png_set_swap(s->png);  // file order is big-endian; components are host order
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);

  Image& image = *s->image;
  if (!Allocate(image, width, height, bits, kAlphaLast)) return nullptr;
  if (png_get_rowbytes(s->png, s->info) != png_size_t(image.layout.bytesPerRow)) return nullptr;
  s->rows.reset(new png_bytep[height]);
  for (png_uint_32 y = 0; y < height; ++y)
    s->rows[y] = image.pixels.data() + uint64_t(y) * image.layout.bytesPerRow;
  png_read_image(s->png, s->rows.get());
  png_read_end(s->png, nullptr);
  return s->image;
}

// ---- JPEG ----

struct JpegState {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jmp_buf jump{};
  bool created = false;
  std::shared_ptr<Image> image = std::make_shared<Image>();
  ~JpegState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

void JpegError(j_common_ptr cinfo) {
  auto* s = static_cast<JpegState*>(cinfo->client_data);
  longjmp(s->jump, 1);
}
void JpegMessage(j_common_ptr, int) {}

ImageRef DecodeJpeg(FILE* file) {
  const auto state = std::make_unique<JpegState>();
  JpegState* s = state.get();
  s->cinfo.err = jpeg_std_error(&s->err);
  s->err.error_exit = JpegError;
  s->err.emit_message = JpegMessage;
  s->cinfo.client_data = s;
  if (setjmp(s->jump)) return nullptr;

  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  jpeg_stdio_src(&s->cinfo, file);
  jpeg_read_header(&s->cinfo, TRUE);
  s->cinfo.out_color_space = JCS_EXT_RGBA;  // opaque: the fourth byte is 0xFF
  jpeg_start_decompress(&s->cinfo);
  Image& image = *s->image;
  if (s->cinfo.output_components != 4 ||
      !Allocate(image, s->cinfo.output_width, s->cinfo.output_height, 8, kAlphaNoneSkipLast))
    return nullptr;
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW row = image.pixels.data() + uint64_t(s->cinfo.output_scanline) * image.layout.bytesPerRow;
    jpeg_read_scanlines(&s->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&s->cinfo);
  return s->image;
}

}  // namespace

ImageRef DecodeImageFile(const std::string& path) {
  File file(fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  unsigned char magic[8] = {};
  const size_t got = fread(magic, 1, sizeof magic, file.get());
  rewind(file.get());
  if (got == sizeof magic && png_sig_cmp(magic, 0, sizeof magic) == 0) return DecodePng(file.get());
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return DecodeJpeg(file.get());
  return nullptr;
}

}  // namespace vximageio
