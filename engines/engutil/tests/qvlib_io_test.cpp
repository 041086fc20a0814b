// Quarter turns, raw and PNG dumps, and loading them back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engutil/image/QvImage.h"

namespace {

using namespace engutil;

// The address counts one byte per channel, so this reaches the right pixel only at 8 bits a
// channel. In a 5-wide, 3-channel image with rowStride 16, pixel (1, 1) starts at byte 16 + 3 =
// 19. Nothing checks the bounds.
unsigned char* At(const QvImage* image, int x, int y) {
  return image->imageData + y * image->rowStride + x * image->channels;
}

// Row-major pixel values of a one-channel image, or of channel 0.
std::vector<int> Rows(const QvImage* image) {
  // Going through At leaves out the row padding: a 3 x 2 image with a stride of 16 gives 6 values,
  // not 32.
  std::vector<int> values;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) values.push_back(*At(image, x, y));
  return values;
}

// Each byte tells its place, which lets a test spot a pixel that moved wrongly. A 3 x 2 image
// holds 1 2 3 over 4 5 6 in channel 0, and pixel (0, 1) of a 3-channel one holds 4, 44, 84. Beyond
// 40 pixels the channels' ranges start to overlap.
QvImagePtr Numbered(int width, int height, int channels) {
  QvImagePtr image(qvCreateImage(QvSize{width, height}, 8, channels));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) At(image.get(), x, y)[c] = static_cast<unsigned char>(1 + y * width + x + 40 * c);
  return image;
}

std::string TempPath(const std::string& name) { return testing::TempDir() + "/engutil_io_" + name; }

// A missing file gives -1 and an empty one 0, so a test can assert that nothing was written at
// all.
int64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? int64_t{info.st_size} : -1;
}

// A header of fewer than four values makes a file that ends inside its header. The ASSERT leaves
// only this helper: the calling test goes on after a failed open.
void WriteBytes(const std::string& path, const std::vector<int32_t>& header, size_t pixelBytes) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  if (!header.empty()) fwrite(header.data(), 4, header.size(), file);  // little-endian, as the format
  const std::vector<unsigned char> pixels(pixelBytes, 7);
  if (!pixels.empty()) fwrite(pixels.data(), 1, pixels.size(), file);
  fclose(file);
}

