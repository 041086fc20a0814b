// A 24-megapixel 16-bit HSL adjustment of a photo-like picture (hue, saturation and luminance of
// every band and vibrancy) against OpenCV's nearest round trip: cvtColor to
// HSV and back with a per-channel LUT between, on 8 bits, and the same
// round trip in forEach on 16 bits (OpenCV's cvtColor has no 16-bit HSV).
// The argument is the thread count: 1, or 0 for every core; the counters
// give the times, their ratio (ours / OpenCV's 16-bit round trip) and each
// side's peak memory per call.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "HslTestSetting.h"
#include "KitBench.h"
#include "PhotoLikePicture.h"
#include "retouch/common/FastHSV.h"

using retouchbench::Contender;
using retouchbench::UseThreads;

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();

void HslAdjustment(benchmark::State& state) {
  UseThreads(state, static_cast<int>(state.range(0)));
  const cv::Mat picture = retouchbench::PhotoLikePicture(kW, kH);
  cv::Mat work = picture.clone();
  tagPixelBuffer buffer;
  buffer.pBuffer = work.ptr<PIXEL>();
  buffer.nWidth = kW;
  buffer.nHeight = kH;
  buffer.nStride = static_cast<int>(work.step1());
  buffer.nChannelBoundary = 65535;
  CHSVSetting setting = EverySlider();
  CHSVColorControl control;
  CHSVData data;
  if (control.GenerateEffectData(&setting, &data) != S_OK) state.SkipWithError("generation failed");

  cv::Mat picture8, hsv8;
  cv::cvtColor(picture, picture8, cv::COLOR_BGRA2BGR);
  picture8.convertTo(picture8, CV_8U, 1.0 / 257);
  cv::Mat lut(1, 256, CV_8UC3);
  for (int i = 0; i < 256; ++i) lut.at<cv::Vec3b>(i) = cv::Vec3b(i, 255 - i, i / 2);
  std::vector<uint32_t> table(36001);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint32_t>((i * 7) % 32641);

  Contender ours, cv8, cv16;
  for (auto _ : state) {
    picture.copyTo(work);
    ours([&] { control.ApplyHSVMapping(buffer, buffer, &data); });
    cv8([&] {
      cv::cvtColor(picture8, hsv8, cv::COLOR_BGR2HSV);
      cv::LUT(hsv8, lut, hsv8);
      cv::cvtColor(hsv8, hsv8, cv::COLOR_HSV2BGR);
    });
    picture.copyTo(work);
    cv16([&] {
      work.forEach<cv::Vec<uint16_t, 4>>([&](cv::Vec<uint16_t, 4>& p, const int*) {
        uint32_t h = 0, s, v;
        FastRGB48toHSV(p[2], p[1], p[0], h, s, v);
        FastHSVtoRGB48(table[h], table[s], table[v], p[2], p[1], p[0]);
      });
    });
  }
  state.counters["ours_ms"] = 1000 * ours.Median();
  state.counters["opencv8_ms"] = 1000 * cv8.Median();
  state.counters["opencv16_ms"] = 1000 * cv16.Median();
  state.counters["ratio"] = retouchbench::Ratio(ours, cv16);
  state.counters["ratio8"] = retouchbench::Ratio(ours, cv8);
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv8", cv8);
  retouchbench::ReportPeak(state, "opencv16", cv16);
}

}  // namespace

BENCHMARK(HslAdjustment)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
