// Overlap entries: the coarse grid's step and pair rule, the lightness
// window of each measurement, the sample minimum, the two entries of a
// pair, the statistics fallback, the re-measurement of implausible entries
// (and entries naming no record), the closed-circle test and its one-side
// walk, the overlap ratio, the render order and the look-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "panorama/engine/PanoramaProcess.h"

namespace {

using engutil::QvImage;
using panorama::ImageInfo;
using panorama::ImageMatchingInfo;
using panorama::ImageRenderingInfo;
using panorama::OverlapInfo;
using panorama::PanoramaProcess;
using panorama::SphericalROI;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Pixels per radian of every grid here: extents in milliradians are pixels.
constexpr float kScale = 1000.0f;

struct Image {
  QvImage* p;
  explicit Image(unsigned char b, unsigned char g = 0, unsigned char r = 0)
      : p(engutil::qvCreateImage({kWidth, kHeight}, 8, 3)) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        unsigned char* px = p->imageData + y * p->rowStride + 3 * x;
        px[0] = b;
        px[1] = g;
        px[2] = r;
      }
  }
  ~Image() { engutil::qvReleaseImage(&p); }
};

// A camera looking down +z: the small extents used here land well inside
// the image (x = 1000 tan(longitude) + 200, about).
ImageRenderingInfo Record(int imageIndex, SphericalROI roi, const std::string& path = "") {
  ImageRenderingInfo record;
  record.nWidth = kWidth;
  record.nHeight = kHeight;
  record.nImageIndex = imageIndex;
  record.strPath = path;
  record.sphericalROI = roi;
  record.matProjection.Alloc(3, 3);
  const float p[9] = {1000, 0, 200, 0, 1000, 100, 0, 0, 1};
  std::memcpy(record.matProjection.m_pData, p, sizeof p);
  return record;
}

// Images 0 ... count - 1 in the engine's list (it owns them), and verified
// pairs between them on request.
void AddImages(PanoramaProcess& o, int count) {
  for (int i = 0; i < count; ++i) o.m_vImages.push_back(new ImageInfo(i, kWidth, kHeight, false, 0));
}
void Match(PanoramaProcess& o, int first, int second) {
  auto* pair = new ImageMatchingInfo;
  pair->pImage1 = o.m_vImages[first];
  pair->pImage2 = o.m_vImages[second];
  o.m_vVerifiedMatchings.push_back(pair);
}

float Linear(PanoramaProcess& o, int l) { return o.m_fGammaTable[l]; }

