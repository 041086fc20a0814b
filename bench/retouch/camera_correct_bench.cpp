// Camera-profile correction of a 24-megapixel 16-bit picture through a
// 90 x 30 x 30 profile, against OpenCV (cvtColor to HSV_FULL on 32-bit
// floats, the nearest profile cell read per pixel in forEach, and back) and
// libvips (vips_colourspace to HSV, vips_maplut, back to 16 bits), with a
// plain copy as the memory-bandwidth baseline. Arguments: the thread count
// (1, or 0 for every core), then the input (0 noise, 1 the photo). Counters:
// milliseconds, ratios and each side's peak memory per call.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchPicture.h"
#include "BenchTiming.h"
#include "KitBench.h"
#include "PhotoLikePicture.h"
#include "retouch/effect/geometry/CameraCorrect.h"

using retouchbench::Contender;
using retouchbench::UseThreads;
using retouchbench::VipsSession;

namespace {

constexpr int kHue = 90, kSat = 30, kVal = 30;

// The value index runs fastest, then saturation, then hue, so cell (h, s, v) sits at (h * 30 + s)
// * 30 + v; the OpenCV side indexes by that formula, so the loop order must not change. Shifts run
// from -200 to 200 in hundredths of a degree: h = 3 gives 21 % 11 = 10, hence 200, or +2 degrees.
std::vector<tagCameraCorrectSetting> Profile() {
  std::vector<tagCameraCorrectSetting> cells;
  for (int h = 0; h < kHue; ++h)
    for (int s = 0; s < kSat; ++s)
      for (int v = 0; v < kVal; ++v)
        cells.push_back({h, s, v, 40 * ((h * 7) % 11) - 200, 0.9 + 0.005 * s + 0.002 * (h % 5), 1.0});
  return cells;
}

void CameraCorrect(benchmark::State& state) {
  static VipsSession session("camera_correct_bench");
  UseThreads(state, static_cast<int>(state.range(0)));
  const bool photo = state.range(1) != 0;
  retouchbench::LabelInput(state, photo);
  const cv::Mat& picture = photo ? retouchbench::Photo().picture : retouchbench::Picture();
  // The result goes into a clone, so the source stays the same for each iteration and each
  // contender.
  cv::Mat work = picture.clone();
  std::vector<tagCameraCorrectSetting> cells = Profile();
  tagCameraCorrectTable record;
  record.nHueDivisions = kHue, record.nSatDivisions = kSat, record.nValDivisions = kVal;
  record.nBlacks = 10, record.nContrast = 20;
  // A raw pointer into cells, which the OpenCV loop also reads: the vector must not be resized
  // from here on.
  record.pTable = cells.data();
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_CAMERACORRECT;
  info.eEffectVersion = EFFECT_VERSION_8;
  CCameraCorrectTable setting(record, info);
  CCameraCorrect effect;
  CCameraCorrectData data;
  // SkipWithError does not return; it makes the timing loop below run no iterations, and the
  // clean-up at the end is still reached.
  if (data.InitEffectData() != S_OK || effect.GenerateEffectData(&setting, &data) != S_OK)
    state.SkipWithError("generation failed");
  const tagPixelBuffer in = retouchbench::View(picture);
  tagPixelBuffer out = retouchbench::View(work);

  cv::Mat bgr, hsv, back;
  // libvips borrows these pixels without copying, so picture must outlive the image; 8 is four
  // channels of two bytes.
  VipsImage* raw = vips_image_new_from_memory(picture.data, picture.total() * 8, picture.cols, picture.rows, 4,
                                              VIPS_FORMAT_USHORT);
  VipsImage* vin = nullptr;
  if (vips_copy(raw, &vin, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr)) state.SkipWithError("libvips");
  // Hue turned, saturation scaled, value and alpha kept.
  std::vector<unsigned char> lutBytes(256 * 4);
  for (int i = 0; i < 256; ++i) {
    // The mask wraps hue round its 256 steps: 254 becomes 1.
    lutBytes[i * 4] = static_cast<unsigned char>((i + 3) & 255);
    lutBytes[i * 4 + 1] = static_cast<unsigned char>(i * 9 / 10);
    lutBytes[i * 4 + 2] = lutBytes[i * 4 + 3] = static_cast<unsigned char>(i);
  }
  VipsImage* lut = vips_image_new_from_memory(lutBytes.data(), lutBytes.size(), 256, 1, 4, VIPS_FORMAT_UCHAR);
  std::vector<uint16_t> copy(picture.total() * 4);

  Contender ours, cv, vips, copy1;
  for (auto _ : state) {
    ours([&] {
      if (effect.ApplyCameraCorrectMapping(in, out, &setting, &data) != S_OK) state.SkipWithError("mapping failed");
    });
    cv([&] {
      cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
      bgr.convertTo(bgr, CV_32F, 1.0 / 65535);
      cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV_FULL);
      hsv.forEach<cv::Vec3f>([&](cv::Vec3f& p, const int*) {
        // Full scale would land one past the last cell, hence the min: hue 100, saturation 0.5,
        // value 1.0 give h = 25, s = 15, v = 30 cut to 29, which is cell 22979.
        const int h = std::min(int(p[0] / 360.0f * kHue), kHue - 1);
        const int s = std::min(int(p[1] * kSat), kSat - 1), v = std::min(int(p[2] * kVal), kVal - 1);
        const tagCameraCorrectSetting& c = cells[(size_t(h) * kSat + s) * kVal + v];
        float hue = p[0] + c.nHueShift / 100.0f;
        // Shifts stay within 2 degrees, so one turn added or taken off is enough: 359 + 2 becomes
        // 1.
        p[0] = hue < 0 ? hue + 360 : (hue >= 360 ? hue - 360 : hue);
        p[1] = std::min(1.0f, p[1] * float(c.dSatScale));
      });
      cv::cvtColor(hsv, back, cv::COLOR_HSV2BGR_FULL);
      back.convertTo(back, CV_16U, 65535);
    });
    vips([&] {
      VipsImage *h = nullptr, *mapped = nullptr, *res = nullptr;
      // These calls mostly build a lazy pipeline; the pixels are computed when the result is
      // written out, so the write has to stay inside the timed lambda.
      if (vips_colourspace(vin, &h, VIPS_INTERPRETATION_HSV, nullptr) || vips_maplut(h, &mapped, lut, nullptr) ||
          vips_colourspace(mapped, &res, VIPS_INTERPRETATION_RGB16, nullptr))
        state.SkipWithError("libvips chain failed");
      // Written into an output kept between calls, as ours is.
      static retouchbench::VipsOutput kept;
      // Write takes over the reference, and clearing res keeps the loop below from releasing it
      // twice.
      if (res) kept.Write(state, res), res = nullptr;
      for (VipsImage* im : {h, mapped, res})
        if (im) g_object_unref(im);
    });
    copy1([&] { std::memcpy(copy.data(), picture.data, copy.size() * 2); });
    benchmark::DoNotOptimize(copy.data());
  }
  retouchbench::ReportContenders(state, ours, cv, vips);
  state.counters["copy_ms"] = copy1.Median() * 1e3;
  for (VipsImage* im : {raw, vin, lut})
    if (im) g_object_unref(im);
}

}  // namespace

// Wall-clock time is used because the calling thread's processor time would miss work done on
// other threads.
BENCHMARK(CameraCorrect)
    ->ArgNames({"threads", "photo"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
