// The image aligner: the ratio and many-to-one match filters on hand-made
// descriptors, the RANSAC decision on synthetic matches of known
// homographies (strict, loose, spread, score bounds, distortion, snap),
// repeatable results per worker count, the least-squares fit, the geometry
// helpers, the numbered debug dumps, and a photo pair with a known shift.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <random>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "SiftPhoto.h"
#include "engutil/numerics/tqMatrix.h"
#include "faceswap/models/imagealignment/ImageAligner.h"
#include "platform/VxResult.h"

namespace aligner_test {

using namespace yoska;

SIFTFeature Feature(float x, float y, float weight = 1.0f, int32_t type = 0) {
  SIFTFeature f{};
  f.fX = x;
  f.fY = y;
  f.nLocationType = type;
  f.fLocationWeight = weight;
  return f;
}

void Map(const float* H, float x, float y, float& px, float& py) {
  const float w = H[6] * x + H[7] * y + H[8];
  px = (H[0] * x + H[1] * y + H[2]) / w;
  py = (H[3] * x + H[4] * y + H[5]) / w;
}

// Matches i -> i of `count` points on a grid spread over x0 + [0, width)
// and [0, 600), mapped by H, each with `weight`; then `outliers` matches to
// random far-off places.
struct Scene {
  SIFTFeatureList f1, f2;
  FeatureMatchList matches;
  Scene(const float* H, int count, float weight = 1.0f, int outliers = 0, float x0 = 40.0f, float width = 720.0f) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(0.0f, 1.0f);
    const int cols = 8;
    for (int i = 0; i < count; ++i) {
      const float x = x0 + width * (float(i % cols) + 0.5f * jitter(random)) / float(cols);
      const float y = 20.0f + 560.0f * (float(i / cols) + 0.5f * jitter(random)) / float((count + cols - 1) / cols);
      float px, py;
      Map(H, x, y, px, py);
      Add(Feature(x, y, weight), Feature(px, py, weight));
    }
    std::uniform_real_distribution<float> place(0.0f, 800.0f);
    for (int i = 0; i < outliers; ++i) {
      const float x = place(random), y = place(random);
      Add(Feature(x, y), Feature(place(random), place(random)));
    }
  }
  void Add(const SIFTFeature& a, const SIFTFeature& b) {
    matches.push_back(IA_FeatureMatchInfo{int32_t(f1.size()), int32_t(f2.size())});
    f1.push_back(a);
    f2.push_back(b);
  }
  int32_t Align(ImageAligner& aligner, float* H, FeatureMatchList* inliers = nullptr) const {
    return aligner.Align(f1, f2, {}, {}, H, &matches, inliers, nullptr);
  }
};

const float kProjective[9] = {1.02f, 0.015f, 12.5f, -0.01f, 0.985f, -7.25f, 2e-5f, -1.5e-5f, 1.0f};

// H and the expected matrix carry points of the 800 x 600 frame to within
// `tolerance` pixels of each other. (The four-point fits are made without
// normalisation in single precision, so the entries themselves differ more.)
void ExpectSameMapping(const float* H, const float* expected, float tolerance) {
  for (float x = 0.0f; x <= 800.0f; x += 100.0f)
    for (float y = 0.0f; y <= 600.0f; y += 100.0f) {
      float px, py, ex, ey;
      Map(H, x, y, px, py);
      Map(expected, x, y, ex, ey);
      EXPECT_NEAR(px, ex, tolerance) << x << ", " << y;
      EXPECT_NEAR(py, ey, tolerance) << x << ", " << y;
    }
}

TEST(ImageAligner, DefaultsKeepTheLooseBoundBitPattern) {
  HomographyParameter p;
  uint32_t bits;
  std::memcpy(&bits, &p.looseThreshold, sizeof(bits));
  EXPECT_EQ(bits, 0x41290069u);
  EXPECT_FALSE(p.checkAlreadyAligned);
  EXPECT_FALSE(p.checkDistortion);
  EXPECT_EQ(p.strictThreshold, 1.0f);
  EXPECT_EQ(p.strictRoiThreshold, 1.0f);
  EXPECT_EQ(p.roi1.width, 0);
}

