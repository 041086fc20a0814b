// The automatic spot detection: the region tests on hand-made labels
// (size, shape, fill against peak), the barrier corners, the ring offsets,
// the ranking cut at 100 spots with its labels, and the whole removal on
// the drawn portrait with dark dots on the skin: found, filled, and the
// caller's output changed only inside the reported rectangle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "Portrait.h"
#include "SpotPortrait.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using engutil::QvPoint;
using engutil::QvRect;
using skin::SBConnectedComponent;
using skin::SkinBeautify;

// A w x h box in a 20 x 20 label image: its first `area` pixels in scan
// order carry 1, each with response `peak`.
struct Region {
  int w, h, area, peak;
};

TEST(SpotRegionTests, SizeShapeFillAndPeak) {
  struct Case {
    const char* what;
    Region r;
    bool accepted;
  };
  const Case cases[] = {
      {"three pixels", {3, 1, 3, 200}, false},
      {"four pixels", {2, 2, 4, 200}, true},
      {"more than 2:1", {7, 3, 21, 200}, false},
      {"exactly 2:1", {6, 3, 18, 200}, true},
      {"fill below 0.49", {4, 4, 7, 200}, false},
      {"fill 0.5, peak 100", {4, 4, 8, 100}, false},
      {"fill 0.5, peak 150", {4, 4, 8, 150}, true},
      {"fill 0.6, peak 100", {5, 4, 12, 100}, true},
      {"peak 39", {4, 4, 16, 39}, false},
      {"peak 40", {4, 4, 16, 40}, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> label(400, 0), response(400, 0);
    for (int i = 0; i < c.r.area; ++i) {
      const int x = 3 + i % c.r.w, y = 3 + i / c.r.w;
      label[size_t(y * 20 + x)] = 1, response[size_t(y * 20 + x)] = uint8_t(c.r.peak);
    }
    response[size_t(3 * 20 + 3)] = uint8_t(c.r.peak);
    SBConnectedComponent component;
    component.area = c.r.area, component.value = 1, component.rect = QvRect{3, 3, c.r.w, c.r.h};
    QvPoint peakAt{-1, -1};
    uint8_t peak = 0;
    int sum = 0;
    EXPECT_EQ(SkinBeautify::ProcessSpotRegion(label.data(), 20, response.data(), 20, 1, component, peakAt, peak, sum),
              c.accepted)
        << c.what;
    if (c.accepted) {
      EXPECT_EQ(peak, c.r.peak) << c.what;
      EXPECT_EQ(peakAt.x, 3) << c.what;  // the first of equal peaks
      EXPECT_EQ(sum, c.r.peak * c.r.area) << c.what;
    }
  }
}

TEST(SpotRegionTests, RoundOutlinesPassRaggedOnesDoNot) {
  // A 11 x 11 disc against a cross of 3-pixel bars in the same box.
  std::vector<uint8_t> disc(121, 0), ragged(121, 0);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x) {
      disc[size_t(y * 11 + x)] = (x - 5) * (x - 5) + (y - 5) * (y - 5) <= 30 ? 1 : 0;
      ragged[size_t(y * 11 + x)] = (std::abs(x - 5) <= 1 || std::abs(y - 5) <= 1) ? 1 : 0;
    }
  EXPECT_LT(SkinBeautify::ComputeEllipseRatio(disc.data(), 11, 11, 11, 1), 0.1f);
  // 0.2825 is the limit of a box 11 long.
  EXPECT_GT(SkinBeautify::ComputeEllipseRatio(ragged.data(), 11, 11, 11, 1), 0.2825f);
  EXPECT_EQ(SkinBeautify::ComputeEllipseRatio(disc.data(), 11, 4, 11, 1), 0.0f);  // too small to measure
}

