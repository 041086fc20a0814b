// The mean-value fill's entry point and per-region flow: the passes over
// the mask, the contour records of a region, its blocks and the blend.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/core/Common.h"
#include "photo/fill/MeanValueFill.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
// Fills the masked area of a target with source pixels plus a correction derived from the
// differences along each region's contours. FillPasses checks size and format, then runs FillPass
// until the labelling leaves nothing over. FillPass sets the sizes, strides, formats and origin as
// members, and the later steps read them, so they depend on it having run. For each region the
// contour records are completed first; then SplitBlocks cuts the rectangle, and the blocks are
// computed and blended into the target in turn.
inline namespace VX_PHOTO_NS {

namespace {

// Both formats must agree because samples are subtracted and added without conversion; a mix of 8U
// and 16U is refused like an unknown format.
bool OneKnownFormat(int32_t source, int32_t target) {
  return source == target && (source == PIXEL_FORMAT_8U || source == PIXEL_FORMAT_16U);
}

// Integer division truncates, so this holds for values from 0 up and a step of at least 1:
// RoundUp(75, 16) is 90 / 16 * 16 = 80.
int64_t RoundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

int32_t ClampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Sample c of pixel x of a row: four 8- or 16-bit channels a pixel.
inline int32_t SampleAt(const uint8_t* row, int32_t format, int32_t x, int c) {
  if (format == PIXEL_FORMAT_16U) {
    uint16_t v;
    // The byte copy works for a row pointer of any alignment; pixel 3, channel 1 starts at byte 3
    // * 8 + 2 = 26.
    memcpy(&v, row + ptrdiff_t(x) * 8 + 2 * c, sizeof v);
    return v;
  }
  return row[ptrdiff_t(x) * 4 + c];
}

// The contour records of one region and the pooled arrays behind them.
struct RegionContours {
  std::vector<engutil::ContourInfo> infos;
  // Owns the memory that the raw pointers in infos refer to, so they are good only while this
  // object lives. Take grows this vector while earlier pointers are in use, so moving an owner
  // must leave its memory in place.
  std::vector<PooledArray<uint8_t>> blocks;

  template <typename T>
  T* Take(size_t count) {
    blocks.emplace_back(static_cast<uint8_t*>(PooledAlloc(count, sizeof(T))));
    return reinterpret_cast<T*>(blocks.back().get());
  }
};

// source + round(summand) over one block row's pixels of the region.
template <typename Sample>
void BlendRow(const uint8_t* sourceRow, uint8_t* targetRow, const uint8_t* labels, uint8_t label, int32_t left,
              int32_t blockWidth, int32_t dx, int32_t maxX, const float* const planes[3], long maxValue) {
  for (int32_t u = 0; u < blockWidth; ++u) {
    const int32_t x = left + u;
    // Pixels with another label keep their target value, although the block's rectangle covers
    // them.
    if (labels[x] != label) continue;
    const int32_t sx = ClampTo(x + dx, 0, maxX);
    // The fourth channel is not written, so the target keeps its own. With 8-bit samples, a source
    // of 250 and a summand of 12.4 give 262, which is cut to 255.
    for (int c = 0; c < 3; ++c) {
      Sample s;
      memcpy(&s, sourceRow + (ptrdiff_t(sx) * 4 + c) * ptrdiff_t(sizeof(Sample)), sizeof s);
      // lrint rounds ties to even in the default rounding mode.
      const long v = std::min(maxValue, std::max(0L, long(s) + std::lrint(planes[c][u])));
      const Sample out = Sample(v);
      memcpy(targetRow + (ptrdiff_t(x) * 4 + c) * ptrdiff_t(sizeof(Sample)), &out, sizeof out);
    }
  }
}

}  // namespace

void MeanValueFill::FillPasses(const ::CloneImage& source, const ::CloneImage& target, const ::CloneMask& mask) {
  const int64_t w = target.rcPatch.right - target.rcPatch.left, h = target.rcPatch.bottom - target.rcPatch.top;
  // An empty or inverted area would give negative map sides, wrapped into
  // huge sizes by the allocations.
  if (w <= 0 || h <= 0) return;
  if (w > kMaxSide || h > kMaxSide) {
    if (g_ambrel_config.nDumpInfo != 0)
      engutil::tq_dprintf("MeanValueFill: an area of %lld x %lld does not fit the contour points, nothing is filled",
                          static_cast<long long>(w), static_cast<long long>(h));
    return;
  }
  if (!OneKnownFormat(int32_t(source.ePixelFormat), int32_t(target.ePixelFormat))) {
    if (g_ambrel_config.nDumpInfo != 0)
      engutil::tq_dprintf("MeanValueFill: source format %d and target format %d, nothing is filled",
                          int32_t(source.ePixelFormat), int32_t(target.ePixelFormat));
    return;
  }
  // Maps half built or freed by a restore must not be taken for the next
  // call's unchanged mask.
  struct ReleaseOnThrow {
    MeanValueFill* fill;
    bool done = false;
    ~ReleaseOnThrow() {
      // Also runs while an exception unwinds; the ordinary exit sets done first and so keeps the
      // maps for the next call.
      if (!done) fill->FreeMaps();
    }
  } release{this};
  // One labelling holds 254 regions; those past them keep 255 in labelMap
  // and are filled by further passes over a mask of just them.
  PooledArray<uint8_t> rest;
  const uint8_t* passMask = mask.pBuffer;
  // FillPass is given the mask pointer but not its row length, so maskStride has to change
  // together with passMask.
  maskStride = mask.nStride;
  // A labelling below the limit had room for all its regions. With 300 regions the first pass
  // fills 254 and the second the other 46, which ends the loop.
  while (FillPass(source, target, passMask) && regions.size() >= size_t(FillRegionExplorer::kMaxLabel)) {
    const size_t bytes = size_t(alignedWidth) * size_t(height);
    if (!rest) rest = AllocPooled<uint8_t>(bytes);
    bool left = false;
    for (size_t k = 0; k < bytes; ++k) {
      // Regions already filled become 0 and drop out of the next pass. This is a separate buffer
      // because that pass labels into labelMap again.
      rest[k] = labelMap[k] == 255 ? 255 : 0;
      left = left || labelMap[k] == 255;
    }
    // Exactly 254 regions get this far with nothing left over, and another pass would have an
    // empty mask.
    if (!left) break;
    passMask = rest.get();
    maskStride = alignedWidth;
  }
  release.done = true;
}

bool MeanValueFill::FillPass(const ::CloneImage& source, const ::CloneImage& target, const uint8_t* mask) {
  const RECT& area = target.rcPatch;
  const RECT& patch = target.rcImage;
  const int32_t w = int32_t(area.right - area.left), h = int32_t(area.bottom - area.top);
  IsNewMask(mask, w, h);
  width = w;
  height = h;
  alignedWidth = (w + 15) & ~15;
  alignedHeight = (h + 15) & ~15;
  sourceStride = source.nStride;
  targetStride = target.nStride;
  sourceFormat = int32_t(source.ePixelFormat);
  targetFormat = int32_t(target.ePixelFormat);
  originX = int16_t(area.left);
  originY = int16_t(area.top);
  // The part of the area inside rcImage, relative to the area's corner: an area from 100 to 300
  // and an image from 0 to 250 give a range of 0 to 150.
  window = RECT{std::max(area.left, patch.left) - area.left, std::max(area.top, patch.top) - area.top,
                std::min(area.right, patch.right) - area.left, std::min(area.bottom, patch.bottom) - area.top};
  if (!MaskPreProcess(mask)) return false;
  for (size_t i = 0; i < regions.size(); ++i)
    SingleRegionCloneBGRA(regions[i], source.pBuffer, target.pBuffer, regionRects[i], 0, 0);
  return true;
}

void MeanValueFill::SingleRegionCloneBGRA(const FillRegion& region, const uint8_t* source, uint8_t* target,
                                          RECT rect, int32_t dx, int32_t dy) {
  RegionContours store;
  store.infos.resize(region.contours.size());
  for (size_t k = 0; k < region.contours.size(); ++k) {
    const size_t n = region.contours[k].size();
    ContourInfo& c = store.infos[k];
    c = ContourInfo{};
    c.nPointCount = int32_t(n);
    c.pDiffBlue = store.Take<float>(n);
    c.pDiffGreen = store.Take<float>(n);
    c.pDiffRed = store.Take<float>(n);
    c.pPoints = store.Take<int16_t>(2 * n);
    c.pNextPoints = store.Take<int16_t>(2 * n);
    c.pValidFlags = store.Take<uint8_t>(n);
    c.pConfidence = store.Take<float>(n);
  }
  ContourInfo* infos = store.infos.data();
  // The differences read pValidFlags and pPoints, so these two calls come first. The differences
  // are also complete before the first block of this region is blended into the target they are
  // read from.
  GetValidContour(region, infos);
  GetContourVector(region, infos);
  GetContourDifferenceBGRA(region, infos, source, target, dx, dy);
  GetContourConfidence(region, infos);
  for (const RECT& block : SplitBlocks(rect)) ProcessSummandBGRA(region, infos, block, source, target, dx, dy);
}

void MeanValueFill::GetValidContour(const FillRegion& region, ContourInfo* infos) {
  for (size_t k = 0; k < region.contours.size(); ++k)
    engutil::MarkBorderPoints(region.contours[k], infos[k], originX, originY, imageWidth, imageHeight);
}

void MeanValueFill::GetContourVector(const FillRegion& region, ContourInfo* infos) {
  for (size_t k = 0; k < region.contours.size(); ++k)
    engutil::SetContourPoints(region.contours[k], infos[k], originX, originY, imageWidth, imageHeight);
}

void MeanValueFill::GetContourDifferenceBGRA(const FillRegion& region, ContourInfo* infos, const uint8_t* source,
                                             const uint8_t* target, int32_t dx, int32_t dy) {
  if (!OneKnownFormat(sourceFormat, targetFormat)) return;
  for (size_t k = 0; k < region.contours.size(); ++k) {
    ContourInfo& c = infos[k];
    float* diff[3] = {c.pDiffBlue, c.pDiffGreen, c.pDiffRed};
    for (int32_t i = 0; i < c.nPointCount; ++i) {
      // A point without the valid flag keeps this 0 and so carries no colour difference.
      for (int ch = 0; ch < 3; ++ch) diff[ch][i] = 0.0f;
      if (!c.pValidFlags[i]) continue;
      const int32_t x = c.pPoints[2 * i], y = c.pPoints[2 * i + 1];
      // The source position is clamped but the target point is used as it stands, so a set valid
      // flag has to mean that the point lies inside the target.
      const int32_t sx = ClampTo(x + dx, 0, width - 1), sy = ClampTo(y + dy, 0, height - 1);
      const uint8_t* t = target + ptrdiff_t(y) * targetStride;
      const uint8_t* s = source + ptrdiff_t(sy) * sourceStride;
      for (int ch = 0; ch < 3; ++ch)
        diff[ch][i] = float(SampleAt(t, targetFormat, x, ch) - SampleAt(s, sourceFormat, sx, ch));
    }
  }
}

void MeanValueFill::GetContourConfidence(const FillRegion& region, ContourInfo* infos) {
  for (size_t k = 0; k < region.contours.size(); ++k)
    engutil::GetContourDeviationConfidence(infos[k], internalParameter.bContourConfidence);
}

std::vector<RECT> MeanValueFill::SplitBlocks(RECT rect) const {
  const int64_t a = rect.left, b = rect.top, c = rect.right, d = rect.bottom;
  if ((c - a) * (d - b) <= kMaxBlockArea) return {rect};
  const int64_t s = std::max<int64_t>(step, 1);
  // Block (i, j) spans xs[j] ... xs[j + 1] and ys[i] ... ys[i + 1], both
  // inclusive, within the rectangle: a split line that falls on its far
  // edge leaves the first block the whole span and the second none.
  const int64_t xs[3] = {a, std::min(a + RoundUp((c - a) / 2, s), c), c - 1};
  const int64_t ys[3] = {b, std::min(b + RoundUp((d - b) / 2, s), d), d - 1};
  std::vector<RECT> blocks;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      const RECT block{xs[j], ys[i], std::min(xs[j + 1] + 1, c), std::min(ys[i + 1] + 1, d)};
      if (block.right > block.left && block.bottom > block.top) blocks.push_back(block);
    }
  return blocks;
}

