// Clarity and sharpening of a 24-megapixel 16-bit picture, each a first
// render of the picture through a new image object (nothing kept from an
// earlier render), against the nearest chains of the peers:
//   clarity 50: OpenCV's 16-bit box blur of the same radius and a per-pixel
//   blend in forEach; libvips vips_gaussblur (approximate precision) and
//   vips_linear;
//   sharpening (radius 1.0, amount 50): OpenCV doing the same steps as ours
//   at its best, every matrix kept between calls: the picture to float Lab
//   (convertTo, cvtColor), a Gaussian of the lightness at the sigma our
//   Gaussian takes for that radius (BlurStrategy's StdDev, about 0.23 for
//   radius 1: a 3 x 3 kernel on both sides), the unsharp mask at our gain
//   (addWeighted: L + 2.5 (L - blur) for amount 50) and back to 16 bits.
//   convertTo, GaussianBlur, addWeighted and mixChannels run on one thread
//   whatever cv::setNumThreads says, so the peer runs its steps over row
//   bands with cv::parallel_for_ (the Gaussian reads the rows beside its
//   band from the whole plane, so the bands give the whole-plane result);
//   libvips vips_sharpen at the same sigma into an output kept between
//   calls. Ours does more: the edge statistics of the whole picture (a
//   histogram of 32 bins, then the compression of the edges above its
//   pivot), the detail threshold and the mask terms, and its Lab is that of
//   the wide working space through tables. OpenCV's output is compared with
//   ours on the colour channels within a stated mean tolerance (the two Lab
//   spaces and our edge compression differ); libvips' sharpen (its own
//   curve of the difference) is only reported.
//   Where our time goes (perf, the photo): the working space's Lab both
//   ways the largest share, the statistics scan (its blocks converted, blurred
//   at radius 8 and counted one after another), the page faults of the
//   task's five fresh full-size planes; on every core the calling thread's
//   faults and copies keep ours near its one-core time.
// Arguments: the thread count (1, or 0 for every core), then the input (0
// noise, 1 the photo). Counters give each time in milliseconds, ours over
// the peer's and each side's peak memory per call.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "KitBench.h"
#include "kit/PipelineKit.h"
#include "retouch/effect/detail/ClarityAdjuster.h"
#include "retouch/effect/detail/Sharpness.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"

using namespace pipelinekit;
using retouchbench::Contender;
using retouchbench::UseThreads;
using retouchbench::VipsSession;

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();

// The mean difference of OpenCV's sharpened colours from ours, in 16-bit
// units, that the comparison allows.
constexpr double kSharpenMeanTolerance = 128;

// One render of the tasks through a new image object into `out`.
bool RenderOnce(Image16& source, const TaskInfoList& tasks, Image16& out) {
  static const bool registered = (CTaskProcessorTable::RegisterBuiltIn(), true);
  (void)registered;
  static CEffectHandler handler;
  CImageAnalyzer analyzer;
  CEffectDataPool pool;
  ImageProperty property;
  property.bufferData = property.masterBufferData = source.AsBuffer();
  property.pEffectHandler = &handler;
  property.pImageAnalyzer = &analyzer;
  property.pEffectDataPool = &pool;
  CTestImage image;
  if (image.Initialize(&property) != S_OK) return false;
  TaskInfoList list;
  for (const auto& t : tasks) list.emplace_back(t->DeepCopy());
  list.push_back(MakeOutputTask(out));
  image.StartRunAllTask();
  return image.RunAllTaskBlock(tagROI{}, list) == S_OK;
}

VipsImage* VipsSource(const Image16& s) {
  VipsImage* in = vips_image_new_from_memory(s.px.data(), s.px.size() * 2, kW, kH, 4, VIPS_FORMAT_USHORT);
  VipsImage* rgb = nullptr;
  VipsImage* tagged = nullptr;
  vips_extract_band(in, &rgb, 0, "n", 3, nullptr);
  vips_copy(rgb, &tagged, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr);
  g_object_unref(rgb);
  g_object_unref(in);
  return tagged;
}

