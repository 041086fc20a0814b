// The eye detector (DetectGreyImage with the engine's built-in stand-in
// cascade) against cv::CascadeClassifier::detectMultiScale on
// haarcascade_eye.xml, the model the stand-in is converted from: scale step
// 1.1, windows from 20 to below min(W, H) - 10 on both sides, OpenCV on as
// many threads as the detector has workers (cv::setNumThreads). Two sets:
// 96 x 96 faces aligned by the astronaut's eyes (as the face-swap object
// makes them) and 640 x 480 photos (scikit-image's astronaut, coffee,
// chelsea and rocket). Reported per set: the median time a picture of 3
// runs and the spread (slowest - fastest over the median) for each side,
// the ratio (goal: at most 1.5), and the results per picture. Smoke size:
// 5 faces and 1 photo a run; BENCH_FULL: 40 faces and 4 photos.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSize.h"
#include "faceswap/tests/EyePhotos.h"
#include "faceswap/models/detector/BoostEyeDetector.h"

namespace {

using ::yoska::BoostEye;
using ::yoska::BoostEyeDetector;

struct Timing {
  double medianMs = 0, spread = 0, perPicture = 0;
};

// 3 runs over all pictures: the median time a picture and the spread;
// `detect` gives the number of results of one picture.
template <typename Detect>
Timing Time(const std::vector<cv::Mat>& pictures, const Detect& detect) {
  std::vector<double> runs;
  size_t results = 0;
  for (int run = 0; run < 3; ++run) {
    results = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const cv::Mat& p : pictures) results += detect(p);
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                       .count() /
                   double(pictures.size()));
  }
  std::sort(runs.begin(), runs.end());
  Timing t;
  t.medianMs = runs[1];
  t.spread = runs[1] > 0 ? (runs[2] - runs[0]) / runs[1] : 0;
  t.perPicture = double(results) / double(pictures.size());
  return t;
}

std::vector<cv::Mat> AlignedFaces(int count) {
  const cv::Mat grey = eyetest::AstronautGrey();
  const std::vector<cv::Point2f> centres = eyetest::AstronautEyeCentres(grey);
  std::vector<cv::Mat> faces;
  if (centres.size() != 2) return faces;
  for (int k = 0; k < count; ++k) faces.push_back(eyetest::AlignedFace(grey, centres, k));
  return faces;
}

std::vector<cv::Mat> Photos(int count) {
  const std::string dir = std::string(VX_PORTRAIT).substr(0, std::string(VX_PORTRAIT).rfind('/'));
  std::vector<cv::Mat> photos;
  for (const char* name : {"astronaut.png", "coffee.png", "chelsea.png", "rocket.jpg"}) {
    if (int(photos.size()) == count) break;
    const cv::Mat grey = cv::imread(dir + "/" + name, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) continue;
    cv::Mat photo;
    cv::resize(grey, photo, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    photos.push_back(photo);
  }
  return photos;
}

void Run(benchmark::State& state, const char* what, const std::vector<cv::Mat>& pictures) {
  if (pictures.empty()) {
    state.SkipWithError("no pictures (scikit-image's data not unpacked?)");
    return;
  }
  BoostEyeDetector detector;
  detector.SetTimeConstraintInMs(-1);
  cv::CascadeClassifier theirs(eyetest::kOpenCvEye);
  if (theirs.empty()) {
    state.SkipWithError(eyetest::kOpenCvEye);
    return;
  }
  cv::setNumThreads(detector.m_nThreadCount);
  const auto ours = [&](const cv::Mat& p) {
    engutil::QvImagePtr image = eyetest::ToQv(p);
    std::vector<BoostEye> eyes;
    detector.DetectGreyImage(eyes, image.get());
    return eyes.size();
  };
  const auto opencv = [&](const cv::Mat& p) {
    const int largest = std::min(p.cols, p.rows) - 11;
    std::vector<cv::Rect> eyes;
    theirs.detectMultiScale(p, eyes, 1.1, 1, 0, cv::Size(20, 20), cv::Size(largest, largest));
    return eyes.size();
  };
  Timing mine, peer;
  for (auto _ : state) {
    ours(pictures[0]);  // the workers and buffers once before the clock
    opencv(pictures[0]);
    mine = Time(pictures, ours);
    peer = Time(pictures, opencv);
  }
  const double ratio = peer.medianMs > 0 ? mine.medianMs / peer.medianMs : 0;
  state.counters["workers"] = detector.m_nThreadCount;
  state.counters["ours_ms"] = mine.medianMs;
  state.counters["opencv_ms"] = peer.medianMs;
  state.counters["ratio"] = ratio;
  std::printf("%s (%zu, %dx%d): DetectGreyImage %.3f ms (spread %.0f %%, %.1f eyes), "
              "detectMultiScale %.3f ms (spread %.0f %%, %.1f eyes) on %d threads; ratio %.2f "
              "(goal <= 1.5)\n",
              what, pictures.size(), pictures[0].cols, pictures[0].rows, mine.medianMs,
              100 * mine.spread, mine.perPicture, peer.medianMs, 100 * peer.spread, peer.perPicture,
              detector.m_nThreadCount, ratio);
}

void BM_AlignedFaces(benchmark::State& state) {
  Run(state, "aligned faces", AlignedFaces(retouchbench::Sized(40, 5)));
}

void BM_Photos(benchmark::State& state) {
  Run(state, "photos", Photos(retouchbench::Sized(4, 1)));
}

}  // namespace

int main(int argc, char** argv) {
  for (auto* b : {benchmark::RegisterBenchmark("BM_EyeAlignedFaces", BM_AlignedFaces),
                  benchmark::RegisterBenchmark("BM_EyePhotos", BM_Photos)})
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
