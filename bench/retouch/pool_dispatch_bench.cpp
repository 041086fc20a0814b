// The cost of dispatching one region over the retouch core's coworker pool,
// against cv::parallel_for_ and a plain std::thread fan-out doing the same in
// the same iteration: empty parts (the dispatch alone), a 256 x 256 region
// (a preview tile), a 24-megapixel in-place 16-bit pass beside a
// memory-bandwidth copy of the same buffer, and the working-space
// conversion to 16-bit sRGB. The argument is the
// thread count (0: every processor). Also the holder lookups that every
// effect makes. Ratios are ours / theirs: below 1 is faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "BenchTiming.h"
#include "retouch/exec/ColorTransform.h"
#include "imaging/exec/ROIBufferThreadProc.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

using Clock = std::chrono::steady_clock;
using vxretouch::CThreadPool;

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight(), kStride = kW * 4;  // samples

int ThreadsOf(const benchmark::State& state) {
  const int n = int(state.range(0));
  return n > 0 ? n : vxretouch::ReadProcessorCount();
}

// A pool of the benchmark's size; a machine with fewer processors gives
// fewer (reported as the counter "pool_threads").
std::unique_ptr<CThreadPool> MakePool(int nThreads) {
  auto pool = std::make_unique<CThreadPool>();
  if (nThreads < pool->GetThreadCount()) pool->SetThreadCount(nThreads);
  return pool;
}

// Splits [0, total) into n bands for the peers, like the pool's row rule.
template <class F>
void FanOut(int n, int total, F body) {
  std::vector<std::thread> threads;
  threads.reserve(size_t(n));
  for (int i = 0; i < n; ++i) threads.emplace_back(body, total * i / n, total * (i + 1) / n);
  for (auto& t : threads) t.join();
}

struct Timing {
  std::vector<double> seconds;
  explicit Timing(size_t n) : seconds(n, 0.0) {}
  template <class F>
  void Time(size_t i, F f) {
    const auto t0 = Clock::now();
    f();
    seconds[i] += std::chrono::duration<double>(Clock::now() - t0).count();
  }
};

// Its parts run in place, as the region jobs' do.
class EmptyPart : public vxretouch::ThreadProc {
 public:
  HRESULT Exec() override { return S_OK; }
  ThreadProc* m_fnDuplicate(int, int) override { return new EmptyPart(); }
  bool m_fnRunsPartsInPlace() const override { return true; }
  HRESULT m_fnExecPart(int, int) override { return S_OK; }
};

// The 24-megapixel buffers, touched once so that page faults stay out.
PIXEL* Buffer(int which) {
  static std::vector<PIXEL> buffers[2] = {std::vector<PIXEL>(size_t(kStride) * kH, 0x1234),
                                          std::vector<PIXEL>(size_t(kStride) * kH, 0)};
  return buffers[which].data();
}

// 65535 - v for every sample of the rows' span, four samples per 64-bit
// step: one code path for every contender, fast enough that the pass is
// bound by memory.
__attribute__((noinline)) void InvertRows(PIXEL* p, int64_t left, int64_t right, int64_t top, int64_t bottom) {
  for (int64_t y = top; y < bottom; ++y) {
    PIXEL* row = p + y * kStride + left * 4;
    const int64_t words = right - left;  // one pixel is one 64-bit word
    for (int64_t x = 0; x < words; ++x) {
      uint64_t v;
      std::memcpy(&v, row + 4 * x, sizeof v);
      v = ~v;
      std::memcpy(row + 4 * x, &v, sizeof v);
    }
  }
}

struct InvertKernel {
  HRESULT Run(PIXEL* p, tagVxRECT r) const {
    InvertRows(p, r.left, r.right, r.top, r.bottom);
    return S_OK;
  }
};

class InvertJob : public vxretouch::ROIBufferAccelerator<InvertJob, InvertKernel, PIXEL, PIXEL> {
 public:
  using ROIBufferAccelerator::ROIBufferAccelerator;
  HRESULT m_fnProcess(const PIXEL*, PIXEL* pDst) override { return m_pAlgorithm->Run(pDst, m_rectDstPart); }
};

