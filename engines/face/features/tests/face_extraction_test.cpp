// One face's features: the eye-aligned crop, the lighting normalisation
// against a NumPy model (lighting_model.py), the keypoints and their
// descriptors, the mirroring, and the whole extraction on drawn faces and
// on the portrait of the test data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "AsmFaceImage.h"
#include "FailingAlloc.h"
#include "FailingNew.h"
#include "FakeFaceEmbedEntries.h"
#include "SyntheticFace.h"
#include "pixels/RowBands.h"
#include "engutil/shapemodel/AsmBuiltInModel.h"
#include "engutil/shapemodel/AsmReader.h"
#include "face/features/FeatureSelect.h"
#include "platform/PngJpeg.h"

using namespace face;

namespace face_extraction_test {

namespace eu = engutil;
using eu::testfaces::ImagePtr;

constexpr int kSide = 96;

ImagePtr NewImage(int width, int height, unsigned char fill = 0) {
  ImagePtr image(eu::qvCreateImage(eu::QvSize{width, height}, 8, 1));
  for (int y = 0; y < height; ++y) std::memset(image->imageData + int64_t(y) * image->rowStride, fill, size_t(width));
  return image;
}
inline unsigned char& At(TqImage* image, int x, int y) { return image->imageData[int64_t(y) * image->rowStride + x]; }

// A ramp whose neighbouring pixels differ by at most 1: 8 + x / 6 + y / 4.
ImagePtr Ramp(int width, int height) {
  ImagePtr image = NewImage(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) At(image.get(), x, y) = static_cast<unsigned char>(8 + x / 6 + y / 4);
  return image;
}

// A 96 x 96 image from packed bytes.
ImagePtr FaceImage(const std::vector<uint8_t>& bytes) {
  ImagePtr image = NewImage(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    std::memcpy(image->imageData + int64_t(y) * image->rowStride, &bytes[size_t(y) * kSide], kSide);
  return image;
}
std::vector<uint8_t> Bytes(const TqImage* image) {
  std::vector<uint8_t> bytes(size_t(image->width) * image->height);
  for (int y = 0; y < image->height; ++y)
    std::memcpy(&bytes[size_t(y) * image->width], image->imageData + int64_t(y) * image->rowStride,
                size_t(image->width));
  return bytes;
}

// The model's normalisation of each face.
std::vector<std::vector<uint8_t>> ModelNormalised(const std::vector<std::vector<uint8_t>>& faces) {
  const std::string in = testing::TempDir() + "/lighting_in." + std::to_string(getpid());
  const std::string out = testing::TempDir() + "/lighting_out." + std::to_string(getpid());
  {
    std::ofstream f(in, std::ios::binary);
    for (const auto& face : faces) f.write(reinterpret_cast<const char*>(face.data()), std::streamsize(face.size()));
  }
  const std::string command = std::string("/usr/bin/python3 ") + VX_LIGHTING_MODEL + " " + in + " " + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::vector<uint8_t>> result(faces.size(), std::vector<uint8_t>(kSide * kSide));
  std::ifstream f(out, std::ios::binary);
  for (auto& face : result) EXPECT_TRUE(f.read(reinterpret_cast<char*>(face.data()), std::streamsize(face.size())));
  std::remove(in.c_str());
  std::remove(out.c_str());
  return result;
}

// The built-in stand-in shape model, read as the engine reads it at load.
class WithShapeModel : public testing::Test {
 protected:
  static void LoadModel() {
    std::string home = testing::TempDir() + "/face_extract_home.XXXXXX";
    ASSERT_NE(mkdtemp(home.data()), nullptr);
    ASSERT_TRUE(eu::LoadASMModel(eu::Model, eu::asm_model_1, home.c_str()));
    rmdir((home + "/Pictures").c_str());
    rmdir(home.c_str());
  }
  static void SetUpTestSuite() {
    if (eu::Model.nPoints == 0) LoadModel();
  }
  void SetUp() override { ASSERT_EQ(extractor_.AllocateResource(), 1); }
  void TearDown() override {
    failalloc::FailNone();
    failnew::FailNone();
  }
  CFeatureSelect extractor_;
};

// ---- the crop ----

struct CropCase {
  const char* name;
  TqPoint p1, p2;
  // Output (j, i) samples source (a j + b, c i + d) where it lies in the
  // photo (X < width - 1, Y < height - 1), else 0.
  int a, b, c, d;
};

TEST(FaceCrop, EyesLandOnTheirPixelsAndTheRestIsBlack) {
  const ImagePtr photo = Ramp(640, 480);
  const CropCase cases[] = {
      // e = 0.5: (48, 41) samples (132, 120), (32, 41) samples (100, 120).
      {"level", {100, 120}, {164, 120}, 2, 36, 2, 38},
      // Given right to left: half a turn.
      {"right to left", {164, 120}, {100, 120}, -2, 228, -2, 202},
      // Near the top-left corner, e = 1.
      {"top left", {10, 10}, {42, 10}, 1, -22, 1, -31},
      // Near the bottom-right corner: the last column and row count as out.
      {"bottom right", {600, 470}, {632, 470}, 1, 568, 1, 429},
  };
  for (const CropCase& k : cases) {
    ImagePtr out = NewImage(kSide, kSide, 77);
    CFeatureSelect::AffineTransform(photo.get(), out.get(), k.p1, k.p2);
    int inside = 0, outside = 0;
    for (int i = 0; i < kSide; ++i)
      for (int j = 0; j < kSide; ++j) {
        const int X = k.a * j + k.b, Y = k.c * i + k.d;
        const int got = At(out.get(), j, i);
        if (X >= 0 && X < 639 && Y >= 0 && Y < 479) {
          ++inside;
          ASSERT_NEAR(got, At(photo.get(), X, Y), 1) << k.name << " " << j << "," << i;
        } else {
          ++outside;
          ASSERT_EQ(got, 0) << k.name << " " << j << "," << i;
        }
      }
    EXPECT_GT(inside, 0) << k.name;
    if (std::string(k.name) == "level") {
      EXPECT_EQ(outside, 0);
      EXPECT_EQ(At(out.get(), 48, 41), At(photo.get(), 132, 120));
      EXPECT_EQ(At(out.get(), 32, 41), At(photo.get(), 100, 120));
      EXPECT_EQ(At(out.get(), 64, 41), At(photo.get(), 164, 120));
    }
    if (std::string(k.name) != "level" && std::string(k.name) != "right to left") {
      EXPECT_GT(outside, 0) << k.name;
    }
  }
}

TEST(FaceCrop, EqualEyesGiveABlackFace) {
  const ImagePtr photo = Ramp(640, 480);
  ImagePtr out = NewImage(kSide, kSide, 77);
  CFeatureSelect::AffineTransform(photo.get(), out.get(), TqPoint{100, 120}, TqPoint{100, 120});
  for (uint8_t v : Bytes(out.get())) ASSERT_EQ(v, 0);
}

TEST(FaceCrop, RegionHandedToTheShapeSearch) {
  struct Case {
    const char* name;
    TqRect face;
    TqRect crop;
  } cases[] = {
      {"middle", {200, 100, 50, 40}, {150, 60, 150, 120}},
      {"left and top edge", {0, 0, 50, 40}, {0, 0, 150, 120}},
      {"near the left and top", {20, 10, 50, 40}, {0, 0, 150, 120}},
      {"right and bottom edge", {550, 440, 50, 40}, {449, 359, 150, 120}},
      {"a third of the width", {200, 100, 200, 40}, {0, 60, 600, 120}},
      {"wider still", {100, 100, 300, 200}, {0, 0, 600, 480}},
  };
  for (const Case& k : cases) {
    const TqRect got = CFeatureSelect::AlignmentCropRect(k.face, 600, 480);
    EXPECT_EQ(got.x, k.crop.x) << k.name;
    EXPECT_EQ(got.y, k.crop.y) << k.name;
    EXPECT_EQ(got.width, k.crop.width) << k.name;
    EXPECT_EQ(got.height, k.crop.height) << k.name;
  }
}

// ---- the lighting normalisation ----

TEST(FaceLighting, MatchesTheModel) {
  std::mt19937 random(371);
  std::vector<std::vector<uint8_t>> faces;
  faces.push_back(std::vector<uint8_t>(kSide * kSide, 0));  // difference of Gaussians all 0
  std::vector<uint8_t> noise(kSide * kSide);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t& v : noise) v = static_cast<uint8_t>(byte(random));
  faces.push_back(noise);
  faces.push_back(facetest::SyntheticFace(random));
  faces.push_back(facetest::SyntheticFace(random));
  const auto expected = ModelNormalised(faces);
  ASSERT_EQ(expected.size(), faces.size());
  for (size_t n = 0; n < faces.size(); ++n) {
    ImagePtr image = FaceImage(faces[n]);
    ASSERT_TRUE(CFeatureSelect::PreProcess(image.get()));
    const std::vector<uint8_t> got = Bytes(image.get());
    int differing = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_NEAR(got[i], expected[n][i], 1) << "face " << n << " pixel " << i;
      differing += got[i] != expected[n][i];
    }
    // Float rounding moves a few values across a level, no more.
    EXPECT_LT(differing, kSide * kSide / 50) << "face " << n;
    // The 3-pixel border holds 0 and becomes 120.
    for (int k = 0; k < kSide; ++k) {
      EXPECT_EQ(got[size_t(k)], 120) << n;
      EXPECT_EQ(got[size_t(2) * kSide + k], 120) << n;
      EXPECT_EQ(got[size_t(kSide - 1) * kSide + k], 120) << n;
      EXPECT_EQ(got[size_t(k) * kSide + kSide - 1], 120) << n;
    }
  }
  // The black face: every byte 120, the interior's 0 left as it is.
  for (uint8_t v : expected[0]) ASSERT_EQ(v, 120);
}

