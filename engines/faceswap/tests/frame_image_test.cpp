// The smile shutter's frame copies and derived images, and the scaling of
// rectangles and points between detection image, frame and display.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "faceswap/models/smile/FrameImage.h"
#include "faceswap/models/smile/SmileShutter.h"

namespace {

using yoska::FrameImage;
using yoska::QB_Image;

// Steps by rowStride rather than width times channels, so row padding is skipped; the 64-bit
// product keeps the offset from overflowing int.
uint8_t PixelOf(const yoska::QvImage* image, int x, int y, int c = 0) {
  return image->imageData[int64_t{y} * image->rowStride + x * image->channels + c];
}

// An NV12 frame is a full-height Y plane followed by half as many bytes of chroma, so the copy is
// 640 * 480 * 3 / 2 = 460800 bytes.
TEST(FaceswapFrameImage, NV12FrameSharesItsCopy) {
  const int w = 640, h = 480;
  std::vector<uint8_t> pixels(size_t(w) * h * 3 / 2);
  // One row down adds 640 * 13 + 1 = 8321, which is 129 modulo 256, and one column adds 13, so a
  // read that slips by a row or a column gives another value.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 + i / 640);
  FrameImage frame(QB_Image{w, h, w, 1, pixels.data()});
  ASSERT_EQ(frame.bufferBytes, 460800u);
  ASSERT_TRUE(frame.buffer);
  // The frame holds its own copy, so its pixels don't depend on the caller's array.
  EXPECT_NE(frame.buffer.get(), pixels.data());
  yoska::QvImage* grey = frame.GetYImage();
  ASSERT_NE(grey, nullptr);
  // The grey image is a view of the Y plane at the start of the copy, not a second copy. It must
  // not be used after the frame's buffer is gone.
  EXPECT_EQ(grey->imageData, frame.buffer.get());
  EXPECT_EQ(grey->rowStride, w);
  EXPECT_EQ(PixelOf(grey, 17, 300), pixels[300 * w + 17]);
  EXPECT_EQ(frame.GetYImage(), grey);  // made once
  yoska::QvImage* bgr = frame.GetBGRImage();
  ASSERT_NE(bgr, nullptr);
  EXPECT_EQ(bgr->channels, 3);
  // The second call returns the same pointer, so the conversion isn't repeated and earlier
  // pointers stay usable.
  EXPECT_EQ(frame.GetBGRImage(), bgr);
}

TEST(FaceswapFrameImage, YUY2GreyIsTheEvenBytes) {
  // Two rows of 4 pixels: Y0 U Y1 V pairs.
  std::vector<uint8_t> pixels = {10, 200, 20, 100, 30, 201, 40, 101, 0xEE, 0xEE,
                                 50, 202, 60, 102, 70, 203, 80, 103, 0xEE, 0xEE};
  // The stride of 10 is 8 bytes of pixels plus 2 of padding (0xEE). The copy keeps the padding,
  // hence 10 * 2 = 20 bytes.
  FrameImage frame(QB_Image{4, 2, 10, 2, pixels.data()});
  ASSERT_EQ(frame.bufferBytes, 20u);
  yoska::QvImage* grey = frame.GetYImage();
  ASSERT_NE(grey, nullptr);
  // The second row starts at byte 10; a reader that assumed 8-byte rows would take padding for its
  // first pixel.
  const uint8_t expected[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelOf(grey, x, y), expected[y][x]) << x << "," << y;
  ASSERT_NE(frame.GetBGRImage(), nullptr);
}

TEST(FaceswapFrameImage, BGRFrameIgnoresRowTails) {
  // 2 x 2 grey pixels, each row followed by 5 bytes of white.
  const int stride = 11;
  std::vector<uint8_t> pixels(size_t(stride) * 2, 255);
  const uint8_t values[4] = {10, 60, 110, 160};
  // i / 2 is the row and i % 2 the column: the last pixel, i = 3, fills bytes 14 to 16. All three
  // channels get the same value.
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) pixels[size_t(i / 2) * stride + (i % 2) * 3 + c] = values[i];
  FrameImage frame(QB_Image{2, 2, stride, 0, pixels.data()});
  // A BGR frame leaves the raw buffer empty, yet both images below exist, so an empty buffer alone
  // doesn't mean an unusable frame.
  EXPECT_FALSE(frame.buffer);
  yoska::QvImage* bgr = frame.GetBGRImage();
  yoska::QvImage* grey = frame.GetYImage();
  ASSERT_NE(bgr, nullptr);
  ASSERT_NE(grey, nullptr);
  for (int i = 0; i < 4; ++i) {
    // Channel 2 of the right-hand pixel is the last byte before the white tail, where a wrong row
    // length would show first.
    EXPECT_EQ(PixelOf(bgr, i % 2, i / 2, 2), values[i]);
    // With equal channels the weighted grey is the value itself, give or take one for rounding.
    EXPECT_NEAR(PixelOf(grey, i % 2, i / 2), values[i], 1);
  }
}

