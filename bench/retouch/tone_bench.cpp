// The tone render a script asks for (exposure through the version-8 masked
// exposure without masks, contrast through the version-8 tone task, the tone
// curve) on a 16-bit BGRA picture (24 megapixels at full size, see
// BenchSize.h) through the image object, against the peers doing the same
// three steps on the same four bands into an output made beforehand:
//   libvips: three vips_maplut of 16-bit tables, one pipeline written into
//   memory it was given (vips_image_new_from_memory);
//   OpenCV: one forEach pass reading the three tables (cv::LUT takes 8-bit
//   input only), on OpenCV's pool.
// The peers' tables are ours: each step rendered alone through the image
// object on a grey ramp of every 16-bit level, so the peers compute exactly
// our curves. Ours does more than a table on a colour pixel: exposure and
// contrast keep the hue of the middle channel (it is moved with the other
// two, not through the curve), so outputs are compared exactly on grey and
// on each pixel's lightest and darkest channel; the middle channel's
// difference is reported (colour_meandiff: some hundred levels of 65535 on
// average at 0.4 stops).
// A near-no-op render (exposure 0.01 alone) sits beside a plain copy of the
// buffer (one thread: memcpy; all cores: memcpy over row bands), which is
// what any render must at least do.
// Arguments: the thread count of every side (0 for every usable core; the
// noise input runs at 1, 2, 4, 8 and all), then the input (0 noise, 1 the
// photo, 2 the photo's middle 1,732 x 1,155, two megapixels, a hundredth of
// that in the smoke pass: a small render, where splitting and starting the
// passes weigh more). Counters: each side's median milliseconds and spread, ours over
// each, each side's peak memory per call, the differences of the outputs.
// Where the time goes (perf record at one thread, the photo; ours about
// 215-225 ms a render): each of the three table passes about 55-60 ms (the
// exposure's table and hue fix, the contrast's hue-keeping line, the
// curve's hue-fixed line), reading the picture's rows and writing the
// output about 35 ms together. The rows go from the picture to the output
// in batches of 1 MB, each run through the passes while it is in cache:
// no working block of the picture's size is touched, so a call pages in
// almost nothing (peak 4 MB a call on one thread, 17 MB on 15; 67 MB and
// its page faults before, when every block was read into a working block
// first).
// The passes run eight pixels at a time with AVX2 (the table values of the
// three channels, the extremes found by value, the middle channel as a lane mask,
// the middle's share in single precision for the exposure; for the integer
// lines a single-precision quotient put right by its exact integer
// remainder); before that a render took about 445 ms at the same load.
// A pass is bound by the latency of its chain of reads and arithmetic
// within a group of eight pixels more than by its count of instructions:
// each group's source and table reads are issued before the previous
// group's arithmetic, so the chains of two groups overlap (a hue-keeping
// pass on 1.2 megapixels in cache: 3.28 ms with double-precision
// quotients, 3.13 with the corrected single-precision ones, 2.83 with the
// reads ahead as well; reading two groups ahead spills registers, 3.04).
// Against the library peer at the same moments (perf samples of the three
// passes over those of its forEach pass, same runs): 0.88 before these
// two changes, 0.75 after. Stripes of 128 KB in place of the chain's
// 256 KB changed nothing measurable (three runs each in turn, load 17-21).
// The three passes already share row stripes (the pipeline's pointwise
// chain): turning the chain off changes nothing measurable, so the passes
// are bound by their arithmetic, not by memory. The peers read three
// tables, nothing more. The tables of a render are made once per image
// object while their settings stay (the effect-data pool keeps them); the
// constant ones (the exposure's whole-stop curves, the black and white
// point levels) and the last exposure's level table once per process.
// Tried and left: the middle's share by a table of reciprocals of every
// span in place of the divisions (exact, and fewer mispredicted branches
// on noise: 10-20 % less CPU time there) costs 15-30 % more on the photo,
// where the order's branches predict well and the 512 KiB table of
// reciprocals leaves the core's cache beside three 256 KiB curve tables.
// The table entries are read one sample at a time into the vector lanes,
// not gathered: on this machine's processors the gathers from the 256 KiB
// tables cost more than the 24 plain reads (one thread, the photo, load
// 26-40, three runs each in turn: 228-232 ms a render against 278-284 ms
// with gathers).
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "retouch/effect/masks/MaskExposureAdjuster.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/tests/ToneHandler.h"
#include "BenchTiming.h"
#include "KitBench.h"
#include "kit/PipelineKit.h"

