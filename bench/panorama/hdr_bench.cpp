// The HDR tone mapping of one photograph, HDR type 1 (0.32 stops, fill light
// 40), on a 6000 x 4000 photo (600 x 400 unless BENCH_FULL is set), against
// the same pipeline built from OpenCV pieces at the caller's thread count:
// sRGB to 16-bit through a 256-entry cv::LUT, the luminance, cv::boxFilter
// at the three radii, a masked 16-bit curve and an exposure curve on
// cv::parallel_for_, and a 65536-entry table back to 8 bits. The light
// analysis runs once, before the timed calls, as the panorama's later calls
// of a photograph do. Counters: each side's median milliseconds, the ratio
// ours / OpenCV, each side's peak memory, and the two outputs' largest and
// mean difference (hdr_maxdiff, hdr_meandiff), reported, not held: the
// OpenCV pipeline is the lighter one. It stays in linear sRGB where ours
// converts to 16-bit linear ProPhoto and back through two 3 x 3 matrices;
// its mask counts the blurred levels a pixel lies below where ours takes
// the mean of three logarithmic differences through a gamma table; its
// lift is one fixed power curve per channel where ours applies the light
// analysis' curve to the largest and middle channel with a per-pixel gain
// in the logarithmic domain, moves the saturation and places the middle
// channel; and its exposure is a plain scaling where ours rolls the
// highlights off and keeps the hue. So the outputs differ by design.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "panorama/hdr/HDRCaller.h"

namespace {

cv::Mat Photo(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  cv::RNG rng(7);
  for (int y = 0; y < h; ++y) {
    auto* row = m.ptr<uint8_t>(y);
    for (int x = 0; x < 3 * w; ++x) {
      const bool sky = y < h / 2;
      row[x] = cv::saturate_cast<uint8_t>((sky ? 200 : 15) + 40.0 * (x / 3) / w + rng.uniform(0, 25));
    }
  }
  return m;
}

void BM_DoHDRAgainstOpenCVPipeline(benchmark::State& state) {
  const int w = retouchbench::Sized(6000, 600), h = retouchbench::Sized(4000, 400);
  panorama::HDRCaller caller;
  const int threads = caller.GetThreadCount();
  cv::setNumThreads(threads);
  const cv::Mat src = Photo(w, h);
  cv::Mat ours = src.clone(), theirs;
  engutil::QvImage* in = engutil::qvCreateImageHeader(engutil::QvSize{w, h}, 8, 3);
  engutil::QvImage* out = engutil::qvCreateImageHeader(engutil::QvSize{w, h}, 8, 3);
  engutil::qvSetImageData(in, src.data, static_cast<int>(src.step));
  engutil::qvSetImageData(out, ours.data, static_cast<int>(ours.step));
  panorama::tagLightInfo info;
  caller.DoHDR(in, out, 0.32f, 40, &info);  // the analysis, once

  cv::Mat toLinear(1, 256, CV_16U);
  for (int i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    toLinear.at<uint16_t>(i) =
        static_cast<uint16_t>(65535.0 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)) + 0.5);
  }
  std::vector<uint8_t> toSRGB(65536);
  std::vector<uint16_t> curve(65536), exposure(65536);
  for (int i = 0; i < 65536; ++i) {
    const double l = i / 65535.0;
    toSRGB[i] = static_cast<uint8_t>(255.0 * (l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055) + 0.5);
    curve[i] = static_cast<uint16_t>(65535.0 * std::pow(l, 0.8) + 0.5);
    exposure[i] = static_cast<uint16_t>(std::min(65535.0, i * std::pow(2.0, 0.32)));
  }
  const panorama::HDRCaller::Geometry g = panorama::HDRCaller::GetGeometry(w, h);

  retouchbench::Contender oursSide, theirsSide;
  for (auto _ : state) {
    oursSide([&] { caller.DoHDR(in, out, 0.32f, 40, &info); });
    theirsSide([&] {
      cv::Mat wide, lum, blurred[3];
      cv::LUT(src, toLinear, wide);
      cv::cvtColor(wide, lum, cv::COLOR_BGR2GRAY);
      for (int k = 0; k < 3; ++k)
        cv::boxFilter(lum, blurred[k], -1, cv::Size(2 * g.nRadius[k] + 1, 2 * g.nRadius[k] + 1));
      theirs.create(h, w, CV_8UC3);
      cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const auto* s = wide.ptr<uint16_t>(y);
          const auto* l = lum.ptr<uint16_t>(y);
          const uint16_t* b[3] = {blurred[0].ptr<uint16_t>(y), blurred[1].ptr<uint16_t>(y),
                                  blurred[2].ptr<uint16_t>(y)};
          auto* d = theirs.ptr<uint8_t>(y);
          for (int x = 0; x < w; ++x) {
            const int darker = (l[x] < b[0][x]) + (l[x] < b[1][x]) + (l[x] < b[2][x]);
            for (int c = 0; c < 3; ++c) {
              const int v = s[3 * x + c];
              const int lifted = v + (curve[v] - v) * darker / 3;
              d[3 * x + c] = toSRGB[exposure[lifted]];
            }
          }
        }
      });
    });
  }
  state.counters["threads"] = threads;
  retouchbench::ReportAgainstOpenCV(state, oursSide, theirsSide);
  retouchbench::CheckSame(state, "hdr", ours, theirs, -1);
  engutil::qvReleaseImageHeader(&in);
  engutil::qvReleaseImageHeader(&out);
}
BENCHMARK(BM_DoHDRAgainstOpenCVPipeline)
    ->Iterations(retouchbench::Iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
