// A 24-megapixel 16-bit render of five tone adjustments (exposure through
// the masked exposure task without masks, contrast, levels, the tone curve,
// split tone) through the image object, against libvips doing the nearest
// chain in one pipeline (vips_linear for exposure and contrast, vips_maplut
// for levels and the curve, vips_recomb for the toning; written into an
// output made beforehand, as ours is) and OpenCV passes
// doing the same (two convertTo, two table passes, transform), with plain
// copies of the buffer as the memory-bandwidth baseline: one (a render reads
// and writes the picture once) and five (one per pass). Arguments: the
// thread count of every side (0 for every usable core; the noise input runs
// at 1, 2, 4, 8 and all), then the input (0 noise, 1 the photo). Counters:
// each side's milliseconds, ours over each, each side's peak memory per call.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "retouch/Effect/masks/MaskExposureAdjuster.h"
#include "retouch/Effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "ToneHandler.h"
#include "BenchTiming.h"
#include "KitBench.h"
#include "kit/PipelineKit.h"

using namespace pipelinekit;
using retouchbench::Contender;
using retouchbench::MapTable16;
using retouchbench::UseThreads;
using retouchbench::VipsSession;

namespace {

constexpr int kW = 6000, kH = 4000;


// The tone family and the masked exposure.
class BenchHandler : public ToneHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION version) override {
    return id == FUNCTION_SET_EXPOSURE_MASK ? &m_exposure6 : ToneHandler::GetEffectByID(id, version);
  }
  CMaskExposureAdjuster6 m_exposure6;
};

TaskInfoList ToneTasks() {
  auto exposure = std::make_shared<CExposureSetting>();
  exposure->eEffectVersion = EFFECT_VERSION_6;
  exposure->dExposure = 0.4;
  auto contrast = std::make_shared<CToneSetting>();
  contrast->eEffectVersion = EFFECT_VERSION_6;
  contrast->nContrast = 30;
  auto levels = std::make_shared<CToneLevelSetting>();
  levels->nPivotCount = 3;
  for (int c = 0; c < 3; ++c) {
    const int x[3] = {5, 120, 250}, y[3] = {0, 135, 255};
    for (int i = 0; i < 3; ++i) levels->nPivotX[c][i] = x[i], levels->nPivotY[c][i] = y[i];
  }
  auto curve = std::make_shared<CToneCurveRGBSetting>();
  curve->nHighlights = -20, curve->nShadows = 25;
  auto split = std::make_shared<CSplitToneEffectSetting>();
  split->fLightHue = 45, split->fLightSaturation = 40, split->fDarkHue = 220, split->fDarkSaturation = 30;
  return {exposure, contrast, levels, curve, split};
}

// A table of a built curve as 16-bit entries.
std::vector<uint16_t> Table16(const CBasicAdjuster& a) {
  std::vector<uint16_t> t(65536);
  for (int v = 0; v < 65536; ++v) t[v] = static_cast<uint16_t>(a.GetTable()[v]);
  return t;
}