using namespace pipelinekit;
using retouchbench::Contender;
using retouchbench::UseThreads;
using retouchbench::VipsSession;

namespace {

// The tone family and the masked exposure of version 8.
class BenchHandler : public ToneHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION version) override {
    return id == FUNCTION_SET_EXPOSURE_MASK ? &m_exposure8 : ToneHandler::GetEffectByID(id, version);
  }
  CMaskExposureAdjuster8 m_exposure8;
};

std::shared_ptr<CBaseTaskInfo> Exposure(double stops) {
  auto exposure = std::make_shared<CExposureSetting>();
  exposure->eEffectVersion = EFFECT_VERSION_8;
  exposure->dExposure = stops;
  return exposure;
}

TaskInfoList ToneSteps() {
  auto contrast = std::make_shared<CToneSetting>();
  contrast->eEffectVersion = EFFECT_VERSION_8;
  contrast->nContrast = 30;
  auto curve = std::make_shared<CToneCurveRGBSetting>();
  curve->nHighlights = -20, curve->nShadows = 25;
  return {Exposure(0.4), contrast, curve};
}

// The photo's middle two megapixels (3:2), copied once.
Image16& SmallPhoto() {
  static Image16 crop = [] {
    const Image16& photo = retouchbench::KitPicture(true);
    const int w = retouchbench::Sized(1732, 173), h = retouchbench::Sized(1155, 115);
    Image16 out = MakeImage16(w, h, 0, 1);
    const int left = (photo.width - w) / 2, top = (photo.height - h) / 2;
    for (int y = 0; y < h; ++y) std::memcpy(out.at(0, y), photo.at(left, top + y), size_t(w) * 4 * sizeof(uint16_t));
    return out;
  }();
  return crop;
}

// One image object over a picture, rendering task lists into an output.
class Renderer {
 public:
  explicit Renderer(Image16& source) {
    static const bool registered = (CTaskProcessorTable::RegisterBuiltIn(), true);
    (void)registered;
    m_property.bufferData = m_property.masterBufferData = source.AsBuffer();
    m_property.pEffectHandler = &m_handler;
    m_property.pImageAnalyzer = &m_analyzer;
    m_property.pEffectDataPool = &m_pool;
    m_ok = m_image.Initialize(&m_property) == S_OK;
  }
  bool Render(const TaskInfoList& tasks, Image16& out) {
    if (!m_ok) return false;
    TaskInfoList list;
    for (const auto& t : tasks) list.emplace_back(t->DeepCopy());
    list.push_back(MakeOutputTask(out));
    m_image.StartRunAllTask();
    return m_image.RunAllTaskBlock(tagROI{}, list) == S_OK;
  }

 private:
  BenchHandler m_handler;
  CImageAnalyzer m_analyzer;
  CEffectDataPool m_pool;
  ImageProperty m_property;
  CTestImage m_image;
  bool m_ok = false;
};

// A 256 x 256 grey ramp: pixel i has every colour channel at level i.
Image16 GreyRamp() {
  Image16 ramp = MakeImage16(256, 256, 0, 1);
  for (int v = 0; v < 65536; ++v) {
    uint16_t* p = ramp.at(v % 256, v / 256);
    p[0] = p[1] = p[2] = static_cast<uint16_t>(v);
  }
  return ramp;
}