TEST(FaceLighting, GammaTableAndKernels) {
  float values[4] = {0, 1, 32, 255};
  CFeatureSelect::GammaTransform(values, 4, 1);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[1], 1.0f);
  EXPECT_NEAR(values[2], 2.0f, 1e-6);
  EXPECT_NEAR(values[3], 3.029061f, 1e-6);
  // A single 1 in a 13 x 13 plane: the differences at the centre and a
  // corner of the window are the kernels' entries.
  std::vector<float> plane(13 * 13, 0.0f);
  plane[6 * 13 + 6] = 1.0f;
  ASSERT_TRUE(CFeatureSelect::DifferenceOfGaussian(plane.data(), 13, 13));
  EXPECT_NEAR(plane[6 * 13 + 6], 0.159241f - 0.030709f, 2e-6);
  for (int k = 0; k < 13; ++k) {
    EXPECT_EQ(plane[size_t(k)], 0.0f);
    EXPECT_EQ(plane[size_t(k) * 13 + 12], 0.0f);
  }
}

TEST(FaceLighting, ContrastEqualisationBoundsTheInterior) {
  std::mt19937 random(7);
  std::normal_distribution<float> normal(0.0f, 0.05f);
  std::vector<float> plane(20 * 20, 0.0f);
  for (int y = 3; y < 17; ++y)
    for (int x = 3; x < 17; ++x) plane[size_t(y) * 20 + x] = normal(random);
  plane[10 * 20 + 10] = 400.0f;
  CFeatureSelect::ContrastEqualization(plane.data(), 20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const float v = plane[size_t(y) * 20 + x];
      ASSERT_TRUE(std::isfinite(v));
      ASSERT_LE(std::fabs(v), 10.0f);
      if (y < 3 || y >= 17 || x < 3 || x >= 17) {
        ASSERT_EQ(v, 0.0f);
      }
    }
  EXPECT_GT(plane[10 * 20 + 10], 9.9f);
  // A zero interior stays zero.
  std::vector<float> zero(20 * 20, 0.0f);
  CFeatureSelect::ContrastEqualization(zero.data(), 20, 20);
  for (float v : zero) ASSERT_EQ(v, 0.0f);
}

