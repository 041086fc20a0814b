// The image-primitive wrappers on QvImage regions, the morphology and
// boundary wrappers on raw buffers, and the joining of two images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engutil/image/ImagePrimitiveCalls.h"

namespace {

using namespace engutil;

// An image filled with `value`, its pixels viewed as an OpenCV matrix.
QvImagePtr Filled(int width, int height, int channels, unsigned char value) {
  QvImagePtr image(qvCreateImage(QvSize{width, height}, 8, channels));
  std::memset(image->imageData, value, size_t(image->rowStride) * size_t(height));
  return image;
}

cv::Mat View(const QvImage* image) {
  return cv::Mat(image->height, image->width, CV_8UC(image->channels), image->imageData,
                 size_t(image->rowStride));
}

unsigned char* At(const QvImage* image, int x, int y) {
  return image->imageData + y * image->rowStride + x * image->channels;
}

bool Unchanged(const QvImage* image, unsigned char value) {
  const cv::Mat m = View(image).reshape(1);
  return cv::countNonZero(m != value) == 0;
}

TEST(IppColour, GreyOfPrimariesAndRefusalOfASmallDestination) {
  const unsigned char bgr[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  const unsigned char grey[3] = {29, 150, 76};
  for (const int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    QvImagePtr src = Filled(3, 1, channels, 77);
    for (int x = 0; x < 3; ++x) std::memcpy(At(src.get(), x, 0), bgr[x], 3);
    QvImagePtr dst = Filled(3, 1, 1, 0);
    const auto convert = channels == 3 ? ippiBGRToGray : ippiBGRAToGray;
    ASSERT_EQ(convert(src.get(), dst.get()), 0);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(*At(dst.get(), x, 0), grey[x]) << x;
    // Narrower or lower than the source: nothing is written.
    for (const QvSize small : {QvSize{2, 1}, QvSize{3, 1}}) {
      QvImagePtr tall = Filled(3, 2, channels, 9);
      QvImagePtr out = Filled(small.width, small.height, 1, 5);
      const QvImage* source = small.width == 2 ? src.get() : tall.get();
      EXPECT_EQ(convert(source, out.get()), -1);
      EXPECT_TRUE(Unchanged(out.get(), 5));
    }
    EXPECT_EQ(convert(src.get(), nullptr), -1);
    EXPECT_EQ(convert(dst.get(), dst.get()), -1);
  }
}

// The vector path of the four-channel grey and the plain path of the three-
// channel one give the same bytes, on every width remainder.
TEST(IppColour, FourChannelGreyEqualsThreeChannelGrey) {
  const cv::Mat noise = [] {
    cv::Mat m(7, 37, CV_8UC4);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    return m;
  }();
  QvImagePtr bgra(qvCreateImage(QvSize{37, 7}, 8, 4)), bgr(qvCreateImage(QvSize{37, 7}, 8, 3));
  noise.copyTo(View(bgra.get()));
  cv::Mat three = View(bgr.get());
  cv::cvtColor(noise, three, cv::COLOR_BGRA2BGR);
  QvImagePtr a = Filled(37, 7, 1, 0), b = Filled(37, 7, 1, 0);
  ASSERT_EQ(ippiBGRAToGray(bgra.get(), a.get()), 0);
  ASSERT_EQ(ippiBGRToGray(bgr.get(), b.get()), 0);
  EXPECT_EQ(cv::countNonZero(View(a.get()) != View(b.get())), 0);
}

TEST(IppColour, GreyToColourNeedsEqualRegions) {
  QvImagePtr grey = Filled(10, 10, 1, 40);
  QvImagePtr bgr = Filled(10, 9, 3, 0);
  EXPECT_EQ(ippiGrayToBGR(grey.get(), bgr.get()), -1);
  EXPECT_TRUE(Unchanged(bgr.get(), 0));
  qvSetImageROI(grey.get(), QvRect{0, 1, 10, 9});
  ASSERT_EQ(ippiGrayToBGR(grey.get(), bgr.get()), 0);
  EXPECT_TRUE(Unchanged(bgr.get(), 40));
  QvImagePtr bgra = Filled(10, 9, 4, 0);
  ASSERT_EQ(ippiGrayToBGRA(grey.get(), bgra.get()), 0);
  EXPECT_TRUE(Unchanged(bgra.get(), 40));  // the fourth channel too
  EXPECT_EQ(ippiGrayToBGRA(grey.get(), bgr.get()), -1);
}

// A ramp of 2 per pixel along one axis of a 100 x 100 region at (10, 20),
// resized linearly to 50 x 25: destination pixel j has its centre over the
// region's position 2j + 0.5 (x) or 4j + 1.5 (y), so its value is 4j + 1 or
// 8j + 3 when the region's top-left corner lands on the destination's.
TEST(IppResize, RegionOriginMapsOntoTheDestinationRegion) {
  for (const bool alongX : {true, false}) {
    SCOPED_TRACE(alongX ? "x" : "y");
    QvImagePtr src = Filled(130, 140, 1, 250);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) *At(src.get(), 10 + x, 20 + y) = static_cast<unsigned char>(2 * (alongX ? x : y));
    qvSetImageROI(src.get(), QvRect{10, 20, 100, 100});
    QvImagePtr dst = Filled(60, 40, 1, 7);
    qvSetImageROI(dst.get(), QvRect{3, 4, 50, 25});
    ASSERT_EQ(ippiResize(src.get(), dst.get(), IPPI_INTER_LINEAR), 0);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) {
        const bool inside = x >= 3 && x < 53 && y >= 4 && y < 29;
        const int j = alongX ? x - 3 : y - 4;
        const int expected = !inside ? 7 : alongX ? 4 * j + 1 : 8 * j + 3;
        ASSERT_EQ(*At(dst.get(), x, y), expected) << x << "," << y;
      }
  }
  QvImagePtr grey = Filled(8, 8, 1, 0), bgr = Filled(8, 8, 3, 0);
  EXPECT_EQ(ippiResize(grey.get(), bgr.get(), IPPI_INTER_LINEAR), -1);
  // A resize that fails inside (a mode it does not know) is refused too,
  // its destination untouched.
  QvImagePtr small = Filled(4, 4, 1, 9);
  EXPECT_EQ(ippiResize(grey.get(), small.get(), 3), -1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(*At(small.get(), x, y), 9) << x << "," << y;
  // The raw forms pass the resize's status on.
  EXPECT_EQ(ippiResize_8u_C1R(grey->imageData, IppiSize{8, 8}, grey->rowStride, IppiRect{0, 0, 8, 8},
                              bgr->imageData, bgr->rowStride, IppiSize{4, 4}, 0.5, 0.5, 3),
            -1);
  EXPECT_EQ(ippiResize_8u_C3R(bgr->imageData, IppiSize{8, 8}, bgr->rowStride, IppiRect{2, 2, 4, 4},
                              bgr->imageData, bgr->rowStride, IppiSize{2, 2}, 0.5, 0.5, IPPI_INTER_SUPER),
            0);
}

// One grey picture as one, three and four equal channels: each resize form
// (the one-channel vector path among them) gives the same bytes.
// A bilinear resize to the source's own size copies every sample (the face
// aligner takes its finest level for the scaled picture on this), odd and
// even sizes, one and three channels.
TEST(IppResize, BilinearAtItsOwnSizeIsACopy) {
  for (const QvSize size : {QvSize{3191, 9}, QvSize{7, 64}, QvSize{2, 2}, QvSize{1, 5}}) {
    for (const int channels : {1, 3}) {
      SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + " x " +
                   std::to_string(channels));
      QvImagePtr src = Filled(size.width, size.height, channels, 0), dst = Filled(size.width, size.height, channels, 7);
      cv::Mat s = View(src.get());
      cv::randu(s, cv::Scalar::all(0), cv::Scalar::all(256));
      ASSERT_EQ(ippiResize(src.get(), dst.get(), IPPI_INTER_LINEAR), 0);
      EXPECT_EQ(cv::norm(View(dst.get()), s, cv::NORM_INF), 0.0);
    }
  }
}

