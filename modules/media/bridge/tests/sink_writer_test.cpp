// The writer's settings: encoded size and pixel spacing, and the defaults
// of empty settings; frames taken from the caller's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "MediaConstants.h"
#include "SinkWriter.h"

namespace {

// The aspect is that of the whole picture, and the spacing is that aspect divided by width /
// height, in hundredths with the fraction dropped: 720 x 480 at 4 : 3 gives 1.3333 / 1.5 = 0.888,
// so 88. The two 4096-wide cases are encoded narrower, and their spacing is the old width over the
// new in ten-thousandths, rounded up: 4096 / 2688 = 1.52381 gives 15239.
TEST(SinkWriterSettings, EncodedSizeAndSpacing) {
  struct Case {
    int width, height, aspectX, aspectY;
    VideoGeometry expected;
  } cases[] = {
      {4096, 3072, 1, 1, {2688, 3072, 15239, 10000}},
      {4096, 2304, 1, 1, {3584, 2304, 11429, 10000}},
      {1920, 1080, 16, 9, {1920, 1080, 100, 100}},
      {1440, 1080, 16, 9, {1440, 1080, 133, 100}},
      {720, 480, 4, 3, {720, 480, 88, 100}},
      {1920, 1080, 1, 1, {1920, 1080, 56, 100}},
      {0, 0, 1, 1, {0, 0, 0, 100}},     // 0 / 0: no spacing
      {320, 240, 1, 0, {320, 240, 0, 100}},  // an aspect of 1 / 0 likewise
  };
  for (const Case& c : cases) {
    VideoGeometry g = ComputeVideoGeometry(c.width, c.height, c.aspectX, c.aspectY);
    EXPECT_EQ(g.encodedWidth, c.expected.encodedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(g.encodedHeight, c.expected.encodedHeight) << c.width << "x" << c.height;
    EXPECT_EQ(g.horizontalSpacing, c.expected.horizontalSpacing) << c.width << "x" << c.height;
    EXPECT_EQ(g.verticalSpacing, c.expected.verticalSpacing) << c.width << "x" << c.height;
  }
}

TEST(SinkWriterSettings, EmptySettingsTakeTheDefaults) {
  vxmedia::VideoOutputSettings v = CSinkWriter::VideoSettings(nullptr, nullptr);
  // The codec is compared by address: settings point at the shared record and hold no copy of it.
  EXPECT_EQ(v.codec, &vxmedia::kVideoCodecH264);
  EXPECT_EQ(v.width, 0);
  EXPECT_EQ(v.height, 0);
  EXPECT_EQ(v.averageBitRate, 10000);
  vxmedia::AudioOutputSettings a = CSinkWriter::AudioSettings(nullptr);
  EXPECT_EQ(a.formatID, 1633772320u);
  EXPECT_EQ(a.sampleRate, 44100.0f);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.layoutTag, 6619138u);
  EXPECT_EQ(a.bitRate, 64000);
}

// A frame of R G B x pixels in the caller's layout: pixel (x, y) has the
// 8-bit colour (x, y, x + y), written as 16-bit components k * 257 + 100
// (taken to k) where the layout is 16-bit; the padding past each row and
// the ignored component hold 0xEE.
std::vector<unsigned char> Frame(int width, int height, int bitsPerComponent, int bitsPerPixel, int bytesPerRow) {
  // The last row gets its full stride as well. The colours built here stay at or below 63 + 47 =
  // 110, so a stray 0xEE (238) read as a colour always shows up as a mismatch.
  std::vector<unsigned char> pixels(size_t(bytesPerRow) * height, 0xEE);
  const int size = bitsPerComponent / 8;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int rgb[3] = {x, y, x + y};
      // The second condition keeps a component inside its pixel: with 16-bit components in 32
      // bits, the third would end at byte 6 of 4 and is left out.
      for (int c = 0; c < 3 && (c + 1) * size <= bitsPerPixel / 8; ++c) {
        // The two bytes of the wide value differ, so reading the wrong one is noticed: k = 110
        // gives 28370, whose high byte is 110 and low byte 210.
        const uint16_t wide = uint16_t(rgb[c] * 257 + 100);
        const uint8_t narrow = uint8_t(rgb[c]);
        // Copied bytewise because an odd stride such as 59 puts 16-bit components at odd
        // addresses.
        std::memcpy(&pixels[size_t(y) * bytesPerRow + x * (bitsPerPixel / 8) + c * size],
                    size == 2 ? static_cast<const void*>(&wide) : &narrow, size);
      }
    }
  return pixels;
}

