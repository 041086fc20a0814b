// Feature matching between images: the ratio, distance and uniqueness rules
// on hand-built descriptors, the batch candidates and failed pairs, the
// incremental pass, the workers' shares, feature rescaling, the descriptor
// matrices, and the two-nearest search against the index's own on random
// rows and on photos' features.
#include <gtest/gtest.h>

#include <opencv2/flann.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "FakeHost.h"
#include "PanoramaEngineHandle.h"
#include "PhotoPairFixture.h"
#include "TurningViews.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::FeatureMatchInfo;
using panorama::FeaturePoint;
using panorama::ImageInfo;
using panorama::ImageMatchingInfo;
using panorama::PanoramaProcess;
using Descriptor = std::vector<float>;

using panotest::Engine;
using panotest::Make;
using panotest::Of;

// One image made of given descriptors (the coarse level the same as the
// full one), its feature k at (k, 2k).
class Image {
 public:
  Image(PanoramaProcess& engine, int index, const std::vector<Descriptor>& descriptors)
      : info(index, 800, 600, false, 600) {
    for (size_t k = 0; k < descriptors.size(); ++k) {
      features.push_back(std::make_unique<FeaturePoint>());
      features.back()->fX = float(k);
      features.back()->fY = float(2 * k);
      info.vecFeatures.push_back(features.back().get());
      rows.push_back(descriptors[k]);
    }
    info.vecCoarseFeatures = info.vecFeatures;
    std::vector<float*> pointers;
    for (Descriptor& d : rows) pointers.push_back(d.data());
    engine.SetDescriptorMatrix(&info, pointers, pointers, int(pointers.size()));
    if (!descriptors.empty()) info.BuildKDTrees();
  }
  ImageInfo info;
  std::vector<std::unique_ptr<FeaturePoint>> features;
  std::vector<Descriptor> rows;
};

Descriptor At(std::initializer_list<std::pair<int, float>> entries) {
  Descriptor d(128, 0.0f);
  for (const auto& e : entries) d[size_t(e.first)] = e.second;
  return d;
}

// Case k's query sits at 10 k on axis 0, its nearest target sqrt(d0) along
// axis 1 and the second sqrt(d1) along axis 2: other cases lie far away.
struct RuleCase {
  const char* name;
  float d0, d1;
  bool accepted;
};

TEST(PanoramaFeatureMatching, RatioAndDistanceRules) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  o.m_nSearchChecks = 4096;  // more leaves than points: exact neighbours
  const RuleCase cases[] = {
      {"equal distances (ratio 1)", 0.2f, 0.2f, false},
      {"both at the query (d1 = 0)", 0.0f, 0.0f, false},
      {"ratio 0.59, d0 0.3", 0.3f, 0.3f / 0.59f, true},
      {"d0 0.34", 0.34f, 0.34f / 0.3f, false},
      {"ratio 0.61", 0.1f, 0.1f / 0.61f, false},
  };
  std::vector<Descriptor> queries, targets;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const float base = 10.0f * float(k + 1);
    queries.push_back(At({{0, base}}));
    targets.push_back(At({{0, base}, {1, std::sqrt(cases[k].d0)}}));
    targets.push_back(At({{0, base}, {2, std::sqrt(cases[k].d1)}}));
  }
  Image first(o, 0, queries), second(o, 1, targets);
  ImageMatchingInfo pair;
  pair.InitMatchingInfo(&first.info, &second.info, int(queries.size()));
  o.FeatureMatchingBetweenImage(first.info, second.info, first.info.pDescriptors, second.info.pKDTree, &pair, false);

  int expected = 0;
  for (const RuleCase& c : cases) expected += c.accepted;
  ASSERT_EQ(pair.nMatchCount, expected);
  int m = 0;
  for (size_t k = 0; k < std::size(cases); ++k) {
    if (!cases[k].accepted) continue;
    const FeatureMatchInfo& match = pair.pMatches[m++];
    EXPECT_EQ(match.pPoint1, first.features[k].get()) << cases[k].name;
    EXPECT_EQ(match.pPoint2, second.features[2 * k].get()) << cases[k].name;
    EXPECT_NEAR(match.fInvDistance, 1.0f / cases[k].d0, 1e-3f) << cases[k].name;
    EXPECT_EQ(match.fWeight, 1.0f);
  }
}