// A step as the 16-bit table of its grey render, four bands (alpha kept).
std::vector<uint16_t> TableOf(Image16& ramp, const std::shared_ptr<CBaseTaskInfo>& step) {
  Renderer renderer(ramp);
  Image16 out = MakeImage16(256, 256, 0, 2);
  std::vector<uint16_t> table(65536 * 4);
  if (!renderer.Render({step}, out)) return {};
  for (int v = 0; v < 65536; ++v) {
    const uint16_t* p = out.at(v % 256, v / 256);
    for (int c = 0; c < 3; ++c) table[4 * size_t(v) + c] = p[c];
    table[4 * size_t(v) + 3] = static_cast<uint16_t>(v);
  }
  return table;
}

cv::Mat ColourOf(const cv::Mat& bgra) {
  cv::Mat bgr;
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  return bgr;
}

// The largest difference of two renders of `src` on each pixel's lightest
// and darkest colour channel, which the hue fix leaves on their curves.
double ExtremesDiffer(const cv::Mat& src, const cv::Mat& a, const cv::Mat& b) {
  double worst = 0;
  for (int y = 0; y < src.rows; ++y) {
    const uint16_t* s = src.ptr<uint16_t>(y);
    const uint16_t* p = a.ptr<uint16_t>(y);
    const uint16_t* q = b.ptr<uint16_t>(y);
    for (int x = 0; x < src.cols; ++x, s += 4, p += 4, q += 4) {
      int lo = 0, hi = 0;
      for (int c = 1; c < 3; ++c) {
        if (s[c] < s[lo]) lo = c;
        if (s[c] > s[hi]) hi = c;
      }
      worst = std::max({worst, std::abs(double(p[lo]) - q[lo]), std::abs(double(p[hi]) - q[hi])});
    }
  }
  return worst;
}

cv::Mat MatOf(Image16& image) { return cv::Mat(image.height, image.width, CV_16UC4, image.px.data(), image.stride * 2); }

// The peers' three steps on one picture.
struct Peers {
  std::vector<std::vector<uint16_t>> tables;
  std::vector<VipsImage*> luts;
  ~Peers() {
    for (VipsImage* lut : luts) g_object_unref(lut);
  }
  bool Make(Image16& ramp, const TaskInfoList& steps) {
    for (const auto& step : steps) {
      tables.push_back(TableOf(ramp, step));
      if (tables.back().empty()) return false;
      luts.push_back(vips_image_new_from_memory(tables.back().data(), 65536 * 8, 65536, 1, 4, VIPS_FORMAT_USHORT));
    }
    return true;
  }
  bool Vips(benchmark::State& state, VipsImage* in, void* out, size_t bytes) const {
    std::vector<VipsImage*> made;
    VipsImage* at = in;
    bool ok = true;
    for (VipsImage* lut : luts) {
      VipsImage* next = nullptr;
      if (vips_maplut(at, &next, lut, nullptr)) {
        state.SkipWithError(vips_error_buffer());
        ok = false;
        break;
      }
      made.push_back(next);
      at = next;
    }
    ok = ok && retouchbench::VipsWriteInto(state, at, out, bytes);
    for (VipsImage* im : made) g_object_unref(im);
    return ok;
  }
  void OpenCV(const cv::Mat& src, cv::Mat& dst) const {
    const uint16_t* t0 = tables[0].data();
    const uint16_t* t1 = tables.size() > 1 ? tables[1].data() : nullptr;
    const uint16_t* t2 = tables.size() > 2 ? tables[2].data() : nullptr;
    dst.forEach<cv::Vec<uint16_t, 4>>([&](cv::Vec<uint16_t, 4>& d, const int* at) {
      const cv::Vec<uint16_t, 4>& s = src.at<cv::Vec<uint16_t, 4>>(at[0], at[1]);
      for (int c = 0; c < 3; ++c) {
        int v = t0[4 * s[c] + c];
        if (t1) v = t1[4 * v + c];
        if (t2) v = t2[4 * v + c];
        d[c] = static_cast<uint16_t>(v);
      }
      d[3] = s[3];
    });
  }
};

// A copy of the buffer, on one thread or over OpenCV's row bands.
void Copy(const cv::Mat& src, cv::Mat& dst) {
  cv::parallel_for_(cv::Range(0, src.rows), [&](const cv::Range& r) {
    std::memcpy(dst.ptr(r.start), src.ptr(r.start), size_t(r.end - r.start) * src.step);
  });
}

