// PNG through libpng: transforms let libpng hand over B G R (A) rows of the
// target's depth directly.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "Containers.h"
#include "platform/PngJpeg.h"
#include "platform/PngJpegErrors.h"

namespace vxcodec {
namespace {

// Largest ancillary chunk read (text, profiles, palettes of suggestions).
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t(64) << 20;

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// libpng allocates (and zeroes) a chunk's whole declared length before it
// reads the data, and its own size cap is only a warning while reading. The
// whole file is in memory, so a chunk header is checked here, before libpng
// sees it: larger than the cap, or longer than the bytes left, ends the read.
// Image data is streamed, never held whole: a file cut inside it keeps its
// header readable and fails when its pixels are read.
void CheckChunkHeader(png_structp png, const uint8_t* header, size_t left) {
  const png_uint_32 length = Be32(header);
  if (std::memcmp(header + 4, "IDAT", 4) == 0) return;
  if (length > kMaxChunkBytes) png_error(png, "chunk data is too large");
  if (size_t(length) + 4 > left) png_error(png, "chunk longer than the file");
}

// The shared memory reader, with each chunk header checked as it is read.
void ReadFromSpan(png_structp png, png_bytep out, png_size_t count) {
  vxpngjpeg::PngReadMemory(png, out, count);
  const auto* src = static_cast<const vxpngjpeg::PngMemory*>(png_get_io_ptr(png));
  if (count == 8 && (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_HDR)
    CheckChunkHeader(png, out, src->size - src->offset);
}

// libpng reports errors by longjmp (the shared handles: errors jump,
// warnings are dropped): the functions that call it keep no objects with
// destructors between setjmp and the calls.
class PngReader final : public ImageReader, private vxpngjpeg::PngReadHandles {
 public:
  explicit PngReader(ByteSpan bytes) {
    src_.data = bytes.data;
    src_.size = bytes.size;
  }

  int32_t ReadHeader(ImageHeader* header) override {
    if (!vxpngjpeg::IsPng(src_.data, src_.size)) return VXCODEC_DECODE_ERROR;
    if (!Create()) return VXCODEC_OUT_OF_MEMORY;
    if (setjmp(png_jmpbuf(png))) return VXCODEC_DECODE_ERROR;
    png_set_read_fn(png, &src_, ReadFromSpan);
    png_set_user_limits(png, 1u << 20, 1u << 20);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || int64_t(w) * h > kMaxPixels) return VXCODEC_DECODE_ERROR;
    header_.width = int(w);
    header_.height = int(h);
    header_.bitsPerChannel = png_get_bit_depth(png, info);
    *header = header_;
    return 0;
  }

  int32_t ReadPixels(const Frame& target) override {
    // Grey from colour is the codec's own conversion of B G R rows (the one
    // grey of every format), not libpng's, which works in linear light when
    // the file names its gamma or colour space.
    const int type = png_get_color_type(png, info);
    greyFromColour_ = target.layout.channels == 1 && (type & PNG_COLOR_MASK_COLOR) != 0;
    staged_ = {3, png_get_bit_depth(png, info) == 16 ? 2 : 1};
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    try {
      rows_.resize(size_t(target.height));
      if (greyFromColour_) {
        const size_t rowBytes = size_t(target.width) * size_t(staged_.BytesPerPixel());
        stage_.resize(rowBytes * (interlaced ? size_t(target.height) : 1));
        for (int y = 0; y < target.height; ++y)
          rows_[size_t(y)] = stage_.data() + (interlaced ? rowBytes * size_t(y) : 0);
      }
    } catch (const std::bad_alloc&) {
      return VXCODEC_OUT_OF_MEMORY;
    }
    if (!greyFromColour_)
      for (int y = 0; y < target.height; ++y) rows_[size_t(y)] = target.Row(y);
    return Decode(target, interlaced);
  }

  bool IccProfile(std::vector<uint8_t>* icc) override {
    if (!png || setjmp(png_jmpbuf(png))) return false;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (!png_get_iCCP(png, info, &name, &compression, &profile, &length) || !profile)
      return false;
    icc->assign(profile, profile + length);
    return true;
  }

 private:
  int32_t Decode(const Frame& target, bool interlaced) {
    if (setjmp(png_jmpbuf(png))) return VXCODEC_DECODE_ERROR;
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const PixelLayout& want = greyFromColour_ ? staged_ : target.layout;
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
      if (want.channels == 4) png_set_tRNS_to_alpha(png);
      else png_set_strip_alpha(png);
    }
    if (want.sampleBytes == 1) {
      png_set_scale_16(png);  // rounds, as the other 16-to-8 paths do
    } else {
      png_set_expand_16(png);
      png_set_swap(png);  // PNG samples are big-endian
    }
    const bool colour = (type & PNG_COLOR_MASK_COLOR) != 0;
    if (want.channels == 1) {
      if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    } else {
      if (!colour) png_set_gray_to_rgb(png);
      png_set_bgr(png);
      if (want.channels == 4) png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
      else if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(target.width) * want.BytesPerPixel())
      return VXCODEC_DECODE_ERROR;
    if (!greyFromColour_) {
      png_read_image(png, rows_.data());
    } else if (interlaced) {
      png_read_image(png, rows_.data());
      for (int y = 0; y < target.height; ++y)
        ConvertRow(rows_[size_t(y)], staged_, target.Row(y), target.layout, target.width);
    } else {
      for (int y = 0; y < target.height; ++y) {
        png_read_row(png, stage_.data(), nullptr);
        ConvertRow(stage_.data(), staged_, target.Row(y), target.layout, target.width);
      }
    }
    png_read_end(png, nullptr);
    return 0;
  }

