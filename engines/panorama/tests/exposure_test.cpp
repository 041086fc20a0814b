// The exposure work of a group: the lightness of an image and its fallback,
// measuring without a host, the HDR decision with its thresholds and its
// flood through similar overlaps, and the gains' guards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::ImageInfo;
using panorama::ImageRenderingInfo;
using panorama::OverlapInfo;
using panorama::PanoramaProcess;

// Records of images 0 ... n - 1.
std::vector<ImageRenderingInfo> ExposureRecords(int n) {
  std::vector<ImageRenderingInfo> records(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) records[static_cast<size_t>(i)].nImageIndex = i;
  return records;
}

// One overlap of records a and b with light la in a and lb in b, listed in
// both.
void Overlap(std::vector<ImageRenderingInfo>& records, int a, int b, float la, float lb) {
  records[static_cast<size_t>(a)].vecOverlaps.push_back(OverlapInfo{b, la, lb, 500});
  records[static_cast<size_t>(b)].vecOverlaps.push_back(OverlapInfo{a, lb, la, 500});
}

std::vector<int> Types(const PanoramaProcess& o) {
  std::vector<int> types;
  for (const ImageRenderingInfo& r : o.m_vecRenderInfo) types.push_back(r.nHDRType);
  return types;
}

TEST(PanoramaExposure, MismatchedOverlapLightsGiveTheDarkerType1AndTheBrighterType2) {
  struct Case {
    float first, second;
    bool hdr;
    std::vector<int> types;
  } cases[] = {
      {120.0f, 15.0f, true, {2, 1}},  // gap 105, ratio 8
      {15.0f, 120.0f, true, {1, 2}},
      {200.0f, 25.0f, true, {2, 1}},  // ratio exactly 8 on a wide gap
      {40.0f, 5.0f, false, {0, 0}},   // ratio 8 on a gap of 35
      {55.0f, 5.0f, true, {2, 1}},    // ratio 11
      {0.0f, 0.0f, false, {0, 0}},    // nothing measured
  };
  for (const Case& c : cases) {
    PanoramaProcess o;
    o.m_vecRenderInfo = ExposureRecords(2);
    Overlap(o.m_vecRenderInfo, 0, 1, c.first, c.second);
    EXPECT_EQ(o.HDRConfiguration(), c.hdr) << c.first << " " << c.second;
    EXPECT_EQ(Types(o), c.types) << c.first << " " << c.second;
  }
}

TEST(PanoramaExposure, TypesFloodThroughSimilarOverlapsAndOtherPartsAndResetWhenAllAgree) {
  // A dark, B bright, C like A and apart from B.
  PanoramaProcess o;
  o.m_vecRenderInfo = ExposureRecords(3);
  Overlap(o.m_vecRenderInfo, 0, 1, 15.0f, 120.0f);
  Overlap(o.m_vecRenderInfo, 0, 2, 15.0f, 20.0f);
  EXPECT_TRUE(o.HDRConfiguration());
  EXPECT_EQ(Types(o), (std::vector<int>{1, 2, 1}));

  // C also like B: the dark type reaches B before its own, every record
  // ends with type 1, and all are reset.
  Overlap(o.m_vecRenderInfo, 2, 1, 100.0f, 120.0f);
  for (ImageRenderingInfo& r : o.m_vecRenderInfo) r.nHDRType = 0;
  EXPECT_FALSE(o.HDRConfiguration());
  EXPECT_EQ(Types(o), (std::vector<int>{0, 0, 0}));

  // The other part of a split image takes the type; an image with many
  // bright pixels turns the dark type into 3.
  PanoramaProcess p;
  p.m_vecRenderInfo = ExposureRecords(3);
  p.m_vecRenderInfo[2].nImageIndex = 0;
  p.m_vImages.push_back(new ImageInfo(0, 100, 100, false, 0));  // the object's
  p.m_vImages.back()->fBrightRatio = 0.2f;
  Overlap(p.m_vecRenderInfo, 0, 1, 15.0f, 120.0f);
  EXPECT_TRUE(p.HDRConfiguration());
  EXPECT_EQ(Types(p), (std::vector<int>{3, 2, 3}));

  // Out of range starts and overlap partners are passed over.
  p.m_vecRenderInfo[1].nHDRType = 0;
  p.m_vecRenderInfo[1].vecOverlaps.push_back(OverlapInfo{7, 10.0f, 10.0f, 500});
  p.ModifyHDRType(9, 1);
  p.ModifyHDRType(1, 2);
  EXPECT_EQ(Types(p), (std::vector<int>{3, 2, 3}));
}

