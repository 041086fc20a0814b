// Fill light 50 of version 8 (the light-detail filter) on a 24-megapixel
// 16-bit picture, against the same pyramid work in OpenCV: the Laplacian
// pyramid of four float images (pyrDown, pyrUp and subtract at each level),
// the Gaussian pyramid of the float luminance and the collapse of a
// one-channel pyramid (pyrUp and add), over as many levels as the filter
// builds, every matrix made before the timed calls and reused, the
// element-wise steps (single-threaded in OpenCV whatever setNumThreads
// says) run over row bands with cv::parallel_for_. Our work is larger: the
// luminance of the picture, the four remapped images (four exponentials a
// pixel after the two curves' move), the blend of every level between the
// two images that bracket the luminance, and the colours scaled by the new
// luminance back into 16 bits; OpenCV's kernels are 5 x 5, ours 4 x 4 for
// the reduction and 3 x 3 for the expansion. The outputs are not the same
// thing and are not compared with the peer's; ours is compared with the
// filter's whole-plane form, which it must match byte for byte.
//
// Where our time goes (perf, one thread, the photo): the remapping about
// 30% (four exponentials a pixel, eight pixels a step with AVX2), the
// finest level's reduction and Laplacian rows 14%, the colours 10%, the
// reductions of the luminance and of the coarser levels 10%, the blend 10%,
// the coarser levels' expansions 9%, the last expansion 6%, the luminance
// 5%; the first call also pages in the block pool. Before the finest level
// ran by rows, a call made about 800 MB of fresh planes (the four images
// of the whole picture among them) and spent a third of its time in page
// faults. The finest level's four images are never held whole now: they
// are made a few rows at a time and reduced at once, and the planes that
// remain (about twice the picture's 16-bit size at most) come from the
// filter's block pool, so repeated calls page in no fresh memory.
//
// Arguments: threads (1, or 0 for every core), then the input (0 noise, 1
// the photo). Counters give each time in milliseconds (median and spread),
// ours over the peer's and each side's peak memory per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchPicture.h"
#include "BenchTiming.h"
#include "KitBench.h"
#include "PhotoLikePicture.h"
#include "retouch/effect/detail/LightDetailControl6.h"
#include "imaging/common/RetouchDebug.h"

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

// a op= b (or a = c - b) over row bands on OpenCV's threads.
void Bands(const cv::Mat& c, const cv::Mat& b, cv::Mat& a, bool bAdd) {
  cv::parallel_for_(cv::Range(0, a.rows), [&](const cv::Range& r) {
    const cv::Mat src = c.rowRange(r.start, r.end), other = b.rowRange(r.start, r.end);
    cv::Mat dst = a.rowRange(r.start, r.end);
    if (bAdd)
      cv::add(src, other, dst);
    else
      cv::subtract(src, other, dst);
  });
}

// The filter's pyramid work in OpenCV on matrices kept between calls.
struct PyramidPeer {
  std::vector<cv::Mat> images, lapImages, up, lumi, out, upLumi;
  PyramidPeer(const cv::Mat& images0, const cv::Mat& lumi0, int nLevels)
      : images(nLevels), lapImages(nLevels), up(nLevels), lumi(nLevels), out(nLevels), upLumi(nLevels) {
    images[0] = images0, lumi[0] = lumi0;
    Run();  // sizes every matrix once
  }
  void Run() {
    const int n = static_cast<int>(images.size());
    for (int i = 1; i < n; ++i) {
      cv::pyrDown(images[i - 1], images[i]);
      cv::pyrDown(lumi[i - 1], lumi[i]);
    }
    for (int i = 0; i + 1 < n; ++i) {
      cv::pyrUp(images[i + 1], up[i], images[i].size());
      lapImages[i].create(images[i].size(), images[i].type());
      Bands(images[i], up[i], lapImages[i], false);
    }
    // The collapse of a pyramid of the luminance's size.
    for (int i = 0; i < n; ++i) lumi[i].copyTo(out[i]);
    for (int i = n - 2; i >= 0; --i) {
      cv::pyrUp(out[i + 1], upLumi[i], out[i].size());
      Bands(out[i], upLumi[i], out[i], true);
    }
  }
};

void FillLight8(benchmark::State& state) {
  retouchbench::UseThreads(state, static_cast<int>(state.range(0)));
  const bool photo = state.range(1) != 0;
  retouchbench::LabelInput(state, photo);
  RetouchDebug::s_lEnableProPhotoRGB = 1;
  const cv::Mat& picture = photo ? retouchbench::Photo().picture : retouchbench::Picture();
  cv::Mat out(kH, kW, CV_16UC4, cv::Scalar::all(0)), planes(kH, kW, CV_16UC4, cv::Scalar::all(0));
  cv::Mat grey, lumi, images;
  cv::cvtColor(picture, grey, cv::COLOR_BGRA2GRAY);
  grey.convertTo(lumi, CV_32F, 1.0 / 65535);
  picture.convertTo(images, CV_32FC4, 1.0 / 65535);
  CLightDetailControl8 effect;
  CLightDetailData8 data;
  tagLightInfo& info = data.m_LightInfo;
  for (int i = 0; i < HISTOGRAM_SIZE; ++i)
    info.HistogramGrey8BitCU[i] = static_cast<int>(kW * double(kH) * std::sqrt((i + 1) / 256.0));
  CLightDetailSetting setting;
  setting.nFillLight = 50;
  if (effect.GenerateEffectData(&setting, &data) < 0) state.SkipWithError("no curves");
  const int nLevels = Levels(kW, kH);
  PyramidPeer peer(images, lumi, nLevels);
  Contender ours, cv;
  for (auto _ : state) {
    tagPixelBuffer in = retouchbench::View(picture), o = retouchbench::View(out);
    ours([&] {
      if (effect.SetLDFEffect(in, o, &data) < 0) state.SkipWithError("light detail failed");
    });
    cv([&] { peer.Run(); });
  }
  tagPixelBuffer in = retouchbench::View(picture), p = retouchbench::View(planes);
  if (effect.m_pLDF->ApplyEffectByPlanes(in, p) < 0) state.SkipWithError("the whole-plane form failed");
  retouchbench::CheckSame(state, "planes", out, planes, 0, 0);
  state.counters["levels"] = nLevels;
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "pyramid", cv);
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
