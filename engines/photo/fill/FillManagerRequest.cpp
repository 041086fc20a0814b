// Inside one fill request: the padded planes and maps, the mean-value
// pre-fill of the hole, the regions of the mask filled one after the other
// at their own working scale, and the mask measures these steps use.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/ImagePrimitives.h"
#include "photo/fill/FillManager.h"
#include "photo/fill/FillManagerBuffers.h"
#include "engutil/image/CvImageUtil.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelUtility.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The planes of m_pPlane are left out on purpose: RunRequest calls this once the regions are done,
// and WriteResult still reads the filled pixels from those planes. GiveBack leaves each pointer
// null, so the later ReleaseBuffer finds nothing stale when it comes through here again.
void FillManager::ReleaseWorkBuffers() {
  fillbuffers::GiveBack(m_pExcludedSourceMap);
  fillbuffers::GiveBack(m_pHoleMask);
  fillbuffers::GiveBack(m_pLabelMap);
  for (uint8_t*& plane : m_pWorkPlane) fillbuffers::GiveBack(plane);
  fillbuffers::GiveBack(m_pWorkHoleMask);
  fillbuffers::GiveBack(m_pWorkExcludedSourceMap);
}

void FillManager::ReleaseBuffer() {
  ReleaseWorkBuffers();
  for (uint8_t*& plane : m_pPlane) fillbuffers::GiveBack(plane);
}

// RunRequest must have set m_nPaddedWidth and m_nPaddedHeight before this, since the block sizes
// and row steps come from them. TakeBlock throws std::bad_alloc when a block cannot be had; blocks
// taken until then stay in their members, and the next TakeBlock or ReleaseBuffer gives them back.
void FillManager::InitializeBuffer() {
  const int32_t w = PictureWidth(), h = PictureHeight(), p = m_nPaddedWidth;
  const uint64_t padded = uint64_t(p) * uint64_t(m_nPaddedHeight);
  for (uint8_t*& plane : m_pPlane) fillbuffers::TakeBlock(plane, padded);
  fillbuffers::TakeBlock(m_pExcludedSourceMap, padded);
  fillbuffers::TakeBlock(m_pHoleMask, padded);
  // The label map has the padded row step but no margin: its pixel (x, y) lies at y * p + x, while
  // in the planes and the other maps it lies kPad rows and kPad bytes further on. The shared step
  // lets MarkRegion walk both layouts with one stride.
  fillbuffers::TakeBlock(m_pLabelMap, uint64_t(h) * uint64_t(p));
  uint8_t* const origin[3] = {PlaneOrigin(0), PlaneOrigin(1), PlaneOrigin(2)};
  if (m_stFillParameter.nSkipColorConversion == 0) {
    if (!m_bChunkImage && m_stImage.nFormat == 0)
      m_ColorConvert.ConvertBGRA32ToPlanarRGB(origin[0], origin[1], origin[2], w, h, p, m_nPaddedHeight,
                                              m_stImage.pBuffer, m_stImage.nStride);
    else if (!m_bChunkImage && m_stImage.nFormat == 1)
      m_ColorConvert.ConvertBGRA64ToPlanarRGB(origin[0], origin[1], origin[2], w, h, p,
                                              reinterpret_cast<const uint16_t*>(m_stImage.pBuffer),
                                              m_stImage.nStride);
    else if (m_bChunkImage && m_stImageChunk.nFormat == 0)
      m_ColorConvert.ConvertBGRA32ChunkToPlanarRGB(origin[0], origin[1], origin[2], w, h, p, m_nPaddedHeight,
                                                   m_stImageChunk.ppRows);
    else if (m_bChunkImage && m_stImageChunk.nFormat == 1)
      m_ColorConvert.ConvertBGRA64ChunkToPlanarRGB(origin[0], origin[1], origin[2], w, h, p,
                                                   reinterpret_cast<const uint16_t* const*>(m_stImageChunk.ppRows));
  }
  uint8_t* excluded = m_pExcludedSourceMap + int64_t(kPad) * p + kPad;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* mask = m_stMask.pBuffer + int64_t(y) * m_stMask.nStride;
    uint8_t* row = excluded + int64_t(y) * p;
    // Any nonzero mask byte becomes exactly 255. The label map is copied from these rows, and
    // there 255 means "in the hole, not labelled yet", so a raw mask value such as 1 would be
    // taken for a label.
    for (int32_t x = 0; x < w; ++x) row[x] = mask[x] ? 255 : 0;
  }
  if (g_ambrel_config.nDumpMask != 0) DumpSourceMask(origin, excluded, w, h, p);
  // The pre-fill comes before the padding, so the margins are made from pre-filled pixels rather
  // than from the old content of the hole. It needs no margin itself, because its box is clamped
  // to the picture.
  if (m_stFillParameter.nInitialFillMode == 1) MaskPaddingMeanValue(m_pPlane, m_pExcludedSourceMap, w, h, p, kPad);
  for (uint8_t* plane : m_pPlane) PadImage(plane, w, h, p, kPad);
  PadImage(m_pExcludedSourceMap, w, h, p, kPad);
  std::memset(m_pLabelMap, 0, size_t(h) * size_t(p));
  for (int32_t y = 0; y < h; ++y) std::memcpy(m_pLabelMap + int64_t(y) * p, excluded + int64_t(y) * p, size_t(w));
}

