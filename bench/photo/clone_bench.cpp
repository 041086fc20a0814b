// Pasting an object 300 pixels across into a 24-megapixel picture (2400 x
// 1600 in the smoke pass), as the object clone does it, and removing it:
// 16-bit planar R, G, B, the engine's seamless clone on all its workers,
// against OpenCV's seamlessClone (NORMAL_CLONE, which takes 8-bit BGR) on
// the same scene in the same iteration, the side that goes first taking
// turns. Reports both sides' median times and their ratio (ours / OpenCV;
// below 1 is faster), per mode, and our worker count (the process's cores:
// pin it with taskset to choose).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "BenchSize.h"
#include "BenchTiming.h"
#include "PhotoAtSize.h"
#include "photo/clone/CloneManager.h"
#include "photo/clone/MeanValueClonePhoto.h"
#include "engutil/host/CpuCount.h"

namespace {

// The smoke pass's picture is 2400 x 1600: the same object, and the removal's
// cover square still clear of it.
const int kW = retouchbench::Sized(6000, 2400), kH = retouchbench::Sized(4000, 1600);
constexpr int kObject = 300, kArea = 340;

// Both sides once an iteration, the side that goes first taking turns.
void Alternate(retouchbench::Contender& ours, retouchbench::Contender& peer, const std::function<void()>& oursFn,
               const std::function<void()>& peerFn) {
  if (ours.samples.size() % 2 == 0) {
    ours(oursFn);
    peer(peerFn);
  } else {
    peer(peerFn);
    ours(oursFn);
  }
}

// Median times of both sides and their ratio (ours / OpenCV).
void Report(benchmark::State& state, const retouchbench::Contender& ours, const retouchbench::Contender& peer) {
  state.counters["ours_ms"] = 1000 * ours.Median();
  state.counters["opencv_ms"] = 1000 * peer.Median();
  state.counters["ratio"] = retouchbench::Ratio(ours, peer);
  state.counters["ours_threads"] = engutil::g_cpu_count.GetSuggestedThreadNumber();
}

// One 16-bit plane per channel (R, G, B) of an 8-bit BGR picture.
std::vector<cv::Mat> Planes16(const cv::Mat& bgr) {
  std::vector<cv::Mat> split;
  cv::split(bgr, split);
  std::vector<cv::Mat> planes(3);
  for (int c = 0; c < 3; ++c) split[size_t(2 - c)].convertTo(planes[size_t(c)], CV_16U, 257);
  return planes;
}

void BM_ObjectClone(benchmark::State& state) {
  const int mode = int(state.range(0));
  const cv::Mat photo = photobench::PhotoAtSize(kW, kH);
  cv::Mat object = photobench::PhotoAtSize(kArea * 4, kArea * 4)(cv::Rect(kArea, kArea, kArea, kArea)).clone();
  cv::Mat mask(kArea, kArea, CV_8UC1, cv::Scalar(0));
  cv::circle(mask, cv::Point(kArea / 2, kArea / 2), kObject / 2, cv::Scalar(255), cv::FILLED);
  const int x0 = kW / 2 - kArea / 2, y0 = kH / 2 - kArea / 2;

  const std::vector<cv::Mat> original = Planes16(photo);
  const std::vector<cv::Mat> source = Planes16(object);
  std::vector<cv::Mat> target(3);
  cv::Mat result;

  photo::MeanValueClone clone(0);
  retouchbench::Contender oursTimes, peerTimes;
  for (auto _ : state) {
    for (int c = 0; c < 3; ++c) original[size_t(c)].copyTo(target[size_t(c)]);
    Alternate(oursTimes, peerTimes, [&] {
      clone.SetImageSize(kW, kH);
      const RECT area{x0, y0, x0 + kArea, y0 + kArea};
      const ::CloneImagePlanarRGB from{RECT{0, 0, kArea, kArea}, RECT{}, int32_t(source[0].step), PIXEL_FORMAT_16U,
                                       source[0].data, source[1].data, source[2].data};
      const ::CloneImagePlanarRGB to{area,
                                     RECT{0, 0, kW, kH},
                                     int32_t(target[0].step),
                                     PIXEL_FORMAT_16U,
                                     target[0].ptr(y0, x0),
                                     target[1].ptr(y0, x0),
                                     target[2].ptr(y0, x0)};
      const ::CloneMask cloneMask{RECT{0, 0, kArea, kArea}, int32_t(mask.step), 0, mask.data};
      clone.ProcessMeanValueClonePlanar(from, to, cloneMask, ::CloneBlendingMode(mode));
      clone.ReleaseBuffer();
    }, [&] {
      cv::seamlessClone(object, photo, mask, cv::Point(kW / 2, kH / 2), result, cv::NORMAL_CLONE);
    });
    benchmark::DoNotOptimize(target[0].data);
    benchmark::DoNotOptimize(result.data);
  }
  Report(state, oursTimes, peerTimes);
}
BENCHMARK(BM_ObjectClone)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Removing the same object as the object clone does it through the clone
// manager: the cover is taken from a 320-pixel square elsewhere in the
// picture and rescaled to the object's area (Lanczos for the production
// blend, linear for the copy), against OpenCV's inpaint (Telea) of the
// object's mask on the 8-bit picture. Both sides' worker counts are shown.
void BM_ObjectRemoval(benchmark::State& state) {
  const auto mode = ::CloneBlendingMode(state.range(0));
  constexpr int kCover = 320;
  const cv::Mat photo = photobench::PhotoAtSize(kW, kH);
  cv::Mat mask(kArea, kArea, CV_8UC1, cv::Scalar(0));
  cv::circle(mask, cv::Point(kArea / 2, kArea / 2), kObject / 2, cv::Scalar(255), cv::FILLED);
  cv::Mat wholeMask(kH, kW, CV_8UC1, cv::Scalar(0));
  const int x0 = kW / 2 - kArea / 2, y0 = kH / 2 - kArea / 2, sx = kW / 4, sy = kH / 4;
  mask.copyTo(wholeMask(cv::Rect(x0, y0, kArea, kArea)));
  std::vector<cv::Mat> mapped(3);
  cv::Mat handed(kCover, kCover, CV_8UC1), result;
  const std::vector<cv::Mat> original = Planes16(photo);
  std::vector<cv::Mat> target(3);

  photo::CloneManager manager(0);
  retouchbench::Contender oursTimes, peerTimes;
  for (auto _ : state) {
    for (int c = 0; c < 3; ++c) original[size_t(c)].copyTo(target[size_t(c)]);
    Alternate(oursTimes, peerTimes, [&] {
      const auto planes = [&](const std::vector<cv::Mat>& p, RECT r) {
        return ::CloneImagePlanarRGB{r,
                                     RECT{0, 0, kW, kH},
                                     int32_t(p[0].step),
                                     PIXEL_FORMAT_16U,
                                     const_cast<uint8_t*>(p[0].ptr(int(r.top), int(r.left))),
                                     const_cast<uint8_t*>(p[1].ptr(int(r.top), int(r.left))),
                                     const_cast<uint8_t*>(p[2].ptr(int(r.top), int(r.left)))};
      };
      const RECT area{x0, y0, x0 + kArea, y0 + kArea}, cover{sx, sy, sx + kCover, sy + kCover};
      manager.SetImageSize(kW, kH);
      manager.SetObjectRemovalImagePlanar(planes(original, cover));
      manager.SetObjectRemovalMask(::CloneMask{area, int32_t(mask.step), 0, mask.data});
      ::CloneImagePlanarRGB to = planes(target, area);
      ::CloneMask back{cover, int32_t(handed.step), 0, handed.data};
      manager.GetObjectRemovalImagePlanar(to, back, mode);
      manager.ReleaseBuffer();
    }, [&] { cv::inpaint(photo, wholeMask, result, 3, cv::INPAINT_TELEA); });
    benchmark::DoNotOptimize(target[0].data);
    benchmark::DoNotOptimize(result.data);
  }
  Report(state, oursTimes, peerTimes);
  state.counters["opencv_threads"] = cv::getNumThreads();
}
BENCHMARK(BM_ObjectRemoval)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
