// The face engine's image layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "face/base/use_opencv.h"

using namespace face;

namespace {

// An image that is released at the end of the test.
struct Owned {
  Owned(int width, int height, int channels) : image(TqCreateImage(TqSize{width, height}, 8, channels)) {}
  ~Owned() { TqReleaseImage(&image); }
  unsigned char* px(int x, int y) { return image->imageData + y * image->rowStride + x * image->channels; }
  void Fill(unsigned char value) { memset(image->imageData, value, size_t(image->rowStride) * image->height); }
  TqImage* image;
};

void FillRandom(TqImage* image, unsigned seed) {
  std::mt19937 generator(seed);
  for (int i = 0; i < image->rowStride * image->height; ++i) image->imageData[i] = static_cast<unsigned char>(generator());
}

}  // namespace

TEST(FaceImage, RowsArePaddedToFourBytes) {
  struct Case {
    int width, channels, step;
  };
  for (const Case c : {Case{181, 1, 184}, Case{181, 3, 544}, Case{100, 4, 400}, Case{1, 1, 4}}) {
    TqImage* header = TqCreateImageHeader(TqSize{c.width, 2}, 8, c.channels);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->rowStride, c.step) << c.width << " x " << c.channels;
    EXPECT_EQ(header->imageData, nullptr);
    const TqRect roi = TqGetImageROI(header);
    EXPECT_EQ(roi.width, c.width);
    EXPECT_EQ(roi.height, 2);
    TqReleaseImageHeader(&header);
    EXPECT_EQ(header, nullptr);
  }
  Owned image(181, 3, 1);
  ASSERT_NE(image.image->imageData, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image.image->imageData) % 16, 0u);
  EXPECT_EQ(TqGetSize(nullptr).width, 0);
  EXPECT_EQ(TqGetImageROI(nullptr).width, 0);
}

TEST(FaceImage, AttachesPixelsOfAtLeastOnePackedRow) {
  std::vector<unsigned char> pixels(181 * 3);
  TqImage* header = TqCreateImageHeader(TqSize{181, 3}, 8, 1);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(TqSetImageData(header, pixels.data(), 180), 0);
  EXPECT_EQ(header->imageData, nullptr);
  EXPECT_EQ(header->rowStride, 184);
  EXPECT_EQ(TqSetImageData(header, pixels.data(), 181), 1);
  EXPECT_EQ(header->imageData, pixels.data());
  EXPECT_EQ(header->rowStride, 181);
  EXPECT_TRUE(header->externalData);
  EXPECT_EQ(TqSetImageData(nullptr, pixels.data(), 181), 0);
  // Releasing an image with attached pixels frees the record only (the
  // sanitizer would see a free of the vector's block).
  TqReleaseImage(&header);
  EXPECT_EQ(header, nullptr);
  SmartTqImagePtr guard(TqCreateImageHeader(TqSize{4, 4}, 8, 1));
  ASSERT_TRUE(guard);
  EXPECT_EQ(TqSetImageData(guard.get(), pixels.data(), 4), 1);
}

TEST(FaceImage, CopiesRegionsOfOneSize) {
  Owned src(6, 4, 3), dst(5, 5, 3), grey(5, 5, 1);
  FillRandom(src.image, 1);
  dst.Fill(0);
  TqSetImageROI(src.image, TqRect{1, 1, 3, 2});
  TqSetImageROI(dst.image, TqRect{2, 3, 3, 2});
  TqCopy(src.image, dst.image);
  for (int y = 0; y < 2; ++y) EXPECT_EQ(memcmp(dst.px(2, 3 + y), src.px(1, 1 + y), 9), 0) << y;
  EXPECT_EQ(*dst.px(1, 3), 0);

  // Other sizes or channel counts: nothing.
  dst.Fill(7);
  TqSetImageROI(dst.image, TqRect{0, 0, 3, 3});
  TqCopy(src.image, dst.image);
  TqCopy(src.image, grey.image);
  TqCopy(nullptr, dst.image);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 15; ++x) ASSERT_EQ(dst.image->imageData[y * dst.image->rowStride + x], 7);
}

