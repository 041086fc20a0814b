// Face scoring: the eye and smile measures, the eye-normalised patches, the
// head-turn ratios and the dump file stem.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstdint>
#include <vector>

#include "faceswap/engine/FaceSwap.h"
#include "faceswap/models/smile/AlignedFaceGenerator.h"

namespace facescore_test {

using engutil::QvImage;
using engutil::QvPoint;
using engutil::QvPoint2D32f;
using yoska::BoostEye;
using yoska::FaceSwap;

std::vector<BoostEye> EyesWithVotes(std::vector<int> votes) {
  std::vector<BoostEye> eyes;
  for (int v : votes) {
    BoostEye e;
    e.nNeighbors = v;
    eyes.push_back(e);
  }
  return eyes;
}

TEST(FaceswapFaceScore, EyeMeasureCountsTheTwoStrongestDetections) {
  struct Case {
    std::vector<int> votes;
    float eye, eyeMin;
  };
  for (const Case& c : {Case{{12, 15}, 4.0f, 0}, Case{{12, 7}, 2.7f, 0.7f}, Case{{5}, 0.5f, 0.5f},
                        Case{{13, 14, 15}, 4.0f, 0}, Case{{3, 15, 11}, 4.0f, 0}, Case{{}, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.votes.size() << " detections");
    float eyeMin = -1;
    EXPECT_FLOAT_EQ(FaceSwap::EyeScore(EyesWithVotes(c.votes), &eyeMin), c.eye);
    EXPECT_FLOAT_EQ(eyeMin, c.eyeMin);
  }
}

TEST(FaceswapFaceScore, SmileMeasure) {
  struct Case {
    bool smiling;
    float response;
    int baseMethod;
    float smile;
  };
  for (const Case& c : {Case{true, 20, 0, 2.5f}, Case{true, 20, 1, 5.5f}, Case{true, 3, 0, 1.8f},
                        Case{false, -20, 0, -1.0f}, Case{false, 4, 0, 0.4f}, Case{false, 40, 1, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << c.smiling << " " << c.response << " " << c.baseMethod);
    EXPECT_FLOAT_EQ(FaceSwap::SmileScore(c.smiling, c.response, c.baseMethod), c.smile);
  }
}

struct Grey {
  Grey(int w, int h, uint8_t fill = 0) : pixels(size_t(w) * h, fill) {
    image = {w, h, 8, 1, w, {0, 0, w, h}, pixels.data(), true};
  }
  uint8_t& at(int x, int y) { return pixels[size_t(y) * image.rowStride + x]; }
  std::vector<uint8_t> pixels;
  QvImage image;
};

// A ramp whose value grows with x and y, so that turns and scales show.
Grey Ramp() {
  Grey g(100, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) g.at(x, y) = uint8_t(x + y);
  return g;
}

TEST(FaceswapFaceScore, EyePatchIsScaledAndTurnedByTheEyes) {
  Grey ramp = Ramp();
  Grey upright(96, 96, 7);
  ASSERT_TRUE(FaceSwap::AffineTransformFaceByEyePos(&ramp.image, &upright.image, {30, 40}, {60, 40}, false));
  // Eyes 30 apart land 48 apart: s = 48 / 30, the eyes' midpoint (45, 40) at (48, 20).
  const double s = 48.0 / 30;
  for (auto [j, i] : {std::pair{48, 20}, std::pair{24, 20}, std::pair{72, 20}, std::pair{10, 60}, std::pair{90, 5}}) {
    const double x = 45 + (j - 48) / s, y = 40 + (i - 20) / s;
    EXPECT_NEAR(upright.at(j, i), x + y, 1.0) << j << "," << i;
  }
  // The eyes swapped: the same patch turned by half a turn about (48, 20).
  Grey turned(96, 96, 7);
  ASSERT_TRUE(FaceSwap::AffineTransformFaceByEyePos(&ramp.image, &turned.image, {60, 40}, {30, 40}, false));
  int compared = 0;
  for (int i = 0; i <= 40; ++i)
    for (int j = 1; j < 96; ++j) {
      EXPECT_NEAR(turned.at(j, i), upright.at(96 - j, 40 - i), 1) << j << "," << i;
      ++compared;
    }
  EXPECT_GT(compared, 1000);
}

// A textured source whose samples change from pixel to pixel in both
// directions, so that any difference in the sampling shows.
Grey Texture() {
  Grey g(160, 160);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) g.at(x, y) = uint8_t((x * 37 + y * 91 + ((x * y) % 23) * 11) & 0xFF);
  return g;
}

// The face patch is the smile generator's sampling: on eye vectors in every
// quadrant and on the axes, in both layouts, the engine's patch is that
// warp at the eyes' atan2, and it stays within one level of the generator's
// own form (whose constants for pi and pi / 2 give other bytes on some
// vectors).
TEST(FaceswapFaceScore, PatchIsTheSmileGeneratorsWarpInEveryQuadrant) {
  Grey texture = Texture();
  struct Case {
    QvPoint first, second;
  };
  for (const Case& c : {Case{{65, 80}, {95, 80}}, Case{{95, 80}, {65, 80}}, Case{{80, 62}, {80, 98}},
                        Case{{80, 98}, {80, 62}}, Case{{64, 71}, {94, 88}}, Case{{92, 70}, {67, 89}},
                        Case{{94, 87}, {66, 74}}, Case{{69, 93}, {90, 67}}}) {
    for (bool mouth : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.first.x << "," << c.first.y << " -> " << c.second.x << ","
                                      << c.second.y << (mouth ? " mouth" : " eyes"));
      Grey engine(96, 96, 7), atAngle(96, 96, 8), generator(96, 96, 9);
      ASSERT_TRUE(FaceSwap::AffineTransformFaceByEyePos(&texture.image, &engine.image, c.first, c.second, mouth));
      const float angle = float(std::atan2(double(c.second.y - c.first.y), double(c.second.x - c.first.x)));
      yoska::AlignedFaceGenerator::AffineTransformAtAngle(&texture.image, &atAngle.image, c.first, c.second, mouth,
                                                          angle, nullptr);
      yoska::AlignedFaceGenerator::AffineTransform(&texture.image, &generator.image, c.first, c.second, mouth,
                                                   nullptr);
      EXPECT_EQ(engine.pixels, atAngle.pixels);
      int largest = 0;
      for (size_t k = 0; k < engine.pixels.size(); ++k)
        largest = std::max(largest, std::abs(int(engine.pixels[k]) - int(generator.pixels[k])));
      EXPECT_LE(largest, 1);
    }
  }
}

TEST(FaceswapFaceScore, PatchWritesOnlyItsBlockAndNeedsRoomForIt) {
  Grey ramp = Ramp();
  Grey large(100, 100, 7);
  ASSERT_TRUE(FaceSwap::AffineTransformFaceByEyePos(&ramp.image, &large.image, {30, 40}, {60, 40}, true));
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      if (x >= 96 || y >= 96) {
        ASSERT_EQ(large.at(x, y), 7) << x << "," << y;
      }
  for (auto [w, h] : {std::pair{95, 96}, std::pair{96, 95}}) {
    Grey small(w, h, 7);
    EXPECT_FALSE(FaceSwap::AffineTransformFaceByEyePos(&ramp.image, &small.image, {30, 40}, {60, 40}, false));
    EXPECT_FALSE(FaceSwap::AlignFaceImage(&ramp.image, &small.image));
    for (uint8_t v : small.pixels) ASSERT_EQ(v, 7);
  }
  // Room enough, but three channels: no patch either.
  std::vector<uint8_t> colourPixels(96 * 96 * 3, 7);
  QvImage colour{96, 96, 8, 3, 96 * 3, {0, 0, 96, 96}, colourPixels.data(), true};
  EXPECT_FALSE(FaceSwap::AffineTransformFaceByEyePos(&ramp.image, &colour, {30, 40}, {60, 40}, false));
  EXPECT_FALSE(FaceSwap::AlignFaceImage(&ramp.image, &colour));
  for (uint8_t v : colourPixels) ASSERT_EQ(v, 7);
  // Equal eyes: no scale, an all-0 patch.
  Grey patch(96, 96, 7);
  ASSERT_TRUE(FaceSwap::AffineTransformFaceByEyePos(&ramp.image, &patch.image, {40, 40}, {40, 40}, false));
  for (uint8_t v : patch.pixels) ASSERT_EQ(v, 0);
}

TEST(FaceswapFaceScore, FeatureRatios) {
  struct Case {
    QvPoint2D32f e1, e2, nose;
    float ratio1, ratio2;
  };
  for (const Case& c : {Case{{0, 0}, {40, 0}, {20, 20}, 0, 2.0f}, Case{{0, 0}, {40, 0}, {40, 10}, 1, 4.0f},
                        Case{{0, 0}, {40, 0}, {0, 40}, -1, 1.0f}, Case{{10, 0}, {10, 40}, {30, 30}, 0.5f, 2.0f},
                        // The nose on the eye line, and equal eyes: no ratio rather than infinity.
                        Case{{0, 0}, {40, 0}, {30, 0}, 0.5f, 0}, Case{{5, 5}, {5, 5}, {5, 20}, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.nose.x << "," << c.nose.y);
    float r1 = -9, r2 = -9;
    FaceSwap::FeatureRatios(c.e1, c.e2, c.nose, r1, r2);
    EXPECT_FLOAT_EQ(r1, c.ratio1);
    EXPECT_FLOAT_EQ(r2, c.ratio2);
  }
}

// The bright-weighted centre of a crop.
QvPoint2D32f Centroid(const QvImage* image) {
  double sx = 0, sy = 0, sw = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const double w = image->imageData[size_t(y) * image->rowStride + x];
      sx += w * x;
      sy += w * y;
      sw += w;
    }
  return {float(sx / sw), float(sy / sw)};
}

TEST(FaceswapFaceScore, TurnedFeatureCropTurnsBackOntoTheImage) {
  Grey grey(200, 160);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) grey.at(88 + x, 58 + y) = 255;  // a dot centred on (90, 60)
  const engutil::QvRect face{70, 50, 40, 30};
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    engutil::QvRect region{};
    QvPoint2D32f centre{};
    engutil::QvImagePtr crop = FaceSwap::FeatureCrop(&grey.image, face, kind, &region, &centre);
    ASSERT_TRUE(crop);
    EXPECT_EQ(region.x, 30);
    EXPECT_EQ(region.y, 20);
    EXPECT_EQ(region.width, 120);
    EXPECT_EQ(region.height, 90);
    EXPECT_FLOAT_EQ(centre.x, 60);
    EXPECT_FLOAT_EQ(centre.y, 45);
    const QvPoint2D32f seen = Centroid(crop.get());
    // Turned, the dot 5 pixels above the centre moves by 2.6 pixels.
    EXPECT_NEAR(std::hypot(seen.x - 60, seen.y - 40), kind == 1 ? 0.0 : 2.6, 0.3);
    const QvPoint2D32f back = FaceSwap::TurnBack(seen, centre, kind, 30.0f);
    EXPECT_NEAR(back.x + region.x, 90, 0.5);
    EXPECT_NEAR(back.y + region.y, 60, 0.5);
  }
  // At the border the crop is clipped and the face is off its centre.
  engutil::QvRect region{};
  QvPoint2D32f centre{};
  ASSERT_TRUE(FaceSwap::FeatureCrop(&grey.image, {0, 10, 40, 30}, 1, &region, &centre));
  EXPECT_EQ(region.x, 0);
  EXPECT_EQ(region.width, 80);
  EXPECT_EQ(region.height, 70);
  EXPECT_FLOAT_EQ(centre.x, 20);
  EXPECT_FLOAT_EQ(centre.y, 25);
}

