// The radiance recovery against OpenCV's Debevec merge with the same camera
// response, on three exposures (times 4, 1 and 1/4) of the benchmarks' photo
// taken as radiance through a known camera (z = 255 x^(1 / 2.2)); 12
// megapixels (4000 x 3000; 800 x 600 at the smoke size). Ours: the merge of
// the three frames, the normalisation and the RGBE planes, on the engine's
// pool. Counters: both times, ours over OpenCV's, both thread counts, both
// peaks, and the PSNR in dB between the two maps after one global tone
// mapping (each map over its log-average luminance, x / (1 + x), gamma 2.2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "BenchTiming.h"
#include "EnginePoolBench.h"
#include "PhotoAtSize.h"
#include "photo/image/MHDRImagePlanar.h"
#include "photo/hdr/multiframe/RadianceRecover.h"

using retouchbench::Contender;

namespace {

int Width() { return retouchbench::FullSize() ? 4000 : 800; }
int Height() { return retouchbench::FullSize() ? 3000 : 600; }
constexpr double kGamma = 2.2;
const float kTimes[] = {4.0f, 1.0f, 0.25f};

// The camera's inverse curve: ln of the exposure that records level z
// (half a level for z = 0).
double InverseCurve(int z) { return kGamma * std::log(std::max(z, 1) / 255.0 * (z == 0 ? 0.5 : 1.0)); }

// The photo's levels read as linear radiance spread over about 7 stops.
cv::Mat Exposed(const cv::Mat& photo, float time) {
  cv::Mat out(photo.size(), CV_8UC3);
  for (int y = 0; y < photo.rows; ++y) {
    const uint8_t* in = photo.ptr<uint8_t>(y);
    uint8_t* o = out.ptr<uint8_t>(y);
    for (int i = 0; i < photo.cols * 3; ++i) {
      const double radiance = 0.01 * std::exp(5.0 * (in[i] + 0.5) / 256.0);
      o[i] = uint8_t(std::lround(255.0 * std::pow(std::min(radiance * time, 1.0), 1.0 / kGamma)));
    }
  }
  return out;
}

// One global tone mapping to 8 bits.
cv::Mat ToneMapped(const cv::Mat& map) {
  double logSum = 0;
  for (int y = 0; y < map.rows; ++y)
    for (int x = 0; x < map.cols; ++x) {
      const cv::Vec3f p = map.at<cv::Vec3f>(y, x);
      logSum += std::log(std::max(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2], 1e-12));
    }
  const double key = std::exp(logSum / double(map.total()));
  cv::Mat out(map.size(), CV_8UC3);
  for (int y = 0; y < map.rows; ++y)
    for (int x = 0; x < map.cols; ++x)
      for (int c = 0; c < 3; ++c) {
        const double v = std::max(double(map.at<cv::Vec3f>(y, x)[c]), 0.0) / key;
        out.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uint8_t>(255.0 * std::pow(v / (1.0 + v), 1.0 / kGamma));
      }
  return out;
}

void RadianceMerge(benchmark::State& state) {
  const int W = Width(), H = Height();
  const cv::Mat photo = photobench::PhotoAtSize(W, H);
  std::vector<cv::Mat> shots;
  for (float t : kTimes) shots.push_back(Exposed(photo, t));
  std::vector<std::vector<cv::Mat>> planes(3);
  std::vector<std::vector<uint8_t*>> pointers(3);
  std::vector<photo::MHDRImagePlanar> views(3);
  for (size_t f = 0; f < 3; ++f) {
    cv::split(shots[f], planes[f]);
    for (cv::Mat& p : planes[f]) pointers[f].push_back(p.ptr<uint8_t>());
    views[f] = {W, H, int(planes[f][0].step), 3, photo::MHDRFormat8U, pointers[f].data()};
  }
  std::vector<float> curve(256);
  cv::Mat response(256, 1, CV_32FC3);
  for (int z = 0; z < 256; ++z) {
    curve[size_t(z)] = float(InverseCurve(z));
    response.at<cv::Vec3f>(z) = cv::Vec3f::all(std::exp(curve[size_t(z)]));
  }
  float* curves[3] = {curve.data(), curve.data(), curve.data()};
  const std::vector<float> times(std::begin(kTimes), std::end(kTimes));

  photo::RadianceRecover recover;
  recover.SetThreadPool(&photobench::Pool());
  recover.SetWellExposureIndex(1);
  cv::Ptr<cv::MergeDebevec> debevec = cv::createMergeDebevec();
  cv::Mat theirMap;
  Contender ours, theirs;
  for (auto _ : state) {
    ours([&] {
      recover.Initialize(W, H, 3);
      for (int f = 0; f < 3; ++f) recover.SetExposure(f, times[size_t(f)]);
      recover.SetInverseCameraCurve(curves);
      recover.ClearRadianceMapSum();
      for (int f = 0; f < 3; ++f) recover.SetSrcImageForResult(&views[size_t(f)], f, &views[1], 1);
      recover.NormalizeRadianceMapMultiThread();
      recover.ConvertToRGBE();
      recover.ReleaseTempBuffer();
    });
    theirs([&] { debevec->process(shots, theirMap, times, response); });
  }
  // Our map decoded from its RGBE planes, blue, green, red.
  cv::Mat ourMap(H, W, CV_32FC3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int64_t at = int64_t(y) * recover.stride + x;
      const int e = recover.rgbePlanes[3][at];
      for (int c = 0; c < 3; ++c)
        ourMap.at<cv::Vec3f>(y, x)[c] = std::ldexp(recover.rgbePlanes[2 - c][at] / 256.0f, e - 128);
    }
  photobench::Report(state, ours, theirs, recover.threadCount);
  state.counters["psnr_db"] = cv::PSNR(ToneMapped(ourMap), ToneMapped(theirMap));
}

}  // namespace

BENCHMARK(RadianceMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
