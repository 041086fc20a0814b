// The engine's image helpers: creation and strides, quarter turns, PNG dump
// names and round trips, EXIF values of a loaded file, the bounding box of
// set pixels, copies, resizes and the rotation canvas.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/ExifProperties.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/QvImageUtil.h"

namespace {

using photo::QvImage;
using photo::QvRect;
using photo::QvSize;

// Ties an image to a scope: the destructor releases whatever p holds at that moment. Calls that
// take &p may therefore swap in another image, as the turns do. Each image has one owner, since a
// copied Owned would release the same pointer again.
struct Owned {
  QvImage* p;
  explicit Owned(QvImage* image) : p(image) {}
  Owned(int w, int h, int depth, int channels) : p(photo::qvCreateImage(QvSize{w, h}, depth, channels)) {}
  ~Owned() { photo::qvReleaseImage(&p); }
  // Gives the address of a pixel's first byte, counted from the image's corner and not from its
  // roi. Rows advance by the padded stride and pixels by whole bytes, so x = 3 in a 16-bit,
  // three-channel image is 18 bytes in. Sixteen-bit callers cast the result. Bounds are not
  // checked.
  uint8_t* at(int x, int y) { return p->imageData + y * p->rowStride + x * p->channels * (p->depth / 8); }
};

std::string Temp(const std::string& name) { return ::testing::TempDir() + "/qv_" + name; }

TEST(PhotoQvImage, CreationStridesAndRefusals) {
  struct Case {
    int w, h, depth, channels;
    bool made;
    int stride;
  };
  // Strides are row bytes rounded up to a multiple of 4: 5 pixels of 3 bytes take 15 and get 16,
  // at 16 bits 30 get 32, while 5 pixels of 4 bytes stay at 20. The last case needs 2^34 bytes for
  // one row, more than an int stride can hold.
  const Case cases[] = {
      {5, 3, 8, 3, true, 16},     {5, 3, 16, 3, true, 32},  {5, 3, 12, 3, false, 0},
      {1, 1, 8, 1, true, 4},      {5, 3, 32, 1, true, 20},  {-1, 3, 8, 1, false, 0},
      {5, -3, 8, 1, false, 0},    {5, 3, 8, -1, false, 0},  {1 << 30, 1, 32, 4, false, 0},
  };
  for (const Case& c : cases) {
    Owned image(c.w, c.h, c.depth, c.channels);
    ASSERT_EQ(image.p != nullptr, c.made) << c.w << "x" << c.h << " depth " << c.depth << " x " << c.channels;
    // A refused image has no fields to read. Its Owned still hands the null pointer to the release
    // call, which the end of this test covers directly.
    if (!image.p) continue;
    EXPECT_EQ(image.p->rowStride, c.stride);
    EXPECT_EQ(image.p->roi.width, c.w);
    EXPECT_EQ(image.p->roi.height, c.h);
    EXPECT_FALSE(image.p->externalData);
    // Only the start of the pixels is held to 32 bytes; with a stride such as 16 the later rows
    // are not.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.p->imageData) % 32, 0u);
  }
  QvImage* none = nullptr;
  photo::qvReleaseImage(&none);
  photo::qvReleaseImage(nullptr);
}

TEST(PhotoQvImage, QuarterAndHalfTurns) {
  // Pixel (x, y) of the 2 x 3 source holds 10 y + x in all three channels.
  struct Case {
    void (*turn)(QvImage**);
    int w, h;
    uint8_t topLeft, topRight;
  };
  // The source rows are 0 1, 10 11 and 20 21. A quarter turn clockwise makes the first row 20 10
  // 0, the opposite one 1 11 21, and the half turn 21 20. The two top corners are enough to tell
  // the three turns apart.
  const Case cases[] = {
      {photo::qvRotateImage90, 3, 2, 20, 0},   // bottom-left first
      {photo::qvRotateImage270, 3, 2, 1, 21},  // top-right first
      {photo::tq_RotateImage180, 2, 3, 21, 20},
  };
  for (const Case& c : cases) {
    Owned image(2, 3, 8, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x) memset(image.at(x, y), 10 * y + x, 3);
    c.turn(&image.p);
    ASSERT_NE(image.p, nullptr);
    EXPECT_EQ(image.p->width, c.w);
    EXPECT_EQ(image.p->height, c.h);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(image.at(0, 0)[ch], c.topLeft) << c.w;
      EXPECT_EQ(image.at(c.w - 1, 0)[ch], c.topRight) << c.w;
    }
  }
  // The quarter turn leaves a 16-bit image in place: the caller's pointer must still be the same
  // one.
  Owned sixteen(2, 3, 16, 1);
  QvImage* before = sixteen.p;
  photo::qvRotateImage90(&sixteen.p);
  EXPECT_EQ(sixteen.p, before);
}