TEST(IppResize, ChannelCountsAgree) {
  QvImagePtr grey = Filled(97, 61, 1, 0);
  cv::Mat g = View(grey.get());
  cv::randu(g, cv::Scalar::all(0), cv::Scalar::all(256));
  QvImagePtr bgr = Filled(97, 61, 3, 0), bgra = Filled(97, 61, 4, 0);
  ASSERT_EQ(ippiGrayToBGR(grey.get(), bgr.get()), 0);
  ASSERT_EQ(ippiGrayToBGRA(grey.get(), bgra.get()), 0);
  for (const int interpolation : {int(IPPI_INTER_LINEAR), int(IPPI_INTER_CUBIC), int(IPPI_INTER_NN)}) {
    SCOPED_TRACE(interpolation);
    QvImagePtr out1 = Filled(41, 23, 1, 0), out3 = Filled(41, 23, 3, 0), out4 = Filled(41, 23, 4, 0);
    ASSERT_EQ(ippiResize(grey.get(), out1.get(), interpolation), 0);
    ASSERT_EQ(ippiResize(bgr.get(), out3.get(), interpolation), 0);
    ASSERT_EQ(ippiResize(bgra.get(), out4.get(), interpolation), 0);
    cv::Mat channels3[3], channels4[4];
    cv::split(View(out3.get()), channels3);
    cv::split(View(out4.get()), channels4);
    for (const cv::Mat& c : channels3) EXPECT_EQ(cv::countNonZero(c != View(out1.get())), 0);
    for (const cv::Mat& c : channels4) EXPECT_EQ(cv::countNonZero(c != View(out1.get())), 0);
  }
}

