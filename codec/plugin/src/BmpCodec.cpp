// Windows bitmaps, read and written by the codec itself: uncompressed and
// bit-field files of 1 to 32 bits per pixel, bottom-up or top-down.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Containers.h"

namespace vxcodec {
namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened to uint32_t before it is shifted, since p[3] << 24 on a plain int would
// overflow from 0x80 up.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One channel of a bit-field pixel scaled to 8 bits.
struct BitField {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // Takes the mask as one run of set bits: shift counts the zeros below it, bits its length, so
  // 0x7C00 gives shift 10 and bits 5. A zero mask has to return early, because the first loop ends
  // only at a set bit; bits then stays 0, which Get reads as an absent channel.
  void Set(uint32_t m) {
    mask = m;
    shift = 0;
    bits = 0;
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  uint8_t Get(uint32_t px, uint8_t absent) const {
    if (!bits) return absent;
    const uint32_t v = (px & mask) >> shift;
    const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    // Adding max / 2 rounds to nearest. With 5 bits, max is 31: 31 becomes 255 and 16 becomes
    // (4080 + 15) / 31 = 132. The product is 64-bit because a wide mask times 255 does not fit in
    // 32.
    return uint8_t((uint64_t(v) * 255 + max / 2) / max);
  }
};

enum { kFileHeader = 14 };

// ReadHeader checks the layout against the file size and keeps it in the members; ReadPixels then
// indexes the bytes without bounds checks of its own, so it must follow a ReadHeader that returned
// 0. The span and palette_ point into the caller's bytes, which must outlive the reader.
class BmpReader final : public ImageReader {
 public:
  explicit BmpReader(ByteSpan bytes) : bytes_(bytes) {}

  int32_t ReadHeader(ImageHeader* header) override {
    const uint8_t* p = bytes_.data;
    if (bytes_.size < kFileHeader + 12 || p[0] != 'B' || p[1] != 'M') return VXCODEC_DECODE_ERROR;
    pixelOffset_ = Le32(p + 10);
    const uint32_t infoSize = Le32(p + 14);
    // At least 26 bytes are present here, so the subtraction cannot wrap.
    if (infoSize < 12 || infoSize > bytes_.size - kFileHeader) return VXCODEC_DECODE_ERROR;
    const uint8_t* info = p + kFileHeader;
    // 64-bit, so that neither negating a height of -2147483648 nor multiplying two 31-bit sizes
    // overflows.
    int64_t w, h;
    uint32_t compression = 0, colours = 0;
    // The 12-byte header has 16-bit sizes and three-byte palette entries; compression and colours
    // stay 0, which selects uncompressed pixels and a full palette.
    if (infoSize == 12) {
      w = Le16(info + 4);
      h = int16_t(Le16(info + 6));
      bits_ = Le16(info + 10);
      paletteEntry_ = 3;
    } else {
      if (infoSize < 40) return VXCODEC_DECODE_ERROR;
      w = int32_t(Le32(info + 4));
      h = int32_t(Le32(info + 8));
      bits_ = Le16(info + 14);
      compression = Le32(info + 16);
      colours = Le32(info + 32);
      paletteEntry_ = 4;
    }
    topDown_ = h < 0;
    h = h < 0 ? -h : h;
    if (w <= 0 || h <= 0 || w * h > kMaxPixels) return VXCODEC_DECODE_ERROR;
    if (compression == 3 || compression == 6) {
      // Masks follow a 40-byte header, or sit inside a V4/V5 header.
      if (bits_ != 16 && bits_ != 32) return VXCODEC_DECODE_ERROR;
      if (bytes_.size < kFileHeader + 40 + 12) return VXCODEC_DECODE_ERROR;
      red_.Set(Le32(info + 40));
      green_.Set(Le32(info + 44));
      blue_.Set(Le32(info + 48));
      // Without this mask alpha_ stays empty and pixels come out opaque. The size test covers the
      // four bytes at info + 52, which the check above does not reach.
      if ((infoSize >= 56 || compression == 6) && bytes_.size >= kFileHeader + 56)
        alpha_.Set(Le32(info + 52));
    } else if (compression == 0) {
      // Uncompressed files carry no masks, so the fixed 5-5-5 and 8-8-8 ones apply; the spare top
      // bits are not read as alpha.
      if (bits_ == 16) {
        red_.Set(0x7C00); green_.Set(0x03E0); blue_.Set(0x001F);
      } else if (bits_ == 32) {
        red_.Set(0x00FF0000); green_.Set(0x0000FF00); blue_.Set(0x000000FF);
      }
    } else {
      return VXCODEC_DECODE_ERROR;  // run-length and embedded JPEG/PNG bitmaps
    }
    if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32)
      return VXCODEC_DECODE_ERROR;
    if (bits_ <= 8) {
      const uint32_t maxColours = 1u << bits_;
      // A count of 0 means the full palette, and one above the maximum is cut to it: 300 colours
      // at 8 bits become 256.
      paletteSize_ = colours == 0 || colours > maxColours ? maxColours : colours;
      const uint64_t paletteStart = uint64_t(kFileHeader) + infoSize +
                                    (compression == 3 && infoSize == 40 ? 12 : 0);
      if (paletteStart + uint64_t(paletteSize_) * paletteEntry_ > bytes_.size)
        return VXCODEC_DECODE_ERROR;
      palette_ = p + paletteStart;
    }
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
    // bytes of which 9 are used.
    rowBytes_ = ((uint64_t(w) * bits_ + 31) / 32) * 4;
    // Every row must be there: a cut-off file is an error, not a partial image.
    if (pixelOffset_ > bytes_.size || rowBytes_ * uint64_t(h) > bytes_.size - pixelOffset_)
      return VXCODEC_DECODE_ERROR;
    header_.width = int(w);
    header_.height = int(h);
    header_.bitsPerChannel = 8;
    *header = header_;
    return 0;
  }