TEST(PanoramaFeatureMatching, ATargetOfThreeQueriesLosesThemAll) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  o.m_nSearchChecks = 4096;
  // Target pair 0 is claimed by three queries, pair 1 by two.
  std::vector<Descriptor> queries, targets;
  const int claims[2] = {3, 2};
  for (int t = 0; t < 2; ++t) {
    const float base = 10.0f * float(t + 1);
    targets.push_back(At({{0, base}, {1, std::sqrt(0.1f)}}));
    targets.push_back(At({{0, base}, {2, std::sqrt(0.5f)}}));
    for (int q = 0; q < claims[t]; ++q) queries.push_back(At({{0, base}, {3, 0.01f * float(q)}}));
  }
  Image first(o, 0, queries), second(o, 1, targets);
  ImageMatchingInfo pair;
  pair.InitMatchingInfo(&first.info, &second.info, int(queries.size()));
  o.FeatureMatchingBetweenImage(first.info, second.info, first.info.pDescriptors, second.info.pKDTree, &pair, false);
  ASSERT_EQ(pair.nMatchCount, 2);
  EXPECT_EQ(pair.pMatches[0].pPoint1, first.features[3].get());
  EXPECT_EQ(pair.pMatches[1].pPoint1, first.features[4].get());
  EXPECT_EQ(pair.pMatches[0].pPoint2, second.features[2].get());

  // A tree of one point answers one neighbour: no match, and an empty array.
  Image lone(o, 2, {targets[0]});
  o.FeatureMatchingBetweenImage(first.info, lone.info, first.info.pDescriptors, lone.info.pKDTree, &pair, false);
  EXPECT_EQ(pair.nMatchCount, 0);
  EXPECT_EQ(pair.pMatches, nullptr);
}

// Images whose descriptors are random, except that images 0 and 1 share
// `shared` of them (nearly equal): only that pair has coarse matches.
std::vector<std::unique_ptr<Image>> RandomImages(PanoramaProcess& o, int count, int shared, int featureless = -1) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<Descriptor> common;
  for (int k = 0; k < shared; ++k) {
    Descriptor d(128);
    for (float& v : d) v = value(random);
    common.push_back(d);
  }
  std::vector<std::unique_ptr<Image>> images;
  for (int i = 0; i < count; ++i) {
    std::vector<Descriptor> rows;
    if (i != featureless) {
      for (int k = 0; k < 20; ++k) {
        Descriptor d(128);
        for (float& v : d) v = value(random);
        rows.push_back(d);
      }
      if (i < 2) {
        for (Descriptor d : common) {
          d[0] += 0.1f * float(i);
          rows.push_back(d);
        }
      }
    }
    images.push_back(std::make_unique<Image>(o, i, rows));
    o.m_vImages.push_back(&images.back()->info);
  }
  o.m_nImageCount = count;
  return images;
}

std::vector<int> Partners(const std::vector<ImageMatchingInfo*>& list) {
  std::vector<int> out;
  for (const ImageMatchingInfo* p : list) out.push_back(p->pImage2->nIndex);
  return out;
}

void Free(std::vector<ImageMatchingInfo*>& list) {
  for (ImageMatchingInfo* p : list) delete p;
  list.clear();
}

