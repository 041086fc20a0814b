// The document warper on a 4000 x 3000 photo rectified into 2480 x 3508
// (an A4 page at 300 dpi; BENCH_FULL, a quarter as wide and high
// otherwise), one core and every core (the argument: 1, or 0
// for all), against cv::warpPerspective doing the same backward bilinear
// map with four channels and the same destination-to-source transform.
// The outputs are compared inside the quadrilateral, away from its border
// pixels (where one side blends with outside zeros and the other not).
// OpenCV's positions are rounded to 1/32 pixel, ours are not.
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, both thread counts.
// Also the moderate document enhancement of an 8 MP picture (a sixteenth
// of it in the smoke pass) against
// cv::createCLAHE on the V plane of a cv::cvtColor HSV copy (converted
// there and back): a comparable, not an equal, operation, so only the
// times are compared.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "PhotoLikePicture.h"
#include "photo/note/NoteEnhancer.h"
#include "photo/note/PerspectiveWarper.h"

using retouchbench::Contender;

namespace {

// The smoke pass works a quarter as wide and high.
const int kShrink = retouchbench::Sized(1, 4);
const int kSrcW = 4000 / kShrink, kSrcH = 3000 / kShrink, kDstW = 2480 / kShrink, kDstH = 3508 / kShrink;

const cv::Mat& Source() {
  static const cv::Mat bgra = [] {
    cv::Mat resized, bytes;
    cv::resize(retouchbench::Photo().picture, resized, cv::Size(kSrcW, kSrcH), 0, 0, cv::INTER_AREA);
    resized.convertTo(bytes, CV_8U, 1.0 / 257);
    // Alpha 255, as the document manager's copy has it.
    cv::Mat channels[4];
    cv::split(bytes, channels);
    channels[3].setTo(255);
    cv::merge(channels, 4, bytes);
    return bytes;
  }();
  return bgra;
}

AutoNoteImage Record(const cv::Mat& m) {
  AutoNoteImage image;
  image.nWidth = m.cols;
  image.nHeight = m.rows;
  image.nStride = int32_t(m.step);
  image.nFormat = 0;
  image.pData = const_cast<uint8_t*>(m.ptr<uint8_t>());
  return image;
}

void Warp(benchmark::State& state) {
  const int threads = state.range(0) == 1 ? 1 : retouchbench::UsableCores();
  retouchbench::SetPeerThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  photo::PerspectiveWarper warper;
  warper.SetThreadPool(&pool);
  // A page seen from the lower left: a portrait sheet inside the landscape
  // photo.
  AutoNoteCorners corners;
  corners.ptTopLeft = {1350 / kShrink, 260 / kShrink};
  corners.ptTopRight = {2900 / kShrink, 420 / kShrink};
  corners.ptBottomLeft = {980 / kShrink, 2790 / kShrink};
  corners.ptBottomRight = {3150 / kShrink, 2650 / kShrink};
  warper.SetCorners(corners, kSrcW, kSrcH);

  const cv::Mat& src = Source();
  cv::Mat ours(kDstH, kDstW, CV_8UC4), peer;
  AutoNoteImage dst = Record(ours);
  Contender oursSide, peerSide;
  bool warped = true;
  for (auto _ : state) {
    oursSide([&] { warped = warper.GetWarpPerspective(Record(src), dst) && warped; });
    cv::Mat transform(3, 3, CV_64F, warper.pThreadParam[0].transform);
    peerSide([&] {
      cv::warpPerspective(src, peer, transform, cv::Size(kDstW, kDstH), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                          cv::BORDER_CONSTANT, cv::Scalar::all(0));
    });
  }
  if (!warped) {
    ++retouchbench::Mismatches();
    state.SkipWithError("the warp failed");
    return;
  }
  // Inside: covered by ours, two pixels in from the quadrilateral's edge.
  cv::Mat alpha, inside, oursIn, peerIn;
  cv::extractChannel(ours, alpha, 3);
  cv::erode(alpha == 255, inside, cv::Mat(), cv::Point(-1, -1), 2);
  ours.copyTo(oursIn, inside);
  peer.copyTo(peerIn, inside);
  // OpenCV rounds each source position to 1/32 pixel before blending, so
  // single samples on sharp edges differ by a few levels: the largest
  // difference is reported, the mean must stay below 0.1 and at most 0.5 %
  // of the samples may differ by more than one level.
  retouchbench::CheckSame(state, "warp", oursIn, peerIn, -1, 0.1);
  cv::Mat difference;
  cv::absdiff(oursIn.reshape(1), peerIn.reshape(1), difference);
  const double beyond = 100.0 * cv::countNonZero(difference > 1) / double(difference.total());
  state.counters["beyond_1_level_%"] = beyond;
  if (beyond > 0.5) {
    ++retouchbench::Mismatches();
    state.SkipWithError("warp: too many samples differ by more than one level");
  }
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "opencv", peerSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, peerSide);
  state.counters["threads_ours"] = threads;
  state.counters["threads_opencv"] = cv::getNumThreads();
}

void Enhance(benchmark::State& state) {
  const int threads = state.range(0) == 1 ? 1 : retouchbench::UsableCores();
  retouchbench::SetPeerThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  photo::NoteEnhancer enhancer;
  enhancer.SetThreadPool(&pool);
  cv::Mat src;
  cv::resize(Source(), src, cv::Size(3264 / kShrink, 2448 / kShrink), 0, 0, cv::INTER_AREA);
  cv::Mat ours, bgr, hsv, peer;
  cv::cvtColor(src, bgr, cv::COLOR_BGRA2BGR);
  const cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
  Contender oursSide, peerSide;
  bool enhanced = true;
  for (auto _ : state) {
    src.copyTo(ours);
    AutoNoteImage image = Record(ours);
    oursSide([&] { enhanced = enhancer.ProcessImage(&image, {2, 50, 50}) && enhanced; });
    peerSide([&] {
      cv::Mat planes[3];
      cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
      cv::split(hsv, planes);
      clahe->apply(planes[2], planes[2]);
      cv::merge(planes, 3, hsv);
      cv::cvtColor(hsv, peer, cv::COLOR_HSV2BGR);
    });
  }
  if (!enhanced) {
    ++retouchbench::Mismatches();
    state.SkipWithError("the enhancement failed");
    return;
  }
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "opencv", peerSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, peerSide);
  state.counters["threads_ours"] = threads;
  state.counters["threads_opencv"] = cv::getNumThreads();
}

}  // namespace

BENCHMARK(Enhance)->Arg(1)->Arg(0)->Iterations(retouchbench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Warp)->Arg(1)->Arg(0)->Iterations(retouchbench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