// Each case: a query at sqrt(d1) along one axis from list-2 row 0, row 1
// at distance d2 from the query, two far rows.
TEST(ImageAligner, MatchingRatioAndNearestBounds) {
  struct Case {
    float d1, d2;
    bool accepted;
  } cases[] = {
      {0.04f, 0.04f, false},  // ratio 1
      {0.0f, 0.0f, false},    // second distance 0
      {0.3f, 0.6f, true},
      {0.34f, 0.68f, false},  // nearest too far
      {0.1f, 0.1f / 0.59f, true},
      {0.1f, 0.1f / 0.61f, false},
  };
  for (const Case& c : cases) {
    SIFTFeatureList f1(1, Feature(0, 0)), f2(4, Feature(0, 0));
    f1[0].fDescriptor[1] = std::sqrt(c.d1);
    f2[1].fDescriptor[1] = std::sqrt(c.d1);
    f2[1].fDescriptor[2] = std::sqrt(c.d2);
    if (c.d2 == 0.0f) f2[1] = f2[0];
    f2[2].fDescriptor[5] = 10.0f;
    f2[3].fDescriptor[6] = 10.0f;
    ImageAligner aligner;
    FeatureMatchList matches{{9, 9}};
    EXPECT_EQ(aligner.FeatureMatchingByKDTree(nullptr, f1, f2, matches), 1);
    ASSERT_EQ(matches.size(), c.accepted ? 1u : 0u) << c.d1 << " " << c.d2;
    if (c.accepted) {
      EXPECT_EQ(matches[0].featureIndex1, 0);
    }
  }
}

