// The dehaze effect on a 24-megapixel 16-bit picture against an OpenCV chain
// of the same core steps (area reduction, 15 x 15 erosion of the dark
// channel, a guided filter from box filters, the recovery and a final blur;
// its full-size steps in row bands over OpenCV's pool, since convertTo,
// merge, the arithmetic and cv::blur run on one thread whatever
// cv::setNumThreads says), and the box blur alone against cv::blur and
// libvips vips_convsep with a box row (the box is separable: a full
// side x side vips_conv would do side times the work), every output written
// into memory made and touched before the loop and compared with ours away
// from the edges.
// Our render does more at full size than the chain: a self-guided filter of
// the transmission, the S-curve and a self-guided base and detail filter of
// the picture, and the sky cleanup (a box mean of radius a twentieth of the
// short side over the difference to the gamma picture, per channel); the
// chain stops after the recovery and a 9 x 9 blur.
// Where our time goes (perf and DehazeSteps, one thread, the photo): the
// enhancement about 30 % (the half-size box means of the four-channel grid,
// the banded up-sampling of the coefficients and the blend), the sky cleanup
// 25 % (three one-channel box means and their update), the transmission's
// refinement 15 %, the analysis 8 % (reduction, minimum filters, the
// feathering), the recovery, the two map up-samplings and the final blend
// 3-6 % each. Page faults, once half the samples (full-size copies made
// afresh on every call), are under a tenth: the preparation keeps the gamma
// picture and one plane of differences, every other buffer is a band.
// Arguments: radius (box blur), then threads (1, or 0 for every core), then
// for the render the input (0 noise, 1 the photo).
// Counters give each time in milliseconds, ours over the peer's and each
// side's peak memory per call; DehazeSteps gives our preparation's steps.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "KitBench.h"
#include "PhotoLikePicture.h"
#include "retouch/effect/finishing/Dehaze.h"

using retouchbench::Contender;

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();

cv::Mat Picture(int type) {
  cv::Mat picture(kH, kW, type);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(65535));
  cv::GaussianBlur(picture, picture, cv::Size(0, 0), 3.0);
  return picture;
}

tagPixelBuffer View(cv::Mat& m) {
  tagPixelBuffer b;
  b.pBuffer = m.ptr<PIXEL>();
  b.nWidth = m.cols;
  b.nHeight = m.rows;
  b.nChannelNumber = m.channels();
  b.nStride = static_cast<int>(m.step1());
  return b;
}

void BoxBlurMask(benchmark::State& state) {
  static retouchbench::VipsSession session("dehaze_bench");
  const int r = static_cast<int>(state.range(0));
  retouchbench::UseThreads(state, static_cast<int>(state.range(1)));
  const cv::Mat picture = Picture(CV_16UC1);
  cv::Mat mine, out;
  VipsImage* in = vips_image_new_from_memory(picture.data, picture.total() * picture.elemSize(), kW, kH, 1,
                                             VIPS_FORMAT_USHORT);
  const int side = 2 * r - 1;
  VipsImage* box = vips_image_new_matrix(side, 1);
  for (int x = 0; x < side; ++x) *VIPS_MATRIX(box, x, 0) = 1.0;
  vips_image_set_double(box, "scale", double(side));
  retouchbench::VipsOutput vipsOut;
  out.create(kH, kW, CV_16UC1);
  Contender ours, cv, vips;
  for (auto _ : state) {
    picture.copyTo(mine);
    tagPixelBuffer b = View(mine);
    ours([&] { BoxBlur().Run<unsigned short>(b, r); });
    cv([&] { cv::blur(picture, out, cv::Size(side, side)); });
    vips([&] {
      VipsImage* o = nullptr;
      if (vips_convsep(in, &o, box, "precision", VIPS_PRECISION_INTEGER, nullptr)) {
        state.SkipWithError(vips_error_buffer());
        return;
      }
      vipsOut.Write(state, o);
    });
  }
  g_object_unref(box);
  g_object_unref(in);
  const int m = side / 2;
  const cv::Rect inner(m, m, kW - 2 * m, kH - 2 * m);
  // Within 2 of 65535: ours rounds its running mean its own way (the mean
  // difference is about one level, the same on both peers).
  retouchbench::CheckSame(state, "cv", mine(inner), out(inner), 2);
  const cv::Mat v = vipsOut.Mat();
  if (!v.empty())
    retouchbench::CheckSame(state, "vips", mine(inner),
                            v.cols == kW ? v(inner) : v(cv::Rect(0, 0, kW - 2 * m, kH - 2 * m)), 2);
  retouchbench::ReportContenders(state, ours, cv, vips);
}