TEST(PanoramaFeatureMatching, BatchCandidatesAndFailedPairs) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  o.m_nSearchChecks = o.m_nSearchChecksFast = 4096;
  auto images = RandomImages(o, 11, 8);
  struct Case {
    int image;
    std::vector<int> candidates;  // neighbours first, then the six best ranked
  } cases[] = {
      // One neighbour; of the six best ranked (1 first, ties in list
      // order) the neighbour is not taken again.
      {0, {1, 2, 3, 4, 5, 6}},
      {2, {1, 3, 0, 4, 5, 6}},        // neighbours 1 and 3, both also ranked
      {8, {7, 9, 0, 1, 2, 3, 4, 5}},  // neighbours ranked below six: eight, the most
  };
  for (const Case& c : cases) {
    std::vector<ImageMatchingInfo*> list;
    std::vector<std::pair<int, int>> failed;
    o.DoFeatureaMatching(&images[size_t(c.image)]->info, list, failed, 0);
    EXPECT_EQ(Partners(list), c.candidates) << c.image;
    // Every other image failed the coarse pass: none has nine matches.
    EXPECT_EQ(failed.size(), 10u) << c.image;
    for (const auto& f : failed) EXPECT_EQ(f.first, c.image);
    Free(list);
  }
  // The pair 0-1 has 8 coarse matches: a failed pair, yet matched in full
  // as neighbours.
  std::vector<ImageMatchingInfo*> list;
  std::vector<std::pair<int, int>> failed;
  o.DoFeatureaMatching(&images[0]->info, list, failed, 0);
  EXPECT_NE(std::find(failed.begin(), failed.end(), std::make_pair(0, 1)), failed.end());
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0]->pImage2->nIndex, 1);
  EXPECT_EQ(list[0]->nMatchCount, 8);
  Free(list);
  o.m_vImages.clear();
}

TEST(PanoramaFeatureMatching, ANinthCoarseMatchPassesAndRanksFirst) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  o.m_nSearchChecks = o.m_nSearchChecksFast = 4096;
  auto images = RandomImages(o, 11, 9);
  std::vector<ImageMatchingInfo*> list;
  std::vector<std::pair<int, int>> failed;
  o.DoFeatureaMatching(&images[5]->info, list, failed, 0);  // 0 and 1 are not its neighbours
  EXPECT_EQ(failed.size(), 10u);
  Free(list);
  failed.clear();
  o.DoFeatureaMatching(&images[1]->info, list, failed, 0);
  EXPECT_EQ(std::find(failed.begin(), failed.end(), std::make_pair(1, 0)), failed.end());
  EXPECT_EQ(failed.size(), 9u);
  EXPECT_EQ(Partners(list)[0], 0);  // neighbour
  Free(list);
  o.m_vImages.clear();
}

TEST(PanoramaFeatureMatching, WorkerSharesAndTheIncrementalPass) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  ASSERT_EQ(o.ShareCount(), 2);
  o.m_nSearchChecks = o.m_nSearchChecksFast = 4096;
  // Image 2 has no feature: worker 0 (images 0, 2, 4) stops there.
  auto images = RandomImages(o, 6, 9, 2);
  std::vector<std::vector<ImageMatchingInfo*>> lists(6);
  panorama::FeatureMatchingThreadParameter shares[2];
  for (auto& s : shares) s.pMatchingLists = &lists;
  ASSERT_TRUE(o.DispatchTask(panorama::TASK_FEATURE_MATCHING, shares, sizeof(shares[0])));
  const size_t sizes[6] = {4, 4, 0, 4, 0, 4};  // image 2 is nobody's partner
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(lists[i].size(), sizes[i]) << i;
  EXPECT_EQ(lists[1][0]->pImage2->nIndex, 0);  // sorted by match count
  EXPECT_EQ(lists[1][0]->nMatchCount, 9);
  EXPECT_EQ(shares[0].vecFailedPairs.size(), 3u);  // image 0: all but image 1
  EXPECT_EQ(shares[1].vecFailedPairs.size(), 3u + 4u + 4u);
  for (auto& l : lists) Free(l);
  o.m_vImages.clear();

  // Incremental: the newest image (the last of four submitted) from start
  // count - 2 meets the one before it only.
  o.GoToIncrementalMode();
  o.m_nSearchChecks = 4096;
  auto incremental = RandomImages(o, 4, 9);
  o.m_vImages.clear();
  for (auto& image : incremental) o.m_vIncrementalImages.push_back(&image->info);
  o.m_nIncrementalStage = 4;
  std::vector<ImageMatchingInfo*> list;
  o.DoFeatureaMatchingIncremental(&incremental[3]->info, list, o.m_nIncrementalStage - 2);
  EXPECT_EQ(Partners(list), std::vector<int>{2});
  Free(list);
  o.DoFeatureaMatchingIncremental(&incremental[1]->info, list, 0);
  EXPECT_EQ(Partners(list), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(list[0]->nMatchCount, 9);
  Free(list);
  o.m_vIncrementalImages.clear();
}