void ToneAdjustments(benchmark::State& state) {
  static VipsSession session("tone_bench");
  static const bool registered = (CTaskProcessorTable::RegisterBuiltIn(), true);
  (void)registered;
  const int threads = static_cast<int>(state.range(0));
  const bool photo = state.range(1) != 0;
  UseThreads(state, threads);
  retouchbench::LabelInput(state, photo);

  Image16& source = retouchbench::KitPicture(photo);
  static Image16 out = MakeImage16(kW, kH, 0, 1);
  BenchHandler handler;
  CImageAnalyzer analyzer;
  CEffectDataPool pool;
  ImageProperty property;
  property.bufferData = property.masterBufferData = source.AsBuffer();
  property.pEffectHandler = &handler;
  property.pImageAnalyzer = &analyzer;
  property.pEffectDataPool = &pool;
  CTestImage image;
  if (image.Initialize(&property) != S_OK) state.SkipWithError("Initialize failed");

  // The contenders' tables are the ones the core builds.
  const TaskInfoList tasks = ToneTasks();
  CToneLevelData levelData;
  levelData.InitEffectData();
  handler.m_level.GenerateEffectData(static_cast<CBaseEffectSetting*>(tasks[2].get()), &levelData);
  CToneCurveRGBData curveData;
  curveData.InitEffectData();
  handler.m_curve.GenerateEffectData(static_cast<CBaseEffectSetting*>(tasks[3].get()), &curveData);
  const std::vector<uint16_t> levelTable = Table16(levelData.adjuster[0]), curveTable = Table16(curveData.mergeAdjuster);
  // Exposure as a gain, contrast as a line about the middle, toning as a
  // colour matrix.
  const double stops = std::pow(2.0, 0.4);
  const double gain = 1.3, offset = -0.3 * 32768;
  const double toning[9] = {0.95, 0.03, 0.02, 0.02, 0.96, 0.02, 0.01, 0.04, 1.0};

  VipsImage* in = vips_image_new_from_memory(source.px.data(), source.px.size() * 2, kW, kH, 4, VIPS_FORMAT_USHORT);
  VipsImage* lutLevels = vips_image_new_from_memory(levelTable.data(), 65536 * 2, 65536, 1, 1, VIPS_FORMAT_USHORT);
  VipsImage* lutCurve = vips_image_new_from_memory(curveTable.data(), 65536 * 2, 65536, 1, 1, VIPS_FORMAT_USHORT);
  VipsImage* matrix = vips_image_new_matrix_from_array(3, 3, toning, 9);
  std::vector<uint16_t> vipsOut(static_cast<size_t>(kW) * kH * 3);
  cv::Mat src16(kH, kW, CV_16UC4, source.px.data()), cvA(kH, kW, CV_16UC4), cvB(kH, kW, CV_16UC3);
  const cv::Matx33f cvToning(0.95f, 0.03f, 0.02f, 0.02f, 0.96f, 0.02f, 0.01f, 0.04f, 1.0f);
  std::vector<uint16_t> copy(source.px.size());

  Contender ours, vips, cv, copy1;
  for (auto _ : state) {
    ours([&] {
      TaskInfoList list;
      for (const auto& t : tasks) list.emplace_back(t->DeepCopy());
      list.push_back(MakeOutputTask(out));
      image.StartRunAllTask();
      if (image.RunAllTaskBlock(tagROI{}, list) != S_OK) state.SkipWithError("render failed");
    });
    vips([&] {
      VipsImage *rgb = nullptr, *exp = nullptr, *lin = nullptr, *cast = nullptr, *lev = nullptr, *cur = nullptr,
                *rec = nullptr, *res = nullptr;
      double e[3] = {stops, stops, stops}, zero[3] = {0, 0, 0};
      double a[3] = {gain, gain, gain}, b[3] = {offset, offset, offset};
      if (vips_extract_band(in, &rgb, 0, "n", 3, nullptr) || vips_linear(rgb, &exp, e, zero, 3, nullptr) ||
          vips_linear(exp, &lin, a, b, 3, nullptr) ||
          vips_cast(lin, &cast, VIPS_FORMAT_USHORT, nullptr) || vips_maplut(cast, &lev, lutLevels, nullptr) ||
          vips_maplut(lev, &cur, lutCurve, nullptr) || vips_recomb(cur, &rec, matrix, nullptr) ||
          vips_cast(rec, &res, VIPS_FORMAT_USHORT, nullptr))
        state.SkipWithError("libvips chain failed");
      retouchbench::VipsWriteInto(state, res, vipsOut.data(), vipsOut.size() * 2);
      for (VipsImage* im : {rgb, exp, lin, cast, lev, cur, rec, res})
        if (im) g_object_unref(im);
    });
    cv([&] {
      src16.convertTo(cvA, CV_16U, stops);
      cvA.convertTo(cvA, CV_16U, gain, offset);
      for (const std::vector<uint16_t>* t : {&levelTable, &curveTable}) MapTable16(cvA, t->data());
      cv::Mat three(kH, kW, CV_16UC3);
      cv::mixChannels(&cvA, 1, &three, 1, std::vector<int>{0, 0, 1, 1, 2, 2}.data(), 3);
      cv::transform(three, cvB, cvToning);
    });
    copy1([&] { std::memcpy(copy.data(), source.px.data(), copy.size() * 2); });
    benchmark::DoNotOptimize(copy.data());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours.sec / n * 1e3;
  state.counters["vips_ms"] = vips.sec / n * 1e3;
  state.counters["cv_ms"] = cv.sec / n * 1e3;
  state.counters["copy1_ms"] = copy1.sec / n * 1e3;
  state.counters["ours/copy1"] = ours.sec / copy1.sec;
  state.counters["ours/copy5"] = ours.sec / (5 * copy1.sec);
  state.counters["ours/vips"] = ours.sec / vips.sec;
  state.counters["ours/cv"] = ours.sec / cv.sec;
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "vips", vips);
  retouchbench::ReportPeak(state, "cv", cv);
  for (VipsImage* im : {lutLevels, lutCurve, matrix, in}) g_object_unref(im);
}

}  // namespace

// The all-core scaling on the noise input; one thread and all cores on the
// photo.
void ThreadsAndInputs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"threads", "photo"});
  for (int64_t threads : retouchbench::ThreadSteps()) b->Args({threads, 0});
  b->Args({1, 1})->Args({0, 1});
}

BENCHMARK(ToneAdjustments)->Apply(ThreadsAndInputs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_MAIN();
