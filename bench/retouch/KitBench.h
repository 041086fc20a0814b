// What the benchmarks that render through the pipeline's test kit share:
// one thread argument for the core's pool and both contenders, and the
// OpenCV contender's 16-bit table pass.
#pragma once

#include <vips/vips.h>

#include <cstdint>

#include <opencv2/core.hpp>

#include "BenchTiming.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/RetouchHolders.h"
#include "kit/PipelineKit.h"

namespace retouchbench {

// 1 runs everything on one thread; 0 lets each side use every core. The
// core's block threads stay on so its pool is what the count limits.
inline void UseThreads(benchmark::State& state, int threads) {
  pipelinekit::SetPoolThreads(threads);
  RetouchModuleInfo::s_bEnableSBMT = true;
  SetPeerThreads(threads);
  ReportThreads(state, vxretouch::g_ThreadPoolPtr.Get()->GetThreadCount());
}

// The colour channels of a four-channel 16-bit picture through one table
// of 65536 entries; alpha is left alone.
inline void MapTable16(cv::Mat& picture, const uint16_t* table) {
  picture.forEach<cv::Vec<uint16_t, 4>>([table](cv::Vec<uint16_t, 4>& p, const int*) {
    p[0] = table[p[0]], p[1] = table[p[1]], p[2] = table[p[2]];
  });
}

}  // namespace retouchbench
