// The frame aligner's feature extraction on one 800 x 600 alignment image
// (the benchmarks' photo in grey, reduced), as the aligner runs it per
// frame: an extractor built, its buffers allocated, two octaves extracted
// with descriptors, the extractor released. Against cv::SIFT's
// detectAndCompute (OpenCV's defaults: every point, three layers an octave,
// the image doubled first) on the same image in the same iteration. The
// argument is the thread count of both sides: 1, or 0 for every usable
// core. The two find points differently, so only the times and the point
// counts are compared.
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, the points each found, each side's thread count and peak
// memory per call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "PhotoLikePicture.h"
#include "photo/alignment/ImageAlignmentSIFT.h"
#include "engutil/host/CpuCount.h"
#include "photo/multiscale/tests/ThreadNumber.h"

using retouchbench::Contender;

namespace {

constexpr int kW = 800, kH = 600;

const cv::Mat& AlignmentImage() {
  static const cv::Mat grey = [] {
    cv::Mat bytes, g, small;
    retouchbench::Photo().picture.convertTo(bytes, CV_8U, 1.0 / 257);
    cv::cvtColor(bytes, g, cv::COLOR_BGRA2GRAY);
    cv::resize(g, small, cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
    return small;
  }();
  return grey;
}

// The engine's suggested thread number for one run, restored after it.
using SuggestedThreads = multiscale_test::ThreadNumber;

void Extract(benchmark::State& state) {
  const int threads = state.range(0) == 1 ? 1 : retouchbench::UsableCores();
  retouchbench::SetPeerThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  SuggestedThreads suggested(threads);
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);

  const cv::Mat& image = AlignmentImage();
  photo::QvImage header{};
  header.width = kW, header.height = kH, header.depth = 8, header.channels = 1;
  header.rowStride = int32_t(image.step);
  header.roi = photo::QvRect{0, 0, kW, kH};
  header.imageData = const_cast<unsigned char*>(image.data);
  header.externalData = true;

  const cv::Ptr<cv::SIFT> peer = cv::SIFT::create();
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  int ourPoints = 0, workers = 0;
  Contender ours, cv;
  for (auto _ : state) {
    ours([&] {
      photo::ImageAlignmentSIFT sift(kW, kH, 6.0f, 12.1f);
      sift.InitialSIFTBuffer(kW, kH);
      sift.SetThreadPool(&pool);
      std::vector<photo::FeaturePoint*> points;
      std::vector<float*> blocks;
      ourPoints = sift.ExtractSIFTFeatures(&header, 2, points, blocks);
      workers = sift.m_nThreadNumber;
      for (photo::FeaturePoint* p : points) delete p;
      for (float* d : blocks) delete[] d;
    });
    cv([&] { peer->detectAndCompute(image, cv::noArray(), keypoints, descriptors); });
  }
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", cv);
  state.counters["ratio"] = retouchbench::Ratio(ours, cv);
  state.counters["points_ours"] = ourPoints;
  state.counters["points_opencv"] = double(keypoints.size());
  state.counters["threads_ours"] = workers;
  state.counters["threads_opencv"] = cv::getNumThreads();
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", cv);
  if (ourPoints == 0) state.SkipWithError("no feature points");
}

}  // namespace

BENCHMARK(Extract)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(
    retouchbench::kIterations);

RETOUCH_BENCH_MAIN()