  int32_t ReadPixels(const Frame& target) override {
    if (target.width != header_.width || target.height != header_.height)
      return VXCODEC_DECODE_ERROR;
    std::vector<uint8_t> line;
    try {
      line.resize(size_t(target.width) * 4);
    } catch (const std::bad_alloc&) {
      return VXCODEC_OUT_OF_MEMORY;
    }
    for (int y = 0; y < target.height; ++y) {
      // Target rows run top to bottom, so a bottom-up file of 3 rows is read in the order 2, 1, 0.
      const int fileRow = topDown_ ? y : target.height - 1 - y;
      const uint8_t* src = bytes_.data + pixelOffset_ + rowBytes_ * uint64_t(fileRow);
      uint8_t* out = line.data();
      for (int x = 0; x < target.width; ++x, out += 4) {
        if (bits_ <= 8) {
          const int perByte = 8 / bits_;
          // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0.
          const int shift = 8 - bits_ * (x % perByte + 1);
          const uint32_t index = (src[x / perByte] >> shift) & ((1u << bits_) - 1);
          // A short palette can leave indexes without an entry; they become black instead of
          // reading past the table.
          if (index < paletteSize_) {
            const uint8_t* entry = palette_ + size_t(index) * paletteEntry_;
            out[0] = entry[0]; out[1] = entry[1]; out[2] = entry[2];
          } else {
            out[0] = out[1] = out[2] = 0;
          }
          out[3] = 255;
        } else if (bits_ == 24) {
          std::memcpy(out, src + size_t(x) * 3, 3);
          out[3] = 255;
        } else {
          const uint32_t px = bits_ == 16 ? Le16(src + size_t(x) * 2) : Le32(src + size_t(x) * 4);
          // The staging row is blue, green, red, alpha, the byte order that palette entries and
          // 24-bit pixels already have in the file.
          out[0] = blue_.Get(px, 0);
          out[1] = green_.Get(px, 0);
          out[2] = red_.Get(px, 0);
          out[3] = alpha_.Get(px, 255);
        }
      }
      ConvertRow(line.data(), PixelLayout{4, 1}, target.Row(y), target.layout,
                 target.width);
    }
    return 0;
  }

