// What the benchmarks that render through the pipeline's test kit share:
// one thread argument for the core's pool and both contenders, their two
// inputs and the OpenCV contender's 16-bit table pass.
#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

#include "BenchTiming.h"
#include "PhotoLikePicture.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/RetouchHolders.h"
#include "kit/PipelineKit.h"

namespace retouchbench {

// n threads for every side (1 runs everything on one thread); 0 lets each
// side use every usable core. The core's block threads stay on so its pool
// is what the count limits.
inline void UseThreads(benchmark::State& state, int threads) {
  pipelinekit::SetPoolThreads(threads);
  RetouchModuleInfo::s_bEnableSBMT = true;
  SetPeerThreads(threads);
  ReportThreads(state, vxretouch::g_ThreadPoolPtr.Get()->GetThreadCount());
}

// A four-channel 16-bit matrix as a kit image of the same pixels.
inline pipelinekit::Image16 ToImage16(const cv::Mat& picture) {
  pipelinekit::Image16 image;
  image.width = picture.cols;
  image.height = picture.rows;
  image.stride = 4 * picture.cols;
  image.px.resize(picture.total() * 4);
  for (int y = 0; y < picture.rows; ++y)
    std::memcpy(&image.px[size_t(y) * image.stride], picture.ptr(y), size_t(image.stride) * 2);
  return image;
}

// The 24-megapixel input of a kit render, made once per process: noise
// (every colour sample random, alpha the kit's sentinel) or the photo.
inline pipelinekit::Image16& KitPicture(bool photo) {
  if (photo) {
    static pipelinekit::Image16 picture = ToImage16(Photo().picture);
    return picture;
  }
  static pipelinekit::Image16 noise = pipelinekit::MakeImage16(kPictureWidth, kPictureHeight, 0, 42);
  return noise;
}

// The colour channels of a four-channel 16-bit picture through one table
// of 65536 entries; alpha is left alone.
inline void MapTable16(cv::Mat& picture, const uint16_t* table) {
  picture.forEach<cv::Vec<uint16_t, 4>>([table](cv::Vec<uint16_t, 4>& p, const int*) {
    p[0] = table[p[0]], p[1] = table[p[1]], p[2] = table[p[2]];
  });
}

}  // namespace retouchbench
