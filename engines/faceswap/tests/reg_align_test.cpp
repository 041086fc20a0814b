// The engine's 7-point regression landmarks: shape transforms and drawing,
// the built-in model and its encodings, the regression step, the aligner's
// start shapes, median and entry checks, and its accuracy on synthetic faces
// with the built-in stand-in model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RegFaceFixture.h"
#include "SyntheticLandmarkFaces.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "engutil/regaligner/InitShape.h"
#include "engutil/regaligner/RegFaceShapeAligner.h"
#include "faceswap/models/regression/FaceAlignRegressor.h"

namespace {

using namespace engutil;
namespace sf = ::yoska::synthface;
using regfacetest::Grey;

// The tests below write 7, 5 and the task layout as plain numbers in loops and arrays, so a change
// to one of these constants stops the build here rather than letting a loop run with the wrong
// count.
static_assert(kRegFaceLandmarkCount == 7 && RegFaceShapeAligner::kShapeCount == 5 &&
                  RegFaceShapeAligner::kMaxThreads == 5,
              "the engine's form: 7 points, 5 start shapes, at most 5 workers");

// Seven distinct points of a face, none three on a line.
RegFaceShape32f FacePoints() {
  RegFaceShape32f s;
  const float p[7][2] = {{30, 40}, {52, 38}, {71, 39}, {93, 43}, {62, 71}, {44, 88}, {80, 86}};
  for (int k = 0; k < 7; ++k) s.pt[k] = {p[k][0], p[k][1]};
  return s;
}

// A fresh copy, so a test can overwrite bytes without touching the array that every other model
// load in this program reads.
std::vector<unsigned char> BuiltInBytes() {
  return std::vector<unsigned char>(::yoska::face_align_regressor,
                                    ::yoska::face_align_regressor + ::yoska::face_align_regressor_bytes);
}

// Copies through memcpy because a position in a byte vector need not be aligned for an int. The
// bytes go in the machine's own order, and nothing checks the range: at + 4 must not exceed the
// vector's size.
void PutInt(std::vector<unsigned char>& bytes, size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); }