// ---- keypoints and descriptors ----

// Dark Gaussian dots of sigma `s` at the given places on grey 160.
ImagePtr Dots(int side, const std::vector<TqPoint>& at, float s) {
  ImagePtr image = NewImage(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      float v = 160;
      for (const TqPoint& p : at)
        v -= 150 * std::exp(-float((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y)) / (2 * s * s));
      At(image.get(), x, y) = static_cast<unsigned char>(std::lround(std::max(v, 0.0f)));
    }
  return image;
}

TEST_F(WithShapeModel, KeypointsOfDotsLieOnThemAndInside) {
  const std::vector<TqPoint> dots = {{30, 40}, {62, 58}};
  const ImagePtr image = Dots(kSide, dots, 1.0f);
  FaceSIFT sift;
  ASSERT_TRUE(extractor_.ExtractSIFTFeatures(image.get(), 1, &sift));
  ASSERT_FALSE(sift.records.empty());
  std::vector<bool> found(dots.size(), false);
  for (size_t i = 0; i < sift.records.size(); ++i) {
    const SIFTRecord& r = sift.records[i];
    EXPECT_GE(r.x, 11);
    EXPECT_LE(r.x, 84);
    EXPECT_GE(r.y, 11);
    EXPECT_LE(r.y, 84);
    EXPECT_EQ(r.scale, 1);
    EXPECT_GE(r.level, 1);
    EXPECT_LE(r.level, 3);
    if (i > 0) {
      const SIFTRecord& q = sift.records[i - 1];
      EXPECT_TRUE(q.level < r.level || (q.level == r.level && (q.y < r.y || (q.y == r.y && q.x < r.x)))) << i;
    }
    for (size_t d = 0; d < dots.size(); ++d)
      if (std::fabs(r.x - float(dots[d].x)) <= 1 && std::fabs(r.y - float(dots[d].y)) <= 1) found[d] = true;
    double squares = 0;
    for (float v : r.descriptor) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 0.3f);
      squares += double(v) * v;
    }
    EXPECT_GT(squares, 0.1) << i;
    EXPECT_LE(squares, 1.0 + 1e-5) << i;
  }
  for (size_t d = 0; d < dots.size(); ++d) EXPECT_TRUE(found[d]) << d;

  // The same dots at half size: positions in the full face's pixels, even,
  // 22 ... 72.
  const ImagePtr half = Dots(kSide / 2, {{15, 20}, {31, 29}}, 1.0f);
  FaceSIFT halfSift;
  ASSERT_TRUE(extractor_.ExtractSIFTFeatures(half.get(), 2, &halfSift));
  ASSERT_FALSE(halfSift.records.empty());
  for (const SIFTRecord& r : halfSift.records) {
    EXPECT_EQ(int(r.x) % 2, 0);
    EXPECT_EQ(int(r.y) % 2, 0);
    EXPECT_GE(r.x, 22);
    EXPECT_LE(r.x, 72);
    EXPECT_GE(r.y, 22);
    EXPECT_LE(r.y, 72);
    EXPECT_EQ(r.scale, 2);
  }
  // The gradient map took the half image's size in the storage it had.
  EXPECT_EQ(extractor_.GradientMap().m_nWidth, 47);
  EXPECT_EQ(extractor_.GradientMap().m_nHeight, 47);
  EXPECT_EQ(extractor_.GradientMap().m_nAllocWidth, 95);
  // A uniform image has none.
  const ImagePtr flat = NewImage(kSide, kSide, 200);
  FaceSIFT none;
  ASSERT_TRUE(extractor_.ExtractSIFTFeatures(flat.get(), 1, &none));
  EXPECT_TRUE(none.records.empty());
}

