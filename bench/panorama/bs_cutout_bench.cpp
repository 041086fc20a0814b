// The burst-shot cut-out's grab-cut (BSGrabCut: the record filled from the
// warped frame, the trimap from the three masks inside the object's
// rectangle, three iterations on the engine's pool) against cv::grabCut
// (GC_INIT_WITH_MASK from the same trimap, 3 iterations) at the same thread
// count, on an ellipse of one photo pasted into another: 1600 x 1200 where
// BENCH_FULL is set, else 400 x 300. The masks: the ellipse's inner 60 %
// certain subject, a band to 130 % unknown, the rest of the object's
// rectangle (160 % of the radii) certain background, nothing outside it
// (background for OpenCV). Counters: medians in ms, the ratio ours / OpenCV,
// and the IoU of the two cuts, which must reach 0.9.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "MatImage.h"
#include "SquarePhoto.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

// The stage's three masks of an ellipse centred in a w x h frame, and the
// object's rectangle.
struct CutOutMasks {
  cv::Mat foreground, background, unknown;
  cv::Rect box;
};

CutOutMasks EllipseMasks(int w, int h, float rx, float ry) {
  CutOutMasks m{cv::Mat(h, w, CV_8UC1, cv::Scalar(0)), cv::Mat(h, w, CV_8UC1, cv::Scalar(0)),
                cv::Mat(h, w, CV_8UC1, cv::Scalar(0)), cv::Rect()};
  const int x0 = std::max(0, int(w * 0.5f - 1.6f * rx)), y0 = std::max(0, int(h * 0.5f - 1.6f * ry));
  const int x1 = std::min(w, int(w * 0.5f + 1.6f * rx) + 1), y1 = std::min(h, int(h * 0.5f + 1.6f * ry) + 1);
  m.box = cv::Rect(x0, y0, x1 - x0, y1 - y0);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const float dx = (float(x) - w * 0.5f) / rx, dy = (float(y) - h * 0.5f) / ry;
      const float d = std::sqrt(dx * dx + dy * dy);
      cv::Mat& target = d < 0.6f ? m.foreground : d < 1.3f ? m.unknown : m.background;
      target.at<uint8_t>(y, x) = 255;
    }
  return m;
}

cv::Mat CutOutOpenCv(const cv::Mat& picture, const CutOutMasks& m) {
  cv::Mat mask(picture.size(), CV_8UC1, cv::Scalar(cv::GC_BGD)), bgd, fgd;
  mask.setTo(cv::GC_PR_FGD, m.unknown);
  mask.setTo(cv::GC_FGD, m.foreground);
  cv::grabCut(picture, mask, cv::Rect(), bgd, fgd, 3, cv::GC_INIT_WITH_MASK);
  cv::Mat out;
  cv::bitwise_and(mask, cv::Scalar(1), out);
  return out * 255;
}

double CutOutIoU(const cv::Mat& a, const cv::Mat& b) {
  const double both = cv::countNonZero(a & b), either = cv::countNonZero(a | b);
  return either > 0 ? both / either : 1.0;
}

void BM_BSGrabCutAgainstGrabCut(benchmark::State& state) {
  const int w = retouchbench::Sized(1600, 400), h = retouchbench::Sized(1200, 300);
  const float rx = w * 0.2f, ry = h * 0.25f;
  const cv::Mat frame = panoramabench::PastedEllipsePhoto(w, h, rx, ry);
  if (frame.empty()) {
    state.SkipWithError("no photo");
    return;
  }
  const CutOutMasks masks = EllipseMasks(w, h, rx, ry);

  const int threads = retouchbench::UsableCores();
  cv::setNumThreads(threads);
  auto engine = std::make_unique<panorama::PanoramaProcess>();
  engine->m_threadPool.CreateThread(threads, 2 * threads);
  engutil::QvImagePtr k(panoramabench::CopyToQvImage(frame));
  engutil::QvImagePtr f(panoramabench::CopyToQvImage(masks.foreground));
  engutil::QvImagePtr b(panoramabench::CopyToQvImage(masks.background));
  engutil::QvImagePtr u(panoramabench::CopyToQvImage(masks.unknown));
  const engutil::QvRect r{masks.box.x, masks.box.y, masks.box.width, masks.box.height};

  retouchbench::Contender ours, theirs;
  cv::Mat ourCut(h, w, CV_8UC1), theirCut;
  bool done = false;
  for (auto _ : state) {
    engutil::QvImagePtr c(panoramabench::CopyToQvImage(cv::Mat(h, w, CV_8UC1, cv::Scalar(0))));
    ours([&] { done = engine->BSGrabCut(*k.get(), *f.get(), *b.get(), *u.get(), *c.get(), r); });
    for (int y = 0; y < h; ++y) std::memcpy(ourCut.ptr(y), c->imageData + int64_t(y) * c->rowStride, size_t(w));
    theirs([&] { theirCut = CutOutOpenCv(frame, masks); });
  }
  engine->m_threadPool.FreeThread();
  const double iou = CutOutIoU(ourCut, theirCut);
  state.counters["threads"] = threads;
  state.counters["iou"] = iou;
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  if (!done || iou < 0.9) {
    ++retouchbench::Mismatches();
    state.SkipWithError(done ? "the cuts differ" : "the grab-cut failed");
  }
}

BENCHMARK(BM_BSGrabCutAgainstGrabCut)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
