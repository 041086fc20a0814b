// The face's point sets, the skin colour estimate on a synthetic work image
// and the similarity tables built from it; the histogram bins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include <opencv2/core.hpp>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "skin/engine/SkinBeautify.h"
#include "skin/face/SkinColourBins.h"

namespace {

using skin::SkinBeautify;
namespace bins = skin::colourbins;

// The mask's resize runs on OpenCV, whose workers are threads the race
// checker cannot see into; kept on the calling thread, the checker sees only
// the engine's own workers.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

TEST(SkinColourBins, PositionsAndBins) {
  struct Case {
    float position;
    int low, high;
    float lowWeight, highWeight;
  };
  const Case cases[] = {
      {bins::LumaPosition(25), 0, 1, 1.0f, 0.0f},      // up to 25 fully in bin 0
      {bins::LumaPosition(229), 14, 15, 0.0f, 1.0f},   // from 229 fully in bin 15
      {bins::ChromaPosition(23), 0, 1, 1.0f, 0.0f},
      {bins::ChromaPosition(233), 14, 15, 0.0f, 1.0f},
      {bins::LumaPosition(150), 9, 10, 0.7818f, 0.2182f},
  };
  for (const Case& c : cases) {
    const bins::SoftBins b = bins::SoftBin(c.position);
    EXPECT_EQ(b.low, c.low) << c.position;
    EXPECT_EQ(b.high, c.high) << c.position;
    EXPECT_NEAR(b.lowWeight, c.lowWeight, 1e-4) << c.position;
    EXPECT_NEAR(b.highWeight, c.highWeight, 1e-4) << c.position;
  }
  const bins::SoftBins y26 = bins::SoftBin(bins::LumaPosition(26));
  EXPECT_EQ(y26.low, 0);
  EXPECT_GT(y26.lowWeight, 0.0f);
  EXPECT_GT(y26.highWeight, 0.0f);
  EXPECT_EQ(bins::HardBin(bins::LumaPosition(0)), 0);
  EXPECT_EQ(bins::HardBin(bins::LumaPosition(255)), 15);
  EXPECT_EQ(bins::HardBin(bins::ChromaPosition(110)), 6);
}

// A 300 x 400 work image: the lower face (the contour's box) in skin
// colour, the eye and mouth boxes darker, the rest bright.
class SkinFace : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
    m_engine = std::make_unique<SkinBeautify>();
    m_engine->m_work_ycbcr_image = engutil::qvCreateImage({kW, kH}, 8, 4);
    Paint({0, 0, kW, kH}, 200, 128, 128);
    Paint({50, 150, 201, 241}, 150, 110, 150);
    const struct {
      int index;
      float x, y;
    } points[] = {{29, 50, 150},  {30, 50, 250},  {31, 70, 330},  {32, 100, 370}, {28, 150, 390}, {36, 200, 370},
                  {35, 230, 330}, {34, 250, 250}, {33, 250, 150}, {4, 80, 180},   {5, 100, 170},  {6, 120, 180},
                  {7, 100, 190},  {13, 180, 180}, {14, 200, 170}, {15, 220, 180}, {16, 200, 190}, {22, 120, 320},
                  {23, 150, 310}, {25, 180, 320}, {27, 150, 340}};
    for (const auto& p : points) m_landmarks.points[p.index] = {p.x + kWorkX, p.y + kWorkY};
    Paint({80, 170, 40, 20}, 60, 128, 128);
    Paint({180, 170, 40, 20}, 60, 128, 128);
    Paint({120, 310, 60, 30}, 60, 128, 128);
  }
  void Paint(engutil::QvRect r, uint8_t y, uint8_t cb, uint8_t cr) {
    QvImage* image = m_engine->m_work_ycbcr_image;
    for (int row = r.y; row < r.y + r.height; ++row)
      for (int col = r.x; col < r.x + r.width; ++col) {
        uint8_t* p = image->imageData + image->rowStride * row + 4 * col;
        p[0] = y, p[1] = cb, p[2] = cr, p[3] = 0;
      }
  }
  using QvImage = engutil::QvImage;
  static constexpr int kW = 300, kH = 400, kWorkX = 10, kWorkY = 20;
  const engutil::QvRect m_work{kWorkX, kWorkY, kW, kH};
  std::unique_ptr<SkinBeautify> m_engine;
  SB_FaceAlignData m_landmarks{};
};

