// The camera curve solver against OpenCV's Debevec calibration on the same
// three exposures (times 4, 1 and 1/4) of the benchmarks' photo taken as
// radiance through a known camera (z = 255 x^(1 / 2.2)), at a preview size
// of 1000 x 750 (400 x 300 at the smoke size). Counters: each side's call in
// milliseconds with its spread, ours over OpenCV's, each side's largest
// curve error on levels 35 ... 235 (ln exposure, a constant offset removed),
// the thread counts and peak memory per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "BenchTiming.h"
#include "PhotoAtSize.h"
#include "photo/hdr/multiframe/CameraCurveSolver.h"
#include "photo/image/MHDRImagePlanar.h"

using retouchbench::Contender;

namespace {

int Width() { return retouchbench::FullSize() ? 1000 : 400; }
int Height() { return retouchbench::FullSize() ? 750 : 300; }
constexpr double kGamma = 2.2;
const double kTimes[] = {4.0, 1.0, 0.25};

// Each sample's linear value, stretched to a wider range, through the
// camera at one exposure time.
cv::Mat Shot(const cv::Mat& photo, double time) {
  cv::Mat shot(photo.size(), CV_8UC3);
  for (int y = 0; y < photo.rows; ++y)
    for (int x = 0; x < photo.cols * 3; ++x) {
      const double linear = std::pow((photo.ptr<uint8_t>(y)[x] + 0.5) / 256.0, kGamma);
      const double radiance = std::pow(linear, 1.5) * 2.0;
      const double v = 255.0 * std::pow(std::min(radiance * time, 1.0), 1.0 / kGamma);
      shot.ptr<uint8_t>(y)[x] = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
    }
  return shot;
}

// The largest difference to kGamma ln(z / 255) on 35 ... 235 after the mean
// difference is removed.
double CurveError(const std::vector<double>& g) {
  double offset = 0;
  for (int z = 35; z <= 235; ++z) offset += g[size_t(z)] - kGamma * std::log(z / 255.0);
  offset /= 201;
  double worst = 0;
  for (int z = 35; z <= 235; ++z)
    worst = std::max(worst, std::fabs(g[size_t(z)] - kGamma * std::log(z / 255.0) - offset));
  return worst;
}

void CameraCurve(benchmark::State& state) {
  const int W = Width(), H = Height();
  const cv::Mat photo = photobench::PhotoAtSize(W, H);
  std::vector<cv::Mat> shots;
  for (double t : kTimes) shots.push_back(Shot(photo, t));
  // The solver's planar frames: one plane per channel.
  std::vector<std::vector<cv::Mat>> planes(3);
  std::vector<std::vector<uint8_t*>> pointers(3);
  std::vector<photo::MHDRImagePlanar> views(3);
  for (size_t f = 0; f < 3; ++f) {
    cv::split(shots[f], planes[f]);
    for (cv::Mat& p : planes[f]) pointers[f].push_back(p.ptr<uint8_t>());
    views[f] = {W, H, int(planes[f][0].step), 3, photo::MHDRFormat8U, pointers[f].data()};
  }
  const std::vector<float> times(std::begin(kTimes), std::end(kTimes));

  photo::CameraCurveSolver solver;
  cv::Ptr<cv::CalibrateDebevec> debevec = cv::createCalibrateDebevec();
  std::vector<float> curves(3 * 256);
  float* out[3] = {&curves[0], &curves[256], &curves[512]};
  cv::Mat response;
  Contender ours, theirs;
  for (auto _ : state) {
    ours([&] {
      solver.Initialize(W, H, 3, 3);
      for (int f = 0; f < 3; ++f) solver.SetImage(&views[size_t(f)], f, times[size_t(f)]);
      solver.CalculateCameraCurve();
      solver.ReleaseTempBuffer();
      solver.GetInverseCameraCurve(out);
    });
    theirs([&] { debevec->process(shots, response, times); });
  }
  std::vector<double> oursCurve(256), theirCurve(256);
  for (int z = 0; z < 256; ++z) {
    oursCurve[size_t(z)] = curves[size_t(z)];
    theirCurve[size_t(z)] = std::log(std::max(double(response.at<cv::Vec3f>(z)[0]), 1e-30));
  }
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  state.counters["curve_error_ours"] = CurveError(oursCurve);
  state.counters["curve_error_opencv"] = CurveError(theirCurve);
  state.counters["threads_ours"] = 1;
  state.counters["threads_opencv"] = cv::getNumThreads();
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", theirs);
}

}  // namespace

BENCHMARK(CameraCurve)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