TEST(PanoramaFeatureMatching, RescaleAndDescriptorMatrices) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  ImageInfo image(0, 4000, 3000, true, 600);
  ASSERT_EQ(image.nScaledWidth, 800);
  FeaturePoint p;
  p.fX = 500.0f;
  p.fY = 250.0f;
  image.vecFeatures.push_back(&p);
  o.m_vImages.push_back(&image);
  o.m_nMatchingImageSize = 240;
  o.RescaleFeature();
  EXPECT_EQ(image.nScaledWidth, 320);
  EXPECT_EQ(image.nScaledHeight, 240);
  EXPECT_FLOAT_EQ(p.fX, 200.0f);
  EXPECT_FLOAT_EQ(p.fY, 100.0f);
  o.m_vImages.clear();

  // Matrices: count rows of the full descriptors, at most as many coarse,
  // 16-byte aligned; a second call replaces both.
  std::vector<Descriptor> rows = {At({{0, 1}}), At({{5, 2}}), At({{127, 3}})};
  std::vector<float*> pointers;
  for (Descriptor& d : rows) pointers.push_back(d.data());
  const std::vector<float*> coarse(pointers.begin(), pointers.begin() + 1);
  o.SetDescriptorMatrix(&image, pointers, coarse, 2);
  ASSERT_NE(image.pDescriptors, nullptr);
  EXPECT_EQ(image.pDescriptors->rows, 2u);
  EXPECT_EQ(image.pCoarseDescriptors->rows, 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image.pDescriptors->data) % 16, 0u);
  EXPECT_EQ((*image.pDescriptors)[1][5], 2.0f);
  o.SetDescriptorMatrix(&image, pointers, pointers, 5);
  EXPECT_EQ(image.pDescriptors->rows, 3u);
  EXPECT_EQ(image.pCoarseDescriptors->rows, 3u);
  EXPECT_EQ((*image.pCoarseDescriptors)[2][127], 3.0f);
}

// The search's distance is FLANN's squared distance to the bit: on SIFT-like
// rows (cut at 0.3, normalised), full length and with the ends its loops
// leave (131 and 7 values), without and with a worst distance to stop at.
TEST(PanoramaFeatureMatching, DescriptorDistanceIsFlannsToTheBit) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(0.0f, 0.3f);
  const cvflann::L2<float> flann;
  const panorama::DescriptorL2 ours;
  for (const size_t length : {size_t(128), size_t(131), size_t(7)}) {
    std::vector<float> a(length), b(length);
    for (int trial = 0; trial < 200; ++trial) {
      float na = 0, nb = 0;
      for (size_t i = 0; i < length; ++i) {
        a[i] = value(random);
        b[i] = value(random);
        na += a[i] * a[i];
        nb += b[i] * b[i];
      }
      for (size_t i = 0; i < length; ++i) {
        a[i] /= std::sqrt(na);
        b[i] /= std::sqrt(nb);
      }
      for (const float worst : {-1.0f, 0.2f, 1.0f}) {
        const float expected = flann(a.data(), static_cast<const float*>(b.data()), length, worst);
        EXPECT_EQ(ours(a.data(), static_cast<const float*>(b.data()), length, worst), expected)
            << length << " " << trial << " " << worst;
      }
    }
  }
}

