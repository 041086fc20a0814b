// The face's point sets, the skin colour estimate on a synthetic work image
// and the similarity tables built from it; the histogram bins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "skin/SkinBeautify.h"
#include "skin/SkinColourBins.h"

namespace {

using skin::SkinBeautify;
namespace bins = skin::colourbins;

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
