// Detection, decoding of every format and bytes per pixel against the
// libraries' own decodes, reduced sizes, and bad input.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "CodecFixtures.h"
#include "Containers.h"
#include "JpegEntropy.h"
#include "codec/VxCodecInternal.h"
#include "codec/VxMetadata.h"
#include "TestHarness.h"

using namespace codectest;

namespace {

void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out->push_back(uint8_t(v >> shift));
}

// A PNG chunk as stored: length, type, data and the CRC of type and data.
void AppendChunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data,
                 uint32_t declaredLength) {
  PutBe32(png, declaredLength);
  const size_t start = png->size();
  png->insert(png->end(), type, type + 4);
  png->insert(png->end(), data.begin(), data.end());
  PutBe32(png, uint32_t(crc32(0, png->data() + start, uInt(png->size() - start))));
}

// Signature and the header chunk of a 1 x 1 8-bit RGB image: 33 bytes.
std::vector<uint8_t> PngStart() {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  AppendChunk(&png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}, 13);
  return png;
}

// The PNG with `chunks` (type, data) placed right after its header chunk.
std::vector<uint8_t> WithChunks(const std::vector<uint8_t>& png,
                                const std::vector<std::pair<const char*, std::vector<uint8_t>>>& chunks) {
  std::vector<uint8_t> out(png.begin(), png.begin() + 33);
  for (const auto& c : chunks) AppendChunk(&out, c.first, c.second, uint32_t(c.second.size()));
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

// A little-endian grey 8-bit TIFF that declares w x h pixels and holds one
// strip of one byte: enough for a header read.
std::vector<uint8_t> TiffOfSize(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const uint32_t entries[][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 8},   {259, 3, 1},
                                 {262, 3, 1}, {273, 4, 0}, {278, 4, 1}, {279, 4, 1}};
  const uint32_t count = sizeof(entries) / sizeof(entries[0]);
  const uint32_t strip = 8 + 2 + count * 12 + 4;
  put16(count);
  for (const auto& e : entries) {
    put16(e[0]), put16(e[1]), put32(1);
    put32(e[0] == 273 ? strip : e[2]);
  }
  put32(0);
  out.push_back(0x80);
  return out;
}

class CodecDecode : public ::testing::Test {
 protected:
  LoadedCodec plugin;
  IImageCodec* codec = plugin.codec;
  vxtest::TempDir dir;

  // Decodes bytes held in memory into a buffer of w × h × bpp with guard
  // bytes behind it; the guards must survive.
  HRESULT DecodeMemory(const std::vector<uint8_t>& file, int format, int w, int h, int bpp,
                       std::vector<uint8_t>* pixels, tagDecodeParam* request = nullptr) {
    const size_t size = size_t(w) * h * bpp;
    std::vector<uint8_t> buffer(size + 64, 0xA5);
    tagImageData target = Record(buffer, w, h, bpp);
    target.nSize = int64_t(size);
    tagDecodeParam fallback = Request(format, w, h, bpp);
    HRESULT r = codec->Decode(file.data(), file.size(), request ? request : &fallback, &target);
    for (size_t i = size; i < buffer.size(); ++i)
      if (buffer[i] != 0xA5) ADD_FAILURE() << "write past the record at " << i;
    buffer.resize(size);
    *pixels = buffer;
    last = target.stBaseInfo;
    lastFormat = target.nFormat;
    return r;
  }
  tagImageBaseInfo last;
  int lastFormat = -1;
};

TEST_F(CodecDecode, InterfacesAreViewsOfOneObject) {
  ASSERT_NE(codec, nullptr);
  ASSERT_NE(plugin.transform, nullptr);
  EXPECT_EQ(static_cast<IImageCodec*>(plugin.codec2), codec);
  EXPECT_EQ(plugin.Query("IImageCodec3"), nullptr);
  EXPECT_EQ(plugin.Query(nullptr), nullptr);
  EXPECT_EQ(codec->AddRef(), 1);
  EXPECT_EQ(codec->Release(), 1);
}

TEST_F(CodecDecode, DetectsFormatsBySignature) {
  const RefImage img = Pattern(32, 24, 3, false);
  struct Case { std::string name; std::vector<uint8_t> bytes; int format; };
  std::vector<uint8_t> bmp = WriteGreyPaletteBmp(Pattern(8, 8, 1, false));
  const Case cases[] = {
      {"a.jpg", WriteJpeg(img, 90), Vx_IMAGE_FORMAT_JPEG},
      {"a.png", WritePng(img), Vx_IMAGE_FORMAT_PNG},
      {"a.tif", WriteTiff(img, COMPRESSION_LZW), Vx_IMAGE_FORMAT_TIFF},
      {"a.bmp", bmp, Vx_IMAGE_FORMAT_BMP},
      {"a.dng", WriteDng(64, 48), Vx_IMAGE_FORMAT_RAW},
      {"short", {0xFF, 0xD8, 0xFF}, Vx_IMAGE_FORMAT_UNKNOWN},
      {"text", std::vector<uint8_t>(100, 'x'), Vx_IMAGE_FORMAT_UNKNOWN},
  };
  for (const Case& c : cases) {
    const std::wstring path = Wide(FileOfBytes(dir / c.name, c.bytes));
    EXPECT_EQ(codec->GetFileFormat(path.c_str()), c.format) << c.name;
  }
  // Wide paths reach the file system as UTF-8.
  FileOfBytes(dir / "\xC3\xA9t\xC3\xA9.png", WritePng(img));
  EXPECT_EQ(codec->GetFileFormat((Wide(dir.path()) + L"/\u00E9t\u00E9.png").c_str()), Vx_IMAGE_FORMAT_PNG);
  EXPECT_EQ(codec->GetFileFormat(Wide(dir / "missing").c_str()), 0);
  EXPECT_EQ(codec->GetFileFormat(nullptr), 0);
}