// Dispatches are timed one by one, ours and OpenCV's in turn, so that both
// see the same moment of a shared machine; the figures are each side's
// median and 90th percentile over every dispatch of the run (a neighbour's
// build shows in the tail, not in the median). The std::thread fan-out,
// which starts threads each time, is timed over fewer rounds.
constexpr int kRounds = 400;
constexpr int kThreadRounds = 20;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * double(v.size() - 1))];
}

template <class F>
double Micros(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

template <class Ours, class OpenCV, class Threads>
void RaceDispatch(benchmark::State& state, const CThreadPool& pool, Ours ours, OpenCV opencv, Threads threads) {
  std::vector<double> a, b, c;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      if (r % 2 == 0) {
        a.push_back(Micros(ours));
        b.push_back(Micros(opencv));
      } else {
        b.push_back(Micros(opencv));
        a.push_back(Micros(ours));
      }
    }
    for (int r = 0; r < kThreadRounds; ++r) c.push_back(Micros(threads));
  }
  state.counters["ours_us"] = Percentile(a, 0.5);
  state.counters["opencv_us"] = Percentile(b, 0.5);
  state.counters["thread_us"] = Percentile(c, 0.5);
  state.counters["ours_p90_us"] = Percentile(a, 0.9);
  state.counters["opencv_p90_us"] = Percentile(b, 0.9);
  state.counters["ratio_opencv"] = Percentile(b, 0.5) > 0 ? Percentile(a, 0.5) / Percentile(b, 0.5) : 0;
  state.counters["ratio_thread"] = Percentile(c, 0.5) > 0 ? Percentile(a, 0.5) / Percentile(c, 0.5) : 0;
  retouchbench::ReportThreads(state, pool.GetThreadCount());
}

// Where the time goes (perf): with the coworkers polling for a few
// microseconds before they sleep, a back-to-back run is the run word that
// the coworkers see change, one shared counter and the reserved slots, and
// the caller's pass over the coworkers' inside flags; the calling thread
// takes parts itself (an empty job mostly all of them), and parts run in
// place, so nothing is allocated. Before, every part was a duplicate that
// the pool made and deleted (about a third of the time at 15 threads) and
// the caller waited for a coworker to come; before that, a shared context
// per part under a recursive mutex and two events (a futex wake and a
// sleep) per coworker and run.
void BM_DispatchEmpty(benchmark::State& state) {
  const int n = ThreadsOf(state);
  auto pool = MakePool(n);
  cv::setNumThreads(n);
  EmptyPart unit;
  RaceDispatch(
      state, *pool, [&] { pool->RunThreadTasks(&unit); },
      [&] { cv::parallel_for_(cv::Range(0, n), [](const cv::Range&) {}, n); },
      [&] { FanOut(n, n, [](int, int) {}); });
  cv::setNumThreads(-1);
}

// A small job: a 256 x 256 16-bit region (a preview tile, 512 KiB) inverted
// in place, split by rows on both sides.
void BM_DispatchSmallRegion(benchmark::State& state) {
  const int n = ThreadsOf(state);
  auto pool = MakePool(n);
  cv::setNumThreads(n);
  constexpr int kSide = 256;
  PIXEL* p = Buffer(0);
  const InvertKernel kernel;
  const tagVxRECT region{0, 0, kSide, kSide};
  RaceDispatch(
      state, *pool,
      [&] {
        InvertJob job(&kernel, p, p, kStride, kStride, 4, 4, region, region, nullptr, false);
        pool->RunThreadTasks(&job);
      },
      [&] {
        cv::parallel_for_(cv::Range(0, kSide), [&](const cv::Range& r) { InvertRows(p, 0, kSide, r.start, r.end); },
                          n);
      },
      [&] { FanOut(n, kSide, [&](int top, int bottom) { InvertRows(p, 0, kSide, top, bottom); }); });
  benchmark::DoNotOptimize(p[12345]);
  cv::setNumThreads(-1);
}