TEST(SpotRegionTests, BarrierCornersAndRingOffsets) {
  const std::vector<QvRect> barriers{{10, 10, 5, 5}};
  EXPECT_TRUE(SkinBeautify::IsIntersectWithBarrier({14, 14, 3, 3}, barriers));   // top-left corner in
  EXPECT_TRUE(SkinBeautify::IsIntersectWithBarrier({6, 6, 5, 5}, barriers));     // bottom-right (10, 10) in
  EXPECT_FALSE(SkinBeautify::IsIntersectWithBarrier({15, 10, 3, 3}, barriers));  // right edge exclusive
  EXPECT_FALSE(SkinBeautify::IsIntersectWithBarrier({8, 8, 10, 10}, barriers));  // covers it, no corner in
  int offsets[8];
  EXPECT_EQ(SkinBeautify::ComputeCircularOffset(offsets, 4, 100, 1), 400);
  // d = 4: the diagonal step is round(2.83) = 3.
  EXPECT_EQ(std::vector<int>(offsets, offsets + 8), (std::vector<int>{-400, -297, 4, 303, 400, 297, -4, -303}));
}

TEST(SpotRegionTests, VisibilityIsTheBrighterSurroundAboveTheRoundedMean) {
  // A two-pixel region at (4, 4) and (5, 4) of a 10 x 10 image; its
  // enlarged box is (3, 3) ... (6, 5). The surround is 3 (or 9) and the
  // region's mean sits on a half, rounded to even.
  struct Case {
    uint8_t a, b, surround;
    float visibility;
  };
  const Case cases[] = {
      {2, 3, 3, 0.5f},  // mean 2.5 rounds to 2: the surround of 3 counts
      {3, 4, 3, 0.0f},  // mean 3.5 rounds to 4: nothing brighter
      {2, 3, 9, 6.5f},
      {9, 9, 9, 0.0f},  // a surround as dark as the region
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> grey(100, 0), label(100, 0);
    for (int y = 3; y <= 5; ++y)
      for (int x = 3; x <= 6; ++x) grey[size_t(y * 10 + x)] = c.surround;
    grey[44] = c.a, grey[45] = c.b;
    label[44] = label[45] = 1;
    skin::CandidateSpotRegion region{};
    region.rect = QvRect{4, 4, 2, 1};
    region.area = 2;
    EXPECT_FLOAT_EQ(SkinBeautify::ComputeRegionVisibility(grey.data(), 10, label.data(), 10, {10, 10}, region, 1),
                    c.visibility)
        << int(c.a) << " " << int(c.b) << " " << int(c.surround);
  }
}

std::unique_ptr<SkinBeautify> MakeEngine(int threads) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
  return std::make_unique<SkinBeautify>();
}

// A 5 x 5 dot of 110 on skin of 120 in a 31 x 31 grey image, seen at
// radius 5 (ring points 4 out, diagonals 3, 3). Each ring point is 130
// and its right-hand neighbour 110; swapping one such pair leaves every
// box sum and square sum as it was but makes that point no brighter than
// the dot, so only the ring-point count differs.
struct DotImage {
  explicit DotImage(int ringBrighter) : grey(31 * 31, 120), skin(31 * 31, 255), out(31 * 31, 0) {
    for (int y = 13; y <= 17; ++y)
      for (int x = 13; x <= 17; ++x) grey[size_t(y * 31 + x)] = 110;
    const int points[8][2] = {{0, -4}, {3, -3}, {4, 0}, {3, 3}, {0, 4}, {-3, 3}, {-4, 0}, {-3, -3}};
    for (int k = 0; k < 8; ++k) {
      const size_t at = size_t((15 + points[k][1]) * 31 + 15 + points[k][0]);
      grey[at] = k < ringBrighter ? 130 : 110, grey[at + 1] = k < ringBrighter ? 110 : 130;
    }
  }
  int Response(SkinBeautify& e) {
    const int radius = 5;
    EXPECT_TRUE(e.ComputeSpotResponse(grey.data(), 31, skin.data(), 31, out.data(), 31, {31, 31}, &radius, 1));
    return out[15 * 31 + 15];
  }
  std::vector<uint8_t> grey, skin, out;
};