void Race(benchmark::State& state, const TaskInfoList& steps) {
  static VipsSession session("tone_bench");
  const int threads = static_cast<int>(state.range(0));
  const bool photo = state.range(1) != 0;
  UseThreads(state, threads);
  retouchbench::LabelInput(state, photo);
  if (state.range(1) == 2) state.SetLabel("the photo's middle 2 MP");
  Image16& source = state.range(1) == 2 ? SmallPhoto() : retouchbench::KitPicture(photo);
  const int w = source.width, h = source.height;
  Image16 out = MakeImage16(w, h, 0, 1);
  Renderer renderer(source);

  static Image16 ramp = GreyRamp();
  Peers peers;
  if (!peers.Make(ramp, steps)) {
    state.SkipWithError("a step's table failed to render");
    return;
  }
  // On grey the chain is exactly the steps one after the other.
  {
    Renderer rampRenderer(ramp);
    Image16 rampOut = MakeImage16(256, 256, 0, 3);
    cv::Mat rampPeer(256, 256, CV_16UC4);
    if (!rampRenderer.Render(steps, rampOut)) state.SkipWithError("ramp render failed");
    peers.OpenCV(MatOf(ramp), rampPeer);
    retouchbench::CheckSame(state, "grey", ColourOf(MatOf(rampOut)), ColourOf(rampPeer), 0);
  }

  const cv::Mat src = MatOf(source);
  cv::Mat cvOut(h, w, CV_16UC4), vipsOut(h, w, CV_16UC4), copy(h, w, CV_16UC4);
  VipsImage* in = vips_image_new_from_memory(source.px.data(), source.px.size() * 2, w, h, 4, VIPS_FORMAT_USHORT);
  Contender ours, vips, cv, copy1;
  for (auto _ : state) {
    ours([&] {
      if (!renderer.Render(steps, out)) state.SkipWithError("render failed");
    });
    vips([&] { peers.Vips(state, in, vipsOut.data, vipsOut.total() * vipsOut.elemSize()); });
    cv([&] { peers.OpenCV(src, cvOut); });
    copy1([&] { Copy(src, copy); });
    benchmark::DoNotOptimize(copy.data);
  }
  g_object_unref(in);
  retouchbench::CheckSame(state, "vips_vs_cv", vipsOut, cvOut, 0);
  // The lightest and darkest channel exactly; the middle one moves with
  // them in ours (only reported).
  const double extremes = ExtremesDiffer(src, MatOf(out), cvOut);
  state.counters["extremes_maxdiff"] = extremes;
  if (extremes > 0) {
    ++retouchbench::Mismatches();
    state.SkipWithError("the lightest or darkest channel is off the steps' curves");
  }
  retouchbench::CheckSame(state, "colour", ColourOf(MatOf(out)), ColourOf(cvOut), -1);
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "vips", vips);
  retouchbench::ReportTime(state, "cv", cv);
  retouchbench::ReportTime(state, "copy", copy1);
  state.counters["ours/vips"] = retouchbench::Ratio(ours, vips);
  state.counters["ours/cv"] = retouchbench::Ratio(ours, cv);
  state.counters["ours/copy"] = retouchbench::Ratio(ours, copy1);
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "vips", vips);
  retouchbench::ReportPeak(state, "cv", cv);
}

void ToneAdjustments(benchmark::State& state) { Race(state, ToneSteps()); }

// Exposure 0.01 alone: against the copy a render must make.
void NearNoOp(benchmark::State& state) { Race(state, {Exposure(0.01)}); }

}  // namespace

// The all-core scaling on the noise input; one thread and all cores on the
// photo and on its two-megapixel middle.
void ThreadsAndInputs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"threads", "photo"});
  for (int64_t threads : retouchbench::ThreadSteps()) b->Args({threads, 0});
  b->Args({1, 1})->Args({0, 1})->Args({1, 2})->Args({0, 2});
}

BENCHMARK(ToneAdjustments)->Apply(ThreadsAndInputs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(NearNoOp)->ArgNames({"threads", "photo"})->Args({1, 1})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
