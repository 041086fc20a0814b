// The panorama engine's pair matching against OpenCV on the photo pair of
// the matching tests (two 800 x 600 crops of one photo, 212 x 9 apart):
// - full matching (FeatureMatchingBetweenImage, one tree, 64 checks)
//   against cv::FlannBasedMatcher::knnMatch (k = 2, one tree, 64 checks) on
//   the same descriptors, both trees built beforehand;
// - hypothesis scoring (PickInliers on the engine's workers, 7000
//   hypotheses; 1000 unless BENCH_FULL is set) against cv::findHomography
//   drawing exactly the same count (SameCountRansac, threshold 2; on one
//   thread at any setting) on the same matches.
// Counters: milliseconds on each side (medians of 5; 1 run in the smoke
// pass), per-hypothesis microseconds and the ratios ours / OpenCV.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>

#include <cstring>
#include <vector>

#include "BenchSize.h"
#include "MedianMs.h"
#include "panorama/tests/PhotoPairFixture.h"
#include "SameCountRansac.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

cv::Mat Rows(const panorama::ImageInfo& image) {
  const panorama::DescriptorMatrix& m = *image.pDescriptors;
  cv::Mat out(static_cast<int>(m.rows), panorama::kDescriptorLength, CV_32F);
  for (size_t r = 0; r < m.rows; ++r) std::memcpy(out.ptr<float>(int(r)), m[r], panorama::kDescriptorLength * 4);
  return out;
}

void BM_PairMatching(benchmark::State& state) {
  IPanorama* object = nullptr;
  if (panorama::CreatePanoramaObject(&object) != S_OK) {
    state.SkipWithError("no engine object");
    return;
  }
  auto& engine = *static_cast<panorama::PanoramaProcess*>(object);
  {
    panoramatest::PhotoPair photos;
    if (!photos.Load(engine)) {
      state.SkipWithError("the photo pair cannot be read");
      panorama::ReleasePanoramaObject(&object);
      return;
    }
    const int threads = engine.ShareCount();
    const int saved = cv::getNumThreads();
    cv::setNumThreads(threads);
    const int runs = retouchbench::Sized(5, 1);
    const int hypotheses = retouchbench::Sized(7000, 1000);
    panorama::ImageInfo& a = photos.First();
    panorama::ImageInfo& b = photos.Second();

    const cv::Mat queries = Rows(a), train = Rows(b);
    cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::KDTreeIndexParams>(1),
                                  cv::makePtr<cv::flann::SearchParams>(64));
    matcher.add(std::vector<cv::Mat>{train});
    matcher.train();

    for (auto _ : state) {
      panorama::ImageMatchingInfo pair;
      const double oursMatch = panoramabench::MedianMs(runs, [&] {
        pair.InitMatchingInfo(&a, &b, static_cast<int>(a.vecFeatures.size()));
        engine.FeatureMatchingBetweenImage(a, b, a.pDescriptors, b.pKDTree, &pair, false);
      });
      std::vector<std::vector<cv::DMatch>> knn;
      const double cvMatch = panoramabench::MedianMs(runs, [&] { matcher.knnMatch(queries, knn, 2); });

      const std::vector<panorama::FeatureMatchInfo*> candidates = panoramatest::Candidates(pair);
      std::vector<panorama::Homography> hypothesisList;
      engine.m_random.Seed(17);
      if (!engine.ComputeHomography(&pair, candidates, hypothesisList, hypotheses)) {
        state.SkipWithError("too few matches");
        break;
      }
      std::vector<panorama::FeatureMatchInfo*> inliers;
      std::vector<int> positions;
      float h[9] = {};
      int loose = 0;
      const double oursScore = panoramabench::MedianMs(runs, [&] {
        inliers.clear();
        positions.clear();
        bool retry = true;
        engine.PickInliers(candidates, hypothesisList, hypotheses, 5.0f, 2.0f, inliers, positions, h, loose, 1,
                           retry);
      });
      std::vector<cv::Point2f> from, to;
      for (const panorama::FeatureMatchInfo* m : candidates) {
        from.emplace_back(m->pPoint1->fX, m->pPoint1->fY);
        to.emplace_back(m->pPoint2->fX, m->pPoint2->fY);
      }
      cv::Mat mask, found;
      const cv::UsacParams usac = panoramabench::SameCountRansac(hypotheses, 2.0f);
      const double cvScore = panoramabench::MedianMs(
          runs, [&] { found = cv::findHomography(from, to, mask, usac); });
      benchmark::DoNotOptimize(found.data);

      state.counters["matches"] = static_cast<double>(candidates.size());
      state.counters["inliers_ours"] = static_cast<double>(inliers.size());
      state.counters["inliers_opencv"] = mask.empty() ? 0.0 : cv::countNonZero(mask);
      state.counters["match_ms_ours"] = oursMatch;
      state.counters["match_ms_opencv"] = cvMatch;
      state.counters["match_ratio"] = cvMatch > 0 ? oursMatch / cvMatch : 0;
      state.counters["score_us_per_hypothesis_ours"] = oursScore * 1000.0 / hypotheses;
      state.counters["score_us_per_hypothesis_opencv"] = cvScore * 1000.0 / hypotheses;
      state.counters["score_ratio"] = cvScore > 0 ? oursScore / cvScore : 0;
      state.counters["threads"] = threads;
    }
    cv::setNumThreads(saved);
  }
  panorama::ReleasePanoramaObject(&object);
}

BENCHMARK(BM_PairMatching)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