// The caller's mask is used here because m_pExcludedSourceMap has already been given back by the
// end of RunRequest. An output format other than 0 or 1 leaves the output untouched.
void FillManager::WriteResult(FillImage& output) {
  const int32_t w = PictureWidth(), h = PictureHeight(), p = m_nPaddedWidth;
  if (output.nFormat == 0)
    m_ColorConvert.ConvertPlanarRGBToBGRA32WithMask(output.pBuffer, output.nStride, m_stMask.pBuffer,
                                                    m_stMask.nStride, PlaneOrigin(0), PlaneOrigin(1), PlaneOrigin(2),
                                                    w, h, p);
  else if (output.nFormat == 1)
    m_ColorConvert.ConvertPlanarRGBToBGRA64WithMask(reinterpret_cast<uint16_t*>(output.pBuffer), output.nStride,
                                                    m_stMask.pBuffer, m_stMask.nStride, PlaneOrigin(0),
                                                    PlaneOrigin(1), PlaneOrigin(2), w, h, p);
}

// Works as WriteResult does, but through the row table. GetFillImageChunk has checked that the
// first PictureHeight() rows are not null, which covers the h rows handed on here.
void FillManager::WriteResultChunk(FillImageChunk& output) {
  const int32_t w = PictureWidth(), h = PictureHeight(), p = m_nPaddedWidth;
  if (output.nFormat == 0)
    m_ColorConvert.ConvertPlanarRGBToBGRA32ChunkWithMask(output.ppRows, m_stMask.pBuffer, m_stMask.nStride,
                                                         PlaneOrigin(0), PlaneOrigin(1), PlaneOrigin(2), w, h, p);
  else if (output.nFormat == 1)
    m_ColorConvert.ConvertPlanarRGBToBGRA64ChunkWithMask(reinterpret_cast<uint16_t* const*>(output.ppRows),
                                                         m_stMask.pBuffer, m_stMask.nStride, PlaneOrigin(0),
                                                         PlaneOrigin(1), PlaneOrigin(2), w, h, p);
}