TEST_F(SkinFace, PointsAreRoundedMovedAndClamped) {
  m_landmarks.points[29] = {-5.4f, 3000.6f};
  m_landmarks.points[30] = {15.5f, 20.0f};
  m_engine->GetFaceComponent(m_work, m_landmarks);
  EXPECT_EQ(m_engine->m_face_contour_polygon[0].x, 0);
  EXPECT_EQ(m_engine->m_face_contour_polygon[0].y, 399);
  EXPECT_EQ(m_engine->m_face_contour_polygon[9].y, 399);  // the closing point is 29 again
  EXPECT_EQ(m_engine->m_face_region_polygon[13].y, 399);
  EXPECT_EQ(m_engine->m_face_contour_polygon[1].x, 6);  // 15.5 rounds to 16
  EXPECT_EQ(m_engine->m_face_region_polygon[9].x, 0);    // landmark 11, (0, 0) - origin, clamped
  EXPECT_EQ(m_engine->m_left_eye_quad[1].x, 100);
  EXPECT_EQ(m_engine->m_right_eye_quad[2].x, 220);
  EXPECT_EQ(m_engine->m_mouth_quad[3].y, 340);
}

TEST_F(SkinFace, SkinColourOfTheLowerFaceAndItsTables) {
  m_engine->GetFaceComponent(m_work, m_landmarks);
  m_engine->EstimateSkinColor({}, m_landmarks);
  EXPECT_FALSE(m_engine->m_skin_estimate_failed);
  EXPECT_EQ(m_engine->m_skin_y, 150.0f);
  EXPECT_EQ(m_engine->m_skin_cb, 110.0f);
  EXPECT_EQ(m_engine->m_skin_cr, 150.0f);
  EXPECT_EQ(m_engine->m_dominant_y_bin, 9);  // 9 and 10 score alike: the lower
  EXPECT_EQ(m_engine->m_dominant_cb_bin, 6);
  EXPECT_EQ(m_engine->m_dominant_cr_bin, 9);
  // Neither the eyes and mouth (Y 60: bins 2, 3) nor the background (Y 200:
  // bins 12, 13) were sampled.
  for (int k : {2, 3, 12, 13}) EXPECT_EQ(m_engine->m_y_histogram[k], 0.0f) << k;
  float sum = 0;
  for (float v : m_engine->m_y_histogram) sum += v;
  EXPECT_NEAR(sum, 1.0f, 1e-5);
  EXPECT_EQ(m_engine->m_y_distribution[9], 1.0f);

  m_engine->m_fnBuildSimilarityTables();
  EXPECT_EQ(m_engine->m_similarity_cb_table[110], 1.0f);
  EXPECT_NEAR(m_engine->m_similarity_cb_table[120], std::exp(-1.0f), 1e-6);
  EXPECT_EQ(m_engine->m_similarity_y_table[150], 178.5f);
  const float similarity = 76.5f * m_engine->m_similarity_cb_table[110] * m_engine->m_similarity_cr_table[150] +
                           m_engine->m_similarity_y_table[150];
  EXPECT_EQ(int(similarity), 255);
}

// The left eye's points clamped onto the corners: its box, cleared after the
// fill, covers the whole sampled face.
TEST_F(SkinFace, NoSampleGivesZeroColourAndFlatTables) {
  m_landmarks.points[4] = {-100, -100};
  m_landmarks.points[5] = {1000, -100};
  m_landmarks.points[6] = {1000, 1000};
  m_landmarks.points[7] = {-100, 1000};
  m_engine->GetFaceComponent(m_work, m_landmarks);
  m_engine->EstimateSkinColor({}, m_landmarks);
  EXPECT_FALSE(m_engine->m_skin_estimate_failed);
  for (float v : m_engine->m_y_histogram) ASSERT_EQ(v, 0.0f);
  for (float v : m_engine->m_cbcr_histogram) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(m_engine->m_skin_y, 0.0f);
  EXPECT_EQ(m_engine->m_skin_cb, 0.0f);
  EXPECT_EQ(m_engine->m_dominant_y_bin, 0);
  m_engine->m_fnBuildSimilarityTables();
  for (float v : m_engine->m_similarity_y_table) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(m_engine->m_similarity_cb_table[0], 1.0f);
  EXPECT_LT(m_engine->m_similarity_cb_table[1], 1.0f);
}