// JPEG's grey (the luma libjpeg decodes) keeps to the codec's grey rule on
// the colour decode of the same file, within one level.
TEST_F(CodecDecode, JpegGreyFollowsTheGreyRule) {
  for (int quality : {75, 95}) {
    const std::vector<uint8_t> file = WriteJpeg(Pattern(61, 37, 3, false), quality);
    std::vector<uint8_t> grey, bgr;
    ASSERT_EQ(DecodeMemory(file, Vx_IMAGE_FORMAT_JPEG, 61, 37, 1, &grey), 0);
    ASSERT_EQ(DecodeMemory(file, Vx_IMAGE_FORMAT_JPEG, 61, 37, 3, &bgr), 0);
    for (size_t i = 0; i < grey.size(); ++i) {
      const int b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
      const int rule = (r * 299 + g * 587 + b * 114 + 500) / 1000;
      ASSERT_LE(std::abs(int(grey[i]) - rule), 1) << "quality " << quality << " pixel " << i;
    }
  }
}

TEST_F(CodecDecode, JpegMatchesLibjpegInEveryLayout) {
  const RefImage img = Pattern(61, 37, 3, false);  // odd sizes cross MCU edges
  const std::vector<uint8_t> file = WriteJpeg(img, 92);
  const RefImage colour = LibJpegDecode(file, false);
  for (int bpp : {1, 3, 4, 6, 8}) {
    std::vector<uint8_t> pixels;
    ASSERT_EQ(DecodeMemory(file, Vx_IMAGE_FORMAT_JPEG, 61, 37, bpp, &pixels), 0) << bpp;
    // Grey is the grey rule on the colour decode, as for every format.
    EXPECT_EQ(pixels, Expected(colour, bpp)) << "bpp " << bpp;
    EXPECT_EQ(lastFormat, Vx_IMAGE_FORMAT_JPEG);
    EXPECT_EQ(last.nWidth, 61);
  }
}

// CMYK and YCCK JPEGs hold inverted ink (255 none), whether or not the Adobe
// marker says so: each colour is its ink times the black, as stored.
TEST_F(CodecDecode, CmykJpegIsInvertedWithAndWithoutTheAdobeMarker) {
  RefImage ink;
  ink.width = 24;
  ink.height = 16;
  ink.channels = 4;
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x)
      for (int v : {40 + 8 * x, 200 - 6 * y, 120 + 3 * x + 2 * y, 255 - 3 * x - 2 * y})
        ink.samples.push_back(uint16_t(v));
  struct Case {
    bool ycck, marker;
  } cases[] = {{false, true}, {false, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ycck ? "YCCK" : "CMYK") + (c.marker ? " with" : " without") + " marker");
    const std::vector<uint8_t> file = WriteCmykJpeg(ink, 100, c.ycck, c.marker);
    const uint8_t app14[] = {0xFF, 0xEE};
    EXPECT_EQ(std::search(file.begin(), file.end(), app14, app14 + 2) != file.end(), c.marker);
    std::vector<uint8_t> bgra;
    ASSERT_EQ(DecodeMemory(file, Vx_IMAGE_FORMAT_JPEG, ink.width, ink.height, 4, &bgra), 0);
    int worst = 0;
    for (size_t i = 0; i < bgra.size() / 4; ++i) {
      const uint16_t* s = &ink.samples[4 * i];
      const int k = s[3];
      const int expected[4] = {s[2] * k / 255, s[1] * k / 255, s[0] * k / 255, 255};
      for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, std::abs(bgra[4 * i + ch] - expected[ch]));
    }
    EXPECT_LE(worst, 6);  // the loss of quality 100 and of YCC, times the black
  }
}

