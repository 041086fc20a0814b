#include "buffers/RowBands.h"

#include <opencv2/core.hpp>

namespace vxpx {
namespace {

// How deep the current thread stands in bands and serial scopes.
thread_local int tDepth = 0;

struct DepthMark {
  DepthMark() { ++tDepth; }
  ~DepthMark() { --tDepth; }
};

}  // namespace

bool InParallelWork() { return tDepth > 0; }

SerialScope::SerialScope() { ++tDepth; }
SerialScope::~SerialScope() { --tDepth; }

namespace detail {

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
