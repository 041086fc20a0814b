/*
 * Checks how the MacUtil image functions turn raw pixels into images, save them as PNG and load
 * files back as images or bitmap contexts. Most tests start from one small premultiplied picture,
 * send it through a file in a temporary folder and compare bytes or colours with values worked out
 * by hand. The fixture points HOME at that folder for the length of a test, because a relative
 * file name is saved under HOME. PNG files are mostly made by the save function itself, while the
 * JPEG is written straight through libjpeg so that its decoding is checked against a separate
 * encoder.
 */
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/MacImage.h"
#include "TestHarness.h"

namespace {

using vximageio::PixelLayout;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// 3 × 2 pixels, B G R A premultiplied: opaque colours, one half-transparent
// pixel and one fully transparent one.
const uint8_t kBgra[2][3][4] = {
    {{10, 20, 30, 255}, {200, 100, 0, 255}, {60, 40, 20, 128}},
    {{0, 0, 0, 0}, {255, 255, 255, 255}, {1, 2, 3, 255}},
};

// A row of the picture takes 3 × 4 = 12 bytes, so rowBytes must be at least 12 or the last copy
// runs past the buffer. With 16, each row ends in four bytes of 0xEE that must never turn up as a
// pixel.
std::vector<uint8_t> RawPicture(int32_t rowBytes) {
  std::vector<uint8_t> raw(size_t(rowBytes) * 2, 0xEE);  // padding past each row's pixels
  for (int y = 0; y < 2; ++y) std::memcpy(raw.data() + y * rowBytes, kBgra[y], sizeof kBgra[y]);
  return raw;
}

// Steps by the image's own row length, not by width × pixel size, so it also works on padded rows:
// pixel (2, 1) with 16-byte rows and 32-bit pixels is at 1 × 16 + 2 × 4 = 24. Nothing checks x and
// y, and the pointer is good only while the image keeps its pixels.
const uint8_t* PixelAt(const vximageio::Image& image, int x, int y) {
  const PixelLayout& l = image.layout;
  return image.pixels.data() + size_t(y) * l.bytesPerRow + size_t(x) * (l.bitsPerPixel / 8);
}

class MacImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string before setenv, which may invalidate what getenv returned.
    // Unset and empty are told apart by hadHome_, so that TearDown can bring back either state.
    const char* home = getenv("HOME");
    savedHome_ = home ? home : "";
    hadHome_ = home != nullptr;
    setenv("HOME", (dir_ / "home").c_str(), 1);
    // Saving makes no folders, so home must exist before a test saves a bare file name into it.
    vxtest::WriteFile(dir_ / "home/.keep", "");
  }
  void TearDown() override {
    if (hadHome_)
      setenv("HOME", savedHome_.c_str(), 1);
    else
      unsetenv("HOME");
  }
  // The raw bytes are a local that dies on return, so this relies on the conversion copying them,
  // which the first test checks.
  MacUtil::ImageRef Picture() {
    const std::vector<uint8_t> raw = RawPicture(16);
    MacUtil::ImageRef image;
    MacUtil::ConvRawDataAsCGImage(raw.data(), 3, 2, 16, 8, image);
    return image;
  }

  vxtest::TempDir dir_;

 private:
  std::string savedHome_;
  bool hadHome_ = false;
};