TEST_F(CodecDecode, PngAndTiffMatchTheirPixelsInEveryLayout) {
  struct Case { const char* name; RefImage img; std::vector<uint8_t> file; int format; };
  std::vector<Case> cases;
  const RefImage rgba8 = Pattern(23, 17, 4, false), rgb16 = Pattern(23, 17, 3, true);
  const RefImage grey8 = Pattern(23, 17, 1, false), rgba16 = Pattern(23, 17, 4, true);
  cases.push_back({"png rgba8", rgba8, WritePng(rgba8), Vx_IMAGE_FORMAT_PNG});
  cases.push_back({"png rgb16 interlaced", rgb16, WritePng(rgb16, true), Vx_IMAGE_FORMAT_PNG});
  cases.push_back({"png grey8", grey8, WritePng(grey8), Vx_IMAGE_FORMAT_PNG});
  // Gamma and colour-space chunks change nothing: the grey is the codec's
  // one rule on the stored pixels, as for the TIFF of the same pixels.
  const RefImage rgb8 = Pattern(23, 17, 3, false);
  cases.push_back({"png rgb8 gamma srgb", rgb8,
                   WithChunks(WritePng(rgb8), {{"gAMA", {0, 0, 0xB1, 0x8F}}, {"sRGB", {0}}}),
                   Vx_IMAGE_FORMAT_PNG});
  cases.push_back({"png rgb16 gamma 1.0", rgb16,
                   WithChunks(WritePng(rgb16), {{"gAMA", {0, 1, 0x86, 0xA0}}}), Vx_IMAGE_FORMAT_PNG});
  cases.push_back({"tiff rgb8", rgb8, WriteTiff(rgb8, COMPRESSION_NONE), Vx_IMAGE_FORMAT_TIFF});
  cases.push_back({"tiff rgb16 lzw", rgb16, WriteTiff(rgb16, COMPRESSION_LZW), Vx_IMAGE_FORMAT_TIFF});
  cases.push_back({"tiff rgba16 zip", rgba16, WriteTiff(rgba16, COMPRESSION_ADOBE_DEFLATE), Vx_IMAGE_FORMAT_TIFF});
  cases.push_back({"tiff rgba8 tiled", rgba8, WriteTiff(rgba8, COMPRESSION_NONE, 16), Vx_IMAGE_FORMAT_TIFF});
  cases.push_back({"tiff grey8", grey8, WriteTiff(grey8, COMPRESSION_NONE), Vx_IMAGE_FORMAT_TIFF});
  cases.push_back({"bmp grey palette", grey8, WriteGreyPaletteBmp(grey8), Vx_IMAGE_FORMAT_BMP});
  for (const Case& c : cases) {
    for (int bpp : {1, 3, 4, 6, 8}) {
      for (int format : {c.format, int(Vx_IMAGE_FORMAT_UNKNOWN)}) {
        std::vector<uint8_t> pixels;
        ASSERT_EQ(DecodeMemory(c.file, format, 23, 17, bpp, &pixels), 0) << c.name << " " << bpp;
        EXPECT_EQ(MaxDiff(pixels, Expected(c.img, bpp), bpp), 0) << c.name << " bpp " << bpp;
        EXPECT_EQ(lastFormat, c.format) << c.name;
      }
    }
  }
}

TEST_F(CodecDecode, RefusesWrongGeometry) {
  const std::vector<uint8_t> file = WritePng(Pattern(20, 10, 3, false));
  std::vector<uint8_t> pixels;
  EXPECT_EQ(DecodeMemory(file, Vx_IMAGE_FORMAT_PNG, 10, 10, 4, &pixels), VXCODEC_DECODE_ERROR);
  for (int bpp : {0, 2, 5, 7, 16})
    EXPECT_LT(DecodeMemory(file, Vx_IMAGE_FORMAT_PNG, 20, 10, bpp, &pixels), 0) << bpp;
  // A record smaller than the request's rows.
  std::vector<uint8_t> small(20 * 10 * 4 - 1);
  tagImageData target = Record(small, 20, 10, 4);
  tagDecodeParam request = Request(Vx_IMAGE_FORMAT_PNG, 20, 10, 4);
  EXPECT_LT(codec->Decode(file.data(), file.size(), &request, &target), 0);
  EXPECT_EQ(codec->Decode(file.data(), file.size(), nullptr, &target), E_POINTER);
  EXPECT_EQ(codec->Decode(Wide(dir / "none.png").c_str(), &request, &target), VXCODEC_FILE_NOT_FOUND);
  // The request's format picks the decoder.
  EXPECT_EQ(DecodeMemory(file, Vx_IMAGE_FORMAT_JPEG, 20, 10, 4, &pixels), VXCODEC_DECODE_ERROR);
}

// Sides that multiply past 64 signed bits, or past the pixel limit, stop at
// the header; the file of the first row is the fuzz corpus's huge-sides.tif.
TEST_F(CodecDecode, TiffSidesAreBoundedBeforeTheyMultiply) {
  const struct {
    uint32_t w, h;
    int32_t result;
  } cases[] = {
      {0xFFFFFFFFu, 0xFFFFFFFFu, VXCODEC_DECODE_ERROR},
      {0x80000000u, 0x80000000u, VXCODEC_DECODE_ERROR},
      {0xFFFFFFFFu, 1, VXCODEC_DECODE_ERROR},
      {1u << 14, (1u << 14) + 1, VXCODEC_DECODE_ERROR},
      {1u << 14, 1u << 14, 0},
      {16, 16, 0},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> file = TiffOfSize(c.w, c.h);
    vxcodec::ImageHeader header;
    EXPECT_EQ(c.result, vxcodec::MakeTiffReader({file.data(), file.size()})->ReadHeader(&header))
        << c.w << " x " << c.h;
    if (c.result == 0) {
      EXPECT_EQ(int64_t(c.w) * c.h, int64_t(header.width) * header.height);
    }
  }
}