TEST(FaceImage, TurnsPackedBuffersAQuarter) {
  // 3 x 2, 3 bytes a pixel, rows of 12 bytes: pixel (x, y) holds 10 y + x.
  auto start = [](TqSmartPtr<unsigned char>& buffer) {
    ASSERT_TRUE(buffer.Reserve(24));
    memset(buffer.get(), 0xEE, 24);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) memset(buffer.get() + y * 12 + x * 3, 10 * y + x, 3);
  };
  TqSmartPtr<unsigned char> buffer;
  start(buffer);
  int width = 3, height = 2, step = 12;
  unsigned char* turned = tq_RotateImage90(buffer, width, height, step, 3);
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(turned, buffer.get());
  EXPECT_EQ(buffer.capacity(), 24u);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 3);
  EXPECT_EQ(step, 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(turned[y * 8 + x * 3], 10 * (1 - x) + y) << x << "," << y;

  ASSERT_NE(tq_RotateImage270(buffer, width, height, step, 3), nullptr);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(step, 12);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(buffer.get()[y * 12 + x * 3 + 2], 10 * y + x) << x << "," << y;

  // 270 alone: new (x', y') is old (width - 1 - y', x').
  ASSERT_NE(tq_RotateImage270(buffer, width, height, step, 3), nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(buffer.get()[y * 8 + x * 3], 10 * x + (2 - y)) << x << "," << y;

  // An empty buffer, or sizes it does not hold: null, nothing changed.
  TqSmartPtr<unsigned char> empty;
  int w = 3, h = 2, s = 12;
  EXPECT_EQ(tq_RotateImage90(empty, w, h, s, 3), nullptr);
  start(buffer);
  unsigned char* const before = buffer.get();
  w = 3, h = 3, s = 12;
  EXPECT_EQ(tq_RotateImage90(buffer, w, h, s, 3), nullptr);
  w = 5, h = 2;
  EXPECT_EQ(tq_RotateImage270(buffer, w, h, s, 3), nullptr);
  EXPECT_EQ(buffer.get(), before);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(s, 12);
}

TEST(FaceImage, WrappersRefuseMismatchedImages) {
  Owned colour(8, 8, 3), grey(4, 4, 1), pairA(8, 8, 2), pairB(4, 4, 2);
  FillRandom(colour.image, 2);
  grey.Fill(9);
  pairB.Fill(9);
  EXPECT_EQ(ippiResize(colour.image, grey.image, 2), -1);
  EXPECT_EQ(ippiResize(nullptr, grey.image, 2), -1);
  // Two channels: no primitive, nothing written, yet it ran.
  EXPECT_EQ(ippiResize(pairA.image, pairB.image, 2), 0);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(*grey.px(3, y), 9);
    EXPECT_EQ(pairB.px(3, y)[1], 9);
  }
  EXPECT_EQ(ippiMirror(colour.image, grey.image, ippAxsVertical), -1);
  EXPECT_EQ(ippiRotateCenter(colour.image, grey.image, 30, 2, 2), -1);
  EXPECT_EQ(BGRToGrayVx(grey.image, grey.image), -1);
  EXPECT_EQ(RotateGrayImageVx(colour.image, grey.image, 0, 0, 0), -1);
}

TEST(FaceImage, MirrorsIntoAnotherImage) {
  Owned src(3, 2, 1), dst(3, 2, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) *src.px(x, y) = static_cast<unsigned char>(10 * y + x);
  ASSERT_EQ(ippiMirror(src.image, dst.image, ippAxsVertical), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(*dst.px(x, y), 10 * y + (2 - x));
}

TEST(FaceImage, RotationReadsAndWritesRegionsInImagePositions) {
  // Regions at (0, 0), as every caller has them, and one further in: the
  // source region is read and the destination region written where they lie
  // in their images, the rest stays as it was.
  struct Case {
    TqRect srcRoi, dstRoi;
  };
  for (const Case c : {Case{{0, 0, 6, 5}, {0, 0, 6, 5}}, Case{{2, 1, 3, 2}, {0, 0, 6, 5}},
                       Case{{0, 0, 6, 5}, {1, 2, 4, 2}}}) {
    Owned src(6, 5, 1), dst(6, 5, 1);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) *src.px(x, y) = static_cast<unsigned char>(1 + 10 * y + x);
    dst.Fill(0);
    TqSetImageROI(src.image, c.srcRoi);
    TqSetImageROI(dst.image, c.dstRoi);
    ASSERT_EQ(ippiRotate(src.image, dst.image, 0, 0, 0), 0);
    const auto in = [](const TqRect& r, int x, int y) {
      return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    };
    // The linear sampling's own edge: the source region's last column and
    // row are the primitive's business, not the wrapper's.
    const TqRect inner{c.srcRoi.x, c.srcRoi.y, c.srcRoi.width - 1, c.srcRoi.height - 1};
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool read = in(c.srcRoi, x, y) && in(c.dstRoi, x, y);
        if (read && !in(inner, x, y)) continue;
        EXPECT_EQ(*dst.px(x, y), read ? *src.px(x, y) : 0) << c.srcRoi.x << "," << c.dstRoi.x << ": " << x << "," << y;
      }
  }
}

