// Fill light 50 of version 8 (the light-detail filter) on a 24-megapixel
// 16-bit picture, against OpenCV pyrDown then pyrUp over the same number of
// levels on the picture's float luminance: the pyramid alone, a lower bound
// of the filter's work. Arguments: threads (1, or 0 for every core), then the
// input (0 noise, 1 the photo). Counters
// give each time in milliseconds, ours over the pyramid's and each side's
// peak memory per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchPicture.h"
#include "BenchTiming.h"
#include "KitBench.h"
#include "PhotoLikePicture.h"
#include "retouch/Effect/detail/LightDetailControl6.h"
#include "retouch/common/RetouchDebug.h"

using retouchbench::Contender;

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();

// As many levels as the filter builds for the picture: halving while both
// sides are above 20 pixels, at most 8.
int Levels(int w, int h) {
  int n = 1;
  while (n < 8 && w > 20 && h > 20) w >>= 1, h >>= 1, ++n;
  return n;
}

void PyramidLowerBound(const cv::Mat& lumi, int nLevels) {
  std::vector<cv::Mat> pyr(nLevels);
  pyr[0] = lumi;
  for (int i = 1; i < nLevels; ++i) cv::pyrDown(pyr[i - 1], pyr[i]);
  cv::Mat up;
  for (int i = nLevels - 1; i > 0; --i) cv::pyrUp(pyr[i], up, pyr[i - 1].size());
}

void FillLight8(benchmark::State& state) {
  retouchbench::UseThreads(state, static_cast<int>(state.range(0)));
  const bool photo = state.range(1) != 0;
  retouchbench::LabelInput(state, photo);
  RetouchDebug::s_lEnableProPhotoRGB = 1;
  const cv::Mat& picture = photo ? retouchbench::Photo().picture : retouchbench::Picture();
  cv::Mat out(kH, kW, CV_16UC4);
  cv::Mat grey, lumi;
  cv::cvtColor(picture, grey, cv::COLOR_BGRA2GRAY);
  grey.convertTo(lumi, CV_32F, 1.0 / 65535);
  CLightDetailControl8 effect;
  CLightDetailData8 data;
  tagLightInfo& info = data.m_LightInfo;
  for (int i = 0; i < HISTOGRAM_SIZE; ++i)
    info.HistogramGrey8BitCU[i] = static_cast<int>(kW * double(kH) * std::sqrt((i + 1) / 256.0));
  CLightDetailSetting setting;
  setting.nFillLight = 50;
  if (effect.GenerateEffectData(&setting, &data) < 0) state.SkipWithError("no curves");
  const int nLevels = Levels(kW, kH);
  Contender ours, cv;
  for (auto _ : state) {
    tagPixelBuffer in = retouchbench::View(picture), o = retouchbench::View(out);
    ours([&] {
      if (effect.SetLDFEffect(in, o, &data) < 0) state.SkipWithError("light detail failed");
    });
    cv([&] { PyramidLowerBound(lumi, nLevels); });
  }
  state.counters["levels"] = nLevels;
  state.counters["ours_ms"] = ours.Median() * 1e3;
  state.counters["pyramid_ms"] = cv.Median() * 1e3;
  state.counters["ratio_pyramid"] = retouchbench::Ratio(ours, cv);
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "pyramid", cv);
}

}  // namespace

BENCHMARK(FillLight8)
    ->ArgNames({"threads", "photo"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
