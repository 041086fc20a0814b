// Encoding: round trips of every format and layout, the two-phase memory
// form from several threads, file replacement, profiles, the size predictor.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <thread>

#include <opencv2/core/utility.hpp>
#include <tiffio.h>

#include "CodecFixtures.h"
#include "Containers.h"
#include "TestHarness.h"
#include "codec/VxCodecInternal.h"
#include "codec/VxMetadata.h"

using namespace codectest;

namespace {

// Files in a folder, temporary ones of the codec included.
int FilesIn(const std::string& folder) {
  // Names that begin with a dot are passed over, "." and ".." among them, unless they contain
  // ".vxtmp". A leftover temporary file is therefore counted even when its name is hidden.
  int entries = 0;
  DIR* d = opendir(folder.c_str());
  while (dirent* e = readdir(d)) entries += e->d_name[0] != '.' || std::string(e->d_name).find(".vxtmp") != std::string::npos;
  closedir(d);
  return entries;
}

// Noise of 4 bytes per pixel: a JPEG of it at quality 100 takes a few
// bytes a pixel.
std::vector<uint8_t> Noise(int w, int h, uint32_t seed) {
  // The seed is a by-value copy, so the same seed gives the same bytes on each call. The top byte
  // of the 32-bit state is taken because the low bits of such a generator repeat after short
  // periods.
  std::vector<uint8_t> pixels(size_t(w) * h * 4);
  for (uint8_t& b : pixels) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  return pixels;
}

tagEncodeParam JpegAt100() {
  tagEncodeParam request;
  request.nFormat = Vx_IMAGE_FORMAT_JPEG;
  request.nQuality = 100;
  return request;
}

// gtest builds a new fixture for each test, so a test starts with its own loaded plugin and its
// own folder.
class CodecEncode : public ::testing::Test {
 protected:
  LoadedCodec plugin;
  // Initialised from `plugin`, so it has to be declared after it: members are built in order of
  // declaration.
  IImageCodec* codec = plugin.codec;
  vxtest::TempDir dir;

  // Both phases of the memory form.
  HRESULT EncodeToMemory(tagImageData* source, tagEncodeParam* request, std::vector<uint8_t>* out) {
    // A record without a buffer asks for the size: the encoder puts the byte count in `nSize`. The
    // second call passes a buffer of that size and receives the bytes. Both calls must come from
    // the same thread, with the same source and request. If the first fails, its code is returned
    // and `out` stays untouched.
    tagImageData sizing;
    HRESULT r = codec->Encode(source, request, &sizing);
    if (r != 0) return r;
    out->assign(size_t(sizing.nSize), 0);
    tagImageData copy;
    copy.pData = out->data();
    copy.nSize = sizing.nSize;
    return codec->Encode(source, request, &copy);
  }

  // A gtest ASSERT cannot be used in a function that returns a value, so a failed decode is
  // recorded by EXPECT and the buffer is still returned. The caller's comparison then runs on
  // whatever the decode left in it, zeros if nothing was written.
  std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& file, int w, int h, int bpp) {
    std::vector<uint8_t> pixels(size_t(w) * h * bpp);
    tagImageData target = Record(pixels, w, h, bpp);
    tagDecodeParam request = Request(0, w, h, bpp);
    EXPECT_EQ(codec->Decode(file.data(), file.size(), &request, &target), 0);
    return pixels;
  }
};

// Each pixel size is encoded to memory, decoded back at the same pixel size and compared with the
// source. The odd width matters for BMP, whose rows are padded to multiples of 4 bytes: 29 pixels
// of 3 bytes are 87 bytes, stored as 88.
TEST_F(CodecEncode, LosslessFormatsRoundTripEveryLayout) {
  const int w = 29, h = 19;
  const struct { int format; int compression; const char* name; } formats[] = {
      {Vx_IMAGE_FORMAT_PNG, 0, "png"}, {Vx_IMAGE_FORMAT_TIFF, 0, "tiff"},
      {Vx_IMAGE_FORMAT_TIFF, 1, "tiff zip"}, {Vx_IMAGE_FORMAT_TIFF, 2, "tiff lzw"},
      {Vx_IMAGE_FORMAT_BMP, 0, "bmp"}};
  for (int bpp : {1, 3, 4, 6, 8}) {
    // Bytes per pixel decide channels and depth: 1 is 8-bit grey, 3 and 4 are 8-bit samples in
    // three and four channels, 6 and 8 are the same channels with 16-bit samples.
    const RefImage ref = Pattern(w, h, bpp == 1 ? 1 : bpp == 3 || bpp == 6 ? 3 : 4, bpp >= 6);
    std::vector<uint8_t> pixels = Expected(ref, bpp);
    tagImageData source = Record(pixels, w, h, bpp);
    for (const auto& f : formats) {
      tagEncodeParam request;
      request.nFormat = f.format;
      request.nBytesPerPixel = bpp;
      request.nTiffCompression = f.compression;
      std::vector<uint8_t> file;
      ASSERT_EQ(EncodeToMemory(&source, &request, &file), 0) << f.name << " " << bpp;
      // BMP keeps 8 bits per sample: 16-bit sources come back rounded.
      const bool narrowed = f.format == Vx_IMAGE_FORMAT_BMP && bpp >= 6;
      const std::vector<uint8_t> back = DecodeAll(file, w, h, bpp);
      // Where 128 comes from: a 16-bit value v stored as round(v / 257) and widened again by 257
      // is off by at most half a step. 1000 becomes 4 and returns as 1028, off by 28; 128 becomes
      // 0, the worst case.
      EXPECT_LE(MaxDiff(back, pixels, bpp), narrowed ? 128 : 0) << f.name << " bpp " << bpp;
    }
  }
}

