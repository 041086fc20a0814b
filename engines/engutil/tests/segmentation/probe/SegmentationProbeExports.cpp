// The test engine's exported entry point: nothing thrown crosses it.
#include <new>

#include "SegmentationProbe.h"
#include "platform/VxExport.h"

extern "C" {

VX_EXPORT int32_t SegmentationProbeCut(const uint8_t* bgra, int32_t width, int32_t height, int32_t stride,
                                       int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t* mask,
                                       int32_t maskStride) {
  try {
    return segmentation::Cut(bgra, width, height, stride, left, top, right, bottom, mask, maskStride);
  } catch (...) {
    return -2;
  }
}

}  // extern "C"
