// A user's stitch of a real photo: three 2400 x 3172 crops of a 5640 x 3172
// photo, side by side with 1,620 columns between their left edges, through
// the engine's slots (the stitch job, then the render of the panorama into
// the host's buffer) against cv::Stitcher::create(PANORAMA)::stitch on the
// same crops, at the engine's thread count on both sides. The stitcher's
// features are made like ours: SIFT of the same rules and number
// (PeerFeatures.h; its default is 500 ORB features) on the crops scaled to
// our working size (its registration resolution set to our working area in
// place of its default 0.6 MP). Its best-of-2-nearest matcher (0.3) drops a
// pair whose confidence passes 3 as two shots of one scene; the crops are
// exact shifts, so with these features every neighbouring pair passes 3
// (about 99 % inliers) and it placed one or two crops of three: here that
// rule alone is off (ExactShiftMatcher). The rest is its defaults (ray
// bundle adjustment, seams found at 0.1 MP, multi-band composition at full
// size).
// Two cases: the crops at full size, and scaled to a third of each side
// (about 2 MP of output), where what a stitch costs whatever the size shows.
// Where BENCH_FULL is not set: the crops at a fifth of each side, one run.
// Medians of 3 runs, the two sides alternating run by run. Counters: each
// side's milliseconds (ours: stitch, render and both), the ratio ours /
// OpenCV, the mean features per crop each side finds (untimed, before the
// runs), both output sizes, OpenCV's status (0 OK) and the crops each side
// placed.
// BM_DefaultStitch: the same job against the stitcher as a user gets it,
// with no setting changed, on the crops at 22 %, 32 % and 45 % of each side
// (1.1, 2.3 and 4.6 MP of input) and at BM_PhotoStitch's 34 % and 100 %
// (16 %, where it still places all three, and one run where BENCH_FULL is
// not set), medians of 5 alternating; the counters as above and the
// input's megapixels.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching.hpp>
#include <opencv2/stitching/detail/matchers.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "BenchSize.h"
#include "EngineObject.h"
#include "MedianMs.h"
#include "PeerFeatures.h"
#include "panorama/tests/StitchHost.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panoramabench::EngineObject;
using panoramabench::Median;
using panoramabench::MsSince;

// The stitcher's default matcher with its confidence kept where the base
// zeroes it for passing 3 (a fit with at least 6 inliers, so that the
// other zero answers stay).
class ExactShiftMatcher : public cv::detail::BestOf2NearestMatcher {
 public:
  ExactShiftMatcher() : cv::detail::BestOf2NearestMatcher(false, 0.3f) {}

 protected:
  void match(const cv::detail::ImageFeatures& a, const cv::detail::ImageFeatures& b,
             cv::detail::MatchesInfo& info) override {
    cv::detail::BestOf2NearestMatcher::match(a, b, info);
    if (info.confidence == 0.0 && !info.H.empty() && info.num_inliers >= 6)
      info.confidence = info.num_inliers / (8.0 + 0.3 * double(info.matches.size()));
  }
};

const char* const kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// The three crops scaled by `scale`, as OpenCV matrices and as the test
// host's images under their paths.
struct Crops {
  std::vector<cv::Mat> mats;
  std::vector<engutil::QvImagePtr> records;
  std::vector<std::string> paths;
};

bool MakeCrops(double scale, Crops& crops) {
  engutil::QvImagePtr photo(engutil::qvLoadImageByCGImage(kPhoto, 3));
  if (!photo) return false;
  const cv::Mat whole(photo->height, photo->width, CV_8UC3, photo->imageData, size_t(photo->rowStride));
  for (int k = 0; k < 3; ++k) {
    cv::Mat crop;
    cv::resize(whole(cv::Rect(1620 * k, 0, 2400, 3172)), crop, cv::Size(), scale, scale, cv::INTER_AREA);
    crops.mats.push_back(crop);
    crops.records.emplace_back(engutil::qvCreateImage(engutil::QvSize{crop.cols, crop.rows}, 8, 3));
    for (int y = 0; y < crop.rows; ++y)
      std::copy(crop.ptr<uchar>(y), crop.ptr<uchar>(y) + 3 * crop.cols,
                crops.records.back()->imageData + size_t(y) * size_t(crops.records.back()->rowStride));
    crops.paths.push_back("crop" + std::to_string(k) + ".jpg");
  }
  return true;
}

