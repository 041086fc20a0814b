// The LBP distance matrix of N synthetic 96 x 96 faces (3,000, 200 in the
// smoke pass) filled by the distance calculator on 1 and on 4 workers,
// against a NumPy dense chi-square (chisq_peer.py: float32) over all pairs
// of the first 200 faces (60 in the smoke pass) on as many processes of one
// thread each, the rows dealt out among them; the ratio is ours per pair
// over the peer's per pair, both wall-clock at the same count (goal: at
// most 0.5). The first pairs' values are checked against the peer's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchSize.h"
#include "face/features/tests/SyntheticFace.h"
#include "face/clustering/FaceRecogShare.h"

namespace distancebench {

using namespace face;

void BM_LBPMatrix(benchmark::State& state) {
  const int workers = int(state.range(0));
  const int n = retouchbench::Sized(3000, 200);
  const int peerFaces = retouchbench::Sized(200, 60);
  std::mt19937 random(3000);
  std::vector<CLBP> features(static_cast<size_t>(n));
  std::vector<CLBP*> list;
  for (CLBP& f : features) {
    f.SetSize(96, 96);
    f.AllocBuffer();
    f.Calc_LBP_Histogram(facetest::SyntheticFace(random).data());
    list.push_back(&f);
  }
  const double pairs = double(n) * (n - 1) / 2;
  CBottomTriangleMatrix<float> matrix;
  if (!matrix.Allocate(static_cast<uint32_t>(n))) {
    state.SkipWithError("no memory for the matrix");
    return;
  }
  double oursNs = 0;
  for (auto _ : state) {
    CFaceDistanceCalculator calc;
    calc.Setup(&matrix, nullptr, workers, 0);
    calc.m_lbpList = list;
    const auto start = std::chrono::steady_clock::now();
    calc.CalcDist();
    oursNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / pairs;
  }

  // The peer over the first faces' histograms.
  char path[] = "/tmp/vx_distance_bench_XXXXXX";
  const int fd = mkstemp(path);
  FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  for (int i = 0; out && i < peerFaces; ++i) std::fwrite(features[size_t(i)].histogram, 1, kFaceLBPBytes, out);
  if (out) std::fclose(out);
  const std::string command = std::string(VX_PYTHON) + " " + VX_CHISQ_PEER + " " + path + " " + std::to_string(peerFaces) + " " +
                              std::to_string(workers);
  FILE* peer = popen(command.c_str(), "r");
  double peerNs = 0;
  float peerValues[4] = {0, 0, 0, 0};
  const int read = peer ? std::fscanf(peer, "%lf %f %f %f %f", &peerNs, &peerValues[0], &peerValues[1],
                                      &peerValues[2], &peerValues[3])
                        : 0;
  if (peer) pclose(peer);
  std::remove(path);
  for (CLBP& f : features) f.FreeBuffer();
  if (read != 5) {
    state.SkipWithError("the NumPy peer gave no figures");
    return;
  }
  double worst = 0;
  for (int j = 1; j <= 4; ++j)
    worst = std::max(worst, std::abs(double(matrix.Get(j, 0)) - peerValues[j - 1]) / std::max(1.0f, peerValues[j - 1]));
  const double ratio = peerNs > 0 ? oursNs / peerNs : 0;
  state.counters["workers"] = workers;
  state.counters["ours_ns"] = oursNs;
  state.counters["numpy_ns"] = peerNs;
  state.counters["ratio"] = ratio;
  std::printf("LBP matrix, %d faces on %d workers (%.0f pairs): ours %.1f ns a pair; NumPy dense chi-square "
              "(%d faces, %d processes of one thread) %.1f ns a pair; ratio %.3f; largest relative difference %.2g\n",
              n, workers, pairs, oursNs, peerFaces, workers, peerNs, ratio, worst);
  if (worst > 1e-4) state.SkipWithError("the two sides' values differ");
}

}  // namespace distancebench

BENCHMARK(distancebench::BM_LBPMatrix)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