TEST_F(MacImageTest, RawDataIsCopiedAsPremultipliedBgra) {
  std::vector<uint8_t> raw = RawPicture(16);
  MacUtil::ImageRef image;
  MacUtil::ConvRawDataAsCGImage(raw.data(), 3, 2, 16, 8, image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->layout.bitsPerPixel, 32);
  EXPECT_EQ(image->layout.bitmapInfo, vximageio::kAlphaPremultipliedFirst | vximageio::kByteOrder32Little);
  // Overwriting the source shows that the image holds its own bytes. The second pixel compared
  // lies in row 1, so it is right only if the four padding bytes of row 0 were stepped over.
  std::memset(raw.data(), 0x55, raw.size());
  EXPECT_EQ(std::memcmp(PixelAt(*image, 0, 0), kBgra[0][0], 4), 0);
  EXPECT_EQ(std::memcmp(PixelAt(*image, 2, 1), kBgra[1][2], 4), 0);

  // One argument is wrong in each entry: zero width, negative height, a row of 11 bytes where 3
  // pixels need 12, depths of 5 and 32 bits, and a negative row length.
  struct Bad {
    int32_t w, h, rowBytes, bits;
  } bad[] = {{0, 2, 16, 8}, {3, -1, 16, 8}, {3, 2, 11, 8}, {3, 2, 16, 5}, {3, 2, 16, 32}, {3, 2, -16, 8}};
  for (const Bad& b : bad) {
    // Starts out holding a valid image, so a null afterwards means the call cleared it and did not
    // just leave it alone.
    MacUtil::ImageRef none = image;
    MacUtil::ConvRawDataAsCGImage(raw.data(), b.w, b.h, b.rowBytes, b.bits, none);
    EXPECT_EQ(none, nullptr) << b.w << "x" << b.h << " row " << b.rowBytes << " bits " << b.bits;
  }
  MacUtil::ConvRawDataAsCGImage(nullptr, 3, 2, 16, 8, image);
  EXPECT_EQ(image, nullptr);
}

TEST_F(MacImageTest, PngWrittenAndReadBack) {
  const std::string path = dir_ / "out.png";
  MacUtil::SaveImageAsPNG(Picture(), path.c_str());
  MacUtil::ImageRef back;
  MacUtil::LoadImage(path.c_str(), back);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->layout.width, 3);
  EXPECT_EQ(back->layout.height, 2);
  EXPECT_EQ(back->layout.bitsPerComponent, 8);
  EXPECT_EQ(back->layout.bitmapInfo, vximageio::kAlphaLast);  // R G B A, straight
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint8_t* in = kBgra[y][x];
      const uint8_t* out = PixelAt(*back, x, y);
      EXPECT_EQ(out[3], in[3]) << x << "," << y;
      // The source is B G R A and the file R G B A, hence 2 - c. Red of pixel (2, 0) is stored as
      // 20 at alpha 128, so the file should hold 20 × 255 / 128 = 39.84, that is 40. Rounding to
      // nearest is off by at most 0.5, which the 0.51 allows.
      for (int c = 0; c < 3; ++c) {
        // Straight colour = premultiplied ÷ alpha; nothing at alpha 0.
        const double expected = in[3] ? in[2 - c] * 255.0 / in[3] : 0.0;
        EXPECT_NEAR(out[c], expected, 0.51) << x << "," << y << " component " << c;
      }
    }
  }
}

