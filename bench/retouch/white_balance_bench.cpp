// The version-4 white-balance pass over a 24-megapixel 16-bit picture
// against the same 3 x 3 matrix applied by OpenCV (cv::transform, alpha
// kept by a 4 x 4 matrix) and by libvips (vips_recomb, then the cast back to
// 16 bits), with a plain copy as the memory-bandwidth baseline. Arguments:
// the thread count (1, or 0 for every core), then the input (0 noise, 1 the
// photo). Counters: milliseconds, ratios and each side's peak per call.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "BenchTiming.h"
#include "KitBench.h"
#include "PhotoLikePicture.h"
#include "retouch/effect/colour/ColorTemperature4.h"

using retouchbench::Contender;
using retouchbench::UseThreads;
using retouchbench::VipsSession;

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();

void WhiteBalance4(benchmark::State& state) {
  static VipsSession session("white_balance_bench");
  UseThreads(state, static_cast<int>(state.range(0)));
  const bool photo = state.range(1) != 0;
  retouchbench::LabelInput(state, photo);
  // The pass only reads the picture.
  cv::Mat picture = photo ? retouchbench::Photo().picture : cv::Mat(kH, kW, CV_16UC4);
  cv::Mat work(kH, kW, CV_16UC4), cvOut(kH, kW, CV_16UC4);
  if (!photo) cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(65535));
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

  Contender ours, cv, vips, copy1;
  for (auto _ : state) {
    ours([&] {
      if (effect.TemperatureMatrixMultiplyProPhotoRGB(in, out, &data) != S_OK) state.SkipWithError("pass failed");
    });
    cv([&] { cv::transform(picture, cvOut, cvMatrix); });
    vips([&] {
      VipsImage *rec = nullptr, *res = nullptr;
      if (vips_recomb(vin, &rec, vmatrix, nullptr) || vips_cast(rec, &res, VIPS_FORMAT_USHORT, nullptr))
        state.SkipWithError("libvips chain failed");
      // Written into an output kept between calls, as ours is.
      static retouchbench::VipsOutput kept;
      if (res) kept.Write(state, res), res = nullptr;
      for (VipsImage* im : {rec, res})
        if (im) g_object_unref(im);
    });
    copy1([&] { std::memcpy(copy.data(), picture.data, copy.size() * 2); });
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["ours_ms"] = ours.Median() * 1e3;
  state.counters["cv_ms"] = cv.Median() * 1e3;
  state.counters["vips_ms"] = vips.Median() * 1e3;
  state.counters["copy_ms"] = copy1.Median() * 1e3;
  state.counters["ours/cv"] = retouchbench::Ratio(ours, cv);
  state.counters["ours/vips"] = retouchbench::Ratio(ours, vips);
  state.counters["ours/copy"] = retouchbench::Ratio(ours, copy1);
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "cv", cv);
  retouchbench::ReportPeak(state, "vips", vips);
  for (VipsImage* im : {vin, vmatrix}) g_object_unref(im);
}

}  // namespace

BENCHMARK(WhiteBalance4)
    ->ArgNames({"threads", "photo"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