TEST(PhotoQvImage, DumpNamesAndPngRoundTrip) {
  // The ending is cut at the last dot of the whole path, so a dot in a directory name counts too.
  // An all-capitals PNG ending is kept, while a mixed-case one is replaced.
  const std::pair<const char*, const char*> names[] = {
      {"dump", "dump.png"},       {"dump.", "dump.png"},     {"dump.bmp", "dump.png"},
      {"dump.PNG", "dump.PNG"},   {"out.d/dump", "out.png"}, {"a.Png", "a.png"},
  };
  for (const auto& [path, want] : names) EXPECT_EQ(photo::PngDumpName(path), want) << path;

  // Blue, green, red pixels come back as written; grey through the grey form.
  Owned colour(3, 2, 8, 3);
  // Each channel gets its own range of values, so swapped channels, rows or columns would show up
  // in the comparison.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      colour.at(x, y)[0] = uint8_t(10 + x);
      colour.at(x, y)[1] = uint8_t(100 + y);
      colour.at(x, y)[2] = 200;
    }
  const std::string base = Temp("colour");
  // The format arguments build a name ending in .bmp, which the naming rule turns into .png; hence
  // the reads below use base + ".png".
  photo::qvSaveImage(colour.p, "%s.%s", base.c_str(), "bmp");
  Owned back(photo::qvLoadImageByCGImage((base + ".png").c_str(), 1, nullptr));
  ASSERT_NE(back.p, nullptr);
  EXPECT_EQ(back.p->channels, 4);
  // The loaded image has four channels and the source three, so only the first three are compared.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(back.at(x, y)[c], colour.at(x, y)[c]) << x << "," << y << "," << c;
  Owned grey(photo::qvLoadImageByCGImage((base + ".png").c_str(), 0, nullptr));
  ASSERT_NE(grey.p, nullptr);
  EXPECT_EQ(grey.p->channels, 1);
  EXPECT_EQ(grey.p->rowStride, 4);
  // Weighted grey of blue 10, green 100 and red 200: 1.14 + 58.7 + 59.8 = 119.64, with one level
  // allowed for rounding.
  EXPECT_NEAR(grey.at(0, 0)[0], 0.114 * 10 + 0.587 * 100 + 0.299 * 200, 1.0);
  int w = 0, h = 0;
  EXPECT_EQ(photo::LoadCGImageSize((base + ".png").c_str(), w, h), 1);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  unlink((base + ".png").c_str());

  // A two-channel image or an empty name writes nothing.
  Owned two(2, 2, 8, 2);
  photo::qvSaveImage(Temp("two").c_str(), two.p);
  EXPECT_NE(access(Temp("two.png").c_str(), F_OK), 0);
  // The image is one that was saved above, so the empty name is the only reason to refuse it.
  photo::qvSaveImage("", colour.p);
}

