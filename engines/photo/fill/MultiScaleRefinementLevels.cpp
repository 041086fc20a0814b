// The refinement's level operations: level geometry, resampling, padding,
// mask regeneration, the working level and offsets from offset maps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/frame/MemoryManager.h"
#include "photo/kernels/SizeConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

int32_t Align16(int32_t v) { return (v + 15) & ~15; }

bool IsExactHalving(int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  return (2 * int64_t(dw) == sw && (2 * int64_t(dh) == sh || dh == sh)) || (dw == sw && 2 * int64_t(dh) == sh);
}

template <typename T>
void CopyRows(const T* source, int32_t sourceStride, T* target, int32_t targetStride, int32_t width,
              int32_t height) {
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(target + int64_t(y) * targetStride, source + int64_t(y) * sourceStride, size_t(width) * sizeof(T));
}

void DownScaleMask(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourceStride, uint8_t* target, int32_t tw,
                   int32_t th, int32_t targetStride) {
  SizeConvert convert;
  convert.Initialize(sw, sh, sourceStride, tw, th, targetStride);
  convert.DownScaleMaskExtended(source, target);
}

// A padded buffer of a level, from the pooled allocator.
struct PaddedBuffer {
  explicit PaddedBuffer(uint64_t bytes) : hold(data, bytes) {}
  uint8_t* data = nullptr;
  AutoAlignedMallocByManager<uint8_t> hold;
};

}  // namespace

std::vector<RefinementLevelSize> MultiScaleRefinement::LevelSizes(int32_t width, int32_t height, int32_t lowWidth,
                                                                  int32_t lowHeight, int32_t pad, double scale,
                                                                  int32_t maxLevel) {
  int32_t levels = int32_t(std::ceil(std::log(1.0 / scale) / std::log(2.0))) + 1;
  if (levels < 1) levels = 1;
  if (maxLevel < kNoLevelLimit) levels = std::min(levels, maxLevel + 1);
  std::vector<RefinementLevelSize> sizes(static_cast<size_t>(levels));
  for (int32_t i = 0; i < levels; ++i) {
    const double s = std::max(scale, std::ldexp(1.0, -i));
    int32_t w = int32_t(std::nearbyint(width * s)), h = int32_t(std::nearbyint(height * s));
    if (i == levels - 1) w = lowWidth, h = lowHeight;
    sizes[size_t(i)] = RefinementLevelSize{w, h, Align16(w) + 2 * pad};
  }
  return sizes;
}

void MultiScaleRefinement::PadImage(uint8_t* buffer, int32_t width, int32_t height, int32_t stride, int32_t pad) {
  if (width < 1 || height < 1) return;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = buffer + int64_t(y + pad) * stride;
    std::memset(row, row[pad], size_t(pad));
    std::memset(row + pad + width, row[pad + width - 1], size_t(pad));
  }
  const uint8_t* first = buffer + int64_t(pad) * stride;
  const uint8_t* last = buffer + int64_t(pad + height - 1) * stride;
  for (int32_t y = 0; y < pad; ++y) {
    std::memcpy(buffer + int64_t(y) * stride, first, size_t(stride));
    std::memcpy(buffer + int64_t(pad + height + y) * stride, last, size_t(stride));
  }
}

void MultiScaleRefinement::ResizeImage(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourceStride,
                                       uint8_t* target, int32_t tw, int32_t th, int32_t targetStride,
                                       int32_t interpolation) {
  if (sw == tw && sh == th) return CopyRows(source, sourceStride, target, targetStride, sw, sh);
  if (interpolation == IPPI_INTER_SUPER && IsExactHalving(sw, sh, tw, th)) interpolation = IPPI_INTER_LINEAR;
  const IppiRect from{0, 0, sw, sh}, to{0, 0, tw, th};
  int bytes = 0;
  if (ippiResizeGetBufSize(from, to, 1, interpolation, &bytes) != ippStsNoErr) return;
  uint8_t* scratch = nullptr;
  AutoAlignedMallocByManager<uint8_t> hold(scratch, uint64_t(std::max(bytes, 1)));
  ippiResizeSqrPixel_8u_C1R(source, IppiSize{sw, sh}, sourceStride, from, target, targetStride, to,
                            double(tw) / double(sw), double(th) / double(sh), 0.0, 0.0, interpolation, scratch);
}

void MultiScaleRefinement::ResizeImage(const int16_t* source, int32_t sw, int32_t sh, int32_t sourceStride,
                                       int16_t* target, int32_t tw, int32_t th, int32_t targetStride,
                                       int32_t interpolation) {
  if (sw == tw && sh == th) return CopyRows(source, sourceStride, target, targetStride, sw, sh);
  const IppiRect from{0, 0, sw, sh}, to{0, 0, tw, th};
  int bytes = 0;
  if (ippiResizeGetBufSize(from, to, 1, interpolation, &bytes) != ippStsNoErr) return;
  uint8_t* scratch = nullptr;
  AutoAlignedMallocByManager<uint8_t> hold(scratch, uint64_t(std::max(bytes, 1)));
  ippiResizeSqrPixel_16s_C1R(source, IppiSize{sw, sh}, int(sourceStride * sizeof(int16_t)), from, target,
                             int(targetStride * sizeof(int16_t)), to, double(tw) / double(sw),
                             double(th) / double(sh), 0.0, 0.0, interpolation, scratch);
}