TEST(FaceswapFrameImage, UnusableFramesKeepNothing) {
  // At 12288 bytes this is larger than an 8 x 8 frame needs in these formats, so a refusal comes
  // from the description and not from the amount of data.
  std::vector<uint8_t> pixels(64 * 64 * 3, 9);
  const struct {
    const char* name;
    QB_Image image;
  } cases[] = {
      {"unknown format", {8, 8, 24, 3, pixels.data()}},  {"short BGR stride", {8, 8, 23, 0, pixels.data()}},
      {"short NV12 stride", {8, 8, 7, 1, pixels.data()}}, {"short YUY2 stride", {8, 8, 15, 2, pixels.data()}},
      {"zero width", {0, 8, 24, 0, pixels.data()}},       {"negative height", {8, -2, 24, 1, pixels.data()}},
      {"null pixels", {8, 8, 24, 0, nullptr}},
  };
  // The short strides are one byte under the least a row of 8 pixels takes: 24 for BGR, 8 for NV12
  // and 16 for YUY2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameImage frame(c.image);
    EXPECT_FALSE(frame.buffer);
    // The getters answer null for a refused frame, so callers have to test each image before use.
    EXPECT_EQ(frame.GetYImage(), nullptr);
    EXPECT_EQ(frame.GetBGRImage(), nullptr);
    EXPECT_EQ(frame.GetClockwiseRotateImage(), nullptr);
    EXPECT_EQ(frame.GetCounterClockwiseRotateImage(), nullptr);
  }
}

TEST(FaceswapFrameImage, FailedBufferKeepsNoPixels) {
  std::vector<uint8_t> pixels(size_t(16) * 8 * 3 / 2, 50);
  // Only a request of exactly 192 bytes, the size of the NV12 copy (16 * 8 * 3 / 2), is made to
  // fail; other allocations go through.
  failalloc::FailAfter(0, [](size_t size) { return size == size_t(16 * 12); });
  testing::internal::CaptureStdout();
  FrameImage frame(QB_Image{16, 8, 16, 1, pixels.data()});
  const std::string printed = testing::internal::GetCapturedStdout();
  const bool failed = failalloc::Failed();
  // Failing is switched off before the checks, which may allocate memory themselves.
  failalloc::FailNone();
  // Shows that the copy's allocation was really reached; without this the null images below could
  // have another cause.
  EXPECT_TRUE(failed);
  EXPECT_EQ(printed, "memory alloc fail: 12\n");
  EXPECT_FALSE(frame.buffer);
  EXPECT_EQ(frame.GetYImage(), nullptr);
  EXPECT_EQ(frame.GetBGRImage(), nullptr);
}

TEST(FaceswapFrameImage, TurnedImagesHoldTheWholeFrame) {
  // A 40 x 20 grey frame of 200 turned by 30 degrees either way: a zeroed
  // canvas about 45 x 37 (the bound truncated) with the frame's centre at its middle.
  std::vector<uint8_t> pixels(size_t(40) * 20 * 3 / 2, 200);
  FrameImage frame(QB_Image{40, 20, 40, 1, pixels.data()});
  // Both directions have the same bounding size, 44.64 x 37.32 before truncation, so one set of
  // checks serves both.
  for (yoska::QvImage* turned : {frame.GetCounterClockwiseRotateImage(), frame.GetClockwiseRotateImage()}) {
    ASSERT_NE(turned, nullptr);
    EXPECT_NEAR(turned->width, 40 * 0.866 + 20 * 0.5, 3);
    EXPECT_NEAR(turned->height, 40 * 0.5 + 20 * 0.866, 3);
    // The corner lies outside the turned frame and keeps the canvas's zero, while the middle shows
    // the frame's grey.
    EXPECT_EQ(PixelOf(turned, 0, 0), 0);
    EXPECT_EQ(PixelOf(turned, turned->width / 2, turned->height / 2), 200);
  }
  // The getter hands out a pointer that the frame still owns, so the caller must not free it.
  EXPECT_EQ(frame.GetClockwiseRotateImage(), frame.cwImage.get());
  EXPECT_EQ(yoska::CreateRotateImage(nullptr, 30.0f), nullptr);
}

