// The burst-shot alignment against OpenCV on the five-frame photo burst of
// the alignment tests (400 x 300 frames of one photo, up to 6 pixels apart,
// a disc moving across): BSImageAlignment (matching on the engine's
// workers, verification with 7000 hypotheses, 1000 unless BENCH_FULL is
// set) against, per frame, cv::FlannBasedMatcher::knnMatch (k = 2, one
// tree, 64 checks, the same ratio and distance rules) and cv::findHomography
// (RANSAC, maxIters the same count, threshold 2) at the same thread count.
// Both sides start from the same features, descriptors and k-d trees, made
// beforehand and not timed. Counters: milliseconds on each side (medians of
// 5 runs; 1 in the smoke pass) and the ratio ours / OpenCV.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchSize.h"
#include "panorama/tests/BurstPhotoFixture.h"
#include "panorama/tests/BurstShotHost.h"
#include "MedianMs.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

const std::vector<bstest::BurstFrameSpec> kBurst = {
    {6, 6, 80, 150}, {4, 2, 140, 150}, {0, 0, 200, 150}, {2, 5, 260, 150}, {5, 3, 320, 150}};
constexpr int kBase = 2;

cv::Mat Rows(const panorama::ImageInfo& image) {
  const panorama::DescriptorMatrix& m = *image.pDescriptors;
  cv::Mat out(static_cast<int>(m.rows), panorama::kDescriptorLength, CV_32F);
  for (size_t r = 0; r < m.rows; ++r) std::memcpy(out.ptr<float>(int(r)), m[r], panorama::kDescriptorLength * 4);
  return out;
}

struct Frame {
  cv::Mat descriptors;
  std::vector<cv::Point2f> points;
};

void BM_BurstAlignment(benchmark::State& state) {
  bstest::PhotoBurst burst;
  if (!burst.Load(kBurst)) {
    state.SkipWithError("the burst photo cannot be read");
    return;
  }
  IPanorama* object = nullptr;
  if (panorama::CreatePanoramaObject(&object) != S_OK) {
    state.SkipWithError("no engine object");
    return;
  }
  auto& engine = *static_cast<panorama::PanoramaProcess*>(object);
  bstest::Host host;
  bstest::FrameList frames(burst.Names(), kBase, bstest::PhotoBurst::Subject(kBurst[kBase]));
  const int runs = retouchbench::Sized(5, 1);
  const int hypotheses = retouchbench::Sized(7000, 1000);
  const int threads = engine.ShareCount();
  const int saved = cv::getNumThreads();
  cv::setNumThreads(threads);
  engine.BSInitialize(&burst, &bstest::PhotoBurst::Pixels, &bstest::PhotoBurst::Size, &host, &bstest::Host::Notify,
                      &host, &bstest::Host::Progress);
  // A fresh run with the frames' features, as the analysis leaves them
  // before alignment.
  auto prepare = [&] {
    engine.BSEndProduction();
    engine.BSStartProduction();
    engine.m_nHypothesisCount = hypotheses;
    engine.m_nRetryHypothesisCount = hypotheses;
    return engine.BSSetProcessData(frames.data) == S_OK && engine.BSFeatureExtraction();
  };
  for (auto _ : state) {
    if (!prepare()) {
      state.SkipWithError("the frames give no features");
      break;
    }
    std::vector<Frame> opencv;
    for (const panorama::ImageInfo* info : engine.m_vImages) {
      Frame f;
      f.descriptors = Rows(*info);
      for (const panorama::FeaturePoint* p : info->vecFeatures) f.points.emplace_back(p->fX, p->fY);
      opencv.push_back(std::move(f));
    }
    size_t accepted = 0;
    std::vector<double> ours;
    for (int r = 0; r < runs; ++r) {
      if (r > 0 && !prepare()) break;
      ours.push_back(panoramabench::MedianMs(1, [&] { engine.BSImageAlignment(); }));
      accepted = engine.m_vVerifiedMatchings.size();
    }
    std::sort(ours.begin(), ours.end());

    // The trees are built beforehand on both sides (ours with the features).
    std::vector<std::unique_ptr<cv::FlannBasedMatcher>> matchers;
    for (const Frame& f : opencv) {
      matchers.push_back(std::make_unique<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::KDTreeIndexParams>(1),
                                                                 cv::makePtr<cv::flann::SearchParams>(64)));
      matchers.back()->add(std::vector<cv::Mat>{f.descriptors});
      matchers.back()->train();
    }
    const engutil::QvRect subject = engine.m_rcBaseObject;
    size_t cvAccepted = 0;
    const double cvMs = panoramabench::MedianMs(runs, [&] {
      cvAccepted = 0;
      const Frame& base = opencv[kBase];
      for (size_t i = 0; i < opencv.size(); ++i) {
        if (int(i) == kBase) continue;
        std::vector<std::vector<cv::DMatch>> knn;
        matchers[i]->knnMatch(base.descriptors, knn, 2);
        std::vector<cv::Point2f> from, to;
        for (const std::vector<cv::DMatch>& m : knn) {
          if (m.size() < 2) continue;
          const float d0 = m[0].distance * m[0].distance, d1 = m[1].distance * m[1].distance;
          if (!(d0 < 0.333f && (d1 == 0.0f ? 1.0f : d0 / d1) < 0.6f)) continue;
          const cv::Point2f& p = base.points[size_t(m[0].queryIdx)];
          if (panorama::PanoramaProcess::BSIsInsideRect(p.x, p.y, subject)) continue;
          from.push_back(p);
          to.push_back(opencv[i].points[size_t(m[0].trainIdx)]);
        }
        if (from.size() < 4) continue;
        cv::Mat mask;
        const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 2.0, mask, hypotheses, 0.999999);
        if (!h.empty() && cv::countNonZero(mask) >= 16) ++cvAccepted;
      }
    });
    const double oursMs = ours.empty() ? 0.0 : ours[ours.size() / 2];
    state.counters["frames_accepted_ours"] = static_cast<double>(accepted);
    state.counters["frames_accepted_opencv"] = static_cast<double>(cvAccepted);
    state.counters["align_ms_ours"] = oursMs;
    state.counters["align_ms_opencv"] = cvMs;
    // RANSAC stops once its confidence is reached, well before maxIters on
    // these nearly outlier-free frames: the ratio is a strict one.
    state.counters["ratio"] = cvMs > 0 ? oursMs / cvMs : 0;
    state.counters["threads"] = threads;
  }
  engine.BSEndProduction();
  cv::setNumThreads(saved);
  panorama::ReleasePanoramaObject(&object);
}

BENCHMARK(BM_BurstAlignment)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