// One stitch job and one render of the panorama through the engine's slots.
struct OurRun {
  double stitchMs = 0, renderMs = 0;
  PA_ImageInfo info{};
  size_t placed = 0;
  int threads = 0;
  bool ok = false;
};

OurRun RunOurs(const Crops& crops) {
  OurRun run;
  EngineObject made;
  panotest::StitchHost host;
  for (size_t k = 0; k < crops.paths.size(); ++k) host.Serve(crops.paths[k], crops.records[k].get());
  if (!made.object || !host.Attach(made.object)) return run;
  auto& engine = *static_cast<panorama::PanoramaProcess*>(made.object);
  run.threads = engine.ShareCount();
  auto start = std::chrono::steady_clock::now();
  const bool stitched =
      panotest::StitchHost::Stitch(made.object, crops.paths) && host.WaitForEnd() == PA_THREAD_END_STITCH;
  engine.WaitForJob();
  run.stitchMs = MsSince(start);
  int32_t count = 0;
  made.object->GetNumberOfPanorama(&count);
  if (!stitched || count < 1 || made.object->GetPanoramaImageInfo(0, &run.info) != S_OK) return run;
  std::vector<unsigned char> pixels(size_t(run.info.stride) * size_t(run.info.height));
  PA_Image target{run.info.width, run.info.height, 3, run.info.stride, PA_FORMAT_BGR24, pixels.data()};
  start = std::chrono::steady_clock::now();
  run.ok = made.object->Render(0, target) == S_OK && host.WaitForEnd() == PA_THREAD_END_RENDER;
  engine.WaitForJob();
  run.renderMs = MsSince(start);
  run.placed = engine.m_vecRenderState.empty() ? 0 : engine.m_vecRenderState[0]->vecRenderInfo.size();
  made.object->EndProductionStitch();
  return run;
}

// `runs` turns of our run and the stitcher's on `crops`, the side that goes
// first taking turns, at our thread count, the stitcher set up by `setUp`;
// then the counters both cases report: ours, the peer's, the ratio (none
// for a failed OpenCV stitch), the output sizes, OpenCV's status and the
// crops each side placed.
template <typename SetUp>
void AlternateAndReport(benchmark::State& state, const Crops& crops, int runs, SetUp&& setUp) {
  std::vector<OurRun> ours;
  std::vector<double> opencvMs;
  size_t placedOpenCv = 0;
  cv::Stitcher::Status status = cv::Stitcher::ERR_NEED_MORE_IMGS;
  cv::Mat pano;
  for (auto _ : state) {
    for (int r = 0; r < runs; ++r) {
      for (int side = 0; side < 2; ++side) {
        if ((side == 0) == (r % 2 == 0)) {
          ours.push_back(RunOurs(crops));
          continue;
        }
        if (!ours.empty() && ours.back().threads > 0) cv::setNumThreads(ours.back().threads);
        cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
        setUp(*stitcher);
        const auto start = std::chrono::steady_clock::now();
        status = stitcher->stitch(crops.mats, pano);
        opencvMs.push_back(MsSince(start));
        placedOpenCv = stitcher->component().size();
      }
    }
  }
  std::vector<double> stitchMs, renderMs;
  bool failed = ours.empty();
  for (const OurRun& run : ours) {
    stitchMs.push_back(run.stitchMs);
    renderMs.push_back(run.renderMs);
    failed = failed || !run.ok;
  }
  if (failed) state.SkipWithError("the stitch or render job failed");
  const double stitch = Median(stitchMs), render = Median(renderMs), opencv = Median(opencvMs);
  const OurRun last = ours.empty() ? OurRun() : ours.back();
  state.counters["threads"] = last.threads;
  state.counters["ms_ours_stitch"] = stitch;
  state.counters["ms_ours_render"] = render;
  state.counters["ms_ours"] = stitch + render;
  state.counters["ms_opencv"] = opencv;
  state.counters["ratio"] = opencv > 0 && status == cv::Stitcher::OK ? (stitch + render) / opencv : 0;
  state.counters["output_ours"] = double(last.info.width) * last.info.height;
  state.counters["output_opencv"] = double(pano.cols) * pano.rows;
  state.counters["opencv_status"] = static_cast<double>(status);
  state.counters["placed_ours"] = double(last.placed);
  state.counters["placed_opencv"] = double(placedOpenCv);
}

