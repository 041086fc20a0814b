// The start shape on the detector box, the level search's stop rule and
// suggested points (with stand-in steps), the aligner's pyramid, its
// failures and buffers, and convergence on faces drawn from the built-in
// stand-in model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "AsmFaceImage.h"
#include "FailingAlloc.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/shapemodel/AsmStartShape.h"
#include "engutil/shapemodel/FAAligner.h"

namespace engutil {
namespace {

using namespace testfaces;
using engutil::qvCreateImage;
using engutil::qvCreateImageHeader;
using engutil::qvReleaseImageHeader;
using engutil::qvSetImageData;
using engutil::QvSize;

FAFace MeanFace() {
  FAFace face{};
  for (int i = 0; i < kAsmPointCount; ++i) {
    face[i] = {static_cast<float>(Model.MeanShape->data[2 * i]), static_cast<float>(Model.MeanShape->data[2 * i + 1])};
  }
  return face;
}

bool SameFace(const FAFace& a, const FAFace& b) { return std::memcmp(&a, &b, sizeof(FAFace)) == 0; }

TEST(AsmStartShape, BoxIsShrunkAndLoweredAndTheMeanShapeSpansIt) {
  double corners[4] = {-220, 190, -20, -10};
  TqMat box{corners, 2, 2};
  AdjustViolaJonesShape(&box);
  EXPECT_DOUBLE_EQ(corners[0], -200);
  EXPECT_DOUBLE_EQ(corners[1], 140);
  EXPECT_DOUBLE_EQ(corners[2], -40);
  EXPECT_DOUBLE_EQ(corners[3], -20);

  ImagePtr img(qvCreateImage(QvSize{640, 480}, 8, 1));
  struct Case {
    QvRect rect;
    bool wideBefore;
    bool wideAfter;
    double left, right, ym;
  };
  const Case cases[] = {
      {{100, 50, 200, 200}, false, true, -200, -40, 60},
      {{100, 50, 160, 160}, false, false, -204, -76, 86},  // adjusted width 128: not wide
      {{100, 50, 160, 160}, true, true, -204, -76, 86},    // ... and the flag is left as it was
  };
  for (const Case& c : cases) {
    FAFace face = MeanFace();
    bool wide = c.wideBefore;
    GetStartShapeFromGlobalDet(face.pts, img.get(), Model.MeanShape, c.rect, wide);
    EXPECT_EQ(wide, c.wideAfter);
    EXPECT_NEAR(face[kFaceLeftPoint].x, c.left, 1e-3);
    EXPECT_NEAR(face[kFaceLeftPoint].y, c.ym, 1e-3);
    EXPECT_NEAR(face[kFaceRightPoint].x, c.right, 1e-3);
    EXPECT_NEAR(face[kFaceRightPoint].y, c.ym, 1e-3);
  }

  // Unused points stay where they are; a null image changes nothing.
  FAFace face = MeanFace();
  face[40] = {0, 0};
  bool wide = false;
  GetStartShapeFromGlobalDet(face.pts, img.get(), Model.MeanShape, cases[0].rect, wide);
  EXPECT_EQ(face[40].x, 0.0f);
  EXPECT_EQ(face[40].y, 0.0f);
  const FAFace before = face;
  GetStartShapeFromGlobalDet(face.pts, nullptr, Model.MeanShape, QvRect{0, 0, 300, 300}, wide);
  EXPECT_TRUE(SameFace(face, before));
}

// Stand-in steps: the first g_close used landmarks match at offset 0, the
// others at 2 (not close for radius 3, whose close limit is 1); the
// conformance records its calls and keeps the shape.
int g_close = 0;
struct OffsetRule {
  int ix, iy;
};
OffsetRule g_far{2, 0};
std::vector<bool> g_lastFlags;
std::vector<std::vector<double>> g_suggested;
std::vector<QvSize> g_levelSizes;
std::vector<float> g_levelWidths;

void StubMatch(int& ix, int& iy, int iPoint, const QvPoint2D32f* shape, const tLand*, int, const tSearchImages& images,
               const tAsmLev&, double, int, bool, double) {
  if (iPoint == 0) {
    g_levelSizes.push_back(QvSize{images.LevelWidth(), images.LevelHeight()});
    g_levelWidths.push_back(shape[kFaceRightPoint].x - shape[kFaceLeftPoint].x);
  }
  const bool close = iPoint < g_close;
  ix = close ? 0 : g_far.ix;
  iy = close ? 0 : g_far.iy;
}

bool StubConform(QvPoint2D32f*, TqMat*, const TqMat* suggested, const tAsmModel&, int, bool lastIteration) {
  g_lastFlags.push_back(lastIteration);
  g_suggested.emplace_back(suggested->data, suggested->data + 2 * kAsmPointCount);
  return true;
}

void ResetStubs(int close) {
  g_close = close;
  g_far = {2, 0};
  g_lastFlags.clear();
  g_suggested.clear();
  g_levelSizes.clear();
  g_levelWidths.clear();
}

TEST(AsmLevSearch, StopsAfterAnIterationWithMoreThanGoodPercentClose) {
  const AsmLevSteps stubs{&StubMatch, &StubConform};
  struct Case {
    int close;
    std::vector<bool> lastFlags;
  };
  // 75 % of 68 is 51: 52 close stop the level, 51 run all four iterations,
  // only the fourth with the final limits.
  const Case cases[] = {{52, {false}}, {51, {false, false, false, true}}, {0, {false, false, false, true}}};
  for (const Case& c : cases) {
    ResetStubs(c.close);
    FAFace shape = MeanFace();
    tSearchImages images;
    ImagePtr img(qvCreateImage(QvSize{200, 200}, 8, 1));
    images.Img = img.get();
    EXPECT_EQ(AsmLevSearch(shape.pts, images, Model, 0, gLandTab, stubs), static_cast<int>(c.lastFlags.size()));
    EXPECT_EQ(g_lastFlags, c.lastFlags) << c.close;
  }
}

TEST(AsmLevSearch, SuggestedPointsFollowTheProfileKind) {
  const AsmLevSteps stubs{&StubMatch, &StubConform};
  ImagePtr img(qvCreateImage(QvSize{200, 200}, 8, 1));
  tSearchImages images;
  images.Img = img.get();

  // One-dimensional: two whisker steps; unused landmarks suggest (0, 0).
  ResetStubs(60);
  FAFace shape = MeanFace();
  shape[5] = {0, 0};
  AsmLevSearch(shape.pts, images, Model, 0, gLandTab, stubs);
  ASSERT_FALSE(g_suggested.empty());
  double dx = 0, dy = 0;
  GetProfStepSize(dx, dy, shape.pts, 65, 0, gLandTab, Model.ExplicitPrevNext);
  EXPECT_NEAR(g_suggested[0][2 * 65], shape[65].x + 2 * dx, 1e-6);
  EXPECT_NEAR(g_suggested[0][2 * 65 + 1], shape[65].y + 2 * dy, 1e-6);
  EXPECT_EQ(g_suggested[0][2 * 10], shape[10].x);
  EXPECT_EQ(g_suggested[0][2 * 5], 0.0);
  EXPECT_EQ(g_suggested[0][2 * 5 + 1], 0.0);

  // Two-dimensional: moved by (-ix, -iy); close when |ix| + |iy| <= 2.
  tAsmModel model;
  model.EigVecs = tqmAlloc(136, 136);
  model.MaxIterations = 4;
  model.GoodPercent = 90;
  model.SearchRadius = 2;
  model.AsmLevs[0].ProfSpecs.assign(kAsmPointCount, kProf2d | 0x41u);
  struct Case {
    OffsetRule far;
    size_t iterations;
  };
  // 40 landmarks match exactly; the other 28 count as close only when
  // |ix| + |iy| <= 2, and 90 % of 68 needs more than 61.
  const Case cases[] = {{{1, 1}, 1}, {{2, 1}, 4}};
  for (const Case& c : cases) {
    ResetStubs(40);
    g_far = c.far;
    FAFace start = MeanFace();
    AsmLevSearch(start.pts, images, model, 0, gLandTab, stubs);
    EXPECT_EQ(g_lastFlags.size(), c.iterations);
    EXPECT_FLOAT_EQ(static_cast<float>(g_suggested[0][2 * 50]), start[50].x - c.far.ix);
    EXPECT_FLOAT_EQ(static_cast<float>(g_suggested[0][2 * 50 + 1]), start[50].y - c.far.iy);
  }
}

TEST(FAAligner, PyramidLevelsAreResizedFromTheFaceWidthImage) {
  // Points 2 and 12 90 pixels apart: the 360 x 270 image is scaled by 2.
  ImagePtr img(qvCreateImage(QvSize{360, 270}, 8, 1));
  std::memset(img->imageData, 128, static_cast<size_t>(img->rowStride) * img->height);
  FAFace face{};
  for (int i = 0; i < kAsmPointCount; ++i) face[i] = {100.0f + i, 120.0f + (i % 7)};
  face[kFaceLeftPoint] = {130, 140};
  face[kFaceRightPoint] = {220, 140};
  ResetStubs(68);
  FAAligner aligner;
  aligner.SetSearchSteps(AsmLevSteps{&StubMatch, &StubConform});
  const FAFace start = face;
  EXPECT_TRUE(aligner.AlignImage(img.get(), QvRect{}, face, true));
  const std::vector<std::pair<int, int>> want = {{90, 68}, {180, 135}, {360, 270}, {720, 540}};
  ASSERT_EQ(g_levelSizes.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(g_levelSizes[i].width, want[i].first);
    EXPECT_EQ(g_levelSizes[i].height, want[i].second);
    // The face width at each level's scale: 180 at level 0.
    EXPECT_NEAR(g_levelWidths[i], 180.0 / (8 >> i), 1e-3);
  }
  // A search that leaves the shape alone gives back the start shape.
  for (int i = 0; i < kAsmPointCount; ++i) {
    EXPECT_NEAR(face[i].x, start[i].x, 1e-3);
    EXPECT_NEAR(face[i].y, start[i].y, 1e-3);
  }
  // The scaled picture is held only in part: a window round the face.
  EXPECT_GT(aligner.ScaledCapacity(), 0u);
  EXPECT_LT(aligner.ScaledCapacity(), 720u * 540u);
}

// Faces drawn from the stand-in model's mean shape, 1.2 image pixels per
// model unit (a face about 216 pixels wide), found from detector boxes
// moved by 8 % and scaled by 10 %.
TEST(FAAligner, ConvergesOnDrawnFaces) {
  struct Disturbance {
    double dx, dy, scale;
  };
  const Disturbance disturbances[] = {{0, 0, 1}, {0.08, 0, 1.1}, {-0.08, 0.08, 0.9}, {0, -0.08, 1.1}};
  for (const QvSize size : {QvSize{640, 480}, QvSize{2560, 1920}}) {
    // The large picture has the face in its lower half.
    const bool lower = size.width > 1000;
    const FacePlace place{size.width * 0.45, size.height * (lower ? 0.62 : 0.5), 1.2};
    ImagePtr img = DrawFace(size.width, size.height, Model, place);
    const FAFace truth = TrueShape(Model, place);
    FAAligner aligner;
    for (const Disturbance& d : disturbances) {
      FAFace face{};
      ASSERT_TRUE(aligner.AlignImage(img.get(), Disturbed(ExactRect(truth), d.dx, d.dy, d.scale), face, false));
      const std::string at = std::to_string(size.width) + " " + std::to_string(d.dx) + " " + std::to_string(d.dy);
      // The search stops a level once most landmarks lie within a pixel
      // of their match, so a pixel or two of the shift remains.
      EXPECT_LT(MeanError(face, truth), 3.0) << at;
      EXPECT_LT(PointError(face, truth, kLeftEyeCentre), 4.5) << at;
      EXPECT_LT(PointError(face, truth, kRightEyeCentre), 4.5) << at;
      if (lower) {
        EXPECT_GT(face[kLeftEyeCentre].y, size.height / 2);
        EXPECT_GT(face[kRightEyeCentre].y, size.height / 2);
      }
    }
  }
}

TEST(FAAligner, GivenShapeStartsFromItAndIgnoresTheRectangle) {
  const FacePlace place{300, 250, 1.2};
  ImagePtr img = DrawFace(640, 480, Model, place);
  FAAligner aligner;
  FAFace first{};
  aligner.AlignImage(img.get(), ExactRect(TrueShape(Model, place)), first, false);
  FAFace again = first;
  EXPECT_TRUE(aligner.AlignImage(img.get(), QvRect{5, 5, 40, 40}, again, true));
  // A converged shape moves by at most about one pixel more.
  EXPECT_LT(MeanError(again, first), 1.0);
  for (int i = 0; i < kAsmPointCount; ++i) EXPECT_LT(PointError(again, first, i), 2.0) << i;
}

TEST(FAAligner, RefusesWhatItCannotSearch) {
  FAFace seed{};
  for (int i = 0; i < kAsmPointCount; ++i) seed[i] = {200.0f + i, 200.0f + (i % 5)};
  ImagePtr grey(qvCreateImage(QvSize{400, 400}, 8, 1));
  ImagePtr colour(qvCreateImage(QvSize{400, 400}, 8, 3));
  ImagePtr deep(qvCreateImage(QvSize{400, 400}, 16, 1));
  tAsmModel empty;
  FAAligner aligner;
  // Untouched: no image, not 8-bit grey, no model.
  struct Untouched {
    const QvImage* img;
    const tAsmModel* model;
  };
  for (const Untouched& c : {Untouched{nullptr, &Model}, Untouched{colour.get(), &Model},
                             Untouched{deep.get(), &Model}, Untouched{grey.get(), &empty}}) {
    for (bool given : {false, true}) {
      FAFace face = seed;
      EXPECT_FALSE(aligner.AlignImage(*c.model, c.img, QvRect{100, 100, 200, 200}, face, given));
      EXPECT_TRUE(SameFace(face, seed));
    }
  }

  // No scale: point 12 on or left of point 2, or a scaled picture past the
  // pixel bound (a 2-pixel face in a 40,000-pixel square); the start shape
  // comes back in image coordinates and nothing large is allocated.
  unsigned char pixel = 0;
  QvImage* huge = qvCreateImageHeader(QvSize{40000, 40000}, 8, 1);
  ASSERT_EQ(qvSetImageData(huge, &pixel, 40000), 0);
  struct NoScale {
    const QvImage* img;
    float rightX;
  };
  for (const NoScale& c : {NoScale{grey.get(), 150}, NoScale{grey.get(), 202}, NoScale{huge, 204}}) {
    FAFace face = seed;
    face[kFaceRightPoint].x = c.rightX;
    const FAFace start = face;
    EXPECT_FALSE(aligner.AlignImage(c.img, QvRect{}, face, true));
    for (int i = 0; i < kAsmPointCount; ++i) {
      EXPECT_NEAR(face[i].x, start[i].x, 1e-3);
      EXPECT_NEAR(face[i].y, start[i].y, 1e-3);
    }
  }
  EXPECT_EQ(aligner.ScaledCapacity(), 0u);
  qvReleaseImageHeader(&huge);
}

bool Large(size_t size) { return size > 1000; }

TEST(FAAligner, BufferFailuresStopTheSearchWithTheFaceAtImageScale) {
  const FacePlace place{320, 240, 1.2};
  ImagePtr img = DrawFace(640, 480, Model, place);
  const FAFace truth = TrueShape(Model, place);
  const QvRect rect = ExactRect(truth);
  // The pixel buffers, in order: the scaled picture's window and the level
  // windows as each outgrows the buffer.
  int buffers = 0;
  {
    FAAligner aligner;
    FAFace face{};
    failalloc::FailAfter(1000, &Large);
    EXPECT_TRUE(aligner.AlignImage(img.get(), rect, face, false));
    buffers = failalloc::Counted();
    failalloc::FailNone();
  }
  EXPECT_GE(buffers, 3);
  for (int failing = 0; failing < buffers; ++failing) {
    FAAligner aligner;
    FAFace face{};
    failalloc::FailAfter(failing, &Large);
    const bool ran = aligner.AlignImage(img.get(), rect, face, false);
    failalloc::FailNone();
    EXPECT_TRUE(failalloc::Failed());
    EXPECT_FALSE(ran);
    // Brought back to image scale: near the face, not shrunk toward the
    // middle by the level's factor.
    EXPECT_LT(MeanError(face, truth), 6.0) << failing;
  }

  FAAligner aligner;
  EXPECT_TRUE(aligner.AllocateResources());
  EXPECT_EQ(aligner.ScaledCapacity(), FAAligner::kInitialBufferBytes);
  EXPECT_EQ(aligner.LevelCapacity(), FAAligner::kInitialBufferBytes);
  failalloc::FailAfter(1);
  EXPECT_FALSE(aligner.AllocateResources());
  failalloc::FailNone();
  EXPECT_EQ(aligner.ScaledCapacity(), 0u);
  EXPECT_EQ(aligner.LevelCapacity(), 0u);

  // The buffers only grow: another picture's windows keep them or grow
  // them, and the first picture's again then keeps them as they are.
  FAFace face{};
  EXPECT_TRUE(aligner.AlignImage(img.get(), rect, face, false));
  const uint32_t scaled = aligner.ScaledCapacity(), level = aligner.LevelCapacity();
  ImagePtr small = DrawFace(320, 240, Model, FacePlace{160, 120, 0.6});
  EXPECT_TRUE(aligner.AlignImage(small.get(), QvRect{60, 30, 200, 200}, face, false));
  EXPECT_GE(aligner.ScaledCapacity(), scaled);
  EXPECT_GE(aligner.LevelCapacity(), level);
  const uint32_t scaledAfter = aligner.ScaledCapacity(), levelAfter = aligner.LevelCapacity();
  EXPECT_TRUE(aligner.AlignImage(img.get(), rect, face, false));
  EXPECT_EQ(aligner.ScaledCapacity(), scaledAfter);
  EXPECT_EQ(aligner.LevelCapacity(), levelAfter);
}

}  // namespace
}  // namespace engutil