// The sample mask cannot be had: the estimate is marked failed, not built
// from nothing.
TEST_F(SkinFace, AFailedSampleMaskIsMarked) {
  m_engine->GetFaceComponent(m_work, m_landmarks);
  failalloc::FailAfter(0, [](size_t size) { return size == size_t(304) * 400; });
  m_engine->EstimateSkinColor({}, m_landmarks);
  const bool failed = failalloc::Failed();
  failalloc::FailNone();
  EXPECT_TRUE(failed);
  EXPECT_TRUE(m_engine->m_skin_estimate_failed);
  EXPECT_EQ(m_engine->m_skin_y, 0.0f);
}

}  // namespace

namespace {

int Count(const engutil::QvImage* image, int value) {
  int n = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) n += image->imageData[image->rowStride * y + x] == value;
  return n;
}

TEST(SkinDrawing, QuadAndHexagon) {
  engutil::QvImagePtr image(engutil::qvCreateImage({64, 64}, 8, 1));
  std::memset(image->imageData, 0, size_t(image->rowStride) * 64);
  // A 21 x 21 square (corners included) filled alone, then outlined 2 wide.
  SkinBeautify::DrawQuadRegion(image.get(), {20, 20}, {40, 20}, {40, 40}, {20, 40}, 0, 255);
  EXPECT_EQ(Count(image.get(), 255), 21 * 21);
  std::memset(image->imageData, 0, size_t(image->rowStride) * 64);
  SkinBeautify::DrawQuadRegion(image.get(), {20, 20}, {40, 20}, {40, 40}, {20, 40}, 2, 255);
  const int outlined = Count(image.get(), 255);
  EXPECT_GT(outlined, 21 * 21);
  EXPECT_EQ(image->imageData[image->rowStride * 30 + 18], 255);  // two beyond the left edge
  EXPECT_EQ(image->imageData[image->rowStride * 30 + 14], 0);

  // The axis (10, 32)-(50, 32) with sides at rows 28 and 36: f = 0.25 pushes
  // the side points 10 columns either way; the hexagon reaches (20, 28),
  // (40, 28), (20, 36), (40, 36) and not the axis ends' rows beyond.
  std::memset(image->imageData, 0, size_t(image->rowStride) * 64);
  SkinBeautify::DrawHexagonByQuadRegion(image.get(), {10, 32}, {30, 28}, {50, 32}, {30, 36}, 0.25f, 0, 255);
  for (const engutil::QvPoint p : {engutil::QvPoint{20, 28}, engutil::QvPoint{40, 28}, engutil::QvPoint{20, 36},
                                   engutil::QvPoint{40, 36}, engutil::QvPoint{30, 32}, engutil::QvPoint{12, 32}})
    EXPECT_EQ(image->imageData[image->rowStride * p.y + p.x], 255) << p.x << "," << p.y;
  for (const engutil::QvPoint p : {engutil::QvPoint{30, 27}, engutil::QvPoint{30, 37}, engutil::QvPoint{9, 32},
                                   engutil::QvPoint{51, 32}, engutil::QvPoint{15, 28}})
    EXPECT_EQ(image->imageData[image->rowStride * p.y + p.x], 0) << p.x << "," << p.y;
}

}  // namespace

namespace {

// An upright synthetic face over a 200 x 240 work rectangle at the origin,
// 100 pixels wide, with an all-skin binary map.
class SkinFacialMask : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
    m_engine = std::make_unique<SkinBeautify>();
    SetMap({0, 0, 200, 240});
    m_engine->m_active_face_rect = {40, 40, 100, 120};
    const struct {
      int index;
      float x, y;
    } points[] = {{0, 50, 60},    {1, 65, 55},    {2, 85, 60},    {3, 65, 65},    {9, 115, 60},   {10, 135, 55},
                  {11, 150, 60},  {12, 135, 65},  {4, 55, 80},    {5, 70, 75},    {6, 85, 80},    {7, 70, 85},
                  {13, 115, 80},  {14, 130, 75},  {15, 145, 80},  {16, 130, 85},  {18, 90, 120},  {19, 100, 100},
                  {20, 110, 120}, {21, 100, 130}, {22, 80, 150},  {23, 100, 145}, {25, 120, 150}, {27, 100, 160},
                  {29, 40, 80},   {30, 42, 120},  {31, 50, 160},  {32, 70, 190},  {28, 100, 200}, {36, 130, 190},
                  {35, 150, 160}, {34, 158, 120}, {33, 160, 80}};
    for (const auto& p : points) m_engine->m_active_face_align.points[p.index] = {p.x, p.y};
  }
  void SetMap(engutil::QvRect rect) {
    engutil::qvReleaseImage(&m_engine->m_skin_binary_map);
    m_engine->m_skin_map_rect = rect;
    m_engine->m_skin_binary_map = engutil::qvCreateImage({rect.width, rect.height}, 8, 1);
    std::memset(m_engine->m_skin_binary_map->imageData, 255,
                size_t(m_engine->m_skin_binary_map->rowStride) * size_t(rect.height));
  }
  static int At(const engutil::QvImage* image, int x, int y) { return image->imageData[image->rowStride * y + x]; }
  std::unique_ptr<SkinBeautify> m_engine;
};