// An image whose fourth component is unused is written as an R G B file
// (colour type 2) and reads back as the same colours, opaque, whatever its
// component order and depth; the padding past each row is not written.
TEST_F(MacImageTest, ImagesWithoutAlphaAreWrittenAsRgb) {
  const uint8_t rgb[2][3][3] = {{{1, 2, 3}, {250, 128, 7}, {0, 255, 64}}, {{9, 8, 7}, {33, 66, 99}, {200, 0, 100}}};
  // A little-endian 32-bit layout reverses the four components in memory: x R G B is stored as B G
  // R x, which puts R in slot 2, G in 1 and B in 0.
  struct Case {
    const char* name;
    uint32_t info;
    int bits;
    int slot[3];  // where R, G and B lie within a pixel, in components
  } cases[] = {
      {"x R G B little-endian (B G R x)", vximageio::kAlphaNoneSkipFirst | vximageio::kByteOrder32Little, 8, {2, 1, 0}},
      {"x R G B", vximageio::kAlphaNoneSkipFirst, 8, {1, 2, 3}},
      {"R G B x", vximageio::kAlphaNoneSkipLast, 8, {0, 1, 2}},
      {"R G B x little-endian (x B G R)", vximageio::kAlphaNoneSkipLast | vximageio::kByteOrder32Little, 8, {3, 2, 1}},
      {"16-bit R G B x", vximageio::kAlphaNoneSkipLast, 16, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bytes = c.bits / 8;
    // The five extra bytes make rows of 17 bytes at 8 bits and 29 at 16 bits. At 16 bits the
    // second row therefore starts at an odd address offset, which is why samples are moved with
    // memcpy and not through a uint16_t pointer.
    PixelLayout layout{3, 2, c.bits, 4 * c.bits, 3 * 4 * bytes + 5, c.info};
    // The fill stays in the unused component and the padding, so either one reaching the file
    // would show up as a wrong colour or alpha.
    std::vector<uint8_t> raw(size_t(layout.bytesPerRow) * 2, 0x5A);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 3; ++k) {
          // Multiplying by 257 widens 8 bits to the full 16-bit range: 0 stays 0, 128 becomes
          // 32896 and 255 becomes 65535. For 8-bit cases the copy below takes just the first byte
          // of v, which is the low one on a little-endian machine.
          const uint16_t v = uint16_t(rgb[y][x][k] * (bytes == 2 ? 257 : 1));
          std::memcpy(raw.data() + y * layout.bytesPerRow + (x * 4 + c.slot[k]) * bytes, &v, size_t(bytes));
        }
    const std::string path = dir_ / "opaque.png";
    MacUtil::SaveImageAsPNG(vximageio::CreateImage(layout, raw.data()), path.c_str());
    const std::string file = vxtest::ReadFile(path);
    // Bytes 24 and 25 must exist before they are read: 8 of signature, 4 of chunk length, 4 of
    // chunk type and 4 each for width and height come first.
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file[24], char(c.bits));  // IHDR: bit depth, then colour type
    EXPECT_EQ(file[25], 2);
    MacUtil::ImageRef back;
    MacUtil::LoadImage(path.c_str(), back);
    ASSERT_NE(back, nullptr);
    // The loop below steps by the case's sample size, so another depth would make it read the
    // wrong bytes; hence the assertion.
    ASSERT_EQ(back->layout.bitsPerComponent, c.bits);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 4; ++k) {
          // Zeroed so that a one-byte copy leaves the high byte clear. The fourth component must
          // come back as full alpha although the source held filler there.
          uint16_t v = 0;
          std::memcpy(&v, PixelAt(*back, x, y) + k * bytes, size_t(bytes));
          EXPECT_EQ(v, k < 3 ? rgb[y][x][k] * (bytes == 2 ? 257 : 1) : (bytes == 2 ? 65535 : 255))
              << x << "," << y << " component " << k;
        }
  }
}

TEST_F(MacImageTest, SixteenBitPixelsSurviveAPngRoundTrip) {
  std::vector<uint16_t> raw(4 * 4 * 2);
  // Every fourth sample is full alpha, so converting between premultiplied and straight changes
  // nothing and the bytes can be compared exactly. The others wrap at 16 bits: sample 16 is 16 ×
  // 4099 + 7 = 65591, stored as 55. Its two bytes differ, so a swapped byte order would be
  // noticed.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = (i % 4 == 3) ? 65535 : uint16_t(i * 4099 + 7);
  MacUtil::ImageRef image;
  MacUtil::ConvRawDataAsCGImage(raw.data(), 4, 2, 32, 16, image);
  ASSERT_NE(image, nullptr);
  const std::string path = dir_ / "deep.png";
  MacUtil::SaveImageAsPNG(image, path.c_str());
  MacUtil::ImageRef back;
  MacUtil::LoadImage(path.c_str(), back);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->layout.bitsPerComponent, 16);
  // Must hold before memcmp, which reads that many bytes from both buffers: 32 samples of 2 bytes,
  // 64 in all, with no row padding.
  ASSERT_EQ(back->pixels.size(), raw.size() * 2);
  EXPECT_EQ(std::memcmp(back->pixels.data(), raw.data(), back->pixels.size()), 0);
}

