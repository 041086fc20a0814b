// The version-5 forms of the frame aligner's numeric kernels (the shared
// aligner calls them where settings::kAlignmentVersion5Kernels is set, see
// photo/alignment/AlignmentSettings.h), and the dispatch of the workers'
// homography batch. Defined in variants/version5/photo/alignment/AlignmentKernels.cpp,
// which only Ambrel5 compiles.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "photo/alignment/ImageAlignment.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace ImageAlignment {
namespace version5 {

// One worker's homography batch (job 1), with the scratch of its solves:
// each worker needs a record of its own.
struct HomographyBatchJob : HomographyThreadParameter {
  float a[72] = {};
  float s[9] = {};
  float u[64] = {};
  float vt[81] = {};
};

// The direct linear homography of the first n matches (the query point
// mapped onto the reference point) from the full decomposition of the
// 2n x 9 system: the last right singular vector over its last element.
// When that element is 0 (or n < 1) all nine coefficients are 0, which the
// inlier scoring never counts. a: 2n x 9, s: 9, u: 2n x 2n (null: a buffer
// of the call's own, std::bad_alloc), vt: 81 floats of scratch.
void HomographyEstimation(const FeatureMatchInfo* const* matches, int32_t n, float* homography, float* a,
                          float* s, float* u, float* vt);

// Job 1 for worker `index` of `count`: samples index, index + count, ...
// below the record's count, each solved from its four matches.
void HomographyBatch(HomographyBatchJob& job, int32_t index, int32_t count);

// Solves every sample on the aligner's workers, one record a worker, into
// homographies[i] (at most as many as both vectors hold); std::bad_alloc
// once every worker has finished when one ran out of memory.
void EstimateHomographiesOnWorkers(ImageAlignment& aligner,
                                   const std::vector<std::array<const FeatureMatchInfo*, 4>>& samples,
                                   std::vector<std::array<float, 9>>& homographies);

// Bilinear samples at (x, y) between the pixels at the floor and ceiling
// (double precision) of each coordinate: A + fx (B - A) + fy ((C - A) +
// fx (D - C - (B - A))), rounded to nearest even and clamped; a whole
// position copies the pixel. No border handling. The interleaved form reads
// four 16-bit samples a pixel (stride in bytes) and gives the first three.
void InterpolateImagePixelBGRA64(float x, float y, const uint16_t* pixels, int32_t stride, uint16_t* out);
void InterpolateImagePixel8U(float x, float y, const MHDRImagePlanar* image, uint8_t* out);
void InterpolateImagePixel16U(float x, float y, const MHDRImagePlanar* image, uint16_t* out);

// The difference response at a refined point: rows are the three rows about
// the point, each from the column left of it; offset the sub-pixel offset.
// rows[1][1] + 0.5 (0.5 ((rows[1][2] - rows[1][0]) dx + (rows[2][1] -
// rows[0][1]) dy)), the inner half in float, the outer half and the sum in
// double.
void ComputePointContrast(const float* const* rows, engutil::QvPoint2D32f offset, float* contrast);

}  // namespace version5
}  // namespace ImageAlignment
}  // namespace VX_PHOTO_NS
}  // namespace photo