TEST_F(SkinFacialMask, FeaturesAreCutAndSkinKept) {
  m_engine->MakeFacialMask();
  const skin::FacialRegionMask& f = m_engine->m_facial_mask;
  ASSERT_NE(f.skinMask, nullptr);
  EXPECT_EQ(f.scaleX, 1.0f);
  EXPECT_EQ(f.skinMask->width, 200);
  struct Probe {
    const char* what;
    int x, y, value;
  };
  for (const Probe p : {Probe{"left brow", 65, 60, 0}, Probe{"right brow", 135, 60, 0}, Probe{"left eye", 70, 80, 0},
                        Probe{"right eye", 130, 80, 0}, Probe{"bridge", 100, 80, 0}, Probe{"nose", 100, 120, 0},
                        Probe{"band", 100, 138, 0}, Probe{"mouth", 100, 152, 0}, Probe{"cheek", 55, 130, 255},
                        Probe{"cheek", 145, 130, 255}, Probe{"forehead", 100, 40, 255}})
    EXPECT_EQ(At(f.skinMask, p.x, p.y), p.value) << p.what;
  ASSERT_EQ(f.barriers.size(), 13u);
  ASSERT_EQ(f.enlargedBarriers.size(), 9u);
  // r = max(1, round(0.02 x 100)) = 2: a 5 x 5 square about landmark 0.
  EXPECT_EQ(f.barriers[0].x, 48);
  EXPECT_EQ(f.barriers[0].width, 5);
  // Grown by trunc(0.3 x 5) = 1 a side.
  EXPECT_EQ(f.enlargedBarriers[0].x, 47);
  EXPECT_EQ(f.enlargedBarriers[0].width, 7);
  // Around 18: x - 1 ... x + 3; the nose box from 18 to 20.
  EXPECT_EQ(f.barriers[8].x, 89);
  EXPECT_EQ(f.barriers[8].width, 5);
  EXPECT_EQ(f.enlargedBarriers[8].x, 90);
  EXPECT_EQ(f.enlargedBarriers[8].width, 20);
  EXPECT_EQ(f.enlargedBarriers[8].height, 10);
  // r3 = round(0.03 x 100) = 3 about the mouth corners.
  EXPECT_EQ(f.barriers[12].width, 7);

  // The weight map of the upright face: the forehead's top row 64, the jaw
  // 255, the neck graded outside the jaw.
  ASSERT_NE(f.weightMap, nullptr);
  EXPECT_NEAR(At(f.weightMap, 100, 12), 64, 1);
  EXPECT_NEAR(At(f.weightMap, 100, 150), 255, 1);
  EXPECT_NEAR(At(f.weightMap, 75, 195), 121, 1);
  EXPECT_NEAR(At(f.weightMap, 100, 225), 48, 1);
  EXPECT_EQ(At(f.weightMap, 10, 150), 0);
}

TEST_F(SkinFacialMask, ScaleRule) {
  struct Case {
    int faceWidth, workWidth, workHeight, maskWidth, maskHeight;
    float scale;
  };
  for (const Case c : {Case{480, 200, 240, 200, 240, 1.0f}, Case{960, 1200, 1500, 600, 750, 0.5f}}) {
    SetMap({0, 0, c.workWidth, c.workHeight});
    m_engine->m_active_face_rect = {0, 0, c.faceWidth, c.faceWidth};
    m_engine->MakeFacialMask();
    const skin::FacialRegionMask& f = m_engine->m_facial_mask;
    ASSERT_NE(f.skinMask, nullptr);
    EXPECT_EQ(f.skinMask->width, c.maskWidth);
    EXPECT_EQ(f.skinMask->height, c.maskHeight);
    EXPECT_EQ(f.scaleX, c.scale);
    EXPECT_EQ(f.scaleY, c.scale);
  }
  // A face 60 wide: lines of 1, squares of radius 1, mouth squares of 2.
  SetMap({0, 0, 200, 240});
  m_engine->m_active_face_rect = {0, 0, 60, 80};
  m_engine->MakeFacialMask();
  EXPECT_EQ(m_engine->m_facial_mask.barriers[0].width, 3);
  EXPECT_EQ(m_engine->m_facial_mask.barriers[12].width, 5);
}