TEST_F(MacImageTest, ContextsOfEightAndSixteenBits) {
  const std::string path = dir_ / "src.png";
  MacUtil::SaveImageAsPNG(Picture(), path.c_str());
  MacUtil::ImageRef source;
  MacUtil::LoadImage(path.c_str(), source);
  ASSERT_NE(source, nullptr);

  MacUtil::ContextRef eight;
  MacUtil::LoadImage(path.c_str(), eight, false);
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(eight->layout.bitsPerComponent, 8);
  EXPECT_EQ(eight->layout.bytesPerRow, source->layout.bytesPerRow);
  // The first two pixels are opaque, so premultiplying the file's straight colours gives back the
  // original bytes exactly.
  EXPECT_EQ(std::memcmp(eight->pixels.data(), kBgra[0][0], 4), 0);  // B G R A again
  EXPECT_EQ(std::memcmp(eight->pixels.data() + 4, kBgra[0][1], 4), 0);

  MacUtil::ContextRef deep;
  MacUtil::LoadImage(path.c_str(), deep, true);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->layout.bitsPerComponent, 16);
  EXPECT_EQ(deep->layout.bytesPerRow, 2 * source->layout.bytesPerRow);
  EXPECT_EQ(deep->layout.bitmapInfo, vximageio::kAlphaPremultipliedLast);
  for (int x = 0; x < 2; ++x) {  // the opaque pixels: each 8-bit value v becomes v × 257
    uint16_t rgba[4];
    // A pixel now takes 4 × 2 = 8 bytes, in R G B A order, so the B G R A source is indexed
    // backwards. Red 30 of the first pixel becomes 30 × 257 = 7710.
    std::memcpy(rgba, deep->pixels.data() + 8 * x, sizeof rgba);
    const uint8_t* bgra = kBgra[0][x];
    EXPECT_EQ(rgba[0], bgra[2] * 257);
    EXPECT_EQ(rgba[1], bgra[1] * 257);
    EXPECT_EQ(rgba[2], bgra[0] * 257);
    EXPECT_EQ(rgba[3], 65535);
  }

  const std::string again = dir_ / "context.png";
  MacUtil::SaveContextAsPNG(eight, again.c_str());
  MacUtil::ImageRef reread;
  MacUtil::LoadImage(again.c_str(), reread);
  ASSERT_NE(reread, nullptr);
  // The half-transparent pixel has to survive too: straight red 40 at alpha 128 premultiplies to
  // 20.08, kept as 20, and 20 goes back to 39.84, written as 40 again.
  EXPECT_EQ(reread->pixels, source->pixels);
}

TEST_F(MacImageTest, WhereFilesAreWritten) {
  const MacUtil::ImageRef image = Picture();
  MacUtil::SaveImageAsPNG(image, "debug.png");
  EXPECT_TRUE(Exists(dir_ / "home/debug.png"));
  const std::string nonAscii = dir_ / "\xc3\xa9t\xc3\xa9.png";  // named as given, in UTF-8
  MacUtil::SaveImageAsPNG(image, nonAscii.c_str());
  EXPECT_TRUE(Exists(nonAscii));

  // A composed path has room for 1,023 bytes: one byte more and nothing is
  // written, not even under a cut name.
  const std::string home = dir_ / "home";
  // Folders of 101 bytes are added until the path reaches 900. The last one starts from at most
  // 899, so the result is at most 1,000 and at least 23 bytes stay free for the file name.
  std::string rel;
  while (home.size() + 1 + rel.size() < 900) rel += std::string(100, 'd') + "/";
  // Creates the long chain of folders, so that a failed save can't be put down to a missing
  // folder.
  vxtest::WriteFile(home + "/" + rel + ".keep", "");
  const size_t room = 1023 - (home.size() + 1 + rel.size());
  // The name is room - 4 letters plus ".png", which brings the whole path to exactly 1,023 bytes;
  // the next one comes to 1,024.
  const std::string fits = rel + std::string(room - 4, 'f') + ".png";
  const std::string tooLong = rel + std::string(room - 3, 'g') + ".png";
  MacUtil::SaveImageAsPNG(image, fits.c_str());
  EXPECT_TRUE(Exists(home + "/" + fits));
  MacUtil::SaveImageAsPNG(image, tooLong.c_str());
  EXPECT_FALSE(Exists(home + "/" + tooLong));
  EXPECT_FALSE(Exists(home + "/" + tooLong.substr(0, tooLong.size() - 1)));

  MacUtil::SaveImageAsPNG(image, (dir_ / "no/such/folder/x.png").c_str());
  EXPECT_FALSE(Exists(dir_ / "no"));
  // TearDown restores HOME even after this. The save with a bare name then has no folder to go to,
  // and the test asks just that the call returns.
  unsetenv("HOME");
  MacUtil::SaveImageAsPNG(image, "nohome.png");
  MacUtil::SaveImageAsPNG(nullptr, (dir_ / "null.png").c_str());
  EXPECT_FALSE(Exists(dir_ / "null.png"));
}

