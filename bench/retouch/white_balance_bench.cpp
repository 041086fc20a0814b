// The version-4 white-balance pass over a 24-megapixel 16-bit picture
// against the same 3 x 3 matrix applied by OpenCV (cv::transform, alpha
// kept by a 4 x 4 matrix) and by libvips (vips_recomb, then the cast back to
// 16 bits), with a plain copy as the memory-bandwidth baseline. The argument
// is the thread count: 1, or 0 for every core.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "BenchTiming.h"
#include "KitBench.h"
#include "retouch/Effect/colour/ColorTemperature4.h"

using retouchbench::Seconds;
using retouchbench::UseThreads;
using retouchbench::VipsSession;

namespace {

constexpr int kW = 6000, kH = 4000;

void WhiteBalance4(benchmark::State& state) {
  static VipsSession vips("white_balance_bench");
  UseThreads(state, static_cast<int>(state.range(0)));
  cv::Mat picture(kH, kW, CV_16UC4), work(kH, kW, CV_16UC4), cvOut(kH, kW, CV_16UC4);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(65535));
  tagPixelBuffer in, out;
  for (auto [b, m] : {std::make_pair(&in, &picture), std::make_pair(&out, &work)}) {
    b->pBuffer = m->ptr<PIXEL>();
    b->nWidth = kW;
    b->nHeight = kH;
    b->nStride = static_cast<int>(m->step1());
    b->nChannelBoundary = 65535;
    b->eColorSpace = ROMMRGB_SPACE;
  }
  tagWBSetting record;
  record.nWhitePointTemperature = 5000;
  record.nTemperature = 9000;
  record.nTint = -40;
  CWhiteBalanceSetting setting(record);
  CColorTemperature4 effect;
  CWhiteBalanceData data;
  if (data.InitEffectData() != S_OK || effect.GenerateEffectData(&setting, &data) != S_OK)
    state.SkipWithError("generation failed");
  // The pass works on (R, G, B) = elements 2, 1, 0; the peers get the
  // matrix in element order.
  const double(&m)[3][3] = data.dTransformMatrix;
  double bgra[16] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) bgra[(2 - i) * 4 + (2 - j)] = m[i][j];
  bgra[15] = 1;
  const cv::Matx44f cvMatrix(bgra[0], bgra[1], bgra[2], bgra[3], bgra[4], bgra[5], bgra[6], bgra[7], bgra[8],
                             bgra[9], bgra[10], bgra[11], bgra[12], bgra[13], bgra[14], bgra[15]);
  VipsImage* vin = vips_image_new_from_memory(picture.data, picture.total() * 8, kW, kH, 4, VIPS_FORMAT_USHORT);
  VipsImage* vmatrix = vips_image_new_matrix_from_array(4, 4, bgra, 16);
  std::vector<uint16_t> copy(picture.total() * 4);

  double ours = 0, cvSec = 0, vipsSec = 0, copySec = 0;
  for (auto _ : state) {
    ours += Seconds([&] {
      if (effect.TemperatureMatrixMultiplyProPhotoRGB(in, out, &data) != S_OK) state.SkipWithError("pass failed");
    });
    cvSec += Seconds([&] { cv::transform(picture, cvOut, cvMatrix); });
    vipsSec += Seconds([&] {
      VipsImage *rec = nullptr, *res = nullptr;
      if (vips_recomb(vin, &rec, vmatrix, nullptr) || vips_cast(rec, &res, VIPS_FORMAT_USHORT, nullptr))
        state.SkipWithError("libvips chain failed");
      size_t size = 0;
      void* mem = res ? vips_image_write_to_memory(res, &size) : nullptr;
      benchmark::DoNotOptimize(mem);
      g_free(mem);
      for (VipsImage* im : {rec, res})
        if (im) g_object_unref(im);
    });
    copySec += Seconds([&] { std::memcpy(copy.data(), picture.data, copy.size() * 2); });
    benchmark::DoNotOptimize(copy.data());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["cv_ms"] = cvSec / n * 1e3;
  state.counters["vips_ms"] = vipsSec / n * 1e3;
  state.counters["copy_ms"] = copySec / n * 1e3;
  state.counters["ours/cv"] = ours / cvSec;
  state.counters["ours/vips"] = ours / vipsSec;
  state.counters["ours/copy"] = ours / copySec;
  for (VipsImage* im : {vin, vmatrix}) g_object_unref(im);
}

}  // namespace

BENCHMARK(WhiteBalance4)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