// The auto-swap dump: with its switch set the face's outline goes onto the
// object's copy of the analysed image (channel 0 full, thickness 3), the
// inside left alone; without the switch the copy is untouched.
TEST(FaceswapFaceScore, AutoswapDumpOutlinesTheScoredFace) {
  Grey blank(200, 200, 128);
  const engutil::QvRect face{60, 60, 40, 40};
  FaceSwap swap;
  swap.AutoswapDumpImage() = engutil::qvCreateImage(engutil::QvSize{200, 200}, 8, 3);
  QvImage* dump = swap.AutoswapDumpImage();
  ASSERT_TRUE(dump);
  for (int y = 0; y < 200; ++y) std::fill_n(dump->imageData + size_t(y) * dump->rowStride, 600, uint8_t(0));
  auto pixel = [dump](int x, int y, int c) { return int(dump->imageData[size_t(y) * dump->rowStride + x * 3 + c]); };
  swap.ComputeFaceScore(&blank.image, face);
  EXPECT_EQ(pixel(60, 80, 0), 0);
  ASSERT_EQ(swap.EnableDumpAutoswapInfo(true), S_OK);
  swap.ComputeFaceScore(&blank.image, face);
  for (auto [x, y] : {std::pair{60, 80}, std::pair{62, 80}, std::pair{80, 60}, std::pair{99, 99}}) {
    EXPECT_EQ(pixel(x, y, 0), 0xFF) << x << "," << y;
    EXPECT_EQ(pixel(x, y, 1), 0) << x << "," << y;
    EXPECT_EQ(pixel(x, y, 2), 0) << x << "," << y;
  }
  EXPECT_EQ(pixel(80, 80, 0), 0);
  EXPECT_EQ(pixel(50, 80, 0), 0);
}