TEST(PhotoQvImage, ExifValuesOfALoadedFile) {
  const std::string path = Temp("exif.jpg");
  // The picture has to exist first, because Exiv2 opens a file and adds the metadata to it.
  ASSERT_TRUE(cv::imwrite(path, cv::Mat(4, 4, CV_8UC3, cv::Scalar(10, 20, 30))));
  {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 100);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
    image->setExifData(exif);
    image->writeMetadata();
  }
  vximageio::ExifProperties properties;
  ASSERT_TRUE(vximageio::ReadExifProperties(path, &properties));
  // Here the ISO speed is text, a bracketed list spread over lines; the loader below must deliver
  // it as the number 400.
  EXPECT_EQ(properties.isoDescription, "(\n    400\n)");

  photo::ImageMetadata metadata;
  // Starts at a value the file does not hold, so 400 can only come from the loader.
  metadata.iso = -1;
  photo::CGImageRef decoded;
  photo::LoadCGImage(path.c_str(), decoded, &metadata);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(metadata.iso, 400);
  EXPECT_FLOAT_EQ(metadata.exposureTime, 0.01f);
  EXPECT_FLOAT_EQ(metadata.fNumber, 2.8f);

  // A file without EXIF leaves the three values 0.
  const std::string plain = Temp("plain.png");
  ASSERT_TRUE(cv::imwrite(plain, cv::Mat(2, 2, CV_8UC1, cv::Scalar(5))));
  // Stale values are left in on purpose: 7 here and the exposure time of 0.01 from the first load.
  // The zeros below show that the loader overwrites them.
  metadata.iso = 7;
  photo::LoadCGImage(plain.c_str(), decoded, &metadata);
  EXPECT_EQ(metadata.iso, 0);
  EXPECT_EQ(metadata.exposureTime, 0.0f);
  unlink(path.c_str());
  unlink(plain.c_str());
}

TEST(PhotoQvImage, BoundingBoxOfSetPixels) {
  Owned mask(16, 9, 8, 1);
  // Clears whole strides, padding included, so the search starts from known bytes.
  memset(mask.p->imageData, 0, size_t(mask.p->rowStride) * 9);
  QvRect r = photo::FindImageROI(mask.p, 0);
  EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}), std::vector<int>({0, 0, 0, 0}));
  *mask.at(7, 4) = 1;
  r = photo::FindImageROI(mask.p, 0);
  EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}), std::vector<int>({7, 4, 1, 1}));
  *mask.at(12, 8) = 255;
  *mask.at(2, 6) = 3;
  // The set pixels are now (7, 4), (12, 8) and (2, 6): columns 2 to 12 give width 11, rows 4 to 8
  // give height 5. The top row rests on the pixel of value 1, so the second argument, 123 here,
  // does not act as a threshold.
  r = photo::FindImageROI(mask.p, 123);
  EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}), std::vector<int>({2, 4, 11, 5}));
  // Inside a region of interest, in image coordinates.
  mask.p->roi = QvRect{5, 3, 6, 4};
  // The region spans columns 5 to 10 and rows 3 to 6, which leaves out the other two pixels. The
  // answer stays (7, 4), not (2, 1) as it would be if counted from the region's corner.
  r = photo::FindImageROI(mask.p, 0);
  EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}), std::vector<int>({7, 4, 1, 1}));
  EXPECT_EQ(photo::FindImageROI(nullptr, 0).width, 0);
}