TEST(ImageAligner, MatchingDropsFeaturesChosenMoreThanTwice) {
  SIFTFeatureList f2(4, Feature(0, 0));
  for (int r = 1; r < 4; ++r) f2[size_t(r)].fDescriptor[10 + r] = 10.0f;
  for (int chosen : {2, 3}) {
    // Queries 0.1 away from row 0 along distinct axes, plus one exact query
    // of row 1.
    SIFTFeatureList f1(size_t(chosen) + 1, Feature(0, 0));
    for (int q = 0; q < chosen; ++q) f1[size_t(q)].fDescriptor[q] = 0.1f;
    f1[size_t(chosen)].fDescriptor[11] = 10.0f;
    ImageAligner aligner;
    FeatureMatchList matches;
    EXPECT_EQ(aligner.FeatureMatchingByKDTree(nullptr, f1, f2, matches), 1);
    if (chosen == 2) {
      ASSERT_EQ(matches.size(), 3u);
      EXPECT_EQ(matches[0].featureIndex2, 0);
      EXPECT_EQ(matches[1].featureIndex1, 1);
      EXPECT_EQ(matches[2].featureIndex2, 1);
    } else {
      ASSERT_EQ(matches.size(), 1u);
      EXPECT_EQ(matches[0].featureIndex1, 3);
    }
  }
  ImageAligner aligner;
  FeatureMatchList matches{{0, 0}};
  EXPECT_EQ(aligner.FeatureMatchingByKDTree(nullptr, {}, f2, matches), 0);
  EXPECT_TRUE(matches.empty());
  float H[9] = {7};
  EXPECT_EQ(aligner.Align({}, f2, {}, {}, H, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(H[0], 7.0f);
}

TEST(ImageAligner, StrictSolutionFromInliersAmongOutliers) {
  const Scene scene(kProjective, 40, 1.0f, 20);
  for (int workers : {1, 3, 8}) {
    ImageAligner aligner;
    aligner.m_nThreadCount = workers;
    float H[9];
    FeatureMatchList inliers{{99, 99}};
    ASSERT_EQ(scene.Align(aligner, H, &inliers), 0) << workers;
    ExpectSameMapping(H, kProjective, 1.0f);
    ASSERT_EQ(inliers.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(inliers[size_t(i)].featureIndex1, i);
    // Repeatable for a given worker count.
    float again[9];
    ASSERT_EQ(scene.Align(aligner, again), 0);
    EXPECT_EQ(std::memcmp(H, again, sizeof(H)), 0);
  }
}

TEST(ImageAligner, FailuresLeaveTheResultAndGeneratorUntouched) {
  // Three matches: no sample drawn.
  const Scene three(kProjective, 3);
  ImageAligner aligner;
  aligner.m_random.SetRandomSeed(5);
  const uint32_t z = aligner.m_random.m_nZ, w = aligner.m_random.m_nW;
  float H[9] = {3, 3, 3, 3, 3, 3, 3, 3, 3};
  EXPECT_EQ(three.Align(aligner, H), E_FAIL);
  EXPECT_EQ(aligner.m_random.m_nZ, z);
  EXPECT_EQ(aligner.m_random.m_nW, w);
  EXPECT_TRUE(aligner.Samples().empty());

  // Every strict inlier set within a 30-pixel column fails the spread test.
  const Scene column(kProjective, 40, 1.0f, 0, 100.0f, 29.0f);
  EXPECT_EQ(column.Align(aligner, H), E_FAIL);
  // Loose score exactly 10 (20 matches of weight 0.5) does not pass.
  const Scene tenLoose(kProjective, 20, 0.5f);
  EXPECT_EQ(tenLoose.Align(aligner, H), E_FAIL);
  EXPECT_EQ(H[0], 3.0f);
}

TEST(ImageAligner, StrictScoreOf25FallsBackToTheLooseSolution) {
  // 50 matches of weight 0.5: strict score exactly 25, loose 25.
  const Scene scene(kProjective, 50, 0.5f);
  ImageAligner aligner;
  float H[9];
  FeatureMatchList inliers{{99, 98}};
  ASSERT_EQ(scene.Align(aligner, H, &inliers), 0);
  ExpectSameMapping(H, kProjective, 1.0f);
  ASSERT_EQ(inliers.size(), 1u);
  EXPECT_EQ(inliers[0].featureIndex1, 99);

  // A body-region match weighs the smaller of its weights, others the larger.
  EXPECT_EQ(ImageAligner::MatchWeight(Feature(0, 0, 0.5f, 3), Feature(0, 0, 2.0f, 2)), 0.5f);
  EXPECT_EQ(ImageAligner::MatchWeight(Feature(0, 0, 0.5f, 1), Feature(0, 0, 2.0f, 2)), 2.0f);
}

TEST(ImageAligner, DistortionCheckRejectsADistortedLooseSolution) {
  const float stretched[9] = {12.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f};
  const Scene scene(stretched, 50, 0.5f);
  ImageAligner aligner;
  float H[9] = {4, 4, 4, 4, 4, 4, 4, 4, 4};
  ASSERT_EQ(scene.Align(aligner, H), 0);
  EXPECT_NEAR(H[0], 12.0f, 1e-2f);
  aligner.m_param.checkDistortion = true;
  float kept[9] = {4, 4, 4, 4, 4, 4, 4, 4, 4};
  EXPECT_EQ(scene.Align(aligner, kept), E_FAIL);
  EXPECT_EQ(kept[0], 4.0f);
  // DetermineHomography reports the rejection with the identity.
  float strict, loose;
  EXPECT_FALSE(aligner.DetermineHomography(scene.f1, scene.f2, scene.matches, nullptr, kept, &strict, &loose, nullptr));
  EXPECT_EQ(kept[0], 1.0f);
  EXPECT_EQ(kept[2], 0.0f);
}

TEST(ImageAligner, DistortionCheckTable) {
  struct Case {
    float H[9];
    bool passes;
  } cases[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {{1.1f, 0.2f, 30, -0.1f, 0.9f, 5, 1e-4f, 0, 1}, true},
      {{9.9f, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {{10, 0, 0, 0, 1, 0, 0, 0, 1}, false},      // side ratio 10
      {{1, 0, 0, 0, 1, 0, -1.0f / 400, 0, 1}, false},  // w changes sign: a bow-tie
      {{-1, 0, 0, 0, 1, 0, 0, 0, 1}, false},      // mirrored: an edge turns 180 degrees
      {{1, 0, 0, 0, 0, 0, 0, 0, 1}, false},       // flattened to a line
      {{0, -1, 0, 1, 0, 0, 0, 0, 1}, true},       // turned 90 degrees
  };
  for (const Case& c : cases) EXPECT_EQ(ImageAligner::CheckHomographyDistortion(c.H), c.passes) << c.H[0];
}

TEST(ImageAligner, NearIdentitySnap) {
  struct Case {
    float H[9];
    bool aligned;
  } cases[] = {
      {{1, 0, 4.9f, 0, 1, 0, 0, 0, 1}, true},
      {{1, 0, 5.0f, 0, 1, 0, 0, 0, 1}, false},
      {{1, 0, 2.5f, 0, 1, -2.4f, 0, 0, 1}, true},
      {{1.01f, 0, 0, 0, 1, 0, 0, 0, 1}, false},
      {{1, 0.005f, 0, 0.005f, 1, 0, 0, 0, 1}, false},
      {{1, 0.004f, 0, 0.005f, 1, 0, 0, 0, 1}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageAligner::IsAlreadAligned(c.H), c.aligned) << c.H[2];

  for (float shift : {4.9f, 6.0f}) {
    const float T[9] = {1, 0, shift, 0, 1, 0, 0, 0, 1};
    const Scene scene(T, 40);
    ImageAligner aligner;
    aligner.m_param.checkAlreadyAligned = true;
    float H[9];
    FeatureMatchList inliers;
    ASSERT_EQ(scene.Align(aligner, H, &inliers), 0);
    if (shift < 5.0f) {
      const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      EXPECT_EQ(std::memcmp(H, identity, sizeof(H)), 0);
      EXPECT_TRUE(inliers.empty());
    } else {
      ExpectSameMapping(H, T, 1.0f);
      EXPECT_EQ(inliers.size(), 40u);
    }
  }
}

TEST(ImageAligner, SampleTableRowsAndDegenerateSamples) {
  const Scene scene(kProjective, 12);
  ImageAligner aligner;
  aligner.m_nThreadCount = 3;
  float strict, loose, sH[9], lH[9];
  aligner.RANSAC2GetHomography(12, scene.matches, nullptr, scene.f1, scene.f2, &strict, sH, &loose, lH);
  const std::vector<int32_t> table = aligner.Samples();
  ASSERT_EQ(table.size(), 6000u * 4u);
  aligner.m_random.SetRandomSeed(2012);
  for (size_t row = 0; row < 6000; ++row) {
    int drawn[4];
    aligner.GetSeperateRandomNumbers(drawn, 4, 12);
    for (size_t k = 0; k < 4; ++k) ASSERT_EQ(drawn[k], table[row * 4 + k]) << row;
    for (size_t k = 1; k < 4; ++k)
      for (size_t j = 0; j < k; ++j) ASSERT_NE(drawn[k], drawn[j]);
  }

  // Four copies of one match: every hypothesis degenerate, nothing scores
  // and neither result is written.
  SIFTFeatureList f1(4, Feature(10, 20)), f2(4, Feature(30, 40));
  const FeatureMatchList same{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  float untouched[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  aligner.RANSAC2GetHomography(4, same, nullptr, f1, f2, &strict, untouched, &loose, untouched);
  EXPECT_EQ(strict, 0.0f);
  EXPECT_EQ(loose, 0.0f);
  EXPECT_EQ(untouched[0], 5.0f);
}

TEST(ImageAligner, RegionFlagsUseTheRegionBound) {
  // Flagged matches (the left half) are held to the region bound, here one
  // none can meet: 20 strict inliers, 40 loose.
  const float T[9] = {1, 0, 20, 0, 1, 10, 0, 0, 1};
  Scene scene(T, 40);
  for (SIFTFeature& f : scene.f1) f.nLocationType = SIFT_LOCATION_AROUND_FACE;
  ImageAligner aligner;
  aligner.m_param.strictRoiThreshold = 0.0f;
  float H[9];
  FeatureMatchList inliers;
  ASSERT_EQ(scene.Align(aligner, H, &inliers), 0);
  EXPECT_EQ(inliers.size(), 40u);  // strict without regions
  aligner.m_param.roi1 = QvRect{0, 0, 400, 600};
  aligner.m_param.roi2 = QvRect{0, 0, 800, 600};
  engutil::TqAutoPtr<bool> flags(aligner.CreateMatchFlags(scene.f1, scene.f2, scene.matches));
  ASSERT_TRUE(flags.get());
  int flagged = 0;
  for (size_t i = 0; i < 40; ++i) flagged += flags[i] ? 1 : 0;
  EXPECT_EQ(flagged, 20);
  inliers = {{77, 77}};
  ASSERT_EQ(scene.Align(aligner, H, &inliers), 0);
  ASSERT_EQ(inliers.size(), 1u);  // loose only
  EXPECT_EQ(inliers[0].featureIndex1, 77);
  ExpectSameMapping(H, T, 1.0f);

  // Half-open regions on rounded positions; a type-2 feature on either side.
  aligner.m_param.roi1 = QvRect{10, 10, 5, 5};
  aligner.m_param.roi2 = QvRect{0, 0, 100, 100};
  const SIFTFeatureList a{Feature(14.4f, 10, 1, 2), Feature(14.5f, 10, 1, 2), Feature(10, 10, 1, 0),
                          Feature(9.6f, 12, 1, 0)};
  const SIFTFeatureList b{Feature(1, 1), Feature(1, 1), Feature(1, 1, 1, 2), Feature(1, 1, 1, 2)};
  const FeatureMatchList m{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  engutil::TqAutoPtr<bool> f(aligner.CreateMatchFlags(a, b, m));
  ASSERT_TRUE(f.get());
  EXPECT_TRUE(f[0]);
  EXPECT_FALSE(f[1]);
  EXPECT_TRUE(f[2]);
  EXPECT_TRUE(f[3]);
  aligner.m_param.roi2.height = 0;
  EXPECT_EQ(aligner.CreateMatchFlags(a, b, m), nullptr);
}

TEST(ImageAligner, PickUpInliersChoosesBySummedWeight) {
  const float T[9] = {1, 0, 20, 0, 1, 10, 0, 0, 1};
  Scene scene(T, 30);
  // The last 10 are 2 px off: loose but not strict.
  for (size_t i = 20; i < 30; ++i) scene.f2[i].fX += 2.0f;
  ImageAligner aligner;
  bool flags[30], out[30] = {};
  for (int i = 0; i < 30; ++i) flags[i] = (i % 2) == 1;
  FeatureMatchList inliers{{5, 5}};
  aligner.PickUpInliers(scene.f1, scene.f2, T, scene.matches, flags, inliers, out);
  ASSERT_EQ(inliers.size(), 30u);  // strict weight 20: the loose set
  EXPECT_TRUE(out[29]);
  EXPECT_FALSE(out[28]);
  for (size_t i = 0; i < 20; ++i) scene.f1[i].fLocationWeight = scene.f2[i].fLocationWeight = 1.3f;
  aligner.PickUpInliers(scene.f1, scene.f2, T, scene.matches, flags, inliers, out);
  EXPECT_EQ(inliers.size(), 20u);  // strict weight 26
  const FeatureMatchList few(scene.matches.begin(), scene.matches.begin() + 5);
  aligner.PickUpInliers(scene.f1, scene.f2, T, few, nullptr, inliers, nullptr);
  EXPECT_EQ(inliers.size(), 20u);  // neither sum passes: untouched
}

TEST(ImageAligner, LeastSquaresFit) {
  const Scene scene(kProjective, 40);
  float H[9];
  ImageAligner::MatchFeaturesToHomography(scene.f1, scene.f2, scene.matches, H);
  ExpectSameMapping(H, kProjective, 0.1f);
  // Three matches leave the system's null vector, which still carries each
  // of them onto its partner.
  const FeatureMatchList three(scene.matches.begin(), scene.matches.begin() + 3);
  ImageAligner::MatchFeaturesToHomography(scene.f1, scene.f2, three, H);
  for (const IA_FeatureMatchInfo& m : three) {
    float px, py;
    Map(H, scene.f1[size_t(m.featureIndex1)].fX, scene.f1[size_t(m.featureIndex1)].fY, px, py);
    EXPECT_NEAR(px, scene.f2[size_t(m.featureIndex2)].fX, 0.05f) << m.featureIndex1;
    EXPECT_NEAR(py, scene.f2[size_t(m.featureIndex2)].fY, 0.05f) << m.featureIndex1;
  }
  // No match gives no system: the identity.
  ImageAligner::MatchFeaturesToHomography(scene.f1, scene.f2, FeatureMatchList{}, H);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(H, identity, sizeof(H)), 0);
}

TEST(ImageAligner, GeometryHelpers) {
  EXPECT_FLOAT_EQ(ImageAligner::GetRotationDegree({1, 0}, {0, 1}), 90.0f);
  EXPECT_NEAR(ImageAligner::GetRotationDegree({-1, 0.01f}, {-1, -0.01f}), 1.1459f, 1e-3f);  // one 360 correction
  EXPECT_EQ(ImageAligner::GetRotationDegree({0, 0}, {0, 1}), 0.0f);
  EXPECT_FALSE(ImageAligner::IsSplit({1, 1}, {1, 1}, {0, 0}, {2, 0}));
  EXPECT_TRUE(ImageAligner::IsSplit({0, 0}, {2, 2}, {2, 0}, {0, 2}));
  EXPECT_FALSE(ImageAligner::IsSplit({0, 0}, {2, 2}, {2, 0}, {1, 1}));  // d on the line
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

TEST(ImageAligner, AlignExNumbersItsDumps) {
  const std::string folder = ::testing::TempDir() + "aligner_dump_" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  engutil::QvImagePtr image1(engutil::qvCreateImage(engutil::QvSize{200, 150}, 8, 3));
  engutil::QvImagePtr image2(engutil::qvCreateImage(engutil::QvSize{200, 150}, 8, 3));
  ASSERT_TRUE(image1 && image2);
  std::memset(image1->imageData, 90, size_t(image1->rowStride) * 150);
  std::memset(image2->imageData, 160, size_t(image2->rowStride) * 150);
  const Scene good(kProjective, 40), three(kProjective, 3);
  ImageAligner aligner;
  float H[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
  auto alignEx = [&](const Scene& scene, const char* name1, const char* folderName) {
    return aligner.AlignEx(scene.f1, scene.f2, {}, {}, H, &scene.matches, nullptr, nullptr, image1.get(),
                           image2.get(), name1, "in\\sub/b.tar.png", folderName);
  };
  const int before = ImageAligner::DumpNumber();
  EXPECT_EQ(alignEx(good, nullptr, folder.c_str()), E_FAIL);
  EXPECT_EQ(alignEx(good, "a.jpg", nullptr), E_FAIL);
  EXPECT_EQ(ImageAligner::DumpNumber(), before);
  EXPECT_EQ(H[0], 2.0f);
  // A failure uses a number but writes nothing.
  EXPECT_EQ(alignEx(three, "x/y.d\\a.jpg", folder.c_str()), E_FAIL);
  EXPECT_EQ(ImageAligner::DumpNumber(), before + 1);
  ASSERT_EQ(alignEx(good, "x/y.d\\a.jpg", folder.c_str()), 0);
  EXPECT_EQ(ImageAligner::DumpNumber(), before + 2);
  ExpectSameMapping(H, kProjective, 1.0f);
  const std::string n = folder + "/" + std::to_string(before + 1);
  EXPECT_FALSE(Exists(folder + "/" + std::to_string(before) + "_inlier_dump.png"));
  for (const std::string& name : {n + "_inlier_dump.png", n + "_a_To_b.tar_align_source.png",
                                  n + "_a_To_b.tar_align_target.png"}) {
    EXPECT_TRUE(Exists(name)) << name;
    std::remove(name.c_str());
  }
  ::rmdir(folder.c_str());

  struct {
    const char* path;
    const char* stem;
  } stems[] = {{"a\\b/c.d", "c"}, {"a/b\\c.d.e", "c.d"}, {"noext", "noext"}, {"dir/.hidden", ""}};
  for (const auto& c : stems) EXPECT_EQ(ImageAligner::NameStem(c.path), c.stem) << c.path;
}

TEST(ImageAligner, PhotoPairShiftedBy37And12) {
  engutil::QvImagePtr first = siftphoto::Crop(100, 100, 800, 600);
  engutil::QvImagePtr second = siftphoto::Crop(137, 112, 800, 600);
  if (!first || !second) GTEST_SKIP() << "photo not available";
  ImageAligner aligner;
  float H[9];
  ASSERT_EQ(aligner.Align(first.get(), second.get(), H), 0);
  // A point of the first crop lies 37 left and 12 up in the second.
  for (float x : {100.0f, 400.0f, 700.0f})
    for (float y : {100.0f, 500.0f}) {
      float px, py;
      Map(H, x, y, px, py);
      EXPECT_NEAR(px, x - 37.0f, 0.5f);
      EXPECT_NEAR(py, y - 12.0f, 0.5f);
    }
  EXPECT_EQ(aligner.Align(nullptr, second.get(), H), E_FAIL);
}

}  // namespace aligner_test
