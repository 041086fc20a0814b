// The panorama engine's pair verification against OpenCV on 20 pairs of
// 240 x 180 crops of the matching tests' photo (2 pairs and 1000
// hypotheses unless BENCH_FULL is set), two cases:
// - BM_PairVerification: the whole ImageVerification (two rounds of 7000
//   hypotheses, the retry where it decides one) against cv::findHomography
//   (RANSAC, threshold 2.0, at most the same count, confidence 0.995). Not
//   the same work: OpenCV stops as soon as its confidence is reached (a
//   few dozen hypotheses on these pairs), ours always draws its count.
// - BM_SameHypothesisCount: one GetMotion round of 7000 hypotheses (no
//   retry) on each pair's candidates against cv::findHomography with USAC
//   parameters that make it draw exactly as many (confidence 1, plain
//   RANSAC score, uniform sampling, no local optimisation), the same
//   threshold. The same work.
// All cores the process may use for the engine, OpenCV at the same thread
// count (its RANSAC runs on one whatever the setting). Counters:
// milliseconds of all pairs on each side (medians of 5 runs taking turns;
// 1 run in the smoke pass), their ratio ours / OpenCV, candidates and
// inliers.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "BenchSize.h"
#include "MedianMs.h"
#include "SameCountRansac.h"
#include "panorama/tests/PhotoPairFixture.h"
#include "panorama/engine/PanoramaProcess.h"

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

// The engine with its pairs and OpenCV at the engine's thread count.
struct Fixture {
  EngineObject made;
  panorama::PanoramaProcess* engine = nullptr;
  std::vector<std::unique_ptr<BenchPair>> pairs;
  int hypotheses = 0, saved = 0;

  bool Make(benchmark::State& state) {
    if (!made.object) {
      state.SkipWithError("no engine object");
      return false;
    }
    engine = static_cast<panorama::PanoramaProcess*>(made.object);
    hypotheses = retouchbench::Sized(7000, 1000);
    engine->m_nHypothesisCount = hypotheses;
    engine->m_nRetryHypothesisCount = retouchbench::Sized(5000, 700);
    if (!MakePairs(*engine, retouchbench::Sized(20, 2), pairs)) {
      state.SkipWithError("the photo crops cannot be made");
      return false;
    }
    saved = cv::getNumThreads();
    cv::setNumThreads(engine->ShareCount());
    return true;
  }
  ~Fixture() {
    if (engine) cv::setNumThreads(saved);
  }
};

void Report(benchmark::State& state, const Fixture& f, std::pair<double, double> ms, size_t candidates,
            size_t oursInliers, size_t cvInliers) {
  state.counters["pairs"] = static_cast<double>(f.pairs.size());
  state.counters["hypotheses"] = f.hypotheses;
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["inliers_ours"] = static_cast<double>(oursInliers);
  state.counters["inliers_opencv"] = static_cast<double>(cvInliers);
  state.counters["ms_ours"] = ms.first;
  state.counters["ms_opencv"] = ms.second;
  state.counters["ratio"] = ms.second > 0 ? ms.first / ms.second : 0;
  state.counters["threads"] = f.engine->ShareCount();
}

void BM_PairVerification(benchmark::State& state) {
  Fixture f;
  if (!f.Make(state)) return;
  panorama::PanoramaProcess& engine = *f.engine;
  const int runs = retouchbench::Sized(5, 1);
  for (auto _ : state) {
    size_t candidates = 0, oursInliers = 0, cvInliers = 0, accepted = 0;
    const auto ms = panoramabench::MedianMsAlternating(
        runs,
        [&] {
          oursInliers = accepted = candidates = 0;
          for (auto& p : f.pairs) {
            int first = 0, second = 0, rounds = 0, dx = 0, dy = 0;
            engine.m_random.Seed(17);
            accepted += engine.ImageVerification(p->pair.get(), 0, first, second, rounds, dx, dy) ? 1 : 0;
            oursInliers += p->pair->vecInliers.size();
            candidates += size_t(p->pair->nMatchCount);
          }
        },
        [&] {
          cvInliers = 0;
          for (auto& p : f.pairs) {
            cv::Mat mask;
            const cv::Mat found = cv::findHomography(p->from, p->to, cv::RANSAC, 2.0, mask, f.hypotheses, 0.995);
            benchmark::DoNotOptimize(found.data);
            cvInliers += mask.empty() ? 0 : size_t(cv::countNonZero(mask));
          }
        });
    state.counters["accepted_ours"] = static_cast<double>(accepted);
    Report(state, f, ms, candidates, oursInliers, cvInliers);
  }
}

void BM_SameHypothesisCount(benchmark::State& state) {
  Fixture f;
  if (!f.Make(state)) return;
  panorama::PanoramaProcess& engine = *f.engine;
  engine.m_nRetryHypothesisCount = 0;  // one round of exactly the count
  constexpr float kThreshold = 2.0f;
  const cv::UsacParams usac = panoramabench::SameCountRansac(f.hypotheses, kThreshold);
  const int runs = retouchbench::Sized(5, 1);
  for (auto _ : state) {
    size_t candidates = 0, oursInliers = 0, cvInliers = 0;
    const auto ms = panoramabench::MedianMsAlternating(
        runs,
        [&] {
          oursInliers = candidates = 0;
          for (auto& p : f.pairs) {
            std::vector<panorama::FeatureMatchInfo*> list;
            for (int i = 0; i < p->pair->nMatchCount; ++i) list.push_back(&p->pair->pMatches[i]);
            const float shorter =
                static_cast<float>(std::min(p->pair->pImage1->nScaledWidth, p->pair->pImage1->nScaledHeight));
            const float loose = std::min(shorter * 0.01f, 5.0f);
            std::vector<panorama::FeatureMatchInfo*> inliers;
            std::vector<int> positions;
            int support = 0;
            float h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            engine.m_random.Seed(17);
            engine.GetMotion(p->pair.get(), list, loose, kThreshold, inliers, support, positions, h, 1, 0);
            oursInliers += inliers.size();
            candidates += list.size();
          }
        },
        [&] {
          cvInliers = 0;
          for (auto& p : f.pairs) {
            cv::Mat mask;
            const cv::Mat found = cv::findHomography(p->from, p->to, mask, usac);
            benchmark::DoNotOptimize(found.data);
            cvInliers += mask.empty() ? 0 : size_t(cv::countNonZero(mask));
          }
        });
    Report(state, f, ms, candidates, oursInliers, cvInliers);
  }
}

BENCHMARK(BM_PairVerification)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameHypothesisCount)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
