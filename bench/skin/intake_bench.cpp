// The skin engine's 16-bit ProPhoto intake into 8-bit sRGB and its BGRA to
// YCbCr conversion against OpenCV doing the same kind of work on the same
// picture in the same iteration, at the same thread count (1 and every
// core): the intake against cv::transform with the colour matrix, the
// 8-bit narrowing and a cv::LUT gamma; the YCbCr conversion against
// cv::cvtColor. The intake runs on the calling thread in the engine, so its
// peer gets one thread too. ratio is ours / OpenCV; below 1 is faster. A
// 24-megapixel picture with BENCH_FULL set, else the smoke size.
#include <benchmark/benchmark.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "SkinBench.h"

namespace {

using skin::SkinBeautify;

int W() { return retouchbench::PictureWidth(); }
int H() { return retouchbench::PictureHeight(); }

// Smooth colour ramps with noise, 16-bit BGRA.
const cv::Mat& Photo16() {
  static const cv::Mat photo = [] {
    cv::Mat m(H(), W(), CV_16UC4), noise(H(), W(), CV_16UC4);
    for (int y = 0; y < H(); ++y)
      for (int x = 0; x < W(); ++x)
        m.at<cv::Vec4w>(y, x) = cv::Vec4w(ushort(x * 60000 / W()), ushort(y * 60000 / H()),
                                          ushort((x + y) * 30000 / (W() + H())), 65535);
    cv::randn(noise, 0, 800);
    return cv::Mat(m + noise);
  }();
  return photo;
}

void BM_Intake16To8(benchmark::State& state) {
  cv::setNumThreads(1);
  auto engine = skinbench::Engine(1);
  const cv::Mat& src = Photo16();
  engutil::QvImagePtr dst(engutil::qvCreateImage({W(), H()}, 8, 4));
  const FY_Image image{W(), H(), int(src.step), 0, src.data};
  // The same matrix (columns B, G, R; alpha kept) and the sRGB curve.
  const cv::Matx44f m(9468 / 8192.f, -1151 / 8192.f, -125 / 8192.f, 0, -304 / 8192.f, 10232 / 8192.f,
                      -1736 / 8192.f, 0, -2157 / 8192.f, -6496 / 8192.f, 16845 / 8192.f, 0, 0, 0, 0, 1);
  cv::Mat lut(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) {
    const double l = i / 255.0;
    const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    lut.at<uchar>(i) = cv::saturate_cast<uchar>(255 * e);
  }
  cv::Mat linear, narrow, peer;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += skinbench::Seconds([&] { engine->InputFYImageToQvImage(image, dst.get()); });
    theirs += skinbench::Seconds([&] {
      cv::transform(src, linear, m);
      linear.convertTo(narrow, CV_8U, 1.0 / 257);
      cv::LUT(narrow, lut, peer);
    });
    benchmark::DoNotOptimize(dst->imageData);
    benchmark::DoNotOptimize(peer.data);
  }
  skinbench::Report(state, ours, theirs, 1);
}

void BM_BGRAToYCbCr(benchmark::State& state) {
  const int threads = skinbench::Threads(state);
  cv::setNumThreads(threads);
  auto engine = skinbench::Engine(threads);
  const FY_Image image{W(), H(), int(Photo16().step), 0, Photo16().data};
  engutil::QvImagePtr bgra(engutil::qvCreateImage({W(), H()}, 8, 4)), ycc(engutil::qvCreateImage({W(), H()}, 8, 4));
  engine->InputFYImageToQvImage(image, bgra.get());
  const cv::Mat src(H(), W(), CV_8UC4, bgra->imageData, size_t(bgra->rowStride));
  cv::Mat peer;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += skinbench::Seconds([&] { engine->BGRAToYCbCr(bgra.get(), ycc.get()); });
    theirs += skinbench::Seconds([&] { cv::cvtColor(src, peer, cv::COLOR_BGR2YCrCb); });
    benchmark::DoNotOptimize(ycc->imageData);
    benchmark::DoNotOptimize(peer.data);
  }
  skinbench::Report(state, ours, theirs, threads);
}

}  // namespace

BENCHMARK(BM_Intake16To8)->Unit(benchmark::kMillisecond);
// 1: one thread; 0: every core.
BENCHMARK(BM_BGRAToYCbCr)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