TEST_F(WithShapeModel, DescriptorBinsSplitByOrientation) {
  struct Case {
    float theta;  // radians
    int bin;      // the lower bin
    float upper;  // the share of bin + 1
  } cases[] = {{0.0f, 0, 0.0f}, {1.5f / 0.95492965f, 1, 0.5f}, {5.25f / 0.95492965f, 5, 0.25f}};
  for (const Case& k : cases) {
    float magnitude[16][16], orientation[16][16];
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) magnitude[r][c] = 1.0f, orientation[r][c] = k.theta;
    float out[96];
    extractor_.ConstructSIFTDescriptor(magnitude, orientation, out);
    for (int cell = 0; cell < 16; ++cell) {
      const float lower = out[6 * cell + k.bin], upper = out[6 * cell + (k.bin + 1) % 6];
      EXPECT_GT(lower, 0.0f) << k.theta << " " << cell;
      // Values clamped at 0.3 no longer show the split.
      if (lower < 0.3f) {
        EXPECT_NEAR(upper / lower, k.upper / (1 - k.upper), 1e-4) << k.theta << " " << cell;
      }
      for (int b = 0; b < 6; ++b)
        if (b != k.bin && b != (k.bin + 1) % 6) {
          EXPECT_EQ(out[6 * cell + b], 0.0f);
        }
    }
  }
}

