// The YCbCr 4:2:2 and HSV conversions against a NumPy model of their
// formulas, on noise and on the greys, primaries and extremes where the
// formulas branch or saturate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "TestHarness.h"
#include "engutil/image/ImagePrimitiveCalls.h"

namespace {

using namespace engutil;

// The offset counts bytes, so it suits the 8-bit images made here: x = 3 in a two-channel image is
// byte 6 of its row. A const image still gives writable pixels, because the constness covers the
// header and not the data it points to.
unsigned char* At(const QvImage* image, int x, int y) {
  return image->imageData + y * image->rowStride + x * image->channels;
}

QvImagePtr Image(int width, int height, int channels) {
  return QvImagePtr(qvCreateImage(QvSize{width, height}, 8, channels));
}

// Compares the given number of bytes in each row, so stride padding cannot cause a mismatch. The
// row count comes from a; b must have at least as many rows.
bool SamePixels(const QvImage* a, const QvImage* b, int bytes) {
  for (int y = 0; y < a->height; ++y)
    if (std::memcmp(At(a, 0, y), At(b, 0, y), size_t(bytes)) != 0) return false;
  return true;
}

TEST(ColourModel, ConversionsFollowTheirFormulas) {
  const int w = 64, h = 9;
  QvImagePtr bgr = Image(w, h, 3);
  // A fixed seed repeats the same noise on each run, so a failure can be reproduced. The cast
  // below keeps the low 8 bits of each number.
  std::mt19937 random(11);
  // Noise fills all rows but the last, which is kept for the chosen colours.
  for (int y = 0; y < h - 1; ++y)
    for (int x = 0; x < w * 3; ++x) At(bgr.get(), 0, y)[x] = static_cast<unsigned char>(random());
  const unsigned char special[][3] = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},
                                      {0, 0, 255}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {1, 0, 0},
                                      {0, 0, 1}, {200, 10, 200}, {10, 200, 200}, {254, 255, 255}};
  // The 14 colours repeat across 64 pixels, so each occurs at least four times. As 14 is even, a
  // colour keeps the same neighbour in its 4:2:2 pair at each repeat: black is always paired with
  // white.
  for (int x = 0; x < w; ++x) std::memcpy(At(bgr.get(), x, h - 1), special[x % 14], 3);

  QvImagePtr ycc = Image(w, h, 2), back = Image(w, h, 3), hsv = Image(w, h, 3), rgb = Image(w, h, 3);
  ASSERT_EQ(ippiBGRToYCbCr422(bgr.get(), ycc.get()), 0);
  // The way back starts from the converted image, not from the source, so this call and the HSV
  // one below need the earlier results. The script gets both ends of each step.
  ASSERT_EQ(ippiYCbCr422ToBGR(ycc.get(), back.get()), 0);
  ASSERT_EQ(ippiRGBToHSV(bgr.get(), hsv.get()), 0);
  ASSERT_EQ(ippiHSVToRGB(hsv.get(), rgb.get()), 0);

  // A folder of this run's own: another run of the test (another build's)
  // may be writing its dumps at the same time.
  vxtest::TempDir dir;
  // The dump paths are appended as positional arguments, so the order of the table below is the
  // order in which the script receives bgr, ycc, back, hsv and rgb.
  std::string command = std::string("/usr/bin/python3 ") + VX_COLOUR_MODEL;
  const std::pair<const char*, const QvImage*> dumps[] = {
      {"bgr", bgr.get()}, {"ycc", ycc.get()}, {"back", back.get()}, {"hsv", hsv.get()}, {"rgb", rgb.get()}};
  for (const auto& [name, image] : dumps) {
    const std::string path = dir / (std::string("engutil_colour_") + name + ".qvr");
    // Success is 1 here, while the conversions above return 0.
    ASSERT_EQ(qvSaveImageToRawData(path.c_str(), image), 1);
    command += " " + path;
  }
  // The call waits for the script to end, so the folder, which lives to the end of the test, is
  // still there while the dumps are read. A nonzero exit status fails the test.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// The four-channel and planar forms give what the three-channel forms give.
