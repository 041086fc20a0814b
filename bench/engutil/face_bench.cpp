// Finding the faces of a square grey portrait (scikit-image's astronaut,
// enlarged to 800, 1,414 and 3,464 pixels a side: 0.64, 2 and 12 MP):
// DetectGreyImage with the stand-in converted from OpenCV's frontal-face
// cascade against cv::CascadeClassifier::detectMultiScale with
// that cascade (scale step 1.1, 3 neighbours, the 24-pixel window as the
// smallest face), both on every core the process may use (pin it with
// taskset to choose; each side's thread count is printed), timed on the same
// input in the same iteration. Both search upright faces only (no rotate
// degree). ratio is ours / OpenCV; below 1 is faster. overlap is the best
// intersection over union of our first face with OpenCV's boxes (1 the same
// box).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "BenchSize.h"
#include "FaceDetectFixture.h"
#include "TestHarness.h"
#include "engutil/face/BoostFaceDetector.h"

namespace {

using namespace engutil;

double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_FindFaces(benchmark::State& state) {
  cv::Mat grey = cv::imread(VX_PORTRAIT, cv::IMREAD_GRAYSCALE);
  if (grey.empty()) {
    state.SkipWithError("the portrait could not be read");
    return;
  }
  const int side = int(state.range(0));
  cv::resize(grey, grey, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
  vxtest::TempDir dir;
  const std::string path = dir / "standin.cade";
  BoostFaceDetector detector(14);
  cv::CascadeClassifier theirs(facetest::kOpenCvFrontalFace);
  if (!facetest::WriteStandIn(path) || detector.SetCascadePath(path.c_str()) != 1 ||
      theirs.empty()) {
    state.SkipWithError("the stand-in cascade could not be made");
    return;
  }
  QvImagePtr image(qvCreateImage(QvSize{grey.cols, grey.rows}, 8, 1));
  for (int y = 0; y < grey.rows; ++y)
    memcpy(image->imageData + int64_t{y} * image->rowStride, grey.ptr(y), size_t(grey.cols));

  cv::setNumThreads(-1);
  std::vector<BoostFace> faces;
  std::vector<cv::Rect> found;
  double oursTotal = 0, peerTotal = 0;
  for (auto _ : state) {
    oursTotal += Seconds([&] {
      faces.clear();
      detector.DetectGreyImage(faces, image.get(), nullptr, false);
      detector.FreeResources();
    });
    peerTotal += Seconds(
        [&] { theirs.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(24, 24)); });
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * oursTotal / n;
  state.counters["opencv_ms"] = 1000 * peerTotal / n;
  state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
  state.counters["faces"] = double(faces.size());
  state.counters["opencv_faces"] = double(found.size());
  state.counters["ours_threads"] = detector.m_nThreadCount;
  state.counters["opencv_threads"] = cv::getNumThreads();
  double best = 0;
  if (!faces.empty()) {
    const cv::Rect ours(faces[0].rect.x, faces[0].rect.y, faces[0].rect.width, faces[0].rect.height);
    for (const cv::Rect& r : found) {
      const double inter = (ours & r).area();
      best = std::max(best, inter / (ours.area() + r.area() - inter));
    }
  }
  state.counters["overlap"] = best;
}
}  // namespace

// The 12-megapixel portrait only where BENCH_FULL is set: the smoke run
// CTest makes still compares the sides on the two smaller ones.
int main(int argc, char** argv) {
  auto* bench = benchmark::RegisterBenchmark("BM_FindFaces", BM_FindFaces);
  bench->Arg(800)->Arg(1414);
  if (retouchbench::FullSize()) bench->Arg(3464);
  bench->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