// Labels and fills in passes, because a label has to fit in a byte with 0 and 255 reserved. With
// 600 regions the passes hold 254, 254 and 92, and `first` goes 0, 254, 508, 600. The unnamed
// parameter is the seed, which RunRequest has already given to the refinement.
void FillManager::ProcessImage(uint8_t* const planes[3], int32_t width, int32_t height, int32_t, uint64_t startTime) {
  const int32_t p = m_nPaddedWidth;
  std::vector<int32_t> labels;
  std::vector<FillRegion> regions;
  GetObjectLabel(m_pLabelMap, width, height, p, labels, regions);
  // A labelling pass holds at most 254 regions; the rest, still 255 in the
  // label map, are counted now and labelled by the passes after it.
  const int32_t total = int32_t(regions.size()) + CountRemainingRegions(m_pLabelMap, width, height, p);
  // Set before the first region is filled, because QueryProgress divides by it and reports 0 while
  // it is 0. GetExecutionTime also takes from it how many timing records to sum.
  m_nRegionNumber = total;
  int32_t first = 0;
  while (!regions.empty()) {
    FillRegions(regions, first, planes, width, height, startTime);
    first += int32_t(regions.size());
    regions.clear();
    if (first >= total) break;
    // The filled regions leave the label map; what stays is the next pass's
    // mask.
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = m_pLabelMap + int64_t(y) * p;
      for (int32_t x = 0; x < width; ++x) row[x] = row[x] == 255 ? 255 : 0;
    }
    GetObjectLabel(m_pLabelMap, width, height, p, labels, regions);
  }
}

// A label is unique within one pass only, so progress, the observer and the timing records go by
// k, which runs on across the passes.
void FillManager::FillRegions(std::vector<FillRegion>& regions, int32_t first, uint8_t* const planes[3],
                              int32_t width, int32_t height, uint64_t startTime) {
  for (size_t i = 0; i < regions.size(); ++i) {
    const int32_t k = first + int32_t(i);
    {
      // A progress query from another thread reads the refinement's count.
      PAutoLock lock(&m_ProgressLock);
      // Both changes must be seen together. With 4 regions, a finished region 1 reports (100 +
      // 100) / 4 = 50 percent; a query between the reset and the new index would see (100 + 0) / 4
      // = 25 and progress would jump back.
      m_Refinement.ResetProgress();
      m_nRegionIndex = k;
    }
    // A cancel is noticed here between regions. The loop goes on instead of stopping, so the
    // region index still runs to the end and each skipped region is marked as finished for
    // progress queries.
    if (m_bCancel) {
      m_Refinement.SetFillProgressFinish();
      continue;
    }
    // Called after the lock is released, so an observer may query progress without meeting a lock
    // this thread still holds. Cancelled regions are not reported.
    if (m_pRegionObserver) m_pRegionObserver(m_pRegionObserverContext, k);
    FillOneRegion(regions[i], k, planes, width, height, startTime);
  }
}