// The two-nearest search walks the index as its own knnSearch does: the
// same rows and distances, bit for bit, on sets from two rows to a photo's
// count, with repeated rows (equal distances, ties by row) and clustered
// ones, at the batch and fast check counts and at one check.
TEST(PanoramaFeatureMatching, TwoNearestSearchIsTheIndexsToTheBit) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(0.0f, 0.3f);
  std::normal_distribution<float> jitter(0.0f, 0.01f);
  for (const size_t count : {size_t(2), size_t(3), size_t(40), size_t(1500)}) {
    std::vector<Descriptor> rows(count, Descriptor(128)), queries(300, Descriptor(128));
    for (size_t r = 0; r < count; ++r) {
      if (r % 7 == 6) {
        rows[r] = rows[r - 3];  // a repeat: the same distance to every query
        continue;
      }
      for (float& v : rows[r]) v = value(random);
    }
    for (size_t k = 0; k < queries.size(); ++k) {
      // Most queries near a row, some anywhere.
      const Descriptor& near = rows[random() % count];
      for (size_t i = 0; i < 128; ++i) queries[k][i] = k % 4 == 3 ? value(random) : near[i] + jitter(random);
    }
    auto matrix = [](std::vector<Descriptor>& list, std::vector<float>& block) {
      block.clear();
      for (const Descriptor& d : list) block.insert(block.end(), d.begin(), d.end());
      return panorama::DescriptorMatrix(block.data(), list.size(), 128);
    };
    std::vector<float> rowBlock, queryBlock;
    panorama::DescriptorMatrix indexed = matrix(rows, rowBlock);
    const panorama::DescriptorMatrix asked = matrix(queries, queryBlock);
    panorama::DescriptorTree tree(indexed, cvflann::KDTreeIndexParams(1));
    tree.buildIndex();
    for (const int checks : {64, 16, 1}) {
      std::vector<int> expectedRows(600, -1), rowsFound(600, -1);
      std::vector<float> expectedDists(600, -1.0f), distsFound(600, -1.0f);
      cvflann::Matrix<int> indexMatrix(expectedRows.data(), 300, 2);
      cvflann::Matrix<float> distMatrix(expectedDists.data(), 300, 2);
      tree.knnSearch(asked, indexMatrix, distMatrix, 2, cvflann::SearchParams(checks, 0.0f, true));
      panorama::SearchTwoNearest(tree, indexed, asked, checks, rowsFound.data(), distsFound.data());
      EXPECT_EQ(rowsFound, expectedRows) << count << " rows, " << checks << " checks";
      EXPECT_EQ(distsFound, expectedDists) << count << " rows, " << checks << " checks";
    }
  }
}

// The walk's branch queue pops what the index's own heap pops, in the same
// order, through long mixed runs of pushes and pops whose distances come
// from a handful of values (most entries tie), with a full queue refusing
// as the heap does, and with a few entries that are not numbers.
TEST(PanoramaFeatureMatching, BranchQueueTakesEqualDistancesInTheIndexsOrder) {
  std::mt19937 random(21);
  for (const size_t capacity : {size_t(1), size_t(7), size_t(64), size_t(5000)}) {
    for (const int values : {1, 3, 40}) {
      cvflann::Heap<cvflann::BranchStruct<int, float>> reference{int(capacity)};
      panorama::BranchQueue queue;
      queue.Reset(capacity);
      std::vector<int> expected, popped;
      int node = 0;
      for (int step = 0; step < 20000; ++step) {
        // Pushes outnumber pops three to two, so the queue fills and empties.
        if (random() % 5 < 3) {
          float mindist = 0.25f * float(random() % unsigned(values));
          if (random() % 500 == 0) mindist = std::numeric_limits<float>::quiet_NaN();
          reference.insert(cvflann::BranchStruct<int, float>(node, mindist));
          if (!queue.Full()) queue.Push(panorama::TreeBranch{node, mindist});
          ++node;
          continue;
        }
        cvflann::BranchStruct<int, float> branch;
        if (reference.popMin(branch)) expected.push_back(branch.node);
        if (queue.Size() > 0) popped.push_back(queue.PopNearest().node);
      }
      ASSERT_EQ(size_t(reference.size()), queue.Size()) << capacity << " " << values;
      EXPECT_EQ(popped, expected) << "capacity " << capacity << ", " << values << " values";
    }
  }
}