TEST(FaceKeypoints, MirrorOnlyWhenLeaningLeft) {
  EXPECT_EQ(CFeatureSelect::MirrorSiftFeaturesIfNeeded(nullptr), 0);
  FaceSIFT empty;
  EXPECT_EQ(CFeatureSelect::MirrorSiftFeaturesIfNeeded(&empty), 0);

  auto record = [](float x, float y, float seed) {
    SIFTRecord r{};
    r.x = x;
    r.y = y;
    r.level = 2;
    r.scale = 1;
    for (int i = 0; i < 96; ++i) r.descriptor[i] = seed + float(i);
    return r;
  };
  FaceSIFT balanced;
  balanced.records = {record(40, 20, 0), record(55, 30, 100)};  // mean 47.5
  EXPECT_EQ(CFeatureSelect::MirrorSiftFeaturesIfNeeded(&balanced), 0);
  EXPECT_EQ(balanced.records[0].x, 40);
  EXPECT_EQ(balanced.records[0].descriptor[7], 7);

  FaceSIFT left;
  left.records = {record(20, 20, 0), record(50, 30, 100)};
  ASSERT_EQ(CFeatureSelect::MirrorSiftFeaturesIfNeeded(&left), 1);
  EXPECT_EQ(left.records[0].x, 75);
  EXPECT_EQ(left.records[1].x, 45);
  EXPECT_EQ(left.records[0].y, 20);
  EXPECT_EQ(left.records[0].level, 2);
  // Cell (r, c) takes cell (r, 3 - c) and bin b takes (3 - b) mod 6.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int b = 0; b < 6; ++b)
        ASSERT_EQ(left.records[1].descriptor[6 * (4 * r + c) + b], 100 + float(6 * (4 * r + 3 - c) + (9 - b) % 6));
  // Now leaning right: nothing more.
  EXPECT_EQ(CFeatureSelect::MirrorSiftFeaturesIfNeeded(&left), 0);
  EXPECT_EQ(left.records[0].x, 75);
  // Mirrored again from the left half: the descriptors it started from.
  for (SIFTRecord& r : left.records) r.x = 95 - r.x;
  ASSERT_EQ(CFeatureSelect::MirrorSiftFeaturesIfNeeded(&left), 1);
  for (int i = 0; i < 96; ++i) ASSERT_EQ(left.records[1].descriptor[i], 100 + float(i));
}

TEST_F(WithShapeModel, ScaleSpaceBuffersAllOrNone) {
  EXPECT_TRUE(extractor_.HoldsSIFTExtractionBuffers());
  int failures = 0;
  for (int n = 0;; ++n) {
    failalloc::FailAfter(n);
    const int result = extractor_.AllocateSIFTExtractionBuffers();
    const bool hit = failalloc::Failed();
    failalloc::FailNone();
    if (!hit) {
      EXPECT_EQ(result, 1);
      break;
    }
    ++failures;
    EXPECT_EQ(result, 0) << n;
    EXPECT_FALSE(extractor_.HoldsSIFTExtractionBuffers()) << n;
  }
  EXPECT_EQ(failures, 12);  // the input, six levels, five differences
  EXPECT_TRUE(extractor_.HoldsSIFTExtractionBuffers());
  extractor_.FreeSIFTExtractionBuffers();
  extractor_.FreeSIFTExtractionBuffers();
  EXPECT_FALSE(extractor_.HoldsSIFTExtractionBuffers());
}

TEST_F(WithShapeModel, ProgrammingErrorsEndTheProcess) {
  const ImagePtr large = NewImage(97, 96, 100);
  FaceSIFT sift;
  EXPECT_DEATH(extractor_.ExtractSIFTFeatures(large.get(), 1, &sift), "Abnormal Exit on FaceRecog/FeatureSelect line");
  EXPECT_DEATH(extractor_.ExtractSIFTFeatures(nullptr, 1, &sift), "Abnormal Exit on FaceRecog/FeatureSelect line");
  const ImagePtr photo = Ramp(200, 200);
  EXPECT_DEATH(extractor_.ExtractFaceFeatures(nullptr, &sift, TqRect{50, 50, 60, 60}, 1, photo.get()),
               "Abnormal Exit on FaceRecog/FeatureSelect line");
  extractor_.FreeResource();
  const ImagePtr face = NewImage(kSide, kSide, 100);
  EXPECT_DEATH(extractor_.ExtractSIFTFeatures(face.get(), 1, &sift), "Abnormal Exit on FaceRecog/FeatureSelect line");
}

// ---- the whole extraction ----

// Counts the shape search's profile matches.
int g_matches = 0;
void CountingMatch(int& ix, int& iy, int iPoint, const eu::QvPoint2D32f* shape, const eu::tLand* landTab,
                   int searchRadius, const eu::tSearchImages& images, const eu::tAsmLev& lev, double sigmoidScale,
                   int level, bool explicitPrevNext, double normalizedProfLen) {
  ++g_matches;
  eu::FindBestMatchingProf(ix, iy, iPoint, shape, landTab, searchRadius, images, lev, sigmoidScale, level,
                           explicitPrevNext, normalizedProfLen);
}

