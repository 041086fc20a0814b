// The video-layout conversions and the classic resize entry points, in the
// face-swap engine's form of the utility library, against OpenCV's
// conversions on a crop of the portrait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "engutil/colour/ColorConverter.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "platform/ImagePrimitives.h"
#include "FailingAlloc.h"
#include "MatDifference.h"

namespace {

using engutil::ColorConverter;

// A 64 x 48 crop of the portrait's face, smoothed so that halving the
// chroma resolution loses next to nothing; BGR24.
cv::Mat PortraitCrop() {
  const cv::Mat photo = cv::imread(VX_PORTRAIT, cv::IMREAD_COLOR);
  if (photo.empty()) return {};
  cv::Mat smooth;
  cv::GaussianBlur(photo(cv::Rect(200, 140, 64, 48)), smooth, cv::Size(15, 15), 5.0);
  return smooth;
}

using matdiff::MaxDifference;

TEST(FaceswapVideoConvert, DeepPixelsAndBadArguments) {
  // BGRA64 high bytes out; BGR24 into the high bytes, low bytes untouched.
  const uint16_t deep[4] = {0x12FF, 0x3400, 0xFE01, 0x7777};
  uint8_t bgr[3] = {};
  ColorConverter::BGRA64ToBGR24(deep, 8, bgr, 3, 1, 1);
  EXPECT_EQ(bgr[0], 0x12);
  EXPECT_EQ(bgr[1], 0x34);
  EXPECT_EQ(bgr[2], 0xFE);
  const uint8_t in[3] = {1, 128, 255};
  uint16_t out[4] = {};
  ColorConverter::BGR24ToBGRA64(in, 3, out, 8, 1, 1);
  EXPECT_EQ(out[0], 256);
  EXPECT_EQ(out[1], 128 * 256);
  EXPECT_EQ(out[2], 255 * 256);
  EXPECT_EQ(out[3], 0xFF00);

  // Sizes of 0 and strides shorter than a row write nothing.
  struct Case {
    const char* name;
    int width, height, srcStep, dstStep;
  };
  const Case cases[] = {{"zero width", 0, 2, 12, 12}, {"zero height", 4, 0, 12, 12},
                        {"negative", -4, 2, 12, 12},  {"short source", 4, 2, 11, 16},
                        {"short destination", 4, 2, 12, 3}};
  std::vector<uint8_t> src(64, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> dst(64, 7);
    ColorConverter::BGR24ToNV12(src.data(), c.srcStep, dst.data(), c.dstStep, c.width, c.height);
    ColorConverter::NV12ToBGR24(src.data(), c.srcStep / 3, dst.data(), c.dstStep, c.width, c.height);
    ColorConverter::BGR24ToBGRA32(src.data(), c.srcStep, dst.data(), c.dstStep, c.width, c.height);
    ColorConverter::YUY2ToNV12(src.data(), c.srcStep * 2 / 3, dst.data(), c.dstStep / 3, c.width, c.height);
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 7));
  }
}