TEST(QvImageTurn, QuarterTurnsOfASmallImage) {
  struct Case {
    void (*turn)(QvImage**);
    int width, height;
    std::vector<int> rows;
  };
  // The source is 1 2 3 over 4 5 6. The 90 degree turn is clockwise: the left column read upwards,
  // 4 1, becomes the top row. The 270 degree turn puts the right column, 3 6, on top.
  const Case cases[] = {
      {qvRotateImage90, 2, 3, {4, 1, 5, 2, 6, 3}},
      {qvRotateImage270, 2, 3, {3, 6, 2, 5, 1, 4}},
      {qvRotateImage180, 3, 2, {6, 5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    // Ownership leaves the smart pointer first, because a turn takes the address of the raw
    // pointer and may put another image there.
    QvImage* image = Numbered(3, 2, 1).release();
    // A 1 x 1 region matches none of the expected widths, so the roi check below passes only if
    // the turn resets the region to the whole new image.
    qvSetImageROI(image, QvRect{1, 0, 1, 1});
    c.turn(&image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->roi.width, c.width);
    EXPECT_EQ(Rows(image), c.rows);
    qvReleaseImage(&image);
  }
  // Every channel moves with its pixel.
  QvImage* colour = Numbered(3, 2, 3).release();
  qvRotateImage90(&colour);
  // After the turn the corner holds the old pixel (0, 1): 4 in channel 0, plus 40 for each of two
  // further channels.
  EXPECT_EQ(At(colour, 0, 0)[2], 4 + 80);
  qvReleaseImage(&colour);
}

TEST(QvImageTurn, WhatCannotBeTurnedStaysAsItWas) {
  // At 16 bits a channel the turn is refused, and the unchanged pointer shows that the image was
  // not replaced.
  QvImage* wide = qvCreateImage(QvSize{3, 2}, 16, 1);
  QvImage* before = wide;
  qvRotateImage90(&wide);
  EXPECT_EQ(wide, before);
  EXPECT_EQ(wide->width, 3);
  qvReleaseImage(&wide);

  QvImage* bare = qvCreateImageHeader(QvSize{3, 2}, 8, 1);
  before = bare;
  qvRotateImage270(&bare);
  EXPECT_EQ(bare, before);
  qvReleaseImageHeader(&bare);
  // A null address and the address of a null pointer are both accepted and do nothing.
  qvRotateImage180(nullptr);
  QvImage* none = nullptr;
  qvRotateImage90(&none);
  EXPECT_EQ(none, nullptr);

  // Caller pixels stay the caller's; the turned image is the library's.
  std::vector<unsigned char> pixels = {1, 2, 3, 4, 5, 6};
  QvImage* attached = qvCreateImageHeader(QvSize{3, 2}, 8, 1);
  ASSERT_EQ(qvSetImageData(attached, pixels.data(), 3), 0);
  qvRotateImage90(&attached);
  EXPECT_FALSE(attached->externalData);
  EXPECT_EQ(Rows(attached), (std::vector<int>{4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(pixels, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));
  // The full release fits here because the turn left an image that owns its pixels; the vector
  // still frees its own.
  qvReleaseImage(&attached);
}

TEST(QvImageRaw, DumpIsUnpaddedAndReadsBackPadded) {
  QvImagePtr image = Numbered(5, 2, 3);
  // Five 3-channel pixels take 15 bytes, so each row in memory ends in one byte of padding that
  // the file must not contain.
  ASSERT_EQ(image->rowStride, 16);
  const std::string path = TempPath("five.bin");
  ASSERT_EQ(qvSaveImageToRawData(path.c_str(), image.get()), 1);
  // Four 32-bit header values make 16 bytes, and 5 x 2 x 3 pixel bytes make 30.
  EXPECT_EQ(FileSize(path), 16 + 30);
  QvImagePtr back(qvLoadImageFromRawData(path.c_str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 5);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->channels, 3);
  EXPECT_EQ(back->rowStride, 16);
  for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(At(back.get(), 0, y), At(image.get(), 0, y), 15), 0);
  // No real file gives -7, so both fields must have been filled from the header.
  QvSize size{-7, -7};
  ASSERT_EQ(qvLoadImageSizeFromRawData(path.c_str(), size), 1);
  EXPECT_EQ(size.width, 5);
  EXPECT_EQ(size.height, 2);

  // In the raw writer 1 means written and 0 refused. A null image, a header without pixels, 16-bit
  // pixels and a missing directory are all refused.
  EXPECT_EQ(qvSaveImageToRawData(path.c_str(), nullptr), 0);
  QvImagePtr bare(qvCreateImageHeader(QvSize{5, 2}, 8, 3));
  EXPECT_EQ(qvSaveImageToRawData(path.c_str(), bare.get()), 0);
  // The format holds bytes: a 16-bit image would be cut to half rows.
  QvImagePtr wide(qvCreateImage(QvSize{5, 2}, 16, 3));
  EXPECT_EQ(qvSaveImageToRawData(path.c_str(), wide.get()), 0);
  // This call's result is not looked at, so the absence of the file is the evidence that the image
  // was refused.
  qvSaveImage((testing::TempDir() + "/engutil_io_wide.qvr").c_str(), wide.get());
  EXPECT_EQ(FileSize(testing::TempDir() + "/engutil_io_wide.qvr"), -1);
  EXPECT_EQ(qvSaveImageToRawData((testing::TempDir() + "/no/such/dir/x.qvr").c_str(), image.get()), 0);
}

TEST(QvImageRaw, DamagedOrHostileFilesLoadAsNull) {
  struct Case {
    const char* name;
    std::vector<int32_t> header;
    size_t pixelBytes;
  };
  // The header is width, height, channels and a marker that must be 1. Each row spoils one thing:
  // "short last row" needs 2 x 2 x 3 = 12 bytes and has 11, while "channels 2" has all its 8 bytes
  // and is refused for the count alone.
  const Case cases[] = {
      {"marker 2", {2, 2, 1, 2}, 4},
      {"channels 2", {2, 2, 2, 1}, 8},
      {"short last row", {2, 2, 3, 1}, 11},
      {"width 0", {0, 2, 1, 1}, 4},
      {"header of 12 bytes", {2, 2, 1}, 0},
      // 4 x 10^10 bytes claimed, 8 held: refused before any memory is taken.
      {"huge", {100000, 100000, 4, 1}, 8},
  };
  for (const Case& c : cases) {
    const std::string path = TempPath("bad.qvr");
    WriteBytes(path, c.header, c.pixelBytes);
    EXPECT_EQ(qvLoadImageFromRawData(path.c_str()), nullptr) << c.name;
  }
  EXPECT_EQ(qvLoadImageFromRawData(TempPath("missing.qvr").c_str()), nullptr);

  const std::string path = TempPath("six.qvr");
  // Six bytes hold the width and half of the height. The size must stay 3 x 4, so a reader may not
  // store the width before the whole header is in.
  WriteBytes(path, {}, 6);
  QvSize size{3, 4};
  EXPECT_EQ(qvLoadImageSizeFromRawData(path.c_str(), size), 0);
  EXPECT_EQ(size.width, 3);
  EXPECT_EQ(size.height, 4);
}

// The file each path writes: a raw dump for exactly ".qvr", else PNG with
// the extension made "png".
TEST(QvImageSave, PathDecidesTheFormatAndTheName) {
  const std::string dir = testing::TempDir() + "/engutil_save";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/dir.d").c_str(), 0755);
  struct Case {
    const char* given;
    const char* written;
    bool raw;
  };
  // The match on ".qvr" heeds case, while "PNG" in capitals already counts as a PNG extension and
  // is kept. The dot in "dir.d" belongs to a directory, so "dump" there still gains an extension.
  const Case cases[] = {
      {"dump.qvr", "dump.qvr", true},   {"dump.QVR", "dump.png", false},
      {"dump", "dump.png", false},      {"dump.", "dump.png", false},
      {"dump.PNG", "dump.PNG", false},  {"y_dominant.jpg", "y_dominant.png", false},
      {"dir.d/dump", "dir.d/dump.png", false},
  };
  QvImagePtr image = Numbered(3, 2, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string written = dir + "/" + c.written;
    // Several cases write dump.png, so an old copy goes first; otherwise the size check could pass
    // on a file this call never wrote.
    std::remove(written.c_str());
    qvSaveImage((dir + "/" + c.given).c_str(), image.get());
    ASSERT_GT(FileSize(written), 0);
    if (c.raw) {
      EXPECT_EQ(FileSize(written), 16 + 18);
    } else {
      // PNG loses nothing, so the 3 pixels x 3 channels = 9 bytes of each row must come back
      // exactly.
      QvImagePtr back(qvLoadImageByCGImage(written.c_str(), 3));
      ASSERT_TRUE(back);
      for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(At(back.get(), 0, y), At(image.get(), 0, y), 9), 0);
    }
    std::remove(written.c_str());
  }
}

TEST(QvImageSave, FormattedPathsAndWhatIsNotWritten) {
  const std::string dir = testing::TempDir();
  QvImagePtr image = Numbered(3, 2, 1);
  qvSaveImage(image.get(), "%s/engutil_fmt_%d.%s", dir.c_str(), 7, "qvr");
  EXPECT_EQ(FileSize(dir + "/engutil_fmt_7.qvr"), 16 + 6);
  // Longer than 255 characters: a cut path would name another file.
  const std::string longName(300, 'n');
  qvSaveImage(image.get(), "%s/%s", dir.c_str(), longName.c_str());
  // The name is what a cut at 255 characters would leave. With a 5-character directory and the
  // slash, 249 letters remain. The next check tries the same name with the PNG extension added.
  EXPECT_EQ(FileSize(dir + "/" + longName.substr(0, 255 - dir.size() - 1)), -1);
  EXPECT_EQ(FileSize(dir + "/" + longName.substr(0, 255 - dir.size() - 1) + ".png"), -1);

  QvImagePtr pair(qvCreateImage(QvSize{3, 2}, 8, 2));
  std::memset(pair->imageData, 1, size_t(pair->rowStride) * 2);
  // Two channels are refused for the raw dump and for PNG alike, though the raw writer called
  // directly accepts them below.
  qvSaveImage((dir + "/engutil_pair.qvr").c_str(), pair.get());
  qvSaveImage((dir + "/engutil_pair").c_str(), pair.get());
  EXPECT_EQ(FileSize(dir + "/engutil_pair.qvr"), -1);
  EXPECT_EQ(FileSize(dir + "/engutil_pair.png"), -1);
  // A null path, an empty path and a null image must each return without a crash.
  qvSaveImage(nullptr, image.get());
  qvSaveImage("", image.get());
  qvSaveImage((dir + "/engutil_none").c_str(), nullptr);
  EXPECT_EQ(FileSize(dir + "/engutil_none.png"), -1);
  // The raw writer takes any channel count.
  EXPECT_EQ(qvSaveImageToRawData((dir + "/engutil_pair.bin").c_str(), pair.get()), 1);
  EXPECT_EQ(FileSize(dir + "/engutil_pair.bin"), 16 + 12);
}

TEST(QvImageLoad, ChannelModesOfADecodedImage) {
  QvImagePtr image = Numbered(4, 3, 4);
  // Full opacity keeps the colours exact even if the pixels are premultiplied by alpha on the way;
  // Numbered would have put 121 to 132 here.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) At(image.get(), x, y)[3] = 255;
  At(image.get(), 1, 1)[0] = 255;  // pure blue
  At(image.get(), 1, 1)[1] = 0;
  At(image.get(), 1, 1)[2] = 0;
  const std::string path = TempPath("modes.png");
  qvSaveImage(path.c_str(), image.get());
  QvImagePtr bgra(qvLoadImageByCGImage(path.c_str(), 4));
  // A mode of 7 gives the same four channels as 4, and 0 gives a single grey one.
  QvImagePtr other(qvLoadImageByCGImage(path.c_str(), 7));
  QvImagePtr grey(qvLoadImageByCGImage(path.c_str(), 0));
  ASSERT_TRUE(bgra && other && grey);
  EXPECT_EQ(bgra->channels, 4);
  EXPECT_EQ(other->channels, 4);
  EXPECT_EQ(grey->channels, 1);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(std::memcmp(At(bgra.get(), 0, y), At(image.get(), 0, y), 16), 0);
    EXPECT_EQ(std::memcmp(At(other.get(), 0, y), At(image.get(), 0, y), 16), 0);
  }
  // Blue weighs 0.114 in the usual luma formula, and 0.114 x 255 = 29.07, cut to 29. Channel 0
  // taken for red would give about 76.
  EXPECT_EQ(*At(grey.get(), 1, 1), 29);
  EXPECT_EQ(qvLoadImageByCGImage(TempPath("missing.png").c_str(), 3), nullptr);
  EXPECT_EQ(qvLoadImageByCGImage(nullptr, 3), nullptr);
  CGImageRef decoded;
  LoadCGImage(path.c_str(), decoded);
  EXPECT_TRUE(decoded);

  // The three overloads are called at the pixel whose channel 0 was set to 255 above, and that
  // value must still be there afterwards.
  qvPutText(image.get(), QvPoint{1, 1}, 0, 1, "%d", 5);
  qvPutText(image.get(), QvPoint{1, 1}, "%s", "text");
  qvPutText(image.get(), "text", QvPoint{1, 1}, 0, 1);
  EXPECT_EQ(*At(image.get(), 1, 1), 255);
}

}  // namespace
