// PNG round trips at both depths, the size caps and damaged data; the
// library holders every coder takes; the JPEG decode into blue-green-red
// rows. The R G B A JPEG decoding is checked through the image-file
// stand-in (support/tests).
#include <cstdlib>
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
  // So does a row source that has no row to give; rows are asked for in order.
  std::vector<uint32_t> asked;
  const vxpngjpeg::PngRowSource source = [&](uint32_t y) -> const uint8_t* {
    asked.push_back(y);
    return y < 5 ? pixels.data() : nullptr;
  };
  EXPECT_FALSE(vxpngjpeg::EncodePngRows(source, 64, 32, 8, vxpngjpeg::PngEncoding(),
                                        [](const uint8_t*, size_t) { return true; }));
  EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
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

// A flat JPEG of one colour (R G B, or C M Y K when `cmyk`) in memory.
std::vector<uint8_t> FlatJpeg(uint32_t w, uint32_t h, const std::vector<uint8_t>& colour, bool cmyk = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = cmyk ? 4 : 3;
  cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row;
  for (uint32_t x = 0; x < w; ++x) row.insert(row.end(), colour.begin(), colour.end());
  for (uint32_t y = 0; y < h; ++y) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

TEST(PngJpeg, JpegIntoBlueGreenRedRows) {
  // Width 5: rows of 15 pixel bytes padded to 16; the padding is left.
  const std::vector<uint8_t> jpeg = FlatJpeg(5, 3, {200, 100, 40});
  EXPECT_EQ(vxpngjpeg::JpegBgrStride(5), 16u);
  std::vector<uint8_t> rows(16 * 3, 0xAB);
  uint32_t asked = 0, w = 0, h = 0;
  const vxpngjpeg::JpegRowMemory memory = [&](uint32_t mw, uint32_t mh, uint64_t stride) {
    ++asked;
    EXPECT_EQ(mw, 5u);
    EXPECT_EQ(mh, 3u);
    EXPECT_EQ(stride, 16u);
    return rows.data();
  };
  ASSERT_EQ(vxpngjpeg::DecodeJpegBgr(jpeg.data(), jpeg.size(), {}, memory, &w, &h),
            vxpngjpeg::JpegBgrResult::kDecoded);
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(h, 3u);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const uint8_t* p = &rows[size_t(y) * 16 + size_t(x) * 3];
      EXPECT_NEAR(p[0], 40, 6);
      EXPECT_NEAR(p[1], 100, 6);
      EXPECT_NEAR(p[2], 200, 6);
    }
    EXPECT_EQ(rows[size_t(y) * 16 + 15], 0xAB);
  }
}

