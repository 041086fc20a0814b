// The segmentation test engine: an engine of no photo family that carries
// the utility library's segmentation, and its one entry point, a grab-cut
// of a picture from a rectangle around the object.
#pragma once

#include <cstdint>

extern "C" {

// `bgra`: width x height pixels of four bytes (blue, green, red, unused),
// rows `stride` bytes apart. The object lies inside the rectangle (inclusive
// bounds), every pixel outside it is background. `mask` gets 255 for the
// object and 0 for the background, rows `maskStride` bytes apart.
// 0 when the mask was written; -1 when the arguments describe no picture,
// rectangle or mask (nothing written); -2 when the cut failed, memory having
// run out (nothing written).
int32_t SegmentationProbeCut(const uint8_t* bgra, int32_t width, int32_t height, int32_t stride, int32_t left,
                             int32_t top, int32_t right, int32_t bottom, uint8_t* mask, int32_t maskStride);

}  // extern "C"

using SegmentationProbeCutFunction = decltype(&SegmentationProbeCut);

#ifdef VX_SEGMENTATION_NS
namespace segmentation {
inline namespace VX_SEGMENTATION_NS {
// SegmentationProbeCut's work; throws std::bad_alloc.
int32_t Cut(const uint8_t* bgra, int32_t width, int32_t height, int32_t stride, int32_t left, int32_t top,
            int32_t right, int32_t bottom, uint8_t* mask, int32_t maskStride);
}  // namespace VX_SEGMENTATION_NS
}  // namespace segmentation
#endif