// JPEG loses detail, so the round trip is judged by its signal-to-noise ratio instead of by
// equality, once for each encode option. The options choose the chroma sampling: 1 is 4:4:4, 2 is
// 4:2:2 and 3 is 4:2:0.
TEST_F(CodecEncode, JpegRoundTripIsClose) {
  const std::vector<uint8_t> file = BytesOfFile("/usr/share/backgrounds/mate/nature/LadyBird.jpg");
  const RefImage ref = LibJpegDecode(file, false);
  std::vector<uint8_t> pixels = Expected(ref, 4);
  tagImageData source = Record(pixels, ref.width, ref.height, 4);
  for (int option : {1, 2, 3}) {
    tagEncodeParam request;
    request.nFormat = Vx_IMAGE_FORMAT_JPEG;
    request.nQuality = 95;
    request.nEncodeOption = option;
    std::vector<uint8_t> encoded;
    ASSERT_EQ(EncodeToMemory(&source, &request, &encoded), 0);
    const std::vector<uint8_t> back = DecodeAll(encoded, ref.width, ref.height, 4);
    double sq = 0;
    for (size_t i = 0; i < back.size(); ++i) {
      // The fourth byte of a pixel is left out, as JPEG stores no alpha.
      if (i % 4 == 3) continue;
      const double d = double(back[i]) - pixels[i];
      sq += d * d;
    }
    // The factor 0.75 turns the byte count into the number of samples summed, three of every four.
    // 36 dB stands for a mean squared error of about 16.3, or roughly 4 levels of 255 per sample.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (sq / (back.size() * 0.75)));
    EXPECT_GT(psnr, 36.0) << "option " << option;
  }
}

// Four threads run both phases at the same time on pictures of different widths, 64 to 67. If the
// result held between the phases were shared, a thread would get another's size or picture, and
// the comparison with its own source would show it.
TEST_F(CodecEncode, TwoPhaseStateBelongsToTheCallingThread) {
  const int w = 64, h = 48;
  // `outputs` gets its four elements up front and `sources` is filled before a thread starts. Each
  // thread then writes to its own element and no vector is resized while references to it are in
  // use.
  std::vector<std::vector<uint8_t>> sources, outputs(4);
  for (int i = 0; i < 4; ++i) sources.push_back(Expected(Pattern(w + i, h, 3, false), 3));
  std::vector<HRESULT> results(4, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      tagImageData source = Record(sources[i], w + i, h, 3);
      tagEncodeParam request;
      request.nFormat = Vx_IMAGE_FORMAT_PNG;
      HRESULT r = 0;
      // Ten rounds give the threads more chances to overlap between the two phases. The loop ends
      // at the first error, so that code is the one kept in `results`.
      for (int round = 0; round < 10 && r == 0; ++round) r = EncodeToMemory(&source, &request, &outputs[i]);
      results[i] = r;
    });
  // Results are read after the join, which makes the threads' writes visible here.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(results[i], 0);
    EXPECT_EQ(DecodeAll(outputs[i], w + i, h, 3), sources[i]) << i;
  }
  // A second phase with no first, or with too small a target, fails.
  std::vector<uint8_t> tiny(4);
  tagImageData copy;
  copy.pData = tiny.data();
  copy.nSize = 4;
  tagImageData source = Record(sources[0], w, h, 3);
  tagEncodeParam request;
  request.nFormat = Vx_IMAGE_FORMAT_PNG;
  // The main thread has not encoded in this test yet. The first phases that ran on the workers
  // must not count for it.
  EXPECT_EQ(codec->Encode(&source, &request, &copy), VXCODEC_ENCODE_ERROR);
  tagImageData sizing;
  ASSERT_EQ(codec->Encode(&source, &request, &sizing), 0);
  // Now a first phase has run on this thread, so the refusal is due to the target size. Four bytes
  // can never hold a PNG, whose signature alone takes eight.
  EXPECT_EQ(codec->Encode(&source, &request, &copy), VXCODEC_ENCODE_ERROR);
}

