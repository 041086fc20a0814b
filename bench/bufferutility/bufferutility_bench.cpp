// Each benchmark runs one operation of ours and OpenCV's equivalent on the
// same 24-megapixel input in the same iteration and reports both times and
// their ratio (ours / OpenCV; below 1 is faster). The argument is the thread
// count: 1, or 0 for every core, applied to both through cv::setNumThreads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ImagePrimitives.h"
#include "PixelCompose.h"
#include "PixelConvert.h"
#include "PixelGeometry.h"

namespace {

constexpr int kW = 6000, kH = 4000;

cv::Mat Random(int type) {
  cv::Mat m(kH, kW, type);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(type == CV_16UC4 ? 65535 : 255));
  return m;
}

vxbu::PixelView View(cv::Mat& m) {
  return vxbu::PixelView::Packed(m.data, m.cols, m.rows, int(m.elemSize()));
}

void Compare(benchmark::State& state, const std::function<void()>& ours,
             const std::function<void()>& theirs) {
  const int threads = int(state.range(0));
  cv::setNumThreads(threads ? 1 : -1);
  using Clock = std::chrono::steady_clock;
  double oursSec = 0, theirsSec = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    theirs();
    auto t2 = Clock::now();
    oursSec += std::chrono::duration<double>(t1 - t0).count();
    theirsSec += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = oursSec / n * 1e3;
  state.counters["opencv_ms"] = theirsSec / n * 1e3;
  state.counters["ratio"] = theirsSec > 0 ? oursSec / theirsSec : 0;
  cv::setNumThreads(-1);
}

void BM_Mirror(benchmark::State& state) {
  cv::Mat src = Random(CV_8UC4), a(kH, kW, CV_8UC4), b(kH, kW, CV_8UC4);
  Compare(state,
          [&] { ippiMirror_8u_C4R(src.data, int(src.step), a.data, int(a.step), {kW, kH}, ippAxsVertical); },
          [&] { cv::flip(src, b, 1); });
}

void BM_QuarterTurn(benchmark::State& state) {
  cv::Mat src = Random(CV_8UC4), a(kW, kH, CV_8UC4), b;
  Compare(state, [&] { vxbu::QuarterTurn(View(src), View(a), 1); },
          [&] { cv::rotate(src, b, cv::ROTATE_90_COUNTERCLOCKWISE); });
}

void BM_Rotate30(benchmark::State& state) {
  cv::Mat src = Random(CV_8UC4), a(kH, kW, CV_8UC4), b;
  double xs, ys;
  ippiGetRotateShift((kW - 1) * 0.5, (kH - 1) * 0.5, 30.0, &xs, &ys);
  const cv::Mat m = cv::getRotationMatrix2D({(kW - 1) * 0.5f, (kH - 1) * 0.5f}, 30.0, 1.0);
  Compare(state,
          [&] {
            ippiRotate_8u_C4R(src.data, {kW, kH}, int(src.step), {0, 0, kW, kH}, a.data,
                              int(a.step), {0, 0, kW, kH}, 30.0, xs, ys,
                              IPPI_INTER_LINEAR | IPPI_SMOOTH_EDGE);
          },
          [&] { cv::warpAffine(src, b, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT); });
}

void BM_DepthTo16(benchmark::State& state) {
  cv::Mat src = Random(CV_8UC4), a(kH, kW, CV_16UC4), b;
  Compare(state, [&] { vxbu::ConvertPixels(View(src), View(a)); },
          [&] { src.convertTo(b, CV_16U, 256.0); });
}

void BM_BgrToBgra(benchmark::State& state) {
  cv::Mat src = Random(CV_8UC3), a(kH, kW, CV_8UC4), b;
  Compare(state, [&] { vxbu::ConvertPixels(View(src), View(a)); },
          [&] { cv::cvtColor(src, b, cv::COLOR_BGR2BGRA); });
}

void BM_Compose(benchmark::State& state) {
  cv::Mat src = Random(CV_8UC4), target = Random(CV_8UC4), a = target.clone(), b;
  // OpenCV's form of the same blend: effective alpha a = A × k >> 8, then
  // t × (255 - a) + s × a, shifted by 8, on each colour channel.
  const double k = 0.5 * 255.0;
  Compare(state, [&] { vxbu::ComposePicture(View(a), View(src), 0, 0, 0.5, 1); },
          [&] {
            std::vector<cv::Mat> s, t;
            cv::split(src, s);
            cv::split(target, t);
            cv::Mat alpha, inverse;
            s[3].convertTo(alpha, CV_16U, std::floor(k) / 256.0);
            cv::subtract(cv::Scalar::all(255), alpha, inverse, cv::noArray(), CV_16U);
            for (int c = 0; c < 3; ++c) {
              cv::Mat ts, ss;
              cv::multiply(t[c], inverse, ts, 1.0, CV_16U);
              cv::multiply(s[c], alpha, ss, 1.0, CV_16U);
              cv::add(ts, ss, ts);
              ts.convertTo(t[c], CV_8U, 1.0 / 256.0);
            }
            cv::merge(t, b);
          });
}

}  // namespace

BENCHMARK(BM_Mirror)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuarterTurn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate30)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DepthTo16)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BgrToBgra)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compose)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