void MultiScaleRefinement::MaskRegenerate(const uint8_t* source, uint8_t* target, int32_t sw, int32_t sh,
                                          int32_t sourceStride, int32_t tw, int32_t th, int32_t targetStride) {
  for (int32_t y = 0; y < th; ++y) {
    const uint8_t* row = target + int64_t(y) * targetStride;
    if (std::find(row, row + tw, uint8_t(0)) != row + tw) return;
  }
  uint8_t* inverse = nullptr;
  AutoAlignedMallocByManager<uint8_t> hold(inverse, uint64_t(sh) * uint64_t(sourceStride));
  for (int32_t y = 0; y < sh; ++y)
    for (int32_t x = 0; x < sw; ++x)
      inverse[int64_t(y) * sourceStride + x] = uint8_t(~source[int64_t(y) * sourceStride + x]);
  DownScaleMask(inverse, sw, sh, sourceStride, target, tw, th, targetStride);
  for (int32_t y = 0; y < th; ++y)
    for (int32_t x = 0; x < tw; ++x) target[int64_t(y) * targetStride + x] = uint8_t(~target[int64_t(y) * targetStride + x]);
}

void MultiScaleRefinement::HierarchicalDownscaleToLow(uint8_t* const image[3], int32_t width, int32_t height,
                                                      int32_t stride, const uint8_t* mask, const uint8_t* excluded,
                                                      uint8_t* const outImage[3], int32_t lowWidth,
                                                      int32_t lowHeight, int32_t lowStride, uint8_t* outMask,
                                                      uint8_t* outExcluded, int32_t pad, int32_t interpolation,
                                                      double scale, int32_t maxLevel) {
  (void)lowStride;
  const std::vector<RefinementLevelSize> sizes =
      LevelSizes(width, height, lowWidth, lowHeight, pad, scale, maxLevel);
  auto bytesOf = [pad](int32_t h, int32_t s) { return uint64_t(Align16(h) + 2 * pad) * uint64_t(s); };
  // Buffers 0-2 planes, 3 mask, 4 excluded map: the previous level's and
  // the current one's.
  const uint64_t firstBytes = bytesOf(height, stride);
  std::vector<std::unique_ptr<PaddedBuffer>> previous, current;
  const uint8_t* inputs[5] = {image[0], image[1], image[2], mask, excluded};
  for (const uint8_t* input : inputs) {
    previous.push_back(std::make_unique<PaddedBuffer>(firstBytes));
    std::memcpy(previous.back()->data, input, size_t(firstBytes));
  }
  int32_t pw = width, ph = height, ps = stride;
  for (const RefinementLevelSize& level : sizes) {
    const int32_t w = level.nWidth, h = level.nHeight, s = level.nStride;
    const uint64_t bytes = bytesOf(h, s);
    current.clear();
    for (int k = 0; k < 5; ++k) {
      current.push_back(std::make_unique<PaddedBuffer>(bytes));
      std::memset(current.back()->data, 0, size_t(bytes));
    }
    auto inner = [pad](uint8_t* buffer, int32_t st) { return buffer + int64_t(pad) * st + pad; };
    for (int k = 0; k < 3; ++k) {
      ResizeImage(inner(previous[k]->data, ps), pw, ph, ps, inner(current[k]->data, s), w, h, s, interpolation);
      PadImage(current[k]->data, w, h, s, pad);
    }
    uint8_t* levelMask = inner(current[3]->data, s);
    const uint8_t* prevMask = inner(previous[3]->data, ps);
    DownScaleMask(prevMask, pw, ph, ps, levelMask, w, h, s);
    MaskRegenerate(prevMask, levelMask, pw, ph, ps, w, h, s);
    PadImage(current[3]->data, w, h, s, pad);
    DownScaleMask(inner(previous[4]->data, ps), pw, ph, ps, inner(current[4]->data, s), w, h, s);
    PadImage(current[4]->data, w, h, s, pad);
    std::swap(previous, current);
    pw = w, ph = h, ps = s;
  }
  const uint64_t lowBytes = bytesOf(ph, ps);
  for (int k = 0; k < 3; ++k) std::memcpy(outImage[k], previous[k]->data, size_t(lowBytes));
  std::memcpy(outMask, previous[3]->data, size_t(lowBytes));
  std::memcpy(outExcluded, previous[4]->data, size_t(lowBytes));
}

void MultiScaleRefinement::SetBlockSetMV(const int16_t* mvx, const int16_t* mvy, BlockSet* set, int32_t width,
                                         int32_t height, int32_t stride) {
  (void)width;
  (void)height;
  const RECT r = set->GetBoundingRect();
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      if (Block* block = set->GetBlock(x, y))
        block->SetOffset(mvx[int64_t(y) * stride + x], mvy[int64_t(y) * stride + x]);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