TEST(SinkWriterFrames, FramesInTheCallersLayout) {
  struct Case {
    const char* name;
    int width, height, bitsPerComponent, bitsPerPixel, bytesPerRow;
    // For 64 x 48 at a stride of 258 the frame has 12384 bytes, and the last pixel row ends at 47
    // * 258 + 256 = 12382. So 2 bytes less is accepted and 3 less is not.
    long shortBy;  // length: the frame's bytes less this many (-1: no pointer)
    bool accepted;
  } cases[] = {
      {"packed", 64, 48, 8, 32, 256, 0, true},
      {"stride not a multiple of 4", 64, 48, 8, 32, 258, 0, true},
      {"last row without its padding", 64, 48, 8, 32, 258, 2, true},
      {"last row cut", 64, 48, 8, 32, 258, 3, false},
      {"16-bit components", 64, 48, 16, 64, 512, 0, true},
      {"16-bit, odd stride", 7, 5, 16, 64, 59, 3, true},
      {"16-bit, last row cut", 64, 48, 16, 64, 512, 1, false},
      {"stride below a row", 64, 48, 8, 32, 255, 0, false},
      {"16-bit stride below a row", 64, 48, 16, 64, 511, 0, false},
      {"no pointer", 64, 48, 8, 32, 256, -1, false},
      {"24 bits a pixel", 64, 48, 8, 24, 192, 0, false},
      {"16-bit components in 32 bits", 64, 48, 16, 32, 256, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> pixels = Frame(c.width, c.height, c.bitsPerComponent, c.bitsPerPixel, c.bytesPerRow);
    // The -1 case keeps the full length, so that the null pointer is the one reason for its
    // refusal.
    const size_t length = pixels.size() - size_t(std::max(c.shortBy, 0L));
    auto image = CSinkWriter::CGImageFromRaw(c.width, c.height, c.bitsPerComponent, c.bitsPerPixel, c.bytesPerRow,
                                             c.shortBy < 0 ? nullptr : pixels.data(), length, pixels.size());
    ASSERT_EQ(bool(image), c.accepted);
    if (!image) continue;
    // The copy is packed whatever the stride of the source was.
    ASSERT_EQ(image->bytesPerRow, c.width * 4);
    // Mismatches are counted and checked once, so a wrong layout gives one failure and not one for
    // each of 3072 pixels.
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const uint8_t* bgrx = &image->data[size_t(y) * image->bytesPerRow + x * 4];
        wrong += bgrx[2] != x || bgrx[1] != y || bgrx[0] != x + y;
      }
    EXPECT_EQ(wrong, 0);
  }
  // The length is checked against what the caller's memory holds.
  std::vector<unsigned char> pixels(320 * 240 * 4, 7);
  // The stated length of 307200 fits the frame, but the memory is said to hold 10 bytes, and that
  // alone must refuse it.
  EXPECT_FALSE(CSinkWriter::CGImageFromRaw(320, 240, 8, 32, 1280, pixels.data(), pixels.size(), 10));
}

}  // namespace

#include <Python.h>
#include <unistd.h>

#include "Interpreter.h"
#include "support/PyCallback.h"