TEST_F(CodecDecode, ReducedJpegUsesDctScaling) {
  const RefImage img = Pattern(160, 96, 3, false);
  const std::vector<uint8_t> file = WriteJpeg(img, 95);
  // A quarter is a DCT scale of 2/8: exactly libjpeg's own scaled decode.
  tagDecodeParam request = Request(Vx_IMAGE_FORMAT_JPEG, 40, 24, 3);
  request.bResize = true;
  std::vector<uint8_t> pixels;
  ASSERT_EQ(DecodeMemory(file, 1, 40, 24, 3, &pixels, &request), 0);
  EXPECT_EQ(pixels, Expected(LibJpegDecode(file, false, 2), 3));
  // An odd size: the nearest larger DCT scale, then resampled.
  request = Request(Vx_IMAGE_FORMAT_JPEG, 50, 30, 3);
  request.bResize = true;
  ASSERT_EQ(DecodeMemory(file, 1, 50, 30, 3, &pixels, &request), 0);
  EXPECT_EQ(last.nWidth, 50);
  // Without the flag a different size is an error.
  request.bResize = false;
  EXPECT_EQ(DecodeMemory(file, 1, 50, 30, 3, &pixels, &request), VXCODEC_DECODE_ERROR);
}

TEST_F(CodecDecode, ReducedPngIsResampled) {
  const RefImage img = Pattern(64, 32, 3, false);
  tagDecodeParam request = Request(Vx_IMAGE_FORMAT_PNG, 32, 16, 3);
  request.bResize = true;
  request.nResizeQuality = 14;  // area average: 2 × 2 means of the source
  std::vector<uint8_t> pixels;
  ASSERT_EQ(DecodeMemory(WritePng(img), 5, 32, 16, 3, &pixels, &request), 0);
  const std::vector<uint8_t> full = Expected(img, 3);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) sum += full[((2 * y + dy) * 64 + 2 * x + dx) * 3 + c];
        EXPECT_NEAR(pixels[(y * 32 + x) * 3 + c], sum / 4.0, 1.0);
      }
}

TEST_F(CodecDecode, RealPhotoMatchesLibjpeg) {
  const std::string photo = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
  const std::vector<uint8_t> file = BytesOfFile(photo);
  const RefImage ref = LibJpegDecode(file, false);
  std::vector<uint8_t> pixels;
  ASSERT_EQ(DecodeMemory(file, 0, ref.width, ref.height, 4, &pixels), 0);
  EXPECT_EQ(pixels, Expected(ref, 4));
  tagImageData target;
  std::vector<uint8_t> again(pixels.size());
  target = Record(again, ref.width, ref.height, 4);
  tagDecodeParam request = Request(0, ref.width, ref.height, 4);
  ASSERT_EQ(codec->Decode(Wide(photo).c_str(), &request, &target), 0);
  EXPECT_EQ(again, pixels);
}

// Large pictures decode on several threads in strips: the pixels are those
// of one pass from the top in every chroma sampling, at odd sizes whose
// strips end inside a row of blocks, and a cut-off file is still refused.
TEST_F(CodecDecode, LargeJpegDecodesOnThreadsAsInOnePass) {
  struct Threads {
    const int before = cv::getNumThreads();
    Threads() { cv::setNumThreads(3); }
    ~Threads() { cv::setNumThreads(before); }
  } threads;
  const int w = 1901, h = 1503;  // 8.6 MB at 3 bytes a pixel: split
  const RefImage img = Pattern(w, h, 3, false);
  std::vector<uint8_t> bgr = Expected(img, 3);
  vxcodec::Frame frame{bgr.data(), ptrdiff_t(w) * 3, w, h, {3, 1}};
  for (int option : {1, 2, 3}) {  // 4:4:4, 4:2:2, 4:2:0
    vxcodec::EncodeSettings settings;
    settings.layout = {3, 1};
    settings.quality = 93;
    settings.encodeOption = option;
    vxcodec::OutBuffer out;
    ASSERT_EQ(vxcodec::EncodeJpeg(frame, settings, &out), 0);
    const std::vector<uint8_t> file(out.data(), out.data() + out.size());
    const RefImage ref = LibJpegDecode(file, false);
    for (int bpp : {3, 4}) {
      std::vector<uint8_t> pixels;
      ASSERT_EQ(DecodeMemory(file, Vx_IMAGE_FORMAT_JPEG, w, h, bpp, &pixels), 0) << option;
      EXPECT_TRUE(pixels == Expected(ref, bpp)) << "option " << option << " bpp " << bpp;
    }
    const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 4);
    std::vector<uint8_t> pixels;
    EXPECT_EQ(DecodeMemory(cut, Vx_IMAGE_FORMAT_JPEG, w, h, 4, &pixels), VXCODEC_DECODE_ERROR);
  }
}

