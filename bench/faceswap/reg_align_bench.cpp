// The 7-point regression aligner (AlignFace with the engine's built-in
// stand-in model) per face on synthetic faces
// (engines/faceswap/tools/reg_train/SyntheticLandmarkFaces.h), on its own workers
// (up to 5) and on one, against the same five regressions run one after the
// other on the caller's thread with the median taken there: the figure is
// what the workers and their task chain gain (or cost) over plain serial
// work. No peer fitter with a comparable model runs here: OpenCV's
// regression-tree fitter (cv::face::FacemarkKazemi, 4.6) trains on these
// faces, but the model it writes for 7 landmarks loads back as 68 points
// at (0, 0). Reported: the median time per face of 3 runs for each, the
// ratios, and the mean point error over the face width. Smoke size: 10
// faces a run; BENCH_FULL: 200.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchSize.h"
#include "faceswap/tools/reg_train/SyntheticLandmarkFaces.h"
#include "engutil/regaligner/RegFaceShapeAligner.h"

namespace {

using namespace engutil;
namespace sf = ::yoska::synthface;

constexpr int kSize = 160;

struct Face {
  QvImagePtr image;
  RegFaceShape32f truth;
  QvRect box;
  double width;
};

std::vector<Face> MakeFaces(int count) {
  std::vector<Face> faces;
  sf::Lcg rng(2);
  for (int i = 0; i < count; ++i) {
    const sf::Face face = sf::RandomFace(rng, kSize / 2 + rng.Range(-8, 8), kSize / 2 + rng.Range(-8, 8),
                                         rng.Range(75, 105), 0.2);
    Face f{QvImagePtr(qvCreateImage(QvSize{kSize, kSize}, 8, 1)), sf::TrueShape(face), sf::DetectorRect(face, rng, 0.06),
           face.width};
    sf::Draw(f.image.get(), face, uint64_t(i) + 1);
    faces.push_back(std::move(f));
  }
  return faces;
}

double Error(const RegFaceShape32f& fit, const Face& face) {
  double e = 0;
  for (int k = 0; k < kRegFaceLandmarkCount; ++k)
    e += std::hypot(fit.pt[k].x - face.truth.pt[k].x, fit.pt[k].y - face.truth.pt[k].y);
  return e / kRegFaceLandmarkCount / face.width;
}

// The median of 3 runs over all faces, in milliseconds a face; `error` the
// mean relative error of the last run.
template <typename Fit>
double Time(const std::vector<Face>& faces, Fit fit, double& error) {
  std::vector<double> runs;
  for (int run = 0; run < 3; ++run) {
    error = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const Face& face : faces) {
      const RegFaceShape32f shape = fit(face);
      benchmark::DoNotOptimize(shape);
      error += Error(shape, face);
    }
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                   double(faces.size()));
  }
  error /= double(faces.size());
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

void BM_RegAlign(benchmark::State& state) {
  const std::vector<Face> faces = MakeFaces(retouchbench::Sized(200, 10));
  RegFaceShapeAligner aligner(nullptr);
  const int workers = aligner.m_nThreadAmount;
  auto align = [&](const Face& face) {
    RegFaceShape32f shape{};
    aligner.AlignFace(face.image.get(), face.box, shape);
    return shape;
  };
  auto serial = [&](const Face& face) {
    std::vector<RegFaceShape32f> runs(RegFaceShapeAligner::kShapeCount);
    for (int i = 0; i < RegFaceShapeAligner::kShapeCount; ++i) {
      aligner.InitShape(runs[size_t(i)], i);
      aligner.AdjustShape(runs[size_t(i)], face.box, kSize, kSize);
      runs[size_t(i)] = aligner.m_model.ShapeRegression(runs[size_t(i)], face.image.get());
    }
    RegFaceShape32f shape = aligner.GetMedianShape(runs);
    aligner.RelocateShapeOutOfBoundary(kSize, kSize, shape);
    return shape;
  };
  double workersMs = 0, oneMs = 0, serialMs = 0, workersError = 0, oneError = 0, serialError = 0;
  for (auto _ : state) {
    aligner.SetThreadAmount(workers);
    align(faces[0]);  // the workers wake once before the clock
    workersMs = Time(faces, align, workersError);
    aligner.SetThreadAmount(1);
    oneMs = Time(faces, align, oneError);
    serialMs = Time(faces, serial, serialError);
  }
  state.counters["workers"] = workers;
  state.counters["workers_ms"] = workersMs;
  state.counters["one_worker_ms"] = oneMs;
  state.counters["serial_ms"] = serialMs;
  state.counters["ratio"] = serialMs > 0 ? workersMs / serialMs : 0;
  state.counters["one_worker_ratio"] = serialMs > 0 ? oneMs / serialMs : 0;
  state.counters["error"] = workersError;
  std::printf("AlignFace per face: %d workers %.3f ms, 1 worker %.3f ms, serial on the caller %.3f ms; "
              "ratio to serial %.2f (1 worker %.2f); mean error %.2f %% of the face width (serial %.2f %%, "
              "1 worker %.2f %%)\n",
              workers, workersMs, oneMs, serialMs, serialMs > 0 ? workersMs / serialMs : 0,
              serialMs > 0 ? oneMs / serialMs : 0, 100 * workersError, 100 * serialError, 100 * oneError);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_RegAlign", BM_RegAlign)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
