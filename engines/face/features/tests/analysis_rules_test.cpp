// The rules the analysis of a photo applies to faces: squaring and fitting,
// importance, the turns between the stored and the upright grid, the range
// checks, the sources that need new canvases, the image fingerprint.
#include <gtest/gtest.h>

#include <vector>

#include "FakeFaceEmbedEntries.h"
#include "face/features/FeatureSelect.h"

namespace analysisrulestest {

using face::CFeatureSelect;
using face::FR_Face;

FR_Face Rect(int x, int y, int w, int h) {
  FR_Face f;
  f.x = x;
  f.y = y;
  f.width = w;
  f.height = h;
  return f;
}
std::vector<int> Box(const FR_Face& f) { return {f.x, f.y, f.width, f.height}; }

TEST(AnalysisRulesTest, DetectionSize) {
  const struct {
    int width, height, dw, dh;
    float scale;
  } cases[] = {
      {4000, 3000, 800, 600, 5.0f}, {640, 480, 640, 480, 1.0f}, {800, 800, 800, 800, 1.0f},
      {3000, 4000, 600, 800, 5.0f}, {1601, 400, 800, 200, 1601.0f / 800.0f},
  };
  for (const auto& c : cases) {
    face::TqSize size{};
    EXPECT_EQ(CFeatureSelect::DetectionSize(c.width, c.height, size), c.scale) << c.width << "x" << c.height;
    EXPECT_EQ(size.width, c.dw);
    EXPECT_EQ(size.height, c.dh);
  }
}

TEST(AnalysisRulesTest, AlignFaceRectsSquaresAndFits) {
  const struct {
    FR_Face in;
    float scale;
    int width, height;
    std::vector<int> out;
  } cases[] = {
      {Rect(10, 20, 101, 97), 2.0f, 2000, 2000, {20, 40, 204, 204}},  // 202 + 3 down to a multiple of 4
      {Rect(1900, 10, 201, 201), 1.0f, 2000, 2000, {1795, 10, 204, 204}},
      {Rect(10, 1900, 200, 201), 1.0f, 2000, 2000, {10, 1795, 204, 204}},
      {Rect(5, 5, 150, 150), 1.0f, 100, 400, {0, 5, 100, 152}},  // wider than the photo
      {Rect(3, 3, 11, 9), 1.5f, 500, 500, {4, 4, 16, 16}},        // truncated toward zero
  };
  for (const auto& c : cases) {
    std::vector<FR_Face> faces = {c.in};
    faces[0].rx = 7;
    CFeatureSelect::AlignFaceRects(faces, c.scale, c.width, c.height);
    EXPECT_EQ(Box(faces[0]), c.out) << c.in.x << "," << c.in.y;
    EXPECT_EQ(faces[0].rx, 7);  // the turned rectangle is not scaled
  }
}

struct ImageDeleter {
  void operator()(face::TqImage* image) const { face::TqReleaseImage(&image); }
};
using ImagePtr = std::unique_ptr<face::TqImage, ImageDeleter>;

std::vector<int> Importance(const std::vector<FR_Face>& faces) {
  std::vector<int> out;
  for (const FR_Face& f : faces) out.push_back(f.importance);
  return out;
}

// Areas 10 000, 2000, 1600 and 400 on 800 x 600: the 400 face by rule 1,
// the 1600 face by rule 3 anywhere, the 2000 face by rule 2 only outside the
// central box (from 114 to 686 across, 85 to 515 down).
TEST(AnalysisRulesTest, ImportanceRules) {
  ImagePtr image(face::TqCreateImage(face::TqSize{800, 600}, 8, 1));
  ASSERT_TRUE(image);
  const FR_Face big = Rect(350, 250, 100, 100), small = Rect(200, 200, 40, 40), tiny = Rect(500, 300, 20, 20);
  std::vector<FR_Face> inside = {big, Rect(300, 100, 50, 40), small, tiny};
  CFeatureSelect::IdentifyUnimportantFace(inside, image.get());
  EXPECT_EQ(Importance(inside), std::vector<int>({1, 1, 0, 0}));
  for (const FR_Face& edge : {Rect(0, 200, 50, 40), Rect(740, 200, 50, 40), Rect(300, 0, 50, 40),
                              Rect(300, 550, 50, 40)}) {
    std::vector<FR_Face> outside = {big, edge, small, tiny};
    CFeatureSelect::IdentifyUnimportantFace(outside, image.get());
    EXPECT_EQ(Importance(outside), std::vector<int>({1, 0, 0, 0})) << edge.x << "," << edge.y;
  }
  // Six tiny faces of one size: rule 1 is off and the others need a larger
  // face.
  std::vector<FR_Face> six(6, tiny);
  CFeatureSelect::IdentifyUnimportantFace(six, image.get());
  EXPECT_EQ(Importance(six), std::vector<int>(6, 1));
  // One tiny face in a corner stays important.
  std::vector<FR_Face> one = {Rect(0, 0, 10, 10)};
  CFeatureSelect::IdentifyUnimportantFace(one, image.get());
  EXPECT_EQ(one[0].importance, 1);
}

TEST(AnalysisRulesTest, FrameTurns) {
  // Orientation 6, stored 4000 x 3000, upright 3000 x 4000.
  std::vector<FR_Face> faces = {Rect(100, 200, 50, 60)};
  CFeatureSelect::OrientedFaceRectsToSrcFaceRects(faces, 6, 3000, 4000);
  EXPECT_EQ(Box(faces[0]), std::vector<int>({200, 2850, 60, 50}));
  CFeatureSelect::SrcFaceRectsToOrientedFaceRects(faces, 6, 4000, 3000);
  EXPECT_EQ(Box(faces[0]), std::vector<int>({100, 200, 50, 60}));
  // Orientation 8 the other way.
  CFeatureSelect::OrientedFaceRectsToSrcFaceRects(faces, 8, 3000, 4000);
  EXPECT_EQ(Box(faces[0]), std::vector<int>({4000 - 200 - 60, 100, 60, 50}));
  CFeatureSelect::SrcFaceRectsToOrientedFaceRects(faces, 8, 4000, 3000);
  EXPECT_EQ(Box(faces[0]), std::vector<int>({100, 200, 50, 60}));
  for (int orientation : {1, 3, 5, 7}) {
    CFeatureSelect::OrientedFaceRectsToSrcFaceRects(faces, orientation, 3000, 4000);
    CFeatureSelect::SrcFaceRectsToOrientedFaceRects(faces, orientation, 3000, 4000);
    EXPECT_EQ(Box(faces[0]), std::vector<int>({100, 200, 50, 60}));
  }
}

TEST(AnalysisRulesTest, OutOfRange) {
  const struct {
    face::TqRect rect;
    bool out;
  } cases[] = {
      {{0, 0, 10, 10}, false}, {{89, 0, 10, 10}, false}, {{90, 0, 10, 10}, true},  // reaches the right edge
      {{0, 39, 10, 10}, false}, {{0, 40, 10, 10}, true}, {{-1, 0, 10, 10}, true},
      {{0, -1, 10, 10}, true},  {{5, 5, 0, 10}, true},   {{5, 5, 10, 0}, true},
      {{2147483600, 0, 100, 10}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CFeatureSelect::IsDataOutOfRange(c.rect, 100, 50), c.out) << c.rect.x << "," << c.rect.y;
    const std::vector<FR_Face> faces = {Rect(1, 1, 5, 5), Rect(c.rect.x, c.rect.y, c.rect.width, c.rect.height)};
    EXPECT_EQ(CFeatureSelect::IsDataOutOfRange(faces, 100, 50), c.out);
  }
  EXPECT_FALSE(CFeatureSelect::IsDataOutOfRange(std::vector<FR_Face>{}, 100, 50));
}

TEST(AnalysisRulesTest, SourcesNeedingCanvasesAndChecksum) {
  EXPECT_FALSE(face::IsNeedToDoRotateImage(face::FS_UNDECIDED));
  EXPECT_FALSE(face::IsNeedToDoRotateImage(face::FS_DETECTED));
  for (auto d : {face::FS_FROM_METADATA, face::FS_OTHER, face::FS_FROM_CACHE, face::FS_FROM_HOST})
    EXPECT_TRUE(face::IsNeedToDoRotateImage(d));

  EXPECT_EQ(CFeatureSelect::GetCheckSumValue(nullptr), 0u);
  ImagePtr image(face::TqCreateImage(face::TqSize{3, 2}, 8, 3));
  ASSERT_TRUE(image);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 9; ++x) image->imageData[y * image->rowStride + x] = static_cast<char>(10 * y + x);
  }
  // The first byte of every pixel: 0 + 3 + 6 + 10 + 13 + 16.
  EXPECT_EQ(CFeatureSelect::GetCheckSumValue(image.get()), 48u);
}

TEST(AnalysisRulesTest, RotatedCanvasHoldsTheTurnedImage) {
  face::TqSize canvas{};
  double xs = 0, ys = 0;
  CFeatureSelect::GetRotateImageParam(face::TqSize{800, 600}, 30.0f, canvas, xs, ys);
  // 800 cos 30 + 600 sin 30 = 992.8, 800 sin 30 + 600 cos 30 = 919.6.
  EXPECT_NEAR(canvas.width, 993, 2);
  EXPECT_NEAR(canvas.height, 920, 2);
  face::TqSize other{};
  CFeatureSelect::GetRotateImageParam(face::TqSize{800, 600}, -30.0f, other, xs, ys);
  EXPECT_EQ(other.width, canvas.width);
  EXPECT_EQ(other.height, canvas.height);
}

}  // namespace analysisrulestest