TEST_F(MacImageTest, UndecodableFilesGiveNothing) {
  vxtest::WriteFile(dir_ / "text.png", "not an image at all");
  const std::string good = dir_ / "good.png";
  MacUtil::SaveImageAsPNG(Picture(), good.c_str());
  const std::string png = vxtest::ReadFile(good);
  vxtest::WriteFile(dir_ / "cut.png", png.substr(0, png.size() / 2));
  // Starts with the bytes that mark a JPEG, so the file passes for one until its contents are
  // read. The space ends the last hex escape.
  vxtest::WriteFile(dir_ / "cut.jpg", "\xFF\xD8\xFF\xE0 truncated");
  for (const char* name : {"missing.png", "text.png", "cut.png", "cut.jpg"}) {
    // Both outputs go in non-null, so the null results prove that a failed load clears what the
    // caller held.
    MacUtil::ImageRef image = Picture();
    MacUtil::LoadImage((dir_ / name).c_str(), image);
    EXPECT_EQ(image, nullptr) << name;
    MacUtil::ContextRef context = std::make_shared<vximageio::BitmapContext>();
    MacUtil::LoadImage((dir_ / name).c_str(), context, true);
    EXPECT_EQ(context, nullptr) << name;
  }
  MacUtil::ImageRef image;
  MacUtil::LoadImage(nullptr, image);
  EXPECT_EQ(image, nullptr);
}

TEST_F(MacImageTest, JpegFilesDecodeOpaque) {
  const std::string path = dir_ / "flat.jpg";
  {
    // The inner block closes the file before it is loaded; until then part of it may still sit in
    // the stdio buffer.
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it. The size and colour space below must in turn precede jpeg_set_defaults, which
    // picks its settings from the input colour space.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = 16;
    cinfo.image_height = 8;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(16 * 3);
    for (int x = 0; x < 16; ++x) {
      row[3 * x] = 200;
      row[3 * x + 1] = 100;
      row[3 * x + 2] = 50;
    }
    // jpeg_write_scanlines advances next_scanline, which ends the loop after 8 rows. The same row
    // buffer serves for all of them because the picture is one flat colour.
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW p = row.data();
      jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    fclose(f);
  }
  MacUtil::ImageRef image;
  MacUtil::LoadImage(path.c_str(), image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->layout.width, 16);
  EXPECT_EQ(image->layout.height, 8);
  EXPECT_EQ(image->layout.bitmapInfo, vximageio::kAlphaNoneSkipLast);
  const uint8_t* p = PixelAt(*image, 5, 3);
  // JPEG is lossy even for a flat colour, so a few levels of difference are accepted.
  EXPECT_NEAR(p[0], 200, 3);
  EXPECT_NEAR(p[1], 100, 3);
  EXPECT_NEAR(p[2], 50, 3);

  MacUtil::ContextRef context;
  MacUtil::LoadImage(path.c_str(), context, false);
  ASSERT_NE(context, nullptr);
  // Byte 4 × 5 + 3 = 23 is the fourth component of pixel 5 in the top row.
  EXPECT_EQ(context->pixels[4 * 5 + 3], 255);  // opaque
}

}  // namespace