// Large files decode in strips that start where their rows of blocks start
// (at restart markers, or found by one pass over the Huffman codes) instead
// of reading the coded data above them: the pixels are still those of one
// pass from the top, whatever the sampling, the interval between markers
// (rows of blocks, or MCUs that do not divide a row), the Huffman tables
// (the standard ones or a picture's own) and the number of threads; a
// cut-off, re-numbered or damaged file gives the result one decompressor
// gives.
TEST_F(CodecDecode, LargeJpegStripsStartAtTheirRowsAsInOnePass) {
  struct Threads {
    const int before = cv::getNumThreads();
    ~Threads() { cv::setNumThreads(before); }
  } threads;
  const int w = 2401, h = 1211;  // 8.7 MB at 3 bytes a pixel: split
  const RefImage rgb = Pattern(w, h, 3, false), grey = Pattern(w, h, 1, false);
  struct Case {
    const char* name;
    int channels;
    JpegShape shape;
  };
  const Case cases[] = {
      {"4:2:0 rows", 3, {2, 2, 1, 0}},   {"4:2:2 rows", 3, {2, 1, 1, 0}}, {"4:4:4 rows", 3, {1, 1, 1, 0}},
      {"4:4:0 rows", 3, {1, 2, 1, 0}},   {"grey rows", 1, {1, 1, 1, 0}},  {"4:2:0 two rows", 3, {2, 2, 2, 0}},
      {"4:2:0 7 mcus", 3, {2, 2, 0, 7}}, {"4:2:0 2 mcus", 3, {2, 2, 0, 2}}, {"grey 5 mcus", 1, {1, 1, 0, 5}},
      {"4:2:0", 3, {2, 2, 0, 0}},         {"4:2:2", 3, {2, 1, 0, 0}},       {"4:4:4", 3, {1, 1, 0, 0}},
      {"4:4:0", 3, {1, 2, 0, 0}},         {"grey", 1, {1, 1, 0, 0}},        {"4:1:1", 3, {4, 1, 0, 0}},
      {"4:2:0 own tables", 3, {2, 2, 0, 0, true}}, {"grey own tables", 1, {1, 1, 0, 0, true}},
      {"4:2:0 rows own tables", 3, {2, 2, 1, 0, true}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = WriteJpeg(c.channels == 1 ? grey : rgb, 90, &c.shape);
    const RefImage ref = LibJpegDecode(file, false);
    for (int n : {2, 3, 16}) {
      cv::setNumThreads(n);
      for (int bpp : {3, 4}) {
        if (bpp == 3 && n != 3) continue;  // the layout matters to the strips' rows alone
        std::vector<uint8_t> pixels;
        ASSERT_EQ(DecodeMemory(file, Vx_IMAGE_FORMAT_JPEG, w, h, bpp, &pixels), 0) << c.name;
        EXPECT_TRUE(pixels == Expected(ref, bpp)) << c.name << " threads " << n << " bpp " << bpp;
      }
    }
    // Damage: cut off, a marker given the wrong number, coded bytes spoilt
    // near the top, the middle and the bottom.
    std::vector<size_t> markers;
    for (size_t i = 0; i + 1 < file.size(); ++i)
      if (file[i] == 0xFF && file[i + 1] >= 0xD0 && file[i + 1] <= 0xD7) markers.push_back(i);
    ASSERT_EQ(markers.size() > 8, c.shape.restartRows || c.shape.restartMcus) << c.name;
    std::vector<std::vector<uint8_t>> damaged;
    damaged.emplace_back(file.begin(), file.begin() + std::ptrdiff_t(file.size() * 3 / 4));
    if (!markers.empty()) {
      damaged.push_back(file);
      damaged.back()[markers[markers.size() / 2] + 1] ^= 1;
    }
    for (double at : {0.1, 0.5, 0.9}) {
      damaged.push_back(file);
      for (size_t i = size_t(file.size() * at), e = i + 64; i < e; ++i) damaged.back()[i] = uint8_t(i * 37);
    }
    for (size_t d = 0; d < damaged.size(); ++d) {
      std::vector<uint8_t> one, many;
      cv::setNumThreads(1);
      const HRESULT expected = DecodeMemory(damaged[d], Vx_IMAGE_FORMAT_JPEG, w, h, 4, &one);
      cv::setNumThreads(8);
      EXPECT_EQ(DecodeMemory(damaged[d], Vx_IMAGE_FORMAT_JPEG, w, h, 4, &many), expected)
          << c.name << " damage " << d;
      if (d == 0) {
        EXPECT_EQ(expected, VXCODEC_DECODE_ERROR) << c.name;
      }
    }
  }
}

// Cut-off and damaged files of every format give the decode error.
TEST_F(CodecDecode, TruncatedFilesAreDecodeErrors) {
  const RefImage img = Pattern(48, 40, 3, false);
  struct Case { const char* name; std::vector<uint8_t> file; };
  const Case cases[] = {
      {"jpeg", WriteJpeg(img, 90)},
      {"png", WritePng(img)},
      {"tiff lzw", WriteTiff(img, COMPRESSION_LZW)},
      {"tiff none", WriteTiff(img, COMPRESSION_NONE)},
      {"bmp", WriteGreyPaletteBmp(Pattern(48, 40, 1, false))},
      {"dng", WriteDng(64, 48)},
  };
  for (const Case& c : cases) {
    const bool raw = std::string(c.name) == "dng";
    const int w = raw ? 64 : 48, h = raw ? 48 : 40;
    for (double keep : {0.1, 0.5, 0.9}) {
      std::vector<uint8_t> cut(c.file.begin(), c.file.begin() + size_t(c.file.size() * keep));
      std::vector<uint8_t> pixels;
      EXPECT_EQ(DecodeMemory(cut, 0, w, h, 4, &pixels), VXCODEC_DECODE_ERROR)
          << c.name << " kept " << keep;
    }
  }
  // The truncated JPEG of scikit-image's data.
  const std::string skimage = std::string(VX_SKIMAGE_DATA) + "/truncated.jpg";
  if (!vxtest::ReadFile(skimage).empty()) {
    const std::vector<uint8_t> file = BytesOfFile(skimage);
    // The size its header gives, where the header can be read at all.
    int32_t w = 1, h = 1;
    vxcodec::ReadJpegSize(file.data(), file.size(), &w, &h);
    std::vector<uint8_t> pixels;
    EXPECT_EQ(DecodeMemory(file, 0, w, h, 3, &pixels), VXCODEC_DECODE_ERROR);
  } else {
    ADD_FAILURE() << "missing " << skimage;
  }
}
}  // namespace

