// The OpenCV image helpers: rectangles, equalisation, the tolerance mean,
// pasting with clipping, grey and colour conversion, merging and saving.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "engutil/image/CvImageUtil.h"

namespace {

using namespace engutil;

// Owns one IplImage for a test's length. The helpers that take &p may put a new image in its
// place, so the destructor releases whatever p holds at the end, not necessarily the image made
// here.
struct Image {
  IplImage* p;
  Image(int w, int h, int channels, uint8_t v = 0) : p(cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, channels)) {
    cvSet(p, cvScalarAll(v));
  }
  ~Image() { cvReleaseImage(&p); }
  // Rows are found through widthStep because OpenCV pads them to a multiple of 4 bytes: in a
  // 5-wide, one-channel image, row 1 starts at byte 8, not 5. Nothing checks the range, and p is
  // read afresh on each call, so access still works after a helper has swapped the image.
  uint8_t& at(int x, int y, int c = 0) {
    return reinterpret_cast<uint8_t*>(p->imageData)[p->widthStep * y + x * p->nChannels + c];
  }
};

TEST(PhotoCvImage, RectangleIntersectionAndUnion) {
  struct Case {
    CvRect a, b;
    int overlaps;
    CvRect intersection, unionRect;
  };
  // The first pair only touches: a ends at x 10 where b starts, which counts as no overlap. In the
  // second, the shared part runs from 5 to min(10, 15) = 10, so 5 wide. The third shows that a
  // union also covers the gap between its rectangles.
  const Case cases[] = {
      {{0, 0, 10, 10}, {10, 0, 5, 5}, 0, {0, 0, 0, 0}, {0, 0, 15, 10}},
      {{0, 0, 10, 10}, {5, 5, 10, 10}, 1, {5, 5, 5, 5}, {0, 0, 15, 15}},
      {{0, 0, 2, 2}, {5, 5, 1, 1}, 0, {0, 0, 0, 0}, {0, 0, 6, 6}},
  };
  for (const Case& c : cases) {
    // Starting from nines proves that the zero rectangle is really written when there is no
    // overlap.
    CvRect out = {9, 9, 9, 9};
    EXPECT_EQ(cvIntersectRect(&out, c.a, c.b), c.overlaps);
    EXPECT_EQ(out.x, c.intersection.x);
    EXPECT_EQ(out.y, c.intersection.y);
    EXPECT_EQ(out.width, c.intersection.width);
    EXPECT_EQ(out.height, c.intersection.height);
    cvUnionRect(&out, c.a, c.b);
    EXPECT_EQ(out.x, c.unionRect.x);
    EXPECT_EQ(out.y, c.unionRect.y);
    EXPECT_EQ(out.width, c.unionRect.width);
    EXPECT_EQ(out.height, c.unionRect.height);
  }
}

TEST(PhotoCvImage, EqualisationSpreadsEachChannel) {
  struct Case {
    uint8_t low, high, wantLow, wantHigh;
  };
  // Half the pixels are at 10, so 10 maps to 4/8 of 255, cut to 127, and 20 maps to 255. With low
  // at 0 the same count would also give 127, but zero has to stay zero.
  for (const Case& c : {Case{0, 20, 0, 255}, Case{10, 20, 127, 255}}) {
    Image image(4, 2, 1);
    for (int x = 0; x < 4; ++x) image.at(x, 0) = c.low, image.at(x, 1) = c.high;
    tq_EqualizeImage(image.p);
    EXPECT_EQ(image.at(2, 0), c.wantLow) << int(c.low);
    EXPECT_EQ(image.at(3, 1), c.wantHigh) << int(c.high);
  }
  // A channel of zeros only stays as it is; the others are still spread.
  Image colour(2, 1, 3);
  colour.at(0, 0, 1) = 10;
  colour.at(1, 0, 1) = 20;
  tq_EqualizeImage(colour.p);
  EXPECT_EQ(colour.at(0, 0, 0), 0);
  EXPECT_EQ(colour.at(1, 0, 2), 0);
  EXPECT_EQ(colour.at(0, 0, 1), 127);
  EXPECT_EQ(colour.at(1, 0, 1), 255);
  // Four channels are outside the tables: left unchanged.
  Image four(2, 1, 4, 30);
  // Spreading would have moved 30 and 60 to other values, so finding both again shows the image
  // was not touched.
  four.at(0, 0, 0) = 60;
  tq_EqualizeImage(four.p);
  EXPECT_EQ(four.at(0, 0, 0), 60);
  EXPECT_EQ(four.at(1, 0, 0), 30);
}

