// The panorama seam search (Initialize and ComputeCutMap with one path from
// the top to the bottom of the overlap) against cv::detail::DpSeamFinder
// (COLOR) and cv::detail::GraphCutSeamFinder (COST_COLOR) on the same two
// crops and masks: a 1000 x 600 overlap of a photo and a shifted, brightened
// and slightly sheared copy of it. OpenCV's DP finder works on the overlap's
// border components, other and cheaper work than a least-cost path over
// every overlap pixel; so the same work is also done by OpenCV and Boost:
// the same cost map from OpenCV matrix operations (the 15 x 15 window sums
// by cv::boxFilter), Boost.Graph's Dijkstra over the 8-connected overlap
// pixels with the same integer step costs, the path painted and the holes
// filled by cv::floodFill; its cut map is compared with ours (the pixels
// that differ: paths of equal cost decided another way). And the morphology
// tool's FillHole (grey) and FillHoleBinary (bitwise, on the calling
// thread) on a 6000 x 4000 mask against cv::floodFill from the border plus
// inversion (both fills take such a mask by a flood; the grey fill of an
// image of other levels is timed beside them). All cores both sides (OpenCV's seam finders and fill and the
// Boost search run on one thread at any setting). Where BENCH_FULL is not
// set: a 200 x 120 overlap and a 600 x 400 mask, one run. Counters: median
// milliseconds of 5 runs and the ratios ours / theirs.
//
// And the engine's seam and blend of a new photo into a panorama
// (ComputeBestSeam then BlendCompositeSeam) against
// cv::detail::GraphCutSeamFinder (COST_COLOR) plus cv::seamlessClone
// (NORMAL_CLONE) on the same two warped pictures and masks, the graph cut
// at the stitcher's seam scale (0.1 MP of each photo, StitcherSeams.h) and,
// timed apart, at the full scale, with
// cv::detail::MultiBandBlender (5 bands) over the finder's masks for
// reference: two 1600 x 1200 crops of a photo 1200 columns apart (320 x 240
// and 240 unless BENCH_FULL is set), each warped onto the sphere by the
// engine, the second camera turned by the shift's angle. The engine's
// thread count on both sides. Counters: the times, the ratios to the finder
// plus clone at each scale, and each seam's cost (the mean colour
// difference of the two pictures along it; the finder's at the seam
// scale).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// Boost.Graph's edge iterators trip GCC's uninitialised-use analysis at -O3.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>

#include "BenchSize.h"
#include "MedianMs.h"
#include "StitcherSeams.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/morphology/MorphologyTool.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/seamsearch/SeamSearch.h"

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

