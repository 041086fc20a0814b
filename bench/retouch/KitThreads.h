// The thread setting of the benchmarks that render through the pipeline's
// test kit: the core's pool and both contenders follow one argument.
#pragma once

#include <vips/vips.h>

#include <opencv2/core.hpp>

#include "RetouchModuleInfo.h"
#include "kit/PipelineKit.h"

namespace retouchbench {

// 1 runs everything on one thread; 0 lets each side use every core. The
// core's block threads stay on so its pool is what the count limits.
inline void UseThreads(int threads) {
  pipelinekit::SetPoolThreads(threads);
  RetouchModuleInfo::s_bEnableSBMT = true;
  cv::setNumThreads(threads ? 1 : -1);
  vips_concurrency_set(threads ? 1 : 0);
}

}  // namespace retouchbench