// The OpenCV form of the same steps, on float planes.
void OpenCVChain(const cv::Mat& src, cv::Mat& dst) {
  const int w = 1024, h = src.rows * w / src.cols;
  cv::Mat small, f, dark, guide, trans;
  cv::resize(src, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  small.convertTo(f, CV_32FC4, 1.0 / 65535);
  std::vector<cv::Mat> ch;
  cv::split(f, ch);
  dark = cv::min(cv::min(ch[0], ch[1]), ch[2]);
  cv::erode(dark, dark, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(15, 15)));
  trans = 1.0 - 0.88 * dark;
  // Guided filter on the luma, from box filters.
  cv::cvtColor(f, guide, cv::COLOR_BGRA2GRAY);
  const cv::Size k(2 * (h / 5) + 1, 2 * (h / 5) + 1);
  cv::Mat mI, mP, mIP, mII, a, b;
  cv::boxFilter(guide, mI, CV_32F, k);
  cv::boxFilter(trans, mP, CV_32F, k);
  cv::boxFilter(guide.mul(trans), mIP, CV_32F, k);
  cv::boxFilter(guide.mul(guide), mII, CV_32F, k);
  a = (mIP - mI.mul(mP)) / (mII - mI.mul(mI) + 0.00025f);
  b = mP - a.mul(mI);
  cv::boxFilter(a, a, CV_32F, k);
  cv::boxFilter(b, b, CV_32F, k);
  trans = a.mul(guide) + b;
  cv::resize(trans, trans, src.size(), 0, 0, cv::INTER_LINEAR);
  // The full-size steps in row bands over OpenCV's pool: convertTo, merge,
  // the arithmetic and cv::blur run on one thread whatever
  // cv::setNumThreads says. Each band recovers its rows and the 4 the 9 x 9
  // box reaches beyond them, so the blur sees the neighbours a whole-picture
  // call would (the picture's own edges keep the default border).
  const int H = src.rows, W = src.cols, halo = 4;
  dst.create(H, W, CV_16UC4);
  cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
    const int y0 = std::max(0, rows.start - halo), y1 = std::min(H, rows.end + halo);
    cv::Mat full, t4, blurred;
    src.rowRange(y0, y1).convertTo(full, CV_32FC4, 1.0 / 65535);
    const cv::Mat t = trans.rowRange(y0, y1);
    cv::merge(std::vector<cv::Mat>{t, t, t, t}, t4);
    cv::max(t4, 0.1, t4);
    full = (full - 0.8) / t4 + 0.8;
    const cv::Mat own = full.rowRange(rows.start - y0, rows.end - y0);
    cv::blur(own, blurred, cv::Size(9, 9));
    blurred.convertTo(dst.rowRange(rows.start, rows.end), CV_16UC4, 65535);
  }, std::max(1, cv::getNumThreads() * 4));
}

