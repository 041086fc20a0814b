// The version-4 forward YV12 conversion (ColorConvert::ConvertBGRToYV12) of a
// 12-megapixel BGRA32 picture (4000 x 3000, padded to 4000 x 3008) against
// cv::cvtColor(COLOR_BGRA2YUV_YV12), on one core and on every core (the
// argument: 1, or 0 for all). On one core our body runs as the only worker;
// on all, the converter posts its job (ConvertBGRToYV12MultiThread) to its
// workers on a shared pool of the core count. OpenCV takes the count
// through cv::setNumThreads.
// The two formulas differ (ours full-range JPEG YCbCr with edge padding,
// OpenCV's video-range BT.601), so the outputs are compared on luma only,
// after mapping OpenCV's 16 ... 235 onto 0 ... 255.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "BenchTiming.h"
#include "photo/colour/ColorConvert.h"

using retouchbench::Contender;

namespace {

const int kW = 4000, kH = 3000, kPW = 4000, kPH = 3008;

const cv::Mat& Picture() {
  static const cv::Mat picture = [] {
    cv::Mat m(kH, kW, CV_8UC4);
    cv::RNG random(12);
    random.fill(m, cv::RNG::UNIFORM, 0, 256);
    // Smooth it a little, as a photo is.
    cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);
    return m;
  }();
  return picture;
}

void ForwardYV12(benchmark::State& state) {
  const int threads = state.range(0) == 1 ? 1 : retouchbench::UsableCores();
  const int saved = cv::getNumThreads();
  cv::setNumThreads(threads);
  const cv::Mat& src = Picture();
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  photo::ColorConvert cc;
  cc.SetThreadPool(&pool);
  std::vector<uint8_t> yv12(size_t(kPW) * kPH * 3 / 2);
  cv::Mat cvOut;
  Contender ours, peer;
  for (auto _ : state) {
    ours([&] {
      if (threads == 1)
        cc.ConvertBGRToYV12(yv12.data(), kW, kH, kPW, kPH, src.ptr<uint8_t>(), int(src.step),
                            photo::DENOISE_PIXEL_BGRA32, 0, 1);
      else
        cc.ConvertBGRToYV12MultiThread(yv12.data(), kW, kH, kPW, kPH, src.ptr<uint8_t>(), int(src.step),
                                       photo::DENOISE_PIXEL_BGRA32);
    });
    peer([&] { cv::cvtColor(src, cvOut, cv::COLOR_BGRA2YUV_YV12); });
  }
  cv::Mat oursY(kH, kW, CV_8U, yv12.data(), kPW), cvY;
  cvOut(cv::Rect(0, 0, kW, kH)).convertTo(cvY, CV_8U, 255.0 / 219.0, -16 * 255.0 / 219.0);
  retouchbench::CheckSame(state, "luma", oursY, cvY, 8, 1.5);
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", peer);
  state.counters["ratio"] = retouchbench::Ratio(ours, peer);
  state.counters["threads_ours"] = threads == 1 ? 1 : cc.GetThreadNumber();
  state.counters["threads_opencv"] = cv::getNumThreads();
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", peer);
  cv::setNumThreads(saved);
}

}  // namespace

BENCHMARK(ForwardYV12)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
