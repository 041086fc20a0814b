// Finding the faces of a square grey portrait (scikit-image's astronaut,
// enlarged to 800, 1,414 and 3,464 pixels a side: 0.64, 2 and 12 MP):
// DetectGreyImage with the stand-in converted from OpenCV's frontal-face
// cascade against cv::CascadeClassifier::detectMultiScale with
// that cascade (scale step 1.1, 3 neighbours, the 24-pixel window as the
// smallest face), both on every core the process may use (pin it with
// taskset to choose; each side's thread count is printed), timed on the same
// input in the same iteration, the side that goes first alternating from one
// iteration to the next; the times are medians of the iterations. Both search
// upright faces only (no rotate degree). ratio is ours / OpenCV; below 1 is
// faster. overlap is the best intersection over union of our face with the
// most neighbours (the surest) with OpenCV's boxes (1 the same box); matched
// counts our faces with an OpenCV box at 0.5 or more.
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
#include "engutil/tests/FaceDetectFixture.h"
#include "TestHarness.h"
#include "engutil/face/BoostFaceDetector.h"

namespace {

using namespace engutil;

double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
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
  std::vector<double> oursTimes, peerTimes;
  const auto ours = [&] {
    oursTimes.push_back(Seconds([&] {
      faces.clear();
      detector.DetectGreyImage(faces, image.get(), nullptr, false);
      detector.FreeResources();
    }));
  };
  const auto peer = [&] {
    peerTimes.push_back(
        Seconds([&] { theirs.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(24, 24)); }));
  };
  for (auto _ : state) {
    if (oursTimes.size() % 2 == 0) {
      ours();
      peer();
    } else {
      peer();
      ours();
    }
  }
  const double oursMedian = Median(oursTimes), peerMedian = Median(peerTimes);
  state.counters["ours_ms"] = 1000 * oursMedian;
  state.counters["opencv_ms"] = 1000 * peerMedian;
  state.counters["ratio"] = peerMedian > 0 ? oursMedian / peerMedian : 0;
  state.counters["faces"] = double(faces.size());
  state.counters["opencv_faces"] = double(found.size());
  state.counters["ours_threads"] = detector.m_nThreadCount;
  state.counters["opencv_threads"] = cv::getNumThreads();
  // The faces are in size order, the smallest first, so the first is no more
  // likely than any other to be the portrait's face.
  const auto bestOverlap = [&](const BoostFace& face) {
    const cv::Rect box(face.rect.x, face.rect.y, face.rect.width, face.rect.height);
    double best = 0;
    for (const cv::Rect& r : found) {
      const double inter = (box & r).area();
      best = std::max(best, inter / (box.area() + r.area() - inter));
    }
    return best;
  };
  const BoostFace* surest = nullptr;
  int matched = 0;
  for (const BoostFace& face : faces) {
    if (!surest || face.nNeighbors > surest->nNeighbors) surest = &face;
    if (bestOverlap(face) >= 0.5) ++matched;
  }
  state.counters["overlap"] = surest ? bestOverlap(*surest) : 0;
  state.counters["matched"] = matched;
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