void DehazeRender(benchmark::State& state) {
  retouchbench::UseThreads(state, static_cast<int>(state.range(1)));
  const bool photo = state.range(2) != 0;
  retouchbench::LabelInput(state, photo);
  cv::Mat picture = photo ? retouchbench::Photo().picture.clone() : Picture(CV_16UC4), out(kH, kW, CV_16UC4), dehaze(kH, kW, CV_16UC4), theirs;
  cv::Mat mask(kH, kW, CV_16UC1);
  // Outputs made and touched before the loop on both sides, so no call's
  // peak counts their first pages.
  out.setTo(0);
  dehaze.setTo(0);
  mask.setTo(0);
  theirs.create(kH, kW, CV_16UC4);
  theirs.setTo(0);
  tagBufferData whole;
  whole.pBuffer = picture.data;
  whole.nWidth = kW;
  whole.nHeight = kH;
  whole.nStride = static_cast<int>(picture.step);
  whole.nColorDepth = 16;
  whole.nChannelBoundary = 65535;
  whole.ePixelFormat = PIXEL_ARGB64;
  CDehaze effect;
  CDehazeSetting setting(tagDehazeSetting{50});
  tagVxRECT rc;
  rc.right = kW;
  rc.bottom = kH;
  const int radius = static_cast<int>(std::min(kW, kH) * 0.2f + 1.0f);
  Contender ours, cv;
  for (auto _ : state) {
    ours([&] {
      CDehazeData data;
      tagPixelBuffer in = View(picture), d = View(dehaze), m = View(mask), o = View(out);
      if (effect.GenerateEffectData(&setting, &data, whole) < 0 ||
          effect.PrepareTask(d, m, data.haze_mask, data.sky_mask, in, data.atm_light, data.atm_light_max, radius,
                             rc, data.scale_ratio) < 0 ||
          effect.ProcessTask(o, in, d, m, setting, data.atm_light) < 0)
        state.SkipWithError("dehaze failed");
    });
    cv([&] { OpenCVChain(picture, theirs); });
  }
  state.counters["ours_ms"] = ours.Median() * 1e3;
  state.counters["opencv_ms"] = cv.Median() * 1e3;
  state.counters["ratio_cv"] = retouchbench::Ratio(ours, cv);
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", cv);
}


// Our preparation step by step (one call each per iteration), for the
// profile in the comment at the top: each step's median in milliseconds.
void DehazeSteps(benchmark::State& state) {
  retouchbench::UseThreads(state, static_cast<int>(state.range(0)));
  cv::Mat picture = retouchbench::Photo().picture.clone(), out(kH, kW, CV_16UC4), dehaze(kH, kW, CV_16UC4);
  cv::Mat mask(kH, kW, CV_16UC1), gamma(kH, kW, CV_16UC4);
  out.setTo(0);
  dehaze.setTo(0);
  mask.setTo(0);
  gamma.setTo(0);
  tagBufferData whole;
  whole.pBuffer = picture.data;
  whole.nWidth = kW;
  whole.nHeight = kH;
  whole.nStride = static_cast<int>(picture.step);
  whole.nColorDepth = 16;
  whole.nChannelBoundary = 65535;
  whole.ePixelFormat = PIXEL_ARGB64;
  CDehaze effect;
  CDehazeSetting setting(tagDehazeSetting{50});
  CDehazeData data;
  if (effect.GenerateEffectData(&setting, &data, whole) < 0) {
    state.SkipWithError("analysis failed");
    return;
  }
  tagVxRECT rc;
  rc.right = kW;
  rc.bottom = kH;
  const int radius = static_cast<int>(std::min(kW, kH) * 0.2f + 1.0f);
  tagPixelBuffer in = View(picture), d = View(dehaze), m = View(mask), o = View(out), g = View(gamma);
  const char* names[] = {"analysis", "gamma", "sky", "haze", "refine", "recover", "enhance", "cleanup", "enhaze",
                         "blend"};
  Contender steps[10];
  for (auto _ : state) {
    steps[0]([&] {
      CDehazeData fresh;
      effect.GenerateEffectData(&setting, &fresh, whole);
    });
    steps[1]([&] { effect.CvtLinear2Gamma(g, in); });
    steps[2]([&] { effect.GetSkyMask(g, data.sky_mask, rc, data.scale_ratio); });
    steps[3]([&] { effect.GetDehazeMask(m, data.haze_mask, rc, data.scale_ratio); });
    steps[4]([&] { effect.RefineDehazeMask(m, radius); });
    steps[5]([&] { effect.ComputeDehazeResult(d, g, m, data.atm_light); });
    steps[6]([&] { effect.EnhanceDehazeResult(d, radius); });
    steps[7]([&] { effect.ReduceSkyArtifact(d, g, radius); });
    steps[8]([&] { effect.GetEnhazeMask(m); });
    steps[9]([&] { effect.ProcessTask(o, in, d, m, setting, data.atm_light); });
  }
  for (int i = 0; i < 10; ++i) state.counters[std::string(names[i]) + "_ms"] = steps[i].Median() * 1e3;
}

}  // namespace

BENCHMARK(BoxBlurMask)->Args({8, 1})->Args({8, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(DehazeRender)
    ->ArgNames({"", "threads", "photo"})
    ->ArgsProduct({{0}, {1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(DehazeSteps)
    ->ArgNames({"threads"})
    ->Args({1})
    ->Args({0})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