 private:
  ByteSpan bytes_;
  uint32_t pixelOffset_ = 0;
  int bits_ = 0;
  bool topDown_ = false;
  int paletteEntry_ = 4;
  uint32_t paletteSize_ = 0;
  const uint8_t* palette_ = nullptr;
  uint64_t rowBytes_ = 0;
  BitField red_, green_, blue_, alpha_;
};

}  // namespace

std::unique_ptr<ImageReader> MakeBmpReader(ByteSpan bytes) {
  return std::make_unique<BmpReader>(bytes);
}

// Grey as 8-bit palette images, colour as 24-bit, colour with alpha as 32-bit
// with a V4 header that names the alpha mask. Samples are 8 bits.
int32_t EncodeBmp(const Frame& source, const EncodeSettings& s, OutBuffer* out) {
  // One- and two-channel layouts are both written as a single grey channel.
  const int channels = s.layout.channels <= 2 ? 1 : s.layout.channels;
  const PixelLayout fileLayout{channels, 1};
  const int bits = channels * 8;
  const uint32_t infoSize = channels == 4 ? 108 : 40;
  const uint32_t paletteBytes = channels == 1 ? 256 * 4 : 0;
  const uint64_t rowBytes = ((uint64_t(source.width) * bits + 31) / 32) * 4;
  // Pixels start at 14 + 40 + 1024 = 1078 for grey, 54 for colour and 122 for colour with alpha.
  const uint64_t offset = kFileHeader + infoSize + paletteBytes;
  const uint64_t total = offset + rowBytes * uint64_t(source.height);
  // The file size and pixel offset are 32-bit fields, so a larger file cannot be described.
  if (total > 0xFFFFFFFFu) return VXCODEC_ENCODE_ERROR;
  if (!out->Resize(size_t(total))) return VXCODEC_OUT_OF_MEMORY;
  uint8_t* p = out->data();
  // Resize leaves new bytes unspecified; clearing here lets the code below skip fields that are
  // zero, including the fourth byte of palette entries.
  std::memset(p, 0, size_t(offset));
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 2, uint32_t(total));
  Put32(p + 10, uint32_t(offset));
  uint8_t* info = p + kFileHeader;
  Put32(info, infoSize);
  Put32(info + 4, uint32_t(source.width));
  Put32(info + 8, uint32_t(source.height));  // bottom-up, as most readers expect
  Put16(info + 12, 1);
  Put16(info + 14, uint32_t(bits));
  Put32(info + 16, channels == 4 ? 3 : 0);
  Put32(info + 20, uint32_t(rowBytes * uint64_t(source.height)));
  Put32(info + 24, 2835);  // 72 dpi in pixels per metre
  Put32(info + 28, 2835);
  if (channels == 1) Put32(info + 32, 256);
  if (channels == 4) {
    Put32(info + 40, 0x00FF0000);
    Put32(info + 44, 0x0000FF00);
    Put32(info + 48, 0x000000FF);
    Put32(info + 52, 0xFF000000);
    Put32(info + 56, 0x73524742);  // 'sRGB'
  }
  for (uint32_t i = 0; i < paletteBytes / 4; ++i) {
    uint8_t* entry = p + kFileHeader + infoSize + i * 4;
    entry[0] = entry[1] = entry[2] = uint8_t(i);
  }
  for (int y = 0; y < source.height; ++y) {
    // Source row 0 goes last in the file, matching the positive height in the header.
    uint8_t* row = p + offset + rowBytes * uint64_t(source.height - 1 - y);
    const size_t used = size_t(source.width) * channels;
    ConvertRow(source.Row(y), source.layout, row, fileLayout, source.width);
    // Clears the row padding, which would otherwise carry leftover memory into the file. A grey
    // row 5 pixels wide takes 8 bytes, 3 of them padding.
    std::memset(row + used, 0, size_t(rowBytes) - used);
  }
  return 0;
}

}  // namespace vxcodec
