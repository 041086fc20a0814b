// Smile Haar evaluation per mouth patch: a HaarTrainingSample built from a
// 20 x 20 patch and 1,500 Haar features evaluated on it (every 83rd of the
// generated list, upright and tilted, standing in for the three smile
// models' 500 each), against OpenCV forming the sum, squared and tilted
// integral images with cv::integral and the same rectangle sums at the
// same offsets (the tilted ones at OpenCV's row stride of W + 1). One
// thread each; 3 runs of 10,000 patches (200 in the smoke pass), median
// and spread per patch, and our median over OpenCV's (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "BenchSize.h"
#include "faceswap/tests/SmilePatch.h"
#include "faceswap/models/smile/HaarFeature.h"

namespace {

using namespace yoska;

// Side of the square patch in pixels; integral images of it have kSide + 1 = 21 entries a row,
// which the offsets below depend on.
constexpr int kSide = 20;
constexpr size_t kFeatures = 1500;

// Times are per patch; the checksum is the sum of the feature values of one run, kept so that the
// two sides can be compared.
struct Timing {
  double median_us;
  double spread_us;
  double checksum;
};

// Runs `work` three times and sorts the times, so runs[1] is the median. `work` must go through
// all `patches` itself, as the count is only the divisor here. Each run overwrites the checksum,
// so the last one's is returned.
template <class Work>
Timing Time(int patches, Work work) {
  std::vector<double> runs;
  double checksum = 0;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    checksum = work();
    runs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                   patches);
  }
  std::sort(runs.begin(), runs.end());
  return Timing{runs[1], runs[2] - runs[0], checksum};
}

// One feature's value from OpenCV's integral images. The offsets count from the first entry across
// rows, so both images must be continuous, with the row stride the offsets were made for.
float OpenCvValue(const cv::Mat& sum, const cv::Mat& tilted, const IntegralOffset& o, float norm) {
  const int32_t* I = o.tilted ? tilted.ptr<int32_t>() : sum.ptr<int32_t>();
  const auto rect = [I](const RectOffset& r) { return float(I[r.p0] - I[r.p1] - I[r.p2] + I[r.p3]); };
  float v = rect(o.rect[0]) * o.rect[0].weight + rect(o.rect[1]) * o.rect[1].weight;
  // A zero weight marks a feature of two rectangles, whose third is not read.
  if (o.rect[2].weight != 0.0f) v += o.rect[2].weight * rect(o.rect[2]);
  // A patch with no contrast has norm 0 and gives 0 instead of a division by zero.
  return norm != 0.0f ? v / norm : 0.0f;
}

void BM_HaarPatch(benchmark::State& state) {
  HaarFeatureGenerator gen(QvSize{kSide, kSide}, "bench");
  gen.GenerateHaarFeatures(false, 2);
  std::vector<IntegralOffset> ours, theirs;
  // Taking 1,500 features at this step reaches index 83 * 1499 = 124,417; a shorter list ends the
  // loop earlier, and the printed count shows it.
  for (size_t i = 0; i < gen.GetFeatureSize() && ours.size() < kFeatures; i += 83) {
    const HaarFeature& f = *gen.Feature(i);
    ours.push_back(f.offsets);
    HaarFeature g(QvSize{kSide, kSide});
    const HaarRect* r = f.rects;
    // The same rectangles again, with offsets for rows of 21 entries, since f.offsets need not fit
    // OpenCV's layout.
    g.SetHaarStructure(f.tilted, kSide + 1, r[0].x, r[0].y, r[0].width, r[0].height, r[0].weight, r[1].x, r[1].y,
                       r[1].width, r[1].height, r[1].weight, r[2].x, r[2].y, r[2].width, r[2].height, r[2].weight);
    theirs.push_back(g.offsets);
  }
  const int patches = retouchbench::Sized(10000, 200);
  std::mt19937 rng(7);
  std::vector<engutil::QvImagePtr> images;
  // Both sides cycle through these 64 patches in the same order, without which the checksums could
  // not be compared.
  for (int p = 0; p < 64; ++p)
    images.push_back(smiletest::Patch(kSide, kSide, [&](int x, int y) { return int((x * 9 + y * 5 + rng() % 90) % 256); }));

  Timing mine{}, cvSide{};
  for (auto _ : state) {
    mine = Time(patches, [&] {
      double total = 0;
      for (int p = 0; p < patches; ++p) {
        // Built inside the clock, as the integral images are on OpenCV's side.
        HaarTrainingSample sample(images[size_t(p) % images.size()].get());
        for (const IntegralOffset& o : ours) total += sample.CalculateFeature(o);
      }
      return total;
    });
    cvSide = Time(patches, [&] {
      double total = 0;
      // Declared outside the loop so that cv::integral reuses their memory from the second patch
      // on.
      cv::Mat sum, sqsum, tilted;
      for (int p = 0; p < patches; ++p) {
        const engutil::QvImage* img = images[size_t(p) % images.size()].get();
        const cv::Mat src(kSide, kSide, CV_8UC1, img->imageData, size_t(img->rowStride));
        cv::integral(src, sum, sqsum, tilted, CV_32S, CV_64F);
        // Corners of the patch without its one-pixel border: s = 21 gives a = 22, b = 40, c = 400
        // and d = 418, enclosing 18 x 18 pixels.
        const int s = kSide + 1, a = s + 1, b = s + kSide - 1, c = (kSide - 1) * s + 1, d = (kSide - 1) * s + kSide - 1;
        const int32_t* S = sum.ptr<int32_t>();
        const double* Q = sqsum.ptr<double>();
        const double S0 = double(S[a] - S[b] - S[c] + S[d]), Q0 = Q[a] - Q[b] - Q[c] + Q[d];
        const double area = double(kSide - 2) * (kSide - 2);
        // Area times the standard deviation of those pixels. If all are 10, S0 = 3240 and Q0 =
        // 32400, so 324 * 32400 - 3240 * 3240 = 0 and the norm is 0.
        const float norm = float(std::sqrt(std::max(area * Q0 - S0 * S0, 0.0)));
        for (const IntegralOffset& o : theirs) total += OpenCvValue(sum, tilted, o, norm);
      }
      return total;
    });
  }
  const double ratio = cvSide.median_us > 0 ? mine.median_us / cvSide.median_us : 0;
  state.counters["ours_us"] = mine.median_us;
  state.counters["ours_spread_us"] = mine.spread_us;
  state.counters["opencv_us"] = cvSide.median_us;
  state.counters["opencv_spread_us"] = cvSide.spread_us;
  state.counters["ratio"] = ratio;
  std::printf("Haar patch (%zu features) per patch: ours %.2f us (spread %.2f), OpenCV %.2f us (spread %.2f), "
              "ratio %.2f; value sums %.6g / %.6g\n",
              ours.size(), mine.median_us, mine.spread_us, cvSide.median_us, cvSide.spread_us, ratio, mine.checksum,
              cvSide.checksum);
  // Relative tolerance of 0.1 %, with a floor for small sums: 5000 allows a difference of 5, 0.2
  // allows 0.001.
  if (std::abs(mine.checksum - cvSide.checksum) > 1e-3 * std::max(1.0, std::abs(cvSide.checksum)))
    state.SkipWithError("the two sides' values differ");
}

}  // namespace

int main(int argc, char** argv) {
  // One iteration is enough, because the body repeats and times its own runs.
  benchmark::RegisterBenchmark("BM_HaarPatch", BM_HaarPatch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
