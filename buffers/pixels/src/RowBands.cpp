#include "buffers/RowBands.h"

#include <pthread.h>

#include <cstdint>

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

SerialScope::SerialScope() { AddDepth(1); }
SerialScope::~SerialScope() { AddDepth(-1); }

namespace detail {

bool OneThread() { return cv::getNumThreads() <= 1; }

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

}  // namespace detail
}  // namespace vxpx
