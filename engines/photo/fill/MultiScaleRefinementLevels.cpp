// The refinement's level operations: level geometry, resampling, padding,
// mask regeneration, the working level and offsets from offset maps; and
// the level hierarchy of a run: the descent to the working level and the
// ascent back to full resolution.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementBuffers.h"
#include "photo/frame/MemoryManager.h"
#include "photo/kernels/SizeConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

using refinement::AllocZeroed;
using refinement::FreeAndClear;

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

// Milliseconds of the monotonic clock (the times of a run).
int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Bytes of a padded level buffer: align16(h) + 2 pad rows of the stride.
uint64_t PaddedBytes(int32_t height, int32_t stride, int32_t pad) {
  return uint64_t(Align16(height) + 2 * pad) * uint64_t(stride);
}

template <typename T>
T* Inner(T* buffer, int32_t stride, int32_t pad) {
  return buffer + int64_t(pad) * stride + pad;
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


// ---- level hierarchy ----

void MultiScaleRefinement::HierarchicalInpaintImage(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                                    uint8_t* mask, uint8_t* excluded, uint8_t** lowImage,
                                                    int32_t lowWidth, int32_t lowHeight, int32_t lowStride,
                                                    uint8_t* lowMask, uint8_t* lowExcluded, int32_t pad, double scale,
                                                    FillRegion* region, bool refineUpward) {
  m_nProgressStage.store(1, std::memory_order_relaxed);
  // The C library's generator belongs to the whole process and nothing here
  // draws from it: it is left alone. The fill's own generators take the seed.
  m_nFillPass = 0;
  m_pFillRegion = region;
  m_RandomGenerator.SetRandomSeed(uint32_t(m_nFillSeed));
  HierarchicalHighToLow(image, width, height, stride, mask, excluded, lowImage, lowWidth, lowHeight, lowStride,
                        lowMask, lowExcluded, pad, scale, refineUpward);
  if (refineUpward)
    HierarchicalLowToHigh(image, width, height, stride, mask, excluded, lowImage, lowWidth, lowHeight, lowStride,
                          lowMask, lowExcluded, pad, scale, refineUpward);
  m_nProgressStage.store(0, std::memory_order_relaxed);
}

void MultiScaleRefinement::ScaleDescentOffsets(int16_t* mvx, int16_t* mvy, const uint8_t* valid, int32_t width,
                                               int32_t height, int32_t stride, int32_t previousWidth) {
  if (previousWidth <= 0) return;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int64_t at = int64_t(y) * stride + x;
      if (!valid[at]) continue;
      mvx[at] = int16_t(int32_t(mvx[at]) * width / previousWidth);
      mvy[at] = int16_t(int32_t(mvy[at]) * width / previousWidth);
    }
}

void MultiScaleRefinement::CarryOffsetsUp(const int16_t* lowerX, const int16_t* lowerY, int32_t lowerWidth,
                                          int32_t lowerHeight, int32_t lowerStride, int16_t* mvx, int16_t* mvy,
                                          const uint8_t* fillMask, const uint8_t* holeMask, int32_t width,
                                          int32_t height, int32_t stride) {
  if (width < 1 || height < 1 || lowerWidth < 1 || lowerHeight < 1) return;
  int16_t *u = nullptr, *v = nullptr, *ownX = nullptr, *ownY = nullptr;
  const uint64_t entries = std::max<uint64_t>(uint64_t(height) * uint64_t(stride), 1);
  AutoAlignedMallocByManager<int16_t> holdU(u, entries), holdV(v, entries), holdX(ownX, entries),
      holdY(ownY, entries);
  // The level's own offsets as they were before the carry: a chained
  // offset does not depend on the scan order.
  std::memcpy(ownX, mvx, size_t(entries) * sizeof(int16_t));
  std::memcpy(ownY, mvy, size_t(entries) * sizeof(int16_t));
  ResizeImage(lowerX, lowerWidth, lowerHeight, lowerStride, u, width, height, stride, IPPI_INTER_NN);
  ResizeImage(lowerY, lowerWidth, lowerHeight, lowerStride, v, width, height, stride, IPPI_INTER_NN);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int64_t at = int64_t(y) * stride + x;
      int32_t du = int32_t(u[at]) * width / lowerWidth, dv = int32_t(v[at]) * height / lowerHeight;
      if (du == 0 && dv == 0) continue;
      const int32_t qx = x + du, qy = y + dv;
      const bool inside = qx >= 0 && qx < width && qy >= 0 && qy < height;
      if (inside && fillMask[at] && holeMask[int64_t(qy) * stride + qx]) {
        du += ownX[int64_t(qy) * stride + qx];
        dv += ownY[int64_t(qy) * stride + qx];
      }
      // The hole is rebuilt through these offsets: a target outside the
      // level would read beyond its buffers.
      du = std::clamp(x + du, 0, width - 1) - x;
      dv = std::clamp(y + dv, 0, height - 1) - y;
      mvx[at] = int16_t(du);
      mvy[at] = int16_t(dv);
    }
}