TEST(SpotResponse, RingPointsGateTheResponse) {
  auto e = MakeEngine(1);
  const int eight = DotImage(8).Response(*e);
  const int seven = DotImage(7).Response(*e);
  EXPECT_GT(seven, 20);
  EXPECT_LT(eight, 255);
  EXPECT_NEAR(eight, seven * 1.2, 1.0);  // table 1.2 against 1.0
  EXPECT_EQ(DotImage(3).Response(*e), 0);
  // A clean patch gives nothing at all.
  DotImage clean(8);
  std::fill(clean.grey.begin(), clean.grey.end(), uint8_t(120));
  EXPECT_EQ(clean.Response(*e), 0);
}

TEST(SpotResponse, OneAndFourWorkersAgree) {
  std::vector<uint8_t> grey(64 * 64), skin(64 * 64, 255);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(100 + (i * 37) % 41);
  for (int y = 30; y < 34; ++y)
    for (int x = 30; x < 34; ++x) grey[size_t(y * 64 + x)] = 40;
  const int radii[4] = {3, 5, 9, 15};
  std::vector<uint8_t> one(grey.size()), four(grey.size());
  auto a = MakeEngine(1), b = MakeEngine(4);
  ASSERT_TRUE(a->ComputeSpotResponse(grey.data(), 64, skin.data(), 64, one.data(), 64, {64, 64}, radii, 4));
  ASSERT_TRUE(b->ComputeSpotResponse(grey.data(), 64, skin.data(), 64, four.data(), 64, {64, 64}, radii, 4));
  EXPECT_EQ(one, four);
  EXPECT_GT(one[32 * 64 + 32], 0);
}

TEST(SpotRanking, OnlyTheHundredBestAreKeptAndLabelled) {
  // 150 isolated 3 x 3 squares (12 x 13 grid, 5 pixels apart), responses
  // rising with their index so that the scores differ by visibility.
  auto e = MakeEngine(1);
  const int w = 60, h = 65;
  std::vector<uint8_t> grey(size_t(w * h), 200), response(size_t(w * h), 0);
  int placed = 0;
  for (int gy = 0; gy < 13 && placed < 150; ++gy)
    for (int gx = 0; gx < 12 && placed < 150; ++gx, ++placed)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
          const size_t i = size_t((1 + gy * 5 + y) * w + 1 + gx * 5 + x);
          response[i] = 200, grey[i] = uint8_t(50 + placed);
        }
  engutil::QvImagePtr label(engutil::qvCreateImage({w, h}, 8, 1));
  std::vector<skin::SpotRegion> spots;
  ASSERT_TRUE(e->DetermineSpotRegions(grey.data(), w, response.data(), w, {w, h}, label.get(), spots));
  ASSERT_EQ(spots.size(), 100u);
  for (size_t k = 0; k < spots.size(); ++k) EXPECT_EQ(spots[k].label, 255 - 2 * int(k));
  // The darkest squares are the most visible: index 0 (grey 50) first.
  EXPECT_EQ(spots[0].rect.x, 1);
  EXPECT_EQ(spots[0].rect.y, 1);
  int labelled = 0, cleared = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = label->imageData[y * label->rowStride + x];
      labelled += v >= 57, cleared += v > 0 && v < 57;
    }
  EXPECT_EQ(labelled, 900);
  EXPECT_EQ(cleared, 0);
}