TEST_F(WithShapeModel, DrawnFaceIsAlignedByItsEyes) {
  // The drawn face near the photo's left edge, so that its region starts at
  // column 0.
  const eu::testfaces::FacePlace place{90, 150, 0.6};
  const ImagePtr photo = eu::testfaces::DrawFace(400, 300, eu::Model, place);
  const eu::FAFace truth = eu::testfaces::TrueShape(eu::Model, place);
  const TqRect rect = eu::testfaces::ExactRect(truth);
  ASSERT_EQ(CFeatureSelect::AlignmentCropRect(rect, 400, 300).x, 0);
  CLBP lbp;
  FaceSIFT sift;
  ASSERT_EQ(extractor_.ExtractFaceFeatures(&lbp, &sift, rect, 1, photo.get()), 1);
  EXPECT_EQ(photo->roi.width, 400);
  const TqRect crop = CFeatureSelect::AlignmentCropRect(rect, 400, 300);
  const TqPoint e1{int(std::lround(extractor_.Shape()[eu::kLeftEyeCentre].x)) + crop.x,
                   int(std::lround(extractor_.Shape()[eu::kLeftEyeCentre].y)) + crop.y};
  const TqPoint e2{int(std::lround(extractor_.Shape()[eu::kRightEyeCentre].x)) + crop.x,
                   int(std::lround(extractor_.Shape()[eu::kRightEyeCentre].y)) + crop.y};
  // The eyes in the photo's frame lie on the drawn eyes.
  EXPECT_NEAR(e1.x, truth[eu::kLeftEyeCentre].x, 3);
  EXPECT_NEAR(e1.y, truth[eu::kLeftEyeCentre].y, 3);
  EXPECT_NEAR(e2.x, truth[eu::kRightEyeCentre].x, 3);
  EXPECT_NEAR(e2.y, truth[eu::kRightEyeCentre].y, 3);
  // The histogram is that of the normalised face resampled from them.
  ImagePtr face = NewImage(kSide, kSide);
  CFeatureSelect::AffineTransform(photo.get(), face.get(), e1, e2);
  // The drawn eye dots are the darkest pixels about (32, 41) and (64, 41).
  EXPECT_LT(At(face.get(), 32, 41), At(face.get(), 48, 41));
  EXPECT_LT(At(face.get(), 64, 41), At(face.get(), 48, 41));
  ASSERT_TRUE(CFeatureSelect::PreProcess(face.get()));
  CLBP expected;
  expected.SetSize(kSide, kSide);
  expected.AllocBuffer();
  expected.Calc_LBP_Histogram(face->imageData);
  ASSERT_NE(lbp.histogram, nullptr);
  EXPECT_EQ(std::memcmp(lbp.histogram, expected.histogram, size_t(expected.histogramSize)), 0);
  EXPECT_EQ(lbp.width, 96);
  // Every keypoint leans right after the mirroring.
  ASSERT_FALSE(sift.records.empty());
  double sum = 0;
  for (const SIFTRecord& r : sift.records) sum += r.x;
  EXPECT_GE(sum / double(sift.records.size()), 47.5);
  expected.FreeBuffer();
  lbp.FreeBuffer();
}

