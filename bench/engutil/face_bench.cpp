// Finding the faces of an 800 x 800 grey portrait (scikit-image's astronaut,
// enlarged): DetectGreyImage with the stand-in converted from OpenCV's
// frontal-face cascade against cv::CascadeClassifier::detectMultiScale with
// that cascade (scale step 1.1, 3 neighbours, the 24-pixel window as the
// smallest face), both on every core, timed on the same input in the same
// iteration. ratio is ours / OpenCV; below 1 is faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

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
  cv::resize(grey, grey, cv::Size(800, 800), 0, 0, cv::INTER_LINEAR);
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
}
BENCHMARK(BM_FindFaces)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
