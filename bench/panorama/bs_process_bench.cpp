// The burst-shot process stage (DoBurstShotProcess: the background rebuild,
// every record's cut-out and the output crop) on a five-frame burst against
// the sum of its OpenCV counterparts per object: cv::absdiff and
// cv::threshold for the difference map, cv::morphologyEx (opening, then
// closing), cv::connectedComponents and cv::grabCut (GC_INIT_WITH_MASK, 3
// iterations) seeded from that mask, at the engine's thread count both
// sides. Frames are a photo of 1600 x 1200 where BENCH_FULL is set, else
// 320 x 240, aligned by the identity, with a textured disc at its own place
// in each. Counters: the median milliseconds and peak memory of each side
// and their time ratio ours / OpenCV.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "BenchTiming.h"
#include "MatImage.h"
#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

constexpr int kFrames = 5;
constexpr int kBase = 2;

void BM_ProcessStageAgainstOpenCv(benchmark::State& state) {
  const int W = retouchbench::Sized(1600, 320), H = retouchbench::Sized(1200, 240);
  cv::Mat photo = cv::imread("/usr/share/backgrounds/mate/nature/GreenMeadow.jpg", cv::IMREAD_COLOR);
  if (photo.empty()) {
    state.SkipWithError("no photo");
    return;
  }
  cv::Mat plate;
  cv::resize(photo, plate, cv::Size(W, H), 0, 0, cv::INTER_AREA);
  const int radius = H / 8;
  std::vector<cv::Mat> frames;
  std::vector<cv::Rect> boxes;
  for (int k = 0; k < kFrames; ++k) {
    cv::Mat frame = plate.clone();
    const cv::Point centre(W * (k + 1) / (kFrames + 1), H / 2);
    cv::circle(frame, centre, radius, cv::Scalar(220, 40, 230), cv::FILLED);
    for (int s = 0; s < 4; ++s)
      cv::circle(frame, centre + cv::Point(radius / 3 - s * radius / 5, radius / 4), radius / 6,
                 cv::Scalar(20, 200, 30), cv::FILLED);
    frames.push_back(frame);
    boxes.emplace_back(centre.x - radius - 2, centre.y - radius - 2, 2 * radius + 5, 2 * radius + 5);
  }

  auto engine = std::make_unique<panorama::PanoramaProcess>();
  panorama::PanoramaProcess& o = *engine;
  const int threads = std::max(o.m_nThreadCount, 1);
  cv::setNumThreads(threads);
  o.m_threadPool.CreateThread(threads, threads);
  o.m_nWorkWidth = W;
  o.m_nWorkHeight = H;
  o.m_nBaseFrameId = kBase;
  const cv::Rect& baseBox = boxes[kBase];
  o.m_rcBaseObject = engutil::QvRect{baseBox.x, baseBox.y, baseBox.width, baseBox.height};
  std::vector<Burst_Shot_Object_Info> entries(kFrames);
  for (int k = 0; k < kFrames; ++k) {
    auto* info = new panorama::ImageInfo(k, W, H, false, 0);
    info->pSIFTImage = panoramabench::CopyToQvImage(frames[size_t(k)]);
    o.m_vImages.push_back(info);
    panorama::BSObjectSegmentationData record;
    record.nBaseFrameId = kBase;
    record.nFrameId = k;
    const cv::Rect& b = boxes[size_t(k)];
    record.rcBaseObject = record.rcFrameObject = engutil::QvRect{b.x, b.y, b.width, b.height};
    record.fFillRatio = 0.8f;
    record.bSelected = 1;
    o.m_vecSegmentationData.push_back(record);
  }
  Burst_Shot_Process_Data request{nullptr, entries.data(), kFrames, nullptr, kBase};
  o.m_pBSProcessData = &request;

  const int opening = 2 * panorama::GetOpeningRadius(W, H) + 1;
  const int closing = 2 * panorama::GetClosingRadius(W, H) + 1;
  const cv::Mat openKernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(opening, opening));
  const cv::Mat closeKernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(closing, closing));
  retouchbench::Contender ours, theirs;
  bool done = true;
  for (auto _ : state) {
    ours([&] { done = o.DoBurstShotProcess() && done; });
    theirs([&] {
      for (int k = 0; k < kFrames; ++k) {
        cv::Mat diff, grey, fg, labels;
        cv::absdiff(frames[size_t(k)], plate, diff);
        cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, fg, 30, 255, cv::THRESH_BINARY);
        cv::morphologyEx(fg, fg, cv::MORPH_OPEN, openKernel);
        cv::morphologyEx(fg, fg, cv::MORPH_CLOSE, closeKernel);
        cv::connectedComponents(fg, labels, 8, CV_32S);
        cv::Mat mask(H, W, CV_8UC1, cv::Scalar(cv::GC_BGD));
        mask(boxes[size_t(k)]).setTo(cv::Scalar(cv::GC_PR_BGD));
        mask.setTo(cv::Scalar(cv::GC_PR_FGD), fg);
        cv::Mat bgModel, fgModel;
        cv::grabCut(frames[size_t(k)], mask, boxes[size_t(k)], bgModel, fgModel, 3, cv::GC_INIT_WITH_MASK);
      }
    });
  }
  if (!done) state.SkipWithError("the process stage failed");
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  state.counters["threads"] = threads;
}
BENCHMARK(BM_ProcessStageAgainstOpenCv)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