// A fresh dump folder (removed when empty) and a flat 200 x 100 colour image.
struct DumpSetup {
  DumpSetup() : pixels(200 * 100 * 3, 40) { made = mkdtemp(folder) != nullptr; }
  ~DumpSetup() { rmdir(folder); }
  std::string File(const char* name) const { return std::string(folder) + "/" + name; }
  char folder[22] = "/tmp/face_dump_XXXXXX";
  bool made = false;
  std::vector<uint8_t> pixels;
  QvImage colour{200, 100, 8, 3, 600, {0, 0, 200, 100}, pixels.data(), true};
};

TEST(FaceswapFaceScore, FeatureCropIsSavedUnderItsStem) {
  DumpSetup dump;
  ASSERT_TRUE(dump.made);
  const QvImage& colour = dump.colour;
  const char* folder = dump.folder;
  QvPoint2D32f points[7] = {{60, 40}, {80, 40}, {70, 40}, {70, 50}, {62, 60}, {78, 60}, {70, 60}};
  ASSERT_TRUE(FaceSwap::DumpFeatureCrop(&colour, {50, 30, 40, 40}, points, folder, FaceSwap::DumpStem("x/b.c.jpg"), 2));
  const std::string file = std::string(folder) + "/b.c_face_2.png";
  EXPECT_EQ(access(file.c_str(), F_OK), 0);
  EXPECT_FALSE(FaceSwap::DumpFeatureCrop(nullptr, {50, 30, 40, 40}, points, folder, "none", 0));
  std::remove(file.c_str());
}

