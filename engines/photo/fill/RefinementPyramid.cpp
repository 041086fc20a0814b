// The level pyramid of versions 5 and 4 (RefinementPyramid.h).
#include "photo/fill/RefinementPyramid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/ImagePrimitives.h"
#include "photo/fill/RefinementLevelTools.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/EngineSettings.h"

namespace photo {
// Shrinks three image planes and two masks together, level by level, until they reach the
// requested low size. The level list is worked out first from the scale; each level is then made
// from the one before it, padded, and becomes the next source. Only the last level is copied out.
// Planes go through the resampler and masks through the any-pixel reduction, so small holes
// survive.
inline namespace VX_PHOTO_NS {
namespace refinement {

namespace {

// Null means that resizes go unreported; the pointer is shared by all builds.
PyramidResizeObserver g_resizeObserver = nullptr;

}  // namespace

void SetPyramidResizeObserver(PyramidResizeObserver observer) { g_resizeObserver = observer; }

// The scale must be above 0. For 0.3, log2(3.33) rounds up to 2, giving 3 levels with factors 1,
// 0.5 and 0.3. A scale of 1 gives one level. Since maxLevel is an index from 0, the cap is
// maxLevel + 1.
int32_t PyramidLevelCount(double scale, int32_t maxLevel) {
  int32_t levels = int32_t(std::ceil(std::log2(1.0 / scale))) + 1;
  if (levels < 1) levels = 1;
  if (maxLevel < kPyramidNoLevelLimit) levels = std::min(levels, maxLevel + 1);
  return levels;
}

double PyramidLevelFactor(double scale, int32_t level) { return std::max(scale, std::ldexp(1.0, -level)); }

// Width 100 with pad 20 gives 112 + 40 = 152, or 160 when the rule rounds again after padding.
int32_t PyramidStride(int32_t width, int32_t pad, const PyramidRules& rules) {
  const int32_t stride = Align16(width) + 2 * pad;
  return rules.bStrideRoundedAfterPad ? Align16(stride) : stride;
}

std::vector<PyramidLevel> PyramidLevels(int32_t width, int32_t height, int32_t lowWidth, int32_t lowHeight,
                                        int32_t pad, double scale, const PyramidRules& rules, int32_t maxLevel) {
  const int32_t levels = PyramidLevelCount(scale, maxLevel);
  std::vector<PyramidLevel> sizes(static_cast<size_t>(levels));
  for (int32_t i = 0; i < levels; ++i) {
    const double f = PyramidLevelFactor(scale, i);
    int32_t w = int32_t(std::nearbyint(width * f)), h = int32_t(std::nearbyint(height * f));
    // The last level takes the caller's size exactly instead of a rounded product, because its
    // buffers are copied straight into the caller's outputs.
    if (i == levels - 1) w = lowWidth, h = lowHeight;
    sizes[size_t(i)] = PyramidLevel{w, h, PyramidStride(w, pad, rules), f};
  }
  return sizes;
}

// Planes of equal size are copied without a resampler call, so the observer does not hear of them.
void ResizePyramidPlane(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourceStride, uint8_t* target,
                        int32_t tw, int32_t th, int32_t targetStride, int32_t interpolation) {
  ResizePlane8(source, sw, sh, sourceStride, target, tw, th, targetStride, interpolation,
               [](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
                 if (g_resizeObserver) g_resizeObserver(a, b, c, d, e);
               });
}

void BuildPyramid(const PyramidRules& rules, uint8_t* const image[3], int32_t width, int32_t height,
                  int32_t stride, const uint8_t* mask, const uint8_t* second, uint8_t* const outImage[3],
                  int32_t lowWidth, int32_t lowHeight, uint8_t* outMask, uint8_t* outSecond, int32_t pad,
                  int32_t interpolation, double scale, int32_t maxLevel) {
  const std::vector<PyramidLevel> levels =
      PyramidLevels(width, height, lowWidth, lowHeight, pad, scale, rules, maxLevel);
  // Buffers 0-2 the planes, 3 and 4 the masks: the level above's and the
  // current one's.
  using Level = std::array<std::unique_ptr<PaddedBuffer>, 5>;
  Level previous, current;
  const uint8_t* inputs[5] = {image[0], image[1], image[2], mask, second};
  // The inputs are whole padded buffers, and this many bytes are read from each one, including the
  // rows added by rounding the height up to 16.
  const uint64_t firstBytes = PaddedBytes(height, stride, pad);
  for (int k = 0; k < 5; ++k) {
    previous[size_t(k)] = std::make_unique<PaddedBuffer>(firstBytes);
    std::memcpy(previous[size_t(k)]->data, inputs[k], size_t(firstBytes));
  }
  int32_t pw = width, ph = height, ps = stride;
  for (const PyramidLevel& level : levels) {
    const int32_t w = level.nWidth, h = level.nHeight, s = level.nStride;
    const uint64_t bytes = PaddedBytes(h, s, pad);
    for (auto& buffer : current) {
      buffer = std::make_unique<PaddedBuffer>(bytes);
      // Zeroing gives defined values to the rounding rows that neither the resize nor the padding
      // writes.
      std::memset(buffer->data, 0, size_t(bytes));
    }
    for (int k = 0; k < 3; ++k)
      ResizePyramidPlane(Inner(previous[size_t(k)]->data, ps, pad), pw, ph, ps, Inner(current[size_t(k)]->data, s, pad),
                         w, h, s, interpolation);
    for (int k = 3; k < 5; ++k)
      DownScaleMask(Inner(previous[size_t(k)]->data, ps, pad), pw, ph, ps, Inner(current[size_t(k)]->data, s, pad), w,
                    h, s);
    // The border has to be filled before the final copy, which takes the whole padded buffer.
    for (auto& buffer : current) PadBuffer(buffer->data, w, h, s, pad);
    // After the swap the new level is the next source, and the older buffers are replaced on the
    // next turn.
    std::swap(previous, current);
    pw = w, ph = h, ps = s;
  }
  // The outputs must hold the padded layout of the last level, with the stride from PyramidStride.
  const uint64_t lowBytes = PaddedBytes(ph, ps, pad);
  uint8_t* outputs[5] = {outImage[0], outImage[1], outImage[2], outMask, outSecond};
  for (int k = 0; k < 5; ++k) std::memcpy(outputs[k], previous[size_t(k)]->data, size_t(lowBytes));
}

}  // namespace refinement
}  // namespace VX_PHOTO_NS
}  // namespace photo