// The steps depend on each other: the region's own hole mask gives its thickness and area, these
// give the scale, the scale sizes the work buffers, and the downscale must fill those before
// InpaintRegion reads them.
void FillManager::FillOneRegion(FillRegion& region, int32_t k, uint8_t* const planes[3], int32_t width,
                                int32_t height, uint64_t startTime) {
  const int32_t p = m_nPaddedWidth;
  // m_Performance is used for the first kTimedRegions regions; later ones are filled in the same
  // way but not timed.
  if (k < kTimedRegions) m_Performance[k].Reset();
  // MarkRegion rewrites just the picture's pixels. Clearing the whole block also removes what the
  // previous region left in the margin and in the alignment columns.
  std::memset(m_pHoleMask, 0, size_t(p) * size_t(m_nPaddedHeight));
  uint8_t* hole = m_pHoleMask + int64_t(kPad) * p + kPad;
  const int64_t area = fillbuffers::MarkRegion(m_pLabelMap, hole, width, height, p, region.label);
  PadImage(m_pHoleMask, width, height, p, kPad);
  const int32_t thickness = CalculateDistance(hole, width, height, p);
  const double scale = WorkingScale(m_stFillParameter, thickness, width, height, area, m_fBorderMaskRatio);
  // A tiny scale still leaves a side of 1. For 1000 x 600 at 0.25 the work size is 250 x 150,
  // aligned to 256 x 160 before the padding is added.
  m_nWorkWidth = std::max(1, int32_t(std::nearbyint(width * scale)));
  m_nWorkHeight = std::max(1, int32_t(std::nearbyint(height * scale)));
  m_nWorkAlignedWidth = fillbuffers::Align16(m_nWorkWidth);
  m_nWorkAlignedHeight = fillbuffers::Align16(m_nWorkHeight);
  m_nWorkPaddedWidth = m_nWorkAlignedWidth + 2 * kPad;
  m_nWorkPaddedHeight = m_nWorkAlignedHeight + 2 * kPad;
  const uint64_t work = uint64_t(m_nWorkPaddedWidth) * uint64_t(m_nWorkPaddedHeight);
  // The scale differs between regions, so the work blocks are taken anew for each; TakeBlock first
  // gives back those of the previous region, and they do not pile up.
  fillbuffers::TakeBlock(m_pWorkHoleMask, work);
  fillbuffers::TakeBlock(m_pWorkExcludedSourceMap, work);
  for (uint8_t*& plane : m_pWorkPlane) fillbuffers::TakeBlock(plane, work);
  InitializeResizedBuffer(width, height, m_pHoleMask, m_pExcludedSourceMap, scale);
  // This is the time at which the Get call began, not the region's own start, so every region of a
  // request is measured from the same moment.
  m_Refinement.SetInitialTime(startTime);
  InpaintRegion(region, planes, width, height, scale);
  if (k < kTimedRegions) {
    int t[3] = {0, 0, 0};
    m_Refinement.GetExecutionTime(&t[0], &t[1], &t[2]);
    m_Performance[k].SetExecutionTime(EXECUTION_TIME_FIRST, t[0]);
    m_Performance[k].SetExecutionTime(EXECUTION_TIME_SECOND, t[1]);
    m_Performance[k].SetExecutionTime(EXECUTION_TIME_THIRD, t[2]);
  }
}

// In mode 0 the result is taken from the work planes and enlarged here. In mode 1 nothing is
// copied afterwards, so the full-size planes keep what the refinement left in them. Any other mode
// returns without touching the planes.
void FillManager::InpaintRegion(FillRegion& region, uint8_t* const planes[3], int32_t width, int32_t height,
                                double scale) {
  const int32_t mode = m_stFillParameter.nInpaintMode;
  if (mode != 0 && mode != 1) return;
  m_Refinement.HierarchicalInpaintImage(m_pPlane, width, height, m_nPaddedWidth, m_pHoleMask, m_pExcludedSourceMap,
                                        m_pWorkPlane, m_nWorkWidth, m_nWorkHeight, m_nWorkPaddedWidth,
                                        m_pWorkHoleMask, m_pWorkExcludedSourceMap, kPad, scale,
                                        &region, mode == 1);
  if (mode == 1) return;
  const int64_t workOrigin = int64_t(kPad) * m_nWorkPaddedWidth + kPad;
  // The resize covers the whole picture, not just the hole, so the planes no longer hold the exact
  // source pixels around it. The write-back gets the caller's mask for this reason among others,
  // and a later region is downscaled from these planes.
  for (int c = 0; c < 3; ++c)
    MultiScaleRefinement::ResizeImage(m_pWorkPlane[c] + workOrigin, m_nWorkWidth, m_nWorkHeight, m_nWorkPaddedWidth,
                                      planes[c], width, height, m_nPaddedWidth, IPPI_INTER_LANCZOS);
}

