// The module's mask conversions against their peers on one core, on a mask
// made from a photo (its luma thresholded): runs with the convex contour
// against cv::findContours (external, every point) with cv::convexHull,
// and the LZ4 block of CompressMask and DeCompressMask against LZ4 called
// directly. 6000 x 4000 with BENCH_FULL, a hundredth of the pixels else.
#include <benchmark/benchmark.h>

#include <lz4.h>

#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchCommon.h"
#include "BenchSize.h"
#include "selection/module/src/MaskBlock.h"
#include "selection/module/src/MaskForms.h"

namespace {

// A median of five calls where BENCH_FULL is set; the smoke pass makes one.
int Medians() { return retouchbench::FullSize() ? 5 : 1; }

using engutil_bench::Compare;

cv::Mat PhotoMask() {
  const int w = retouchbench::PictureWidth(), h = retouchbench::PictureHeight();
  cv::Mat photo = cv::imread("/usr/share/backgrounds/mate/nature/Dune.jpg", cv::IMREAD_GRAYSCALE);
  if (photo.empty()) {  // without the photo package: a shaded pattern of the same size
    photo.create(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) photo.at<uchar>(y, x) = uchar((x * 7 + y * 3 + (x * y) / 97) % 256);
  }
  cv::Mat grey, mask;
  cv::resize(photo, grey, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  cv::threshold(grey, mask, 128, 255, cv::THRESH_BINARY);
  return mask;
}

selkit::tagSelectData Describe(cv::Mat& mask) {
  selkit::tagSelectData data;
  selkit::m_fnImageBufferToSelectData(mask.cols, mask.rows, 1, false, data);
  data.pBuffer = mask.data;
  return data;
}

void BM_MaskToPointWithContour(benchmark::State& state) {
  cv::Mat mask = PhotoMask();
  const selkit::tagSelectData data = Describe(mask);
  selkit::CSelectionTool tool;
  std::vector<selkit::tagSelectionLine> lines;
  std::vector<selkit::SelectionPoint> contour;
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Point> all, hull;
  Compare(
      state,
      [&] {
        int nLines = 0, nContour = 0;
        tagROI roi;
        tool.SelectionMaskToPoint(data, nLines, nContour, true);
        tool.SelectionGetMaskROI(data, roi);
        lines.resize(size_t(nLines));
        contour.resize(size_t(nContour));
        tool.SelectionGetSelectionLinePoint(lines.data());
        tool.SelectionGetContourPoint(contour.data());
      },
      [&] {
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        all.clear();
        for (const auto& c : contours) all.insert(all.end(), c.begin(), c.end());
        cv::convexHull(all, hull);
        benchmark::DoNotOptimize(cv::boundingRect(all));
      });
}

void BM_CompressMask(benchmark::State& state) {
  cv::Mat mask = PhotoMask();
  const int n = int(mask.total());
  std::vector<char> ours(size_t(LZ4_compressBound(n))), peer(ours.size());
  Compare(
      state,
      [&] {
        benchmark::DoNotOptimize(selkit::EncodeMaskBlock(mask.data, n, ours.data(), int64_t(ours.size())));
      },
      [&] {
        benchmark::DoNotOptimize(
            LZ4_compress_default(reinterpret_cast<const char*>(mask.data), peer.data(), n, int(peer.size())));
      });
}

void BM_DeCompressMask(benchmark::State& state) {
  cv::Mat mask = PhotoMask();
  const int n = int(mask.total());
  std::vector<char> block(size_t(LZ4_compressBound(n)));
  block.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(mask.data), block.data(), n,
                                           int(block.size()))));
  std::vector<unsigned char> ours(static_cast<size_t>(n)), peer(static_cast<size_t>(n));
  Compare(
      state,
      [&] { benchmark::DoNotOptimize(selkit::DecodeMaskBlock(block.data(), int64_t(block.size()), ours.data(), n)); },
      [&] {
        benchmark::DoNotOptimize(LZ4_decompress_safe(block.data(), reinterpret_cast<char*>(peer.data()),
                                                     int(block.size()), n));
      });
}

}  // namespace

BENCHMARK(BM_MaskToPointWithContour)->Iterations(1)->Repetitions(Medians())->ReportAggregatesOnly(true);
BENCHMARK(BM_CompressMask)->Iterations(1)->Repetitions(Medians())->ReportAggregatesOnly(true);
BENCHMARK(BM_DeCompressMask)->Iterations(1)->Repetitions(Medians())->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