namespace {

// An ancillary chunk whose length claims almost 2 GB, in a file of a few
// dozen bytes: reading it must cost what the file holds, not what it claims.
TEST_F(CodecDecode, ChunkLongerThanTheFileIsRefusedCheaply) {
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "iCCP"}) {
    SCOPED_TRACE(type);
    std::vector<uint8_t> file = PngStart();
    PutBe32(&file, 0x7FFFFFF0u);
    file.insert(file.end(), type, type + 4);
    if (std::string(type) == "tEXt") {
      ASSERT_EQ(file.size(), 41u);
    }
    const std::string path = FileOfBytes(dir / "hostile.png", file);
    const vxtest::BoundedResult decoded = vxtest::RunBounded(
        [&] {
          std::vector<uint8_t> pixels;
          return int64_t(DecodeMemory(file, Vx_IMAGE_FORMAT_PNG, 1, 1, 3, &pixels));
        },
        vxtest::MemoryBound(int64_t(64) << 20), 20);
    ASSERT_TRUE(decoded.finished) << "signal " << decoded.signal;
    EXPECT_EQ(decoded.value, VXCODEC_DECODE_ERROR);
    EXPECT_LT(decoded.peakGrowth, vxtest::MemoryBound(int64_t(64) << 20));
    const vxtest::BoundedResult profile = vxtest::RunBounded(
        [&] {
          auto info = std::make_unique<tagColorSpaceInfo>();
          return int64_t(codec->GetColorProfile(Wide(path).c_str(), 0, info.get()));
        },
        vxtest::MemoryBound(int64_t(64) << 20), 20);
    ASSERT_TRUE(profile.finished) << "signal " << profile.signal;
    EXPECT_LT(profile.peakGrowth, vxtest::MemoryBound(int64_t(64) << 20));
  }
}

// Damage libpng tolerates in an ancillary chunk (a gamma chunk of the wrong
// length, a text chunk without its keyword end) still leaves the image
// readable: only oversized and overlong chunks end the read.
TEST_F(CodecDecode, TolerableAncillaryDamageStillDecodes) {
  const RefImage img = Pattern(6, 4, 3, false);
  const std::vector<uint8_t> good = WritePng(img);
  std::vector<uint8_t> file(good.begin(), good.begin() + 33);
  AppendChunk(&file, "gAMA", {0, 0, 0xB1}, 3);
  AppendChunk(&file, "tEXt", {'k', 'e', 'y'}, 3);
  file.insert(file.end(), good.begin() + 33, good.end());
  std::vector<uint8_t> pixels;
  ASSERT_EQ(DecodeMemory(file, Vx_IMAGE_FORMAT_PNG, 6, 4, 3, &pixels), 0);
  EXPECT_EQ(pixels, Expected(img, 3));
}

