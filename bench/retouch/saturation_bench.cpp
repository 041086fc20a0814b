// A 24-megapixel 16-bit saturation +30 (the CPU task's fast fixed-point LAB
// path, striped on the core's pool) against OpenCV's round trip through
// 32-bit float LAB with the chroma scaled, and libvips' LAB colour space with
// vips_linear on a and b. The argument is the thread count: 1, or 0 for
// every core; the counters give the times, ours over each peer's and each
// side's peak memory per call.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "KitBench.h"
#include "PhotoLikePicture.h"
#include "retouch/effect/colour/SaturationControl.h"

using retouchbench::Contender;
using retouchbench::UseThreads;

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();
constexpr int kSlider = 30;
constexpr double kGain = 1.3;

void Saturation(benchmark::State& state) {
  static retouchbench::VipsSession session("saturation_bench");
  UseThreads(state, static_cast<int>(state.range(0)));
  const cv::Mat picture = retouchbench::PhotoLikePicture(kW, kH);
  cv::Mat work = picture.clone();
  tagPixelBuffer buffer;
  buffer.pBuffer = work.ptr<PIXEL>();
  buffer.nWidth = kW;
  buffer.nHeight = kH;
  buffer.nStride = static_cast<int>(work.step1());
  buffer.nChannelNumber = 4;
  buffer.nChannelBoundary = 65535;
  tagSaturationSetting record;
  record.nSaturation = kSlider;
  const CSaturationSetting setting(record);
  const CSaturationControl control;

  cv::Mat bgr, lab, back, out16;
  VipsImage* in = vips_image_new_from_memory(picture.data, picture.total() * picture.elemSize(), kW, kH, 4,
                                             VIPS_FORMAT_USHORT);
  Contender ours, cv, vips;
  for (auto _ : state) {
    picture.copyTo(work);
    ours([&] {
      if (control.SetSaturationEffect(buffer, buffer, setting) != S_OK) state.SkipWithError("saturation failed");
    });
    cv([&] {
      cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
      bgr.convertTo(bgr, CV_32F, 1.0 / 65535);
      cv::cvtColor(bgr, lab, cv::COLOR_BGR2Lab);
      cv::multiply(lab, cv::Scalar(1.0, kGain, kGain), lab);
      cv::cvtColor(lab, back, cv::COLOR_Lab2BGR);
      back.convertTo(out16, CV_16U, 65535);
    });
    vips([&] {
      VipsImage *rgb = nullptr, *l = nullptr, *lin = nullptr, *res = nullptr;
      double a[4] = {1.0, kGain, kGain, 1.0}, b[4] = {0, 0, 0, 0};
      if (vips_copy(in, &rgb, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr) ||
          vips_colourspace(rgb, &l, VIPS_INTERPRETATION_LAB, nullptr) || vips_linear(l, &lin, a, b, 4, nullptr) ||
          vips_colourspace(lin, &res, VIPS_INTERPRETATION_RGB16, nullptr))
        state.SkipWithError("libvips chain failed");
      // Written into an output kept between calls, as ours is.
      static retouchbench::VipsOutput kept;
      if (res) kept.Write(state, res), res = nullptr;
      for (VipsImage* im : {rgb, l, lin, res})
        if (im) g_object_unref(im);
    });
  }
  g_object_unref(in);
  state.counters["ours_ms"] = 1000 * ours.Median();
  state.counters["opencv_ms"] = 1000 * cv.Median();
  state.counters["vips_ms"] = 1000 * vips.Median();
  state.counters["ours/cv"] = retouchbench::Ratio(ours, cv);
  state.counters["ours/vips"] = retouchbench::Ratio(ours, vips);
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", cv);
  retouchbench::ReportPeak(state, "vips", vips);
}

}  // namespace

BENCHMARK(Saturation)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
