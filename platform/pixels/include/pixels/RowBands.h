// Row bands: the one way pixel work is split over threads, for every
// deliverable. Bands run on OpenCV's thread pool (cv::setNumThreads sets its
// size; a count of 1 runs everything on the calling thread). docs/threads.md
// says how this pool, LibRaw's OpenMP team and the retouch pools share the
// cores.
#pragma once

#include <cstdint>
#include <functional>

namespace vxpx {

// Below this much memory touched one thread is quicker than waking the pool.
constexpr int64_t kParallelBytes = int64_t(1) << 19;
// Bands of at least this much keep the per-band overhead small.
constexpr int64_t kBandBytes = int64_t(1) << 17;

// True on a thread while it runs a band or stands in a SerialScope. Parallel
// work started there runs inline, so nested calls never add threads.
bool InParallelWork();

// Marks the current thread as a worker of a pool of its own for the scope's
// life: row bands it starts run inline on it.
class SerialScope {
 public:
  SerialScope();
  ~SerialScope();
  SerialScope(const SerialScope&) = delete;
  SerialScope& operator=(const SerialScope&) = delete;
};

// Runs fn once on the calling thread as one band: parallel work it starts,
// row bands and OpenCV's own regions alike, runs inline on it (and OpenCV
// runs the regions other threads begin meanwhile inline on theirs). For
// OpenCV calls on work below kParallelBytes from threads that may be short
// lived: each thread that begins a region of OpenCV's is left a record
// (some 850 B) that OpenCV keeps after the thread has ended, to the
// process's end.
void RunAsOneBand(const std::function<void()>& fn);

namespace detail {
// True when the pool has one thread: bands would then run one after another
// on the caller, each too small for the C library's fastest forms of large
// fills and copies.
bool OneThread();
void RunBands(int64_t rows, int64_t bandRows, const std::function<void(int64_t, int64_t)>& fn);
}  // namespace detail

// Copies compute nothing: below this much (blocks this small come from the
// C heap, already touched, rather than from new pages) waking the pool costs
// more than the bands save, so they run on the caller.
constexpr int64_t kCopyParallelBytes = int64_t(2) << 20;

// Calls fn(firstRow, endRow) over [0, rows) in bands that together cover
// every row once; `bytesPerRow` is the memory one row touches, to judge
// whether threads pay: below `parallelBytes` in all, fn runs once on the
// caller. Bands may run at the same time: fn must write only its own rows.
template <typename Fn>
void ForEachRowBand(int64_t rows, int64_t bytesPerRow, Fn&& fn, int64_t parallelBytes = kParallelBytes) {
  if (rows <= 0) return;
  if (rows == 1 || rows * bytesPerRow < parallelBytes || rows > INT32_MAX || InParallelWork() ||
      detail::OneThread()) {
    fn(int64_t(0), rows);
    return;
  }
  const int64_t perRow = bytesPerRow > 1 ? bytesPerRow : 1;
  const int64_t bandRows = kBandBytes / perRow > 1 ? kBandBytes / perRow : 1;
  detail::RunBands(rows, bandRows, [&](int64_t y0, int64_t y1) { fn(y0, y1); });
}

}  // namespace vxpx