TEST(SpotRanking, BarriersDropOrDemote) {
  // Three equal 3 x 3 squares at x = 2, 12, 22 of a 30 x 8 image.
  auto e = MakeEngine(1);
  const int w = 30, h = 8;
  std::vector<uint8_t> grey(size_t(w * h), 200), response(size_t(w * h), 0);
  for (int s = 0; s < 3; ++s)
    for (int y = 2; y < 5; ++y)
      for (int x = 2 + 10 * s; x < 5 + 10 * s; ++x) response[size_t(y * w + x)] = 200, grey[size_t(y * w + x)] = 80;
  engutil::QvImagePtr label(engutil::qvCreateImage({w, h}, 8, 1));
  std::vector<skin::SpotRegion> spots;
  // A barrier on the first square's bottom-right corner; the second's
  // top-left corner in an enlarged barrier: it falls behind the third.
  e->m_facial_mask.barriers = {QvRect{4, 4, 2, 2}};
  e->m_facial_mask.enlargedBarriers = {QvRect{11, 1, 2, 2}};
  ASSERT_TRUE(e->DetermineSpotRegions(grey.data(), w, response.data(), w, {w, h}, label.get(), spots));
  ASSERT_EQ(spots.size(), 2u);
  EXPECT_EQ(spots[0].rect.x, 22);
  EXPECT_EQ(spots[1].rect.x, 12);
  std::vector<skin::CandidateSpotRegion> c(2);
  for (auto& one : c) one.area = 9, one.visibility = 50, one.rect = QvRect{22, 2, 3, 3};
  c[1].rect.x = 12;
  skin::SBFloodFillTool tool;
  e->ComputeSpotScore(c, label->imageData, label->rowStride, 2, {w, h}, tool);
  EXPECT_FLOAT_EQ(c[1].score, c[0].score * 0.6f);
}

class SpotAuto : public SpotPortraitFixture {};

