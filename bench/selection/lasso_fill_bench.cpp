// The smart lasso's mask output against OpenCV: EndSelection of a closed
// outline of about 4000 points on a 4000 x 3000 picture (a tenth of each
// side in the smoke pass) against cv::fillPoly of the same points with the
// outline drawn and cv::floodFill from the border for the holes. The
// lasso's hole filling runs on its morphology tool's threads; OpenCV on one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "engutil/core/Common.h"
#include "selection/lasso/SmartLasso.h"

namespace {

using engutil::QvPoint;
using retouchbench::Contender;

// A wavy closed curve around the picture's centre, one point per pixel
// step (8-connected), with a control point every 40 points.
std::vector<QvPoint> Curve(int w, int h, int points) {
  std::vector<QvPoint> corners;
  const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.35;
  const int vertices = std::max(points / 20, 8);
  for (int i = 0; i < vertices; ++i) {
    const double a = 2 * M_PI * i / vertices;
    const double k = 1.0 + 0.15 * std::sin(7 * a);
    corners.push_back({int(std::lround(cx + r * k * std::cos(a))), int(std::lround(cy + r * k * std::sin(a)))});
  }
  std::vector<QvPoint> curve;
  for (size_t i = 0; i < corners.size(); ++i) {
    std::vector<QvPoint> line;
    kelto::AppendStraightLine(line, corners[i], corners[(i + 1) % corners.size()]);
    curve.insert(curve.end(), line.begin(), line.end() - 1);
  }
  return curve;
}

// The curve as a closed outline of the lasso: control points every 40
// points, the points between them their paths.
void Build(kelto::BoundaryManager& outline, const std::vector<QvPoint>& curve) {
  outline.Clear();
  std::vector<QvPoint> path;
  for (size_t i = 0; i < curve.size(); ++i) {
    if (i % 40 == 0) {
      if (i == 0)
        outline.AttatchControlPoint(curve[i]);
      else
        outline.AttatchControlPoint(curve[i], path);
      path.clear();
    } else {
      path.push_back(curve[i]);
    }
  }
  outline.Close(path);
}

void BM_LassoFill(benchmark::State& state) {
  cv::setNumThreads(1);
  const bool full = retouchbench::FullSize();
  const int w = full ? 4000 : 400, h = full ? 3000 : 300;
  const std::vector<QvPoint> curve = Curve(w, h, full ? 4000 : 400);
  std::vector<cv::Point> polygon;
  for (const QvPoint& p : curve) polygon.push_back({p.x, p.y});
  std::vector<unsigned char> pixels(size_t(w) * h * 3, 90);
  KT_Image image;
  image.width = w;
  image.height = h;
  image.channels = 3;
  image.stride = w * 3;
  image.pixels = pixels.data();
  kelto::SmartLasso lasso;
  if (lasso.Initialize(image, false) != S_OK) {
    state.SkipWithError("Initialize failed");
    return;
  }
  cv::Mat ours(h, w, CV_8UC1), theirs(h, w, CV_8UC1), flood(h + 2, w + 2, CV_8UC1);
  KT_AlphaImage mask;
  mask.width = w;
  mask.height = h;
  mask.stride = int(ours.step);
  mask.pixels = ours.data;
  Contender oursSide, cvSide;
  for (auto _ : state) {
    for (int i = 0; i < retouchbench::kIterations; ++i) {
      Build(lasso.m_boundaryManager, curve);
      oursSide([&] {
        if (lasso.EndSelection(mask) != S_OK) state.SkipWithError("EndSelection failed");
      });
      cvSide([&] {
        theirs.setTo(0);
        cv::fillPoly(theirs, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(255), cv::LINE_8);
        cv::polylines(theirs, std::vector<std::vector<cv::Point>>{polygon}, true, cv::Scalar(255), 1, cv::LINE_8);
        // Holes: what the border cannot reach through 0 pixels is inside.
        flood.setTo(0);
        theirs.copyTo(flood(cv::Rect(1, 1, w, h)));
        cv::floodFill(flood, cv::Point(0, 0), cv::Scalar(128), nullptr, 0, 0, 4);
        cv::Mat inner = flood(cv::Rect(1, 1, w, h)) != 128;
        inner.copyTo(theirs);
      });
    }
  }
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "opencv", cvSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, cvSide);
  state.counters["ours_threads"] = engutil::GetHardwareThreadCount();
  state.counters["opencv_threads"] = 1;
  retouchbench::ReportPeak(state, "ours", oursSide);
  retouchbench::ReportPeak(state, "opencv", cvSide);
  // Both fill the same 8-connected outline; the raster rules may differ by
  // a pixel along the edge.
  retouchbench::CheckSame(state, "mask", ours, theirs, -1, 255.0 * 0.002);
}
BENCHMARK(BM_LassoFill)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