// The seam's work done by OpenCV and Boost.Graph: the cost map, the least
// cost 8-connected path from start to end, the cut map (the second edge
// inside the first mask and the path 255, enclosed regions filled, 128 off
// the overlap).
cv::Mat SameWorkCutMap(const Overlap& o, cv::Point start, cv::Point end) {
  const cv::Mat c1 = View(o.color1), c2 = View(o.color2);
  const cv::Mat m1 = View(o.mask1), m2 = View(o.mask2), e1 = View(o.edge1), e2 = View(o.edge2);
  const int w = c1.cols, h = c1.rows;
  cv::Mat overlap = (m1 != 0) & (m2 != 0), inside;
  overlap.convertTo(inside, CV_32F, 1.0 / 255.0);
  cv::Mat diff, d;
  cv::absdiff(c1, c2, diff);
  diff.convertTo(d, CV_32FC3, 1.0 / 255.0);
  cv::Mat sq, pixel;
  cv::multiply(d, d, sq);
  cv::transform(sq, pixel, cv::Matx13f(1, 1, 1));
  // The window sums of the overlap's differences; the window's pixels off
  // the crop or the overlap count as the centre.
  cv::Mat masked, sums, count;
  d.copyTo(masked);
  masked.setTo(cv::Scalar::all(0), ~overlap);
  cv::boxFilter(masked, sums, CV_32F, {15, 15}, {-1, -1}, false, cv::BORDER_CONSTANT);
  cv::boxFilter(inside, count, CV_32F, {15, 15}, {-1, -1}, false, cv::BORDER_CONSTANT);
  cv::Mat missing = 225.0 - count, missing3;
  cv::merge(std::vector<cv::Mat>{missing, missing, missing}, missing3);
  cv::Mat full = sums + d.mul(missing3), fullSq, block;
  cv::multiply(full, full, fullSq);
  cv::transform(fullSq, block, cv::Matx13f(1, 1, 1) * (1.0f / 50625.0f));
  cv::Mat cost = (pixel + block) * 0.5;
  const cv::Mat tripled = cost * 3.0;
  tripled.copyTo(cost, cost > 0.5);
  cost.setTo(0, cost < 0.002);
  cost.setTo(0, ~overlap);
  cost.setTo(100, (e1 == 255) | (e2 == 255));

  // The overlap's pixels and their 8-neighbours in it, by rows.
  using Graph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property,
                                                   boost::property<boost::edge_weight_t, uint32_t>>;
  std::vector<std::pair<int, int>> arcs;
  std::vector<uint32_t> weights;
  arcs.reserve(size_t(w) * size_t(h) * 8);
  weights.reserve(arcs.capacity());
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = overlap.ptr<uint8_t>(y);
    const float* cr = cost.ptr<float>(y);
    for (int x = 0; x < w; ++x) {
      if (!row[x]) continue;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((!dx && !dy) || nx < 0 || ny < 0 || nx >= w || ny >= h || !overlap.at<uint8_t>(ny, nx)) continue;
          arcs.emplace_back(y * w + x, ny * w + nx);
          weights.push_back(uint32_t(double(255.0f * (cost.at<float>(ny, nx) + cr[x])) + 0.5));
        }
    }
  }
  const Graph graph(boost::edges_are_sorted, arcs.begin(), arcs.end(), weights.begin(), size_t(w) * size_t(h));
  std::vector<uint64_t> distance(size_t(w) * size_t(h));
  std::vector<Graph::vertex_descriptor> before(size_t(w) * size_t(h));
  const auto from = Graph::vertex_descriptor(start.y * w + start.x), to = Graph::vertex_descriptor(end.y * w + end.x);
  struct Reached {};
  struct StopAtEnd : boost::default_dijkstra_visitor {
    Graph::vertex_descriptor end;
    void finish_vertex(Graph::vertex_descriptor v, const Graph&) const {
      if (v == end) throw Reached{};
    }
  } stop;
  stop.end = to;
  try {
    boost::dijkstra_shortest_paths(
        graph, from,
        boost::predecessor_map(boost::make_iterator_property_map(before.begin(), boost::get(boost::vertex_index, graph)))
            .distance_map(boost::make_iterator_property_map(distance.begin(), boost::get(boost::vertex_index, graph)))
            .visitor(stop)
            .distance_inf(std::numeric_limits<uint64_t>::max())
            .distance_zero(uint64_t{0}));
  } catch (const Reached&) {
  }
  cv::Mat cut = e2 & m1;
  cut.at<uint8_t>(start) = cut.at<uint8_t>(end) = 255;
  for (auto v = to; v != from && before[v] != v; v = before[v]) cut.at<uint8_t>(int(v) / w, int(v) % w) = 255;
  cv::Mat padded;
  cv::copyMakeBorder(cut, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
  cv::floodFill(padded, {0, 0}, 128, nullptr, 0, 0, 4);
  cut = padded(cv::Rect(1, 1, w, h)) != 128;
  cut.setTo(128, (m1 == 0) | (m2 == 0));
  return cut;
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
  cv::Mat same;
  const double sameMs = MedianMs(runs, [&] { same = SameWorkCutMap(o, {w / 2, 1}, {w / 2, h - 2}); });
  const int differing = cv::countNonZero(same != View(cut));
  for (auto _ : state) benchmark::DoNotOptimize(result);
  state.counters["cut_map_result"] = result;
  state.counters["ms_ours"] = oursMs;
  state.counters["ms_dp"] = dpMs;
  state.counters["ms_graphcut"] = graphMs;
  state.counters["ratio_dp"] = dpMs > 0 ? oursMs / dpMs : 0;
  state.counters["ratio_graphcut"] = graphMs > 0 ? oursMs / graphMs : 0;
  state.counters["ms_same_work"] = sameMs;
  state.counters["ratio_same_work"] = sameMs > 0 ? oursMs / sameMs : 0;
  state.counters["cut_pixels_differing"] = differing;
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
  // The binary form (0 and 255 bitwise, on the calling thread): the same
  // answer on this mask.
  cv::Mat oursBinary;
  const double binaryMs = MedianMs(runs, [&] {
    oursBinary = mask.clone();
    tool.Initialize(w, h);
    tool.FillHoleBinary(oursBinary.data, int32_t(oursBinary.step), 2147483647);
  });
  // Both fills take a mask of 0 and 255 by a flood; an image of other grey
  // levels (the mask's lines at 200 over a floor of 0 ... 39) takes the
  // grey fill's sweeps and queue, timed for reference (no peer).
  cv::Mat levels(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) levels.at<uint8_t>(y, x) = mask.at<uint8_t>(y, x) ? 200 : uint8_t((x + 3 * y) % 40);
  cv::Mat oursLevels;
  const double levelsMs = MedianMs(runs, [&] {
    oursLevels = levels.clone();
    tool.Initialize(w, h);
    tool.FillHole(oursLevels.data, int32_t(oursLevels.step), 2147483647);
  });
  cv::Mat theirs;
  const double floodMs = MedianMs(runs, [&] {
    cv::Mat padded;
    cv::copyMakeBorder(mask, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
    cv::floodFill(padded, {0, 0}, 128, nullptr, 0, 0, 4);
    theirs = padded(cv::Rect(1, 1, w, h)) != 128;
  });
  const bool same = cv::countNonZero(ours != theirs) == 0 && cv::countNonZero(oursBinary != theirs) == 0;
  for (auto _ : state) benchmark::DoNotOptimize(same);
  state.counters["same_result"] = same ? 1 : 0;
  state.counters["ms_ours"] = oursMs;
  state.counters["ms_ours_binary"] = binaryMs;
  state.counters["ms_ours_grey_levels"] = levelsMs;
  state.counters["ms_floodfill"] = floodMs;
  state.counters["ratio"] = floodMs > 0 ? oursMs / floodMs : 0;
  state.counters["ratio_binary"] = floodMs > 0 ? binaryMs / floodMs : 0;
  if (!same) state.SkipWithError("the fills differ");
}
BENCHMARK(BM_FillHoleAgainstFloodFill)->Iterations(1)->Unit(benchmark::kMillisecond);

// One photo warped onto the sphere: its rectangle, picture and mask.
struct WarpedPhoto {
  engutil::QvRect rect{0, 0, 0, 0};
  QvImagePtr picture, mask;
};

// The mean over the seam's pixels (a new pixel next to a kept one, both
// pictures present) of the summed absolute colour difference.
double SeamCost(const cv::Mat& taken, const cv::Mat& common, const cv::Mat& a, const cv::Mat& b) {
  double sum = 0.0;
  int64_t count = 0;
  for (int y = 1; y + 1 < taken.rows; ++y)
    for (int x = 1; x + 1 < taken.cols; ++x) {
      if (!taken.at<uchar>(y, x) || !common.at<uchar>(y, x)) continue;
      const bool seam = (!taken.at<uchar>(y - 1, x) && common.at<uchar>(y - 1, x)) ||
                        (!taken.at<uchar>(y + 1, x) && common.at<uchar>(y + 1, x)) ||
                        (!taken.at<uchar>(y, x - 1) && common.at<uchar>(y, x - 1)) ||
                        (!taken.at<uchar>(y, x + 1) && common.at<uchar>(y, x + 1));
      if (!seam) continue;
      const cv::Vec3b p = a.at<cv::Vec3b>(y, x), q = b.at<cv::Vec3b>(y, x);
      sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
      ++count;
    }
  return count ? sum / double(count) : 0.0;
}

void BM_SeamBlendAgainstOpenCv(benchmark::State& state) {
  const int w = retouchbench::Sized(1600, 320), h = retouchbench::Sized(1200, 240);
  const int shift = retouchbench::Sized(1200, 240);
  QvImagePtr photo(engutil::qvLoadImageByCGImage(kPhoto, 3));
  IPanorama* object = nullptr;
  if (!photo || panorama::CreatePanoramaObject(&object) != S_OK) {
    state.SkipWithError("no photo or engine object");
    return;
  }
  auto& engine = *static_cast<panorama::PanoramaProcess*>(object);
  QvImagePtr plane = Image(w + shift, h, 3);
  engutil::ippiResize(photo.get(), plane.get(), 2);

  // Both cameras at the same focal length; the second turned about the
  // vertical axis by the angle of the shift.
  const float focal = 1.2f * float(w);
  const float angle = std::atan(float(shift) / focal);
  std::vector<panorama::ImageRenderingInfo> records(2);
  std::vector<QvImagePtr> crops;
  panorama::SphericalROI all = panorama::kEmptySphericalROI;
  for (int i = 0; i < 2; ++i) {
    panorama::ImageInfo info(i, w, h, false, 0);
    info.fFocalRatio = focal / float(w);
    info.fRotation[0] = std::cos(-angle * float(i) / 2);
    info.fRotation[2] = std::sin(-angle * float(i) / 2);
    records[size_t(i)].nWidth = w;
    records[size_t(i)].nHeight = h;
    info.GetProjectionMatrix(records[size_t(i)].matProjection);
    engine.ComputeImageSphericalROI(records[size_t(i)]);
    const panorama::SphericalROI& r = records[size_t(i)].sphericalROI;
    all = {std::min(all.fMinTheta, r.fMinTheta), std::max(all.fMaxTheta, r.fMaxTheta),
           std::min(all.fMinPhi, r.fMinPhi), std::max(all.fMaxPhi, r.fMaxPhi)};
    crops.push_back(Image(w, h, 3));
    View(plane)(cv::Rect(i * shift, 0, w, h)).copyTo(View(crops.back()));
  }
  const float scale = focal;
  const panorama::PanoramaSizeInfo size = panorama::PanoramaProcess::GetSphericalToPanoramaSize(all, scale);
  WarpedPhoto warped[2];
  for (int i = 0; i < 2; ++i) {
    WarpedPhoto& p = warped[i];
    panorama::PanoramaProcess::GetBlendImageROI(records[size_t(i)].sphericalROI, p.rect, scale, size);
    p.picture = Image(p.rect.width, p.rect.height, 3);
    p.mask = Image(p.rect.width, p.rect.height, 1);
    engine.GetSphericalImageOnWorkers(crops[size_t(i)].get(), p.picture.get(), p.mask.get(), records[size_t(i)],
                                      p.rect, scale);
  }
  // The canvas with the first photo painted and marked.
  QvImagePtr canvas0 = Image(size.nWidth, size.nHeight, 3), valid0 = Image(size.nWidth, size.nHeight, 1);
  View(canvas0).setTo(0);
  View(valid0).setTo(0);
  engine.RenderNoCutNoBlendPanorama(canvas0.get(), warped[0].picture.get(), warped[0].mask.get(), warped[0].rect,
                                    size);
  engine.SetPanoramaInvalidMap(valid0.get(), warped[0].mask.get(), warped[0].rect, size);
  engutil::QvRect overlap{0, 0, 0, 0};
  if (!engine.GetBlendOverlapInfo(overlap, records[1].sphericalROI, records[0].sphericalROI, scale)) {
    state.SkipWithError("the photos do not overlap");
    panorama::ReleasePanoramaObject(&object);
    return;
  }
  const int runs = retouchbench::Iterations(5);
  const int threads = engine.ShareCount();
  cv::setNumThreads(threads);

  QvImagePtr canvas = Image(size.nWidth, size.nHeight, 3), cut = Image(overlap.width, overlap.height, 1);
  QvImagePtr mask = Image(warped[1].rect.width, warped[1].rect.height, 1);
  bool decided = false;
  const auto oursWork = [&] {
    View(canvas0).copyTo(View(canvas));
    View(warped[1].mask).copyTo(View(mask));
    decided = engine.ComputeBestSeam(cut.get(), canvas.get(), valid0.get(), warped[1].picture.get(), mask.get(),
                                     warped[1].rect, overlap, size);
    if (decided)
      engine.BlendCompositeSeam(cut.get(), canvas.get(), valid0.get(), warped[1].picture.get(), mask.get(),
                                warped[1].rect, overlap, size);
  };

  // The same pictures in canvas coordinates for OpenCV.
  std::vector<cv::Point> corners;
  std::vector<cv::Mat> pictures, masks;
  for (const WarpedPhoto& p : warped) {
    corners.emplace_back(p.rect.x + size.nOffsetX, p.rect.y + size.nOffsetY);
    pictures.push_back(View(p.picture).clone());
    masks.push_back(View(p.mask).clone());
  }
  std::vector<cv::UMat> floats(2), cutMasks(2);
  const double seamScale = panoramabench::StitcherSeamScale(double(w) * h);
  cv::Mat cloned;
  cv::Rect cloneBox;
  bool cloneFailed = false;
  // The finder plus clone, the seams found at `scale` of the pictures.
  const auto findAndClone = [&](double scale) {
    for (int i = 0; i < 2; ++i) masks[size_t(i)].copyTo(cutMasks[size_t(i)]);
    if (scale < 1.0) {
      panoramabench::FindSeamsAtScale(pictures, corners, cutMasks, scale);
    } else {
      for (int i = 0; i < 2; ++i) pictures[size_t(i)].convertTo(floats[size_t(i)], CV_32FC3);
      cv::detail::GraphCutSeamFinder(cv::detail::GraphCutSeamFinderBase::COST_COLOR).find(floats, corners, cutMasks);
    }
    cv::Mat source = pictures[1], sourceMask = cutMasks[1].getMat(cv::ACCESS_READ).clone();
    // The clone needs its region off the picture's border.
    cv::rectangle(sourceMask, cv::Rect(0, 0, sourceMask.cols, sourceMask.rows), 0, 1);
    const cv::Rect box = cv::boundingRect(sourceMask);
    cloneBox = box;
    View(canvas0).copyTo(cloned);
    if (box.area() == 0) return;
    const cv::Point centre(corners[1].x + box.x + box.width / 2, corners[1].y + box.y + box.height / 2);
    try {
      cv::seamlessClone(source, cloned.clone(), sourceMask, centre, cloned, cv::NORMAL_CLONE);
    } catch (const cv::Exception&) {
      cloneFailed = true;
    }
  };
  // The three take turns, each going first in turn.
  std::vector<double> oursRuns, theirsRuns, fullScaleRuns;
  for (int r = 0; r < runs; ++r)
    for (int turn = 0; turn < 3; ++turn) switch ((turn + r) % 3) {
        case 0: oursRuns.push_back(MedianMs(1, oursWork)); break;
        case 1: fullScaleRuns.push_back(MedianMs(1, [&] { findAndClone(1.0); })); break;
        default: theirsRuns.push_back(MedianMs(1, [&] { findAndClone(seamScale); })); break;
      }
  const double oursMs = panoramabench::Median(oursRuns), theirsMs = panoramabench::Median(theirsRuns);
  const double fullScaleMs = panoramabench::Median(fullScaleRuns);
  findAndClone(seamScale);  // the finder's seam at the seam scale for the comparison below
  const double bandsMs = MedianMs(runs, [&] {
    cv::detail::MultiBandBlender blender(false, 5);
    blender.prepare(cv::Rect(0, 0, size.nWidth, size.nHeight));
    for (int i = 0; i < 2; ++i) {
      cv::Mat shorts;
      pictures[size_t(i)].convertTo(shorts, CV_16SC3);
      blender.feed(shorts, cutMasks[size_t(i)].getMat(cv::ACCESS_READ), corners[size_t(i)]);
    }
    cv::Mat result, resultMask;
    blender.blend(result, resultMask);
  });

  // Both seams in the overlap's coordinates over the same two pictures.
  const cv::Rect ov(overlap.x + size.nOffsetX, overlap.y + size.nOffsetY, overlap.width, overlap.height);
  const cv::Rect canvasRect(0, 0, size.nWidth, size.nHeight);
  const cv::Rect shared = ov & canvasRect;
  cv::Mat oldPicture = View(canvas0)(shared), newPicture(shared.size(), CV_8UC3, cv::Scalar::all(0));
  cv::Mat common(shared.size(), CV_8UC1, cv::Scalar(0)), ourTaken(shared.size(), CV_8UC1, cv::Scalar(0));
  cv::Mat theirTaken(shared.size(), CV_8UC1, cv::Scalar(0));
  const cv::Mat finderNew = cutMasks[1].getMat(cv::ACCESS_READ);
  for (int y = 0; y < shared.height; ++y)
    for (int x = 0; x < shared.width; ++x) {
      const int cx = shared.x + x, cy = shared.y + y;
      const int nx = cx - corners[1].x, ny = cy - corners[1].y;
      if (nx < 0 || ny < 0 || nx >= masks[1].cols || ny >= masks[1].rows) continue;
      newPicture.at<cv::Vec3b>(y, x) = pictures[1].at<cv::Vec3b>(ny, nx);
      common.at<uchar>(y, x) = masks[1].at<uchar>(ny, nx) && View(valid0).at<uchar>(cy, cx) ? 255 : 0;
      ourTaken.at<uchar>(y, x) = View(cut).at<uchar>(cy - ov.y, cx - ov.x) == 255 ? 255 : 0;
      theirTaken.at<uchar>(y, x) = finderNew.at<uchar>(ny, nx) ? 255 : 0;
    }
  const double ourCost = SeamCost(ourTaken, common, oldPicture, newPicture);
  const double theirCost = SeamCost(theirTaken, common, oldPicture, newPicture);
  for (auto _ : state) benchmark::DoNotOptimize(decided);
  state.counters["threads"] = threads;
  state.counters["seam_decided"] = decided ? 1 : 0;
  state.counters["ms_ours"] = oursMs;
  state.counters["ms_graphcut_clone"] = theirsMs;
  state.counters["ms_multiband"] = bandsMs;
  state.counters["ratio"] = theirsMs > 0 ? oursMs / theirsMs : 0;
  state.counters["seam_scale"] = seamScale;
  state.counters["ms_graphcut_full_scale_clone"] = fullScaleMs;
  state.counters["ratio_full_scale"] = fullScaleMs > 0 ? oursMs / fullScaleMs : 0;
  state.counters["seam_cost_ours"] = ourCost;
  state.counters["seam_cost_graphcut"] = theirCost;
  state.counters["clone_failed"] = cloneFailed ? 1 : 0;
  // The clone's cost jumps with its region's sides (its sine transforms
  // run over 2 (side - 1) points).
  state.counters["clone_width"] = cloneBox.width;
  state.counters["clone_height"] = cloneBox.height;
  panorama::ReleasePanoramaObject(&object);
  if (!decided) state.SkipWithError("no seam decided");
}
BENCHMARK(BM_SeamBlendAgainstOpenCv)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