TEST(PhotoCvImage, SmoothingMeansNeighboursWithinTheTolerance) {
  Image image(6, 5, 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c) image.at(x, y, c) = uint8_t((x * 37 + y * 11 + c * 50) % 256);
  Image copy(6, 5, 3);
  // Smoothing works in place, so the input has to be kept for the comparison. With tolerance 0
  // only values equal to the centre can enter its mean, which makes every pixel come back as it
  // was.
  cvCopy(image.p, copy.p);
  tq_SmoothImage(image.p, 2, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(image.at(x, y, c), copy.at(x, y, c));
  // Within tolerance 2: the corner 10 meets 11 to its right and 12 below.
  Image small(2, 2, 1, 100);
  small.at(0, 0) = 10;
  small.at(1, 0) = 11;
  small.at(0, 1) = 12;
  // The corner becomes (10 + 11 + 12) / 3 = 11; the 100 is 88 or more away from the others and
  // stays out. For the same reason the 100 averages with nothing but itself.
  tq_SmoothImage(small.p, 1, 2);
  EXPECT_EQ(small.at(0, 0), 11);
  EXPECT_EQ(small.at(1, 1), 100);
}

TEST(PhotoCvImage, DrawOntoClipsAndSpreadsGrey) {
  Image src(5, 2, 1);
  for (int x = 0; x < 5; ++x) src.at(x, 0) = src.at(x, 1) = uint8_t(10 + x);
  Image dst(4, 4, 3, 0);
  // An offset of -3 clips source columns 0 to 2, and the 1 moves source rows 0 and 1 to rows 1 and
  // 2. Each grey value fills all three channels.
  tq_cvDrawOnto(dst.p, src.p, -3, 1);
  // Source columns 3 and 4 land on destination columns 0 and 1.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(dst.at(0, 1, c), 13);
    EXPECT_EQ(dst.at(1, 2, c), 14);
  }
  EXPECT_EQ(dst.at(2, 1), 0);
  EXPECT_EQ(dst.at(0, 0), 0);
  // A destination with fewer channels than the source gets nothing.
  Image colour(2, 2, 3, 9);
  Image grey(2, 2, 1, 0);
  tq_cvDrawOnto(grey.p, colour.p, 0, 0);
  EXPECT_EQ(grey.at(1, 1), 0);
}

TEST(PhotoCvImage, GreyAndColourConversion) {
  Image colour(2, 1, 3);
  colour.at(1, 0, 0) = 77;
  colour.at(1, 0, 2) = 5;
  // The pixel (77, 0, 5) ends with 77 in its last channel, which no weighted mix of the three
  // would give. The image keeps its three channels.
  EXPECT_EQ(tq_ColorToMonoImage(colour.p), 0);
  EXPECT_EQ(colour.at(1, 0, 2), 77);
  IplImage* p = colour.p;
  // The helper takes the pointer's address because it can replace the image; when it refuses one
  // that already has colour, the pointer must stay the same.
  EXPECT_EQ(tq_MonoToColorImage(&colour.p), -1);
  EXPECT_EQ(colour.p, p);
  EXPECT_EQ(tq_MonoToColorImage(nullptr), -1);
  Image grey(1, 1, 1);
  EXPECT_EQ(tq_ColorToMonoImage(grey.p), -1);
  grey.at(0, 0) = 42;
  EXPECT_EQ(tq_MonoToColorImage(&grey.p), 0);
  ASSERT_EQ(grey.p->nChannels, 3);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(grey.at(0, 0, c), 42);
}

TEST(PhotoCvImage, MergeResizeAndSave) {
  uint8_t red[4] = {1, 2, 3, 4}, green[4] = {5, 6, 7, 8}, blue[4] = {9, 10, 11, 12};
  Image out(2, 2, 3);
  // Pixel (1, 1) is index 3 of each plane, giving red 4, green 8 and blue 12. The image stores
  // them in OpenCV's blue, green, red order.
  MergeRGBPlanertoIplImage(red, green, blue, 2, 2, 2, out.p);
  EXPECT_EQ(out.at(1, 1, 0), 12);
  EXPECT_EQ(out.at(1, 1, 1), 8);
  EXPECT_EQ(out.at(1, 1, 2), 4);
  tq_ResizeImage(&out.p, 4, 6);
  EXPECT_EQ(out.p->width, 4);
  EXPECT_EQ(out.p->height, 6);
  EXPECT_EQ(out.p->nChannels, 3);

  const std::string dir = ::testing::TempDir();
  ASSERT_EQ(tq_cvSaveImage(out.p, "%s/cv_%d.png", dir.c_str(), 7), 1);
  cv::Mat back = cv::imread(dir + "/cv_7.png");
  EXPECT_EQ(back.cols, 4);
  EXPECT_EQ(back.rows, 6);
  unlink((dir + "/cv_7.png").c_str());
  // A name past 255 characters is cut, never written past the buffer.
  const std::string longName(400, 'a');
  // The cut also drops the .png ending, from which OpenCV picks its writer, so the save reports 0.
  EXPECT_EQ(tq_cvSaveImage(out.p, "%s/%s.png", dir.c_str(), longName.c_str()), 0);
  EXPECT_EQ(tq_cvSaveImage(out.p, "/nonexistent-folder/x.png"), 0);
  // The arms run corner to corner and include x + width: a width of 3 from 0 paints column 3, the
  // last of this 4-wide image.
  tq_DrawCross(out.p, cvRect(0, 0, 3, 3), cvScalarAll(255), 1);
  EXPECT_EQ(out.at(0, 0, 0), 255);
  EXPECT_EQ(out.at(3, 0, 0), 255);
}

}  // namespace
