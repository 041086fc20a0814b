// PNG round trips at both depths, the size caps and damaged data; the
// library holders every coder takes. JPEG decoding is checked through the
// image-file stand-in (modules/support/tests).
#include <vector>

#include <gtest/gtest.h>

#include "platform/PngJpeg.h"
#include "platform/PngJpegErrors.h"

#include <jerror.h>

namespace {

using vxpngjpeg::RgbaImage;

std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, int bits) {
  std::vector<const uint8_t*> rows;
  const size_t rowBytes = size_t(w) * 4 * size_t(bits / 8);
  for (uint32_t y = 0; y < h; ++y) rows.push_back(pixels.data() + y * rowBytes);
  std::vector<uint8_t> png;
  EXPECT_TRUE(vxpngjpeg::EncodePng(rows.data(), w, h, bits, 6, [&](const uint8_t* b, size_t n) {
    png.insert(png.end(), b, b + n);
    return true;
  }));
  return png;
}

TEST(PngJpeg, PngRoundTripsAtBothDepths) {
  for (int bits : {8, 16}) {
    const uint32_t w = 37, h = 23;
    std::vector<uint8_t> pixels(size_t(w) * h * 4 * size_t(bits / 8));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + 3);
    const std::vector<uint8_t> png = Encode(pixels, w, h, bits);
    for (bool readEnd : {false, true}) {
      vxpngjpeg::DecodeLimits limits;
      limits.readEnd = readEnd;
      RgbaImage image;
      ASSERT_TRUE(vxpngjpeg::DecodePng(png.data(), png.size(), limits, &image)) << bits;
      EXPECT_EQ(image.width, w);
      EXPECT_EQ(image.height, h);
      EXPECT_EQ(image.bitsPerComponent, bits);
      EXPECT_EQ(image.pixels, pixels) << bits;
    }
  }
}

TEST(PngJpeg, RefusesWhatIsTooLargeOrDamaged) {
  std::vector<uint8_t> pixels(64 * 32 * 4, 0x80);
  const std::vector<uint8_t> png = Encode(pixels, 64, 32, 8);
  RgbaImage image;
  vxpngjpeg::DecodeLimits narrow;
  narrow.maxSide = 63;
  EXPECT_FALSE(vxpngjpeg::DecodePng(png.data(), png.size(), narrow, &image));
  vxpngjpeg::DecodeLimits small;
  small.maxBytes = 64 * 32 * 4 - 1;
  EXPECT_FALSE(vxpngjpeg::DecodePng(png.data(), png.size(), small, &image));
  EXPECT_TRUE(image.pixels.empty()) << "memory taken before the cap was checked";
  const vxpngjpeg::DecodeLimits limits;
  for (size_t cut : {size_t(4), size_t(40), png.size() / 2})
    EXPECT_FALSE(vxpngjpeg::DecodePng(png.data(), cut, limits, &image)) << cut;
  EXPECT_FALSE(vxpngjpeg::DecodeJpeg(png.data(), png.size(), limits, &image));
  EXPECT_FALSE(vxpngjpeg::EncodePng(nullptr, 1, 1, 8, -1, [](const uint8_t*, size_t) { return true; }));
  // A sink that fails stops the encode.
  std::vector<const uint8_t*> rows(32, pixels.data());
  EXPECT_FALSE(vxpngjpeg::EncodePng(rows.data(), 64, 32, 8, -1,
                                    [](const uint8_t*, size_t) { return false; }));
}

// Non-null when libpng's read of the file's start jumped back, nullptr when
// it read a header. No object with a destructor lives
// here: the jump passes over this frame.
const char* PngSignatureJumps(vxpngjpeg::PngReadHandles* h, vxpngjpeg::PngMemory* memory) {
  if (setjmp(png_jmpbuf(h->png))) return "jumped";
  png_set_read_fn(h->png, memory, vxpngjpeg::PngReadMemory);
  png_read_info(h->png, h->info);
  return nullptr;
}

// The libjpeg message code that ended a header read, or 0 when it did not end.
int JpegHeaderJumps(vxpngjpeg::JpegDecompressor* d, const uint8_t* data, size_t size) {
  if (setjmp(d->err.jump)) return d->err.pub.msg_code;
  d->Create();
  jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d->cinfo, TRUE);
  return 0;
}

// Each holder is destroyed whether or not it made its library object, and a
// library error in what it made comes back to the caller's jump (libjpeg's own
// handler would end the process).
TEST(PngJpeg, LibraryHoldersJumpOnErrorsAndDestroyWhatTheyMade) {
  { vxpngjpeg::PngReadHandles unused; }
  { vxpngjpeg::PngWriteHandles unused; }
  { vxpngjpeg::JpegDecompressor unused; }
  { vxpngjpeg::JpegCompressor unused; }
  vxpngjpeg::PngWriteHandles writer;
  EXPECT_TRUE(writer.Create());
  EXPECT_TRUE(writer.png && writer.info);

  // Too short for a signature, ten bytes of neither format, and a JPEG
  // start with nothing after it.
  const struct {
    std::vector<uint8_t> bytes;
    int jpegCode;
  } cases[] = {{{0, 1, 2}, JERR_NO_SOI},
               {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, JERR_NO_SOI},
               {{0xFF, 0xD8}, JERR_NO_IMAGE}};
  for (const auto& c : cases) {
    vxpngjpeg::PngReadHandles reader;
    ASSERT_TRUE(reader.Create());
    vxpngjpeg::PngMemory memory;
    memory.data = c.bytes.data();
    memory.size = c.bytes.size();
    EXPECT_NE(PngSignatureJumps(&reader, &memory), nullptr) << c.bytes.size();
    vxpngjpeg::JpegDecompressor decompressor;
    EXPECT_EQ(JpegHeaderJumps(&decompressor, c.bytes.data(), c.bytes.size()), c.jpegCode)
        << c.bytes.size();
    EXPECT_TRUE(decompressor.created);
  }
  vxpngjpeg::JpegDecompressor empty;
  EXPECT_EQ(JpegHeaderJumps(&empty, nullptr, 0), JERR_INPUT_EMPTY);
}

}  // namespace
