#include "pixels/RowBands.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

namespace vxpx {
namespace {

// How deep the current thread stands in bands and serial scopes, kept under
// a thread key rather than in a thread_local: the carriers are libraries
// opened at run time, whose thread_locals live in dynamic TLS that the
// sanitizers' leak check cannot walk safely in threads that are not ours
// (OpenCV's workers).
pthread_key_t DepthKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, nullptr);
    return k;
  }();
  return key;
}

intptr_t Depth() { return reinterpret_cast<intptr_t>(pthread_getspecific(DepthKey())); }
void AddDepth(intptr_t change) {
  pthread_setspecific(DepthKey(), reinterpret_cast<void*>(Depth() + change));
}

struct DepthMark {
  DepthMark() { AddDepth(1); }
  ~DepthMark() { AddDepth(-1); }
};

}  // namespace

bool InParallelWork() { return Depth() > 0; }

void RunAsOneBand(const std::function<void()>& fn) {
  // A region of one item runs on its caller, without the record of the
  // thread that a region shared over the pool begins with.
  cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) {
    DepthMark mark;
    fn();
  });
}

SerialScope::SerialScope() { AddDepth(1); }
SerialScope::~SerialScope() { AddDepth(-1); }

namespace detail {

bool OneThread() { return cv::getNumThreads() <= 1; }

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer the bands run on threads started and joined here:
// OpenCV's workers are TBB's, whose synchronisation the sanitizer cannot
// see, so every band's accesses were reported as races with its caller's.
// The bands, their rows and the nesting rule are those of the OpenCV path.
void RunBands(int64_t rows, int64_t bandRows, const std::function<void(int64_t, int64_t)>& fn) {
  const int64_t count = (rows + bandRows - 1) / bandRows;
  const int64_t workers = std::min<int64_t>(count, std::max(2, cv::getNumThreads()));
  std::atomic<int64_t> next{0};
  std::mutex failedLock;
  std::exception_ptr failed;
  auto work = [&] {
    DepthMark mark;
    try {
      for (int64_t b; (b = next.fetch_add(1)) < count;) fn(b * bandRows, std::min(rows, (b + 1) * bandRows));
    } catch (...) {
      std::lock_guard<std::mutex> hold(failedLock);
      if (!failed) failed = std::current_exception();
      next = count;
    }
  };
  std::vector<std::thread> threads;
  for (int64_t i = 1; i < workers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the bands left run on the threads there are
    }
  }
  work();
  for (std::thread& t : threads) t.join();
  if (failed) std::rethrow_exception(failed);
}
#else
void RunBands(int64_t rows, int64_t bandRows, const std::function<void(int64_t, int64_t)>& fn) {
  const double stripes = double((rows + bandRows - 1) / bandRows);
  // OpenCV runs a parallel region nested in another one (or begun while
  // another runs) inline on its caller, so OpenCV calls made inside a band
  // use no more threads either.
  cv::parallel_for_(cv::Range(0, int(rows)), [&](const cv::Range& r) {
    DepthMark mark;
    fn(int64_t(r.start), int64_t(r.end));
  }, stripes);
}
#endif

}  // namespace detail
}  // namespace vxpx