TEST(PngJpeg, JpegForDrawingTakesTheSmallestScaleThatCoversTheDrawnSize) {
  // 64 x 48: the scales n/8 give 8 x 6, 16 x 12, 24 x 18, ... 64 x 48.
  const std::vector<uint8_t> jpeg = FlatJpeg(64, 48, {200, 100, 40});
  struct Case {
    uint32_t drawnWidth, drawnHeight, width, height;
    bool bgra;
  };
  const Case cases[] = {
      {16, 12, 16, 12, true},  {17, 12, 24, 18, true},  {8, 30, 40, 30, true}, {1, 1, 8, 6, true},
      {63, 48, 64, 48, true},  {64, 48, 64, 48, false}, {99, 99, 64, 48, false},
  };
  for (const Case& c : cases) {
    vxpngjpeg::RgbaImage image;
    uint32_t w = 0, h = 0;
    bool bgra = !c.bgra;
    const vxpngjpeg::DrawnSize drawn = [&](uint32_t fw, uint32_t fh, uint32_t* dw, uint32_t* dh) {
      EXPECT_EQ(fw, 64u);
      EXPECT_EQ(fh, 48u);
      *dw = c.drawnWidth;
      *dh = c.drawnHeight;
    };
    ASSERT_TRUE(vxpngjpeg::DecodeJpegForDrawing(jpeg.data(), jpeg.size(), {}, drawn, &image, &w, &h, &bgra))
        << c.drawnWidth << " x " << c.drawnHeight;
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    EXPECT_EQ(bgra, c.bgra);
    EXPECT_EQ(image.width, c.width) << c.drawnWidth << " x " << c.drawnHeight;
    EXPECT_EQ(image.height, c.height) << c.drawnWidth << " x " << c.drawnHeight;
    ASSERT_EQ(image.pixels.size(), size_t(c.width) * c.height * 4);
    // B G R A when drawn smaller, R G B and 0xFF otherwise.
    const uint8_t* p = &image.pixels[image.pixels.size() / 2];
    EXPECT_NEAR(p[c.bgra ? 2 : 0], 200, 6);
    EXPECT_NEAR(p[1], 100, 6);
    EXPECT_NEAR(p[c.bgra ? 0 : 2], 40, 6);
    EXPECT_EQ(p[3], 255);
  }
  // The limits hold for the whole picture, however small it is drawn.
  vxpngjpeg::DecodeLimits limits;
  limits.maxSide = 63;
  vxpngjpeg::RgbaImage image;
  const vxpngjpeg::DrawnSize tiny = [](uint32_t, uint32_t, uint32_t* dw, uint32_t* dh) { *dw = *dh = 1; };
  EXPECT_FALSE(vxpngjpeg::DecodeJpegForDrawing(jpeg.data(), jpeg.size(), limits, tiny, &image, nullptr, nullptr,
                                               nullptr));
  limits.maxSide = 64;
  limits.maxBytes = 64 * 48 * 4 - 1;
  EXPECT_FALSE(vxpngjpeg::DecodeJpegForDrawing(jpeg.data(), jpeg.size(), limits, tiny, &image, nullptr, nullptr,
                                               nullptr));
  const std::vector<uint8_t> damaged(jpeg.begin(), jpeg.begin() + 20);
  EXPECT_FALSE(vxpngjpeg::DecodeJpegForDrawing(damaged.data(), damaged.size(), {}, tiny, &image, nullptr, nullptr,
                                               nullptr));
}

TEST(PngJpeg, JpegIntoRowsSaysWhyItStopped) {
  using R = vxpngjpeg::JpegBgrResult;
  const std::vector<uint8_t> whole = FlatJpeg(64, 64, {10, 20, 30});
  // Cut two bytes into the scan: the header reads, the pixels do not.
  size_t scan = 0;
  while (scan + 1 < whole.size() && !(whole[scan] == 0xFF && whole[scan + 1] == 0xDA)) ++scan;
  ASSERT_LT(scan + 16, whole.size());
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(scan + 2 + 12 + 2));
  const std::vector<uint8_t> cmyk = FlatJpeg(8, 8, {0, 0, 0, 0}, true);
  const std::vector<uint8_t> text = {'n', 'o', 't'};
  vxpngjpeg::DecodeLimits small;
  small.maxSide = 32;
  struct Case {
    const char* what;
    const std::vector<uint8_t>* data;
    vxpngjpeg::DecodeLimits limits;
    bool giveMemory;
    R result;
    bool memoryAsked;
  };
  const Case cases[] = {
      {"not a JPEG", &text, {}, true, R::kUnreadable, false},
      {"beyond the limits", &whole, small, true, R::kUnreadable, false},
      {"four channels", &cmyk, {}, true, R::kOtherColour, false},
      {"no memory", &whole, {}, false, R::kNoMemory, true},
      {"cut short", &cut, {}, true, R::kDecodeFailed, true},
  };
  std::vector<uint8_t> rows(vxpngjpeg::JpegBgrStride(64) * 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool asked = false;
    const vxpngjpeg::JpegRowMemory memory = [&](uint32_t, uint32_t, uint64_t) {
      asked = true;
      return c.giveMemory ? rows.data() : nullptr;
    };
    EXPECT_EQ(vxpngjpeg::DecodeJpegBgr(c.data->data(), c.data->size(), c.limits, memory, nullptr, nullptr),
              c.result);
    EXPECT_EQ(asked, c.memoryAsked);
  }
}

}  // namespace
