// The fill refinement's masked patch distance (16 x 16 pixels, three
// planes, both masks read, no early-out) against cv::norm(NORM_L2SQR) on the
// same 16 x 16 x 3 patches of a 512 x 512 picture (planar for ours,
// interleaved for OpenCV): 10^6 distances a side in each iteration (10^5 in
// the smoke pass), over a fixed list of 4096 patch pairs; the masks are
// clear, so the sums must agree. Also the plain loop form of the same
// kernel against OpenCV.
// Counters: each side's median in milliseconds per iteration, ours over
// OpenCV's, each side's thread count (one each).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "BenchTiming.h"
#include "photo/fill/MultiScaleRefinement.h"

using retouchbench::Contender;

namespace {

constexpr int kSide = 512, kPairs = 4096;
// Distances per call: a tenth in the smoke pass.
const int kDistances = retouchbench::Sized(1000000, 100000);

struct Patches {
  std::vector<uint8_t> plane[3];
  std::vector<uint8_t> mask;
  cv::Mat interleaved;
  std::vector<cv::Point> target, source;

  Patches() : mask(size_t(kSide) * kSide, 0), interleaved(kSide, kSide, CV_8UC3) {
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> noise(0, 60), pos(0, kSide - 16);
    for (auto& p : plane) p.resize(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        for (int c = 0; c < 3; ++c) {
          const uint8_t v = uint8_t((x + 2 * y + 40 * c + noise(rng)) & 255);
          plane[c][size_t(y) * kSide + x] = v;
          interleaved.at<cv::Vec3b>(y, x)[c] = v;
        }
    for (int i = 0; i < kPairs; ++i) {
      target.emplace_back(pos(rng), pos(rng));
      source.emplace_back(pos(rng), pos(rng));
    }
  }
  void At(const cv::Point& p, uint8_t* out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = &plane[c][size_t(p.y) * kSide + p.x];
  }
};

Patches& Data() {
  static Patches data;
  return data;
}

template <bool kVector>
void MaskedDistance(benchmark::State& state) {
  cv::setNumThreads(1);
  Patches& d = Data();
  photo::MultiScaleRefinement r;
  r.m_nStride = kSide;
  namespace rk = photo::refinement;
  uint64_t ours = 0;
  double theirs = 0;
  Contender us, cv;
  for (auto _ : state) {
    ours = 0, theirs = 0;
    us([&] {
      for (int i = 0; i < kDistances; ++i) {
        const int k = i & (kPairs - 1);
        uint8_t *t[3], *s[3];
        d.At(d.target[k], t), d.At(d.source[k], s);
        const uint8_t* mt = &d.mask[size_t(d.target[k].y) * kSide + d.target[k].x];
        const uint8_t* ms = &d.mask[size_t(d.source[k].y) * kSide + d.source[k].x];
        if constexpr (kVector) {
          ours += r.GetMaskL2SAD(t, s, mt, ms, kSide, 0xFFFFFFFFu);
        } else {
          const rk::PatchSide a{{t[0], t[1], t[2]}, kSide}, b{{s[0], s[1], s[2]}, kSide};
          ours += rk::MaskedSsdPlain(a, b, rk::PatchMask{mt, kSide}, rk::PatchMask{ms, kSide}, 0xFFFFFFFFu);
        }
      }
      benchmark::DoNotOptimize(ours);
    });
    cv([&] {
      for (int i = 0; i < kDistances; ++i) {
        const int k = i & (kPairs - 1);
        theirs += cv::norm(d.interleaved(cv::Rect(d.target[k], cv::Size(16, 16))),
                           d.interleaved(cv::Rect(d.source[k], cv::Size(16, 16))), cv::NORM_L2SQR);
      }
      benchmark::DoNotOptimize(theirs);
    });
  }
  state.counters["sum_ours"] = double(ours);
  state.counters["sum_opencv"] = theirs;
  if (double(ours) != theirs) {
    ++retouchbench::Mismatches();
    state.SkipWithError("the distance sums differ");
  }
  retouchbench::ReportTime(state, "ours", us);
  retouchbench::ReportTime(state, "opencv", cv);
  state.counters["ratio"] = retouchbench::Ratio(us, cv);
  state.counters["threads_ours"] = 1;
  state.counters["threads_opencv"] = cv::getNumThreads();
}

}  // namespace

BENCHMARK_TEMPLATE(MaskedDistance, true)
    ->Name("MaskedDistanceVector")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);
BENCHMARK_TEMPLATE(MaskedDistance, false)
    ->Name("MaskedDistancePlain")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
