// The grab-cut against OpenCV's cv::grabCut on the segmentation test
// picture: a 320 x 240 textured disc on a textured background whose colour
// ranges overlap by a tenth, marked as the engine's callers mark it (the
// disc's inner 60 % certain foreground, a band to 1.3 radii unknown, the
// rest outside). cv::grabCut starts from the same marks as a mask (inner
// part definite foreground, band probable foreground, the rest definite
// background) and runs the same three iterations. Ours runs on the engine's
// pool with its matting finish and coarse-to-fine cuts; cv::grabCut on one
// thread.
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, each side's IoU with the true disc, the worker counts, and
// peak memory per call.
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "engutil/tests/segmentation/GrabcutTestKit.h"
#include "engutil/segmentation/Grabcut.h"
#include "engutil/host/CpuCount.h"
#include "engutil/threads/PThreadTool.h"

using retouchbench::Contender;

namespace {

constexpr int kWidth = 320, kHeight = 240, kIterations = 3;
constexpr float kRadius = 70, kInner = 0.6f, kUnknown = 1.3f;

double IoU(const std::vector<uint8_t>& found) {
  int both = 0, either = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool truth = grabcut_kit::InDisc(kWidth, kHeight, kRadius, x, y), on = found[y * kWidth + x] != 0;
      both += truth && on;
      either += truth || on;
    }
  return either ? double(both) / double(either) : 1.0;
}

void BM_Grabcut(benchmark::State& state) {
  auto info = grabcut_kit::MakeDiscPicture(kWidth, kHeight, kRadius, 21);
  cv::Mat picture(kHeight, kWidth, CV_8UC3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* px = info->bytes.data() + size_t(y) * info->stride + 4 * size_t(x);
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(px[0], px[1], px[2]);
    }
  cv::Mat marks(kHeight, kWidth, CV_8UC1, cv::Scalar(cv::GC_BGD));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (grabcut_kit::InDisc(kWidth, kHeight, kRadius * kUnknown, x, y)) marks.at<uint8_t>(y, x) = cv::GC_PR_FGD;
      if (grabcut_kit::InDisc(kWidth, kHeight, kRadius * kInner, x, y)) marks.at<uint8_t>(y, x) = cv::GC_FGD;
    }

  engutil::PThreadPool pool;
  pool.CreateThread(engutil::g_cpu_count.GetSuggestedThreadNumber(), 0);
  engutil::Grabcut cut;
  cut.SetThreadPool(&pool);
  cv::setNumThreads(1);
  std::vector<uint8_t> ours(size_t(kWidth) * kHeight), theirs(ours.size());
  Contender oursSide, theirsSide;
  for (auto _ : state) {
    oursSide([&] {
      cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
      grabcut_kit::MarkDisc(cut, kRadius, kInner, kUnknown);
      cut.ProcessGrabcut(kIterations, true);
      cut.GetSegmentationResult(ours.data(), kWidth, kHeight, kWidth);
    });
    theirsSide([&] {
      cv::Mat mask = marks.clone(), bgModel, fgModel;
      cv::grabCut(picture, mask, cv::Rect(), bgModel, fgModel, kIterations, cv::GC_INIT_WITH_MASK);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const uint8_t v = mask.at<uint8_t>(y, x);
          theirs[size_t(y) * kWidth + x] = (v == cv::GC_FGD || v == cv::GC_PR_FGD) ? 255 : 0;
        }
    });
  }
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "opencv", theirsSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, theirsSide);
  state.counters["iou_ours"] = IoU(ours);
  state.counters["iou_opencv"] = IoU(theirs);
  state.counters["threads_ours"] = cut.m_nThreadCount;
  state.counters["threads_opencv"] = 1;
  retouchbench::ReportPeak(state, "ours", oursSide);
  retouchbench::ReportPeak(state, "opencv", theirsSide);
}

BENCHMARK(BM_Grabcut)->Iterations(retouchbench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