void BM_PhotoStitch(benchmark::State& state) {
  // Per cent of each side.
  const double scale = double(state.range(0)) / 100.0;
  Crops crops;
  if (!MakeCrops(scale, crops)) {
    state.SkipWithError("no photo");
    return;
  }
  // Features per crop each side at our working size, the peer's cap from
  // ours.
  const int32_t featureSize = panorama::kBatchTuning.nFeatureImageSize;
  int64_t oursFound = 0;
  for (const engutil::QvImagePtr& record : crops.records)
    oursFound += panoramabench::OurFeatureCount(record.get(), featureSize);
  const int cap = panoramabench::MeanCount(oursFound, int64_t(crops.records.size()));
  int workingWidth = crops.mats[0].cols, workingHeight = crops.mats[0].rows;
  engutil::tq_NeedScale2(workingWidth, workingHeight, featureSize, featureSize);
  const double registration = double(workingWidth) * workingHeight / 1e6;
  const int64_t theirsFound =
      panoramabench::PeerFeatureCount(panoramabench::MatchedSift(cap), crops.mats, registration);
  AlternateAndReport(state, crops, retouchbench::Sized(3, 1), [&](cv::Stitcher& stitcher) {
    stitcher.setFeaturesFinder(panoramabench::MatchedSift(cap));
    stitcher.setRegistrationResol(registration);
    stitcher.setFeaturesMatcher(cv::makePtr<ExactShiftMatcher>());
  });
  state.counters["features_ours"] = double(oursFound) / double(crops.records.size());
  state.counters["features_opencv"] = double(theirsFound) / double(crops.mats.size());
}

// The same stitch and render against the stitcher a user gets with no
// settings at all: cv::Stitcher::create(PANORAMA)::stitch (500 ORB features
// a crop registered at 0.6 MP, best-of-2-nearest matching, ray bundle
// adjustment, seams at 0.1 MP, multi-band composition at full size). The
// argument is per cent of each crop's side; the input megapixels of the
// three crops are a counter.
void BM_DefaultStitch(benchmark::State& state) {
  const double scale = double(state.range(0)) / 100.0;
  Crops crops;
  if (!MakeCrops(scale, crops)) {
    state.SkipWithError("no photo");
    return;
  }
  double input = 0;
  for (const cv::Mat& m : crops.mats) input += double(m.total()) / 1e6;
  AlternateAndReport(state, crops, retouchbench::Sized(5, 1), [](cv::Stitcher&) {});
  state.counters["input_mp"] = input;
}

BENCHMARK(BM_PhotoStitch)
    ->Apply([](benchmark::internal::Benchmark* b) {
      if (retouchbench::FullSize()) {
        b->Arg(100);
        b->Arg(34);
      } else {
        b->Arg(20);
      }
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 22 %, 32 % and 45 % of each side: 1.1, 2.3 and 4.6 MP of input; and
// BM_PhotoStitch's two sizes, so that each tuned figure has its default one.
BENCHMARK(BM_DefaultStitch)
    ->Apply([](benchmark::internal::Benchmark* b) {
      if (retouchbench::FullSize()) {
        b->Arg(22);
        b->Arg(32);
        b->Arg(45);
        b->Arg(34);
        b->Arg(100);
      } else {
        b->Arg(16);
      }
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