TEST(FaceImage, WarpsWholeImagesBetweenQuadrangles) {
  Owned src(7, 5, 3), dst(7, 5, 3);
  FillRandom(src.image, 4);
  const double rect[4][2] = {{0, 0}, {6, 0}, {6, 4}, {0, 4}};
  const double moved[4][2] = {{1, 0}, {7, 0}, {7, 4}, {1, 4}};
  // The regions are not read: both images are taken whole.
  TqSetImageROI(src.image, TqRect{2, 2, 2, 2});
  TqSetImageROI(dst.image, TqRect{2, 2, 2, 2});
  dst.Fill(5);
  ASSERT_EQ(ippiWarpBilinearQuad(src.image, rect, dst.image, rect), 0);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(memcmp(dst.px(0, y), src.px(0, y), 21), 0) << y;
  // One column over: the last column has nothing to read and is kept.
  dst.Fill(5);
  ASSERT_EQ(ippiWarpBilinearQuad(src.image, moved, dst.image, rect), 0);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(memcmp(dst.px(0, y), src.px(1, y), 18), 0) << y;
    EXPECT_EQ(dst.px(6, y)[2], 5);
  }

  Owned grey(7, 5, 1), pairA(4, 4, 2), pairB(4, 4, 2);
  grey.Fill(9);
  EXPECT_EQ(ippiWarpBilinearQuad(src.image, rect, grey.image, rect), -1);
  EXPECT_EQ(ippiWarpBilinearQuad(nullptr, rect, grey.image, rect), -1);
  EXPECT_EQ(ippiWarpBilinearQuad(grey.image, rect, nullptr, rect), -1);
  EXPECT_EQ(ippiWarpBilinearQuad(pairA.image, rect, pairB.image, rect), -1);
  EXPECT_EQ(*grey.px(6, 4), 9);
}

TEST(FaceImage, EqualisesOverTheWholeImage) {
  Owned image(5, 3, 1);
  image.Fill(0);
  EXPECT_EQ(ippiImageEqualization(image.image), 1);
  EXPECT_EQ(*image.px(4, 2), 0);
  image.Fill(77);
  // The region is not read: the whole image is equalised.
  TqSetImageROI(image.image, TqRect{0, 0, 1, 1});
  EXPECT_EQ(ippiImageEqualization(image.image), 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(*image.px(x, y), 255);
  // Half 0 and half 200: black stays black, 200 becomes 255.
  Owned half(4, 1, 1);
  const unsigned char values[4] = {0, 200, 0, 200};
  memcpy(half.image->imageData, values, 4);
  ASSERT_EQ(ippiImageEqualization(half.image), 1);
  EXPECT_EQ(half.image->imageData[0], 0);
  EXPECT_EQ(half.image->imageData[1], 255);
  EXPECT_EQ(ippiImageEqualization(nullptr), 0);
}

TEST(FaceImage, PortableGreyAgreesWithThePrimitive) {
  Owned colour(33, 7, 3), grey(33, 7, 1), reference(33, 7, 1);
  memset(colour.px(0, 0), 255, 3);
  memset(colour.px(1, 0), 0, 3);
  colour.px(1, 0)[2] = 255;  // red
  ASSERT_EQ(BGRToGrayVx(colour.image, grey.image), 0);
  EXPECT_EQ(*grey.px(0, 0), 255);
  EXPECT_EQ(*grey.px(1, 0), 76);

  FillRandom(colour.image, 3);
  ASSERT_EQ(BGRToGrayVx(colour.image, grey.image), 0);
  ASSERT_EQ(ippiBGRToGray(colour.image, reference.image), 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 33; ++x) EXPECT_NEAR(*grey.px(x, y), *reference.px(x, y), 1) << x << "," << y;
}

TEST(FaceImage, PortableRotationSamplesInsideTheSource) {
  // Rows of exactly 4 bytes: a read past the last column or row would leave
  // the buffer (the address sanitizer's check).
  Owned src(4, 4, 1), dst(4, 4, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) *src.px(x, y) = static_cast<unsigned char>(40 * y + 10 * x);
  dst.Fill(3);
  ASSERT_EQ(RotateGrayImageVx(src.image, dst.image, 0, 0, 0), 0);
  EXPECT_EQ(memcmp(dst.image->imageData, src.image->imageData, 16), 0);
  // Shifted one column: column 0 falls outside and keeps its value.
  dst.Fill(3);
  ASSERT_EQ(RotateGrayImageVx(src.image, dst.image, 0, 1, 0), 0);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(*dst.px(0, y), 3);
    for (int x = 1; x < 4; ++x) EXPECT_EQ(*dst.px(x, y), *src.px(x - 1, y));
  }
}

