// Face normalisation: the eye-aligned warp in both layouts, its corners and
// black outside, identical eyes, the histogram equalisation, the fitted
// crop of a drawn face, and the shutter's single-face call on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AsmFaceImage.h"
#include "SmilePatch.h"
#include "faceswap/models/smile/AlignedFaceGenerator.h"
#include "faceswap/models/smile/SmileShutter.h"

namespace {

using engutil::QvImagePtr;
using yoska::AlignedFaceGenerator;
using yoska::QvPoint;
using yoska::QvSize;

int At(const engutil::QvImage* image, int x, int y) { return image->imageData[size_t(y) * image->rowStride + x]; }

QvImagePtr Crop() { return QvImagePtr(engutil::qvCreateImage(QvSize{96, 96}, 8, 1)); }

// Sources whose value is the column, or the row: a bilinear sample of them
// is the sampled position itself.
QvImagePtr Columns() { return smiletest::Patch(250, 200, [](int x, int) { return x; }); }
QvImagePtr Rows() { return smiletest::Patch(250, 200, [](int, int y) { return y; }); }

TEST(AlignedFace, LevelEyesInBothLayouts) {
  const QvImagePtr columns = Columns(), rows = Rows();
  const QvImagePtr a = Crop(), b = Crop();
  QvPoint corners[4];
  AlignedFaceGenerator::AffineTransform(columns.get(), a.get(), QvPoint{100, 80}, QvPoint{148, 80}, false, corners);
  AlignedFaceGenerator::AffineTransform(rows.get(), b.get(), QvPoint{100, 80}, QvPoint{148, 80}, false, nullptr);
  // Scale 1, no turn: crop (48, 20) on the eyes' midpoint, (0, 0) on (76, 60).
  EXPECT_EQ(At(a.get(), 48, 20), 124);
  EXPECT_EQ(At(b.get(), 48, 20), 80);
  EXPECT_EQ(At(a.get(), 0, 0), 76);
  EXPECT_EQ(At(b.get(), 0, 0), 60);
  EXPECT_EQ(At(a.get(), 24, 20), 100);  // the left eye
  EXPECT_EQ(At(a.get(), 72, 20), 148);
  const QvPoint expected[4] = {{76, 60}, {171, 60}, {171, 155}, {76, 155}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(corners[k].x, expected[k].x) << k;
    EXPECT_EQ(corners[k].y, expected[k].y) << k;
  }

  // Mouth layout: scale 1.25, crop (48, 0) on (124, 96).
  AlignedFaceGenerator::AffineTransform(columns.get(), a.get(), QvPoint{100, 80}, QvPoint{148, 80}, true, nullptr);
  AlignedFaceGenerator::AffineTransform(rows.get(), b.get(), QvPoint{100, 80}, QvPoint{148, 80}, true, nullptr);
  EXPECT_EQ(At(a.get(), 48, 0), 124);
  EXPECT_EQ(At(b.get(), 48, 0), 96);
  EXPECT_EQ(At(a.get(), 0, 0), 86);  // 124 - 48 / 1.25 = 85.6
  EXPECT_EQ(At(b.get(), 0, 95), 172);  // 80 + 115 / 1.25
}

TEST(AlignedFace, ReversedTurnedAndOutsideEyes) {
  const QvImagePtr columns = Columns(), rows = Rows();
  const QvImagePtr a = Crop(), b = Crop();
  // Reversed: half a turn about the midpoint.
  AlignedFaceGenerator::AffineTransform(columns.get(), a.get(), QvPoint{148, 80}, QvPoint{100, 80}, false, nullptr);
  AlignedFaceGenerator::AffineTransform(rows.get(), b.get(), QvPoint{148, 80}, QvPoint{100, 80}, false, nullptr);
  EXPECT_EQ(At(a.get(), 48, 20), 124);
  EXPECT_EQ(At(a.get(), 0, 0), 172);
  EXPECT_EQ(At(b.get(), 0, 0), 100);
  EXPECT_EQ(At(a.get(), 95, 95), 77);
  EXPECT_EQ(At(b.get(), 95, 95), 5);

  // A quarter turn: the second eye straight below the first.
  AlignedFaceGenerator::AffineTransform(columns.get(), a.get(), QvPoint{120, 50}, QvPoint{120, 98}, false, nullptr);
  AlignedFaceGenerator::AffineTransform(rows.get(), b.get(), QvPoint{120, 50}, QvPoint{120, 98}, false, nullptr);
  EXPECT_EQ(At(b.get(), 24, 20), 50);
  EXPECT_EQ(At(a.get(), 24, 20), 120);
  EXPECT_EQ(At(a.get(), 48, 0), 140);  // 20 rows up the face is 20 columns right

  // Identical eyes: no scale, a black crop, corners (0, 0).
  QvPoint corners[4] = {{9, 9}, {9, 9}, {9, 9}, {9, 9}};
  std::memset(a->imageData, 77, size_t(a->rowStride) * 96);
  AlignedFaceGenerator::AffineTransform(columns.get(), a.get(), QvPoint{120, 80}, QvPoint{120, 80}, true, corners);
  for (int y = 0; y < 96; y += 5)
    for (int x = 0; x < 96; x += 5) ASSERT_EQ(At(a.get(), x, y), 0) << x << "," << y;
  for (const QvPoint& p : corners) EXPECT_TRUE(p.x == 0 && p.y == 0);

  // Eyes near the border: positions past the source are black, not clamped;
  // eyes far apart sample far outside without overflowing.
  AlignedFaceGenerator::AffineTransform(columns.get(), a.get(), QvPoint{2, 30}, QvPoint{50, 30}, false, corners);
  EXPECT_EQ(At(a.get(), 0, 20), 0);
  EXPECT_EQ(At(a.get(), 30, 20), 8);
  EXPECT_EQ(At(a.get(), 30, 0), 8);
  AlignedFaceGenerator::AffineTransform(columns.get(), a.get(), QvPoint{-2000000000, 5}, QvPoint{2000000000, 5},
                                        false, corners);
  EXPECT_EQ(At(a.get(), 0, 0), 0);
}

TEST(AlignedFace, HistogramEqualization) {
  const QvImagePtr constant = smiletest::Patch(30, 20, [](int, int) { return 77; });
  const QvImagePtr two = smiletest::Patch(30, 20, [](int x, int) { return x < 15 ? 10 : 200; });
  const QvImagePtr out = smiletest::Patch(30, 20, [](int, int) { return 1; });
  AlignedFaceGenerator::HistogramEqualization(constant.get(), out.get());
  EXPECT_EQ(At(out.get(), 0, 0), 255);
  EXPECT_EQ(At(out.get(), 29, 19), 255);
  AlignedFaceGenerator::HistogramEqualization(two.get(), out.get());
  EXPECT_EQ(At(out.get(), 0, 0), 128);  // 255 / 2 rounded
  EXPECT_EQ(At(out.get(), 20, 5), 255);
  // A larger destination: only the pixels the source has.
  const QvImagePtr big = smiletest::Patch(40, 30, [](int, int) { return 3; });
  AlignedFaceGenerator::HistogramEqualization(constant.get(), big.get());
  EXPECT_EQ(At(big.get(), 29, 19), 255);
  EXPECT_EQ(At(big.get(), 30, 19), 3);
  EXPECT_EQ(At(big.get(), 0, 20), 3);
}

using engutil::testfaces::DrawFace;
using engutil::testfaces::ExactRect;
using engutil::testfaces::FacePlace;
using engutil::testfaces::TrueShape;

struct DrawnFace {
  FacePlace place{300, 240, 1.0};
  engutil::testfaces::ImagePtr image{DrawFace(640, 480, engutil::Model, place)};
  engutil::QvRect rect = ExactRect(TrueShape(engutil::Model, place));
};


TEST(AlignedFace, FittedCropOfADrawnFace) {
  const DrawnFace face;
  AlignedFaceGenerator generator;
  const QvImagePtr crop = Crop();
  yoska::AlignFaceInfo info{};
  ASSERT_TRUE(generator.AlignFaceImage(face.image.get(), face.rect, crop.get(), false, &info));
  const engutil::FAFace truth = TrueShape(engutil::Model, face.place);
  // The eyes found within two pixels of the drawn ones.
  EXPECT_NEAR(info.leftEye.x + info.cropX, truth[engutil::kLeftEyeCentre].x, 2.0);
  EXPECT_NEAR(info.leftEye.y + info.cropY, truth[engutil::kLeftEyeCentre].y, 2.0);
  EXPECT_NEAR(info.rightEye.x + info.cropX, truth[engutil::kRightEyeCentre].x, 2.0);
  EXPECT_EQ(info.points[31].x, generator.shape[31].x);
  EXPECT_EQ(info.cropX, std::max(0, face.rect.x - face.rect.width));
  // The eye centres are dark dots on grey paper; they land on (24, 20) and
  // (72, 20).
  EXPECT_LT(At(crop.get(), 24, 20), 150);
  EXPECT_LT(At(crop.get(), 72, 20), 150);
  EXPECT_GT(At(crop.get(), 48, 2), 150);

  // A colour source is not copied: the crop is black, not uninitialised.
  const QvImagePtr colour = smiletest::Replicated(face.image.get(), 3);
  const QvImagePtr black = Crop();
  std::memset(black->imageData, 99, size_t(black->rowStride) * 96);
  EXPECT_TRUE(generator.AlignFaceImage(colour.get(), face.rect, black.get(), false, nullptr));
  for (int y = 0; y < 96; y += 7)
    for (int x = 0; x < 96; x += 7) ASSERT_EQ(At(black.get(), x, y), 0);

  // The unaligned road: the rectangle of a colour image, resized and grey.
  engutil::QvImage* plain = nullptr;
  generator.GetFaceFromSingleImage(colour.get(), yoska::QB_SmileFaceInfoEx{face.rect, false, 0.0f}, &plain, false,
                                   false);
  ASSERT_NE(plain, nullptr);
  const QvImagePtr owned(plain);
  EXPECT_EQ(owned->width, 96);
  EXPECT_EQ(owned->channels, 1);
  EXPECT_EQ(colour->roi.width, colour->width);
}

TEST(AlignedFace, ShutterScoresTheFaceOfAnyChannelCount) {
  const DrawnFace face;
  yoska::SmileShutter shutter;
  yoska::QB_DetectFaceInfo grey, info;
  float score = 0.0f;
  ASSERT_EQ(shutter.DetectSingleFace(face.image.get(), face.rect, score, grey), S_OK);
  EXPECT_EQ(score, grey.score);
  EXPECT_EQ(grey.rect.width, face.rect.width);
  for (const int channels : {3, 4}) {
    const QvImagePtr colour = smiletest::Replicated(face.image.get(), channels);
    ASSERT_EQ(shutter.DetectSingleFace(colour.get(), face.rect, score, info), S_OK) << channels;
    EXPECT_EQ(info.score, grey.score) << channels;
    EXPECT_EQ(info.smileScore, grey.smileScore) << channels;
  }
  info.score = 42.0f;
  EXPECT_EQ(shutter.DetectSingleFace(nullptr, face.rect, score, info), E_FAIL);
  EXPECT_EQ(info.score, 42.0f);
}

// Every face the detector finds in a colour photo comes back as a grey
// 96 x 96 crop (the portrait of the test data at half size).
TEST(AlignedFace, CropsOfEveryDetectedFace) {
  cv::Mat colour = cv::imread(VX_PORTRAIT, cv::IMREAD_COLOR);
  ASSERT_FALSE(colour.empty()) << VX_PORTRAIT;
  cv::resize(colour, colour, cv::Size(colour.cols / 2, colour.rows / 2), 0, 0, cv::INTER_AREA);
  QvImagePtr image(engutil::qvCreateImage(QvSize{colour.cols, colour.rows}, 8, 3));
  for (int y = 0; y < colour.rows; ++y)
    std::memcpy(image->imageData + size_t(y) * image->rowStride, colour.ptr(y), size_t(colour.cols) * 3);
  AlignedFaceGenerator generator;
  std::vector<engutil::QvImage*> faces;
  generator.GetAlignedFaceFromSingleImage(image.get(), faces);
  ASSERT_FALSE(faces.empty());
  for (engutil::QvImage* face : faces) {
    const QvImagePtr owned(face);
    EXPECT_EQ(owned->width, 96);
    EXPECT_EQ(owned->height, 96);
    EXPECT_EQ(owned->channels, 1);
  }
  faces.clear();
  const QvImagePtr grey = smiletest::Patch(8, 8, [](int, int) { return 0; });
  generator.GetAlignedFaceFromSingleImage(grey.get(), faces);  // not colour: nothing
  EXPECT_TRUE(faces.empty());
}

}  // namespace