// Writes a libvips result into an output kept between calls, which is
// where its work happens.
void Materialise(benchmark::State& state, VipsImage* out) {
  static retouchbench::VipsOutput kept;
  kept.Write(state, out);
}

void Clarity(benchmark::State& state) {
  static VipsSession session("detail_bench");
  UseThreads(state, static_cast<int>(state.range(0)));
  const bool photo = state.range(1) != 0;
  retouchbench::LabelInput(state, photo);
  Image16& source = retouchbench::KitPicture(photo);
  auto clarity = std::make_shared<CClaritySetting>();
  clarity->nClarity = 50;
  const TaskInfoList tasks = {clarity};
  static Image16 out = MakeImage16(kW, kH, 0, 1);
  const int r = CClarityAdjuster::BlurRadius(kW, kH);
  const cv::Mat src(kH, kW, CV_16UC4, source.px.data());
  cv::Mat blurred, cvOut(kH, kW, CV_16UC4);
  VipsImage* in = VipsSource(source);
  Contender ours, cv, vips;
  for (auto _ : state) {
    ours([&] {
      if (!RenderOnce(source, tasks, out)) state.SkipWithError("clarity render failed");
    });
    cv([&] {
      cv::blur(src, blurred, cv::Size(2 * r + 1, 2 * r + 1));
      // Local contrast: the distance from the blurred picture, scaled.
      cvOut.forEach<cv::Vec<uint16_t, 4>>([&](cv::Vec<uint16_t, 4>& p, const int* at) {
        const cv::Vec<uint16_t, 4>& s = src.at<cv::Vec<uint16_t, 4>>(at[0], at[1]);
        const cv::Vec<uint16_t, 4>& b = blurred.at<cv::Vec<uint16_t, 4>>(at[0], at[1]);
        for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<uint16_t>(s[c] + 0.5f * (s[c] - b[c]));
        p[3] = s[3];
      });
    });
    vips([&] {
      VipsImage *blur = nullptr, *diff = nullptr, *sum = nullptr, *cast = nullptr;
      double half[3] = {0.5, 0.5, 0.5}, zero[3] = {0, 0, 0};
      if (vips_gaussblur(in, &blur, r / 2.0, "precision", VIPS_PRECISION_APPROXIMATE, nullptr) || vips_subtract(in, blur, &diff, nullptr) ||
          vips_linear(diff, &sum, half, zero, 3, nullptr)) {
        state.SkipWithError(vips_error_buffer());
      } else {
        VipsImage* added = nullptr;
        if (!vips_add(in, sum, &added, nullptr)) vips_cast(added, &cast, VIPS_FORMAT_USHORT, nullptr);
        if (added) g_object_unref(added);
        Materialise(state, cast);
      }
      for (VipsImage* im : {blur, diff, sum})
        if (im) g_object_unref(im);
    });
  }
  g_object_unref(in);
  retouchbench::ReportContenders(state, ours, cv, vips);
}

std::shared_ptr<CSharpenSetting> Sharpen(_FUNCTION_ID id) {
  auto s = std::make_shared<CSharpenSetting>();
  s->eFunctionID = id;
  s->m_Setting.nAmount = 50;
  s->m_Setting.fRadius = 1.0f;
  return s;
}

// OpenCV's unsharp mask of the Lab lightness over row bands, every
// full-size matrix made once; each band's float scratch is its thread's own.
struct UnsharpPeer {
  static constexpr int kBand = 64;
  cv::Mat lab, lightness, out;
  double sigma, gain;
  UnsharpPeer(int w, int h, double s, double g)
      : lab(h, w, CV_32FC3), lightness(h, w, CV_32F), out(h, w, CV_16UC3), sigma(s), gain(g) {}