TEST_F(SpotAuto, CleanSkinHasNoSpotsAndRefusals) {
  portrait::Photo out = m_photo;
  FY_Rect modified{-1, -1, -1, -1};
  EXPECT_EQ(m_engine->SpotRemovalAuto(m_photo.Image(), out.Image(), modified), S_FALSE);
  EXPECT_EQ((std::vector<int>{modified.left, modified.top, modified.right, modified.bottom}),
            (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(out.pixels, m_photo.pixels);

  FY_Image small = out.Image(), noOut = out.Image();
  small.height -= 1, noOut.p_data = nullptr;
  for (const FY_Image& o : {small, noOut}) {
    modified = FY_Rect{-1, -1, -1, -1};
    EXPECT_EQ(m_engine->SpotRemovalAuto(m_photo.Image(), o, modified), E_FAIL);
    EXPECT_EQ(modified.left, -1);
  }
  ASSERT_EQ(m_engine->UnInitBeautify(), S_OK);
  EXPECT_EQ(m_engine->SpotRemovalAuto(m_photo.Image(), out.Image(), modified), E_FAIL);
  EXPECT_EQ(modified.left, -1);
  EXPECT_EQ(out.pixels, m_photo.pixels);
}

TEST_F(SpotAuto, DarkDotsAreFoundAndFilledInsideTheReportedRectangle) {
  portrait::Photo clean = m_photo;
  const int dots[3][3] = {{165, 225, 4}, {235, 225, 5}, {160, 250, 3}};
  for (const auto& d : dots) Dot(d[0], d[1], d[2]);
  portrait::Photo out = m_photo;
  FY_Rect modified{-1, -1, -1, -1};
  ASSERT_EQ(m_engine->SpotRemovalAuto(m_photo.Image(), out.Image(), modified), S_OK);
  for (const auto& d : dots) {
    EXPECT_LE(modified.left, d[0] - d[2]);
    EXPECT_LE(modified.top, d[1] - d[2]);
    EXPECT_GE(modified.right, d[0] + d[2] + 1);
    EXPECT_GE(modified.bottom, d[1] + d[2] + 1);
    // The dot's centre is skin again, within the 8-bit working copy's steps.
    EXPECT_NEAR(out.Pixel(d[0], d[1])[1], clean.Pixel(d[0], d[1])[1], 600) << d[0] << "," << d[1];
  }
  for (int y = 0; y < portrait::kHeight; ++y)
    for (int x = 0; x < portrait::kWidth; ++x) {
      ASSERT_EQ(out.Pixel(x, y)[3], m_photo.Pixel(x, y)[3]);
      const bool inside = x >= modified.left && x < modified.right && y >= modified.top && y < modified.bottom;
      if (!inside) {
        ASSERT_EQ(std::memcmp(out.Pixel(x, y), m_photo.Pixel(x, y), 8), 0) << x << "," << y;
      }
    }
}

TEST_F(SpotAuto, TenDotsOfRadiusThreeToSixAreAllRemoved) {
  // The clean photo as the engine sees it, 8-bit sRGB.
  engutil::QvImagePtr clean(engutil::qvCreateImage({portrait::kWidth, portrait::kHeight}, 8, 4));
  ASSERT_TRUE(m_engine->InputFYImageToQvImage(m_photo.Image(), clean.get()));
  const int dots[10][3] = {{150, 200, 3}, {250, 200, 4}, {165, 225, 5}, {235, 225, 6}, {160, 250, 3},
                           {240, 250, 4}, {180, 265, 5}, {220, 265, 3}, {145, 235, 4}, {255, 235, 3}};
  for (const auto& d : dots) Dot(d[0], d[1], d[2]);
  portrait::Photo out = m_photo;
  FY_Rect modified{};
  ASSERT_EQ(m_engine->SpotRemovalAuto(m_photo.Image(), out.Image(), modified), S_OK);
  const engutil::QvImage* dst = m_engine->m_dst_image;
  for (const auto& d : dots) {
    int64_t difference = 0, samples = 0;
    for (int y = d[1] - d[2]; y <= d[1] + d[2]; ++y)
      for (int x = d[0] - d[2]; x <= d[0] + d[2]; ++x) {
        if ((x - d[0]) * (x - d[0]) + (y - d[1]) * (y - d[1]) > d[2] * d[2]) continue;
        for (int c = 0; c < 3; ++c)
          difference += std::abs(dst->imageData[dst->rowStride * y + 4 * x + c] -
                                 clean->imageData[clean->rowStride * y + 4 * x + c]);
        samples += 3;
      }
    EXPECT_LT(double(difference) / double(samples), 6.0) << d[0] << "," << d[1];
  }
}

size_t g_squaredIntegralBytes = 0;

TEST_F(SpotAuto, AFailedIntegralImageRefusesAndLeavesTheOutput) {
  Dot(165, 225, 4);
  const engutil::QvImage* mask = m_engine->m_facial_mask.skinMask;
  ASSERT_NE(mask, nullptr);
  g_squaredIntegralBytes = size_t(mask->width + 1) * size_t(mask->height + 1) * sizeof(double);
  portrait::Photo out = m_photo;
  FY_Rect modified{-1, -1, -1, -1};
  failalloc::FailAfter(0, [](size_t size) { return size == g_squaredIntegralBytes; });
  EXPECT_EQ(m_engine->SpotRemovalAuto(m_photo.Image(), out.Image(), modified), E_FAIL);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  EXPECT_EQ(modified.left, -1);
  EXPECT_EQ(out.pixels, m_photo.pixels);
  EXPECT_EQ(m_engine->SpotRemovalAuto(m_photo.Image(), out.Image(), modified), S_OK);  // and the next call works
}

TEST_F(SpotAuto, DumpsOnlyWhenAskedInTheDumpFolder) {
  char folder[] = "/tmp/spotdumpXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  Dot(165, 225, 4);
  portrait::Photo out = m_photo;
  FY_Rect modified{};
  ASSERT_EQ(m_engine->SetDebugDumpFolder(folder), S_OK);
  ASSERT_EQ(m_engine->SpotRemovalAuto(m_photo.Image(), out.Image(), modified), S_OK);
  const char* names[] = {"dump1_grey", "dump2_response", "dump3_mask_all", "dump4_mask_filtered", "dump5_1_visibility",
                         "dump5_2_area", "dump5_3_score", "dump6_mask_result"};
  auto path = [&](const char* name) { return std::string(folder) + "/autospot_" + name + ".png"; };
  for (const char* name : names) EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
  ASSERT_EQ(m_engine->SetDumpAutoSpotRemovalInfo(true), S_OK);
  out = m_photo;
  ASSERT_EQ(m_engine->SpotRemovalAuto(m_photo.Image(), out.Image(), modified), S_OK);
  for (const char* name : names) EXPECT_TRUE(std::filesystem::exists(path(name))) << name;
  std::filesystem::remove_all(folder);
}

}  // namespace
