// Both libraries report errors by longjmp: everything a decoder or encoder
// owns lives in a heap state whose pointer is set before setjmp and never
// changed after it, and the functions that call setjmp hold nothing with a
// destructor of its own.
#include "platform/PngJpeg.h"

#include <cstring>
#include <memory>

#include "platform/PngJpegErrors.h"

#include <jerror.h>  // the warning codes, after jpeglib.h

namespace vxpngjpeg {
namespace {

// Pixel memory for the image, or false when it is beyond the limits.
bool Allocate(RgbaImage* image, uint32_t width, uint32_t height, int bits,
              const DecodeLimits& limits) {
  // Both sides are tested before anything is multiplied. With the default maxSide of 65536, 16-bit
  // pixels come to at most 65536 * 8 * 65536 = 2^35 bytes, far within 64 bits.
  if (width == 0 || height == 0 || width > limits.maxSide || height > limits.maxSide)
    return false;
  // The fields are set before the byte cap is tested because RowBytes reads them. When maxBytes
  // refuses, the image already carries the new size but its earlier pixels, so only the return
  // value tells whether it may be used.
  image->width = width;
  image->height = height;
  image->bitsPerComponent = bits;
  const uint64_t bytes = image->RowBytes() * height;
  if (bytes > limits.maxBytes) return false;
  image->pixels.assign(size_t(bytes), 0);
  return true;
}

// ---- PNG ----

struct PngReadState : PngReadHandles {
  // libpng keeps a pointer to this reader, so it has to stay in place until reading ends.
  PngMemory reader;
  // One pointer per row into the image's pixels. It is held here and not in ReadPng so that a jump
  // cannot leak it.
  std::unique_ptr<png_bytep[]> rows;
};

bool ReadPng(PngReadState* s, const DecodeLimits& limits, RgbaImage* image) {
  // An error in the libpng calls below comes back here. DecodePng then destroys the state,
  // whatever stage the read had reached.
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_read_fn(s->png, &s->reader, PngReadMemory);
  // Makes png_read_info fail on a header with a side over the cap, well before Allocate is
  // reached.
  png_set_user_limits(s->png, limits.maxSide, limits.maxSide);
  png_read_info(s->png, s->info);
  const int colour = png_get_color_type(s->png, s->info);
  png_set_expand(s->png);  // palette and low-depth grey to 8 bits, tRNS to alpha
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(s->png);
  // The depth is still the file's own here, since png_read_update_info has not run: 1, 2 and 4
  // count as not wide because png_set_expand brings them to 8.
  const bool wide = png_get_bit_depth(s->png, s->info) == 16;
  // A tRNS chunk already becomes the fourth channel through png_set_expand, so the opaque filler
  // is added only when the file has neither that nor an alpha channel.
  const bool hasAlpha =
      (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(s->png, s->info, PNG_INFO_tRNS);
  if (!hasAlpha) png_set_add_alpha(s->png, wide ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  if (wide) png_set_swap(s->png);  // the file's big-endian components to host order
  // Lets png_read_image go over the rows once per pass of an interlaced file and merge the passes
  // in place.
  png_set_interlace_handling(s->png);
  // From here on the getters describe the transformed rows, not the file's. The transforms must be
  // set before this call, and the checks of depth, channels and row size must follow it.
  png_read_update_info(s->png, s->info);
  const int bits = png_get_bit_depth(s->png, s->info);
  if (png_get_channels(s->png, s->info) != 4 || (bits != 8 && bits != 16)) return false;
  if (!Allocate(image, png_get_image_width(s->png, s->info),
                png_get_image_height(s->png, s->info), bits, limits))
    return false;
  // The row pointers lie RowBytes apart and libpng writes its own row size at each, so the two
  // must agree. A 16-bit row 37 pixels wide is 37 * 4 * 2 = 296 bytes in both.
  if (png_get_rowbytes(s->png, s->info) != png_size_t(image->RowBytes())) return false;
  s->rows.reset(new png_bytep[image->height]);
  for (uint32_t y = 0; y < image->height; ++y)
    s->rows[y] = image->pixels.data() + uint64_t(y) * image->RowBytes();
  png_read_image(s->png, s->rows.get());
  if (limits.readEnd) png_read_end(s->png, nullptr);
  return true;
}

struct PngWriteState : PngWriteHandles {
  // Borrowed from the caller of EncodePngRows, which returns only after the encode has ended.
  const ByteSink* sink = nullptr;
};

// A sink's false becomes a libpng error, which jumps to WritePng's setjmp. The sink has returned
// by then, so the jump skips no destructor.
void WriteBytes(png_structp png, png_bytep in, png_size_t n) {
  auto* s = static_cast<PngWriteState*>(png_get_io_ptr(png));
  if (!(*s->sink)(in, n)) png_error(png, "write failed");
}
// Given to libpng in place of its default flush, which would take the io pointer for a FILE.
void NoFlush(png_structp) {}

bool WritePng(PngWriteState* s, const PngRowSource& rows, uint32_t width, uint32_t height,
              int bits, const PngEncoding& encoding) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_write_fn(s->png, s, WriteBytes, NoFlush);
  png_set_IHDR(s->png, s->info, width, height, bits,
               encoding.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A negative level leaves libpng's own default, while 0 is passed on and stores the data
  // uncompressed.
  if (encoding.level >= 0) png_set_compression_level(s->png, encoding.level);
  if (encoding.upFilter) png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(s->png, s->info);
  if (bits == 16) png_set_swap(s->png);  // host order to the file's big-endian
  // One pass from the top down: the file has no interlacing.
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = rows(y);
    // Ends the encode through the same jump as a failed sink. Bytes already handed to the sink
    // stay there, so after a false result it may hold the start of a PNG.
    if (!row) png_error(s->png, "no row");
    png_write_row(s->png, row);
  }
  png_write_end(s->png, nullptr);
  return true;
}

// ---- JPEG ----

// A drawing's wish for the decode; none for a plain decode.
struct JpegForDrawing {
  const DrawnSize* drawnSize = nullptr;
  // Both stay 0 when the header could not be read.
  uint32_t width = 0, height = 0;  // the JPEG's own size
  bool bgra = false;
};

// The smallest scale n/8 whose output covers drawnWidth × drawnHeight (n 8
// at the most), set in `cinfo` with its output size.
void ScaleToCover(jpeg_decompress_struct* cinfo, uint32_t drawnWidth, uint32_t drawnHeight) {
  cinfo->scale_denom = 8;
  // For 64 x 48 drawn at 17 x 12, n = 2 gives 16 x 12, too narrow, and n = 3 gives 24 x 18, which
  // is taken. When no scale covers the size, as with 99 x 40, the loop ends with n = 8 set, the
  // JPEG's full size.
  for (unsigned n = 1; n <= 8; ++n) {
    cinfo->scale_num = n;
    // The output size follows scale_num only through this call, which needs the header to have
    // been read.
    jpeg_calc_output_dimensions(cinfo);
    if (cinfo->output_width >= drawnWidth && cinfo->output_height >= drawnHeight) return;
  }
}

bool ReadJpeg(JpegDecompressor* s, const uint8_t* data, size_t size, const DecodeLimits& limits,
              JpegForDrawing* drawing, RgbaImage* image) {
  // Set before Create, as making the decompressor can itself raise an error.
  if (setjmp(s->err.jump)) return false;
  s->Create();
  // The bytes are not copied, so `data` must stay valid until decoding ends.
  jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s->cinfo, TRUE);
  // Has to follow jpeg_read_header, which sets a default output colour space.
  s->cinfo.out_color_space = JCS_EXT_RGBA;  // opaque: the fourth byte is 0xFF
  if (drawing) {
    const uint32_t width = s->cinfo.image_width, height = s->cinfo.image_height;
    drawing->width = width;
    drawing->height = height;
    // The whole picture's size answers to the limits, as in a full decode
    // (Allocate's test for its 4-byte pixels).
    if (width == 0 || height == 0 || width > limits.maxSide || height > limits.maxSide ||
        uint64_t(width) * 4 * height > limits.maxBytes)
      return false;
    // Starting from the full size means that a callback that writes nothing gets the plain decode.
    uint32_t drawnWidth = width, drawnHeight = height;
    (*drawing->drawnSize)(width, height, &drawnWidth, &drawnHeight);
    // One smaller side is enough. 63 x 48 out of 64 x 48 still needs n = 8, since 7/8 gives only
    // 56 columns, yet the result is B G R with `bgra` true.
    if (drawnWidth < width || drawnHeight < height) {
      drawing->bgra = true;
      s->cinfo.out_color_space = JCS_EXT_BGRA;
      ScaleToCover(&s->cinfo, drawnWidth, drawnHeight);
    }
  }
  jpeg_start_decompress(&s->cinfo);
  // The output size is the scaled one by now, so only the reduced picture takes memory: 8 x 6
  // pixels, 192 bytes, for a 64 x 48 JPEG drawn at 1 x 1.
  if (s->cinfo.output_components != 4 ||
      !Allocate(image, s->cinfo.output_width, s->cinfo.output_height, 8, limits))
    return false;
  // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out anew on each
  // turn.
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW row = image->pixels.data() + uint64_t(s->cinfo.output_scanline) * image->RowBytes();
    jpeg_read_scanlines(&s->cinfo, &row, 1);
  }
  if (limits.readEnd) jpeg_finish_decompress(&s->cinfo);
  return true;
}

struct JpegBgrState : JpegDecompressor {
  const JpegRowMemory* memory = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  // Holds for every early exit until a later step replaces it, so a jump out of the header read
  // reports kUnreadable.
  JpegBgrResult result = JpegBgrResult::kUnreadable;
};

void ReadJpegBgr(JpegBgrState* s, const uint8_t* data, size_t size, const DecodeLimits& limits) {
  if (setjmp(s->err.jump)) return;  // s->result says how far it came
  s->Create();
  jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s->cinfo, TRUE);
  // This is the colour space stored in the file, as opposed to the one asked for in
  // out_color_space.
  const J_COLOR_SPACE space = s->cinfo.jpeg_color_space;
  if (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_YCbCr) {
    s->result = JpegBgrResult::kOtherColour;
    return;
  }
  s->cinfo.out_color_space = JCS_EXT_BGR;
  // Gives the output size before decompression starts, so that the caller's memory can be asked
  // for, or refused, first.
  jpeg_calc_output_dimensions(&s->cinfo);
  const uint32_t width = s->cinfo.output_width, height = s->cinfo.output_height;
  const uint64_t stride = JpegBgrStride(width);
  // The byte cap counts the padding too: 5 x 3 pixels take 16 * 3 = 48 bytes, not 45.
  if (width == 0 || height == 0 || width > limits.maxSide || height > limits.maxSide ||
      stride * height > limits.maxBytes)
    return;
  s->width = width;
  s->height = height;
  // Asked for once, after the checks have passed. The memory stays the caller's and is never freed
  // here.
  uint8_t* rows = (*s->memory)(width, height, stride);
  if (!rows) {
    s->result = JpegBgrResult::kNoMemory;
    return;
  }
  // Set ahead of the decode, so that a jump from any call below reports a failed decode and not an
  // unreadable header.
  s->result = JpegBgrResult::kDecodeFailed;
  jpeg_start_decompress(&s->cinfo);
  if (s->cinfo.output_components != 3) return;
  while (s->cinfo.output_scanline < height) {
    JSAMPROW row = rows + uint64_t(s->cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&s->cinfo, &row, 1);
  }
  if (limits.readEnd) jpeg_finish_decompress(&s->cinfo);
  // Data that is cut short raises only a warning: libjpeg fills in the rest and the loop still
  // ends normally. dataLost is what tells such rows from good ones, and it is read last so that
  // warnings from jpeg_finish_decompress count as well.
  if (!s->err.dataLost) s->result = JpegBgrResult::kDecoded;
}

}  // namespace

