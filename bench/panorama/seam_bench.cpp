// The panorama seam search (Initialize and ComputeCutMap with one path from
// the top to the bottom of the overlap) against cv::detail::DpSeamFinder
// (COLOR) and cv::detail::GraphCutSeamFinder (COST_COLOR) on the same two
// crops and masks: a 1000 x 600 overlap of a photo and a shifted, brightened
// and slightly sheared copy of it. And the morphology tool's FillHole on a
// 6000 x 4000 mask against cv::floodFill from the border plus inversion.
// All cores both sides. Where BENCH_FULL is not set: a 200 x 120 overlap and
// a 600 x 400 mask, one run. Counters: median milliseconds of 5 runs and the
// ratios ours / theirs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>

#include "BenchSize.h"
#include "MedianMs.h"
#include "engutil/BasicClass/ImagePrimitiveCalls.h"
#include "engutil/BasicClass/MorphologyTool.h"
#include "panorama/geometry/SeamSearch/SeamSearch.h"

namespace {

using engutil::QvImagePtr;
using engutil::QvSize;

const char* const kPhoto = "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg";

using panoramabench::MedianMs;

cv::Mat View(const QvImagePtr& image) {
  return cv::Mat(image->height, image->width, image->channels == 3 ? CV_8UC3 : CV_8UC1, image->imageData,
                 size_t(image->rowStride));
}

QvImagePtr Image(int w, int h, int channels) { return QvImagePtr(engutil::qvCreateImage(QvSize{w, h}, 8, channels)); }

// 255 on the mask's pixels with a 0 4-neighbour or on the crop border.
void Boundary(const cv::Mat& mask, cv::Mat& edge) {
  cv::Mat eroded;
  cv::erode(mask, eroded, cv::getStructuringElement(cv::MORPH_CROSS, {3, 3}), {-1, -1}, 1, cv::BORDER_CONSTANT, 0);
  edge.setTo(0);
  edge.setTo(255, mask - eroded);
}

struct Overlap {
  QvImagePtr color1, mask1, color2, mask2, edge1, edge2;
};

bool MakeOverlap(int w, int h, Overlap& o) {
  QvImagePtr photo(engutil::qvLoadImageByCGImage(kPhoto, 3));
  if (!photo) return false;
  QvImagePtr scaled = Image(w + 40, h + 40, 3);
  engutil::ippiResize(photo.get(), scaled.get(), 2);
  const cv::Mat source = View(scaled);
  o.color1 = Image(w, h, 3);
  o.color2 = Image(w, h, 3);
  source(cv::Rect(0, 0, w, h)).copyTo(View(o.color1));
  // The second photo: 7 columns and 4 rows on, sheared by a pixel in 50,
  // brighter by 12.
  const cv::Mat warp = (cv::Mat_<double>(2, 3) << 1, 0.02, 7, 0, 1, 4);
  cv::Mat second;
  cv::warpAffine(source, second, warp, source.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  second(cv::Rect(0, 0, w, h)).convertTo(View(o.color2), CV_8UC3, 1.0, 12.0);
  o.mask1 = Image(w, h, 1);
  o.mask2 = Image(w, h, 1);
  o.edge1 = Image(w, h, 1);
  o.edge2 = Image(w, h, 1);
  cv::Mat m1 = View(o.mask1), m2 = View(o.mask2);
  m1.setTo(255);
  m2.setTo(255);
  // Each photo leaves out a corner of the crop.
  const std::vector<cv::Point> corner1 = {{w * 3 / 4, 0}, {w, 0}, {w, h / 3}};
  const std::vector<cv::Point> corner2 = {{0, h * 2 / 3}, {0, h}, {w / 4, h}};
  cv::fillConvexPoly(m1, corner1, 0);
  cv::fillConvexPoly(m2, corner2, 0);
  cv::Mat e1 = View(o.edge1), e2 = View(o.edge2);
  Boundary(m1, e1);
  Boundary(m2, e2);
  return true;
}

void BM_SeamAgainstOpenCv(benchmark::State& state) {
  const int w = retouchbench::Sized(1000, 200), h = retouchbench::Sized(600, 120);
  Overlap o;
  if (!MakeOverlap(w, h, o)) {
    state.SkipWithError("no photo");
    return;
  }
  const int runs = retouchbench::Iterations(5);
  panorama::SeamSearch seam;
  QvImagePtr cut = Image(w, h, 1);
  const std::vector<std::vector<panorama::QvPoint>> paths = {{{w / 2, 1}, {w / 2, h - 2}}};
  int result = 0;
  const double oursMs = MedianMs(runs, [&] {
    seam.Initialize(o.color1.get(), o.mask1.get(), o.color2.get(), o.mask2.get());
    result = seam.ComputeCutMap(cut.get(), paths, {}, o.edge1.get(), o.edge2.get());
    seam.Uninitialize();
  });
  std::vector<cv::UMat> images(2), masks(2);
  cv::Mat float1, float2;
  View(o.color1).convertTo(float1, CV_32FC3);
  View(o.color2).convertTo(float2, CV_32FC3);
  const std::vector<cv::Point> corners = {{0, 0}, {0, 0}};
  // Each run starts from the original masks, which a finder cuts down.
  const auto timeFinder = [&](cv::detail::SeamFinder& finder) {
    return MedianMs(runs, [&] {
      View(o.mask1).copyTo(masks[0]);
      View(o.mask2).copyTo(masks[1]);
      images[0] = float1.getUMat(cv::ACCESS_READ);
      images[1] = float2.getUMat(cv::ACCESS_READ);
      finder.find(images, corners, masks);
    });
  };
  cv::detail::DpSeamFinder dp(cv::detail::DpSeamFinder::COLOR);
  cv::detail::GraphCutSeamFinder graphCut(cv::detail::GraphCutSeamFinderBase::COST_COLOR);
  const double dpMs = timeFinder(dp);
  const double graphMs = timeFinder(graphCut);
  for (auto _ : state) benchmark::DoNotOptimize(result);
  state.counters["cut_map_result"] = result;
  state.counters["ms_ours"] = oursMs;
  state.counters["ms_dp"] = dpMs;
  state.counters["ms_graphcut"] = graphMs;
  state.counters["ratio_dp"] = dpMs > 0 ? oursMs / dpMs : 0;
  state.counters["ratio_graphcut"] = graphMs > 0 ? oursMs / graphMs : 0;
}
BENCHMARK(BM_SeamAgainstOpenCv)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FillHoleAgainstFloodFill(benchmark::State& state) {
  const int w = retouchbench::Sized(6000, 600), h = retouchbench::Sized(4000, 400);
  // Random discs of 255 on 0: many small enclosed holes where they overlap.
  cv::Mat mask(h, w, CV_8UC1, cv::Scalar(0));
  std::mt19937 rng(3);
  for (int i = 0; i < w * h / 4000; ++i)
    cv::circle(mask, {int(rng() % uint32_t(w)), int(rng() % uint32_t(h))}, 8 + int(rng() % 20), 255, 3);
  const int runs = retouchbench::Iterations(5);
  cv::Mat ours;
  engutil::MorphologyTool tool;
  // The tool's workers start on its first pass and then live as long as it:
  // one untimed fill leaves their start-up out of the figure.
  ours = mask.clone();
  tool.Initialize(w, h);
  tool.FillHole(ours.data, int32_t(ours.step), 1);
  const double oursMs = MedianMs(runs, [&] {
    ours = mask.clone();
    tool.Initialize(w, h);
    tool.FillHole(ours.data, int32_t(ours.step), 2147483647);
  });
  cv::Mat theirs;
  const double floodMs = MedianMs(runs, [&] {
    cv::Mat padded;
    cv::copyMakeBorder(mask, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
    cv::floodFill(padded, {0, 0}, 128, nullptr, 0, 0, 4);
    theirs = padded(cv::Rect(1, 1, w, h)) != 128;
  });
  const bool same = cv::countNonZero(ours != theirs) == 0;
  for (auto _ : state) benchmark::DoNotOptimize(same);
  state.counters["same_result"] = same ? 1 : 0;
  state.counters["ms_ours"] = oursMs;
  state.counters["ms_floodfill"] = floodMs;
  state.counters["ratio"] = floodMs > 0 ? oursMs / floodMs : 0;
  if (!same) state.SkipWithError("the fills differ");
}
BENCHMARK(BM_FillHoleAgainstFloodFill)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