TEST(RegFaceTransform, SimilarityAffineAndProjectiveFormsGiveTheStatedMatrices) {
  struct Case {
    const char* name;
    int mode;  // 1 similarity, 0 affine, -1 projective
    float u[6];  // u = u0 x + u1 y + u2, v = u3 x + u4 y + u5
    // Row by row. Point (30, 40) under "scale 2, turn 90" goes to (-2 * 40, 2 * 30) = (-80, 60).
    float expected[9];
  } cases[] = {
      {"identical, similarity", 1, {1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"identical, projective", -1, {1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"shift (10, -5)", 1, {1, 0, 10, 0, 1, -5}, {1, 0, 10, 0, 1, -5, 0, 0, 1}},
      {"scale 2, turn 90", 1, {0, -2, 0, 2, 0, 0}, {0, -2, 0, 2, 0, 0, 0, 0, 1}},
      {"affine", 0, {2, 3, 1, 4, 5, 6}, {2, 3, 1, 4, 5, 6, 0, 0, 1}},
      {"affine, projective", -1, {2, 3, 1, 4, 5, 6}, {2, 3, 1, 4, 5, 6, 0, 0, 1}},
  };
  // One object solves all the cases in turn, so anything a solve left behind would show in the
  // next matrix.
  ShapeHomographyComputer computer;
  const RegFaceShape32f from = FacePoints();
  for (const Case& c : cases) {
    RegFaceShape32f to;
    for (int k = 0; k < 7; ++k) {
      const float x = from.pt[k].x, y = from.pt[k].y;
      to.pt[k] = {c.u[0] * x + c.u[1] * y + c.u[2], c.u[3] * x + c.u[4] * y + c.u[5]};
    }
    float m[9];
    // The projective form must report success; for the other two the entries themselves are the
    // check.
    if (c.mode < 0)
      ASSERT_TRUE(computer.FaceShapeToHomography(from, to, m));
    else
      computer.FaceShapeToHomographyLinearEquation(from, to, m, c.mode);
    // The projective form solves in single precision on unnormalised pixels.
    const float tolerance = c.mode < 0 ? 1e-2f : 2e-3f;
    // A projective matrix is defined only up to a factor, so comparing entries requires the last
    // one to be scaled to 1.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], c.expected[i], tolerance) << c.name << " entry " << i;
  }
}

TEST(RegFaceTransform, DegenerateShapeGivesTheIdentity) {
  // Coinciding points away from the origin (which the solver alone would
  // fit with a huge matrix), and for the affine form points on one line.
  RegFaceShape32f same, line;
  for (QvPoint2D32f& p : same.pt) p = {20, 20};
  // Runs (10, 40), (13, 38) up to (28, 28). Points on one line leave an affine map undetermined,
  // while two distinct points already fix a similarity; that is why this shape is paired with mode
  // 0 alone.
  for (int k = 0; k < 7; ++k) line.pt[k] = {10.0f + 3 * k, 40.0f - 2 * k};
  struct Case {
    const RegFaceShape32f* from;
    int mode;
  } cases[] = {{&same, 1}, {&same, 0}, {&line, 0}};
  for (const Case& c : cases) {
    float m[9];
    EXPECT_FALSE(ShapeHomographyComputer().FaceShapeToHomographyLinearEquation(*c.from, FacePoints(), m, c.mode));
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Compared exactly: the fallback is the identity itself, not a solution that comes close to
    // it.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], identity[i]) << c.mode;
  }
  // A stage on coinciding points leaves them where they are.
  CascadeFaceShapeRegressor model;
  ASSERT_EQ(model.LoadBinaryFromArray(), 1);
  QvImagePtr image = Grey(64, 64, 100);
  RegFaceShape32f shape = same;
  model.m_vStages[0].UpdateShape(shape, image.get(), model.m_meanShape);
  for (const QvPoint2D32f& p : shape.pt) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(RegFaceDraw, SevenFilledCirclesOfTwiceTheSize) {
  const RegFaceShape32f shape = FacePoints();
  for (const int size : {0, 1, 5}) {
    // Size 0 draws like size 1, so the radii are 2, 2 and 10.
    const int radius = 2 * std::max(size, 1);
    QvImagePtr drawn = Grey(128, 128), expected = Grey(128, 128);
    // The fourth argument takes the values 3, 10 and 38 while the expected picture is built
    // without it, so it must have no effect on the drawing.
    DrawFaceShape(drawn.get(), shape, 255, size * 7 + 3, size);
    for (const QvPoint2D32f& p : shape.pt) qvFillCircle(expected.get(), QvPoint{int(p.x), int(p.y)}, radius, 255);
    // Compares whole rows including any padding, so a write past the visible width fails as well.
    EXPECT_EQ(0, std::memcmp(drawn->imageData, expected->imageData, size_t(drawn->rowStride) * 128)) << size;
  }
  DrawFaceShape(nullptr, shape, 255, 0, 1);  // no image: nothing happens
}

TEST(RegFaceModel, BuiltInArrayLoadsWholeAndCorruptCopiesAreRefused) {
  // The size follows from the layout. A fern takes 4 + 5 * 28 + 4 + 32 * 28 = 1044 bytes, a stage
  // 4 + 50 * 1044 = 52204, and 100 stages plus the mean shape and stage count (56 + 4) give
  // 5220460.
  ASSERT_EQ(::yoska::face_align_regressor_bytes, 5220460);
  CascadeFaceShapeRegressor model;
  ASSERT_EQ(model.LoadBinaryFromArray(), 1);
  ASSERT_EQ(model.m_vStages.size(), 100u);
  for (const StrongFaceShapeRegressor& stage : model.m_vStages) {
    ASSERT_EQ(stage.m_vWeakRegressors.size(), 50u);
    for (const WeakFaceShapeRegressor& weak : stage.m_vWeakRegressors) {
      ASSERT_EQ(weak.m_fern.m_vFeatures.size(), 5u);
      // One bin for each outcome of five yes/no features: 2^5 = 32.
      ASSERT_EQ(weak.m_vDeltaShapes.size(), 32u);
    }
  }
  // The whole array is the model: one byte fewer does not hold it.
  const std::vector<unsigned char> whole = BuiltInBytes();
  EXPECT_EQ(CascadeFaceShapeRegressor().LoadBinaryFromArray(whole.data(), int64_t(whole.size())), 1);

  // Offsets: mean shape 56 bytes, stage count, first stage's weak count,
  // first fern's feature count (68), its first feature (pixel 0's landmark
  // at 68), after five features of 28 bytes its bin count (208).
  struct Corrupt {
    const char* name;
    // Offset 0 means "patch nothing", as the truncated case needs, so the very first integer
    // cannot be corrupted through this table.
    size_t at;
    // The two huge counts also overflow 32-bit size arithmetic: 2^30 records of 4 bytes are 2^32
    // bytes, and 2^28 bins of 28 bytes are about 7.5e9. The landmark cases sit just outside the
    // valid 0 to 6 on either side, the second one in the feature's other pixel, 12 bytes further
    // on.
    int32_t value;
    int64_t length;
  } cases[] = {
      {"truncated", 0, 0, int64_t(whole.size()) - 1},
      {"16 bins under 5 features", 208, 16, int64_t(whole.size())},
      {"landmark 7", 68, 7, int64_t(whole.size())},
      {"landmark -1", 68 + 12, -1, int64_t(whole.size())},
      {"stage count past the array", 56, 1 << 30, int64_t(whole.size())},
      {"bin count past the array", 208, 1 << 28, int64_t(whole.size())},
  };
  for (const Corrupt& c : cases) {
    std::vector<unsigned char> bytes = whole;
    if (c.at) PutInt(bytes, c.at, c.value);
    CascadeFaceShapeRegressor kept;
    // A recognisable value in an otherwise empty model: a load that wrote the mean shape before
    // finding the damage would replace it.
    kept.m_meanShape.pt[0] = {1, 2};
    EXPECT_EQ(kept.LoadBinaryFromArray(bytes.data(), c.length), 0) << c.name;
    EXPECT_TRUE(kept.m_vStages.empty() && kept.m_meanShape.pt[0].x == 1) << c.name << ": the model is kept";
  }
  EXPECT_EQ(model.LoadBinaryFromArray(nullptr, 10), 0);
  EXPECT_EQ(model.LoadBinaryFromFile("/dev/null"), 0) << "this form reads no model file";
}

TEST(RegFaceModel, HalfDeltasWidenExactly) {
  struct Case {
    // Half precision has 5 exponent bits with bias 15 and 10 fraction bits. 0x3C00 has exponent
    // field 15 and fraction 0, so 2^0 = 1; 0xBC00 adds the sign bit; 0x0001 is the smallest
    // subnormal, 2^-24, which a conversion handling normal numbers alone would get wrong.
    uint16_t bits;
    float value;
  } cases[] = {{0x3C00, 1.0f}, {0xBC00, -1.0f}, {0x0001, std::ldexp(1.0f, -24)}};
  for (const Case& c : cases) {
    EXPECT_EQ(HalfToFloat(c.bits), c.value);
    // One stage of one fern without features: its only bin moves point 0 by
    // the delta, the shape already in the mean frame.
    CascadeFaceShapeRegressor model;
    model.m_meanShape = FacePoints();
    model.m_vStages.resize(1);
    model.m_vStages[0].m_vWeakRegressors.resize(1);
    RegFaceShape16h delta{};
    delta.pt[0].x = c.bits;
    // With no features the bin index can only be 0, so one delta is a complete table.
    model.m_vStages[0].m_vWeakRegressors[0].m_vDeltaShapes.assign(1, delta);
    QvImagePtr image = Grey(8, 8);
    const RegFaceShape32f moved = model.ShapeRegression(model.m_meanShape, image.get());
    // The trip through the mean frame rounds, hence the tolerance. For 2^-24, about 6e-8, the
    // allowance of 1e-4 is far larger than the value, so exact widening is checked by the direct
    // HalfToFloat comparison above.
    EXPECT_NEAR(moved.pt[0].x - model.m_meanShape.pt[0].x, c.value, 1e-4 + std::fabs(c.value) * 1e-5);
  }
}

TEST(RegFaceModel, TextFormCarriesEverythingButTheDeltas) {
  CascadeFaceShapeRegressor model;
  ASSERT_EQ(model.LoadBinaryFromArray(), 1);
  model.m_vStages.resize(2);  // a small model of the built-in one's first stages
  // Shrinking keeps the leading elements, so the ferns that remain are still complete.
  for (StrongFaceShapeRegressor& stage : model.m_vStages) stage.m_vWeakRegressors.resize(3);
  const std::string path = ::testing::TempDir() + "reg_align_text.txt";
  ASSERT_EQ(model.Save(path.c_str()), 1);
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    std::fclose(f);
  }
  // rfind with position 0 tests whether the text starts with this string.
  EXPECT_EQ(text.rfind("mean shape\n#pts 7\npt0\nx ", 0), 0u);
  // The two headers follow each other directly, with no values between them.
  EXPECT_NE(text.find("delta_shape0\ndelta_shape1\n"), std::string::npos) << "header lines only";

  CascadeFaceShapeRegressor read;
  ASSERT_EQ(read.Load(path.c_str()), 1);
  for (int k = 0; k < 7; ++k) {
    // 5e-7 is half a unit in the sixth decimal, the rounding of a number printed that way; the
    // relative part covers single precision. At a coordinate of 50 the limit is about 5e-5.
    EXPECT_NEAR(read.m_meanShape.pt[k].x, model.m_meanShape.pt[k].x, 5e-7 + 1e-6 * std::fabs(model.m_meanShape.pt[k].x));
    EXPECT_NEAR(read.m_meanShape.pt[k].y, model.m_meanShape.pt[k].y, 5e-7 + 1e-6 * std::fabs(model.m_meanShape.pt[k].y));
  }
  ASSERT_EQ(read.m_vStages.size(), 2u);
  for (size_t s = 0; s < 2; ++s) {
    ASSERT_EQ(read.m_vStages[s].m_vWeakRegressors.size(), 3u);
    for (size_t w = 0; w < 3; ++w) {
      const WeakFaceShapeRegressor& a = model.m_vStages[s].m_vWeakRegressors[w];
      const WeakFaceShapeRegressor& b = read.m_vStages[s].m_vWeakRegressors[w];
      ASSERT_EQ(b.m_fern.m_vFeatures.size(), a.m_fern.m_vFeatures.size());
      for (size_t f = 0; f < a.m_fern.m_vFeatures.size(); ++f) {
        const PixelDiffEvaluator& fa = a.m_fern.m_vFeatures[f];
        const PixelDiffEvaluator& fb = b.m_fern.m_vFeatures[f];
        // Thresholds are integers, so they must survive the text exactly, unlike the offsets.
        EXPECT_EQ(fb.threshold, fa.threshold);
        for (int j = 0; j < 2; ++j) {
          EXPECT_EQ(fb.pixel[j].landmark_index, fa.pixel[j].landmark_index);
          EXPECT_NEAR(fb.pixel[j].x_offset, fa.pixel[j].x_offset, 5e-7 + 1e-6 * std::fabs(fa.pixel[j].x_offset));
          EXPECT_NEAR(fb.pixel[j].y_offset, fa.pixel[j].y_offset, 5e-7 + 1e-6 * std::fabs(fa.pixel[j].y_offset));
        }
      }
      // The bins come back in full number although their values do not: a fern read from text can
      // still be evaluated, and each of its deltas is zero.
      ASSERT_EQ(b.m_vDeltaShapes.size(), 32u);
      for (const RegFaceShape16h& d : b.m_vDeltaShapes)
        for (const RegFacePoint16h& p : d.pt) EXPECT_TRUE(p.x == 0 && p.y == 0);
    }
  }
  std::remove(path.c_str());
}

TEST(RegFaceStep, FernOutsideTheImageReadsZeroPixels) {
  FernEvaluator fern;
  const int32_t thresholds[5] = {-1, 0, 5, -7, 3};
  for (int32_t t : thresholds) {
    PixelDiffEvaluator f;
    f.pixel[0] = {1e6f, 0, 2};
    f.pixel[1] = {-1e6f, 3, 5};
    f.threshold = t;
    fern.m_vFeatures.push_back(f);
  }
  QvImagePtr image = Grey(16, 16, 200);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Both pixels read 0, so each difference is 0 and a bit is set where 0 exceeds the threshold:
  // for -1 (feature 0) and -7 (feature 3), but not for 0, so the comparison is strict. Feature 0
  // is the lowest bit, giving 1 + 8 = 9.
  EXPECT_EQ(fern.Evaluate(image.get(), FacePoints(), identity), 0b01001);
}

TEST(RegFaceStep, StageWithoutFernsMapsThroughTheMeanFrameAndBack) {
  RegFaceShape32f mean = FacePoints();
  // A turn with scale sqrt(0.8^2 + 0.3^2), about 0.854, plus a shift; it takes point 0 from (30,
  // 40) to (24, 37). Being a similarity, it can be undone by the fit to the mean shape.
  const float turn[9] = {0.8f, -0.3f, 12, 0.3f, 0.8f, -4, 0, 0, 1};
  RegFaceShape32f shape = regfacetest::Mapped(turn, mean);
  // UpdateShape works in place, so the start has to be kept for the comparison.
  const RegFaceShape32f start = shape;
  QvImagePtr image = Grey(16, 16);
  StrongFaceShapeRegressor().UpdateShape(shape, image.get(), mean);
  for (int k = 0; k < 7; ++k) {
    EXPECT_NEAR(shape.pt[k].x, start.pt[k].x, 1e-4 * 100);
    EXPECT_NEAR(shape.pt[k].y, start.pt[k].y, 1e-4 * 100);
  }
}

TEST(RegFaceAligner, StartShapesMedianAndTasks) {
  RegFaceShapeAligner aligner(nullptr);
  ASSERT_EQ(aligner.m_nModelLoaded, 1);
  // The seven used points of initial shape 1, as given.
  RegFaceShape32f init{};
  aligner.InitShape(init, 0);
  // Coordinates lie around the origin with both signs; AdjustShape has to place them in a face box
  // before they mean anything in an image.
  const float used[7][2] = {{-32, -8}, {-10, -11}, {7, -12}, {28, -11}, {1, 17}, {-15, 28}, {15, 25}};
  for (int k = 0; k < 7; ++k) EXPECT_TRUE(init.pt[k].x == used[k][0] && init.pt[k].y == used[k][1]) << k;
  RegFaceShape32f left = init;
  // Indices run from 0 to 4; an index beyond them leaves the caller's shape as it was.
  aligner.InitShape(left, 5);  // no sixth shape
  EXPECT_EQ(0, std::memcmp(&left, &init, sizeof init));

  // 100 stages of 50 ferns: 20 blocks of 5 stages, task 5 m + k block m of shape k.
  ASSERT_EQ(aligner.m_vTasks.size(), 100u);
  // Task 7, for example, is shape 2 with stages 5 to 9, and task 99 is shape 4 with stages 95 to
  // 99. A shape's blocks appear in stage order, which matters because each stage continues from
  // the shape the previous one left.
  for (size_t t = 0; t < 100; ++t) {
    EXPECT_EQ(aligner.m_vTasks[t].nShapeIndex, int(t % 5));
    EXPECT_EQ(aligner.m_vTasks[t].nFirstStage, int(t / 5) * 5);
    EXPECT_EQ(aligner.m_vTasks[t].nLastStage, int(t / 5) * 5 + 4);
  }
  EXPECT_EQ(aligner.m_vWorkingShapes.size(), 5u);

  std::vector<RegFaceShape32f> five(5, FacePoints());
  // Unsorted on purpose: the element in the middle position is 20, the median 30.
  const float xs[5] = {10, 50, 20, 40, 30};
  for (int i = 0; i < 5; ++i) five[size_t(i)].pt[0].x = xs[i];
  EXPECT_EQ(aligner.GetMedianShape(five).pt[0].x, 30);
  std::vector<RegFaceShape32f> two(five.begin(), five.begin() + 2);
  EXPECT_EQ(0, std::memcmp(&two[0], &five[0], sizeof(RegFaceShape32f)));
  // Two shapes have no middle one. The first comes back whole, with x 10 rather than the average
  // 30.
  const RegFaceShape32f firstOfTwo = aligner.GetMedianShape(two);
  EXPECT_EQ(0, std::memcmp(&firstOfTwo, &five[0], sizeof(RegFaceShape32f)));
}

TEST(RegFaceAligner, RefusesWhatItCannotFitAndLeavesTheShape) {
  RegFaceShapeAligner aligner(nullptr);
  QvImagePtr two(qvCreateImage(QvSize{64, 64}, 8, 2));
  RegFaceShape32f shape = FacePoints();
  const RegFaceShape32f before = shape;
  EXPECT_EQ(aligner.AlignFace(two.get(), QvRect{8, 8, 48, 48}, shape), 0);
  EXPECT_EQ(aligner.AlignFace(nullptr, QvRect{8, 8, 48, 48}, shape), 0);
  QvImagePtr grey = Grey(64, 64, 128);
  // Set last, because it disables this aligner from here on. The image and box are otherwise
  // acceptable, so the flag alone causes the refusal.
  aligner.m_nModelLoaded = 0;
  EXPECT_EQ(aligner.AlignFace(grey.get(), QvRect{8, 8, 48, 48}, shape), 0);
  // One comparison after the three calls covers them all, since none may touch the shape.
  EXPECT_EQ(0, std::memcmp(&shape, &before, sizeof shape));
}

TEST(RegFaceAligner, WithoutTasksTheFitIsTheMedianOfThePlacedStarts) {
  RegFaceShapeAligner aligner(nullptr);
  // With no tasks no stage runs, which leaves placement and median as the whole computation.
  aligner.ClearTasks();
  QvImagePtr grey = Grey(100, 100, 90);
  const QvRect rect{20, 10, 60, 60};
  const RegFaceShape32f fitted = aligner.ShapeRegression(grey.get(), rect);
  std::vector<RegFaceShape32f> starts(5);
  for (int i = 0; i < 5; ++i) {
    // InitShape must come first: it overwrites the shape, and AdjustShape then moves that result
    // into the box in place.
    aligner.InitShape(starts[size_t(i)], i);
    aligner.AdjustShape(starts[size_t(i)], rect, 100, 100);
  }
  const RegFaceShape32f median = aligner.GetMedianShape(starts);
  EXPECT_EQ(0, std::memcmp(&fitted, &median, sizeof median));
}

struct FaceCase {
  QvImagePtr image;
  RegFaceShape32f truth;
  QvRect rect;
  // Divides the point errors, so that large and small faces count alike.
  double width;
};

FaceCase SyntheticFace(sf::Lcg& rng, int size, uint64_t seed) {
  const sf::Face face = sf::RandomFace(rng, size / 2 + rng.Range(-8, 8), size / 2 + rng.Range(-8, 8),
                                       rng.Range(75, 105), 0.2);
  // Braced initialisers run from left to right, so DetectorRect draws from the generator after
  // RandomFace has finished. The generator is shared by reference: each further face depends on
  // those made before it.
  FaceCase c{Grey(size, size), sf::TrueShape(face), sf::DetectorRect(face, rng, 0.06), face.width};
  sf::Draw(c.image.get(), face, seed);
  return c;
}

TEST(RegFaceAligner, ColourImageFitsAsItsGreyConversionAndStaysInside) {
  RegFaceShapeAligner aligner("Selvan.regressor");
  sf::Lcg rng(11);
  FaceCase face = SyntheticFace(rng, 160, 3);
  QvImagePtr bgra(qvCreateImage(QvSize{160, 160}, 8, 4));
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      // Rows are reached through rowStride, not width * 4, because a row may be padded.
      unsigned char* p = bgra->imageData + int64_t(y) * bgra->rowStride + 4 * x;
      const unsigned char g = face.image->imageData[int64_t(y) * face.image->rowStride + x];
      p[0] = g;
      // The three colours differ, so a conversion with swapped channels would give another grey: g
      // = 200 becomes 200, 155 and 66.
      p[1] = static_cast<unsigned char>(255 - g / 2);
      p[2] = static_cast<unsigned char>(g / 3);
      p[3] = 255;
    }
  QvImagePtr converted = Grey(160, 160);
  ASSERT_EQ(ippiBGRAToGray(bgra.get(), converted.get()), 0);
  RegFaceShape32f fromColour{}, fromGrey{};
  ASSERT_EQ(aligner.AlignFace(bgra.get(), face.rect, fromColour), 1);
  ASSERT_EQ(aligner.AlignFace(converted.get(), face.rect, fromGrey), 1);
  // Byte equality holds only if the aligner reduces colour to the same grey as the explicit
  // conversion.
  EXPECT_EQ(0, std::memcmp(&fromColour, &fromGrey, sizeof fromGrey));

  // A box hanging over the top-left corner: every point inside the image.
  RegFaceShape32f shape{};
  // The box spans x from -40 to 50 and y from -30 to 60, so some start points can fall at negative
  // coordinates.
  ASSERT_EQ(aligner.AlignFace(face.image.get(), QvRect{-40, -30, 90, 90}, shape), 1);
  for (const QvPoint2D32f& p : shape.pt) EXPECT_TRUE(p.x >= 0 && p.x <= 159 && p.y >= 0 && p.y <= 159);
}

TEST(RegFaceAligner, ModelNameSelectsNothing) {
  RegFaceShapeAligner named("Selvan.regressor"), other("x"), none(nullptr);
  sf::Lcg rng(5);
  FaceCase face = SyntheticFace(rng, 160, 9);
  RegFaceShape32f a{}, b{}, c{};
  ASSERT_EQ(named.AlignFace(face.image.get(), face.rect, a), 1);
  ASSERT_EQ(other.AlignFace(face.image.get(), face.rect, b), 1);
  ASSERT_EQ(none.AlignFace(face.image.get(), face.rect, c), 1);
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
  EXPECT_EQ(0, std::memcmp(&a, &c, sizeof a));
  EXPECT_EQ(named.LoadModel("anything"), 1);
}

TEST(RegFaceAligner, FindsTheLandmarksOfSyntheticFaces) {
  RegFaceShapeAligner aligner(nullptr);
  sf::Lcg rng(2024);
  double relative = 0, start = 0;
  const int kFaces = 12;
  for (int i = 0; i < kFaces; ++i) {
    FaceCase face = SyntheticFace(rng, 160, uint64_t(i) + 500);
    RegFaceShape32f shape{};
    ASSERT_EQ(aligner.AlignFace(face.image.get(), face.rect, shape), 1);
    // The baseline: where the points would lie from the face box alone, computed as in the test
    // without tasks. The 160 passed to AdjustShape must match the size of the image made above.
    std::vector<RegFaceShape32f> starts(5);
    for (int j = 0; j < 5; ++j) {
      aligner.InitShape(starts[size_t(j)], j);
      aligner.AdjustShape(starts[size_t(j)], face.rect, 160, 160);
    }
    const RegFaceShape32f placed = aligner.GetMedianShape(starts);
    double e = 0, e0 = 0;
    for (int k = 0; k < 7; ++k) {
      e += std::hypot(shape.pt[k].x - face.truth.pt[k].x, shape.pt[k].y - face.truth.pt[k].y);
      e0 += std::hypot(placed.pt[k].x - face.truth.pt[k].x, placed.pt[k].y - face.truth.pt[k].y);
    }
    // Mean distance over the seven points as a share of the face width: 2.7 pixels on a face 90
    // wide count as 0.03.
    relative += e / 7 / face.width;
    start += e0 / 7 / face.width;
  }
  relative /= kFaces;
  start /= kFaces;
  // The limit applies to the average over the twelve faces, so a single face may exceed it.
  EXPECT_LT(relative, 0.03) << "mean point error over the face width (the placed starts: " << start << ")";
  // Guards against passing on good boxes alone: the regression has to at least halve the error of
  // the placed starts.
  EXPECT_LT(relative, start / 2);
}

}  // namespace