namespace engutil {
namespace whole_levels {

using namespace testfaces;

// The search on whole pyramid levels: the face-width-scaled picture and
// every level resized whole, as the aligner did before it resized windows
// round the face only. Its answer is the aligner's, bit for bit.
bool Align(const QvImage* img, QvRect rect, FAFace& face, bool givenShape, const AsmLevSteps& steps = {}) {
  const tAsmModel& model = Model;
  const float hw = img->width * 0.5f, hh = 0.5f * img->height;
  if (givenShape) {
    for (QvPoint2D32f& p : face.pts) p = {p.x - hw, hh - p.y};
  } else {
    for (int i = 0; i < kAsmPointCount; ++i)
      face[i] = {static_cast<float>(model.MeanShape->data[2 * i]), static_cast<float>(model.MeanShape->data[2 * i + 1])};
    bool wide = false;
    GetStartShapeFromGlobalDet(face.pts, img, model.MeanShape, rect, wide);
  }
  const float s = model.ScaledFaceWidth / (face[kFaceRightPoint].x - face[kFaceLeftPoint].x);
  const float ratio = model.PyramidRatio;
  const int maxLev = model.nMaxLev;
  const int width = static_cast<int>(std::nearbyint(img->width * s));
  const int height = static_cast<int>(std::nearbyint(img->height * s));
  ImagePtr scaled(qvCreateImage(QvSize{width, height}, 8, 1));
  if (engutil::ippiResize(img, scaled.get(), 2) != 0) return false;
  face.ScaleShape(s);
  face.ScaleShape(1.0f / GetPyrScale(maxLev, ratio));
  for (int l = maxLev; l >= 0; --l) {
    const float f = GetPyrScale(l, ratio);
    const int levelW = static_cast<int>(std::nearbyint(static_cast<float>(width) / f));
    const int levelH = static_cast<int>(std::nearbyint(static_cast<float>(height) / f));
    ImagePtr level(qvCreateImage(QvSize{levelW, levelH}, 8, 1));
    if (engutil::ippiResize(scaled.get(), level.get(), 2) != 0) return false;
    tSearchImages images;
    images.Img = level.get();
    InitGradsIfNeeded(images.Grads, model.AsmLevs[l].ProfSpecs, images.Img, kAsmPointCount);
    AsmLevSearch(face.pts, images, model, l, gLandTab, steps);
    if (l > 0) face.ScaleShape(ratio);
  }
  face.ScaleShape(1.0f / s);
  for (QvPoint2D32f& p : face.pts) p = {p.x + hw, hh - p.y};
  return true;
}

// The windows each level's matches ran on: (level width, x0, y0, window
// width, window height).
std::set<std::tuple<int, int, int, int, int>> g_windows;

void WindowMatch(int& ix, int& iy, int iPoint, const QvPoint2D32f* shape, const tLand* landTab, int radius,
                 const tSearchImages& images, const tAsmLev& lev, double sigmoidScale, int level, bool prevNext,
                 double profLen) {
  if (iPoint == 0)
    g_windows.insert({images.LevelWidth(), images.X0, images.Y0, images.Img->width, images.Img->height});
  FindBestMatchingProf(ix, iy, iPoint, shape, landTab, radius, images, lev, sigmoidScale, level, prevNext, profLen);
}

bool SameFace(const FAFace& a, const FAFace& b) { return std::memcmp(&a, &b, sizeof(FAFace)) == 0; }

TEST(FAAligner, WindowsRoundTheFaceGiveTheWholeLevelsShape) {
  struct Case {
    int width, height;
    FacePlace place;
    double dx, dy, scale;
  };
  // Middle and lower half of small and large pictures, and faces reaching
  // past a corner and an edge, where the windows meet the picture's border.
  const Case cases[] = {
      {640, 480, {320, 240, 1.2}, 0.05, 0.03, 1.05},   {640, 480, {300, 250, 1.2}, -0.08, 0.08, 0.9},
      {2560, 1920, {1150, 1190, 1.2}, 0.08, 0, 1.1},   {1600, 1200, {70, 90, 1.2}, 0.02, -0.05, 1.0},
      {1600, 1200, {1500, 600, 1.6}, -0.05, 0.05, 1.1}, {500, 300, {250, 150, 1.5}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    ImagePtr img = DrawFace(c.width, c.height, Model, c.place);
    const QvRect rect = Disturbed(ExactRect(TrueShape(Model, c.place)), c.dx, c.dy, c.scale);
    // The whole picture, and a region of it (which the resize scales onto
    // the whole scaled size).
    for (const bool region : {false, true}) {
      if (region) engutil::qvSetImageROI(img.get(), QvRect{c.width / 10, c.height / 12, c.width * 3 / 4, c.height * 4 / 5});
      FAFace want{}, got{};
      ASSERT_TRUE(Align(img.get(), rect, want, false));
      FAAligner aligner;
      EXPECT_TRUE(aligner.AlignImage(img.get(), rect, got, false));
      EXPECT_TRUE(SameFace(got, want)) << c.width << " x " << c.height << " at " << c.place.cx << ", "
                                       << c.place.cy << (region ? " (region)" : "") << ": " << MeanError(got, want);
    }
  }
}

// The model's conformance, then the whole shape carried 7 pixels right
// and 4 up at the level's scale: a search that travels.
bool DriftingConform(QvPoint2D32f* shape, TqMat* b, const TqMat* suggested, const tAsmModel& model, int level,
                     bool lastIteration) {
  const bool done = ConformShapeToModel(shape, b, suggested, model, level, lastIteration);
  for (int i = 0; i < kAsmPointCount; ++i) {
    if (!fPointUsed(shape, i)) continue;
    shape[i].x += 7;
    shape[i].y += 4;
  }
  return done;
}

TEST(FAAligner, WindowsWidenAsTheShapeTravels) {
  // The shape drifts each iteration, past the margin its first windows
  // leave: the windows widen on the way, and the shape is the whole
  // levels' all the same, given or started from the rectangle.
  const FacePlace place{700, 520, 1.2};
  ImagePtr img = DrawFace(1400, 1000, Model, place);
  const FAFace truth = TrueShape(Model, place);
  const AsmLevSteps steps{&WindowMatch, &DriftingConform};
  for (const bool given : {true, false}) {
    FAFace want = truth, got = truth;
    const QvRect rect = Disturbed(ExactRect(truth), 0.05, 0.03, 1.05);
    ASSERT_TRUE(Align(img.get(), rect, want, given, steps));
    g_windows.clear();
    FAAligner aligner;
    aligner.SetSearchSteps(steps);
    EXPECT_TRUE(aligner.AlignImage(img.get(), rect, got, given));
    EXPECT_TRUE(SameFace(got, want)) << given << ": " << MeanError(got, want);
    // Some level ran on more than one window of itself.
    std::set<int> levels;
    bool widened = false;
    for (const auto& w : g_windows) widened |= !levels.insert(std::get<0>(w)).second;
    EXPECT_TRUE(widened) << given;
    // The windows are windows: none is a whole level.
    for (const auto& w : g_windows) EXPECT_LT(std::get<3>(w), std::get<0>(w));
  }
}

}  // namespace whole_levels
}  // namespace engutil