TEST(IppCopy, CopiesRefuseWhatWouldNotFitTheDestination) {
  QvImagePtr src = Filled(10, 10, 3, 1);
  QvImagePtr narrow = Filled(9, 10, 3, 0);
  EXPECT_EQ(ippiROICopy(src.get(), narrow.get(), QvRect{0, 0, 10, 10}), -1);
  EXPECT_EQ(ippiROICopy(src.get(), narrow.get(), QvRect{-1, 0, 5, 5}), -1);
  ASSERT_EQ(ippiROICopy(src.get(), narrow.get(), QvRect{2, 3, 4, 5}), 0);
  EXPECT_EQ(cv::countNonZero(View(narrow.get()).reshape(1)), 4 * 5 * 3);
  EXPECT_EQ(*At(narrow.get(), 2, 3), 1);

  // A 4 x 4 region copied to a 6 x 6 image: room from (2, 2), none from (3, 2)
  // or (2, 3); the destination region's own size does not matter.
  qvSetImageROI(src.get(), QvRect{1, 1, 4, 4});
  QvImagePtr mask = Filled(4, 4, 1, 0);
  *At(mask.get(), 1, 2) = 255;
  QvROIInfo info = qvGetROIInfo(src.get());
  struct Case {
    QvRect dstRoi;
    int result;
  };
  const Case cases[] = {{{2, 2, 1, 1}, 0}, {{3, 2, 1, 1}, -1}, {{2, 3, 4, 4}, -1}, {{-1, 0, 4, 4}, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dstRoi.x << "," << c.dstRoi.y);
    for (int form = 0; form < 3; ++form) {
      QvImagePtr dst = Filled(6, 6, 3, 0);
      qvSetImageROI(dst.get(), c.dstRoi);
      const int got = form == 0   ? ippiCopy(src.get(), dst.get())
                      : form == 1 ? ippiCopyROIInfo(info, dst.get())
                                  : ippiMaskCopy(src.get(), mask.get(), dst.get());
      EXPECT_EQ(got, c.result) << "form " << form;
      const int written = c.result != 0 ? 0 : form == 2 ? 3 : 4 * 4 * 3;
      EXPECT_EQ(cv::countNonZero(View(dst.get()).reshape(1)), written) << "form " << form;
      if (c.result == 0 && form == 2) {
        EXPECT_EQ(*At(dst.get(), 3, 4), 1);
      }
    }
  }
  QvImagePtr grey = Filled(6, 6, 1, 0);
  EXPECT_EQ(ippiCopy(src.get(), grey.get()), -1);
  EXPECT_EQ(ippiMaskCopy(src.get(), src.get(), src.get()), -1);
  info.data = nullptr;
  EXPECT_EQ(ippiCopyROIInfo(info, grey.get()), -1);
}