// A photo another program keeps rewriting (cut to nothing, then half, then
// whole) while it is decoded, probed and its items read: each call answers
// the picture of the whole file or a failure, and the process lives (the
// reads of a mapping the file was cut under ended it with SIGBUS).
TEST_F(CodecDecode, FileRewrittenUnderTheReads) {
  const RefImage img = Pattern(48, 40, 3, false);
  const std::vector<uint8_t> whole = WriteJpeg(img, 90);
  std::vector<uint8_t> expected;
  ASSERT_EQ(DecodeMemory(whole, Vx_IMAGE_FORMAT_JPEG, 48, 40, 3, &expected), 0);
  const std::string file = dir / "rewritten.jpg";
  const std::wstring path = Wide(file);
  auto* metadata = static_cast<IMetadataControl*>(plugin.Query("IMetadataControl"));
  ASSERT_NE(metadata, nullptr);
  vxtest::FileRewriter rewriter(file, std::string(whole.begin(), whole.end()));
  std::vector<uint8_t> pixels(48 * 40 * 3);
  // Until both sides have done enough: the reads meet the writer's every step.
  for (int i = 0; i < 300 || rewriter.rounds() < 100; ++i) {
    tagImageData target = Record(pixels, 48, 40, 3);
    tagDecodeParam request = Request(Vx_IMAGE_FORMAT_JPEG, 48, 40, 3);
    const HRESULT decoded = codec->Decode(path.c_str(), &request, &target);
    ASSERT_TRUE(decoded == 0 || decoded == VXCODEC_DECODE_ERROR) << std::hex << decoded;
    if (decoded == 0) {
      ASSERT_EQ(pixels, expected);
    }
    const int32_t format = codec->GetFileFormat(path.c_str());
    EXPECT_TRUE(format == Vx_IMAGE_FORMAT_JPEG || format == Vx_IMAGE_FORMAT_UNKNOWN) << format;
    auto info = std::make_unique<tagColorSpaceInfo>();
    const HRESULT profile = codec->GetColorProfile(path.c_str(), 0, info.get());
    EXPECT_TRUE(profile == 0 || profile == VXCODEC_DECODE_ERROR || profile == E_FAIL) << std::hex << profile;
    IImageInfo* items = nullptr;
    const HRESULT read = metadata->GetMetadata(path.c_str(), VX_META_GROUP_ALL, 0, &items);
    EXPECT_TRUE(read == 0 || read == VXCODEC_DECODE_ERROR || read == E_FAIL) << std::hex << read;
    if (items) items->Release();
  }
}

// A named pipe among the photos is no file to read: every entry that opens a
// path answers at once instead of waiting for a writer that never comes.
TEST_F(CodecDecode, NamedPipeIsNotAFile) {
  const std::string fifo = dir / "pipe.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::wstring path = Wide(fifo);
  auto answers = std::async(std::launch::async, [&] {
    std::vector<uint8_t> pixels(8 * 8 * 3);
    tagImageData target = Record(pixels, 8, 8, 3);
    tagDecodeParam request = Request(0, 8, 8, 3);
    auto info = std::make_unique<tagColorSpaceInfo>();
    auto* metadata = static_cast<IMetadataControl*>(plugin.Query("IMetadataControl"));
    IImageInfo* items = nullptr;
    const int32_t read = metadata ? metadata->GetMetadata(path.c_str(), 1, 0, &items) : -1;
    if (items) items->Release();
    return std::vector<int32_t>{codec->GetFileFormat(path.c_str()),
                                codec->Decode(path.c_str(), &request, &target),
                                codec->GetColorProfile(path.c_str(), 0, info.get()), read};
  });
  if (answers.wait_for(vxtest::Patience(std::chrono::seconds(10))) != std::future_status::ready) {
    ADD_FAILURE() << "opening a named pipe blocked";
    // Let the blocked opens through, so the test can end.
    for (int i = 0; i < 4 && answers.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      answers.wait_for(std::chrono::milliseconds(200));
    }
  }
  const std::vector<int32_t> got = answers.get();
  EXPECT_EQ(got[0], Vx_IMAGE_FORMAT_UNKNOWN);
  EXPECT_EQ(got[1], VXCODEC_FILE_NOT_FOUND);
  EXPECT_EQ(got[2], VXCODEC_FILE_NOT_FOUND);
  EXPECT_EQ(got[3], VXCODEC_FILE_NOT_FOUND);
}

// ---- the pass over the Huffman codes ----

// The coded bits one at a time, the stuffed zero after each 0xFF skipped:
// the byte that holds the next bit and how many of its bits were read.
struct BitByBit {
  const uint8_t* data;
  size_t size;
  size_t byte = 0;
  int bit = 0;
  int Next() {
    if (byte >= size) return 0;
    const int b = (data[byte] >> (7 - bit)) & 1;
    if (++bit == 8) {
      bit = 0;
      byte += data[byte] == 0xFF ? 2 : 1;
    }
    return b;
  }
  int Take(int n) {
    int v = 0;
    while (n-- > 0) v = v << 1 | Next();
    return v;
  }
  // A canonical code of the table, one bit at a time; -1 for none.
  int Symbol(const JHUFF_TBL* table) {
    int code = 0, first = 0, index = 0;
    for (int l = 1; l <= 16; ++l) {
      code = code << 1 | Next();
      const int count = table->bits[l];
      if (code >= first && code - first < count) return table->huffval[index + code - first];
      index += count;
      first = (first + count) << 1;
    }
    return -1;
  }
};

