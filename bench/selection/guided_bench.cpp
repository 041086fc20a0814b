// The matting guided filter and the feather against OpenCV, one thread,
// both timed on the same input in the same iteration (run with
// --benchmark_repetitions=5 for medians). Guided: a 4000 x 3000 alpha with
// a photo-like guide, r = 5, eps = 0.01 on the 8-bit scale, against
// cv::ximgproc::guidedFilter on the same grey guide. Feather: radius 2 on
// the same alpha, against the same steps as cv::erode, cv::dilate and
// cv::blur. ratio is ours / OpenCV; below 1 is faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "selection/softmask/GuidedFilter.h"
#include "selection/postprocess/PostProcessing.h"

namespace {

constexpr int kW = 4000, kH = 3000;

// Smooth colour bands with noise, and a blob alpha with hard outlines.
const cv::Mat& Photo() {
  static const cv::Mat photo = [] {
    cv::Mat m(kH, kW, CV_8UC3), noise(kH, kW, CV_8UC3);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        m.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x / 16), uchar(y / 12), uchar((x + y) / 28));
    cv::randn(noise, 0, 12);
    return cv::Mat(m + noise);
  }();
  return photo;
}

const cv::Mat& Alpha() {
  static const cv::Mat alpha = [] {
    cv::Mat a = cv::Mat::zeros(kH, kW, CV_8U);
    for (int i = 0; i < 40; ++i)
      cv::circle(a, cv::Point((i * 997) % kW, (i * 613) % kH), 100 + (i * 37) % 300, cv::Scalar(255), -1);
    return a;
  }();
  return alpha;
}

double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

engutil::QvImage Header(const cv::Mat& m) {
  engutil::QvImage im{};
  im.width = m.cols;
  im.height = m.rows;
  im.depth = 8;
  im.channels = m.channels();
  im.rowStride = int(m.step);
  im.roi = {0, 0, m.cols, m.rows};
  im.imageData = m.data;
  im.externalData = true;
  return im;
}

void Report(benchmark::State& state, double ours, double peer) {
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["opencv_ms"] = peer / n * 1e3;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

void BM_MattingGuidedFilter(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat grey, out(kH, kW, CV_8U), peer;
  cv::transform(Photo(), grey, cv::Matx13f(0.114f, 0.587f, 0.299f));
  engutil::QvImage alpha = Header(Alpha()), colour = Header(Photo()), o = Header(out);
  kelto::MattingGuidedFilter mf;
  mf.m_nRadius = 5;
  mf.m_fEpsilon = 0.01f;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += Seconds([&] { mf.Process(&alpha, &colour, engutil::QvRect{0, 0, kW, kH}, &o); });
    theirs += Seconds([&] { cv::ximgproc::guidedFilter(grey, Alpha(), peer, 5, 0.01); });
    benchmark::DoNotOptimize(out.data);
    benchmark::DoNotOptimize(peer.data);
  }
  Report(state, ours, theirs);
}

void BM_Feather(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat out(kH, kW, CV_8U), peer;
  KT_AlphaImage in{kW, kH, int(Alpha().step), 0, Alpha().data};
  KT_AlphaImage o{kW, kH, int(out.step), 0, out.data};
  kelto::PostProcessing pp;
  const cv::Mat k3 = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  const cv::Mat k9 = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9));
  const cv::Mat k5 = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += Seconds([&] { pp.ApplyFeather(in, o, 2); });
    theirs += Seconds([&] {
      cv::Mat e, band, er, box;
      cv::erode(Alpha(), e, k3, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
      cv::dilate((Alpha() - e) == 255, band, k9, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
      band.setTo(0, Alpha() == 0);
      cv::erode(Alpha(), er, k5, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
      cv::blur(er, box, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
      peer = Alpha().clone();
      box.copyTo(peer, band);
    });
    benchmark::DoNotOptimize(out.data);
    benchmark::DoNotOptimize(peer.data);
  }
  Report(state, ours, theirs);
}

}  // namespace

BENCHMARK(BM_MattingGuidedFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Feather)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
