// Stretching a 24-megapixel 16-bit BGRA working buffer, ours against
// cv::resize and vips_resize with the nearest equivalent kernel, all three on
// the same input in the same iteration. The argument is the thread count: 1,
// or 0 for every core (cv::setNumThreads, which our resampler's stripes
// follow too, and vips_concurrency_set). Counters: milliseconds of each, the
// ratios ours / theirs (below 1 is faster) and each side's peak memory per
// call, beside a plain copy of the source buffer as the memory-bandwidth
// baseline.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstring>
#include <functional>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchPicture.h"
#include "BenchTiming.h"
#include "retouch/common/ImageStretch.h"

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();
using retouchbench::View;

const cv::Mat& Source() { return retouchbench::Picture(); }

void Stretch(benchmark::State& state, int W, int H, int mode, int cvInterp, VipsKernel kernel) {
  static retouchbench::VipsSession session("stretch_bench");
  const int threads = int(state.range(0));
  retouchbench::SetPeerThreads(threads);
  retouchbench::ReportThreads(state, cv::getNumThreads());
  const cv::Mat& src = Source();
  cv::Mat ours(H, W, CV_16UC4, cv::Scalar::all(0)), theirs(H, W, CV_16UC4, cv::Scalar::all(0));
  cv::Mat copy(src.size(), src.type(), cv::Scalar::all(0));
  VipsImage* in = vips_image_new_from_memory(src.data, src.total() * src.elemSize(), kW, kH, 4,
                                             VIPS_FORMAT_USHORT);
  const tagPixelBuffer from = View(src);
  tagPixelBuffer to = View(ours);
  CImageStretch stretch;
  retouchbench::Contender oursSide, cvSide, vipsSide, copySide;
  const std::function<void()> runs[] = {
      [&] {
        oursSide([&] {
          if (stretch.StretchImage(from, to, mode) != S_OK) state.SkipWithError("StretchImage failed");
        });
      },
      [&] { cvSide([&] { cv::resize(src, theirs, {W, H}, 0, 0, cvInterp); }); },
      [&] {
        vipsSide([&] {
          VipsImage* out = nullptr;
          if (vips_resize(in, &out, double(W) / kW, "vscale", double(H) / kH, "kernel", kernel,
                          nullptr)) {
            state.SkipWithError(vips_error_buffer());
            return;
          }
          static retouchbench::VipsOutput kept;  // reused, as ours reuses its output
          kept.Write(state, out);
        });
      },
      [&] {
        copySide([&] {
          cv::parallel_for_(cv::Range(0, kH), [&](const cv::Range& r) {
            std::memcpy(copy.ptr(r.start), src.ptr(r.start), size_t(r.end - r.start) * src.step);
          });
        });
      },
  };
  // Each iteration starts with the next of the four, so that none always
  // follows the one that leaves the caches coldest.
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k) runs[(first + k) % 4]();
    first = (first + 1) % 4;
  }
  g_object_unref(in);
  retouchbench::ReportContenders(state, oursSide, cvSide, vipsSide);
  state.counters["copy_ms"] = copySide.Median() * 1e3;
  retouchbench::SetPeerThreads(0);
}

void BM_StretchTo1024Linear(benchmark::State& state) {
  Stretch(state, 1024, kH * 1024 / kW, Vx_STRETCH_IPP_LINEAR, cv::INTER_LINEAR, VIPS_KERNEL_LINEAR);
}
void BM_StretchHalfLinear(benchmark::State& state) {
  Stretch(state, kW / 2, kH / 2, Vx_STRETCH_IPP_LINEAR, cv::INTER_LINEAR, VIPS_KERNEL_LINEAR);
}
// Area averaging: our super-sampling against OpenCV's area mode and vips's
// box shrink.
void BM_StretchTo1024Area(benchmark::State& state) {
  Stretch(state, 1024, kH * 1024 / kW, Vx_STRETCH_IPP_SUPER, cv::INTER_AREA, VIPS_KERNEL_NEAREST);
}

}  // namespace

BENCHMARK(BM_StretchTo1024Linear)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StretchHalfLinear)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StretchTo1024Area)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

RETOUCH_BENCH_MAIN();