// For a bad format or a short buffer the sizing call is where the refusal is expected, and
// EncodeToMemory passes its code on. A null source has a code of its own, E_POINTER.
TEST_F(CodecEncode, RefusedRequests) {
  std::vector<uint8_t> pixels = Expected(Pattern(8, 8, 3, false), 3);
  tagImageData source = Record(pixels, 8, 8, 3);
  tagEncodeParam request;
  std::vector<uint8_t> out;
  for (int format : {0, 3, 4, 7}) {
    request.nFormat = format;
    EXPECT_EQ(EncodeToMemory(&source, &request, &out), VXCODEC_ENCODE_ERROR) << format;
  }
  // A valid format again, so that the next refusal can be put down to `nSize` alone. The rows need
  // 8 * 8 * 3 = 192 bytes.
  request.nFormat = Vx_IMAGE_FORMAT_PNG;
  source.nSize = 10;  // fewer bytes than the rows
  EXPECT_EQ(EncodeToMemory(&source, &request, &out), VXCODEC_ENCODE_ERROR);
  EXPECT_EQ(codec->Encode(nullptr, &request, &source), E_POINTER);
}

TEST_F(CodecEncode, FileIsReplacedWholeOrNotAtAll) {
  const std::string path = dir / "photo.jpg";
  vxtest::WriteFile(path, "the user's old file");
  // The mode is set explicitly so that the check after the encode can tell whether the replacement
  // took over the old file's permissions or got those of a newly created file.
  chmod(path.c_str(), 0640);
  std::vector<uint8_t> pixels = Expected(Pattern(40, 30, 4, false), 4);
  tagImageData source = Record(pixels, 40, 30, 4);
  tagEncodeParam request;
  request.nFormat = Vx_IMAGE_FORMAT_JPEG;
  request.nQuality = 100;
  request.nBytesPerPixel = 4;
  // A failing encode leaves the old file as it was.
  tagImageData broken = source;
  // The record claims 3 bytes where 40 * 30 * 4 = 4800 are needed. This failing case runs first,
  // while the old content is still there to be compared.
  broken.nSize = 3;
  EXPECT_EQ(codec->Encode(&broken, &request, Wide(path).c_str(), 0, nullptr), VXCODEC_ENCODE_ERROR);
  EXPECT_EQ(vxtest::ReadFile(path), "the user's old file");
  ASSERT_EQ(codec->Encode(&source, &request, Wide(path).c_str(), 0, nullptr), 0);
  EXPECT_EQ(codec->GetFileFormat(Wide(path).c_str()), Vx_IMAGE_FORMAT_JPEG);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left behind.
  EXPECT_EQ(FilesIn(dir.path()), 1);
  // A folder that does not exist.
  EXPECT_NE(codec->Encode(&source, &request, Wide(dir / "no/such/x.jpg").c_str(), 0, nullptr), 0);
}

// A TIFF holds the resolution its items give in its own header (XResolution,
// YResolution, ResolutionUnit), as JPEG and PNG hold it in their EXIF
// block; items that give no usable value leave their tag out.
TEST_F(CodecEncode, TiffStoresTheResolutionOfItsItems) {
  constexpr int32_t kMain = VX_META_GROUP_EXIF;
  // `words` holds the raw value in 32-bit units: one word for an integer, numerator and then
  // denominator for a rational. {2835, 10} therefore means 283.5.
  struct Given {
    int32_t group, tag;
    uint32_t type;
    std::vector<int32_t> words;
  };
  // The last case puts several kinds of unusable value together: a zero denominator, a zero
  // resolution, a zero unit, a text item under a numeric tag, and a good value in the EXIF sub
  // group, which does not count for the main header.
  struct Case {
    const char* name;
    std::vector<Given> items;
    float x, y;     // 0: no tag
    uint16_t unit;  // 0: no tag
  } cases[] = {
      {"as the export writes it",
       {{kMain, 282, VX_META_TYPE_URATIONAL, {300, 1}}, {kMain, 283, VX_META_TYPE_URATIONAL, {300, 1}},
        {kMain, 296, VX_META_TYPE_INTEGER, {2}}},
       300, 300, 2},
      {"copied from a source, the last of a tag counting",
       {{kMain, 282, VX_META_TYPE_INTEGER, {96}}, {kMain, 283, VX_META_TYPE_URATIONAL, {2835, 10}},
        {kMain, 296, VX_META_TYPE_INTEGER, {2}}, {kMain, 296, VX_META_TYPE_INTEGER, {3}}},
       96, 283.5f, 3},
      {"no usable values",
       {{kMain, 282, VX_META_TYPE_URATIONAL, {300, 0}}, {kMain, 283, VX_META_TYPE_INTEGER, {0}},
        {kMain, 296, VX_META_TYPE_INTEGER, {0}}, {kMain, 283, VX_META_TYPE_TEXT, {0x333}},
        {VX_META_GROUP_EXIF_SUB, 282, VX_META_TYPE_URATIONAL, {72, 1}}},
       0, 0, 0},
  };
  std::vector<uint8_t> pixels = Expected(Pattern(16, 8, 3, false), 3);
  tagImageData source = Record(pixels, 16, 8, 3);
  tagEncodeParam request;
  request.nFormat = Vx_IMAGE_FORMAT_TIFF;
  request.nBytesPerPixel = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tagMetadataInfo> items(c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
      const Given& g = c.items[i];
      items[i].nGroup = g.group;
      items[i].nTag = g.tag;
      // The length is given in bytes, four for each word: 8 for a rational, 4 for an integer.
      items[i].SetValue(g.type, g.words.data(), uint32_t(g.words.size() * 4));
    }
    // The cases share one path, so each encode replaces the file of the case before.
    const std::string path = dir / "r.tif";
    ASSERT_EQ(codec->Encode(&source, &request, Wide(path).c_str(), int32_t(items.size()), items.data()), 0);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    float x = 0, y = 0;
    uint16_t unit = 0;
    // TIFFGetField returns 1 when the tag is stored in the file and, unlike TIFFGetFieldDefaulted,
    // supplies no default. A missing tag leaves the variable at 0, which is also the expected
    // value for "no tag", so the value checks further down hold in both cases.
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) == 1, c.x > 0);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) == 1, c.y > 0);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) == 1, c.unit > 0);
    TIFFClose(tif);
    EXPECT_FLOAT_EQ(x, c.x);
    EXPECT_FLOAT_EQ(y, c.y);
    EXPECT_EQ(unit, c.unit);
  }
}

