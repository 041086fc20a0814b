// The whole multi-frame HDR merge as the edit tool runs it: three brackets
// (times 4, 1 and 1/4) of the benchmarks' photo at 2 and 24 MP (1,728 x
// 1,152 and 6,000 x 4,000; a quarter as wide and high in the smoke pass)
// handed to the engine object through its two callbacks (16-bit linear
// planes, each delivery a row copy), its initialisation in the automatic
// mode and its production result, against OpenCV's chain a user would
// write for the same job: cv::AlignMTB on the 8-bit brackets,
// cv::CalibrateDebevec, cv::MergeDebevec and cv::TonemapReinhard. Beside it
// the closest peer to our work: the same chain with the alignment analysis
// ours runs in its automatic mode in place of AlignMTB (each frame reduced
// to fit 800 x 800, SIFT features, a one-tree kd-tree's two nearest with
// 128 checks and the 0.6 ratio test, a RANSAC homography between
// neighbouring brackets, a warp only where it moves a corner by a quarter
// pixel or more). The sides take turns in each iteration; the figures are
// their median calls, the most one call raised the resident set, and how
// many frames the engine asked for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "BenchTiming.h"
#include "PhotoAtSize.h"
#include "engutil/host/CpuCount.h"
#include "photo/engine/Ambrel.h"

namespace {

const int kShrink = retouchbench::Sized(1, 4);
const float kTimes[] = {4.0f, 1.0f, 0.25f};

// One bracket of the photo: its samples taken to linear light, times the
// exposure, clipped; as 8-bit BGR (gamma 2.2 again, for the peer) and as
// three 16-bit linear planes (for ours).
struct Bracket {
  cv::Mat shot;
  std::vector<uint16_t> planes[3];
};

Bracket MakeBracket(const cv::Mat& photo, float time) {
  uint8_t table8[256];
  uint16_t table16[256];
  for (int z = 0; z < 256; ++z) {
    const double linear = std::min(1.0, std::pow((z + 0.5) / 256.0, 2.2) * time);
    table8[z] = uint8_t(std::lround(255.0 * std::pow(linear, 1.0 / 2.2)));
    table16[z] = uint16_t(std::lround(65535.0 * linear));
  }
  Bracket b;
  b.shot.create(photo.size(), CV_8UC3);
  for (auto& p : b.planes) p.resize(photo.total());
  for (int y = 0; y < photo.rows; ++y) {
    const uint8_t* source = photo.ptr<uint8_t>(y);
    uint8_t* shot = b.shot.ptr<uint8_t>(y);
    for (int x = 0; x < photo.cols; ++x)
      for (int c = 0; c < 3; ++c) {
        shot[3 * x + c] = table8[source[3 * x + c]];
        b.planes[c][size_t(y) * size_t(photo.cols) + size_t(x)] = table16[source[3 * x + c]];
      }
  }
  return b;
}

struct Source {
  std::vector<Bracket>* brackets = nullptr;
  int width = 0, height = 0;
  int deliveries = 0;
  static int Size(void* user, int, int& width, int& height) {
    auto* s = static_cast<Source*>(user);
    width = s->width;
    height = s->height;
    return 1;
  }
  static int Buffer(void* user, int index, MultiFrameHDRImagePlanar& image) {
    auto* s = static_cast<Source*>(user);
    ++s->deliveries;
    const Bracket& b = (*s->brackets)[size_t(index)];
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < image.height; ++y)
        std::memcpy(image.plane[c] + int64_t(y) * image.stride, b.planes[c].data() + size_t(y) * size_t(s->width),
                    size_t(image.width) * 2);
    image.exposureTime = kTimes[index] / 100.0f;
    image.fNumber = 4.0f;
    image.isoSpeed = 100;
    return 1;
  }
};

// The alignment analysis of the same-work peer: the brackets in the order
// given (darkest last here), each neighbour registered on the middle one;
// the frames that move are warped, the others kept.
std::vector<cv::Mat> AlignBySift(const std::vector<cv::Mat>& shots) {
  std::vector<std::vector<cv::KeyPoint>> points(shots.size());
  std::vector<cv::Mat> descriptors(shots.size());
  std::vector<double> scale(shots.size());
  cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
  for (size_t i = 0; i < shots.size(); ++i) {
    scale[i] = std::min(1.0, 800.0 / std::max(shots[i].cols, shots[i].rows));
    cv::Mat small, grey;
    cv::resize(shots[i], small, cv::Size(), scale[i], scale[i], cv::INTER_AREA);
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    sift->detectAndCompute(grey, cv::noArray(), points[i], descriptors[i]);
  }
  std::vector<cv::Mat> out(shots.begin(), shots.end());
  const size_t target = shots.size() / 2;
  cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::KDTreeIndexParams>(1),
                                cv::makePtr<cv::flann::SearchParams>(128));
  for (size_t i = 0; i < shots.size(); ++i) {
    if (i == target || descriptors[i].empty() || descriptors[target].empty()) continue;
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(descriptors[i], descriptors[target], knn, 2);
    std::vector<cv::Point2f> from, to;
    for (const auto& m : knn)
      if (m.size() == 2 && m[0].distance < 0.6f * m[1].distance) {
        from.push_back(points[i][size_t(m[0].queryIdx)].pt / float(scale[i]));
        to.push_back(points[target][size_t(m[0].trainIdx)].pt / float(scale[target]));
      }
    if (from.size() < 6) continue;
    const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 1.25 / scale[target]);
    if (h.empty()) continue;
    const std::vector<cv::Point2f> corners = {{0, 0}, {float(shots[i].cols), 0}, {0, float(shots[i].rows)},
                                              {float(shots[i].cols), float(shots[i].rows)}};
    std::vector<cv::Point2f> moved;
    cv::perspectiveTransform(corners, moved, h);
    bool moves = false;
    for (size_t k = 0; k < 4; ++k)
      moves = moves || std::abs(moved[k].x - corners[k].x) >= 0.25f || std::abs(moved[k].y - corners[k].y) >= 0.25f;
    if (moves) cv::warpPerspective(shots[i], out[i], h, shots[target].size());
  }
  return out;
}