  void Run(const cv::Mat& src) {
    const int bands = (src.rows + kBand - 1) / kBand;
    auto rows = [&](int band) { return cv::Range(band * kBand, std::min(src.rows, (band + 1) * kBand)); };
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
      thread_local cv::Mat f;
      for (int b = r.start; b < r.end; ++b) {
        const cv::Range y = rows(b);
        src.rowRange(y).convertTo(f, CV_32FC4, 1.0 / 65535);
        cv::Mat labBand = lab.rowRange(y), lBand = lightness.rowRange(y);
        cv::cvtColor(f, labBand, cv::COLOR_BGR2Lab);
        const int from[] = {0, 0};
        cv::mixChannels(&labBand, 1, &lBand, 1, from, 1);
      }
    });
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
      thread_local cv::Mat blurred, sharp, bgr;
      for (int b = r.start; b < r.end; ++b) {
        const cv::Range y = rows(b);
        const cv::Mat lBand = lightness.rowRange(y);
        cv::GaussianBlur(lBand, blurred, cv::Size(0, 0), sigma);
        cv::addWeighted(lBand, 1 + gain, blurred, -gain, 0, sharp);
        cv::Mat labBand = lab.rowRange(y), outBand = out.rowRange(y);
        const int to[] = {0, 0};
        cv::mixChannels(&sharp, 1, &labBand, 1, to, 1);
        cv::cvtColor(labBand, bgr, cv::COLOR_Lab2BGR);
        bgr.convertTo(outBand, CV_16UC3, 65535);
      }
    });
  }
};

void Sharpening(benchmark::State& state) {
  static VipsSession session("detail_bench");
  UseThreads(state, static_cast<int>(state.range(0)));
  const bool photo = state.range(1) != 0;
  retouchbench::LabelInput(state, photo);
  Image16& source = retouchbench::KitPicture(photo);
  const TaskInfoList tasks = {Sharpen(FUNCTION_INTERNAL_SHARPNESS_INFO), Sharpen(FUNCTION_SET_SHARP)};
  static Image16 out = MakeImage16(kW, kH, 0, 1);
  const cv::Mat src(kH, kW, CV_16UC4, source.px.data());
  VipsImage* in = VipsSource(source);
  CGaussianBlurIppStrategy gaussian;
  tBlurParam param{kBlurParamGaussian, {1.0f}, {-1.0f}, 0};
  gaussian.SetParameter(&param);
  const double sigma = gaussian.StdDev();
  state.counters["sigma"] = sigma;
  // Our gain for amount 50 with no detail threshold: amount / 20.
  UnsharpPeer peer(kW, kH, sigma, 50 / 20.0);
  peer.Run(src);  // the threads' scratch made before the timed calls
  Contender ours, cv, vips;
  for (auto _ : state) {
    ours([&] {
      if (!RenderOnce(source, tasks, out)) state.SkipWithError("sharpen render failed");
    });
    cv([&] { peer.Run(src); });
    vips([&] {
      VipsImage* sharp = nullptr;
      VipsImage* cast = nullptr;
      if (vips_sharpen(in, &sharp, "sigma", sigma, nullptr) || vips_cast(sharp, &cast, VIPS_FORMAT_USHORT, nullptr))
        state.SkipWithError(vips_error_buffer());
      if (sharp) g_object_unref(sharp);
      if (cast) Materialise(state, cast);
    });
  }
  g_object_unref(in);
  cv::Mat oursBgr;
  cv::cvtColor(cv::Mat(kH, kW, CV_16UC4, out.px.data()), oursBgr, cv::COLOR_BGRA2BGR);
  retouchbench::CheckSame(state, "opencv", oursBgr, peer.out, -1, kSharpenMeanTolerance);
  retouchbench::ReportContenders(state, ours, cv, vips);
}

}  // namespace

BENCHMARK(Clarity)->ArgNames({"threads", "photo"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(Sharpening)->ArgNames({"threads", "photo"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