// The pass reads two codes at a time where they fit: at the start of every
// row of blocks it stands where a decoder reading one bit at a time stands,
// with the same DC predictions, on smooth and noisy pictures with the
// standard tables and with a picture's own (codes up to 16 bits long).
TEST(JpegHuffmanPass, EveryRowStartsWhereABitByBitReadStartsIt) {
  const int w = 403, h = 261;
  RefImage noise = Pattern(w, h, 3, false);
  uint32_t state = 12345;
  for (size_t i = 0; i < noise.samples.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // Noise over the pattern in the left half, the pattern alone on the right.
    if (int(i / 3 % size_t(w)) < w / 2) noise.samples[i] = uint16_t((state >> 24) ^ noise.samples[i]);
  }
  RefImage greyNoise = noise;
  greyNoise.channels = 1;
  greyNoise.samples.resize(size_t(w) * h);
  for (size_t i = 0; i < greyNoise.samples.size(); ++i) greyNoise.samples[i] = noise.samples[3 * i + 1];
  struct Case {
    const char* name;
    const RefImage* image;
    int quality;
    JpegShape shape;
  };
  const RefImage smooth = Pattern(w, h, 3, false);
  const Case cases[] = {
      {"smooth 4:2:0", &smooth, 90, {2, 2, 0, 0}},
      {"noise 4:2:0", &noise, 100, {2, 2, 0, 0}},
      {"noise 4:2:0 own tables", &noise, 100, {2, 2, 0, 0, true}},
      {"noise 4:4:4 own tables", &noise, 85, {1, 1, 0, 0, true}},
      {"noise 4:2:2", &noise, 75, {2, 1, 0, 0}},
      {"grey noise own tables", &greyNoise, 97, {1, 1, 0, 0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = WriteJpeg(*c.image, c.quality, &c.shape);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    // Destroyed on every way out, a failed assertion's too.
    struct Destroy {
      jpeg_decompress_struct* c;
      ~Destroy() { jpeg_destroy_decompress(c); }
    } destroy{&cinfo};
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    vxcodec::ScanLayout layout;
    ASSERT_TRUE(layout.Make(cinfo));
    const uint8_t* coded = cinfo.src->next_input_byte;
    const size_t codedSize = file.size() - size_t(coded - file.data());
    const bool grey = cinfo.comps_in_scan == 1;
    const int mcuWidth = grey ? DCTSIZE : cinfo.max_h_samp_factor * DCTSIZE;
    const int rowGroup = grey ? DCTSIZE : cinfo.max_v_samp_factor * DCTSIZE;
    const int mcus = (w + mcuWidth - 1) / mcuWidth;
    const int groups = (h + rowGroup - 1) / rowGroup;
    std::vector<int> rows;
    for (int g = 1; g < groups; ++g) rows.push_back(g);

    // Where each row starts, read one bit at a time.
    std::vector<vxcodec::ScanPosition> expected;
    BitByBit bits{coded, codedSize};
    int dc[MAX_COMPS_IN_SCAN] = {};
    for (int64_t mcu = 0; mcu < int64_t(groups - 1) * mcus + 1; ++mcu) {
      if (mcu > 0 && mcu % mcus == 0) {
        vxcodec::ScanPosition at;
        at.byte = bits.byte;
        at.bitsBefore = bits.bit;
        std::copy(dc, dc + MAX_COMPS_IN_SCAN, at.dc);
        expected.push_back(at);
      }
      for (int ci = 0; ci < cinfo.comps_in_scan; ++ci) {
        const jpeg_component_info* comp = cinfo.cur_comp_info[ci];
        const int blocks = grey ? 1 : comp->h_samp_factor * comp->v_samp_factor;
        for (int b = 0; b < blocks; ++b) {
          const int s = bits.Symbol(cinfo.dc_huff_tbl_ptrs[comp->dc_tbl_no]);
          ASSERT_GE(s, 0);
          int v = bits.Take(s);
          if (s && v < (1 << (s - 1))) v -= (1 << s) - 1;
          dc[ci] += v;
          for (int k = 1; k < 64;) {
            const int rs = bits.Symbol(cinfo.ac_huff_tbl_ptrs[comp->ac_tbl_no]);
            ASSERT_GE(rs, 0);
            const int r = rs >> 4, size = rs & 15;
            bits.Take(size);
            if (size) k += r + 1;
            else if (r == 15) k += 16;
            else break;
          }
        }
      }
    }
    ASSERT_EQ(expected.size(), rows.size());

    std::vector<vxcodec::ScanPosition> found(rows.size());
    size_t reached = 0;
    EXPECT_TRUE(layout.Find(coded, codedSize, rows, [&](size_t i, const vxcodec::ScanPosition& at) {
      found[i] = at;
      reached = i + 1;
    }));
    ASSERT_EQ(reached, rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(found[i].byte, expected[i].byte) << "row of blocks " << rows[i];
      ASSERT_EQ(found[i].bitsBefore, expected[i].bitsBefore) << "row of blocks " << rows[i];
      for (int ci = 0; ci < MAX_COMPS_IN_SCAN; ++ci)
        ASSERT_EQ(found[i].dc[ci], expected[i].dc[ci]) << "row of blocks " << rows[i] << " component " << ci;
    }
  }
}

}  // namespace
