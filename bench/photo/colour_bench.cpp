// The colour converter on the benchmarks' 24-megapixel photo (a hundredth of
// it unless BENCH_FULL is set), one core and every core (the argument: 1, or
// 0 for all), against OpenCV doing the same work:
//   ProPhoto gamma decode of the 16-bit picture (DecodeProPhotoRGBGamma)
//   against a float round trip through cv::pow(x, 1.8), since cv::LUT
//   takes only 8-bit inputs; the peer lacks the curve's linear toe, so the
//   outputs are compared near black only loosely;
//   the engine's YCC planes and back (ConvertProPhotoRGBBGRA64ToYCCMultiThread,
//   ConvertYCCToProPhotoRGBBGRA64MultiThread) against cv::cvtColor of the
//   16-bit picture to YCrCb and back; both round trips are compared;
//   sRGB BGRA32 to linear ProPhoto planes (ConvertSRGBBGRA32ToProPhotoRGB
//   BGRA64Planar, 12-bit matrix) against cv::LUT with the same decode
//   table, cv::transform with the same matrix and cv::split into planes.
// Our converter runs its workers on a shared pool of the core count (one
// worker of its own on one core); OpenCV takes the count through
// cv::setNumThreads. Counters: each side's median call in milliseconds with
// its spread, ours over OpenCV's, both thread counts and peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "BenchTiming.h"
#include "PhotoLikePicture.h"
#include "photo/colour/ColorConvert.h"

using retouchbench::Contender;

namespace {

const int kW = retouchbench::kPictureWidth, kH = retouchbench::kPictureHeight;

// The photo as ProPhoto gamma BGRA64 and as sRGB BGRA32 bytes.
const cv::Mat& Picture16() { return retouchbench::Photo().picture; }
const cv::Mat& Picture8() {
  static const cv::Mat bytes = [] {
    cv::Mat m;
    Picture16().convertTo(m, CV_8U, 1.0 / 257);
    return m;
  }();
  return bytes;
}

// One race at the benchmark's thread count (1, or every usable core): our
// converter on its own worker or a shared pool of that many, OpenCV's count
// set for the race and put back afterwards; Report gives the counters.
struct Race {
  explicit Race(benchmark::State& state)
      : threads(state.range(0) == 1 ? 1 : retouchbench::UsableCores()), saved(cv::getNumThreads()) {
    cv::setNumThreads(threads);
    if (threads > 1) {
      pool.CreateThread(threads, 0);
      cc.SetThreadPool(&pool);
    }
    cc.SetUsedThreadNumber(threads);
    state.SetLabel(retouchbench::Photo().name);
  }
  ~Race() { cv::setNumThreads(saved); }

  // Two BGRA outputs compared in their colour channels only (a peer may
  // treat alpha otherwise).
  static void CheckColours(benchmark::State& state, const char* name, const cv::Mat& a, const cv::Mat& b,
                           double maxTolerance, double meanTolerance) {
    cv::Mat ca, cb;
    cv::cvtColor(a, ca, cv::COLOR_BGRA2BGR);
    cv::cvtColor(b, cb, cv::COLOR_BGRA2BGR);
    retouchbench::CheckSame(state, name, ca, cb, maxTolerance, meanTolerance);
  }

  void Report(benchmark::State& state) const {
    retouchbench::ReportTime(state, "ours", ours);
    retouchbench::ReportTime(state, "opencv", peer);
    state.counters["ratio"] = retouchbench::Ratio(ours, peer);
    state.counters["threads_ours"] = cc.GetUsedThreadNumber();
    state.counters["threads_opencv"] = cv::getNumThreads();
    retouchbench::ReportPeak(state, "ours", ours);
    retouchbench::ReportPeak(state, "opencv", peer);
  }