TEST(FaceswapFrameImage, ScaleRectAndPoint) {
  const yoska::QvRect bounds{0, 0, 30, 30};
  // Scaled, the rectangle runs from 20 to 60; the far edge is cut to 30, which leaves a width of
  // 10.
  const yoska::QvRect r = yoska::ScaleRect(yoska::QvRect{10, 10, 20, 20}, 2.0f, bounds);
  EXPECT_EQ(r.x, 20);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.width, 10);
  EXPECT_EQ(r.height, 10);
  // Across, the edges -7.5 and -3 both rise to the left bound 2. Down, the near edge 60 stops at
  // the last pixel, 31, and the far edge 64.5 at the bound's end, 32, so one row remains.
  const yoska::QvRect corner = yoska::ScaleRect(yoska::QvRect{-5, 40, 3, 3}, 1.5f, yoska::QvRect{2, 2, 30, 30});
  EXPECT_EQ(corner.x, 2);
  EXPECT_EQ(corner.y, 31);
  EXPECT_EQ(corner.width, 0);  // the far edge clamped to the left bound too
  EXPECT_EQ(corner.height, 1);
  // 15 * 2 = 30 is one past the last pixel. The flag chooses the limit: true stops at 29, false
  // allows the end coordinate 30.
  const yoska::QvPoint inside = yoska::ScalePoint(yoska::QvPoint{15, 15}, 2.0f, bounds, true);
  const yoska::QvPoint edge = yoska::ScalePoint(yoska::QvPoint{15, 15}, 2.0f, bounds, false);
  EXPECT_EQ(inside.x, 29);
  EXPECT_EQ(inside.y, 29);
  EXPECT_EQ(edge.x, 30);
  EXPECT_EQ(edge.y, 30);
  const yoska::QvPoint rounded = yoska::ScalePoint(yoska::QvPoint{3, 5}, 0.5f, bounds, true);
  EXPECT_EQ(rounded.x, 2);  // 1.5 to nearest
  // 2.5 goes up to 3; rounding halves to even would give 2.
  EXPECT_EQ(rounded.y, 3);
}

TEST(FaceswapFrameImage, AlignPointsIntoTheDisplay) {
  yoska::AlignFaceInfo info{};
  info.cropX = 5;
  info.cropY = 10;
  info.leftEye = {20, 30};
  info.rightEye = {60, 30};
  info.corners[0] = {-100, -100};
  info.corners[1] = {500, 0};
  info.corners[2] = {45, 45};
  info.corners[3] = {0, 500};
  // Face at (25, 30), 100 wide, in a 50-wide display at (200, 100): f = 0.5,
  // (dx, dy) = (20, 20).
  yoska::QvPoint left, right, corners[4];
  yoska::PrepareScaleAlignPoints(info, yoska::QvRect{25, 30, 100, 100}, yoska::QvRect{200, 100, 50, 40}, left,
                                 right, corners);
  EXPECT_EQ(left.x, 200);
  // 100 + (30 - 20) * 0.5 = 105. The factor comes from the widths, 50 / 100; the heights, 40 /
  // 100, would give 104.
  EXPECT_EQ(left.y, 105);
  EXPECT_EQ(right.x, 220);
  EXPECT_EQ(corners[0].x, 200);
  EXPECT_EQ(corners[0].y, 100);
  // 200 + (500 - 20) * 0.5 = 440 is clamped to the display's last column, 200 + 50 - 1. The last
  // row, 139, follows in the same way.
  EXPECT_EQ(corners[1].x, 249);
  EXPECT_EQ(corners[2].x, 213);  // 12.5 to nearest, away from zero
  EXPECT_EQ(corners[3].y, 139);
}

TEST(FaceswapFrameImage, PrepareForDetectingFaceByOrientation) {
  std::vector<uint8_t> pixels(size_t(40) * 20 * 3 / 2, 120);
  FrameImage frame(QB_Image{40, 20, 40, 1, pixels.data()});
  // Two different rectangles, so the results tell which one was scaled: face becomes (4, 4),
  // turned becomes (8, 12).
  const yoska::QvRect face{2, 2, 5, 5}, turned{4, 6, 5, 5};
  const struct {
    int orientation;
    yoska::QvImage* expected;
  } cases[] = {{1, frame.GetYImage()},
               {0, frame.GetCounterClockwiseRotateImage()},
               {2, frame.GetClockwiseRotateImage()},
               {5, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    // Starts non-null, so the null expected for orientation 5 has to be written by the call.
    const yoska::QvImage* image = frame.GetYImage();
    yoska::QvRect inImage{-1, -1, -1, -1}, inFrame{-1, -1, -1, -1};
    yoska::SmileShutter::PrepareForDetectingFace(frame, face, turned, c.orientation, 2.0f, &image, inImage, inFrame);
    EXPECT_EQ(image, c.expected);
    // The rectangle in the frame comes from face whatever the orientation, even for the unknown 5.
    EXPECT_EQ(inFrame.x, 4);
    EXPECT_EQ(inFrame.width, 10);
    if (c.orientation == 1) {
      EXPECT_EQ(inImage.x, inFrame.x);
    }
    if (c.orientation == 0 || c.orientation == 2) {
      EXPECT_EQ(inImage.x, 8);
      EXPECT_EQ(inImage.y, 12);
    }
  }
  // Format 9 is refused, so the frame has no grey image, and the pointer preset from the other
  // frame must be replaced by null.
  FrameImage empty(QB_Image{8, 8, 8, 9, pixels.data()});
  const yoska::QvImage* image = frame.GetYImage();
  yoska::QvRect inImage{}, inFrame{};
  yoska::SmileShutter::PrepareForDetectingFace(empty, face, turned, 1, 2.0f, &image, inImage, inFrame);
  EXPECT_EQ(image, nullptr);
}

}  // namespace
