// The segmentation colour model's learning against OpenCV's cv::ml::EM, one
// thread each: a 5-component full-covariance mixture learnt from the
// colours of a photo of 480,000 pixels (800 x 600; a sixty-fourth of that
// at the smoke size), both sides started from the same five means on the grey
// diagonal and given at most 10 rounds. Ours assigns each pixel to its best
// component (four pixels at a time) and re-estimates from the sums until the
// mean shift is at most 0.001; EM runs its soft expectation and
// maximisation steps from the same means.
// Counters: each side's median call in milliseconds with its spread, ours
// over EM's, our rounds, the mean log density of the pixels under each
// side's model (ours through its table lookup), and peak memory per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ml.hpp>

#include "BenchSize.h"
#include "BenchTiming.h"
#include "PhotoAtSize.h"
#include "PhotoLikePicture.h"
#include "engutil/segmentation/GMM.h"

using retouchbench::Contender;

namespace {

constexpr int kComponents = 5;
constexpr int kRounds = 10;

struct Colours {
  int n = 0;
  std::vector<float> plane[3];  // blue, green, red in 0 ... 1
  cv::Mat samples;              // n x 3, CV_64F, for EM
};

const Colours& Pixels() {
  static const Colours colours = [] {
    const int w = retouchbench::Sized(800, 100), h = retouchbench::Sized(600, 75);
    const cv::Mat picture = photobench::PhotoAtSize(w, h);
    Colours c;
    c.n = w * h;
    for (auto& p : c.plane) p.resize(size_t(c.n));
    c.samples.create(c.n, 3, CV_64F);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const cv::Vec3b bgr = picture.at<cv::Vec3b>(y, x);
        const int i = y * w + x;
        for (int ch = 0; ch < 3; ++ch) {
          c.plane[ch][size_t(i)] = bgr[ch] / 255.0f;
          c.samples.at<double>(i, ch) = bgr[ch] / 255.0;
        }
      }
    return c;
  }();
  return colours;
}

float Seed(int k) { return (k + 0.5f) / kComponents; }

int LearnOurs(const Colours& c, engutil::GMM& model) {
  for (int k = 0; k < kComponents; ++k) {
    engutil::Gaussian& g = *model.m_ppGaussian[k];
    for (int i = 0; i < 3; ++i) g.m_pfMean[i] = Seed(k);
    for (int i = 0; i < 9; ++i) g.m_pfInverse[i] = i % 4 == 0 ? 1.0f : 0.0f;
    g.m_fWeight = 1.0f / kComponents;
    g.m_fDeterminant = g.m_fRootDeterminant = 1.0f;
    g.m_fLogRootDeterminant = 0.0f;
  }
  std::vector<float> sum(kComponents * 3), product(kComponents * 9);
  std::vector<int> count(kComponents);
  std::vector<float*> sums(kComponents), products(kComponents);
  for (int k = 0; k < kComponents; ++k) {
    sums[size_t(k)] = &sum[size_t(k) * 3];
    products[size_t(k)] = &product[size_t(k) * 9];
  }
  for (int round = 1;; ++round) {
    model.InitialGmmTable();
    std::fill(sum.begin(), sum.end(), 0.0f);
    std::fill(product.begin(), product.end(), 0.0f);
    std::fill(count.begin(), count.end(), 0);
    model.LearnColorModelRow(c.plane[0].data(), c.plane[1].data(), c.plane[2].data(), c.n, sums.data(),
                             products.data(), count.data());
    for (int k = 0; k < kComponents; ++k) {
      engutil::Gaussian& g = *model.m_ppGaussian[k];
      g.m_nCount = count[size_t(k)];
      std::copy_n(sums[size_t(k)], 3, g.m_pfSum);
      std::copy_n(products[size_t(k)], 9, g.m_pfProductSum);
    }
    if (model.UpdateGmm() <= 0.001f || round == kRounds) return round;
  }
}

double MeanLogDensityOurs(const Colours& c, engutil::GMM& model) {
  std::vector<float> out(size_t(c.n));
  model.GetDifferenceRow(c.plane[0].data(), c.plane[1].data(), c.plane[2].data(), out.data(), 0, c.n);
  double total = 0;
  for (float v : out) total += std::log(std::max(v, 1e-30f));
  // The model leaves out (2 pi)^(3/2); add it back to compare with EM.
  return total / c.n - 1.5 * std::log(2 * M_PI);
}

double MeanLogDensityEm(const Colours& c, const cv::Ptr<cv::ml::EM>& em) {
  double total = 0;
  for (int i = 0; i < c.n; i += 16) total += em->predict2(c.samples.row(i), cv::noArray())[0];
  return total / ((c.n + 15) / 16);
}

void BM_LearnColourModel(benchmark::State& state) {
  const Colours& c = Pixels();
  state.SetLabel(retouchbench::Photo().name);
  cv::setNumThreads(1);
  cv::Mat means0(kComponents, 3, CV_64F);
  for (int k = 0; k < kComponents; ++k)
    for (int i = 0; i < 3; ++i) means0.at<double>(k, i) = Seed(k);
  engutil::GMM model(kComponents, 3);
  cv::Ptr<cv::ml::EM> em;
  Contender ours, theirs;
  int rounds = 0;
  for (auto _ : state) {
    ours([&] { rounds = LearnOurs(c, model); });
    theirs([&] {
      em = cv::ml::EM::create();
      em->setClustersNumber(kComponents);
      em->setCovarianceMatrixType(cv::ml::EM::COV_MAT_GENERIC);
      em->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, kRounds, 1e-6));
      em->trainE(c.samples, means0);
    });
  }
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "em", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  state.counters["rounds_ours"] = rounds;
  state.counters["log_density_ours"] = MeanLogDensityOurs(c, model);
  state.counters["log_density_em"] = MeanLogDensityEm(c, em);
  state.counters["pixels"] = c.n;
  state.counters["threads_ours"] = 1;
  state.counters["threads_em"] = 1;
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "em", theirs);
}

BENCHMARK(BM_LearnColourModel)->Iterations(retouchbench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