TEST(FaceswapVideoConvert, RoundTripsAgainstOpenCV) {
  const cv::Mat bgr = PortraitCrop();
  ASSERT_FALSE(bgr.empty()) << VX_PORTRAIT;
  const int w = bgr.cols, h = bgr.rows;

  cv::Mat yuy2(h, w, CV_8UC2), back(h, w, CV_8UC3), reference;
  ASSERT_EQ(ColorConverter::BGR24ToYUY2(bgr.data, int(bgr.step), yuy2.data, int(yuy2.step), w, h), 0);
  ASSERT_EQ(ColorConverter::YUY2ToBGR24(yuy2.data, int(yuy2.step), back.data, int(back.step), w, h), 0);
  EXPECT_LE(MaxDifference(back, bgr), 3);
  cv::cvtColor(yuy2, reference, cv::COLOR_YUV2BGR_YUY2);
  EXPECT_LE(MaxDifference(back, reference), 2);

  // NV12 with a stride wider than the row.
  const int stride = w + 16;
  cv::Mat nv12(h * 3 / 2, stride, CV_8UC1, cv::Scalar(0));
  ColorConverter::BGR24ToNV12(bgr.data, int(bgr.step), nv12.data, stride, w, h);
  back.setTo(0);
  ColorConverter::NV12ToBGR24(nv12.data, stride, back.data, int(back.step), w, h);
  EXPECT_LE(MaxDifference(back, bgr), 4);  // chroma halved vertically too
  cv::cvtColor(nv12(cv::Rect(0, 0, w, h * 3 / 2)).clone(), reference, cv::COLOR_YUV2BGR_NV12);
  EXPECT_LE(MaxDifference(back, reference), 2);

  // YUY2 -> NV12 -> YUY2 keeps every Y and averages the rows' chroma.
  cv::Mat again(h, w, CV_8UC2, cv::Scalar(0, 0));
  ColorConverter::YUY2ToNV12(yuy2.data, int(yuy2.step), nv12.data, stride, w, h);
  ColorConverter::NV12ToYUY2(nv12.data, stride, again.data, int(again.step), w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(again.at<cv::Vec2b>(y, x)[0], yuy2.at<cv::Vec2b>(y, x)[0]) << x << "," << y;
  const int cb = (yuy2.at<cv::Vec2b>(2, 4)[1] + yuy2.at<cv::Vec2b>(3, 4)[1]) >> 1;
  EXPECT_EQ(again.at<cv::Vec2b>(2, 4)[1], cb);
  EXPECT_EQ(again.at<cv::Vec2b>(3, 4)[1], cb);
}

// The row kernel of YUY2 into BGR24 gives the image primitive's bytes, on
// every byte value and widths around its groups of eight (the primitive's
// own tail included), with strides wider than a row; NV12 the bytes of its
// YUY2 repacking converted by the primitive. Pixels past the width stay.
TEST(FaceswapVideoConvert, RowKernelGivesThePrimitivesBytes) {
  uint32_t state = 12345u;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return uint8_t(state >> 24);
  };
  for (const int w : {2, 8, 10, 16, 18, 24, 34, 1922}) {
    SCOPED_TRACE(w);
    const int h = 6, srcStep = 2 * w + 6, dstStep = 3 * w + 5;
    std::vector<uint8_t> yuy2(size_t(srcStep) * h);
    for (uint8_t& b : yuy2) b = next();
    std::vector<uint8_t> ours(size_t(dstStep) * h, 7), theirs(ours);
    ASSERT_EQ(ColorConverter::YUY2ToBGR24(yuy2.data(), srcStep, ours.data(), dstStep, w, h), 0);
    ASSERT_EQ(ippiYCbCr422ToBGR_8u_C2C3R(yuy2.data(), srcStep, theirs.data(), dstStep, IppiSize{w, h}), 0);
    EXPECT_EQ(ours, theirs);

    const int stride = w + 4;
    std::vector<uint8_t> nv12(size_t(stride) * h * 3 / 2);
    for (uint8_t& b : nv12) b = next();
    std::vector<uint8_t> repacked(size_t(2) * w * h);
    ColorConverter::NV12ToYUY2(nv12.data(), stride, repacked.data(), 2 * w, w, h);
    std::fill(ours.begin(), ours.end(), 7);
    std::fill(theirs.begin(), theirs.end(), 7);
    ColorConverter::NV12ToBGR24(nv12.data(), stride, ours.data(), dstStep, w, h);
    ASSERT_EQ(ippiYCbCr422ToBGR_8u_C2C3R(repacked.data(), 2 * w, theirs.data(), dstStep, IppiSize{w, h}), 0);
    EXPECT_EQ(ours, theirs);
  }
}

TEST(FaceswapVideoConvert, OddNV12SizesFillEveryPixel) {
  // Every destination byte is written whatever the destination held before:
  // odd widths and heights (the last column or row outside whole blocks)
  // and images with no whole block.
  const struct {
    int width, height;
  } sizes[] = {{5, 3}, {4, 3}, {5, 2}, {1, 1}, {1, 4}};
  for (const auto& size : sizes) {
    const int w = size.width, h = size.height, stride = w + 1;
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    std::vector<uint8_t> nv12(size_t(stride) * (h + h / 2));
    for (size_t i = 0; i < nv12.size(); ++i) nv12[i] = uint8_t(60 + 7 * i);
    auto run = [&](uint8_t poison) {
      std::vector<uint8_t> dst(size_t(3) * w * h, poison);
      ColorConverter::NV12ToBGR24(nv12.data(), stride, dst.data(), 3 * w, w, h);
      return dst;
    };
    EXPECT_EQ(run(0x00), run(0xFF));
  }
}