// Large pictures are compressed in bands: the file is the same byte for
// byte on 1 and on 7 threads, decodes to exactly the pixels of one
// compressor's file (libjpeg's own, in every chroma sampling), and grey and
// 16-bit samples alike, at heights that end inside a band, hold the profile
// once; a picture taller than the format allows is refused as by one
// compressor.
TEST_F(CodecEncode, BandedJpegDecodesAsOneCompressorsFile) {
  // OpenCV's thread count is a setting of the whole process. The destructor puts it back on every
  // way out of the test, so later tests are not affected; the object must exist before the first
  // setNumThreads call, as it records the count when built.
  struct Threads {
    const int before = cv::getNumThreads();
    ~Threads() { cv::setNumThreads(before); }
  } threads;
  const std::vector<uint8_t> icc = Noise(75, 1, 5);  // 300 bytes
  struct Case { int w, h, bpp, channels, option; };
  const Case cases[] = {
      {1200, 1003, 4, 3, 3},  // 4:2:0, last band short
      {1200, 1000, 4, 3, 2},  // 4:2:2
      {1401, 1000, 3, 3, 1},  // 4:4:4, odd width
      {1200, 1003, 4, 1, 3},  // grey
      {640, 1000, 8, 3, 3},   // 16-bit samples
  };
  for (const Case& c : cases) {
    const RefImage img = Pattern(c.w, c.h, 3, c.bpp == 8);
    std::vector<uint8_t> pixels = Expected(img, c.bpp);
    // The row step is in bytes. The last pair is channels and bytes per sample: 8 bytes per pixel
    // is {4, 2}, while 3 and 4 are {3, 1} and {4, 1}.
    vxcodec::Frame frame{pixels.data(), ptrdiff_t(c.w) * c.bpp, c.w, c.h, {c.bpp == 8 ? 4 : c.bpp, c.bpp == 8 ? 2 : 1}};
    vxcodec::EncodeSettings settings;
    // This is the layout to be written, not the one of the frame: the grey case feeds 4-channel
    // pixels and asks for a one-channel JPEG.
    settings.layout = {c.channels, 1};
    settings.quality = 100;
    settings.encodeOption = c.option;
    settings.icc = &icc;
    auto encode = [&](int threadCount) {
      cv::setNumThreads(threadCount);
      vxcodec::OutBuffer out;
      EXPECT_EQ(vxcodec::EncodeJpeg(frame, settings, &out), 0);
      return std::vector<uint8_t>(out.data(), out.data() + out.size());
    };
    const std::vector<uint8_t> one = encode(1), seven = encode(7);
    EXPECT_TRUE(one == seven) << c.w << "x" << c.h << " option " << c.option << ": the bytes hang on the threads";
    const std::string text(seven.begin(), seven.end());
    // FF DD is the marker that defines a restart interval, taken here as the sign of a banded
    // file. It cannot come from compressed picture data, where FF is followed by 00 or a restart
    // marker D0 to D7. The array has no closing zero, hence the explicit length 2 below.
    const char dri[] = {char(0xFF), char(0xDD)};
    EXPECT_NE(text.find(std::string(dri, 2)), std::string::npos) << c.w << "x" << c.h << " not banded";
    // The 300 bytes of profile fit into a single APP2 segment, so its name should not turn up a
    // second time. A band that brought its own copy would make the first and last positions
    // differ.
    EXPECT_EQ(text.find("ICC_PROFILE"), text.rfind("ICC_PROFILE"));
    const RefImage a = LibJpegDecode(one, c.channels == 1), b = LibJpegDecode(seven, c.channels == 1);
    EXPECT_EQ(b.width, c.w);
    EXPECT_EQ(b.height, c.h);
    EXPECT_TRUE(a.samples == b.samples) << c.w << "x" << c.h << " option " << c.option;
    // The comparison is limited to colour cases with 8-bit samples, for which the pattern itself
    // can be handed to WriteJpeg.
    if (c.channels == 3 && c.bpp != 8) {
      // One compressor over the whole picture, sampled as the option says.
      JpegShape shape;
      // Sampling factors of the luma component: option 1 gives 1x1, option 2 gives 2x1 and option
      // 3 gives 2x2. They and the quality of 100 must match the settings above, or the two files
      // would hold different coefficients.
      shape.h = c.option == 1 ? 1 : 2;
      shape.v = c.option == 3 ? 2 : 1;
      const RefImage whole = LibJpegDecode(WriteJpeg(img, 100, &shape), false);
      EXPECT_TRUE(whole.samples == b.samples) << c.w << "x" << c.h << " option " << c.option;
    }
    // The codec's own decoder, which refuses data it had to resynchronise.
    std::vector<uint8_t> bgra;
    int32_t w = 0, h = 0;
    EXPECT_EQ(vxcodec::DecodeJpegToBGRA(seven.data(), seven.size(), &bgra, &w, &h), 0);
  }
  // The bytes do not hang on the number of bands or on the rounds they are
  // joined in: 17 units of eight rows of blocks in 8, 12 and 17 bands.
  {
    // At 4:2:0 a row of blocks covers 16 lines, so a unit of eight covers 128. 2050 lines are 16
    // full units and 2 lines more, which makes the 17th unit a very short one.
    const RefImage img = Pattern(512, 2050, 3, false);
    std::vector<uint8_t> pixels = Expected(img, 4);
    const vxcodec::Frame frame{pixels.data(), 512 * 4, 512, 2050, {4, 1}};
    vxcodec::EncodeSettings settings;
    settings.layout = {3, 1};
    settings.quality = 100;
    settings.encodeOption = 3;
    std::vector<std::vector<uint8_t>> files;
    const int threadsBefore = cv::getNumThreads();
    for (int threadCount : {2, 3, 5}) {
      cv::setNumThreads(threadCount);
      vxcodec::OutBuffer out;
      EXPECT_EQ(vxcodec::EncodeJpeg(frame, settings, &out), 0) << threadCount << " threads";
      files.emplace_back(out.data(), out.data() + out.size());
    }
    cv::setNumThreads(threadsBefore);
    // Comparing neighbours is enough for three files: if the first equals the second and the
    // second the third, all three are equal.
    EXPECT_TRUE(files[0] == files[1] && files[1] == files[2]);
  }
  // Taller than a JPEG can be: refused on any number of threads.
  const int tall = 65501;
  std::vector<uint8_t> strip(size_t(32) * tall * 4, 128);  // 8 MB: banded
  const vxcodec::Frame frame{strip.data(), 32 * 4, 32, tall, {4, 1}};
  vxcodec::EncodeSettings settings;
  settings.layout = {3, 1};
  settings.quality = 90;
  for (int threadCount : {1, 4}) {
    cv::setNumThreads(threadCount);
    vxcodec::OutBuffer out;
    EXPECT_EQ(vxcodec::EncodeJpeg(frame, settings, &out), VXCODEC_ENCODE_ERROR) << threadCount << " threads";
  }
}