TEST_F(WithShapeModel, TurnedPosesAreStretchedWithoutTheShapeSearch) {
  // A uniform face: no keypoints, nothing mirrored, the histogram still made.
  const ImagePtr photo = NewImage(300, 200, 90);
  g_matches = 0;
  eu::AsmLevSteps steps;
  steps.match = &CountingMatch;
  extractor_.Aligner().SetSearchSteps(steps);
  CLBP lbp;
  FaceSIFT sift;
  ASSERT_EQ(extractor_.ExtractFaceFeatures(&lbp, &sift, TqRect{100, 50, 60, 80}, 5, photo.get()), 1);
  EXPECT_EQ(g_matches, 0);
  EXPECT_TRUE(sift.records.empty());
  ASSERT_NE(lbp.histogram, nullptr);
  int total = 0;
  for (int i = 0; i < lbp.histogramSize; ++i) total += lbp.histogram[i];
  EXPECT_EQ(total, kLBPTotalCount);

  // A textured photo: the histogram is that of the rectangle stretched.
  std::mt19937 random(5);
  const std::vector<uint8_t> texture = facetest::SyntheticFace(random);
  ImagePtr textured = NewImage(300, 200, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) At(textured.get(), x, y) = texture[size_t(y % 96) * 96 + size_t(x % 96)];
  const TqRect rect{100, 50, 96, 96};
  FaceSIFT sift2;
  ASSERT_EQ(extractor_.ExtractFaceFeatures(&lbp, &sift2, rect, 7, textured.get()), 1);
  EXPECT_EQ(g_matches, 0);
  EXPECT_EQ(textured->roi.x, 0);
  EXPECT_EQ(textured->roi.width, 300);
  ImagePtr face = NewImage(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) At(face.get(), x, y) = At(textured.get(), 100 + x, 50 + y);
  ASSERT_TRUE(CFeatureSelect::PreProcess(face.get()));
  CLBP expected;
  expected.SetSize(kSide, kSide);
  expected.AllocBuffer();
  expected.Calc_LBP_Histogram(face->imageData);
  EXPECT_EQ(std::memcmp(lbp.histogram, expected.histogram, size_t(expected.histogramSize)), 0);
  expected.FreeBuffer();

  // A frontal pose runs the search.
  extractor_.ExtractFaceFeatures(&lbp, nullptr, TqRect{100, 50, 60, 80}, 1, photo.get());
  EXPECT_GT(g_matches, 0);
  extractor_.Aligner().SetSearchSteps(eu::AsmLevSteps{});
  lbp.FreeBuffer();
}

TEST_F(WithShapeModel, RefusedFacesLeaveTheHistogram) {
  const ImagePtr photo = Ramp(640, 480);
  CLBP lbp;
  lbp.SetSize(kSide, kSide);
  lbp.AllocBuffer();
  lbp.ZeroBuffer();
  lbp.histogram[5] = 9;
  uint8_t* const before = lbp.histogram;
  const TqRect outside[] = {{-1, 0, 10, 10},   {0, -1, 10, 10},  {0, 0, 0, 10},        {0, 0, 10, -1},
                            {631, 0, 10, 10},  {0, 471, 10, 10}, {INT_MAX - 5, 0, 10, 10},
                            {0, 0, INT_MAX, 10}, {640, 480, 1, 1}};
  FaceSIFT sift;
  for (const TqRect& r : outside) {
    EXPECT_EQ(extractor_.ExtractFaceFeatures(&lbp, &sift, r, 1, photo.get()), 0) << r.x << "," << r.y;
    EXPECT_EQ(extractor_.ExtractFaceFeatures(&lbp, &sift, r, 5, photo.get()), 0) << r.x << "," << r.y;
  }
  EXPECT_EQ(extractor_.ExtractFaceFeatures(&lbp, &sift, TqRect{10, 10, 50, 50}, 1, nullptr), 0);
  EXPECT_TRUE(sift.records.empty());

  // The shape search failing (no model): 0, the histogram as it was.
  eu::ClearAsmModel(eu::Model);
  EXPECT_EQ(extractor_.ExtractFaceFeatures(&lbp, &sift, TqRect{200, 100, 120, 120}, 1, photo.get()), 0);
  LoadModel();
  EXPECT_EQ(lbp.histogram, before);
  EXPECT_EQ(lbp.histogram[5], 9);
  EXPECT_TRUE(sift.records.empty());
  lbp.FreeBuffer();
}

// Each operator new of one extraction failing in turn: 0 and the histogram
// as it was, until a run in which nothing failed makes the features.
// Answers how many requests failed.
int FailEachNew(CFeatureSelect& extractor, TqImage* photo, TqRect rect, FR_FacePose pose) {
  CLBP lbp;
  lbp.SetSize(kSide, kSide);
  lbp.AllocBuffer();
  lbp.ZeroBuffer();
  lbp.histogram[3] = 4;
  // One run first, so that what the libraries set up once per process
  // (and recover from themselves) is in place.
  {
    CLBP warm;
    FaceSIFT sift;
    EXPECT_EQ(extractor.ExtractFaceFeatures(&warm, &sift, rect, pose, photo), 1);
    warm.FreeBuffer();
  }
  uint8_t* const before = lbp.histogram;
  int failures = 0;
  for (int n = 0;; ++n) {
    FaceSIFT sift;
    failnew::FailAfter(n);
    const int result = extractor.ExtractFaceFeatures(&lbp, &sift, rect, pose, photo);
    const bool hit = failnew::Failed();
    failnew::FailNone();
    if (!hit) {
      EXPECT_EQ(result, 1) << pose;
      break;
    }
    ++failures;
    EXPECT_EQ(result, 0) << pose << " " << n;
    EXPECT_EQ(lbp.histogram, before) << pose << " " << n;
    EXPECT_EQ(lbp.histogram[3], 4) << pose << " " << n;
  }
  lbp.FreeBuffer();
  return failures;
}