// The handlers cast `cinfo->err` back to JpegErrors, which works only while `pub` is its first
// member. jpeg_std_error fills in the whole table, so it must run before the handlers are
// replaced.
void InstallJpegErrors(JpegErrors* errors) {
  jpeg_std_error(&errors->pub);
  // libjpeg expects this handler not to return, and its standard one ends the process.
  errors->pub.error_exit = [](j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
  };
  errors->pub.emit_message = [](j_common_ptr cinfo, int level) {
    // Warnings come with level -1; 0 and above are trace messages.
    if (level >= 0) return;
    auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
    // Truncation and resynchronisation leave grey or shifted blocks;
    // extraneous bytes between markers and similar notices do not touch the
    // pixels.
    switch (err->pub.msg_code) {
      case JWRN_JPEG_EOF:
      case JWRN_HIT_MARKER:
      case JWRN_MUST_RESYNC:
      case JWRN_NOT_SEQUENTIAL:
      case JWRN_BOGUS_PROGRESSION:
        err->dataLost = true;
        break;
      default:
        break;
    }
  };
  errors->pub.output_message = [](j_common_ptr) {};
}

void PngReadMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* m = static_cast<PngMemory*>(png_get_io_ptr(png));
  // `offset` never passes `size`, so the subtraction cannot wrap, as `offset + count` could. With
  // size 10 and offset 8, a request for 4 exceeds the 2 left, and png_error does not return to the
  // copy.
  if (count > m->size - m->offset) png_error(png, "truncated");
  std::memcpy(out, m->data + m->offset, count);
  m->offset += count;
}

void PngErrorJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngIgnore(png_structp, png_const_charp) {}

png_structp PngCreate(PngDirection direction) {
  // The version string lets libpng refuse a library that does not match the headers; the result is
  // then null, as when memory runs out.
  return direction == PngDirection::kRead
             ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorJump, PngIgnore)
             : png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorJump, PngIgnore);
}

void PngDestroy(PngDirection direction, png_structp* png, png_infop* info) {
  // Copes with a holder that is only partly made: a missing info struct is passed as none, and
  // libpng does nothing for a null `*png`.
  png_infopp infoOrNone = *info ? info : nullptr;
  if (direction == PngDirection::kRead) png_destroy_read_struct(png, infoOrNone, nullptr);
  else png_destroy_write_struct(png, infoOrNone);
}

bool IsPng(const uint8_t* data, size_t size) {
  return data && size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

bool IsJpeg(const uint8_t* data, size_t size) {
  // The start-of-image marker and the first byte of the marker after it, so the two bytes FF D8
  // alone are not enough.
  return data && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodePng(const uint8_t* data, size_t size, const DecodeLimits& limits, RgbaImage* image) {
  if (!image || !IsPng(data, size)) return false;
  // Owned by this frame, which calls no setjmp, so the state is destroyed normally even when
  // ReadPng was left by a jump.
  const auto state = std::make_unique<PngReadState>();
  PngReadState* s = state.get();
  if (!s->Create()) return false;
  s->reader.data = data;
  s->reader.size = size;
  return ReadPng(s, limits, image);
}

bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeLimits& limits, RgbaImage* image) {
  if (!image || !IsJpeg(data, size)) return false;
  const auto state = std::make_unique<JpegDecompressor>();
  JpegDecompressor* s = state.get();
  return ReadJpeg(s, data, size, limits, nullptr, image);
}

bool DecodeJpegForDrawing(const uint8_t* data, size_t size, const DecodeLimits& limits, const DrawnSize& drawnSize,
                          RgbaImage* image, uint32_t* width, uint32_t* height, bool* bgra) {
  if (!image || !drawnSize || !IsJpeg(data, size)) return false;
  const auto state = std::make_unique<JpegDecompressor>();
  JpegDecompressor* s = state.get();
  JpegForDrawing drawing;
  drawing.drawnSize = &drawnSize;
  const bool decoded = ReadJpeg(s, data, size, limits, &drawing, image);
  // Written on failure too: a picture refused for its size still reports that size. Only the
  // argument check above returns without touching them.
  if (width) *width = drawing.width;
  if (height) *height = drawing.height;
  if (bgra) *bgra = drawing.bgra;
  return decoded;
}

JpegBgrResult DecodeJpegBgr(const uint8_t* data, size_t size, const DecodeLimits& limits,
                            const JpegRowMemory& memory, uint32_t* width, uint32_t* height) {
  if (!memory || !IsJpeg(data, size)) return JpegBgrResult::kUnreadable;
  const auto state = std::make_unique<JpegBgrState>();
  JpegBgrState* s = state.get();
  s->memory = &memory;
  ReadJpegBgr(s, data, size, limits);
  if (width) *width = s->width;
  if (height) *height = s->height;
  return s->result;
}

bool EncodePng(const uint8_t* const* rows, uint32_t width, uint32_t height, int bitsPerComponent,
               int level, const ByteSink& sink) {
  PngEncoding encoding;
  encoding.level = level;
  return EncodePng(rows, width, height, bitsPerComponent, encoding, sink);
}

bool EncodePng(const uint8_t* const* rows, uint32_t width, uint32_t height, int bitsPerComponent,
               const PngEncoding& encoding, const ByteSink& sink) {
  if (!rows) return false;
  // Capturing the bare pointer is enough, since the rows are read before this call returns.
  return EncodePngRows([rows](uint32_t y) { return rows[y]; }, width, height, bitsPerComponent, encoding, sink);
}

bool EncodePngRows(const PngRowSource& rows, uint32_t width, uint32_t height, int bitsPerComponent,
                   const PngEncoding& encoding, const ByteSink& sink) {
  if (!rows || !sink || width == 0 || height == 0 ||
      (bitsPerComponent != 8 && bitsPerComponent != 16))
    return false;
  const auto state = std::make_unique<PngWriteState>();
  PngWriteState* s = state.get();
  s->sink = &sink;
  if (!s->Create()) return false;
  return WritePng(s, rows, width, height, bitsPerComponent, encoding);
}

}  // namespace vxpngjpeg
