// Three views of a photo taken by a turning camera (the photo a plane in
// front of it), the third view also turned by 3 degrees about its axis:
// matched, verified, grouped and registered as the batch run does. The
// neighbouring pairs are accepted, the pair without overlap is not, the
// three form one group, and the registered cameras map the views onto each
// other with the views' own turn; laid out on the sphere they fill the
// canvas their cameras' equirectangular extent gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "PairRecords.h"
#include "PhotoPairFixture.h"
#include "TurningViews.h"

namespace {

using namespace pairtest;

constexpr int kViewW = 256, kViewH = 192;
constexpr double kFocal = 1.428 * kViewW;  // pixels: the adjuster's starting focal length
constexpr double kYawStep = 22.0;          // degrees between neighbouring views
constexpr double kTurnDegrees = 3.0;       // the third view's turn about its axis
// Where the middle view's axis meets the photo (1024 x 1280).
constexpr double kPhotoX = 512.0, kPhotoY = 640.0;

// The views, the third also turned about its axis.
const panoramatest::TurningViews kViews = [] {
  panoramatest::TurningViews views;
  views.width = kViewW;
  views.height = kViewH;
  views.focal = kFocal;
  views.yawStep = kYawStep;
  views.centreView = 1.0;
  views.rolledView = 2;
  views.rollDegrees = kTurnDegrees;
  views.photoX = kPhotoX;
  views.photoY = kPhotoY;
  return views;
}();

// The direction, in degrees, of a short horizontal step at (x, y) of view
// a once mapped into view b: by the registered cameras, and by the views'
// own geometry.
double RegisteredTurn(const ImageInfo& a, const ImageInfo& b, float x, float y) {
  engutil::TqMatrix<float> m(3, 3);
  PanoramaProcess::GetHomography(a, b, m);
  float h[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) h[3 * r + c] = m(r, c);
  float u0, v0, u1, v1;
  PanoramaProcess::ComputeProjectionPointByHomography(x, y, h, u0, v0);
  PanoramaProcess::ComputeProjectionPointByHomography(x + 10.0f, y, h, u1, v1);
  return std::atan2(double(v1 - v0), double(u1 - u0)) * 180.0 / M_PI;
}
// Widens (min, max longitude, min, max latitude) by the border pixels of an
// image under its registered camera, in double precision: the world ray of
// pixel p is R^T ((p - centre), f) for the world-to-camera rotation R.
void EquirectangularExtent(const ImageInfo& image, double extent[4]) {
  const double w = image.fRotation[0], x = image.fRotation[1], y = image.fRotation[2], z = image.fRotation[3];
  const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                       2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                       2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  const double f = image.nWidth * double(image.fFocalRatio);
  auto widen = [&](int px, int py) {
    const double d[3] = {px - (image.nWidth - 1) / 2.0, py - (image.nHeight - 1) / 2.0, f};
    const double wx = r[0] * d[0] + r[3] * d[1] + r[6] * d[2];
    const double wy = r[1] * d[0] + r[4] * d[1] + r[7] * d[2];
    const double wz = r[2] * d[0] + r[5] * d[1] + r[8] * d[2];
    const double lon = std::atan2(wx, wz), lat = std::atan2(wy, std::hypot(wx, wz));
    extent[0] = std::min(extent[0], lon);
    extent[1] = std::max(extent[1], lon);
    extent[2] = std::min(extent[2], lat);
    extent[3] = std::max(extent[3], lat);
  };
  for (int px = 0; px < image.nWidth; ++px) {
    widen(px, 0);
    widen(px, image.nHeight - 1);
  }
  for (int py = 0; py < image.nHeight; ++py) {
    widen(0, py);
    widen(image.nWidth - 1, py);
  }
}

double TrueTurn(int a, int b, double x, double y) {
  double u0, v0, u1, v1;
  kViews.PixelOf(b, kViews.RayOf(a, x, y), u0, v0);
  kViews.PixelOf(b, kViews.RayOf(a, x + 10.0, y), u1, v1);
  return std::atan2(v1 - v0, u1 - u0) * 180.0 / M_PI;
}

TEST(PanoramaRegistrationPhoto, ThreeCropsFormOneRegisteredGroup) {
  LendingEngine engine;
  engine->m_nHypothesisCount = 800;  // the incremental counts keep the test short
  engine->m_nRetryHypothesisCount = 500;
  engutil::QvImagePtr photo(engutil::qvLoadImageByCGImage(panoramatest::kMeadowPhoto, 0));
  ASSERT_TRUE(photo);
  panorama::SIFT sift(nullptr, kViewW, kViewW);
  ASSERT_TRUE(sift.Initialize());
  panoramatest::PhotoImage crops[3];
  for (int i = 0; i < 3; ++i) {
    engutil::QvImagePtr crop(kViews.View(photo.get(), i));
    ASSERT_TRUE(crop);
    ASSERT_TRUE(crops[i].Load(*engine.engine, sift, crop.get(), i));
    engine->m_vImages.push_back(&crops[i].Info());
  }

  // Every two images, in both directions, as the driver verifies them.
  std::vector<std::unique_ptr<ImageMatchingInfo>> pairs;
  const int ends[6][2] = {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {0, 2}, {2, 0}};
  bool accepted[6] = {};
  for (int k = 0; k < 6; ++k) {
    ImageInfo& first = crops[ends[k][0]].Info();
    ImageInfo& second = crops[ends[k][1]].Info();
    pairs.push_back(std::make_unique<ImageMatchingInfo>());
    ImageMatchingInfo* pair = pairs.back().get();
    pair->InitMatchingInfo(&first, &second, int(first.vecFeatures.size()));
    engine->FeatureMatchingBetweenImage(first, second, first.pDescriptors, second.pKDTree, pair, false);
    PanoramaProcess::ClassifyFeatureMatching(pair);
    int firstRound = 0, secondRound = 0, rounds = 0, dx = 0, dy = 0;
    engine->m_random.Seed(17);
    accepted[k] = engine->ImageVerification(pair, int(first.vecMatchings.size()), firstRound, secondRound, rounds,
                                            dx, dy);
    if (!accepted[k]) continue;
    engine->m_vVerifiedMatchings.push_back(pair);
    first.vecMatchings.push_back(pair);
    // The mean shift of a neighbouring pair: about the focal length times
    // the tangent of the yaw step, against the direction of the turn.
    EXPECT_NEAR(dx, -(ends[k][1] - ends[k][0]) * kFocal * std::tan(kYawStep * M_PI / 180.0), 40) << k;
  }
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(accepted[k]) << k;
  EXPECT_FALSE(accepted[4]);
  EXPECT_FALSE(accepted[5]);

  for (ImageMatchingInfo* pair : engine->m_vVerifiedMatchings) engine->DoMatchRefinement(pair);
  std::vector<std::vector<ImageMatchingInfo*>> groups;
  engine->GetAdjustSequenceList(groups, false, false);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].size(), 2u);  // one direction per two images
  engine->LinkImageSequenceByImageMatching(groups);
  ASSERT_EQ(engine->m_vSequenceImageLists.size(), 1u);
  ASSERT_EQ(engine->m_vSequenceImageLists[0].size(), 3u);

  engine->m_vAdjustSequence = groups[0];
  engine->m_vSequenceImages = engine->m_vSequenceImageLists[0];
  engine->DoImageRegistration(1.0f);
  EXPECT_EQ(engine->m_eState.load(), STRAIGHTENING);
  // At the middle of each overlap (the right part of the earlier view) the
  // registered mapping turns as the views do; off the middle the turn also
  // holds the perspective of the focal estimate, so there the difference of
  // the two pairs' turns, the third view's own turn, is compared, within
  // 0.3 degrees (a tenth of that turn: the cameras come from the winning
  // fits' inliers, held within the tight distance, not refitted).
  const float mx = 0.75f * kViewW, my = 0.5f * kViewH, ox = 0.9f * kViewW, oy = 0.2f * kViewH;
  for (int a = 0; a < 2; ++a) {
    SCOPED_TRACE(a);
    EXPECT_NEAR(RegisteredTurn(crops[a].Info(), crops[a + 1].Info(), mx, my), TrueTurn(a, a + 1, mx, my), 0.2);
  }
  EXPECT_NEAR(RegisteredTurn(crops[1].Info(), crops[2].Info(), ox, oy) -
                  RegisteredTurn(crops[0].Info(), crops[1].Info(), ox, oy),
              TrueTurn(1, 2, ox, oy) - TrueTurn(0, 1, ox, oy), 0.3);
  // The focal length from 20 thinned inliers a pair, within 7 %.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(crops[i].Info().fFocalRatio, 1.428f, 0.1f) << i;

  // Laid out on the sphere the three views chain without a turn, and the
  // canvas is the equirectangular extent of the registered cameras.
  engine->m_vecRenderInfo.clear();
  engine->GetImageRenderingInfo();
  engine->ComputeImageROIInPanorama();
  ASSERT_EQ(engine->m_vecRenderInfo.size(), 3u);
  float angle = 0.0f;
  EXPECT_FALSE(PanoramaProcess::ComputeSeamTurn(engine->m_vecRenderInfo, angle));
  engine->ComputePanoramaImageSize();
  double scale = 0.0;
  for (int i = 0; i < 3; ++i) scale += crops[i].Info().nScaledWidth * double(crops[i].Info().fFocalRatio) / 3.0;
  double extent[4] = {10.0, -10.0, 10.0, -10.0};
  for (int i = 0; i < 3; ++i) EquirectangularExtent(crops[i].Info(), extent);
  EXPECT_NEAR(engine->m_sizeInfo.nWidth, std::ceil(extent[1] * scale) - std::floor(extent[0] * scale) + 1.0, 2.0);
  EXPECT_NEAR(engine->m_sizeInfo.nHeight, std::ceil(extent[3] * scale) - std::floor(extent[2] * scale) + 1.0, 2.0);
  EXPECT_TRUE(engine->m_bMemoryFits);
  engine->m_vAdjustSequence.clear();
  engine->m_vSequenceImages.clear();
  engine->m_vSequenceImageLists.clear();
  for (int i = 0; i < 3; ++i) crops[i].Info().vecMatchings.clear();
}

}  // namespace