// A JPEG without metadata is streamed to its file in pieces as it is
// compressed: the file holds exactly the bytes of the memory form, over
// several pieces; with an orientation it still gets its EXIF block.
TEST_F(CodecEncode, StreamedJpegFileEqualsTheMemoryForm) {
  // Noise hardly compresses, which is what makes the JPEG large enough to be written in several
  // pieces.
  std::vector<uint8_t> pixels = Noise(1200, 900, 12345);
  tagImageData source = Record(pixels, 1200, 900, 4);
  tagEncodeParam request = JpegAt100();
  request.nOutputColorSpace = VXCOLOR_SRGB;
  std::vector<uint8_t> memory;
  ASSERT_EQ(EncodeToMemory(&source, &request, &memory), 0);
  // A precondition of the test: with a file of 2 MiB or less, the comparison below would not be
  // known to cover the joins between pieces.
  ASSERT_GT(memory.size(), size_t(2) << 20);  // more than one piece
  const std::string path = dir / "streamed.jpg";
  ASSERT_EQ(codec->Encode(&source, &request, Wide(path).c_str(), 0, nullptr), 0);
  const std::string file = vxtest::ReadFile(path);
  EXPECT_TRUE(file.size() == memory.size() &&
              std::memcmp(file.data(), memory.data(), memory.size()) == 0);

  // The orientation has to be stored as an EXIF tag, so this file can no longer be the plain
  // stream. The block is recognised by the "Exif" identifier at its start.
  request.nOrientation = 6;
  ASSERT_EQ(codec->Encode(&source, &request, Wide(path).c_str(), 0, nullptr), 0);
  EXPECT_NE(vxtest::ReadFile(path).find("Exif"), std::string::npos);
}