// A 16 x 16 picture of `value` whose roi, rows 8 to 23, reaches past it.
QvImagePtr PastPicture(int channels, unsigned char value) {
  QvImagePtr image = Filled(16, 16, channels, value);
  qvSetImageROI(image.get(), QvRect{0, 8, 16, 16});
  return image;
}

// Each wrapper given one such region, or a header without pixels, in place
// of a good one: refused, and nothing written.
TEST(IppRegions, RegionsPastTheirPictureAreRefused) {
  struct Case {
    const char* name;
    // Runs the wrapper and leaves in `written` the destination, which must
    // still hold 0 everywhere.
    int (*run)(QvImagePtr& written);
  };
  const Case cases[] = {
      {"copy from",
       [](QvImagePtr& d) {
         d = Filled(16, 32, 1, 0);
         return ippiCopy(PastPicture(1, 1).get(), d.get());
       }},
      {"grey to colour from",
       [](QvImagePtr& d) {
         d = Filled(16, 16, 3, 0);
         return ippiGrayToBGR(PastPicture(1, 1).get(), d.get());
       }},
      {"grey to colour into",
       [](QvImagePtr& d) {
         d = PastPicture(3, 0);
         return ippiGrayToBGR(Filled(16, 16, 1, 1).get(), d.get());
       }},
      {"two channels to colour from",
       [](QvImagePtr& d) {
         d = Filled(16, 16, 3, 0);
         return ippiYCbCr422ToBGR(PastPicture(2, 1).get(), d.get());
       }},
      {"HSV from",
       [](QvImagePtr& d) {
         d = Filled(16, 16, 3, 0);
         return ippiRGBToHSV(PastPicture(3, 1).get(), d.get());
       }},
      {"masked copy with its mask past",
       [](QvImagePtr& d) {
         d = Filled(16, 16, 1, 0);
         return ippiMaskCopy(Filled(16, 16, 1, 1).get(), PastPicture(1, 1).get(), d.get());
       }},
      {"resize into",
       [](QvImagePtr& d) {
         d = PastPicture(1, 0);
         return ippiResize(Filled(16, 16, 1, 1).get(), d.get(), IPPI_INTER_LINEAR);
       }},
      {"rotate into",
       [](QvImagePtr& d) {
         d = PastPicture(1, 0);
         return ippiRotate(Filled(16, 16, 1, 1).get(), d.get(), 10.0, 0.0, 0.0);
       }},
      {"copy from a header without pixels",
       [](QvImagePtr& d) {
         d = Filled(16, 16, 1, 0);
         QvImagePtr header(qvCreateImageHeader(QvSize{16, 16}, 8, 1));
         return ippiCopy(header.get(), d.get());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvImagePtr written;
    EXPECT_EQ(c.run(written), -1);
    ASSERT_TRUE(written);
    EXPECT_TRUE(Unchanged(written.get(), 0));
  }
  // In place: rows numbered 0 to 15 stay where they are.
  QvImagePtr rows = PastPicture(1, 0);
  for (int y = 0; y < 16; ++y) std::memset(At(rows.get(), 0, y), y, 16);
  EXPECT_EQ(ippiMirrorI(rows.get(), ippAxsHorizontal), -1);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(*At(rows.get(), 7, y), y);
}

TEST(IppGeometry, MirrorsTheRegionInPlace) {
  QvImagePtr image = Filled(5, 2, 1, 0);
  for (int x = 0; x < 5; ++x) *At(image.get(), x, 0) = static_cast<unsigned char>(x + 1);
  qvSetImageROI(image.get(), QvRect{1, 0, 3, 1});
  ASSERT_EQ(ippiMirrorI(image.get(), ippAxsVertical), 0);
  const unsigned char expected[5] = {1, 4, 3, 2, 5};
  EXPECT_EQ(std::memcmp(At(image.get(), 0, 0), expected, 5), 0);
  EXPECT_EQ(ippiMirrorI(nullptr, ippAxsVertical), -1);
}

// Turning a 5 x 3 rectangle by 90 degrees about its middle pixel (2, 1): the
// canvas spans the turned corner pixels, and the centre lands in its middle.
TEST(IppGeometry, EnlargedCanvasHoldsTheTurnedRectangleAroundItsCentre) {
  QvSize canvas{0, 0};
  double xShift = 99, yShift = 99;
  ippiGetEnlargeRotateCenterInfo(canvas, xShift, yShift, QvRect{0, 0, 5, 3}, 90, 2, 1);
  EXPECT_EQ(canvas.width, 2);
  EXPECT_EQ(canvas.height, 4);
  for (const int channels : {1, 3, 4}) {
    SCOPED_TRACE(channels);
    QvImagePtr src = Filled(5, 3, channels, 0);
    std::memset(At(src.get(), 2, 1), 200, size_t(channels));
    QvImagePtr dst = Filled(canvas.width, canvas.height, channels, 0);
    ASSERT_EQ(ippiRotate(src.get(), dst.get(), 90, xShift, yShift), 0);
    EXPECT_EQ(At(dst.get(), 1, 2)[channels - 1], 200);
    EXPECT_EQ(cv::countNonZero(View(dst.get()).reshape(1)), channels);
  }
  QvImagePtr grey = Filled(4, 4, 1, 0), bgr = Filled(4, 4, 3, 0);
  EXPECT_EQ(ippiRotate(grey.get(), bgr.get(), 10, 0, 0), -1);
}

cv::Mat Noise(int rows, int cols, int type, unsigned seed) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

// The wrappers work on a region inside bigger buffers; the replicated border
// is the region's own edge, as OpenCV's BORDER_REPLICATE on the region alone.
TEST(IppMorphology, SafeFormsEqualOpenCVWithReplicatedBorders) {
  const cv::Rect region(3, 2, 17, 11);
  const cv::Mat source = Noise(16, 24, CV_8UC1, 5);
  const Ipp8u ring[9] = {1, 1, 0, 1, 0, 1, 0, 1, 1};
  struct Case {
    const char* name;
    bool dilate;
    int size;  // 0: the mask form with `ring`, anchor (2, 1)
  };
  const Case cases[] = {{"erode 3", false, 3}, {"dilate 5", true, 5}, {"erode mask", false, 0},
                        {"dilate mask", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat out(16, 24, CV_8UC1, cv::Scalar(9));
    const IppiSize roi{region.width, region.height};
    const Ipp8u* s = source(region).data;
    Ipp8u* d = out(region).data;
    const int step = int(source.step);
    const int got = c.size ? (c.dilate ? ippiSafeDilate(s, step, d, step, roi, c.size)
                                       : ippiSafeErode(s, step, d, step, roi, c.size))
                           : (c.dilate ? ippiSafeDilate(s, step, d, step, roi, ring, IppiSize{3, 3}, IppiPoint{2, 1})
                                       : ippiSafeErode(s, step, d, step, roi, ring, IppiSize{3, 3}, IppiPoint{2, 1}));
    ASSERT_EQ(got, 0);
    const cv::Mat kernel = c.size ? cv::Mat::ones(c.size, c.size, CV_8U) : cv::Mat(3, 3, CV_8U, const_cast<Ipp8u*>(ring));
    const cv::Point anchor = c.size ? cv::Point(-1, -1) : cv::Point(2, 1);
    // A copy: on a view OpenCV would read the pixels around the region as its border.
    const cv::Mat alone = source(region).clone();
    cv::Mat expected;
    if (c.dilate)
      cv::dilate(alone, expected, kernel, anchor, 1, cv::BORDER_REPLICATE);
    else
      cv::erode(alone, expected, kernel, anchor, 1, cv::BORDER_REPLICATE);
    EXPECT_EQ(cv::countNonZero(out(region) != expected), 0);
    out(region).setTo(9);
    EXPECT_EQ(cv::countNonZero(out != 9), 0) << "written outside the region";
  }
}

TEST(IppMorphology, SizesAndRegionsThatAreRefused) {
  std::vector<Ipp8u> a(40, 1), b(40, 0);
  const IppiSize roi{4, 10};
  for (const int size : {4, 0, -1}) {
    EXPECT_EQ(ippiSafeErode(a.data(), 4, b.data(), 4, roi, size), -1) << size;
    EXPECT_EQ(ippiSafeDilate(a.data(), 4, b.data(), 4, roi, size), -1) << size;
  }
  EXPECT_EQ(ippiSafeErode(a.data(), 4, b.data(), 4, IppiSize{0, 10}, 3), -1);
  EXPECT_EQ(ippiSafeDilate(nullptr, 4, b.data(), 4, roi, 3), -1);
  EXPECT_EQ(ippiSafeErode(a.data(), 4, b.data(), 4, roi, nullptr, IppiSize{3, 3}, IppiPoint{1, 1}), -1);
  EXPECT_EQ(b, std::vector<Ipp8u>(40, 0));

  // The float form: any size up to the region's sides; size 2 anchors at (0, 0).
  cv::Mat source = Noise(10, 4, CV_8UC1, 7);
  source.convertTo(source, CV_32F);
  cv::Mat out(10, 4, CV_32F, cv::Scalar(0));
  const int step = int(source.step);
  EXPECT_EQ(ippiSafeDilate(source.ptr<float>(), step, out.ptr<float>(), step, roi, 5), -1);
  EXPECT_EQ(ippiSafeDilate(source.ptr<float>(), step, out.ptr<float>(), step, roi, 0), -1);
  EXPECT_EQ(cv::countNonZero(out), 0);
  ASSERT_EQ(ippiSafeDilate(source.ptr<float>(), step, out.ptr<float>(), step, roi, 2), 0);
  cv::Mat expected;
  cv::dilate(source, expected, cv::Mat::ones(2, 2, CV_8U), cv::Point(0, 0), 1, cv::BORDER_REPLICATE);
  EXPECT_EQ(cv::countNonZero(out != expected), 0);
  const Ipp8u line[3] = {1, 1, 1};
  ASSERT_EQ(ippiSafeDilate(source.ptr<float>(), step, out.ptr<float>(), step, roi, line, IppiSize{1, 3},
                           IppiPoint{0, 2}),
            0);
  cv::dilate(source, expected, cv::Mat::ones(3, 1, CV_8U), cv::Point(0, 2), 1, cv::BORDER_REPLICATE);
  EXPECT_EQ(cv::countNonZero(out != expected), 0);
  EXPECT_EQ(ippiSafeDilate(source.ptr<float>(), step, out.ptr<float>(), step, roi, line, IppiSize{5, 1},
                           IppiPoint{0, 0}),
            -1);
}

// A 9 x 9 mask holding a 5 x 5 square at (2, 2), optionally without its top-
// left corner: that pixel's diagonal neighbour (3, 3) joins the boundary only
// with the full square element (connectivity 4).
TEST(IppBoundary, EdgePixelsForEitherConnectivity) {
  struct Case {
    const char* name;
    bool cornerCut;
    int connectivity;
    int edge;
    bool marksInner;
  };
  const Case cases[] = {{"square, 4", false, 4, 16, false},
                        {"square, 8", false, 8, 16, false},
                        {"cut corner, 4", true, 4, 16, true},
                        {"cut corner, 8", true, 8, 15, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat mask(9, 9, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(2, 2, 5, 5)).setTo(255);
    if (c.cornerCut) mask.at<uchar>(2, 2) = 0;
    cv::Mat out(9, 9, CV_8UC1, cv::Scalar(3));
    ASSERT_EQ(ippiMaskToBoundary(mask.data, int(mask.step), out.data, int(out.step), IppiSize{9, 9}, c.connectivity),
              0);
    EXPECT_EQ(cv::countNonZero(out), c.edge);
    EXPECT_EQ(cv::countNonZero((out != 0) & (out != 255)), 0);
    EXPECT_EQ(out.at<uchar>(3, 3) != 0, c.marksInner);
    EXPECT_EQ(out.at<uchar>(4, 4), 0);
  }
  // A full image: its frame.
  QvImagePtr full = Filled(5, 5, 1, 255), out = Filled(5, 5, 1, 0);
  for (const int connectivity : {4, 8}) {
    ASSERT_EQ(ippiMaskToBoundary(full.get(), out.get(), connectivity), 0);
    EXPECT_EQ(cv::countNonZero(View(out.get())), 16);
    EXPECT_EQ(*At(out.get(), 2, 2), 0);
  }
  QvImagePtr thin = Filled(2, 5, 1, 255), thinOut = Filled(2, 5, 1, 0);
  ASSERT_EQ(ippiMaskToBoundary(thin.get(), thinOut.get(), 4), 0);
  EXPECT_EQ(cv::countNonZero(View(thinOut.get())), 10);
  EXPECT_EQ(ippiMaskToBoundary(full.get(), thinOut.get(), 4), -1);
  EXPECT_EQ(ippiMaskToBoundary(full->imageData, 4, out->imageData, 16, IppiSize{5, 5}, 4), -1);
  EXPECT_EQ(ippiMaskToBoundary(nullptr, 16, out->imageData, 16, IppiSize{5, 5}, 4), -1);
}

TEST(IppJoin, RegionsSideBySideAndOneAboveTheOther) {
  QvImagePtr first = Filled(6, 6, 3, 10), second = Filled(3, 7, 3, 20);
  qvSetImageROI(first.get(), QvRect{1, 1, 4, 3});
  qvSetImageROI(second.get(), QvRect{1, 2, 2, 5});
  QvImagePtr wide(qvCreateHorizontalConcatenateImage(first.get(), second.get()));
  ASSERT_TRUE(wide);
  EXPECT_EQ(qvGetSize(wide.get()).width, 6);
  EXPECT_EQ(qvGetSize(wide.get()).height, 5);
  EXPECT_EQ(wide->roi.width, 6);
  EXPECT_EQ(*At(wide.get(), 3, 2), 10);
  EXPECT_EQ(*At(wide.get(), 4, 4), 20);
  QvImagePtr tall(qvCreateVerticalConcatenateImage(first.get(), second.get()));
  ASSERT_TRUE(tall);
  EXPECT_EQ(qvGetSize(tall.get()).width, 4);
  EXPECT_EQ(qvGetSize(tall.get()).height, 8);
  EXPECT_EQ(*At(tall.get(), 3, 2), 10);
  EXPECT_EQ(*At(tall.get(), 1, 7), 20);

  QvImagePtr grey = Filled(4, 4, 1, 0), empty = Filled(4, 4, 3, 0), outside = Filled(4, 4, 3, 0);
  qvSetImageROI(empty.get(), QvRect{0, 0, 0, 4});
  qvSetImageROI(outside.get(), QvRect{1, 0, 4, 4});
  QvImagePtr bare(qvCreateImageHeader(QvSize{4, 4}, 8, 3));
  for (const QvImage* other : {grey.get(), empty.get(), outside.get(), bare.get(), static_cast<QvImage*>(nullptr)}) {
    EXPECT_EQ(qvCreateHorizontalConcatenateImage(first.get(), other), nullptr);
    EXPECT_EQ(qvCreateVerticalConcatenateImage(other, first.get()), nullptr);
  }
}

}  // namespace
