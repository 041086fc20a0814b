// The engine's memory manager handing out 4 MiB working planes, against
// posix_memalign / free and OpenCV's cv::fastMalloc / cv::fastFree doing the
// same in the same iteration. Each of T threads (the argument: 1, or 0 for
// every usable core) takes four planes at once, writes one byte in every
// page of each, as a feature's first pass over a plane does, and gives them
// back, many times over. The manager serves a plane freed before from its
// spare list, pages already in place; the system allocators map and fault
// in fresh ones. Ratios are ours / theirs: below 1 is faster.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "BenchTiming.h"
#include "engutil/memory/MemoryManager.h"

namespace {

constexpr size_t kPlane = size_t(4) << 20;
constexpr int kPlanesAtOnce = 4;
constexpr size_t kPage = 4096;

// Rounds per thread and call: the full size for the published figures, a
// few where CTest runs the smoke size.
int Rounds() { return retouchbench::FullSize() ? 64 : 4; }

struct Allocator {
  std::function<void*()> take;
  std::function<void(void*)> give;
};

void Churn(int threads, const Allocator& allocator) {
  const int rounds = Rounds();
  auto work = [&] {
    void* planes[kPlanesAtOnce];
    for (int round = 0; round < rounds; ++round) {
      for (void*& plane : planes) {
        plane = allocator.take();
        uint8_t* bytes = static_cast<uint8_t*>(plane);
        for (size_t at = 0; at < kPlane; at += kPage) bytes[at] = uint8_t(round);
        benchmark::DoNotOptimize(bytes);
      }
      for (void* plane : planes) allocator.give(plane);
    }
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
}

void BM_WorkingPlanes(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? int(state.range(0)) : retouchbench::UsableCores();
  const Allocator ours{[] { return engutil::g_memory_manager.AlignedMalloc(kPlane, 32); },
                       [](void* p) { engutil::g_memory_manager.AlignedFree(p); }};
  const Allocator posix{[] {
                          void* p = nullptr;
                          if (posix_memalign(&p, 32, kPlane) != 0) throw std::bad_alloc();
                          return p;
                        },
                        [](void* p) { free(p); }};
  const Allocator opencv{[] { return cv::fastMalloc(kPlane); }, [](void* p) { cv::fastFree(p); }};
  // The manager's spare planes stay between calls, as they do between a
  // feature's calls; the first call fills them.
  engutil::g_memory_manager.FreeUnused();
  retouchbench::Contender oursSide, posixSide, opencvSide;
  for (auto _ : state) {
    oursSide([&] { Churn(threads, ours); });
    posixSide([&] { Churn(threads, posix); });
    opencvSide([&] { Churn(threads, opencv); });
  }
  engutil::g_memory_manager.FreeUnused();
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "posix", posixSide);
  retouchbench::ReportTime(state, "opencv", opencvSide);
  retouchbench::ReportPeak(state, "ours", oursSide);
  retouchbench::ReportPeak(state, "posix", posixSide);
  retouchbench::ReportPeak(state, "opencv", opencvSide);
  state.counters["threads"] = threads;
  state.counters["ratio_posix"] = retouchbench::Ratio(oursSide, posixSide);
  state.counters["ratio_opencv"] = retouchbench::Ratio(oursSide, opencvSide);
}

BENCHMARK(BM_WorkingPlanes)->Arg(1)->Arg(0)->Iterations(retouchbench::kIterations)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