void MeanValueFill::ProcessSummandBGRA(const FillRegion& region, ContourInfo* infos, RECT rect,
                                       const uint8_t* source, uint8_t* target, int32_t dx, int32_t dy) {
  const int32_t w = int32_t(rect.right - rect.left), h = int32_t(rect.bottom - rect.top);
  if (w <= 0 || h <= 0) return;
  const int32_t planeStride = (w + 15) & ~15;
  const size_t count = size_t(planeStride) * size_t(h);
  PooledArray<float> blocks[3];
  for (PooledArray<float>& block : blocks) {
    block = AllocPooled<float>(count);
    // Zero is the neutral summand: a pixel that neither of the next two steps writes gets the
    // plain source value.
    memset(block.get(), 0, count * sizeof(float));
  }
  float* planes[3] = {blocks[0].get(), blocks[1].get(), blocks[2].get()};
  SubsampleSummand(region, infos, rect, planes, w, h, planeStride);
  UpsampleSummand(region, rect, planes, w, h, planeStride);
  AddSummandBGRA(region, source, target, rect, dx, dy, planes, w, h, planeStride);
}

void MeanValueFill::AddSummandBGRA(const FillRegion& region, const uint8_t* source, uint8_t* target, RECT rect,
                                   int32_t dx, int32_t dy, float* planes[3], int32_t blockWidth, int32_t blockHeight,
                                   int32_t planeStride) {
  if (!OneKnownFormat(sourceFormat, targetFormat)) return;
  const uint8_t label = uint8_t(region.label);
  const int32_t left = int32_t(rect.left);
  for (int32_t row = 0; row < blockHeight; ++row) {
    const int32_t y = int32_t(rect.top) + row;
    const int32_t sy = ClampTo(y + dy, 0, height - 1);
    // Labels and images are indexed in area coordinates, the planes from the block's own corner,
    // hence y here and row below.
    const uint8_t* labels = labelMap + ptrdiff_t(y) * alignedWidth;
    const ptrdiff_t at = ptrdiff_t(row) * planeStride;
    const float* const rowPlanes[3] = {planes[0] + at, planes[1] + at, planes[2] + at};
    const uint8_t* s = source + ptrdiff_t(sy) * sourceStride;
    uint8_t* t = target + ptrdiff_t(y) * targetStride;
    if (targetFormat == PIXEL_FORMAT_8U)
      BlendRow<uint8_t>(s, t, labels, label, left, blockWidth, dx, width - 1, rowPlanes, 255);
    else
      BlendRow<uint16_t>(s, t, labels, label, left, blockWidth, dx, width - 1, rowPlanes, 65535);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
