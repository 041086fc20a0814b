// The skin mask's feathering and the corner picker: FilterBox with radius 8
// on a 4000 x 3000 mask against cv::blur, and qvGoodFeaturesToTrack on the
// whole of a 4000 x 3000 picture against cv::goodFeaturesToTrack with the
// same quality, distance and count, each on one core.
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "BenchCommon.h"
#include "engutil/features/CornerFeatures.h"
#include "engutil/smoothing/SumImageBoxFilter.h"

namespace {

using namespace engutil;
using engutil_bench::Compare;
using engutil_bench::Random;
using engutil_bench::View;

constexpr int kW = 4000, kH = 3000, kRadius = 8;

void BM_FilterBox(benchmark::State& state) {
  // The caller's border: the mask with kRadius replicated pixels around it.
  const QvImagePtr noise = Random(kW, kH, 1);
  cv::Mat mask;
  cv::threshold(View(noise.get()), mask, 127, 255, cv::THRESH_BINARY);
  cv::Mat padded;
  cv::copyMakeBorder(mask, padded, kRadius, kRadius, kRadius, kRadius, cv::BORDER_REPLICATE);
  cv::Mat ours(kH, kW, CV_8UC1), peer(kH, kW, CV_8UC1);
  std::vector<int32_t> table(size_t(kW + 2 * kRadius + 1) * size_t(kH + 2 * kRadius + 1));
  SumImageBoxFilter filter;
  Compare(
      state,
      [&] {
        filter.FilterBox(padded.ptr(kRadius) + kRadius, int(padded.step), ours.ptr(), int(ours.step), kW, kH,
                         kRadius, table.data());
      },
      [&] { cv::blur(mask, peer, cv::Size(2 * kRadius + 1, 2 * kRadius + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE); });
}

void BM_GoodFeatures(benchmark::State& state) {
  const QvImagePtr noise = Random(kW / 8, kH / 8, 1);
  QvImagePtr picture(qvCreateImage(QvSize{kW, kH}, 8, 1));
  cv::Mat view = View(picture.get());
  cv::resize(View(noise.get()), view, view.size(), 0, 0, cv::INTER_LINEAR);
  QvImagePtr response(qvCreateImage(QvSize{kW, kH}, 32, 1)), dilated(qvCreateImage(QvSize{kW, kH}, 32, 1));
  std::vector<unsigned char> buffer(size_t(kW) * 16);
  const int count = 500;
  const float quality = 0.01f, distance = 10;
  std::vector<QvPoint> corners;
  std::vector<cv::Point2f> peer;
  Compare(
      state,
      [&] {
        benchmark::DoNotOptimize(qvGoodFeaturesToTrack(picture.get(), corners, count, quality, distance, nullptr,
                                                       response.get(), dilated.get(), buffer.data(), false));
      },
      [&] { cv::goodFeaturesToTrack(view, peer, count, quality, distance); });
}

}  // namespace

BENCHMARK(BM_FilterBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoodFeatures)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
