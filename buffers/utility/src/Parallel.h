// Splitting pixel work into bands of rows on OpenCV's thread pool, which
// honours cv::setNumThreads (a count of 1 runs on the calling thread).
#pragma once

#include <algorithm>
#include <cstdint>

#include <opencv2/core.hpp>

namespace vxbu {

// Below this much work one thread is quicker than waking the pool.
constexpr int64_t kParallelBytes = int64_t(1) << 19;

// Calls fn(firstRow, endRow) over [0, rows) in bands; `bytesPerRow` is the
// memory one row touches, to judge whether threads pay.
template <typename Fn>
void ForEachRowBand(int64_t rows, int64_t bytesPerRow, Fn&& fn) {
  if (rows <= 0) return;
  if (rows == 1 || rows * bytesPerRow < kParallelBytes || rows > INT32_MAX) {
    fn(int64_t(0), rows);
    return;
  }
  // Bands of at least 128 KiB keep the per-band overhead small.
  const int64_t bandRows = std::max<int64_t>(1, (int64_t(1) << 17) / std::max<int64_t>(bytesPerRow, 1));
  const double stripes = double((rows + bandRows - 1) / bandRows);
  cv::parallel_for_(cv::Range(0, int(rows)), [&](const cv::Range& r) {
    fn(int64_t(r.start), int64_t(r.end));
  }, stripes);
}

}  // namespace vxbu