TEST(FaceImage, RotationCanvasesAgree) {
  // 800 cos 30 + 600 sin 30 = 992.8 and 800 sin 30 + 600 cos 30 = 919.6.
  TqSize portable{}, primitive{};
  TqPoint shift{};
  GetEnlargeRotateCenterInfoVx(TqSize{800, 600}, TqRect{0, 0, 800, 600}, 3.14159265f / 6, TqPoint{400, 300},
                               portable, shift);
  double xShift = 0, yShift = 0;
  ippiGetEnlargeRotateCenterInfo(primitive, xShift, yShift, TqRect{0, 0, 800, 600}, 30, 400, 300);
  for (const TqSize& size : {portable, primitive}) {
    EXPECT_NEAR(size.width, 992, 1);
    EXPECT_NEAR(size.height, 919, 1);
  }
  EXPECT_EQ(shift.x, portable.width / 2 - 400);
  EXPECT_EQ(shift.y, portable.height / 2 - 300);
}

namespace {

// The port's mask of the polygon on a width x height image.
std::vector<std::string> ModelFill(int width, int height, const std::vector<TqPoint>& points) {
  std::string command = std::string("/usr/bin/python3 ") + VX_FILL_MODEL + " " + std::to_string(width) + " " +
                        std::to_string(height);
  for (const TqPoint& p : points) command += " " + std::to_string(p.x) + " " + std::to_string(p.y);
  std::vector<std::string> rows;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return rows;
  char line[256];
  while (fgets(line, sizeof line, pipe)) rows.emplace_back(line, strcspn(line, "\n"));
  EXPECT_EQ(pclose(pipe), 0) << command;
  return rows;
}

std::vector<std::string> Mask(Owned& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.image->height; ++y) {
    std::string row;
    for (int x = 0; x < image.image->width; ++x) row += *image.px(x, y) ? '1' : '0';
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

TEST(FaceImage, FillsConvexPolygonsAsTheirStepsSay) {
  struct Case {
    const char* what;
    std::vector<TqPoint> points;
  };
  const Case cases[] = {
      {"triangle", {{0, 0}, {9, 0}, {0, 9}}},
      {"clipped quadrilateral", {{3, -2}, {9, 2}, {4, 7}, {-1, 3}}},
      {"counter-clockwise", {{2, 1}, {1, 6}, {8, 8}, {8, 3}}},
      {"two points", {{0, 0}, {9, 9}}},
      {"left of the image", {{-9, 0}, {-1, 0}, {-5, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Owned image(10, 10, 1);
    image.Fill(0);
    TqFillConvexPoly(image.image, c.points.data(), static_cast<int>(c.points.size()), 0x0201FF);
    EXPECT_EQ(Mask(image), ModelFill(10, 10, c.points));
  }
  // The triangle's bottom line is not drawn.
  Owned image(10, 10, 3);
  memset(image.image->imageData, 0, size_t(image.image->rowStride) * 10);
  const TqPoint triangle[] = {{0, 0}, {9, 0}, {0, 9}};
  TqFillConvexPoly(image.image, triangle, 3, 0x332211);
  EXPECT_EQ(image.px(0, 9)[0], 0);
  EXPECT_EQ(image.px(0, 8)[0], 0x11);
  EXPECT_EQ(image.px(0, 8)[2], 0x33);
}

TEST(FaceImage, FillsRowsClippedToTheImage) {
  Owned image(6, 3, 3);
  memset(image.image->imageData, 0, size_t(image.image->rowStride) * 3);
  unsigned char colour[3];
  TqExtractColor(0x00332211, colour);
  EXPECT_EQ(colour[0], 0x11);
  EXPECT_EQ(colour[2], 0x33);
  TqExtractColor(1, nullptr);
  TqFillRow(image.image, 1, -4, 100, colour);
  TqFillRow(image.image, 3, 0, 5, colour);
  TqFillRow(image.image, -1, 0, 5, colour);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(image.px(x, 1)[1], 0x22) << x;
    EXPECT_EQ(image.px(x, 0)[1], 0) << x;
    EXPECT_EQ(image.px(x, 2)[1], 0) << x;
  }
}

using FaceImageFiles = TempFolderTest;

TEST_F(FaceImageFiles, SavesEveryNameAsAPngFile) {
  Owned image(4, 3, 3);
  FillRandom(image.image, 4);
  const std::pair<const char*, const char*> cases[] = {
      {"a.jpg", "a.png"}, {"b", "b.png"}, {"c.", "c.png"}, {"d.PNG", "d.PNG"}, {"e.qvr", "e.png"}};
  for (const auto& c : cases) {
    tq_SaveImageByCocoa((folder_ + "/" + c.first).c_str(), image.image);
    EXPECT_EQ(access((folder_ + "/" + c.second).c_str(), F_OK), 0) << c.first;
  }
  tq_SaveImageByCocoa("", image.image);
}