TEST(ColourModel, AlphaAndPlanarFormsAgreeWithThePlainOnes) {
  const int w = 16, h = 3;
  QvImagePtr bgr = Image(w, h, 3), bgra = Image(w, h, 4);
  std::mt19937 random(5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // One random byte goes to both images, so their colours are identical and a difference in
      // the results can come just from the pixel layout.
      for (int c = 0; c < 3; ++c) At(bgr.get(), x, y)[c] = At(bgra.get(), x, y)[c] = static_cast<unsigned char>(random());
      // 17 is neither the 255 nor the 99 expected as alpha further down, so an alpha copied from a
      // source would show.
      At(bgra.get(), x, y)[3] = 17;
    }
  QvImagePtr ycc = Image(w, h, 2), ycc4 = Image(w, h, 2);
  ASSERT_EQ(ippiBGRToYCbCr422(bgr.get(), ycc.get()), 0);
  ASSERT_EQ(ippiBGRToYCbCr422(bgra.get(), ycc4.get()), 0);
  EXPECT_TRUE(SamePixels(ycc.get(), ycc4.get(), 2 * w));

  QvImagePtr y = Image(w, h, 1), cb = Image(w / 2, h, 1), cr = Image(w / 2, h, 1);
  ASSERT_EQ(ippiBGRToYCbCr422_P3(bgra.get(), y.get(), cb.get(), cr.get()), 0);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) {
      // Two pixels share four bytes: Y, Cb, Y, Cr. For x = 5 the pair starts at pixel 4, so Cb is
      // byte 9 and Cr byte 11 of the row, and both chroma planes are read at column 2.
      const unsigned char* pair = At(ycc.get(), x & ~1, row);
      ASSERT_EQ(*At(y.get(), x, row), At(ycc.get(), x, row)[0]);
      ASSERT_EQ(*At(cb.get(), x / 2, row), pair[1]);
      ASSERT_EQ(*At(cr.get(), x / 2, row), pair[3]);
    }
  // The luma plane stands in for Cb here: it is 16 wide where a chroma plane has 8, and the call
  // must fail.
  EXPECT_EQ(ippiBGRToYCbCr422_P3(bgra.get(), y.get(), y.get(), cr.get()), -1);

  QvImagePtr back = Image(w, h, 3), back4 = Image(w, h, 4);
  ASSERT_EQ(ippiYCbCr422ToBGR(ycc.get(), back.get()), 0);
  ASSERT_EQ(ippiYCbCr422ToBGR(ycc.get(), back4.get()), 0);
  QvImagePtr hsv4 = Image(w, h, 4), hsv = Image(w, h, 3);
  // A known value in each alpha byte shows below whether the HSV conversion writes it.
  std::memset(hsv4->imageData, 99, size_t(hsv4->rowStride) * h);
  ASSERT_EQ(ippiRGBToHSV(bgr.get(), hsv.get()), 0);
  ASSERT_EQ(ippiRGBToHSV(bgra.get(), hsv4.get()), 0);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(std::memcmp(At(back4.get(), x, row), At(back.get(), x, row), 3), 0);
      ASSERT_EQ(At(back4.get(), x, row)[3], 255);
      ASSERT_EQ(std::memcmp(At(hsv4.get(), x, row), At(hsv.get(), x, row), 3), 0);
      ASSERT_EQ(At(hsv4.get(), x, row)[3], 99);  // alpha is left alone
    }
  // The source must cover the destination; channel counts must match.
  QvImagePtr small = Image(w - 1, h, 3);
  // A 15-pixel source cannot fill a 16-pixel destination. The next call goes the other way, and a
  // source larger than the destination is accepted.
  EXPECT_EQ(ippiRGBToHSV(small.get(), hsv.get()), -1);
  EXPECT_EQ(ippiHSVToRGB(hsv.get(), small.get()), 0);
  EXPECT_EQ(ippiHSVToRGB(hsv4.get(), small.get()), -1);
  EXPECT_EQ(ippiBGRToYCbCr422(bgr.get(), hsv.get()), -1);
  // The source is wide enough here; what is refused is the odd destination width of 15.
  EXPECT_EQ(ippiYCbCr422ToBGR(ycc.get(), small.get()), -1);
}

// The 4:2:2 forms take whole pixel pairs: an odd width is a failure, never
// a success over a destination left as it was.
TEST(ColourModel, OddWidthsAreRefusedByThe422Forms) {
  const int w = 5, h = 2;
  QvImagePtr bgr = Image(w, h, 3), bgra = Image(w, h, 4), ycc = Image(w, h, 2), back = Image(w, h, 3);
  // The sources get defined contents, so the refusals do not depend on uninitialised pixels.
  for (const QvImage* image : {bgr.get(), bgra.get(), ycc.get()})
    std::memset(image->imageData, 100, size_t(image->rowStride) * h);
  EXPECT_EQ(ippiBGRToYCbCr422(bgr.get(), ycc.get()), -1);
  EXPECT_EQ(ippiBGRToYCbCr422(bgra.get(), ycc.get()), -1);
  EXPECT_EQ(ippiYCbCr422ToBGR(ycc.get(), back.get()), -1);
  // 5 / 2 gives chroma planes 2 wide, enough for four of the five pixels.
  QvImagePtr y = Image(w, h, 1), cb = Image(w / 2, h, 1), cr = Image(w / 2, h, 1);
  EXPECT_EQ(ippiBGRToYCbCr422_P3(bgr.get(), y.get(), cb.get(), cr.get()), -1);
}

}  // namespace