// Example: gradient 1, thickness 64 and 1,536,000 known pixels give s1 = 16 / 64 = 0.25 and s2 =
// sqrt(0.01) = 0.1, so s = 0.25. A border ratio of 0.75 makes r = 1 and s = 0.15, and the
// power-of-two option lowers that to 0.125.
double FillManager::WorkingScale(const FillInternalParameter& parameter, int32_t thickness, int32_t width,
                                 int32_t height, int64_t area, float borderRatio) {
  const float gradient = parameter.fScaleGradient * 16.0f;
  // A thickness below one layer (a region the distance map could not
  // measure) would divide by 0 or turn the scale negative.
  const double s1 = std::min(double(gradient) / double(std::max(thickness, 1)), 1.0);
  const float known = float(int64_t(width) * height - area);
  // A hole that covers the whole picture makes `known` 0; the float division then gives infinity
  // and the minimum turns it into 1. s2 stays above 0, which keeps the logarithm further down
  // finite.
  const double s2 = std::min(double(std::sqrt(15360.0f / known)), 1.0);
  double s = std::max(s1, s2);
  // This lower bound is applied before the border reduction, so the returned scale can still drop
  // to 0.6 / 12 = 0.05, or lower after rounding to a power of two.
  if (parameter.nFillAlgorithm == FILL_ALGORITHM_BOUNDED_SCALE) s = std::max(s, 1.0 / 12.0);
  // r is 0 up to a border ratio of 0.5 and rises to 1 at 0.75, which takes up to 40 percent off
  // the scale when much of the picture's edge is masked.
  const float r = std::min(std::max((borderRatio - 0.5f) * 4.0f, 0.0f), 1.0f);
  s = s * double(1.0f - 0.4f * r);
  if (parameter.bPowerOfTwoScale) {
    // Rounds down, so the scale does not grow: 0.3 has a logarithm of about -1.74, e = -2, and
    // becomes 0.25.
    const int e = int(std::floor(std::log(s) / std::log(2.0)));
    s = e == 0 ? 1.0 : std::ldexp(1.0, e);
  }
  return s;
}

// The mask is relabelled in place: ProcessImage passes the label map itself and afterwards finds
// each region by its label in it.
void FillManager::GetObjectLabel(uint8_t* mask, int32_t width, int32_t height, int32_t stride,
                                 std::vector<int32_t>& labels, std::vector<FillRegion>& regions) {
  m_RegionExplorer.FindConnectedRegion(regions, mask, width, height, stride);
  labels.clear();
  for (const FillRegion& region : regions) labels.push_back(region.label);
}

// Counts the regions that the first pass left at 255, without filling any. For 600 regions it sees
// 346 left, counts 254 and then 92, and returns 346.
int32_t FillManager::CountRemainingRegions(const uint8_t* labelMap, int32_t width, int32_t height, int32_t stride) {
  if (fillbuffers::CountSet(labelMap, width, height, stride) == 0) return 0;
  bool rest = false;
  for (int32_t y = 0; y < height && !rest; ++y) {
    const uint8_t* row = labelMap + int64_t(y) * stride;
    rest = std::find(row, row + width, uint8_t(255)) != row + width;
  }
  if (!rest) return 0;
  // The trial passes overwrite their map, so they run on a copy; FillRegions still needs the
  // labels in the original.
  fillbuffers::MaskCopy copy(labelMap, width, height, stride);
  uint8_t* map = copy.Data();
  int32_t count = 0;
  std::vector<FillRegion> regions;
  FillRegionExplorer explorer;
  for (;;) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = map + int64_t(y) * stride;
      for (int32_t x = 0; x < width; ++x) row[x] = row[x] == 255 ? 255 : 0;
    }
    if (fillbuffers::CountSet(map, width, height, stride) == 0) break;
    explorer.FindConnectedRegion(regions, map, width, height, stride);
    // Without this exit, a map whose remaining pixels yield no region would keep the loop running
    // forever.
    if (regions.empty()) break;
    count += int32_t(regions.size());
  }
  return count;
}