TEST(PanoramaExposure, LightnessOfAQuarterImageOrTheRecordsStatistics) {
  PanoramaProcess o;
  std::vector<ImageRenderingInfo> records = ExposureRecords(2);
  engutil::QvImage* image = engutil::qvCreateImage(engutil::QvSize{10, 3}, 8, 3);
  ASSERT_NE(image, nullptr);
  for (int y = 0; y < image->height; ++y) {
    unsigned char* row = image->imageData + static_cast<size_t>(y) * static_cast<size_t>(image->rowStride);
    for (int x = 0; x < image->width; ++x) {
      row[x * 3] = 200;
      row[x * 3 + 1] = 100;
      row[x * 3 + 2] = 50;
    }
  }
  o.ComputeImageAverageLightness(&records[0], image);  // 3 rows: a quarter keeps one
  EXPECT_NEAR(records[0].fAverageLightness, 125.0f, 1.0f);
  engutil::qvReleaseImage(&image);

  o.m_vImages.push_back(new ImageInfo(1, 100, 100, false, 0));
  o.m_vImages.back()->fMeanLightness = 77.0f;
  o.ComputeImageAverageLightness(&records[1], nullptr);
  EXPECT_EQ(records[1].fAverageLightness, 77.0f);

  // With no host every fetch fails: the statistics stand in, the result is
  // false, and nothing is re-measured.
  o.m_vecRenderInfo = ExposureRecords(2);
  o.m_vecRenderInfo[1].strPath = "missing.jpg";
  EXPECT_FALSE(o.ComputeOverlapInfoApproximate());
  EXPECT_EQ(o.m_vecRenderInfo[1].fAverageLightness, 77.0f);
  o.SetCancel(true);
  o.m_vecRenderInfo[1].fAverageLightness = 0.0f;
  EXPECT_FALSE(o.ComputeOverlapInfoApproximate());
  EXPECT_EQ(o.m_vecRenderInfo[1].fAverageLightness, 0.0f);
  EXPECT_FALSE(o.HDRConfiguration());
}

TEST(PanoramaExposure, GainsAreKeptOnlyWhenAllArePositiveAndFinite) {
  PanoramaProcess o;
  // A light of 0 pulls its partner's gain down but leaves it positive.
  std::vector<ImageRenderingInfo> records = ExposureRecords(2);
  Overlap(records, 0, 1, 0.0f, 100.0f);
  o.ComputeExposureCompensation(records);
  EXPECT_GT(records[1].fGain, 0.0f);
  EXPECT_LT(records[1].fGain, 0.05f);
  EXPECT_NEAR(records[0].fGain, 1.0f, 1e-4f);
  EXPECT_TRUE(std::isfinite(records[1].fGammaGain));

  // A solution with a negative gain counts as a failed solve.
  records = ExposureRecords(2);
  Overlap(records, 0, 1, -1000.0f, 10.0f);
  o.ComputeExposureCompensation(records);
  for (const ImageRenderingInfo& r : records) {
    EXPECT_EQ(r.fGain, 1.0f);
    EXPECT_EQ(r.fGammaGain, 1.0f);
  }

  // Cancelled: nothing is solved.
  records = ExposureRecords(2);
  Overlap(records, 0, 1, 100.0f, 50.0f);
  o.SetCancel(true);
  const int32_t progress = o.m_nProgressCount.load();
  o.ComputeExposureCompensation(records);
  EXPECT_EQ(records[0].fGammaGain, 0.0f);
  EXPECT_EQ(o.m_nProgressCount.load(), progress);
}

}  // namespace
