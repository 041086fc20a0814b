// The burst-shot mask toolkit and blur against OpenCV on one thread each,
// medians of 5 calls (1 in the smoke pass), on a 3000 x 2000 mask of
// overlapping ellipses, rings and thin diagonal bridges (300 x 200 unless
// BENCH_FULL is set):
// - Label1C (labels 1 ... 255, 8-connected) against cv::connectedComponents
//   with 8-connectivity (32-bit labels); the partitions must agree;
// - Opening1C with 27 against cv::morphologyEx (MORPH_OPEN, a 27 x 27
//   rectangle, replicated border); the masks must agree exactly;
// - BSBlurProcess with 21 on a 3-channel frame against cv::blur (21 x 21),
//   compared over the pixels the blur filters (the other ones keep the
//   frame there and a border mean in OpenCV), within one level.
// Counters: each side's median milliseconds and the ratio ours / OpenCV.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "engutil/image/QvImage.h"
#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

int Width() { return retouchbench::Sized(3000, 300); }
int Height() { return retouchbench::Sized(2000, 200); }

// At most about 200 components, so that 8-bit labels tell them all apart.
cv::Mat Mask(int w, int h) {
  cv::Mat m(h, w, CV_8UC1, cv::Scalar(0));
  cv::RNG rng(11);
  const int scale = std::min(w, h);
  for (int i = 0; i < 120; ++i) {
    const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
    const cv::Size axes(rng.uniform(scale / 150 + 1, scale / 30 + 2), rng.uniform(scale / 150 + 1, scale / 30 + 2));
    const int thickness = i % 4 == 0 ? std::max(1, scale / 200) : cv::FILLED;
    cv::ellipse(m, c, axes, rng.uniform(0.0, 180.0), 0, 360, cv::Scalar(255), thickness, cv::LINE_8);
  }
  for (int i = 0; i < 30; ++i)
    cv::line(m, cv::Point(rng.uniform(0, w), rng.uniform(0, h)), cv::Point(rng.uniform(0, w), rng.uniform(0, h)),
             cv::Scalar(255), 1, cv::LINE_8);
  return m;
}

// A frame-like 3-channel picture: gradients with texture.
cv::Mat Frame(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(60));
  for (int y = 0; y < h; ++y) {
    auto* row = m.ptr<uint8_t>(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t(row[3 * x + c] + (x * 120 / w + y * 70 / h + 20 * c));
  }
  return m;
}

// The image record over a matrix's pixels.
engutil::QvImage Header(cv::Mat& m) {
  engutil::QvImage image{};
  image.width = m.cols;
  image.height = m.rows;
  image.depth = 8;
  image.channels = m.channels();
  image.rowStride = int(m.step);
  image.roi = engutil::QvRect{0, 0, m.cols, m.rows};
  image.imageData = m.data;
  image.externalData = true;
  return image;
}

// One label of theirs for each of ours and back.
bool SamePartition(const cv::Mat& ours, const cv::Mat& theirs, int theirCount) {
  std::vector<int> toTheirs(256, -1), toOurs(size_t(theirCount) + 1, -1);
  for (int y = 0; y < ours.rows; ++y) {
    const uint8_t* o = ours.ptr<uint8_t>(y);
    const int32_t* t = theirs.ptr<int32_t>(y);
    for (int x = 0; x < ours.cols; ++x) {
      if ((o[x] == 0) != (t[x] == 0)) return false;
      if (toTheirs[o[x]] < 0) toTheirs[o[x]] = t[x];
      if (toOurs[size_t(t[x])] < 0) toOurs[size_t(t[x])] = o[x];
      if (toTheirs[o[x]] != t[x] || toOurs[size_t(t[x])] != o[x]) return false;
    }
  }
  return true;
}

void BM_Label1CAgainstConnectedComponents(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat mask = Mask(Width(), Height());
  cv::Mat ours, theirs;
  int ourCount = 0, theirCount = 0;
  retouchbench::Contender oursSide, theirsSide;
  for (auto _ : state) {
    mask.copyTo(ours);
    engutil::QvImage image = Header(ours);
    oursSide([&] { ourCount = panorama::Label1C(image, 1, 255); });
    theirsSide([&] { theirCount = cv::connectedComponents(mask, theirs, 8, CV_32S) - 1; });
  }
  state.counters["threads"] = 1;
  state.counters["components"] = theirCount;
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "opencv", theirsSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, theirsSide);
  if (ourCount != theirCount || theirCount > 255 || !SamePartition(ours, theirs, theirCount)) {
    ++retouchbench::Mismatches();
    state.SkipWithError("the labels' partitions differ");
  }
}
BENCHMARK(BM_Label1CAgainstConnectedComponents)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Opening1CAgainstMorphologyEx(benchmark::State& state) {
  cv::setNumThreads(1);
  constexpr int kSize = 27;
  const cv::Mat mask = Mask(Width(), Height());
  cv::Mat ours, scratch(mask.size(), CV_8UC1), theirs;
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kSize, kSize));
  retouchbench::Contender oursSide, theirsSide;
  for (auto _ : state) {
    mask.copyTo(ours);
    engutil::QvImage image = Header(ours), temp = Header(scratch);
    oursSide([&] { panorama::Opening1C(image, kSize, temp); });
    theirsSide([&] {
      cv::morphologyEx(mask, theirs, cv::MORPH_OPEN, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    });
  }
  state.counters["threads"] = 1;
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "opencv", theirsSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, theirsSide);
  retouchbench::CheckSame(state, "opencv", ours, theirs, 0);
}
BENCHMARK(BM_Opening1CAgainstMorphologyEx)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BSBlurProcessAgainstBlur(benchmark::State& state) {
  cv::setNumThreads(1);
  constexpr int kSize = 21, kHalf = kSize / 2;
  const int w = Width(), h = Height();
  cv::Mat frame = Frame(w, h), ours(h, w, CV_8UC3), theirs;
  engutil::QvImage src = Header(frame), dst = Header(ours);
  retouchbench::Contender oursSide, theirsSide;
  for (auto _ : state) {
    oursSide([&] { panorama::PanoramaProcess::BSBlurProcess(&src, &dst, kSize); });
    theirsSide([&] { cv::blur(frame, theirs, cv::Size(kSize, kSize)); });
  }
  state.counters["threads"] = 1;
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "opencv", theirsSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, theirsSide);
  const cv::Rect filtered(kHalf, kHalf, w - kSize, h - kSize);
  retouchbench::CheckSame(state, "opencv", ours(filtered), theirs(filtered), 1);
}
BENCHMARK(BM_BSBlurProcessAgainstBlur)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