  vxpngjpeg::PngMemory src_;
  std::vector<png_bytep> rows_;
  // Members, so that libpng's longjmp leaves nothing to destroy on the way.
  bool greyFromColour_ = false;
  PixelLayout staged_;
  std::vector<uint8_t> stage_;  // B G R rows of grey-from-colour decodes
};

void WriteToBuffer(png_structp png, png_bytep data, png_size_t count) {
  if (!static_cast<OutBuffer*>(png_get_io_ptr(png))->Append(data, count)) png_error(png, "memory");
}

struct PngWriter : vxpngjpeg::PngWriteHandles {
  std::vector<uint8_t> scratch;
  bool convert = false;  // a member, so longjmp cannot clobber it

  int32_t Run(const Frame& src, const EncodeSettings& s, OutBuffer* out) {
    const PixelLayout& to = s.layout;
    convert = to != src.layout;
    if (convert) {
      try {
        scratch.resize(size_t(src.width) * to.BytesPerPixel());
      } catch (const std::bad_alloc&) {
        return VXCODEC_OUT_OF_MEMORY;
      }
    }
    if (!Create()) return VXCODEC_OUT_OF_MEMORY;
    if (setjmp(png_jmpbuf(png))) return VXCODEC_ENCODE_ERROR;
    png_set_write_fn(png, out, WriteToBuffer, nullptr);
    const int level = s.quality >= 1 && s.quality <= 9 ? s.quality : 6;
    png_set_compression_level(png, level);
    const int type = to.channels == 1 ? PNG_COLOR_TYPE_GRAY
                     : to.channels == 3 ? PNG_COLOR_TYPE_RGB
                                        : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, png_uint_32(src.width), png_uint_32(src.height), to.sampleBytes * 8,
                 type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (s.icc && !s.icc->empty())
      png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, s.icc->data(),
                   png_uint_32(s.icc->size()));
    png_write_info(png, info);
    if (to.channels >= 3) png_set_bgr(png);
    if (to.sampleBytes == 2) png_set_swap(png);
    for (int y = 0; y < src.height; ++y) {
      png_bytep row = src.Row(y);
      if (convert) {
        ConvertRow(row, src.layout, scratch.data(), to, src.width);
        row = scratch.data();
      }
      png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return 0;
  }
};

}  // namespace

std::unique_ptr<ImageReader> MakePngReader(ByteSpan bytes) {
  return std::make_unique<PngReader>(bytes);
}

int32_t EncodePng(const Frame& source, const EncodeSettings& settings, OutBuffer* out) {
  PngWriter writer;
  return writer.Run(source, settings, out);
}

}  // namespace vxcodec