// A write that fails half way (the file size limit) leaves the old file and
// no temporary file; run in a child, as the limit is the process's.
TEST_F(CodecEncode, StreamedJpegThatCannotBeWrittenLeavesTheOldFile) {
  const std::string path = dir / "full.jpg";
  vxtest::WriteFile(path, "the user's old file");
  std::vector<uint8_t> pixels = Noise(1200, 900, 99);
  tagImageData source = Record(pixels, 1200, 900, 4);
  tagEncodeParam request = JpegAt100();
  // The child gets copies of the pixels and the request, and shares the folder on disk with the
  // parent. What it leaves there is what the parent inspects afterwards.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with an error code, which the encoder can then report.
    signal(SIGXFSZ, SIG_IGN);
    // 1 MiB as soft and hard limit. Noise of the same dimensions and quality gives more than 2 MiB
    // in the test before, so the limit is reached in the middle of the file.
    const rlimit limit{rlim_t(1) << 20, rlim_t(1) << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips destructors and exit handlers. A normal return would run the fixture's clean-up
    // and the remaining tests in the child as well. The exit status carries the verdict: 0 if
    // Encode returned the expected error.
    _exit(codec->Encode(&source, &request, Wide(path).c_str(), 0, nullptr) ==
                  VXCODEC_ENCODE_ERROR
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WIFEXITED comes first because the exit status has a meaning only after a normal exit; a child
  // killed by a signal fails here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(vxtest::ReadFile(path), "the user's old file");
  EXPECT_EQ(FilesIn(dir.path()), 1);
}

// Files are written with a requested colour space and read back through GetColorProfile. The end
// covers sources without a profile: a plain PNG counts as sRGB, a grey palette BMP gives E_FAIL
// and a missing file has its own code.
TEST_F(CodecEncode, ProfilesAreEmbeddedAndRead) {
  std::vector<uint8_t> pixels = Expected(Pattern(16, 16, 3, false), 3);
  tagImageData source = Record(pixels, 16, 16, 3);
  // A `gamma` above 0 is the expected exponent of a pure power curve. 0 means that the profile is
  // to be reported as a sampled curve instead.
  const struct { int space; int format; double gamma; } cases[] = {
      {VXCOLOR_PROPHOTO_RGB, Vx_IMAGE_FORMAT_PNG, 1.8},
      {VXCOLOR_ADOBE_RGB, Vx_IMAGE_FORMAT_TIFF, 563.0 / 256},
      {VXCOLOR_PROPHOTO_RGB, Vx_IMAGE_FORMAT_JPEG, 1.8},
      {VXCOLOR_SRGB, Vx_IMAGE_FORMAT_JPEG, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    tagEncodeParam request;
    request.nFormat = c.format;
    request.nOutputColorSpace = c.space;
    // The names p0 to p3 have no extension, so neither the encoder nor the reader can take the
    // format from the name.
    const std::string path = dir / ("p" + std::to_string(n++));
    ASSERT_EQ(codec->Encode(&source, &request, Wide(path).c_str(), 0, nullptr), 0);
    auto info = std::make_unique<tagColorSpaceInfo>();
    ASSERT_EQ(codec->GetColorProfile(Wide(path).c_str(), 0, info.get()), 0);
    EXPECT_EQ(info->nColorSpace, c.space) << path;
    EXPECT_TRUE(info->bGamma);
    if (c.gamma > 0) {
      EXPECT_EQ(info->nGammaType, 0);
      EXPECT_NEAR(info->dGamma[0], c.gamma, 0.01);
    } else {
      EXPECT_EQ(info->nGammaType, 1);  // sRGB's curve has a linear toe
      EXPECT_NEAR(info->dGammaCurve[1][4095], 1.0, 1e-3);
      // Entry 2048 of 0 to 4095 is an input of about 0.5, for which the sRGB formula gives about
      // 0.214. A plain power of 2.2 would give about 0.218, outside the tolerance.
      EXPECT_NEAR(info->dGammaCurve[1][2048], std::pow((0.5 + 0.055) / 1.055, 2.4), 2e-3);
    }
    EXPECT_NEAR(info->dWhitePoint[1], 1.0, 0.01);
  }
  // The staged ProPhoto profile is what the encoder embeds.
  EXPECT_FALSE(vxtest::ReadFile(vxtest::AppDir() + "/Kernel/Photo/ProPhotoRGB.icm").empty());
  auto info = std::make_unique<tagColorSpaceInfo>();
  const std::string plain = FileOfBytes(dir / "plain.png", WritePng(Pattern(4, 4, 3, false)));
  ASSERT_EQ(codec->GetColorProfile(Wide(plain).c_str(), 0, info.get()), 0);
  EXPECT_EQ(info->nColorSpace, VXCOLOR_SRGB);
  const std::string bmp = FileOfBytes(dir / "g.bmp", WriteGreyPaletteBmp(Pattern(4, 4, 1, false)));
  EXPECT_EQ(codec->GetColorProfile(Wide(bmp).c_str(), 0, info.get()), E_FAIL);
  EXPECT_EQ(codec->GetColorProfile(Wide(dir / "none").c_str(), 0, info.get()), VXCODEC_FILE_NOT_FOUND);
}

// Follows a predictor through its life: created by a command, refused until it has parameters, fed
// with a small proxy, asked for the size at full dimensions, compared with a real encode and
// destroyed.
TEST_F(CodecEncode, SizePredictorEstimatesTheFullFile) {
  IImageCodec2* codec2 = plugin.codec2;
  IEncodeSizePredictor* predictor = nullptr;
  uint32_t returned = 0;
  // The output is a pointer, which takes 8 bytes here, so an output size of 4 has to be refused.
  EXPECT_EQ(codec2->Execute(VXCODEC_CMD_CREATE_SIZE_PREDICTOR, nullptr, 0, &predictor, 4, &returned), E_FAIL);
  ASSERT_EQ(codec2->Execute(VXCODEC_CMD_CREATE_SIZE_PREDICTOR, nullptr, 0, &predictor, 8, &returned), 0);
  ASSERT_NE(predictor, nullptr);
  EXPECT_EQ(returned, 8u);

  const std::vector<uint8_t> file = BytesOfFile("/usr/share/backgrounds/mate/nature/LadyBird.jpg");
  const RefImage ref = LibJpegDecode(file, false);
  std::vector<uint8_t> full = Expected(ref, 3);
  tagImageData fullRecord = Record(full, ref.width, ref.height, 3);
  // The proxy: longer side 512.
  const int pw = ref.width >= ref.height ? 512 : int(512.0 * ref.width / ref.height);
  // The shorter side follows the picture's proportions and is cut to a whole number: 3000 x 2000
  // would give 512 x 341.
  const int ph = ref.width >= ref.height ? int(512.0 * ref.height / ref.width) : 512;
  std::vector<uint8_t> proxy(size_t(pw) * ph * 3);
  tagImageData proxyRecord = Record(proxy, pw, ph, 3);
  tagStretchParam stretch;
  stretch.nQuality = 14;
  // The right and bottom edges are the last column and row themselves, not one past them, hence
  // the - 1.
  stretch.nRight = ref.width - 1;
  stretch.nBottom = ref.height - 1;
  ASSERT_EQ(plugin.transform->Stretch(&fullRecord, &proxyRecord, &stretch), 0);

  tagEncodeParam request;
  request.nFormat = Vx_IMAGE_FORMAT_JPEG;
  request.nQuality = 90;
  const std::wstring target = Wide(dir / "out.jpg");
  uint64_t predicted = 0;
  // No parameters have been set yet, so there is nothing to predict from.
  EXPECT_EQ(predictor->GetPredictEncodeSize(&request, ref.width, ref.height, &predicted), E_FAIL);
  // The buffer is far larger than a 300 x 200 picture needs, so the refusal comes from the
  // dimensions: the longer side is not 512.
  tagImageData notProxy = Record(full, 300, 200, 3);
  EXPECT_EQ(predictor->SetEncodeParameters(&notProxy, &request, target.c_str(), 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(predictor->SetEncodeParameters(&proxyRecord, &request, nullptr, 0, nullptr), E_POINTER);
  ASSERT_EQ(predictor->SetEncodeParameters(&proxyRecord, &request, target.c_str(), 0, nullptr), 0);
  EXPECT_EQ(predictor->GetPredictEncodeSize(&request, 0, ref.height, &predicted), E_INVALIDARG);
  // The prediction is asked for before the target file exists, so it cannot have been read from
  // that file. The encode that follows uses the same request, and the estimate may be off by 35
  // percent either way.
  ASSERT_EQ(predictor->GetPredictEncodeSize(&request, ref.width, ref.height, &predicted), 0);
  ASSERT_EQ(codec->Encode(&fullRecord, &request, target.c_str(), 0, nullptr), 0);
  const double actual = double(vxtest::ReadFile(dir / "out.jpg").size());
  EXPECT_NEAR(double(predicted) / actual, 1.0, 0.35) << predicted << " vs " << actual;

  // The command takes the pointer's value as its input, so it is given the address of the variable
  // and the 8 bytes stored there.
  EXPECT_EQ(codec2->Execute(VXCODEC_CMD_DESTROY_SIZE_PREDICTOR, &predictor, 8, nullptr, 0, nullptr), 0);
  // Destroyed once only; foreign pointers are refused.
  EXPECT_EQ(codec2->Execute(VXCODEC_CMD_DESTROY_SIZE_PREDICTOR, &predictor, 8, nullptr, 0, nullptr), E_FAIL);
  EXPECT_EQ(codec2->Execute(7, nullptr, 0, nullptr, 0, nullptr), E_FAIL);
}

// Choices of library are queried, changed and read back. BMP decoding refuses the change tried
// here while JPEG decoding accepts one, and Cancel succeeds with no operation running.
TEST_F(CodecEncode, CodecChoicesAndConfiguration) {
  int32_t chosen = -1;
  EXPECT_EQ(codec->GetCodecLibrary(Vx_IMAGE_FORMAT_BMP, VXCODEC_IF_DECODE, &chosen), 0);
  EXPECT_EQ(chosen, VXCODEC_LIB_WIC);
  EXPECT_EQ(codec->GetCodecLibrary(4, VXCODEC_IF_DECODE, &chosen), E_FAIL);
  EXPECT_EQ(codec->SetCodecLibrary(Vx_IMAGE_FORMAT_BMP, VXCODEC_IF_DECODE, 1), E_FAIL);
  EXPECT_EQ(codec->GetCodecLibrary(Vx_IMAGE_FORMAT_RAW, VXCODEC_IF_DECODE, &chosen), 0);
  EXPECT_EQ(chosen, VXCODEC_LIB_RAW);
  EXPECT_EQ(codec->SetCodecLibrary(Vx_IMAGE_FORMAT_JPEG, VXCODEC_IF_DECODE, VXCODEC_LIB_PLATFORM), 0);
  EXPECT_EQ(codec->GetCodecLibrary(Vx_IMAGE_FORMAT_JPEG, VXCODEC_IF_DECODE, &chosen), 0);
  EXPECT_EQ(chosen, VXCODEC_LIB_PLATFORM);
  EXPECT_EQ(codec->ConfigCodec(VXCODEC_LIB_RAW, 1), 0);
  EXPECT_EQ(codec->ConfigCodec(VXCODEC_LIB_METADATA, 5), 0);
  // Unlike the two calls above, a plain number is not accepted for this library.
  EXPECT_EQ(codec->ConfigCodec(VXCODEC_LIB_JPEG, 1), E_POINTER);
  EXPECT_EQ(codec->Cancel(), 0);
}

}  // namespace

namespace {

// A decode reports the profile the file carries, whatever the container:
// the record's colour space must match what GetColorProfile reads.
TEST_F(CodecEncode, DecodeReportsTheEmbeddedProfile) {
  // The file is decoded from memory, so the colour space in the record has to come from the bytes
  // themselves. ProPhoto is used because its gamma of 1.8 cannot be mistaken for sRGB, which
  // GetColorProfile reports for a PNG without a profile.
  const int w = 16, h = 16;
  std::vector<uint8_t> pixels = Expected(Pattern(w, h, 3, false), 3);
  tagImageData source = Record(pixels, w, h, 3);
  const int formats[] = {Vx_IMAGE_FORMAT_JPEG, Vx_IMAGE_FORMAT_PNG, Vx_IMAGE_FORMAT_TIFF};
  for (int format : formats) {
    SCOPED_TRACE(format);
    tagEncodeParam request;
    request.nFormat = format;
    request.nOutputColorSpace = VXCOLOR_PROPHOTO_RGB;
    std::vector<uint8_t> file;
    ASSERT_EQ(EncodeToMemory(&source, &request, &file), 0);
    std::vector<uint8_t> decoded(size_t(w) * h * 3);
    auto target = std::make_unique<tagImageData>(Record(decoded, w, h, 3));
    tagDecodeParam decode = Request(0, w, h, 3);
    ASSERT_EQ(codec->Decode(file.data(), file.size(), &decode, target.get()), 0);
    EXPECT_EQ(target->stColorSpace.nColorSpace, VXCOLOR_PROPHOTO_RGB);
    EXPECT_NEAR(target->stColorSpace.dGamma[0], 1.8, 0.01);
  }
}

}  // namespace