  const int threads, saved;
  photo::PThreadPool pool;
  photo::ColorConvert cc;
  Contender ours, peer;
};

void GammaDecode(benchmark::State& state) {
  Race race(state);
  const cv::Mat& src = Picture16();
  cv::Mat oursOut(kH, kW, CV_16UC4), cvOut, f;
  for (auto _ : state) {
    race.ours([&] {
      race.cc.DecodeProPhotoRGBGamma(src.ptr<uint16_t>(), int(src.step), oursOut.ptr<uint16_t>(), int(oursOut.step), kW,
                                     kH);
    });
    race.peer([&] {
      src.convertTo(f, CV_32F, 1.0 / 65535);
      cv::pow(f, 1.8, f);
      f.convertTo(cvOut, CV_16U, 65535);
    });
  }
  race.CheckColours(state, "decode", oursOut, cvOut, 64, 4);
  race.Report(state);
}

void YCCRoundTrip(benchmark::State& state) {
  Race race(state);
  const cv::Mat& src = Picture16();
  cv::Mat Y(kH, kW, CV_16S), Cb(kH, kW, CV_16S), Cr(kH, kW, CV_16S), oursBack(kH, kW, CV_16UC4), ycrcb, cvBack;
  for (auto _ : state) {
    race.ours([&] {
      race.cc.ConvertProPhotoRGBBGRA64ToYCCMultiThread(src.ptr<uint16_t>(), Y.ptr<int16_t>(), Cb.ptr<int16_t>(),
                                                       Cr.ptr<int16_t>(), kW, kH, int(src.step), kW);
      race.cc.ConvertYCCToProPhotoRGBBGRA64MultiThread(Y.ptr<int16_t>(), Cb.ptr<int16_t>(), Cr.ptr<int16_t>(),
                                                       oursBack.ptr<uint16_t>(), kW, kH, kW, int(oursBack.step));
    });
    race.peer([&] {
      cv::cvtColor(src, ycrcb, cv::COLOR_BGR2YCrCb);
      cv::cvtColor(ycrcb, cvBack, cv::COLOR_YCrCb2BGR, 4);
    });
  }
  race.CheckColours(state, "round_trip", oursBack, cvBack, 32, 4);
  race.Report(state);
}

void SRGBToProPhotoPlanes(benchmark::State& state) {
  Race race(state);
  const cv::Mat& src = Picture8();
  std::vector<cv::Mat> oursPlanes, cvPlanes;
  for (int c = 0; c < 3; ++c) oursPlanes.emplace_back(kH, kW, CV_16U);
  uint16_t* const planes[3] = {oursPlanes[0].ptr<uint16_t>(), oursPlanes[1].ptr<uint16_t>(),
                               oursPlanes[2].ptr<uint16_t>()};
  cv::Mat lut(1, 256, CV_16UC4);
  for (int j = 0; j < 256; ++j)
    lut.at<cv::Vec<uint16_t, 4>>(j) =
        cv::Vec<uint16_t, 4>::all(uint16_t(photo::ColorTables::SRGBGammaDecodeTableShort[j]));
  const float m[3][4] = {{14299, 1794, 291, 0}, {787, 14134, 1463, 0}, {2135, 5680, 8569, 0}};
  cv::Mat matrix = cv::Mat(3, 4, CV_32F, const_cast<float*>(&m[0][0])) / 4096.0f;
  cv::Mat linear, mixed;
  for (auto _ : state) {
    race.ours([&] {
      race.cc.ConvertSRGBBGRA32ToProPhotoRGBBGRA64Planar(src.ptr<uint8_t>(), planes, kW, kH, int(src.step),
                                                         int(oursPlanes[0].step));
    });
    race.peer([&] {
      cv::LUT(src, lut, linear);
      cv::transform(linear, mixed, matrix);
      cv::split(mixed, cvPlanes);
    });
  }
  cv::Mat a, b;
  cv::merge(oursPlanes, a);
  cv::merge(cvPlanes, b);
  retouchbench::CheckSame(state, "planes", a, b, 1);
  race.Report(state);
}

}  // namespace

BENCHMARK(GammaDecode)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);
BENCHMARK(YCCRoundTrip)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);
BENCHMARK(SRGBToProPhotoPlanes)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