void BM_InPlacePass24MP(benchmark::State& state) {
  const int n = ThreadsOf(state);
  auto pool = MakePool(n);
  cv::setNumThreads(n);
  PIXEL* p = Buffer(0);
  PIXEL* copy = Buffer(1);
  const InvertKernel kernel;
  const tagVxRECT whole{0, 0, kW, kH};
  Timing t(4);
  for (auto _ : state) {
    t.Time(2, [&] { FanOut(n, kH, [&](int top, int bottom) { InvertRows(p, 0, kW, top, bottom); }); });
    t.Time(1, [&] {
      cv::parallel_for_(cv::Range(0, kH), [&](const cv::Range& r) { InvertRows(p, 0, kW, r.start, r.end); }, n);
    });
    t.Time(0, [&] {
      InvertJob job(&kernel, p, p, kStride, kStride, 4, 4, whole, whole, nullptr, state.range(1) != 0);
      pool->RunThreadTasks(&job);
    });
    t.Time(3, [&] {
      FanOut(n, kH, [&](int top, int bottom) {
        std::memcpy(copy + size_t(top) * kStride, p + size_t(top) * kStride,
                    size_t(bottom - top) * kStride * sizeof(PIXEL));
      });
    });
    benchmark::DoNotOptimize(p[12345]);
  }
  const double per = 1e3 / double(state.iterations());
  state.counters["pool_threads"] = pool->GetThreadCount();
  state.counters["ours_ms"] = t.seconds[0] * per;
  state.counters["opencv_ms"] = t.seconds[1] * per;
  state.counters["thread_ms"] = t.seconds[2] * per;
  state.counters["copy_ms"] = t.seconds[3] * per;
  state.counters["ratio_opencv"] = t.seconds[0] / t.seconds[1];
  state.counters["ratio_copy"] = t.seconds[0] / t.seconds[3];
  state.SetLabel(state.range(1) ? "pool split by columns" : "pool split by rows");
  cv::setNumThreads(-1);
}

// The working-space conversion to 16-bit sRGB as the pipeline runs it (on
// the calling thread's pool from the holder), against the same region
// kernel over rows under cv::parallel_for_.
void BM_ConvertToSRGB64_24MP(benchmark::State& state) {
  const int n = ThreadsOf(state);
  std::shared_ptr<CThreadPool> pool = vxretouch::g_ThreadPoolPtr.Get();
  pool->ResetThreadCount();
  if (n < pool->GetThreadCount()) pool->SetThreadCount(n);
  RetouchModuleInfo::s_bEnableSBMT = true;
  cv::setNumThreads(n);
  tagPixelBuffer buffer;
  buffer.pBuffer = Buffer(0);
  buffer.nWidth = kW;
  buffer.nHeight = kH;
  buffer.nStride = kStride;
  Timing t(2);
  for (auto _ : state) {
    buffer.eColorSpace = ROMMRGB_SPACE;
    t.Time(0, [&] { g_ColorTransform.m_fnFastProPhotoRGBtoSRGB64(buffer, 65535, false); });
    t.Time(1, [&] {
      cv::parallel_for_(cv::Range(0, kH), [&](const cv::Range& r) {
        g_ColorTransform.FastProPhotoRGBtoSRGB64_Accelerator_ROIProc(buffer.pBuffer, tagVxRECT{0, r.start, kW, r.end},
                                                                     kStride, 4);
      }, n);
    });
  }
  const double per = 1e3 / double(state.iterations());
  state.counters["pool_threads"] = pool->GetThreadCount();
  state.counters["ours_ms"] = t.seconds[0] * per;
  state.counters["opencv_ms"] = t.seconds[1] * per;
  state.counters["ratio_opencv"] = t.seconds[0] / t.seconds[1];
  pool->ResetThreadCount();
  cv::setNumThreads(-1);
}

struct Service {
  int value = 0;
};

// One lookup by a registered thread (no lock) and by an unregistered one.
void BM_HolderGet(benchmark::State& state) {
  static vxretouch::RetouchHolder<Service> holder;
  const bool registered = state.range(0) != 0;
  if (registered) holder.CreateObject(0x5150);
  for (auto _ : state) benchmark::DoNotOptimize(holder.Get());
  if (registered) holder.ReleaseObject(0x5150);
  state.SetLabel(registered ? "registered" : "unregistered");
}

}  // namespace

BENCHMARK(BM_DispatchEmpty)->Arg(2)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(BM_DispatchSmallRegion)->Arg(2)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(BM_InPlacePass24MP)->ArgsProduct({{2, 8, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertToSRGB64_24MP)->Arg(2)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HolderGet)->Arg(1)->Arg(0);

RETOUCH_BENCH_MAIN();