// Clears the outermost rows and columns of a copy, so a hole that touches the picture's edge also
// ends inside the map. The distances themselves are dropped; just their extremes count, and 12 and
// 1 give a thickness of 12. WorkingScale guards against results below 1.
int32_t FillManager::CalculateDistance(const uint8_t* mask, int32_t width, int32_t height, int32_t stride) {
  fillbuffers::MaskCopy copy(mask, width, height, stride);
  uint8_t* map = copy.Data();
  std::memset(map, 0, size_t(width));
  std::memset(map + int64_t(height - 1) * stride, 0, size_t(width));
  for (int32_t y = 1; y < height - 1; ++y) {
    map[int64_t(y) * stride] = 0;
    map[int64_t(y) * stride + width - 1] = 0;
  }
  m_Morphology.Initialize(width, height);
  int16_t* distance = nullptr;
  engutil::AutoAlignedMallocByManager<int16_t> hold(distance, uint64_t(height) * uint64_t(stride));
  int32_t upper = 0, lower = 0;
  m_Morphology.GradientMap(map, stride, distance, stride, &upper, &lower);
  return upper - lower + 1;
}

// The first and last rows are counted whole and the rows between add their two end pixels, so no
// corner counts twice: a 4 x 3 mask has 4 + 4 + 2 = 10 border pixels, equal to 2 * (4 + 3) - 4.
// For a 1 x 1 mask that divisor would be 0, hence the early return.
float FillManager::GetBorderMaskRatio() const {
  const int32_t w = m_stMask.nWidth, h = m_stMask.nHeight, stride = m_stMask.nStride;
  const uint8_t* mask = m_stMask.pBuffer;
  // Without an accepted mask the border would be read through null.
  if (!mask || 2 * (w + h) == 4) return 0.0f;
  int64_t count =
      fillbuffers::CountSet(mask, w, 1, stride) + fillbuffers::CountSet(mask + int64_t(h - 1) * stride, w, 1, stride);
  for (int32_t y = 1; y < h - 1; ++y) {
    const uint8_t* row = mask + int64_t(y) * stride;
    count += (row[0] != 0) + (row[w - 1] != 0);
  }
  return float(count) / float(2 * (w + h) - 4);
}

void FillManager::MaskPaddingMeanValue(uint8_t* const planes[3], const uint8_t* mask, int32_t width, int32_t height,
                                       int32_t stride, int32_t pad) {
  const int64_t origin = int64_t(pad) * stride + pad;
  // The box is half open and starts inside out, so the first set pixel fixes all four sides and an
  // empty mask leaves x1 <= x0.
  int32_t x0 = width, x1 = 0, y0 = height, y1 = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = mask + origin + int64_t(y) * stride;
    for (int32_t x = 0; x < width; ++x)
      if (row[x]) {
        x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
      }
  }
  // A mask without a set pixel has no box to pre-fill: its canvases would
  // have negative sides.
  if (x1 <= x0 || y1 <= y0) return;
  // Three pixels around the hole give the fill known colours to start from. Set columns 10 to 19
  // give x0 = 10 and x1 = 20, widened to 7 and 23, so bw = 16; at the picture's edge the margin is
  // cut.
  x0 = std::max(x0 - 3, 0), y0 = std::max(y0 - 3, 0);
  x1 = std::min(x1 + 3, width), y1 = std::min(y1 + 3, height);
  const int32_t bw = x1 - x0, bh = y1 - y0;
  // Each canvas is two boxes wide. The left half is zero and the right half holds the picture's
  // box, so an image row takes 2 * 4 * bw bytes and a mask row 2 * bw.
  uint8_t* maskCanvas = nullptr;
  uint8_t* imageCanvas = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> holdMask(maskCanvas, uint64_t(2) * bw * bh);
  engutil::AutoAlignedMallocByManager<uint8_t> holdImage(imageCanvas, uint64_t(8) * bw * bh);
  std::memset(maskCanvas, 0, size_t(2) * bw * bh);
  for (int32_t y = 0; y < bh; ++y) {
    std::memcpy(maskCanvas + int64_t(y) * 2 * bw + bw, mask + origin + int64_t(y0 + y) * stride + x0, size_t(bw));
    uint8_t* row = imageCanvas + int64_t(y) * 8 * bw;
    std::memset(row, 0, size_t(4) * bw);
    // Plane c goes into byte c of the pixel and is read back from byte c below, so the order of
    // the channels does not change on the way.
    for (int32_t x = 0; x < bw; ++x)
      for (int c = 0; c < 3; ++c) row[4 * (bw + x) + c] = planes[c][origin + int64_t(y0 + y) * stride + x0 + x];
  }
  ::CloneImage left{}, right{};
  left.rcPatch = RECT{0, 0, bw, bh};
  left.nStride = 8 * bw;
  left.ePixelFormat = PIXEL_FORMAT_8U;
  left.pBuffer = imageCanvas;
  // Both views share one canvas and its row step of 8 * bw; the right one differs by starting 4 *
  // bw bytes into the row.
  right = left;
  right.rcImage = RECT{0, 0, bw, bh};
  right.pBuffer = imageCanvas + 4 * bw;
  ::CloneMask region{};
  region.rcMask = RECT{0, 0, bw, bh};
  region.nStride = 2 * bw;
  region.pBuffer = maskCanvas + bw;
  m_MeanValueFill.SetImageSize(bw, bh);
  m_MeanValueFill.ProcessMeanValueFillBGRA(left, right, region, m_fBorderMaskRatio);
  m_MeanValueFill.ReleaseBuffer();
  // The whole box is copied back, its three-pixel margin included, not just the pixels under the
  // mask.
  for (int32_t y = 0; y < bh; ++y) {
    const uint8_t* row = imageCanvas + int64_t(y) * 8 * bw + 4 * bw;
    for (int32_t x = 0; x < bw; ++x)
      for (int c = 0; c < 3; ++c) planes[c][origin + int64_t(y0 + y) * stride + x0 + x] = row[4 * x + c];
  }
}