void MultiScaleRefinement::HierarchicalHighToLow(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                                 uint8_t* mask, uint8_t* excluded, uint8_t** lowImage,
                                                 int32_t lowWidth, int32_t lowHeight, int32_t lowStride,
                                                 uint8_t* lowMask, uint8_t* lowExcluded, int32_t pad, double scale,
                                                 bool refineUpward) {
  (void)lowExcluded;
  m_Performance.Reset();
  const int64_t t0 = NowMilliseconds();
  int64_t t1 = t0;
  m_nLowWidth = lowWidth, m_nLowHeight = lowHeight, m_nLowStride = lowStride;
  m_nFilledLevels = 0;
  const std::vector<RefinementLevelSize> sizes = LevelSizes(width, height, lowWidth, lowHeight, pad, scale);
  const int32_t levels = int32_t(sizes.size());
  uint8_t* selected = nullptr;
  uint8_t* privateExcluded = nullptr;
  // What a failed allocation leaves is freed before the failure goes on.
  auto release = [&] {
    FreeAndClear(selected);
    FreeAndClear(privateExcluded);
    FreeAndClear(m_pExcludedSourceLevel);
    FreeAndClear(m_pExcludedSourcePrevLevel);
    FreeAndClear(m_pMotionValidLevel);
    FreeAndClear(m_pMotionValidPrevLevel);
    FreeAndClear(m_pLevelFilled);
  };
  try {
    const uint64_t fullBytes = uint64_t(Align16(width) + 2 * pad) * uint64_t(Align16(height) + 2 * pad);
    UninitializeHierarchicalBuffers(m_nLevelNumber);
    release();
    m_pExcludedSourcePrevLevel = AllocZeroed<uint8_t>(fullBytes);
    std::memcpy(m_pExcludedSourcePrevLevel, excluded, size_t(fullBytes));
    m_pMotionValidPrevLevel = AllocZeroed<uint8_t>(uint64_t(height) * uint64_t(stride));

    m_nLevelNumber = levels;
    auto table = [levels](auto**& t) {
      using T = std::remove_reference_t<decltype(*t)>;
      t = static_cast<T*>(AlignedMallocByManager(uint64_t(levels) * sizeof(T)));
      std::fill(t, t + levels, nullptr);
    };
    for (auto& t : m_ppLevelImage) table(t);
    table(m_ppLevelHoleMask);
    table(m_ppLevelFillMask);
    table(m_ppLevelExcludedSource);
    table(m_ppLevelMVX);
    table(m_ppLevelMVY);
    m_pLevelFilled = AllocZeroed<uint8_t>(uint64_t(levels));

    // The working level's structure and links, and its initial offsets.
    const uint64_t lowEntries = uint64_t(lowHeight) * uint64_t(lowStride);
    FreeAndClear(m_pStructureMap);
    FreeAndClear(m_pConnectedMap);
    FreeAndClear(m_pInitialMVX);
    FreeAndClear(m_pInitialMVY);
    m_pStructureMap = AllocZeroed<uint8_t>(lowEntries);
    m_pConnectedMap = AllocZeroed<uint8_t>(lowEntries);
    m_pInitialMVX = AllocZeroed<int16_t>(lowEntries);
    m_pInitialMVY = AllocZeroed<int16_t>(lowEntries);
    {
      const uint8_t* planes[3] = {Inner(lowImage[0], lowStride, pad), Inner(lowImage[1], lowStride, pad),
                                  Inner(lowImage[2], lowStride, pad)};
      m_StructureEstimator.SetFillInternalParameter(m_stFillParameter);
      m_StructureEstimator.Initialize(planes, lowWidth, lowHeight, lowStride, Inner(lowMask, lowStride, pad),
                                      lowStride);
      m_StructureEstimator.GetStructureWithPrediction(m_pStructureMap, lowStride);
      m_StructureEstimator.GetConnectedMap(m_pConnectedMap, lowStride);
    }
    if (m_stFillParameter.bRegionSelect) {
      const RefinementLevelSize& low = sizes.back();
      const uint64_t bytes = PaddedBytes(low.nHeight, low.nStride, pad);
      std::vector<std::unique_ptr<PaddedBuffer>> temp;
      for (int k = 0; k < 5; ++k) temp.push_back(std::make_unique<PaddedBuffer>(bytes));
      uint8_t* planes[3] = {temp[0]->data, temp[1]->data, temp[2]->data};
      HierarchicalDownscaleToLow(image, width, height, stride, mask, excluded, planes, lowWidth, lowHeight,
                                 lowStride, temp[3]->data, temp[4]->data, pad, IPPI_INTER_SUPER, scale,
                                 kNoLevelLimit);
      std::vector<FillPoint> points, offsets;
      std::vector<uint32_t> distances;
      CheckLowResolutionBlockMatch(planes, temp[3]->data, temp[4]->data, lowWidth, lowHeight, low.nStride, pad,
                                   points, offsets, distances);
      temp.clear();
      m_RandomGenerator.SetRandomSeed(uint32_t(m_nFillSeed));
      for (size_t k = 0; k < points.size() && k < offsets.size(); ++k) {
        const int64_t at = int64_t(points[k].y) * lowStride + points[k].x;
        m_pInitialMVX[at] = offsets[k].x;
        m_pInitialMVY[at] = offsets[k].y;
      }
    }

    int32_t pw = width, ph = height, ps = stride;
    for (int32_t i = 0; i < levels; ++i) {
      if (m_bCancel.load(std::memory_order_relaxed)) break;
      m_nCurrentLevel = i;
      const bool working = i == levels - 1;
      if (working) {
        m_nProgressStage.store(3, std::memory_order_relaxed);
        t1 = NowMilliseconds();
      } else {
        m_nProgressStage.store(2, std::memory_order_relaxed);
      }
      const int32_t w = sizes[size_t(i)].nWidth, h = sizes[size_t(i)].nHeight, s = sizes[size_t(i)].nStride;
      const uint64_t bytes = PaddedBytes(h, s, pad), entries = uint64_t(h) * uint64_t(s);
      for (auto& t : m_ppLevelImage) FreeAndClear(t[i]), t[i] = AllocZeroed<uint8_t>(bytes);
      FreeAndClear(m_ppLevelHoleMask[i]), m_ppLevelHoleMask[i] = AllocZeroed<uint8_t>(bytes);
      FreeAndClear(m_ppLevelFillMask[i]), m_ppLevelFillMask[i] = AllocZeroed<uint8_t>(bytes);
      FreeAndClear(m_ppLevelExcludedSource[i]), m_ppLevelExcludedSource[i] = AllocZeroed<uint8_t>(bytes);
      FreeAndClear(m_ppLevelMVX[i]), m_ppLevelMVX[i] = AllocZeroed<int16_t>(entries);
      FreeAndClear(m_ppLevelMVY[i]), m_ppLevelMVY[i] = AllocZeroed<int16_t>(entries);
      m_pExcludedSourceLevel = AllocZeroed<uint8_t>(bytes);
      m_pMotionValidLevel = AllocZeroed<uint8_t>(entries);
      selected = AllocZeroed<uint8_t>(entries);

      uint8_t* planes[3];
      for (int c = 0; c < 3; ++c) {
        planes[c] = Inner(m_ppLevelImage[c][i], s, pad);
        if (i == 0)
          CopyRows(Inner(image[c], stride, pad), stride, planes[c], s, w, h);
        else
          ResizeImage(Inner(m_ppLevelImage[c][i - 1], ps, pad), pw, ph, ps, planes[c], w, h, s, IPPI_INTER_SUPER);
      }
      // The masks come from the level above's fill mask (level 0: the hole);
      // the excluded-source maps keep their border, the motion-valid maps
      // have none.
      const uint8_t* source = i == 0 ? Inner(mask, stride, pad) : Inner(m_ppLevelFillMask[i - 1], ps, pad);
      uint8_t* fillMask = Inner(m_ppLevelFillMask[i], s, pad);
      uint8_t* holeMask = Inner(m_ppLevelHoleMask[i], s, pad);
      DownScaleMask(source, pw, ph, ps, fillMask, w, h, s);
      DownScaleMask(source, pw, ph, ps, holeMask, w, h, s);
      MaskRegenerate(source, fillMask, pw, ph, ps, w, h, s);
      MaskRegenerate(source, holeMask, pw, ph, ps, w, h, s);
      PadImage(m_ppLevelFillMask[i], w, h, s, pad);
      DownScaleMask(Inner(m_pExcludedSourcePrevLevel, ps, pad), pw, ph, ps, Inner(m_pExcludedSourceLevel, s, pad), w,
                    h, s);
      PadImage(m_pExcludedSourceLevel, w, h, s, pad);
      DownScaleMask(m_pMotionValidPrevLevel, pw, ph, ps, m_pMotionValidLevel, w, h, s);
      std::memcpy(m_ppLevelExcludedSource[i], m_pExcludedSourceLevel, size_t(bytes));
      if (i == 0) {
        std::memset(m_pMotionValidLevel, 0, size_t(entries));
      } else {
        ResizeImage(m_ppLevelMVX[i - 1], pw, ph, ps, m_ppLevelMVX[i], w, h, s, IPPI_INTER_NN);
        ResizeImage(m_ppLevelMVY[i - 1], pw, ph, ps, m_ppLevelMVY[i], w, h, s, IPPI_INTER_NN);
      }
      for (int c = 0; c < 3; ++c) PadImage(m_ppLevelImage[c][i], w, h, s, pad);
      if (i > 0) ScaleDescentOffsets(m_ppLevelMVX[i], m_ppLevelMVY[i], m_pMotionValidLevel, w, h, s, pw);

      bool fill = working;
      if (working) {
        m_nFillPass = 2;
      } else {
        m_nFillPass = 1;
        if (m_stFillParameter.nFillAlgorithm == FILL_ALGORITHM_SELECTIVE && std::min(w, h) < 1200) {
          const double si = std::max(scale, std::ldexp(1.0, -i)), coarser = std::max(scale, std::ldexp(1.0, -(i + 1)));
          fill = GetCurrSelectedMap(planes, fillMask, selected, Inner(m_pExcludedSourceLevel, s, pad), image, mask,
                                    excluded, w, h, s, lowWidth, lowHeight, lowStride, width, height, stride, pad,
                                    si, coarser, i);
        }
      }
      if (fill) {
        m_pLevelFilled[i] = 255;
        if (i < 32) m_nFilledLevels |= 1u << i;
        m_BlockSet.CreateBlockSet(planes, w, h, s, fillMask, s);
        m_bPropagateAll = true;
        m_pExcludedSourceMap =
            working ? Inner(m_ppLevelExcludedSource[i], s, pad) : Inner(m_pExcludedSourceLevel, s, pad);
        m_pSelectedMap = selected;
        uint8_t* padded[3] = {m_ppLevelImage[0][i], m_ppLevelImage[1][i], m_ppLevelImage[2][i]};
        try {
          FillImage(padded, w, h, s, m_ppLevelFillMask[i], s, pad);
        } catch (...) {
          m_pExcludedSourceMap = nullptr, m_pSelectedMap = nullptr, m_bPropagateAll = false;
          m_BlockSet.ReleaseBlockSet();
          throw;
        }
        m_pExcludedSourceMap = nullptr;
        m_pSelectedMap = nullptr;
        m_bPropagateAll = false;
        std::memset(m_pMotionValidLevel, 0, size_t(entries));
        std::memset(m_ppLevelMVX[i], 0, size_t(entries * sizeof(int16_t)));
        std::memset(m_ppLevelMVY[i], 0, size_t(entries * sizeof(int16_t)));
        const RECT r = m_BlockSet.GetBoundingRect();
        for (int32_t y = int32_t(r.top); y < int32_t(r.bottom); ++y)
          for (int32_t x = int32_t(r.left); x < int32_t(r.right); ++x)
            if (const Block* block = m_BlockSet.GetBlock(x, y)) {
              const int64_t at = int64_t(y) * s + x;
              const FillPoint o = block->GetOffset();
              m_ppLevelMVX[i][at] = o.x, m_ppLevelMVY[i][at] = o.y, m_pMotionValidLevel[at] = 255;
            }
        m_BlockSet.ReleaseBlockSet();
        if (working)
          for (int c = 0; c < 3; ++c) CopyRows(planes[c], s, Inner(lowImage[c], lowStride, pad), lowStride, w, h);
      }
      std::swap(m_pExcludedSourceLevel, m_pExcludedSourcePrevLevel);
      std::swap(m_pMotionValidLevel, m_pMotionValidPrevLevel);
      FreeAndClear(m_pExcludedSourceLevel);
      FreeAndClear(m_pMotionValidLevel);
      FreeAndClear(selected);
      pw = w, ph = h, ps = s;
    }
    release();

    if (refineUpward) {
      if (levels == 1 && !m_bCancel.load(std::memory_order_relaxed)) {
        const int32_t s0 = sizes[0].nStride;
        uint8_t* planes[3];
        for (int c = 0; c < 3; ++c) {
          planes[c] = Inner(image[c], stride, pad);
          CopyRows(Inner(m_ppLevelImage[c][0], s0, pad), s0, planes[c], stride, width, height);
        }
        m_BlockSet.CreateBlockSet(planes, width, height, stride, Inner(mask, stride, pad), stride);
        SetBlockSetMV(m_ppLevelMVX[0], m_ppLevelMVY[0], &m_BlockSet, width, height, s0);
        privateExcluded = AllocZeroed<uint8_t>(fullBytes);
        std::memcpy(privateExcluded, excluded, size_t(fullBytes));
        m_pExcludedSourceMap = Inner(privateExcluded, stride, pad);
        m_nFillPass = 4;
        m_bPropagateAll = false;
        try {
          FillImage(image, width, height, stride, mask, stride, pad);
        } catch (...) {
          m_pExcludedSourceMap = nullptr;
          m_BlockSet.ReleaseBlockSet();
          throw;
        }
        m_pExcludedSourceMap = nullptr;
        m_BlockSet.ReleaseBlockSet();
        FreeAndClear(privateExcluded);
      }
    } else {
      UninitializeHierarchicalBuffers(levels);
    }
  } catch (...) {
    release();
    UninitializeHierarchicalBuffers(m_nLevelNumber);
    throw;
  }
  const int64_t t2 = NowMilliseconds();
  m_Performance.SetExecutionTime(EXECUTION_TIME_FIRST, int(t1 - t0));
  m_Performance.SetExecutionTime(EXECUTION_TIME_SECOND, int(t2 - t1));
}

