// A 24-megapixel 16-bit render of five lookup-table tasks through the image
// object (blocks, conversion into the working buffer, the task runner, the
// output writer), against five vips_maplut in one libvips pipeline (written
// into an output made beforehand, as ours is) and five OpenCV table passes
// on the same input, with five plain copies of the buffer as the
// memory-bandwidth baseline. cv::LUT takes 8-bit sources only:
// the OpenCV contender runs it on an 8-bit image of the same size, and a
// 16-bit forEach lookup beside it. Arguments: the thread count (1, or 0 for
// every core), then the input (0 noise, 1 the photo). Counters: milliseconds
// of each, ratios to ours and each side's peak memory per call.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "retouch/common/RetouchModuleInfo.h"
#include "BenchTiming.h"
#include "KitBench.h"
#include "kit/PipelineKit.h"

using namespace pipelinekit;
using retouchbench::Contender;
using retouchbench::MapTable16;
using retouchbench::UseThreads;
using retouchbench::VipsSession;

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();
constexpr uint32_t kA[5] = {3, 5, 7, 9, 11}, kB[5] = {1, 2, 3, 4, 5};


void FiveLookups(benchmark::State& state) {
  static VipsSession session("pipeline_bench");
  static const bool registered = (RegisterTestProcessors(), true);
  (void)registered;
  const int threads = static_cast<int>(state.range(0));
  const bool photo = state.range(1) != 0;
  UseThreads(state, threads);
  retouchbench::LabelInput(state, photo);

  // Made once for every run.
  Image16& source = retouchbench::KitPicture(photo);
  static Image16 out = MakeImage16(kW, kH, 0, 1);
  Services services;
  ImageProperty property = services.Property(source.AsBuffer());
  CTestImage image;
  if (image.Initialize(&property) != S_OK) state.SkipWithError("Initialize failed");

  // The same five tables for libvips and OpenCV.
  std::vector<std::vector<uint16_t>> tables(5, std::vector<uint16_t>(65536));
  for (int t = 0; t < 5; ++t)
    for (uint32_t v = 0; v < 65536; ++v) tables[t][v] = static_cast<uint16_t>(kA[t] * v + kB[t]);
  VipsImage* in = vips_image_new_from_memory(source.px.data(), source.px.size() * 2, kW, kH, 4, VIPS_FORMAT_USHORT);
  std::vector<VipsImage*> luts;
  for (auto& t : tables) luts.push_back(vips_image_new_from_memory(t.data(), t.size() * 2, 65536, 1, 1, VIPS_FORMAT_USHORT));
  std::vector<uint16_t> vipsOut(source.px.size());
  cv::Mat src16(kH, kW, CV_16UC4, source.px.data()), cv16(kH, kW, CV_16UC4);
  cv::Mat src8, cv8(kH, kW, CV_8UC4);
  src16.convertTo(src8, CV_8U, 1.0 / 257);
  std::vector<cv::Mat> lut8(5);
  for (int t = 0; t < 5; ++t) {
    lut8[t] = cv::Mat(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v) lut8[t].at<uint8_t>(v) = static_cast<uint8_t>(kA[t] * v + kB[t]);
  }
  std::vector<uint16_t> copy(source.px.size());

  Contender ours, vips, cvForEach, cvLUT, copy5;
  for (auto _ : state) {
    ours([&] {
      TaskInfoList list;
      for (int t = 0; t < 5; ++t) list.push_back(std::make_shared<CTestLutSetting>(kA[t], kB[t]));
      list.push_back(MakeOutputTask(out));
      image.StartRunAllTask();
      if (image.RunAllTaskBlock(tagROI{}, list) != S_OK) state.SkipWithError("render failed");
    });
    vips([&] {
      VipsImage* cur = in;
      g_object_ref(cur);
      for (VipsImage* lut : luts) {
        VipsImage* next = nullptr;
        if (vips_maplut(cur, &next, lut, nullptr)) state.SkipWithError("vips_maplut failed");
        g_object_unref(cur);
        cur = next;
      }
      retouchbench::VipsWriteInto(state, cur, vipsOut.data(), vipsOut.size() * 2);
      g_object_unref(cur);
    });
    cvForEach([&] {
      src16.copyTo(cv16);
      for (int t = 0; t < 5; ++t) MapTable16(cv16, tables[t].data());
    });
    cvLUT([&] {
      cv::LUT(src8, lut8[0], cv8);
      for (int t = 1; t < 5; ++t) cv::LUT(cv8, lut8[t], cv8);
    });
    copy5([&] {
      for (int t = 0; t < 5; ++t) std::memcpy(copy.data(), t % 2 ? out.px.data() : source.px.data(), copy.size() * 2);
    });
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["ours_ms"] = ours.Median() * 1e3;
  state.counters["vips_ms"] = vips.Median() * 1e3;
  state.counters["cv16_forEach_ms"] = cvForEach.Median() * 1e3;
  state.counters["cv8_LUT_ms"] = cvLUT.Median() * 1e3;
  state.counters["copy5_ms"] = copy5.Median() * 1e3;
  state.counters["ours/copy5"] = retouchbench::Ratio(ours, copy5);
  state.counters["ours/vips"] = retouchbench::Ratio(ours, vips);
  state.counters["ours/cv16"] = retouchbench::Ratio(ours, cvForEach);
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "vips", vips);
  retouchbench::ReportPeak(state, "cv16", cvForEach);
  for (VipsImage* lut : luts) g_object_unref(lut);
  g_object_unref(in);
}

}  // namespace

BENCHMARK(FiveLookups)
    ->ArgNames({"threads", "photo"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