// The record's ratios come from its eye centres (entries 0 and 1) and its
// nose (entry 3), not from the eyes' midpoint (entry 2).
TEST(FaceswapFaceScore, RecordRatiosUseTheEyesAndTheNose) {
  yoska::FaceInfo face;
  face.ptFeature[0] = {0, 0};
  face.ptFeature[1] = {40, 0};
  face.ptFeature[2] = {20, 20};
  face.ptFeature[3] = {40, 10};
  FaceSwap::ComputeFaceFeatureRatio(face);
  EXPECT_FLOAT_EQ(face.fFeatureRatio1, 1);
  EXPECT_FLOAT_EQ(face.fFeatureRatio2, 4);
}

// Feature points are only looked for on a one-channel image; listed faces
// without a record, and faces whose crop or fit fails, get zeros.
TEST(FaceswapFaceScore, FeaturePointsOfUnusableFacesAreZero) {
  FaceSwap swap;
  yoska::FaceInfo stale;
  stale.rcFace = {-500, -500, 10, 10};  // leaves no crop
  for (auto& p : stale.ptFeature) p = {5, 5};
  stale.fFeatureRatio1 = stale.fFeatureRatio2 = 5;
  swap.Faces() = {stale};
  swap.PreviewFaces() = {stale};
  std::vector<uint8_t> pixels(60 * 40 * 3, 90);
  const QvImage colour{60, 40, 8, 3, 180, {0, 0, 60, 40}, pixels.data(), true};
  swap.DetectFaceFeatures(&colour, {0});
  EXPECT_FLOAT_EQ(swap.Faces()[0].ptFeature[6].x, 5);
  EXPECT_FLOAT_EQ(swap.PreviewFaces()[0].fFeatureRatio1, 5);
  const QvImage grey{60, 40, 8, 1, 60, {0, 0, 60, 40}, pixels.data(), true};
  swap.DetectFaceFeatures(&grey, {});
  EXPECT_FLOAT_EQ(swap.Faces()[0].ptFeature[6].x, 5);
  swap.DetectFaceFeatures(&grey, {-1, 0, 7});
  for (const auto* list : {&swap.Faces(), &swap.PreviewFaces()}) {
    const yoska::FaceInfo& f = (*list)[0];
    for (const QvPoint2D32f& p : f.ptFeature) {
      EXPECT_EQ(p.x, 0);
      EXPECT_EQ(p.y, 0);
    }
    EXPECT_EQ(f.fFeatureRatio1, 0);
    EXPECT_EQ(f.fFeatureRatio2, 0);
  }
}

