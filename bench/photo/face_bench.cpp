// The photo engine's face detector with the stand-in cascade (converted from
// OpenCV's frontal-face cascade) on an 800 x 800 grey portrait (scikit-
// image's astronaut, enlarged), against cv::CascadeClassifier::
// detectMultiScale with that cascade (scale step 1.1, 3 neighbours, the
// 24-pixel window as the smallest face), both on the engine's worker count,
// timed on the same input in the same iteration. ratio is the upright scan
// (sum images, the upright orientation's two passes and grouping, the final
// filter: DetectGreyImage without its turned passes) over OpenCV; below 1 is
// faster. full_ms is the whole DetectGreyImage with the turned passes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "photo/detection/face/tests/FaceDetectorKit.h"

namespace {

using namespace photo;

constexpr const char* kFrontalFace =
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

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
  facekit::CascadeTree tree;
  tree.WriteStandIn(kFrontalFace);
  BoostFaceDetector detector;
  tree.Initialize(detector);
  cv::CascadeClassifier theirs(kFrontalFace);
  if (!detector.m_bCascadeAttached || theirs.empty()) {
    state.SkipWithError("the stand-in cascade could not be made");
    return;
  }
  IplImage* image = cvCreateImageHeader(cvSize(grey.cols, grey.rows), IPL_DEPTH_8U, 1);
  cvSetData(image, grey.data, int(grey.step));

  const int threads = detector.m_nThreadCount;
  cv::setNumThreads(threads);
  std::vector<BoostFace> faces;
  std::vector<cv::Rect> found;
  double upright = 0, full = 0, peer = 0;
  for (auto _ : state) {
    upright += Seconds([&] {
      faces.clear();
      detector.SetTimeConstraintInMs(100000);
      {
        PAutoLock lock(detector.m_timeLock);
        detector.m_startClock = clock();
      }
      detector.ComputeSumImages(image);
      detector.DetectFace(faces, image, kBoostOrientationUpright);
      detector.FilterOutNonFaces(faces);
    });
    full += Seconds([&] {
      std::vector<BoostFace> all;
      detector.DetectGreyImage(all, image);
    });
    peer += Seconds([&] { theirs.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(24, 24)); });
  }
  cvReleaseImageHeader(&image);
  detector.FreeResources();
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * upright / n;
  state.counters["full_ms"] = 1000 * full / n;
  state.counters["opencv_ms"] = 1000 * peer / n;
  state.counters["ratio"] = peer > 0 ? upright / peer : 0;
  state.counters["threads"] = threads;
  state.counters["opencv_threads"] = cv::getNumThreads();
  state.counters["faces"] = double(faces.size());
  state.counters["opencv_faces"] = double(found.size());
}
BENCHMARK(BM_FindFaces)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
