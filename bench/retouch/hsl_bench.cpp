// A 24-megapixel 16-bit HSL adjustment (hue, saturation and luminance of
// every band and vibrancy) against OpenCV's best form of the same HSV round
// trip. OpenCV's cvtColor has no 16-bit HSV, so its 16-bit form goes to
// float, to HSV and back with a table for each of H, S and V between, and
// back to 16 bits, in row bands of cv::parallel_for_ (convertTo runs on one
// thread whatever cv::setNumThreads says; the bands make it use the cores).
// The 8-bit cvtColor round trip with cv::LUT is reported as a second peer.
//
// The work is not the same: per pixel the peer reads three tables, ours
// finds the hue's two bands and weights and runs four steps (luminance,
// saturation, hue, vibrancy), each of them weighted reads of four to six
// curve tables of the two bands plus weight or power tables, about twenty
// reads of 128 KB tables in all; the goal is ours <= 1.3 x the float peer.
// Both round trips are compared with the input (a setting without effect
// on our side, identity tables on the peer's): the two may differ by the
// quantisation of our HSV scales.
//
// Where the time goes (perf and this benchmark, one thread, the photo):
// the four-pixel pass took 1.1 s, its samples spread over per-lane band
// searches with two integer divisions, curve reads through each curve
// object and two out-of-line conversion calls a quad (8% of the process
// by themselves). Band weights from a table made with the effect and the
// curve tables looked up once a stripe: 0.96 s; eight lanes with the reads
// as AVX2 gathers from the record's curve blocks: 0.76 s; the conversions
// inline on eight lanes: 0.66 s; four octets a step so that one octet's
// reads wait while another's run: 0.54 s. What is left: the round trip
// alone (ours_roundtrip, a setting without effect) is 0.12 s, ahead of
// the float peer's 0.17 s; the four steps are the other 0.42 s, and perf
// puts their samples on the first gather of each step, which waits on the
// S and V of the step before (about twenty gathers of eight reads for
// every eight pixels).
//
// The arguments: the thread count (1, or 0 for every core) and the input
// (1 the photo, 0 noise); the counters give each side's median and spread,
// the ratios (ours / the float peer, ours / the 8-bit peer, our round trip
// / the float peer) and each side's peak memory per call.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "retouch/effect/colour/tests/HslTestSetting.h"
#include "KitBench.h"
#include "PhotoLikePicture.h"

using retouchbench::Contender;
using retouchbench::UseThreads;

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();
constexpr int kBandRows = 16;

cv::Mat NoisePicture() {
  cv::Mat picture(kH, kW, CV_16UC4);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(65536));
  picture.forEach<cv::Vec<uint16_t, 4>>([](cv::Vec<uint16_t, 4>& p, const int*) { p[3] = 65535; });
  return picture;
}

// OpenCV's 16-bit HSV round trip with a table per channel: H in 1/100
// degree, S and V in 1/32640, as our scales.
struct FloatHsvPeer {
  std::vector<float> h = std::vector<float>(36000), s = std::vector<float>(32641), v = std::vector<float>(32641);

  explicit FloatHsvPeer(bool bIdentity) {
    for (int i = 0; i < 36000; ++i) h[i] = (bIdentity ? i : (i * 7) % 36000) / 100.0f;
    for (int i = 0; i <= 32640; ++i) {
      s[i] = (bIdentity ? i : 32640 - i) / 32640.0f;
      v[i] = (bIdentity ? i : (i + 16320) % 32641) / 32640.0f;
    }
  }

