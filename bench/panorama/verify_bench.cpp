// The panorama engine's pair verification against OpenCV: ImageVerification
// (two rounds of 7000 hypotheses, the retry where it decides one) on 20
// pairs of 240 x 180 crops of the matching tests' photo (2 pairs and 1000
// hypotheses unless BENCH_FULL is set), against cv::findHomography (RANSAC,
// threshold 2.0, the same iteration count, confidence 0.995) on the same
// matches. All cores for the engine, OpenCV at the same thread count.
// Counters: milliseconds of all pairs on each side (medians of 5; 1 run in
// the smoke pass), their ratio ours / OpenCV, candidates and inliers.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <memory>
#include <vector>

#include "BenchSize.h"
#include "MedianMs.h"
#include "PhotoPairFixture.h"
#include "panorama/PanoramaProcess/PanoramaProcess.h"

namespace {

constexpr int kCropW = 240, kCropH = 180;

struct BenchPair {
  panoramatest::PhotoImage first, second;
  std::unique_ptr<panorama::ImageMatchingInfo> pair;
  std::vector<cv::Point2f> from, to;
};

// Pair k: the first crop on a grid over the photo, the second moved right
// by 70 ... 130 pixels and a few down.
bool MakePairs(panorama::PanoramaProcess& engine, int count, std::vector<std::unique_ptr<BenchPair>>& pairs) {
  engutil::QvImagePtr photo(engutil::qvLoadImageByCGImage(panoramatest::kMeadowPhoto, 0));
  panorama::SIFT sift(nullptr, kCropW, kCropW);
  if (!photo || !sift.Initialize()) return false;
  for (int k = 0; k < count; ++k) {
    const int x = (k % 4) * 200, y = (k / 4) * 170;
    const int sx = 70 + (k * 37) % 61, sy = (k * 7) % 11;
    engutil::QvImagePtr a(panoramatest::CropPhoto(photo.get(), x, y, kCropW, kCropH));
    engutil::QvImagePtr b(panoramatest::CropPhoto(photo.get(), x + sx, y + sy, kCropW, kCropH));
    auto p = std::make_unique<BenchPair>();
    if (!a || !b || !p->first.Load(engine, sift, a.get(), 2 * k) || !p->second.Load(engine, sift, b.get(), 2 * k + 1))
      return false;
    p->pair = std::make_unique<panorama::ImageMatchingInfo>();
    panorama::ImageInfo& fa = p->first.Info();
    panorama::ImageInfo& fb = p->second.Info();
    p->pair->InitMatchingInfo(&fa, &fb, static_cast<int>(fa.vecFeatures.size()));
    engine.FeatureMatchingBetweenImage(fa, fb, fa.pDescriptors, fb.pKDTree, p->pair.get(), false);
    panorama::PanoramaProcess::ClassifyFeatureMatching(p->pair.get());
    for (int i = 0; i < p->pair->nMatchCount; ++i) {
      p->from.emplace_back(p->pair->pMatches[i].pPoint1->fX, p->pair->pMatches[i].pPoint1->fY);
      p->to.emplace_back(p->pair->pMatches[i].pPoint2->fX, p->pair->pMatches[i].pPoint2->fY);
    }
    pairs.push_back(std::move(p));
  }
  return true;
}

// The engine object, given back when it goes.
struct EngineObject {
  EngineObject() { panorama::CreatePanoramaObject(&object); }
  ~EngineObject() { panorama::ReleasePanoramaObject(&object); }
  IPanorama* object = nullptr;
};

void BM_PairVerification(benchmark::State& state) {
  EngineObject made;
  if (!made.object) {
    state.SkipWithError("no engine object");
    return;
  }
  auto& engine = *static_cast<panorama::PanoramaProcess*>(made.object);
  {
    const int hypotheses = retouchbench::Sized(7000, 1000);
    engine.m_nHypothesisCount = hypotheses;
    engine.m_nRetryHypothesisCount = retouchbench::Sized(5000, 700);
    std::vector<std::unique_ptr<BenchPair>> pairs;
    if (!MakePairs(engine, retouchbench::Sized(20, 2), pairs)) {
      state.SkipWithError("the photo crops cannot be made");
      return;
    }
    const int threads = engine.ShareCount();
    const int saved = cv::getNumThreads();
    cv::setNumThreads(threads);
    const int runs = retouchbench::Sized(5, 1);
    for (auto _ : state) {
      size_t candidates = 0, oursInliers = 0, cvInliers = 0, accepted = 0;
      const double ours = panoramabench::MedianMs(runs, [&] {
        oursInliers = accepted = candidates = 0;
        for (auto& p : pairs) {
          int first = 0, second = 0, rounds = 0, dx = 0, dy = 0;
          engine.m_random.Seed(17);
          accepted += engine.ImageVerification(p->pair.get(), 0, first, second, rounds, dx, dy) ? 1 : 0;
          oursInliers += p->pair->vecInliers.size();
          candidates += size_t(p->pair->nMatchCount);
        }
      });
      const double opencv = panoramabench::MedianMs(runs, [&] {
        cvInliers = 0;
        for (auto& p : pairs) {
          cv::Mat mask;
          const cv::Mat found = cv::findHomography(p->from, p->to, cv::RANSAC, 2.0, mask, hypotheses, 0.995);
          benchmark::DoNotOptimize(found.data);
          cvInliers += mask.empty() ? 0 : size_t(cv::countNonZero(mask));
        }
      });
      state.counters["pairs"] = static_cast<double>(pairs.size());
      state.counters["accepted_ours"] = static_cast<double>(accepted);
      state.counters["candidates"] = static_cast<double>(candidates);
      state.counters["inliers_ours"] = static_cast<double>(oursInliers);
      state.counters["inliers_opencv"] = static_cast<double>(cvInliers);
      state.counters["ms_ours"] = ours;
      state.counters["ms_opencv"] = opencv;
      state.counters["ratio"] = opencv > 0 ? ours / opencv : 0;
      state.counters["threads"] = threads;
    }
    cv::setNumThreads(saved);
  }
}

BENCHMARK(BM_PairVerification)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