TEST(FaceswapVideoConvert, OddBGRIntoNV12LeavesTheLastColumnAndRow) {
  // 5 x 3 grey 120: the 4 x 2 of whole blocks written (video-range Y of
  // grey 120 is 119, chroma 128), the last column and row as they were.
  const int w = 5, h = 3, stride = 6;
  const std::vector<uint8_t> bgr(size_t(3) * w * h, 120);
  std::vector<uint8_t> nv12(size_t(stride) * (h + h / 2), 7);
  ColorConverter::BGR24ToNV12(bgr.data(), 3 * w, nv12.data(), stride, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stride; ++x)
      EXPECT_EQ(nv12[size_t(y) * stride + x], x < 4 && y < 2 ? 119 : 7) << x << "," << y;
  for (int x = 0; x < stride; ++x) EXPECT_EQ(nv12[size_t(h) * stride + x], x < 4 ? 128 : 7) << x;
}

TEST(FaceswapVideoConvert, FailedTemporaryWritesNothing) {
  // 8 x 4 images: the temporary YUY2 image is the only 64-byte request.
  const int w = 8, h = 4;
  std::vector<uint8_t> bgr(size_t(3) * w * h, 90), nv12(size_t(w) * h * 3 / 2, 90);
  for (int direction = 0; direction < 2; ++direction) {
    SCOPED_TRACE(direction == 0 ? "NV12 to BGR24" : "BGR24 to NV12");
    std::vector<uint8_t> dst(bgr.size(), 7);
    failalloc::FailAfter(0, [](size_t size) { return size == size_t(2 * 8 * 4); });
    testing::internal::CaptureStdout();
    if (direction == 0)
      ColorConverter::NV12ToBGR24(nv12.data(), w, dst.data(), 3 * w, w, h);
    else
      ColorConverter::BGR24ToNV12(bgr.data(), 3 * w, dst.data(), w, w, h);
    const std::string printed = testing::internal::GetCapturedStdout();
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    EXPECT_TRUE(failed);
    EXPECT_EQ(printed, "memory alloc fail: 12\n");
    EXPECT_EQ(dst, std::vector<uint8_t>(bgr.size(), 7));
  }
}

TEST(FaceswapVideoConvert, ResizeRegionCornerLandsOnOrigin) {
  // A 32 x 16 ramp; the region at (8, 4) doubled: destination (0, 0) is
  // source (8, 4), (2k, 2m) source (8 + k, 4 + m).
  const int w = 32, h = 16;
  std::vector<uint8_t> src(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) src[(size_t(y) * w + x) * 4 + c] = uint8_t(x * 5 + y * 11 + c);
  using Resize = int (*)(const Ipp8u*, IppiSize, int, IppiRect, Ipp8u*, int, IppiSize, double, double, int);
  const struct {
    Resize fn;
    int channels;
  } forms[] = {{engutil::ippiResize_8u_C1R, 1}, {engutil::ippiResize_8u_C3R, 3}, {engutil::ippiResize_8u_C4R, 4}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.channels);
    std::vector<uint8_t> plane(size_t(w) * h * form.channels);
    for (int i = 0; i < w * h; ++i)
      std::memcpy(&plane[size_t(i) * form.channels], &src[size_t(i) * 4], form.channels);
    std::vector<uint8_t> dst(size_t(16) * 8 * form.channels, 0);
    ASSERT_EQ(form.fn(plane.data(), IppiSize{w, h}, w * form.channels, IppiRect{8, 4, 8, 4}, dst.data(),
                      16 * form.channels, IppiSize{16, 8}, 2.0, 2.0, IPPI_INTER_NN),
              0);
    for (int m = 0; m < 4; ++m)
      for (int k = 0; k < 8; ++k)
        for (int c = 0; c < form.channels; ++c)
          ASSERT_EQ(dst[(size_t(2 * m) * 16 + 2 * k) * form.channels + c], plane[(size_t(4 + m) * w + 8 + k) * form.channels + c])
              << k << "," << m;
  }
}

}  // namespace