TEST(PhotoQvImage, CopyAndResizeBetweenRegions) {
  Owned src(4, 3, 16, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) reinterpret_cast<uint16_t*>(src.at(x, y))[c] = uint16_t(1000 * c + 10 * y + x);
  src.p->roi = QvRect{1, 1, 2, 2};
  Owned dst(5, 5, 16, 3);
  memset(dst.p->imageData, 0, size_t(dst.p->rowStride) * 5);
  dst.p->roi = QvRect{3, 0, 2, 2};
  EXPECT_EQ(photo::ippiCopy(src.p, dst.p), 0);
  // Source (1, 1) lands on (3, 0), so channel 2 reads 2000 + 10 + 1. The next check follows source
  // (2, 2) to (4, 1), where channel 0 reads 22.
  EXPECT_EQ(reinterpret_cast<uint16_t*>(dst.at(3, 0))[2], 2011);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(dst.at(4, 1))[0], 22);
  // A block that does not fit from the destination's origin: nothing written.
  dst.p->roi = QvRect{4, 4, 1, 1};
  // Wiped again, since the copy that succeeded left pixels that would hide a partial write.
  memset(dst.p->imageData, 0, size_t(dst.p->rowStride) * 5);
  EXPECT_EQ(photo::ippiCopy(src.p, dst.p), -1);
  for (int y = 0; y < 5; ++y)
    for (int i = 0; i < 30; ++i) ASSERT_EQ(dst.at(0, y)[i], 0);
  // Differs from the source in depth, 8 bits against 16, which is enough for a refusal.
  Owned other(5, 5, 8, 3);
  EXPECT_EQ(photo::ippiCopy(src.p, other.p), -1);
  EXPECT_EQ(photo::ippiCopy(nullptr, other.p), -1);

  // A constant 8-bit picture stays constant at twice the size.
  for (int channels : {1, 3, 4}) {
    Owned small(3, 2, 8, channels);
    memset(small.p->imageData, 77, size_t(small.p->rowStride) * 2);
    Owned big(6, 4, 8, channels);
    memset(big.p->imageData, 0, size_t(big.p->rowStride) * 4);
    EXPECT_EQ(photo::ippiResize(small.p, big.p, 2), 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        for (int c = 0; c < std::min(channels, 3); ++c) EXPECT_EQ(big.at(x, y)[c], 77) << channels;
    // The fourth channel is not resized: it keeps the 0 the destination was cleared to, although
    // the source holds 77 there.
    if (channels == 4) {
      EXPECT_EQ(big.at(5, 3)[3], 0);
    }
  }
  Owned grey(3, 2, 8, 1);
  EXPECT_EQ(photo::ippiResize(grey.p, other.p, 1), -1);
  // A resize that fails inside (a destination without pixels) is refused
  // as well.
  Owned target(6, 4, 8, 1);
  // The pointer is set aside and put back afterwards, so that the Owned releases the image with
  // its own pixels.
  unsigned char* pixels = target.p->imageData;
  target.p->imageData = nullptr;
  EXPECT_EQ(photo::ippiResize(grey.p, target.p, 2), -1);
  target.p->imageData = pixels;
}

TEST(PhotoQvImage, RotationCanvasCentresTheTurnedRectangle) {
  struct Case {
    float angle;
    int w, h;
  };
  // The canvas measures between the outer pixel centres: 10 x 20 pixels span 9 x 19, and a quarter
  // turn swaps the two. The centre passed in, (4.5, 9.5), is the middle of those same spans.
  for (const Case& c : {Case{0, 9, 19}, Case{90, 19, 9}, Case{180, 9, 19}}) {
    CvSize size{0, 0};
    double xs = -1, ys = -1;
    EXPECT_EQ(photo::ippiGetEnlargeRotateCenterInfo(size, xs, ys, CvRect{0, 0, 10, 20}, c.angle, 4.5f, 9.5f), 0);
    EXPECT_EQ(size.width, c.w) << c.angle;
    EXPECT_EQ(size.height, c.h) << c.angle;
    // The rectangle's centre lands on the canvas centre.
    double cx = 0, cy = 0;
    const double a = c.angle * 3.14159265358979 / 180;
    // The rotation's map: x' = x cos + y sin + xShift, y' = -x sin + y cos + yShift.
    cx = 4.5 * std::cos(a) + 9.5 * std::sin(a) + xs;
    // At 90 degrees the centre maps to (9.5 + xs, -4.5 + ys); the middle of the 19 x 9 canvas is
    // (9.5, 4.5), so the shifts must come out as 0 and 9.
    cy = -4.5 * std::sin(a) + 9.5 * std::cos(a) + ys;
    EXPECT_NEAR(cx, 0.5 * c.w, 1e-6) << c.angle;
    EXPECT_NEAR(cy, 0.5 * c.h, 1e-6) << c.angle;
  }
}

}  // namespace