void MultiScaleRefinement::HierarchicalLowToHigh(uint8_t** image, int32_t width, int32_t height, int32_t stride,
                                                 uint8_t* mask, uint8_t* excluded, uint8_t** lowImage,
                                                 int32_t lowWidth, int32_t lowHeight, int32_t lowStride,
                                                 uint8_t* lowMask, uint8_t* lowExcluded, int32_t pad, double scale,
                                                 bool refineUpward) {
  (void)mask, (void)excluded, (void)lowImage, (void)lowStride, (void)lowMask, (void)lowExcluded, (void)refineUpward;
  const int64_t start = NowMilliseconds();
  const std::vector<RefinementLevelSize> sizes = LevelSizes(width, height, lowWidth, lowHeight, pad, scale);
  const int32_t levels = std::min(int32_t(sizes.size()), m_nLevelNumber);
  try {
    for (int32_t i = levels - 2; i >= 0; --i) {
      if (m_bCancel.load(std::memory_order_relaxed)) break;
      m_nCurrentLevel = i;
      m_nFillPass = i >= 1 ? 3 : 4;
      m_nProgressStage.store(i >= 1 ? 4 : 5, std::memory_order_relaxed);
      const int32_t w = sizes[size_t(i)].nWidth, h = sizes[size_t(i)].nHeight, s = sizes[size_t(i)].nStride;
      const RefinementLevelSize& lower = sizes[size_t(i + 1)];
      uint8_t* holeMask = Inner(m_ppLevelHoleMask[i], s, pad);
      CarryOffsetsUp(m_ppLevelMVX[i + 1], m_ppLevelMVY[i + 1], lower.nWidth, lower.nHeight, lower.nStride,
                     m_ppLevelMVX[i], m_ppLevelMVY[i], Inner(m_ppLevelFillMask[i], s, pad), holeMask, w, h, s);
      uint8_t* planes[3];
      for (int c = 0; c < 3; ++c) planes[c] = Inner(m_ppLevelImage[c][i], s, pad);
      m_BlockSet.CreateBlockSet(planes, w, h, s, holeMask, s);
      SetBlockSetMV(m_ppLevelMVX[i], m_ppLevelMVY[i], &m_BlockSet, w, h, s);
      MotionCompensatePlanar(planes, holeMask, m_ppLevelMVX[i], m_ppLevelMVY[i], w, h, s);
      for (int c = 0; c < 3; ++c) PadImage(m_ppLevelImage[c][i], w, h, s, pad);
      PadImage(m_ppLevelHoleMask[i], w, h, s, pad);
      m_bPropagateAll = false;
      m_pExcludedSourceMap = Inner(m_ppLevelExcludedSource[i], s, pad);
      uint8_t* padded[3] = {m_ppLevelImage[0][i], m_ppLevelImage[1][i], m_ppLevelImage[2][i]};
      try {
        FillImageRefine(padded, w, h, s, m_ppLevelHoleMask[i], s, pad);
      } catch (...) {
        m_pExcludedSourceMap = nullptr;
        m_BlockSet.ReleaseBlockSet();
        throw;
      }
      m_pExcludedSourceMap = nullptr;
      UpdateOffset(m_ppLevelMVX[i], m_ppLevelMVY[i], &m_BlockSet, holeMask, w, h, s);
      if (i == 0)
        for (int c = 0; c < 3; ++c) CopyRows(planes[c], s, Inner(image[c], stride, pad), stride, width, height);
      m_BlockSet.ReleaseBlockSet();
    }
  } catch (...) {
    FreeAndClear(m_pStructureMap);
    FreeAndClear(m_pConnectedMap);
    FreeAndClear(m_pInitialMVX);
    FreeAndClear(m_pInitialMVY);
    UninitializeHierarchicalBuffers(m_nLevelNumber);
    throw;
  }
  FreeAndClear(m_pStructureMap);
  FreeAndClear(m_pConnectedMap);
  FreeAndClear(m_pInitialMVX);
  FreeAndClear(m_pInitialMVY);
  UninitializeHierarchicalBuffers(m_nLevelNumber);
  m_Performance.SetExecutionTime(EXECUTION_TIME_THIRD, int(NowMilliseconds() - start));
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