TEST(PanoramaOverlapApproximate, GridStepPairRuleLightnessWindowAndSampleMinimum) {
  struct Case {
    const char* name;
    SphericalROI box;  // both records' extent (the overlap box)
    bool matched;
    unsigned char blue;  // the image's colour (0, blue, 0): lightness blue / 2
    int samples;         // 0: nothing recorded
  };
  const Case cases[] = {
      // 31 x 101 grid points: K = 7, step 7: 5 x 15 samples, matched pairs only.
      {"thin unmatched", {0.0f, 0.0295f, 0.0f, 0.0995f}, false, 200, 0},
      {"thin matched", {0.0f, 0.0295f, 0.0f, 0.0995f}, true, 200, 75},
      // 301 x 201: K = 50, step 10: 31 x 21 samples for any pair.
      {"large unmatched", {0.0f, 0.2995f, 0.0f, 0.1995f}, false, 200, 651},
      // Lightness 0 and 255 are not counted, 1 and 254 are.
      {"lightness 0", {0.0f, 0.2995f, 0.0f, 0.1995f}, false, 0, 0},
      {"lightness 1", {0.0f, 0.2995f, 0.0f, 0.1995f}, false, 2, 651},
      {"lightness 254", {0.0f, 0.2995f, 0.0f, 0.1995f}, false, 254, 651},
      // One column of 10 or 11 rows (matched: K is 0).
      {"ten samples", {0.0f, 0.0f, 0.0f, 0.0085f}, true, 200, 0},
      {"eleven samples", {0.0f, 0.0f, 0.0f, 0.0095f}, true, 200, 11},
  };
  for (const Case& c : cases) {
    PanoramaProcess o;
    AddImages(o, 2);
    if (c.matched) Match(o, 1, 0);  // either direction counts
    std::vector<ImageRenderingInfo> records;
    records.push_back(Record(0, c.box));
    records.push_back(Record(1, c.box));
    // (0, blue, 0) has lightness blue / 2; 254 as (254, 254, 254).
    Image image(c.blue == 254 ? 254 : 0, c.blue == 254 ? 254 : c.blue, c.blue == 254 ? 254 : 0);
    const int lightness = c.blue == 254 ? 254 : c.blue / 2;
    o.DoComputeOverlapInfoApproximate(image.p, 0, 1, records, kScale);
    if (c.samples == 0) {
      EXPECT_TRUE(records[0].vecOverlaps.empty()) << c.name;
      EXPECT_TRUE(records[1].vecOverlaps.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(records[0].vecOverlaps.size(), 1u) << c.name;
    const OverlapInfo& a = records[0].vecOverlaps[0];
    EXPECT_EQ(a.nIndex, 1) << c.name;
    EXPECT_EQ(a.nSampleCount, c.samples) << c.name;
    EXPECT_NEAR(a.fLightness, Linear(o, lightness), 1e-3f) << c.name;
    EXPECT_EQ(a.fOtherLightness, 0.0f) << c.name;
    // Only (a, b) measured: b's entry has its own lightness 0.
    ASSERT_EQ(records[1].vecOverlaps.size(), 1u) << c.name;
    EXPECT_EQ(records[1].vecOverlaps[0].nIndex, 0) << c.name;
    EXPECT_EQ(records[1].vecOverlaps[0].fLightness, 0.0f) << c.name;
    EXPECT_NEAR(records[1].vecOverlaps[0].fOtherLightness, Linear(o, lightness), 1e-3f) << c.name;
  }
}

TEST(PanoramaOverlapApproximate, BothWaysCompleteBothEntriesAndMissingImagesUseTheStatistics) {
  PanoramaProcess o;
  AddImages(o, 2);
  o.m_vImages[1]->nWidth = 4;
  o.m_vImages[1]->nHeight = 3;
  o.m_vImages[1]->fMeanLightness = 77.0f;
  const SphericalROI box{0.0f, 0.2995f, 0.0f, 0.1995f};
  std::vector<ImageRenderingInfo> records;
  records.push_back(Record(0, box));
  records.push_back(Record(1, box));
  records.push_back(Record(5, {1.0f, 2.0f, 0.0f, 0.1f}));  // apart: never measured
  Image a(0, 100, 0), b(0, 200, 0);
  o.DoComputeOverlapInfoApproximate(a.p, 0, 1, records, kScale);
  o.DoComputeOverlapInfoApproximate(b.p, 1, 0, records, kScale);
  o.DoComputeOverlapInfoApproximate(a.p, 0, 2, records, kScale);
  ASSERT_EQ(records[0].vecOverlaps.size(), 1u);
  ASSERT_EQ(records[1].vecOverlaps.size(), 1u);
  EXPECT_TRUE(records[2].vecOverlaps.empty());
  const OverlapInfo ea = records[0].vecOverlaps[0], eb = records[1].vecOverlaps[0];
  EXPECT_EQ(ea.nIndex, 1);
  EXPECT_NEAR(ea.fLightness, Linear(o, 50), 1e-3f);
  EXPECT_NEAR(ea.fOtherLightness, Linear(o, 100), 1e-3f);
  EXPECT_EQ(eb.nIndex, 0);
  EXPECT_NEAR(eb.fLightness, Linear(o, 100), 1e-3f);
  EXPECT_NEAR(eb.fOtherLightness, Linear(o, 50), 1e-3f);
  EXPECT_EQ(ea.nSampleCount, 651);
  EXPECT_EQ(eb.nSampleCount, 651);

  // No picture for record 1: its record's 4 x 3 pixels and mean, as
  // measured (not linearised), rewrite its own lightness.
  o.DoComputeOverlapInfoApproximate(nullptr, 1, 0, records, kScale);
  EXPECT_EQ(records[1].vecOverlaps[0].fLightness, 77.0f);
  EXPECT_EQ(records[0].vecOverlaps[0].fOtherLightness, 77.0f);
  // No record for image 5 either: nothing.
  records[2].sphericalROI = box;
  o.DoComputeOverlapInfoApproximate(nullptr, 2, 0, records, kScale);
  EXPECT_TRUE(records[2].vecOverlaps.empty());
  // Positions outside the list are refused.
  o.DoComputeOverlapInfoApproximate(a.p, 0, 7, records, kScale);
  EXPECT_EQ(records[0].vecOverlaps.size(), 1u);
}

// The host hands each path a uniform grey picture of lightness L.
struct Host {
  std::map<std::string, int> lightness;
};
int HostSize(void*, const char*, int& w, int& h) {
  w = kWidth;
  h = kHeight;
  return 1;
}
int HostBuffer(void* context, const char* path, unsigned char* buffer, int width, int height, int stride) {
  const Host& host = *static_cast<Host*>(context);
  const auto it = host.lightness.find(path);
  if (it == host.lightness.end()) return 0;
  for (int y = 0; y < height; ++y)
    std::memset(buffer + y * stride, it->second, static_cast<size_t>(width) * 3);
  return 1;
}

struct Remeasure : ::testing::Test {
  PanoramaProcess o;
  Host host;
  const SphericalROI box{0.0f, 0.2995f, 0.0f, 0.1995f};
  void SetUp() override {
    ASSERT_EQ(o.Initialize(&host, &HostBuffer, &HostSize, &host), S_OK);
    o.m_fScale = kScale;
  }
  // Records 0 ... n - 1; record 0 lists an implausible entry for every
  // other record (150 apart on 20 samples), each other record its mirror.
  void Build(int n) {
    for (int i = 0; i < n; ++i) o.m_vecRenderInfo.push_back(Record(i, box, "p" + std::to_string(i)));
    for (int i = 1; i < n; ++i) {
      o.m_vecRenderInfo[0].vecOverlaps.push_back(OverlapInfo{i, 200.0f, 50.0f, 20});
      o.m_vecRenderInfo[i].vecOverlaps.push_back(OverlapInfo{0, 50.0f, 200.0f, 20});
    }
  }
};

TEST_F(Remeasure, OnlyRecordsWithThreeEntriesAreReMeasuredAndEntriesNamingNoRecordAreSkipped) {
  host.lightness = {{"p0", 60}, {"p1", 90}, {"p2", 90}, {"p3", 90}};
  Build(3);  // record 0 has two entries
  o.CheckOverlapInfo();
  EXPECT_EQ(o.m_vecRenderInfo[0].vecOverlaps[0].fLightness, 200.0f);
  EXPECT_EQ(o.m_vecRenderInfo[0].vecOverlaps[1].nSampleCount, 20);

  o.m_vecRenderInfo.clear();
  Build(4);
  // A fourth entry from a list rebuilt since: its position names no record.
  o.m_vecRenderInfo[0].vecOverlaps.push_back(OverlapInfo{9, 250.0f, 0.0f, 5});
  o.CheckOverlapInfo();
  for (int i = 1; i < 4; ++i) {
    const OverlapInfo& e = o.m_vecRenderInfo[0].vecOverlaps[i - 1];
    EXPECT_EQ(e.nIndex, i);
    EXPECT_EQ(e.nSampleCount, 651);
    EXPECT_NEAR(e.fLightness, Linear(o, 60), 1e-3f);
    EXPECT_NEAR(e.fOtherLightness, Linear(o, 90), 1e-3f);
    const OverlapInfo& m = o.m_vecRenderInfo[i].vecOverlaps[0];
    EXPECT_NEAR(m.fLightness, Linear(o, 90), 1e-3f);
    EXPECT_NEAR(m.fOtherLightness, Linear(o, 60), 1e-3f);
  }
  EXPECT_EQ(o.m_vecRenderInfo[0].vecOverlaps[3].fLightness, 250.0f);
}

TEST_F(Remeasure, TheWindowIsTwoTo249OnBothImagesAndMissingImagesChangeNothing) {
  struct Case {
    int la, lb;
    bool counted;
  };
  const Case cases[] = {{2, 249, true}, {1, 100, false}, {100, 250, false}, {249, 2, true}};
  for (const Case& c : cases) {
    o.m_vecRenderInfo.clear();
    Build(2);
    host.lightness = {{"p0", c.la}, {"p1", c.lb}};
    o.ReComputeOverlapInfo(0, 1);
    const OverlapInfo& e = o.m_vecRenderInfo[0].vecOverlaps[0];
    EXPECT_EQ(e.nSampleCount, c.counted ? 651 : 20) << c.la << " " << c.lb;
    if (c.counted) {
      EXPECT_NEAR(e.fLightness, Linear(o, c.la), 1e-3f);
    }
  }
  o.m_vecRenderInfo.clear();
  Build(2);
  host.lightness = {{"p0", 100}};  // p1 not delivered
  o.ReComputeOverlapInfo(0, 1);
  EXPECT_EQ(o.m_vecRenderInfo[0].vecOverlaps[0].nSampleCount, 20);
}

TEST(PanoramaOverlapCircle, OneSideWalksCircularlyAndTheCircleNeedsMatchedNeighboursOnBothSides) {
  PanoramaProcess o;
  AddImages(o, 4);
  // Record 0 [0, 1]; 1 lies apart; 2 overlaps and is matched; 3 overlaps
  // unmatched. Backward from 0 meets 0 (itself), 3 (go on), 2 (matched);
  // forward meets 1 first, apart in longitude.
  o.m_vecRenderInfo.push_back(Record(0, {0.0f, 1.0f, 0.0f, 1.0f}));
  o.m_vecRenderInfo.push_back(Record(1, {2.0f, 3.0f, 0.0f, 1.0f}));
  o.m_vecRenderInfo.push_back(Record(2, {0.5f, 1.5f, 0.0f, 1.0f}));
  o.m_vecRenderInfo.push_back(Record(3, {0.2f, 0.8f, 0.0f, 1.0f}));
  Match(o, 2, 0);
  EXPECT_TRUE(o.CheckOverlapValidOneSide(&o.m_vecRenderInfo[0], 0, true));
  EXPECT_FALSE(o.CheckOverlapValidOneSide(&o.m_vecRenderInfo[0], 0, false));
  // Apart only in latitude: the walk goes on.
  o.m_vecRenderInfo[1].sphericalROI = {0.0f, 1.0f, 2.0f, 3.0f};
  EXPECT_TRUE(o.CheckOverlapValidOneSide(&o.m_vecRenderInfo[0], 0, false));
  o.m_nMode = 2;  // neither batch nor incremental: no pair is matched
  EXPECT_FALSE(o.CheckOverlapValidOneSide(&o.m_vecRenderInfo[0], 0, true));
  o.m_nMode = panorama::kProductionMode;

  // A full circle closed by image 2, split at the seam (sorted by minimum).
  o.m_vecRenderInfo.clear();
  o.m_vecRenderInfo.push_back(Record(2, {-3.1415927f, -2.8f, 0.0f, 1.0f}));
  o.m_vecRenderInfo.push_back(Record(0, {-2.9f, 0.2f, 0.0f, 1.0f}));
  o.m_vecRenderInfo.push_back(Record(1, {0.1f, 2.9f, 0.0f, 1.0f}));
  o.m_vecRenderInfo.push_back(Record(2, {2.8f, 3.1415927f, 0.0f, 1.0f}));
  o.m_vSequenceImages = {o.m_vImages[0], o.m_vImages[1], o.m_vImages[2]};
  // The pair (2, 0) above matches the forward side.
  EXPECT_TRUE(o.CheckInvalidOverlap());  // (1, 2) missing: the backward side fails
  Match(o, 1, 2);
  EXPECT_FALSE(o.CheckInvalidOverlap());
  o.m_vVerifiedMatchings.front()->pImage2 = o.m_vImages[3];  // (2, 0) gone
  EXPECT_TRUE(o.CheckInvalidOverlap());
  // Longitudes -3.0 ... 3.1 are no full circle: false without any walk.
  o.m_vecRenderInfo.front().sphericalROI.fMinTheta = -3.0f;
  o.m_vecRenderInfo.back().sphericalROI.fMaxTheta = 3.1f;
  EXPECT_FALSE(o.CheckInvalidOverlap());
  o.m_vecRenderInfo.clear();
  EXPECT_FALSE(o.CheckInvalidOverlap());
  EXPECT_FALSE(o.CheckOverlapValidOneSide(nullptr, 0, true));
  o.m_vSequenceImages.clear();
}

TEST(PanoramaOverlapRecords, RatioOrderConnectionCoverAndLookUps) {
  const SphericalROI unit{0.0f, 1.0f, 0.0f, 1.0f};
  EXPECT_FLOAT_EQ(PanoramaProcess::ComputeOverlapAreaSmallerRatio(unit, {0.5f, 2.0f, 0.0f, 1.0f}), 0.5f / 1.5f);
  EXPECT_FLOAT_EQ(PanoramaProcess::ComputeOverlapAreaSmallerRatio(unit, {0.0f, 2.0f, 0.0f, 1.0f}), 0.5f);
  EXPECT_FLOAT_EQ(PanoramaProcess::ComputeOverlapAreaSmallerRatio(unit, unit), 1.0f);
  EXPECT_EQ(PanoramaProcess::ComputeOverlapAreaSmallerRatio(unit, {1.5f, 2.0f, 0.0f, 1.0f}), 0.0f);

  PanoramaProcess o;
  AddImages(o, 3);
  o.m_vecRenderInfo.push_back(Record(0, {0.5f, 1.0f, 0.0f, 1.0f}));
  o.m_vecRenderInfo.push_back(Record(1, {-3.1415927f, -3.0f, 0.0f, 1.0f}));
  o.m_vecRenderInfo.push_back(Record(2, {0.9f, 1.2f, 0.0f, 1.0f}));
  o.m_vecRenderInfo.push_back(Record(1, {3.0f, 3.1415927f, 0.0f, 1.0f}));
  for (int i = 0; i < 4; ++i) o.m_vecRenderInfo[i].nOrder = 3 - i;
  o.ReorderRenderInfos();
  const float minima[4] = {-3.1415927f, 0.5f, 0.9f, 3.0f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(o.m_vecRenderInfo[i].sphericalROI.fMinTheta, minima[i]);
  EXPECT_EQ(PanoramaProcess::GetRenderingInfoAnotherPartBackward(0, o.m_vecRenderInfo), &o.m_vecRenderInfo[3]);
  EXPECT_EQ(PanoramaProcess::GetRenderingInfoAnotherPartBackward(1, o.m_vecRenderInfo), nullptr);
  EXPECT_EQ(PanoramaProcess::GetRenderingInfoAnotherPartBackward(3, o.m_vecRenderInfo), nullptr);
  EXPECT_TRUE(PanoramaProcess::CompareImageRenderingInfoByOrder(o.m_vecRenderInfo[3], o.m_vecRenderInfo[0]));

  std::vector<ImageRenderingInfo> chain(o.m_vecRenderInfo.begin() + 1, o.m_vecRenderInfo.begin() + 3);
  EXPECT_TRUE(PanoramaProcess::CheckRenderInfosConnected(chain));
  chain.push_back(o.m_vecRenderInfo[3]);  // only the first two intersect
  EXPECT_FALSE(PanoramaProcess::CheckRenderInfosConnected(chain));
  chain.resize(1);
  EXPECT_FALSE(PanoramaProcess::CheckRenderInfosConnected(chain));

  OverlapInfo* none = PanoramaProcess::QueryOverlapInfo(o.m_vecRenderInfo[0], 2);
  EXPECT_EQ(none, nullptr);
  o.m_vecRenderInfo[0].vecOverlaps = {{3, 1, 2, 3}, {2, 4, 5, 6}, {2, 7, 8, 9}};
  EXPECT_EQ(PanoramaProcess::QueryOverlapInfo(o.m_vecRenderInfo[0], 2), &o.m_vecRenderInfo[0].vecOverlaps[1]);
  EXPECT_EQ(o.QueryImageInfo(2), o.m_vImages[2]);
  EXPECT_EQ(o.QueryImageInfo(7), nullptr);
  o.m_nMode = 2;
  EXPECT_EQ(o.QueryImageInfo(2), nullptr);

  // Cover: the second mask holds a 255 where the first holds none.
  QvImage* first = engutil::qvCreateImage({3, 2}, 8, 1);
  QvImage* second = engutil::qvCreateImage({4, 2}, 8, 3);
  std::memset(first->imageData, 0, static_cast<size_t>(first->rowStride) * 2);
  std::memset(second->imageData, 0, static_cast<size_t>(second->rowStride) * 2);
  EXPECT_FALSE(PanoramaProcess::IsCoveredBySource(first, second));
  second->imageData[second->rowStride + 3 * 2] = 255;
  EXPECT_TRUE(PanoramaProcess::IsCoveredBySource(first, second));
  second->imageData[second->rowStride + 3 * 3] = 255;  // outside the first's width: not read
  first->imageData[1] = 255;
  EXPECT_FALSE(PanoramaProcess::IsCoveredBySource(first, second));
  first->width = 0;
  EXPECT_FALSE(PanoramaProcess::IsCoveredBySource(first, second));
  first->width = 3;
  engutil::qvReleaseImage(&first);
  engutil::qvReleaseImage(&second);
}

}  // namespace