namespace {

// Writers deleted and closed while their data requests run on the main
// queue: the requests are cancelled first, none reaches a freed writer.
TEST(SinkWriterRequests, DeleteAndCloseWhileRequestsRun) {
  // The script object counts the requests that reach it in n. It uses setattr because a lambda
  // cannot contain an assignment.
  PyObject* core = retouch_module_test::Eval(
      "type('Core', (), {'n': 0, 'onRequestMediaDataWhenReadyOnQueue': "
      "lambda self, i: setattr(self, 'n', self.n + 1)})()");
  PyObject* settings = retouch_module_test::Eval("{'width': 32, 'height': 32}");
  ASSERT_TRUE(core && settings);
  const std::string base = std::string(::testing::TempDir()) + "/writer_" + std::to_string(::getpid());
  for (int i = 0; i < 20; ++i) {
    auto writer = std::make_unique<CSinkWriter>();
    writer->setCore(core);
    const std::string path = base + std::to_string(i) + ".mp4";
    std::wstring wide(path.begin(), path.end());
    ASSERT_TRUE(writer->initWithURL(wide.c_str(), VxAVFileTypeMPEG4));
    ASSERT_EQ(writer->addVideoInput(settings, nullptr), 0);
    ASSERT_TRUE(writer->startWriting(0.0f));
    // Even rounds go straight on with the interpreter lock held; odd rounds give it up for a
    // millisecond so that requests can get through to the script object.
    if (i % 2) {
      PyAutoUnlock unlocked;  // let some requests run
      usleep(1000);
    }
    // Together with the pause above this covers four paths: rounds 0, 6, 12 and 18 close without a
    // pause, 3, 9 and 15 close after one, and the others leave the cleanup to the destructor, with
    // and without a pause. A closed writer is then destroyed as well.
    if (i % 3 == 0) writer->close();
    writer.reset();
    std::remove(path.c_str());
  }
  PyObject* count = PyObject_GetAttrString(core, "n");
  // Read once the last writer is gone, so a later rise could come only from a request that
  // outlived its writer.
  const long before = PyLong_AsLong(count);
  Py_XDECREF(count);
  {
    // The lock has to be free during this wait. If it were held, a leftover request could not run
    // its Python call, and the comparison below would prove nothing.
    PyAutoUnlock unlocked;
    usleep(20000);
  }
  count = PyObject_GetAttrString(core, "n");
  EXPECT_EQ(PyLong_AsLong(count), before);
  Py_XDECREF(count);
  Py_DECREF(settings);
  Py_DECREF(core);
}

}  // namespace

namespace {

// The pixel spacing reaches the file: 1440 x 1080 at 16 : 9 is written with
// a sample aspect of 133 : 100, presented 1915 pixels wide.
TEST(SinkWriterFiles, PixelAspectReachesTheFile) {
  PyObject* settings = retouch_module_test::Eval("{'width': 1440, 'height': 1080, 'aspectX': 16, 'aspectY': 9}");
  ASSERT_TRUE(settings);
  const std::string path = std::string(::testing::TempDir()) + "/aspect_" + std::to_string(::getpid()) + ".mov";
  std::wstring wide(path.begin(), path.end());
  {
    // The block ends the writer's life before the file is opened for reading below.
    CSinkWriter writer;
    ASSERT_TRUE(writer.initWithURL(wide.c_str(), VxAVFileTypeQuickTimeMovie));
    ASSERT_EQ(writer.addVideoInput(settings, VxAVVideoCodecJPEG), 0);
    ASSERT_TRUE(writer.startWriting(0.0f));
    // The frame is far smaller than the 1440 x 1080 input on purpose: the file must take its size
    // from the settings and not from the frame.
    std::vector<unsigned char> pixels(64 * 48 * 4, 90);
    EXPECT_TRUE(writer.appendVideoSample(0, 64, 48, 8, 32, 256, pixels.data(), static_cast<int>(pixels.size()), 0.0f));
    // The input is ended before the file is finished, as no further samples follow.
    writer.markAsFinished(0);
    EXPECT_TRUE(writer.finishWriting());
  }
  auto asset = vxmedia::Asset::Open(path);
  ASSERT_TRUE(asset);
  auto video = asset->TracksOfType(vxmedia::MediaType::Video);
  ASSERT_EQ(video.size(), 1u);
  const vxmedia::FormatDescription& f = video[0]->formats[0];
  EXPECT_EQ(f.width, 1440);
  EXPECT_EQ(f.sampleAspectNum, 133);
  EXPECT_EQ(f.sampleAspectDen, 100);
  // 1440 * 133 / 100 is 1915.2, and the cast drops the fraction.
  EXPECT_EQ(static_cast<int>(f.presentationWidth), 1915);
  Py_DECREF(settings);
  std::remove(path.c_str());
}

}  // namespace