TEST_F(WithShapeModel, MemoryNotHadFailsTheFaceAndKeepsTheHistogram) {
  // Row bands run on this thread: the thread pool behind them does not
  // survive a failed allocation of its own.
  vxpx::SerialScope serial;
  const eu::testfaces::FacePlace place{200, 150, 0.6};
  const ImagePtr photo = eu::testfaces::DrawFace(400, 300, eu::Model, place);
  const TqRect rect = eu::testfaces::ExactRect(eu::testfaces::TrueShape(eu::Model, place));
  EXPECT_GE(FailEachNew(extractor_, photo.get(), rect, 5), 3);  // the plane and the two convolutions
  EXPECT_GE(FailEachNew(extractor_, photo.get(), rect, 1), 3);
  // The work buffers growing for a larger face, each request failing in
  // turn.
  {
    const eu::testfaces::FacePlace big{320, 240, 1.0};
    const ImagePtr large = eu::testfaces::DrawFace(640, 480, eu::Model, big);
    const TqRect bigRect = eu::testfaces::ExactRect(eu::testfaces::TrueShape(eu::Model, big));
    CLBP lbp;
    int failures = 0;
    for (int n = 0;; ++n) {
      FaceSIFT sift;
      failalloc::FailAfter(n);
      const int result = extractor_.ExtractFaceFeatures(&lbp, &sift, bigRect, 1, large.get());
      const bool hit = failalloc::Failed();
      failalloc::FailNone();
      if (!hit) {
        EXPECT_EQ(result, 1);
        break;
      }
      ++failures;
      EXPECT_EQ(result, 0) << n;
      EXPECT_EQ(lbp.histogram, nullptr) << n;
    }
    EXPECT_GE(failures, 1);  // the region handed to the shape search
    lbp.FreeBuffer();
  }
  // The normalisation alone: false and the face unchanged.
  std::mt19937 random(9);
  const std::vector<uint8_t> bytes = facetest::SyntheticFace(random);
  for (int n = 0; n < 3; ++n) {
    ImagePtr face = FaceImage(bytes);
    failnew::FailAfter(n);
    const bool done = CFeatureSelect::PreProcess(face.get());
    const bool hit = failnew::Failed();
    failnew::FailNone();
    EXPECT_TRUE(hit) << n;
    EXPECT_FALSE(done) << n;
    EXPECT_EQ(Bytes(face.get()), bytes) << n;
  }
}

// The portrait of the test data, grey.
ImagePtr Portrait() {
  std::ifstream in(VX_PORTRAIT, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vxpngjpeg::RgbaImage rgba;
  if (!vxpngjpeg::DecodePng(bytes.data(), bytes.size(), vxpngjpeg::DecodeLimits{}, &rgba)) return nullptr;
  ImagePtr grey = NewImage(int(rgba.width), int(rgba.height));
  for (uint32_t y = 0; y < rgba.height; ++y)
    for (uint32_t x = 0; x < rgba.width; ++x) {
      const uint8_t* p = &rgba.pixels[y * rgba.RowBytes() + x * 4];
      const int value = (9798 * p[0] + 19236 * p[1] + 3736 * p[2] + 16384) >> 15;
      At(grey.get(), int(x), int(y)) = static_cast<unsigned char>(value);
    }
  return grey;
}

TEST_F(WithShapeModel, PortraitFaceKeepsItsHistogramWhenTheRectangleMoves) {
  const ImagePtr photo = Portrait();
  ASSERT_NE(photo, nullptr) << VX_PORTRAIT;
  const TqRect face{168, 68, 110, 110};
  CLBP a, b;
  FaceSIFT siftA, siftB;
  ASSERT_EQ(extractor_.ExtractFaceFeatures(&a, &siftA, face, 1, photo.get()), 1);
  const TqRect moved{face.x + 3, face.y + 3, face.width, face.height};
  ASSERT_EQ(extractor_.ExtractFaceFeatures(&b, &siftB, moved, 1, photo.get()), 1);
  EXPECT_FALSE(siftA.records.empty());
  EXPECT_LT(CLBP::LBP_Distance(a, b, INT_MAX), 7150.0f);
  a.FreeBuffer();
  b.FreeBuffer();
}

}  // namespace face_extraction_test