// InitializeBuffer calls this before the pre-fill and the padding, so the files show the planes as
// converted. If the folder cannot be made, for instance because it already exists, the dump is
// skipped and the fill goes on.
void FillManager::DumpSourceMask(uint8_t* const planes[3], const uint8_t* mask, int32_t width, int32_t height,
                                 int32_t) {
  char now[32] = {0};
  GetNowTimeString(now);
  char folder[64];
  std::snprintf(folder, sizeof folder, "./Temp_%s/", now);
  if (mkdir(folder, 0700) != 0) return;
  const int32_t step = m_nPaddedWidth;
  IplImage* headers[4];
  for (int c = 0; c < 4; ++c) {
    // These headers borrow the fill's own buffers and own no pixels. They must go through
    // cvReleaseImageHeader; cvReleaseImage, right for `merged`, would also try to free the planes.
    headers[c] = cvCreateImageHeader(cvSize(width, height), IPL_DEPTH_8U, 1);
    cvSetData(headers[c], c < 3 ? planes[c] : const_cast<uint8_t*>(mask), step);
  }
  IplImage* merged = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 3);
  cvMerge(headers[0], headers[1], headers[2], nullptr, merged);
  engutil::tq_cvSaveImage(merged, "%ssource.bmp", folder);
  engutil::tq_cvSaveImage(headers[3], "%ssource_mask.png", folder);
  cvReleaseImage(&merged);
  for (IplImage*& header : headers) cvReleaseImageHeader(&header);
}

// Needs the work sizes and work blocks that FillOneRegion has just set. It reads the full-size
// planes as they are now, so a region starts from what earlier regions left there.
void FillManager::InitializeResizedBuffer(int32_t width, int32_t height, uint8_t* holeMask, uint8_t* excludedSource,
                                          double scale) {
  m_Refinement.HierarchicalDownscaleToLow(m_pPlane, width, height, m_nPaddedWidth, holeMask, excludedSource,
                                          m_pWorkPlane, m_nWorkWidth, m_nWorkHeight, m_nWorkPaddedWidth,
                                          m_pWorkHoleMask, m_pWorkExcludedSourceMap, kPad, IPPI_INTER_SUPER, scale,
                                          MultiScaleRefinement::kNoLevelLimit);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
