// The radial blurs on the 24-megapixel photo, one Set and one Get of the
// whole picture, one core and every core (the argument: 1, or 0 for all).
// Motion blur (strength 50, 30 degrees, the core's form with the picture as
// its own reference) against the same three steps in OpenCV: cv::warpAffine
// into the turned frame, cv::blur with a 1 x (2b + 1) box, cv::warpAffine
// back. Circular and zoom blur (strength 50, centre in the middle) against
// cv::warpPolar onto the same polar grid, cv::blur along the angle axis
// (the circular window) or the radius axis (the zoom window at the rim) and
// the inverse cv::warpPolar. OpenCV's boxes are unweighted, of one length
// and skip the gamma tables and the padding, so only the times are
// compared. Counters: each side's median in milliseconds with its spread,
// ours over OpenCV's, both thread counts.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "PhotoLikePicture.h"
#include "photo/blur/RadialBlurManager.h"

using retouchbench::Contender;

namespace {

constexpr float kStrength = 50, kAngle = 30;

// One side of a run: the manager on its own pool of `threads` workers (1,
// or every usable core for the argument 0), OpenCV on as many, the photo
// and the result picture with their records.
struct Side {
  Side(benchmark::State& state, const std::string& label)
      : threads(state.range(0) == 1 ? 1 : retouchbench::UsableCores()), manager(0) {
    retouchbench::SetPeerThreads(threads);
    state.SetLabel(retouchbench::Photo().name + label);
    pool.CreateThread(threads, 0);
    manager.SetThreadPool(&pool);
  }
  const int threads;
  photo::PThreadPool pool;
  photo::RadialBlurManager manager;
  const cv::Mat& src = retouchbench::Photo().picture;
  const int w = src.cols, h = src.rows;
  cv::Mat ours = cv::Mat(h, w, CV_16UC4);
  RadialBlurImage set{w, h, int32_t(src.step), 0, const_cast<uint8_t*>(src.ptr<uint8_t>()), 0, 0, w, h};
  RadialBlurImage get{w, h, int32_t(ours.step), 0, ours.ptr<uint8_t>(), 0, 0, w, h};
};

void Motion(benchmark::State& state) {
  Side side(state, "");
  const int threads = side.threads, w = side.w, h = side.h;
  photo::RadialBlurManager& manager = side.manager;
  const cv::Mat& src = side.src;
  RadialBlurImage &set = side.set, &get = side.get;
  cv::Mat turned, smeared, peer;

  uint32_t length = 0;
  photo::RadialBlurManager::MotionBlurLength(kStrength, w, h, w, length);
  // The peer's turned frame: the rotated bounding box plus the trail.
  const cv::Point2f centre(w / 2.0f, h / 2.0f);
  cv::Mat forward = cv::getRotationMatrix2D(centre, kAngle, 1.0);
  const cv::Rect2f box = cv::RotatedRect(centre, cv::Size2f(float(w), float(h)), -kAngle).boundingRect2f();
  const int half = int(length);
  forward.at<double>(0, 2) += half - box.x;
  forward.at<double>(1, 2) -= box.y;
  const cv::Size turnedSize(int(std::ceil(box.width)) + 2 * half, int(std::ceil(box.height)));

  Contender oursSide, peerSide;
  HRESULT hr = S_OK;
  for (auto _ : state) {
    oursSide([&] {
      hr = manager.SetMotionBlurImage(set, kStrength, kAngle, w, h);
      if (hr == S_OK) hr = manager.GetMotionBlurImage(get);
    });
    peerSide([&] {
      cv::warpAffine(src, turned, forward, turnedSize, cv::INTER_LINEAR, cv::BORDER_REFLECT);
      cv::blur(turned, smeared, cv::Size(2 * half + 1, 1));
      cv::warpAffine(smeared, peer, forward, src.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    });
  }
  if (hr != S_OK) {
    ++retouchbench::Mismatches();
    state.SkipWithError("the motion blur failed");
    return;
  }
  state.counters["blur_length"] = length;
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "opencv", peerSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, peerSide);
  state.counters["threads_ours"] = threads;
  state.counters["threads_opencv"] = cv::getNumThreads();
}

constexpr float kPolarStrength = 50;

// The polar blurs; the second argument picks zoom (1) or circular (0).
void Polar(benchmark::State& state) {
  const bool zoom = state.range(1) == 1;
  Side side(state, zoom ? " zoom" : " circular");
  const int threads = side.threads, w = side.w, h = side.h;
  photo::RadialBlurManager& manager = side.manager;
  const cv::Mat& src = side.src;
  RadialBlurImage &set = side.set, &get = side.get;
  const float cx = w / 2.0f, cy = h / 2.0f;
  cv::Mat polar, blurred, peer;

  photo::RadialBlurManager::PolarGrid grid;
  photo::RadialBlurManager::ProcseeImageInfo(w, h, cx, cy, grid);
  const int radii = grid.nMaxR + 2, angles = grid.nAngles;
  std::vector<int32_t> start, end;
  if (zoom)
    photo::RadialBlurManager::ZoomCreateBlurStartEndTable(
        radii, photo::RadialBlurManager::ZoomFactor(kPolarStrength), 0, start, end);
  else
    photo::RadialBlurManager::CircularCreateBlurStartEndTable(
        angles, photo::RadialBlurManager::CircularConvertedStrength(kPolarStrength) / 100.0f * 180.0f, 0, start,
        end);
  const size_t widest = zoom ? size_t(radii - 1) : 0;
  const int window = end[widest] - start[widest] + 1;
  const cv::Size box = zoom ? cv::Size(window, 1) : cv::Size(1, window);

  Contender oursSide, peerSide;
  HRESULT hr = S_OK;
  for (auto _ : state) {
    oursSide([&] {
      hr = zoom ? manager.SetZoomBlurImage(set, cx, cy) : manager.SetCircularBlurImage(set, cx, cy);
      if (hr == S_OK)
        hr = zoom ? manager.GetZoomBlurImage(get, kPolarStrength, 0) : manager.GetCircularBlurImage(get, kPolarStrength, 0);
    });
    peerSide([&] {
      cv::warpPolar(src, polar, cv::Size(radii, angles), cv::Point2f(cx, cy), radii,
                    cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS);
      cv::blur(polar, blurred, box, cv::Point(-1, -1), cv::BORDER_REFLECT);
      cv::warpPolar(blurred, peer, src.size(), cv::Point2f(cx, cy), radii, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    });
  }
  manager.ReleaseBuffer();
  if (hr != S_OK) {
    ++retouchbench::Mismatches();
    state.SkipWithError("the polar blur failed");
    return;
  }
  state.counters["window"] = window;
  state.counters["angles"] = angles;
  state.counters["radii"] = radii;
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "opencv", peerSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, peerSide);
  state.counters["threads_ours"] = threads;
  state.counters["threads_opencv"] = cv::getNumThreads();
}

}  // namespace

BENCHMARK(Polar)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Motion)->Arg(1)->Arg(0)->Iterations(retouchbench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