  void operator()(const cv::Mat& src, cv::Mat& dst) const {
    const int nBands = (src.rows + kBandRows - 1) / kBandRows;
    cv::parallel_for_(cv::Range(0, nBands), [&](const cv::Range& r) {
      // Each thread's band buffers, made once and reused.
      thread_local cv::Mat f, hsv, back;
      for (int band = r.start; band < r.end; ++band) {
        const int y0 = band * kBandRows, y1 = std::min(src.rows, y0 + kBandRows);
        src.rowRange(y0, y1).convertTo(f, CV_32F, 1.0 / 65535);
        cv::cvtColor(f, hsv, cv::COLOR_BGR2HSV);
        for (int y = 0; y < hsv.rows; ++y) {
          float* p = hsv.ptr<float>(y);
          for (int x = 0; x < hsv.cols; ++x, p += 3) {
            p[0] = h[std::min(35999, static_cast<int>(p[0] * 100.0f + 0.5f)) % 36000];
            p[1] = s[std::min(32640, static_cast<int>(p[1] * 32640.0f + 0.5f))];
            p[2] = v[std::min(32640, static_cast<int>(p[2] * 32640.0f + 0.5f))];
          }
        }
        cv::cvtColor(hsv, back, cv::COLOR_HSV2BGR, 4);
        cv::Mat out = dst.rowRange(y0, y1);
        back.convertTo(out, CV_16U, 65535);
      }
    });
  }
};

struct Buffer : tagPixelBuffer {
  explicit Buffer(cv::Mat& m) {
    pBuffer = m.ptr<PIXEL>();
    nWidth = m.cols;
    nHeight = m.rows;
    nStride = static_cast<int>(m.step1());
    nChannelBoundary = 65535;
  }
};

void HslAdjustment(benchmark::State& state) {
  UseThreads(state, static_cast<int>(state.range(0)));
  const bool photo = state.range(1) != 0;
  retouchbench::LabelInput(state, photo);
  static const cv::Mat noise = NoisePicture();
  const cv::Mat& picture = photo ? retouchbench::Photo().picture : noise;
  cv::Mat work = picture.clone(), peerOut = picture.clone();
  Buffer buffer(work);
  CHSVColorControl control;
  CHSVData data;

  // Both round trips against the input first.
  CHSVSetting none;
  if (control.GenerateEffectData(&none, &data) != S_OK) state.SkipWithError("generation failed");
  control.ApplyHSVMapping(buffer, buffer, &data);
  // One step of our hue (1/100 degree) moves a bright saturated channel by
  // up to 65535 x 6 / 36000 ~ 11, two of them plus the S and V rounding.
  retouchbench::CheckSame(state, "ours_roundtrip", work, picture, 32, 1.5);
  FloatHsvPeer(true)(picture, peerOut);
  retouchbench::CheckSame(state, "opencvf_roundtrip", peerOut, picture, 32, 1.5);

  CHSVSetting setting = EverySlider();
  CHSVData everySlider;
  if (control.GenerateEffectData(&setting, &everySlider) != S_OK) state.SkipWithError("generation failed");
  const FloatHsvPeer peer(false);

  cv::Mat picture8, hsv8;
  cv::cvtColor(picture, picture8, cv::COLOR_BGRA2BGR);
  picture8.convertTo(picture8, CV_8U, 1.0 / 257);
  cv::Mat lut(1, 256, CV_8UC3);
  for (int i = 0; i < 256; ++i) lut.at<cv::Vec3b>(i) = cv::Vec3b(i, 255 - i, i / 2);

  Contender ours, oursTrip, cvf, cv8;
  for (auto _ : state) {
    picture.copyTo(work);
    oursTrip([&] { control.ApplyHSVMapping(buffer, buffer, &data); });
    picture.copyTo(work);
    ours([&] { control.ApplyHSVMapping(buffer, buffer, &everySlider); });
    cvf([&] { peer(picture, peerOut); });
    cv8([&] {
      cv::cvtColor(picture8, hsv8, cv::COLOR_BGR2HSV);
      cv::LUT(hsv8, lut, hsv8);
      cv::cvtColor(hsv8, hsv8, cv::COLOR_HSV2BGR);
    });
  }
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "ours_roundtrip", oursTrip);
  retouchbench::ReportTime(state, "opencvf", cvf);
  retouchbench::ReportTime(state, "opencv8", cv8);
  state.counters["ratio"] = retouchbench::Ratio(ours, cvf);
  state.counters["ratio_roundtrip"] = retouchbench::Ratio(oursTrip, cvf);
  state.counters["ratio8"] = retouchbench::Ratio(ours, cv8);
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencvf", cvf);
  retouchbench::ReportPeak(state, "opencv8", cv8);
}

}  // namespace

BENCHMARK(HslAdjustment)
    ->ArgNames({"threads", "photo"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