// The face-features dump: nothing without its switch; with it one file per
// listed face, numbered by its place in the image's list.
TEST(FaceswapFaceScore, FaceFeaturesDumpNamesFilesByListPlace) {
  DumpSetup dump;
  ASSERT_TRUE(dump.made);
  FaceSwap swap;
  ASSERT_EQ(swap.SetDebugDumpFolder(dump.folder), S_OK);
  for (engutil::QvRect r : {engutil::QvRect{20, 20, 30, 30}, engutil::QvRect{120, 30, 40, 40}}) {
    yoska::FaceInfo f;
    f.rcFace = r;
    for (auto& p : f.ptFeature) p = {float(r.x + 10), float(r.y + 10)};
    swap.Faces().push_back(f);
  }
  yoska::ImageInfo image;
  image.strPath = "/photos/party.jpg";
  image.vecFaceIndex = {1, 9};
  const std::string first = dump.File("party_face_0.png");
  swap.DumpFaceFeatures(&dump.colour, image);
  EXPECT_NE(access(first.c_str(), F_OK), 0);
  ASSERT_EQ(swap.EnableDumpFaceFeatures(true), S_OK);
  // The switch alone, with no folder given, writes nothing (not even at the
  // file system's root).
  ASSERT_EQ(swap.SetDebugDumpFolder(""), S_OK);
  yoska::ImageInfo unnamed = image;
  unnamed.strPath = "face_score_no_folder.jpg";
  swap.DumpFaceFeatures(&dump.colour, unnamed);
  const bool atRoot = access("/face_score_no_folder_face_0.png", F_OK) == 0;
  if (atRoot) std::remove("/face_score_no_folder_face_0.png");
  EXPECT_FALSE(atRoot);
  ASSERT_EQ(swap.SetDebugDumpFolder(dump.folder), S_OK);
  swap.DumpFaceFeatures(&dump.colour, image);
  EXPECT_EQ(access(first.c_str(), F_OK), 0);
  EXPECT_NE(access(dump.File("party_face_1.png").c_str(), F_OK), 0);
  std::remove(first.c_str());
}

TEST(FaceswapFaceScore, DumpStems) {
  for (auto [path, stem] : {std::pair{"a/b.c.jpg", "b.c"}, std::pair{"x\\y", "y"}, std::pair{".png", ""},
                            std::pair{"/photos/IMG_1.JPG", "IMG_1"}, std::pair{"plain", "plain"}})
    EXPECT_EQ(FaceSwap::DumpStem(path), stem) << path;
}

}  // namespace facescore_test
