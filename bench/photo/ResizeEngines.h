// The 8-bit resizer of the Ambrel5 and Ambrel4 source sets for the resize
// benchmark, each compiled as that engine's code (resize_engines.cpp): a
// resizer on a pool of the engine's own with `threads` workers, behind an
// untyped handle.
#pragma once

#include <cstdint>

#define RESIZEBENCH_ENGINE_FUNCTIONS                                                                      \
  void* Make(int threads);                                                                                \
  void Destroy(void* resizer);                                                                            \
  /* ResamplerSizeConvert::Initialize, then Resize with the engine's algorithm number. */                          \
  void Resize(void* resizer, const uint8_t* src, int width, int height, int step, uint8_t* dst, int dstWidth, \
              int dstHeight, int dstStep, int algorithm);                                                 \
  int Threads(const void* resizer);

namespace resizebench_v5 {
RESIZEBENCH_ENGINE_FUNCTIONS
}
namespace resizebench_v4 {
RESIZEBENCH_ENGINE_FUNCTIONS
}
