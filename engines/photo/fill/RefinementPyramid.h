// The level pyramid of the content-aware fill in versions 5 and 4: level
// count, factors and layout of a run, and the builder that reduces a
// picture with its two masks level by level to the working level.
//
// Levels of a scale s (0 < s <= 1): L = ceil(log2(1 / s)) + 1 (at most
// limit + 1 with a level limit below kPyramidNoLevelLimit); level l has the
// factor max(s, 2^-l) and the size round(W x factor) x round(H x factor)
// (nearest, ties to even) but for the last level, which takes the working
// size as given. A level buffer has align16(h) + 2 pad rows of the level
// stride with pixel (x, y) at (y + pad) stride + x + pad.
//
// Each level comes from the one above it (level 0 from a copy of the
// inputs): planes by the square-pixel resampler with the requested
// interpolation, 8 (super-sampling) taken as 2 (linear) for an exact
// halving (half in both directions, or half in one and equal in the
// other), by a row copy at equal size, left as allocated (zero) when the
// resampler's buffer-size query fails; masks by the extended reduction (a
// pixel is set when any pixel it covers is set); then every buffer's border
// replicates its edge pixels.
//
// What differs between the versions (PyramidRules):
// - the level stride: version 5 takes align16(w) + 2 pad; version 4 rounds
//   that up to a multiple of 16 once more (the same for a pad of 8, 16, ...,
//   the pad of every call of both engines).
// Read in both versions' texts and found the same, so not settings:
// - the level count: version 4 writes it as ceil(ln(1/s) / ln 2) + 1,
//   version 5 as ceil(log2(1/s)) + 1 (equal for every s of a fill; one
//   formula here);
// - the rounding of a level size: version 4 says ties to even, version 5
//   nearest; both round ties to even here;
// - the level-0 copy of an input: version 5 copies the whole padded buffer
//   (the input stride times align16(H) + 2 pad rows), version 4 counts it
//   as (align16(W) + 2 pad) x (align16(H) + 2 pad) bytes. The counts agree
//   for an input in the level layout of its size (every caller's); for a
//   wider stride version 4's count would leave the last rows uncopied and
//   the reduction read unset bytes, so both copy whole rows of the stride.
// Unlike version 6, neither version rebuilds a level mask that covers the
// whole level.
#pragma once

#include <cstdint>
#include <vector>

namespace photo {
inline namespace VX_PHOTO_NS {
namespace refinement {

inline constexpr int32_t kPyramidNoLevelLimit = 2147483647;

struct PyramidRules {
  // The level stride rounded up to 16 after adding the padding.
  bool bStrideRoundedAfterPad = false;
};
inline constexpr PyramidRules kPyramidRulesVersion5{false};
inline constexpr PyramidRules kPyramidRulesVersion4{true};
constexpr PyramidRules PyramidRulesOf(int version) {
  return version == 4 ? kPyramidRulesVersion4 : kPyramidRulesVersion5;
}

struct PyramidLevel {
  int32_t nWidth;
  int32_t nHeight;
  int32_t nStride;
  double dFactor;
};

int32_t PyramidLevelCount(double scale, int32_t maxLevel = kPyramidNoLevelLimit);
// max(scale, 2^-level).
double PyramidLevelFactor(double scale, int32_t level);
int32_t PyramidStride(int32_t width, int32_t pad, const PyramidRules& rules);
std::vector<PyramidLevel> PyramidLevels(int32_t width, int32_t height, int32_t lowWidth, int32_t lowHeight,
                                        int32_t pad, double scale, const PyramidRules& rules,
                                        int32_t maxLevel = kPyramidNoLevelLimit);

// One plane's picture area resized (both at their first picture pixel):
// a row copy at equal size, else the resampler (8 -> 2 on an exact
// halving); a failing buffer-size query leaves the target as it was. A
// scratch buffer that cannot be had throws std::bad_alloc.
void ResizePyramidPlane(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                        uint8_t* target, int32_t targetWidth, int32_t targetHeight, int32_t targetStride,
                        int32_t interpolation);

// Builds the working level. Inputs and outputs at their padded top-left;
// the outputs must hold the level layout of (lowWidth, lowHeight) (the
// output stride is that layout's, not an argument). Every buffer of its
// own is freed however it ends; std::bad_alloc when one cannot be had.
void BuildPyramid(const PyramidRules& rules, uint8_t* const image[3], int32_t width, int32_t height,
                  int32_t stride, const uint8_t* mask, const uint8_t* second, uint8_t* const outImage[3],
                  int32_t lowWidth, int32_t lowHeight, uint8_t* outMask, uint8_t* outSecond, int32_t pad,
                  int32_t interpolation, double scale, int32_t maxLevel);

// Tests watch the resampler calls of the pyramid (sizes and the
// interpolation passed): one observer at a time, null for none. Set it
// while no pyramid is being built.
using PyramidResizeObserver = void (*)(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth,
                                       int32_t targetHeight, int32_t interpolation);
void SetPyramidResizeObserver(PyramidResizeObserver observer);

}  // namespace refinement
}  // namespace VX_PHOTO_NS
}  // namespace photo