// The face at the mask's left edge: squares clipped, one wholly outside
// kept with width 0; coinciding bridge points and a face height of 0 cut
// the rest as usual.
TEST_F(SkinFacialMask, EdgesAndDegenerateFaces) {
  m_engine->m_active_face_align.points[0] = {0, 60};
  m_engine->m_active_face_align.points[2] = {-10, 60};
  m_engine->m_active_face_align.points[13] = m_engine->m_active_face_align.points[6];
  m_engine->m_active_face_rect.height = 0;
  m_engine->MakeFacialMask();
  const skin::FacialRegionMask& f = m_engine->m_facial_mask;
  ASSERT_EQ(f.barriers.size(), 13u);
  EXPECT_EQ(f.barriers[0].x, 0);
  EXPECT_EQ(f.barriers[0].width, 3);
  EXPECT_EQ(f.barriers[1].width, 0);
  EXPECT_EQ(At(f.skinMask, 70, 80), 0);    // the left eye still cut
  EXPECT_EQ(At(f.skinMask, 100, 76), 255);  // no bridge
  ASSERT_NE(f.weightMap, nullptr);
  EXPECT_EQ(At(f.weightMap, 100, 225), 0);  // no neck rows

  // Landmarks that are not finite or lie far outside: converted saturated,
  // nothing traps (the sanitizers check the conversions).
  m_engine->m_active_face_align.points[0] = {NAN, 1e30f};
  m_engine->m_active_face_align.points[11] = {-1e30f, INFINITY};
  m_engine->m_active_face_align.points[20] = {3e9f, -3e9f};
  m_engine->m_active_face_rect.height = 120;
  m_engine->MakeFacialMask();
  EXPECT_EQ(m_engine->m_facial_mask.barriers.size(), 13u);
}

}  // namespace

namespace {

// A face rolled by 20 degrees about its centre C = (100, 100) (right eye
// lower): its weight map at a turned point equals the upright map at the
// point (within the rounding of the turned landmarks).
TEST_F(SkinFacialMask, WeightMapTurnsWithTheRoll) {
  const auto points = [&](double degrees) {
    std::vector<engutil::QvPoint> p(kFaceLandmarkCount);
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < kFaceLandmarkCount; ++i) {
      const double dx = m_engine->m_active_face_align.points[i].x - 100.0;
      const double dy = m_engine->m_active_face_align.points[i].y - 100.0;
      p[i] = {int(std::lrint(100 + c * dx - s * dy)), int(std::lrint(100 + s * dx + c * dy))};
    }
    return p;
  };
  engutil::QvImagePtr upright(engutil::qvCreateImage({200, 240}, 8, 1)), rolled(engutil::qvCreateImage({200, 240}, 8, 1));
  m_engine->MakeFacialWeightMap(upright.get(), points(0).data(), {100, 120});
  m_engine->MakeFacialWeightMap(rolled.get(), points(20).data(), {100, 120});
  const double a = 20 * M_PI / 180, c = std::cos(a), s = std::sin(a);
  struct Probe {
    int x, y, tolerance;
  };
  for (const Probe u : {Probe{100, 150, 2}, Probe{80, 120, 2}, Probe{100, 30, 2}, Probe{100, 60, 2}, Probe{90, 205, 3}}) {
    const int rx = int(std::lrint(100 + c * (u.x - 100) - s * (u.y - 100)));
    const int ry = int(std::lrint(100 + s * (u.x - 100) + c * (u.y - 100)));
    EXPECT_NEAR(At(rolled.get(), rx, ry), At(upright.get(), u.x, u.y), u.tolerance) << u.x << "," << u.y;
  }
  EXPECT_GT(At(upright.get(), 100, 30), 64);
}

}  // namespace