// The same on photos' features, whose many rows and tight clusters give the
// branch queue long runs and equal distances: the meadow pair (grey crops)
// and two neighbouring views of the stitch benchmark's wide photo (colour,
// through the engine's own extraction), each way, full rows at the batch
// check count and coarse rows at the fast one.
TEST(PanoramaFeatureMatching, TwoNearestSearchOfPhotoFeaturesIsTheIndexsToTheBit) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  panoramatest::PhotoPair meadow;
  ASSERT_TRUE(meadow.Load(o));
  const panoramatest::TurningViewSet garden(panoramatest::kWidePhoto, 2, 12.0, 640, 480);
  ASSERT_TRUE(garden.Loaded());
  std::vector<std::unique_ptr<ImageInfo>> views;
  for (size_t i = 0; i < 2; ++i) {
    const engutil::QvImage* view = garden.Image(i);
    views.emplace_back(new ImageInfo(int(i), view->width, view->height, false, 600));
    // The extraction takes its image writable; it reads a copy.
    engutil::QvImagePtr copy(engutil::qvCreateImage(engutil::QvSize{view->width, view->height}, 8, 3));
    ASSERT_TRUE(copy);
    for (int r = 0; r < view->height; ++r) {
      std::memcpy(copy->imageData + int64_t(r) * copy->rowStride, view->imageData + int64_t(r) * view->rowStride,
                  size_t(view->width) * 3);
    }
    ASSERT_TRUE(o.GetImageFeature(copy.get(), views.back().get()));
  }
  const std::pair<ImageInfo*, ImageInfo*> pairs[] = {{&meadow.First(), &meadow.Second()},
                                                      {&meadow.Second(), &meadow.First()},
                                                      {views[0].get(), views[1].get()},
                                                      {views[1].get(), views[0].get()}};
  for (const auto& [query, indexed] : pairs) {
    for (const bool coarse : {false, true}) {
      panorama::DescriptorMatrix* asked = coarse ? query->pCoarseDescriptors : query->pDescriptors;
      panorama::DescriptorMatrix* rows = coarse ? indexed->pCoarseDescriptors : indexed->pDescriptors;
      panorama::DescriptorTree* tree = coarse ? indexed->pCoarseKDTree : indexed->pKDTree;
      ASSERT_TRUE(asked && rows && tree);
      ASSERT_GT(asked->rows, coarse ? 100u : 1000u);
      const int checks = coarse ? o.m_nSearchChecksFast : o.m_nSearchChecks;
      const size_t n = asked->rows;
      std::vector<int> expectedRows(2 * n, -1), rowsFound(2 * n, -1);
      std::vector<float> expectedDists(2 * n, -1.0f), distsFound(2 * n, -1.0f);
      cvflann::Matrix<int> indexMatrix(expectedRows.data(), n, 2);
      cvflann::Matrix<float> distMatrix(expectedDists.data(), n, 2);
      tree->knnSearch(*asked, indexMatrix, distMatrix, 2, cvflann::SearchParams(checks, 0.0f, true));
      panorama::SearchTwoNearest(*tree, *rows, *asked, checks, rowsFound.data(), distsFound.data());
      EXPECT_EQ(rowsFound, expectedRows) << query->nIndex << " in " << indexed->nIndex << (coarse ? " coarse" : "");
      EXPECT_EQ(distsFound, expectedDists) << query->nIndex << " in " << indexed->nIndex << (coarse ? " coarse" : "");
    }
  }
  for (const auto& view : views) {
    for (panorama::FeaturePoint* point : view->vecFeatures) delete point;
  }
}

}  // namespace