void BM_MergeAtSize(benchmark::State& state) {
  const bool large = state.range(0) != 0;
  const int w = (large ? 6000 : 1728) / kShrink, h = (large ? 4000 : 1152) / kShrink;
  const cv::Mat photo = photobench::PhotoAtSize(w, h);
  std::vector<Bracket> brackets;
  for (float t : kTimes) brackets.push_back(MakeBracket(photo, t));
  std::vector<cv::Mat> shots;
  for (const Bracket& b : brackets) shots.push_back(b.shot);
  const std::vector<float> times(std::begin(kTimes), std::end(kTimes));

  IAmbrel2* made = nullptr;
  photo::AmbrelCreateInstance(&made);
  IMultiFrameHdr* merge = static_cast<photo::Ambrel*>(made);
  Source source;
  source.brackets = &brackets;
  source.width = w;
  source.height = h;
  MultiFrameHDRInfo info;
  info.imageNumber = 3;
  info.userData = &source;
  info.imageBufferCallback = &Source::Buffer;
  info.imageSizeCallback = &Source::Size;
  std::vector<uint16_t> result;
  cv::Mat toned;

  retouchbench::Contender ours, theirs, same;
  HRESULT failed = S_OK;
  int round = 0;
  for (auto _ : state) {
    source.deliveries = 0;
    const auto runOurs = [&] {
      ours([&] {
        HRESULT hr = merge->InitMultiFrameHDR(info);
        int32_t pw = 0, ph = 0;
        if (hr == S_OK) hr = merge->GetMultiFrameHDRProductionSize(pw, ph);
        if (hr == S_OK) {
          result.assign(size_t(pw) * size_t(ph) * 4, 0);
          MultiFrameHDRImage image;
          image.width = pw;
          image.height = ph;
          image.stride = pw * 8;
          image.data = reinterpret_cast<uint8_t*>(result.data());
          hr = merge->GetMultiFrameHDRProductionResult(image);
        }
        merge->ReleaseMultiFrameHDRBuffers();
        if (hr != S_OK) failed = hr;
      });
    };
    const auto runPeer = [&] {
      theirs([&] {
        std::vector<cv::Mat> aligned;
        cv::createAlignMTB()->process(shots, aligned);
        cv::Mat response, radiance;
        cv::createCalibrateDebevec()->process(aligned, response, times);
        cv::createMergeDebevec()->process(aligned, radiance, times, response);
        cv::createTonemapReinhard()->process(radiance, toned);
      });
    };
    const auto runSame = [&] {
      same([&] {
        const std::vector<cv::Mat> aligned = AlignBySift(shots);
        cv::Mat response, radiance;
        cv::createCalibrateDebevec()->process(aligned, response, times);
        cv::createMergeDebevec()->process(aligned, radiance, times, response);
        cv::createTonemapReinhard()->process(radiance, toned);
      });
    };
    if (round++ % 2) {
      runPeer();
      runSame();
      runOurs();
    } else {
      runOurs();
      runSame();
      runPeer();
    }
    if (failed != S_OK) {
      state.SkipWithError(("the merge failed: " + std::to_string(unsigned(failed))).c_str());
      break;
    }
    benchmark::DoNotOptimize(toned.data);
  }
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", theirs);
  retouchbench::ReportTime(state, "same_work", same);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  state.counters["ratio_same_work"] = retouchbench::Ratio(ours, same);
  state.counters["deliveries"] = source.deliveries;
  state.counters["ours_threads"] = engutil::g_cpu_count.GetSuggestedThreadNumber();
  state.counters["opencv_threads"] = cv::getNumThreads();
  photo::AmbrelDeleteInstance(&made);
}
// 0: 2 MP, 1: 24 MP.
BENCHMARK(BM_MergeAtSize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(
    retouchbench::Sized(5, 1));

}  // namespace

BENCHMARK_MAIN();
