#include "engutil/clone/MeanValueClone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engutil/core/Common.h"
#include "engutil/morphology/MorphologyTool.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

uint8_t subsample_mapping_table[256];

namespace {

void FillMappingTableOnce() {
  int32_t v = 255;
  int32_t run = 2;
  for (int32_t level = 255; v >= 0; --level, run *= 2)
    for (int32_t k = 0; k < run && v >= 0; ++k, --v) subsample_mapping_table[v] = uint8_t(std::max(level, 248));
}

int64_t RoundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

template <typename T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Per-contour arrays of one call; the worker copies share all but the scratch.
struct ContourArrays {
  std::vector<ContourInfo> infos;
  std::vector<void*> blocks;

  ContourArrays() = default;
  ContourArrays(const ContourArrays&) = delete;
  ContourArrays& operator=(const ContourArrays&) = delete;
  ~ContourArrays() {
    for (void* b : blocks) CloneFree(b);
  }
  template <typename T>
  T* Take(size_t count) {
    blocks.push_back(nullptr);
    blocks.back() = CloneAlloc(sizeof(T) * (count > 0 ? count : 1));
    return static_cast<T*>(blocks.back());
  }
};

}  // namespace

void FillSubsampleMappingTable() {
  static std::once_flag filled;
  std::call_once(filled, FillMappingTableOnce);
}

int32_t BuildSamplingLevels(const uint8_t* labels, int32_t width, int32_t height, int32_t stride, int32_t rows,
                            uint8_t* levels, PThreadPool* pool) {
  FillSubsampleMappingTable();
  const int32_t pw = width + 2, ph = height + 2;
  const size_t padBytes = size_t(pw) * size_t(ph);
  CloneBlock<uint8_t> first = CloneAllocBlock<uint8_t>(padBytes);
  CloneBlock<uint8_t> second = CloneAllocBlock<uint8_t>(padBytes);
  if (!first || !second) return -1;
  // Both maps have a one-pixel frame that counts as known.
  uint8_t* a = first.get();
  uint8_t* b = second.get();
  memset(a, 255, padBytes);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = labels + ptrdiff_t(y) * stride;
    uint8_t* out = a + ptrdiff_t(y + 1) * pw + 1;
    for (int32_t x = 0; x < width; ++x) out[x] = in[x] ? 0 : 255;
  }
  MorphologyTool tool;
  tool.SetThreadPool(pool);
  // A worker for every kMorphologyPixels pixels of the map: a patch's map
  // sweeps in less time than handing it to a worker takes.
  constexpr size_t kMorphologyPixels = size_t(1) << 18;
  tool.SetUsedThreadNumber(int32_t(std::min<size_t>(padBytes / kMorphologyPixels + 1, size_t(INT32_MAX))));
  tool.Initialize(pw, ph);
  // A pass that could not get its buffers leaves its map unfinished: no
  // levels rather than wrong ones.
  if (!tool.Dilate(a, pw, 1) || !tool.BoundGradient(a, pw, 1)) return -1;
  for (size_t k = 0; k < padBytes; ++k) b[k] = a[k] ? 255 : 0;
  if (!tool.BoundGradient(b, pw, 1)) return -1;

  memset(levels, 0, size_t(stride) * size_t(std::max(rows, height)));
  int32_t lowest = 256;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = labels + ptrdiff_t(y) * stride;
    const uint8_t* ra = a + ptrdiff_t(y + 1) * pw + 1;
    const uint8_t* rb = b + ptrdiff_t(y + 1) * pw + 1;
    uint8_t* out = levels + ptrdiff_t(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      if (!in[x]) continue;
      const uint8_t code = ra[x] > 1 ? subsample_mapping_table[ra[x]] : (rb[x] ? 248 : 247);
      out[x] = code;
      lowest = std::min<int32_t>(lowest, code);
    }
  }
  return lowest;
}

RECT GetProcessingRect(const RECT& r, const RECT& window, int64_t step) {
  const int64_t m = std::max<int64_t>(step, 1);
  const int64_t a1 = std::max<int64_t>(0, window.left - r.left - m);
  const int64_t a2 = std::max<int64_t>(0, window.right - r.left);
  const int64_t a3 = std::max<int64_t>(0, window.top - r.top - m);
  const int64_t a4 = std::max<int64_t>(0, window.bottom - r.top);
  RECT out;
  out.left = std::min(r.left + RoundUp(a1, m), r.right);
  out.right = std::max(std::min(r.right, r.left + RoundUp(a2, m) + 1), r.left);
  out.top = std::min(r.top + RoundUp(a3, m), r.bottom);
  out.bottom = std::max(std::min(r.bottom, r.top + RoundUp(a4, m) + 1), r.top);
  return out;
}

MeanValueClone::MeanValueClone(int32_t maxThreads) {
  const int32_t n = std::max(GetHardwareThreadCount(), 1);
  m_fnCreateWorkers(maxThreads <= 0 ? n : std::min(maxThreads, n));
}

MeanValueClone::MeanValueClone(WorkerCount workers) { m_fnCreateWorkers(std::max(workers.nCount, 1)); }

void MeanValueClone::m_fnCreateWorkers(int32_t count) {
  m_nThreadCount = count;
  m_pThreadParam.reset(new MeanValueCloneThreadParam[size_t(m_nThreadCount)]());
  m_pThreadShell.reset(new PThreadControlShell[size_t(m_nThreadCount)]);
  for (int32_t k = 0; k < m_nThreadCount; ++k) {
    m_pThreadParam[k].nIndex = k;
    m_pThreadParam[k].pOwner = this;
    m_pThreadShell[k].CreateThreadRun(&MeanValueClone::MeanValueCloneMultiCore, &m_pThreadParam[k]);
  }
  FillSubsampleMappingTable();
}

MeanValueClone::~MeanValueClone() {
  m_fnFreeMaps();
  // Shells first: their pools join the workers before the records they read go.
  m_pThreadShell.reset();
  m_pThreadParam.reset();
}

void MeanValueClone::SetImageSize(int32_t width, int32_t height) {
  m_nImageWidth = width;
  m_nImageHeight = height;
  ResetSimilarityMap();
}

void MeanValueClone::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t k = 0; k < m_nThreadCount; ++k) m_pThreadShell[k].SetThreadPool(pool);
}

void MeanValueClone::SetCloneInternalParameter(CloneInternalParameter parameter) { m_internalParameter = parameter; }

void MeanValueClone::SetSimilarityMap(const QvImage* map, QvRect rect, QvPoint offset) {
  m_pSimilarityMap = map;
  m_similarityRect = rect;
  m_similarityOffset = offset;
}

void MeanValueClone::ResetSimilarityMap() {
  m_pSimilarityMap = nullptr;
  m_similarityRect = QvRect{0, 0, 0, 0};
  m_similarityOffset = QvPoint{0, 0};
}

void MeanValueClone::m_fnFreeMaps() {
  CloneFree(m_pMaskMap);
  CloneFree(m_pLevelMap);
  CloneFree(m_pLevelMapCopy);
  CloneFree(m_pRegionRects);
  m_fnFreePlanes();
  m_pMaskMap = m_pLevelMap = m_pLevelMapCopy = nullptr;
  m_pRegionRects = nullptr;
}

void MeanValueClone::m_fnFreePlanes() {
  for (CloneBlock<float>& plane : m_planes) plane.reset();
  m_nPlaneCapacity = 0;
}

void MeanValueClone::ReleaseBuffer() { m_fnFreeMaps(); }

CloneChannels CloneChannels::Packed(const uint8_t* pixels, int32_t stride, ClonePixelFormat format) {
  return Interleaved(pixels, stride, format, 4);
}

CloneChannels CloneChannels::Interleaved(const uint8_t* pixels, int32_t stride, ClonePixelFormat format,
                                         int32_t samplesPerPixel) {
  uint8_t* p = const_cast<uint8_t*>(pixels);
  const int32_t bytes = CloneSampleBytes(format) == 2 ? 2 : 1;
  return CloneChannels{{p, p ? p + bytes : nullptr, p ? p + 2 * bytes : nullptr}, samplesPerPixel, stride, format, 2};
}

CloneChannels CloneChannels::Planar(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int32_t stride,
                                    ClonePixelFormat format) {
  return CloneChannels{
      {const_cast<uint8_t*>(red), const_cast<uint8_t*>(green), const_cast<uint8_t*>(blue)}, 1, stride, format, 0};
}

namespace {

inline int32_t ReadSample(const CloneChannels& c, int ch, int32_t x, int32_t y) {
  const uint8_t* row = c.pChannel[ch] + ptrdiff_t(y) * c.nStride;
  if (CloneSampleBytes(c.ePixelFormat) == 2) {
    uint16_t v;
    memcpy(&v, row + ptrdiff_t(x) * c.nPixelStep * 2, sizeof v);
    return v;
  }
  return row[ptrdiff_t(x) * c.nPixelStep];
}

bool SameSampleWidth(ClonePixelFormat a, ClonePixelFormat b) { return a == b && CloneSampleBytes(a) != 0; }

// lrint's value for a float: the conversion under the current rounding
// mode, into 64 bits (the same instruction the library's lrintf is on
// x86-64, where a NaN or a value beyond the range gives the lowest long).
inline long RoundToLong(float v) {
#if defined(__SSE2__) && defined(__x86_64__)
  return long(_mm_cvtss_si64(_mm_set_ss(v)));
#else
  return std::lrint(v);
#endif
}

// source + round(membrane), clamped, for the region's pixels of one row: one
// pass over the row, each pixel's three samples together (each sample reads
// only its own channel, so the order of the writes changes no value).
template <typename Sample>
void ComposeRow(const CloneChannels& source, const CloneChannels& target, const uint8_t* labels, uint8_t label,
                int32_t x0, int32_t width, int32_t y, int32_t dx, int32_t dy, const float* const planes[3],
                long maxValue) {
  const Sample* s[3];
  Sample* t[3];
  for (int ch = 0; ch < 3; ++ch) {
    s[ch] = reinterpret_cast<const Sample*>(source.pChannel[ch] + ptrdiff_t(y + dy) * source.nStride);
    t[ch] = reinterpret_cast<Sample*>(target.pChannel[ch] + ptrdiff_t(y) * target.nStride);
  }
  const ptrdiff_t sourceStep = source.nPixelStep, targetStep = target.nPixelStep;
  for (int32_t col = 0; col < width; ++col) {
    const int32_t x = x0 + col;
    if (labels[x] != label) continue;
    for (int ch = 0; ch < 3; ++ch) {
      const long value = long(s[ch][ptrdiff_t(x + dx) * sourceStep]) + RoundToLong(planes[ch][col]);
      t[ch][ptrdiff_t(x) * targetStep] = Sample(Clamp<long>(value, 0, maxValue));
    }
  }
}

}  // namespace

bool MeanValueClone::m_fnAccepts(const RECT& patch, ClonePixelFormat source, ClonePixelFormat target) const {
  // Mixed sample widths have no difference rule; sides beyond 16 bits would
  // wrap the contour points.
  // The library's own entries read four samples a pixel.
  if (!SameSampleWidth(source, target) || source > PIXEL_FORMAT_16U) return false;
  const int64_t w = patch.right - patch.left;
  const int64_t h = patch.bottom - patch.top;
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide;
}

bool MeanValueClone::ProcessMeanValueCloneBGRAInnerContour(CloneImage source, CloneImage target, CloneMask mask,
                                                           CloneBlendingMode mode) {
  if (!m_fnAccepts(target.rcPatch, source.ePixelFormat, target.ePixelFormat)) return false;
  MorphologyTool tool;
  tool.Initialize(int32_t(mask.rcMask.right - mask.rcMask.left), int32_t(mask.rcMask.bottom - mask.rcMask.top));
  // Without the inner contour the clone would blend over the mask's edge.
  if (!tool.Erode(mask.pBuffer, mask.nStride, 1)) return false;
  m_fnClone(target.rcPatch, target.rcImage, CloneChannels::Packed(source.pBuffer, source.nStride, source.ePixelFormat),
            CloneChannels::Packed(target.pBuffer, target.nStride, target.ePixelFormat), mask, mode);
  return true;
}

bool MeanValueClone::ProcessMeanValueCloneBGRA(CloneImage source, CloneImage target, CloneMask mask,
                                               CloneBlendingMode mode) {
  return ProcessMeanValueClone(target.rcPatch, target.rcImage,
                               CloneChannels::Packed(source.pBuffer, source.nStride, source.ePixelFormat),
                               CloneChannels::Packed(target.pBuffer, target.nStride, target.ePixelFormat), mask,
                               mode);
}

bool MeanValueClone::ProcessMeanValueClone(RECT patch, RECT image, const CloneChannels& source,
                                           const CloneChannels& target, CloneMask mask, CloneBlendingMode mode) {
  if (!m_fnAccepts(patch, source.ePixelFormat, target.ePixelFormat)) return false;
  m_fnClone(patch, image, source, target, mask, mode);
  return true;
}

void MeanValueClone::IsNewMask(const uint8_t* mask, int32_t width, int32_t height) {
  m_bMaskChanged = true;
  if (width != m_nRoiWidth || height != m_nRoiHeight || !m_pMaskMap || !m_pLevelMap || !m_pLevelMapCopy) return;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* a = m_pMaskMap + ptrdiff_t(y) * m_nAlignedWidth;
    const uint8_t* b = mask + ptrdiff_t(y) * m_nMaskStride;
    for (int32_t x = 0; x < width; ++x)
      if ((a[x] != 0) != (b[x] != 0)) return;
  }
  m_bMaskChanged = false;
}

void MeanValueClone::m_fnClone(const RECT& patch, const RECT& image, const CloneChannels& source,
                               const CloneChannels& target, const CloneMask& mask, CloneBlendingMode mode) {
  // One labelling gives at most 254 parts; the parts past them keep 255 in
  // the mask map and are cloned by further passes over a mask of just them:
  // a single pass would leave those spots of the mask unrepaired, with
  // nothing to tell the caller.
  CloneBlock<uint8_t> rest;
  CloneMask pass = mask;
  while (m_fnClonePass(patch, image, source, target, pass, mode) &&
         m_regions.size() >= size_t(ConnectedRegionExplorer::kMaxLabel)) {
    const size_t bytes = size_t(m_nAlignedWidth) * size_t(m_nRoiHeight);
    if (!rest) rest = CloneAllocBlock<uint8_t>(bytes);
    if (!rest) return;
    bool left = false;
    for (size_t k = 0; k < bytes; ++k) {
      rest.get()[k] = m_pMaskMap[k] == 255 ? 255 : 0;
      left = left || m_pMaskMap[k] == 255;
    }
    if (!left) return;
    pass.pBuffer = rest.get();
    pass.nStride = m_nAlignedWidth;
  }
}

bool MeanValueClone::m_fnClonePass(const RECT& p, const RECT& v, const CloneChannels& source,
                                   const CloneChannels& target, const CloneMask& mask, CloneBlendingMode mode) {
  // The change test steps this mask by its own stride: the previous call's
  // would read other rows of it (or past its end) and could take another
  // mask's regions for this one.
  m_nMaskStride = mask.nStride;
  IsNewMask(mask.pBuffer, int32_t(p.right - p.left), int32_t(p.bottom - p.top));
  m_nBlendingMode = mode;
  m_nRoiLeft = int32_t(p.left);
  m_nRoiTop = int32_t(p.top);
  m_nRoiWidth = int32_t(p.right - p.left);
  m_nRoiHeight = int32_t(p.bottom - p.top);
  m_nAlignedWidth = (m_nRoiWidth + 15) & ~15;
  m_nAlignedHeight = (m_nRoiHeight + 15) & ~15;
  m_nSourceStride = source.nStride;
  m_eSourceFormat = source.ePixelFormat;
  m_nTargetStride = target.nStride;
  m_eTargetFormat = target.ePixelFormat;
  m_nValidLeft = std::max(v.left, p.left) - p.left;
  m_nValidTop = std::max(v.top, p.top) - p.top;
  m_nValidRight = std::min(v.right, p.right) - p.left;
  m_nValidBottom = std::min(v.bottom, p.bottom) - p.top;
  if (!MaskPreProcess(mask.pBuffer)) return false;
  for (size_t i = 0; i < m_regions.size(); ++i) m_fnCloneRegion(m_regions[i], source, target, m_pRegionRects[i]);
  return true;
}

bool MeanValueClone::m_fnBuildRegionRects() {
  CloneFree(m_pRegionRects);
  m_pRegionRects = nullptr;
  m_pRegionRects = static_cast<RECT*>(CloneAlloc(sizeof(RECT) * std::max<size_t>(m_regions.size(), 1)));
  if (!m_pRegionRects) return false;
  const RECT window{m_nValidLeft, m_nValidTop, m_nValidRight, m_nValidBottom};
  for (size_t i = 0; i < m_regions.size(); ++i)
    m_pRegionRects[i] = GetProcessingRect(m_regions[i].rcBound, window, m_nSampleStep);
  return true;
}

bool MeanValueClone::MaskPreProcess(const uint8_t* mask) {
  const int32_t w = m_nRoiWidth, h = m_nRoiHeight, aw = m_nAlignedWidth;
  const size_t mapBytes = size_t(aw) * size_t(m_nAlignedHeight);
  if (!m_bMaskChanged) {
    memcpy(m_pLevelMap, m_pLevelMapCopy, mapBytes);
    return m_fnBuildRegionRects();
  }
  // Every map is null from here until it is whole: a failed allocation
  // leaves the next call a new mask.
  m_fnFreeMaps();
  m_regions.clear();
  m_pMaskMap = static_cast<uint8_t*>(CloneAlloc(mapBytes));
  if (!m_pMaskMap) return false;
  memset(m_pMaskMap, 0, mapBytes);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = mask + ptrdiff_t(y) * m_nMaskStride;
    uint8_t* out = m_pMaskMap + ptrdiff_t(y) * aw;
    for (int32_t x = 0; x < w; ++x) out[x] = in[x] ? 255 : 0;
  }
  ConnectedRegionExplorer explorer;
  explorer.FindConnectedRegion(m_regions, m_pMaskMap, w, h, aw, !settings::kCloneRingContours);
  if (m_regions.empty()) return false;

  CloneBlock<uint8_t> level = CloneAllocBlock<uint8_t>(mapBytes);
  CloneBlock<uint8_t> levelCopy = CloneAllocBlock<uint8_t>(mapBytes);
  const int32_t lowest =
      level && levelCopy ? BuildSamplingLevels(m_pMaskMap, w, h, aw, m_nAlignedHeight, level.get(), m_pThreadPool)
                         : -1;
  if (lowest < 0) {
    m_fnFreeMaps();
    m_regions.clear();
    return false;
  }
  memcpy(levelCopy.get(), level.get(), mapBytes);
  m_pLevelMap = level.release();
  m_pLevelMapCopy = levelCopy.release();
  m_nSampleStep = int32_t(1) << (255 - lowest);
  return m_fnBuildRegionRects();
}

std::vector<RECT> MeanValueClone::SplitRect(RECT rect) const {
  const int64_t x0 = rect.left, y0 = rect.top, x1 = rect.right, y1 = rect.bottom;
  if ((x1 - x0) * (y1 - y0) <= kMaxPieceArea) return {rect};
  // A clone without sampling levels has step 0, which the rounding would
  // divide by.
  const int64_t m = std::max(m_nSampleStep, 1);
  const int64_t xs = std::min(x0 + RoundUp((x1 - x0) / 2, m), x1);
  const int64_t ys = std::min(y0 + RoundUp((y1 - y0) / 2, m), y1);
  // Bands are inclusive of the split line on both sides, within the
  // rectangle: a split line on its far edge leaves the first band the whole
  // span and the second none.
  const int64_t xe = std::min(xs + 1, x1), ye = std::min(ys + 1, y1);
  std::vector<RECT> pieces;
  for (const RECT& piece : {RECT{x0, y0, xe, ye}, RECT{xs, y0, x1, ye}, RECT{x0, ys, xe, y1}, RECT{xs, ys, x1, y1}})
    if (piece.right > piece.left && piece.bottom > piece.top) pieces.push_back(piece);
  return pieces;
}

void MeanValueClone::GetValidContour(const ConnectedRegion& region, ContourInfo* contours) {
  for (size_t k = 0; k < region.vContours.size(); ++k)
    MarkBorderPoints(region.vContours[k], contours[k], m_nRoiLeft, m_nRoiTop, m_nImageWidth, m_nImageHeight);
}

void MeanValueClone::GetContourVector(const ConnectedRegion& region, ContourInfo* contours) {
  for (size_t k = 0; k < region.vContours.size(); ++k)
    SetContourPoints(region.vContours[k], contours[k], m_nRoiLeft, m_nRoiTop, m_nImageWidth, m_nImageHeight);
}

void MeanValueClone::GetSingleContourDifference(float* diff, const CloneChannels& source,
                                                const CloneChannels& target, int32_t x, int32_t y) {
  int32_t sum[3] = {0, 0, 0};
  int32_t count = 0;
  for (int32_t j = -1; j <= 1; ++j) {
    const int32_t yy = y + j;
    if (yy < 0 || yy >= m_nRoiHeight) continue;
    for (int32_t i = -1; i <= 1; ++i) {
      const int32_t xx = x + i;
      if (xx < 0 || xx >= m_nRoiWidth) continue;
      for (int c = 0; c < 3; ++c) sum[c] += ReadSample(target, c, xx, yy) - ReadSample(source, c, xx, yy);
      ++count;
    }
  }
  // A point outside the work area takes no position: 0 / 0 would put a NaN
  // into the membrane.
  for (int c = 0; c < 3; ++c) diff[c] = count ? float(sum[c]) / float(count) : 0.0f;
}

void MeanValueClone::GetContourDifferenceBGRA(const ConnectedRegion& region, ContourInfo* contours,
                                              const uint8_t* source, const uint8_t* target, int32_t dx,
                                              int32_t dy) {
  GetContourDifference(region, contours, CloneChannels::Packed(source, m_nSourceStride, m_eSourceFormat),
                       CloneChannels::Packed(target, m_nTargetStride, m_eTargetFormat), dx, dy);
}

void MeanValueClone::GetContourDifference(const ConnectedRegion& region, ContourInfo* contours,
                                          const CloneChannels& source, const CloneChannels& target, int32_t dx,
                                          int32_t dy) {
  // Mixed sample widths leave the arrays as they are: the region is then
  // not written.
  if (!SameSampleWidth(source.ePixelFormat, target.ePixelFormat)) return;
  const bool average = !settings::kCloneDifferenceAtPoint && CloneSampleBytes(source.ePixelFormat) == 1;
  for (size_t k = 0; k < region.vContours.size(); ++k) {
    ContourInfo& c = contours[k];
    for (int32_t i = 0; i < c.nPointCount; ++i) {
      float d[3] = {0, 0, 0};
      const int32_t x = c.pPoints[2 * i], y = c.pPoints[2 * i + 1];
      if (c.pValidFlags[i]) {
        if (average) {
          GetSingleContourDifference(d, source, target, x, y);
        } else {
          const int32_t sx = Clamp(x + dx, 0, m_nRoiWidth - 1), sy = Clamp(y + dy, 0, m_nRoiHeight - 1);
          for (int ch = 0; ch < 3; ++ch) d[ch] = float(ReadSample(target, ch, x, y) - ReadSample(source, ch, sx, sy));
        }
      }
      c.pDiffBlue[i] = d[0];
      c.pDiffGreen[i] = d[1];
      c.pDiffRed[i] = d[2];
    }
  }
}

void MeanValueClone::GetContourConfidence(const ConnectedRegion& region, ContourInfo* contours) {
  if constexpr (settings::kCloneSigmaConfidence) {
    for (size_t k = 0; k < region.vContours.size(); ++k)
      GetContourDeviationConfidence(contours[k], m_internalParameter.bContourConfidence);
    return;
  }
  for (size_t k = 0; k < region.vContours.size(); ++k) {
    ContourInfo& c = contours[k];
    for (int32_t i = 0; i < c.nPointCount; ++i) {
      float conf = 0.0f;
      if (c.pValidFlags[i]) {
        const float s = std::fabs(c.pDiffBlue[i]) + std::fabs(c.pDiffGreen[i]) + std::fabs(c.pDiffRed[i]);
        if (s <= 90.0f)
          conf = 1.0f;
        else if (s <= 340.0f)
          conf = std::sqrt((340.0f - s) * 0.004f);
        else if (s <= 500.0f)
          conf = 0.0001f;
        if (m_pSimilarityMap) {
          const int32_t x = c.pPoints[2 * i], y = c.pPoints[2 * i + 1];
          const QvRect& r = m_similarityRect;
          if (x < r.x || x >= r.x + r.width || y < r.y || y >= r.y + r.height) {
            conf = 0.0f;
          } else {
            const unsigned char* p = m_pSimilarityMap->imageData +
                                     ptrdiff_t(y + m_similarityOffset.y) * m_pSimilarityMap->rowStride +
                                     ptrdiff_t(x + m_similarityOffset.x) * m_pSimilarityMap->channels;
            const float v = float(*p) / 255.0f;
            if (v < 0.6f) conf *= std::sqrt(v / 0.6f);
          }
        }
      }
      c.pConfidence[i] = conf;
    }
  }
}


void MeanValueClone::GetContourLuminanceBGRA(const ConnectedRegion& region, ContourInfo* contours,
                                             const uint8_t* target) {
  GetContourLuminance(region, contours, CloneChannels::Packed(target, m_nTargetStride, m_eTargetFormat));
}

void MeanValueClone::GetContourLuminance(const ConnectedRegion& region, ContourInfo* contours,
                                         const CloneChannels& target) {
  const int shift = CloneSampleBytes(target.ePixelFormat) == 2 ? 8 : 0;
  const int red = target.nRedChannel, blue = 2 - target.nRedChannel;
  for (size_t k = 0; k < region.vContours.size(); ++k) {
    ContourInfo& c = contours[k];
    for (int32_t i = 0; i < c.nPointCount; ++i) {
      c.pLuminance[i] = 0;
      if (!c.pValidFlags[i]) continue;
      const int32_t x = c.pPoints[2 * i], y = c.pPoints[2 * i + 1];
      const float r = float(ReadSample(target, red, x, y) >> shift);
      const float g = float(ReadSample(target, 1, x, y) >> shift);
      const float b = float(ReadSample(target, blue, x, y) >> shift);
      const float lum = std::nearbyint(0.299f * r + 0.587f * g + 0.114f * b);
      c.pLuminance[i] = uint8_t(Clamp(lum, 0.0f, 255.0f));
    }
  }
}

void MeanValueClone::GetContourEyeBagConfidence(const ConnectedRegion& region, ContourInfo* contours) {
  for (size_t k = 0; k < region.vContours.size(); ++k) {
    ContourInfo& c = contours[k];
    float weight = 0.0f, sum = 0.0f, lowest = 256.0f;
    for (int32_t i = 0; i < c.nPointCount; ++i) {
      if (!c.pValidFlags[i]) continue;
      weight += c.pConfidence[i];
      sum += float(c.pLuminance[i]) * c.pConfidence[i];
      lowest = std::min(lowest, float(c.pLuminance[i]));
    }
    if (weight == 0.0f) continue;
    const float mean = sum / weight;
    if (mean == lowest) {
      if constexpr (settings::kCloneLuminanceEachContour)
        continue;
      else
        return;
    }
    for (int32_t i = 0; i < c.nPointCount; ++i) {
      const float lum = float(c.pLuminance[i]);
      if (c.pValidFlags[i] && lum < mean) c.pConfidence[i] *= 0.4f + 0.6f * (lum - lowest) / (mean - lowest);
    }
  }
}

int32_t MeanValueClone::m_fnWorkersFor(int32_t phase, int32_t step) const {
  // Waking a worker and waiting for it costs tens of microseconds, as much
  // as a small level's rows take on one: a run takes as many workers as it
  // has about kRunSamples samples of work for each. A grid row's evaluation
  // (phase 1) weighs each of its samples against every contour point; the
  // interpolations (phases 2 and 3) are a few operations a sample.
  constexpr int64_t kRunSamples = 16384, kInterpolationShare = 8;
  const MeanValueCloneThreadParam& p = m_pThreadParam[0];
  const int64_t rows = step > 1 ? (int64_t(p.nHeight) + step - 1) / step : int64_t(p.nHeight);
  int64_t samples = rows * int64_t(std::max(p.nWidth, 0));
  if (phase != 1) samples /= kInterpolationShare;
  return int32_t(std::clamp<int64_t>(samples / kRunSamples, 1, m_nThreadCount));
}

void MeanValueClone::m_fnRunWorkers(int32_t phase, int32_t step, int32_t code) {
  m_nWorkerPhase = phase;
  m_nActiveWorkers = m_fnWorkersFor(phase, step);
  for (int32_t k = 0; k < m_nActiveWorkers; ++k) {
    m_pThreadParam[k].nStep = step;
    m_pThreadParam[k].nLevelCode = code;
  }
  // Each worker takes every m_nActiveWorkers-th grid row of the level, and
  // no run writes what another of its rows reads, so the planes come out the
  // same whoever works on a row. A run of one worker stays on the calling
  // thread.
  if (m_nActiveWorkers == 1) {
    MeanValueCloneMultiCore(&m_pThreadParam[0]);
    return;
  }
  for (int32_t k = 0; k < m_nActiveWorkers; ++k) m_pThreadShell[k].SignalBegin();
  for (int32_t k = 0; k < m_nActiveWorkers; ++k)
    if (m_pThreadShell[k].WaitComplete(-1) != 0) m_bWorkersFailed = true;
}

void MeanValueClone::m_fnSetWork(const ConnectedRegion& region, RECT rect, float* planes[3], int32_t width,
                                 int32_t height, int32_t alignedWidth) {
  for (int32_t k = 0; k < m_nThreadCount; ++k) {
    MeanValueCloneThreadParam& p = m_pThreadParam[k];
    for (int ch = 0; ch < 3; ++ch) p.pPlane[ch] = planes[ch];
    p.nWidth = width;
    p.nHeight = height;
    p.nAlignedWidth = alignedWidth;
    p.rect = rect;
    p.pRegion = &region;
  }
}

void MeanValueClone::SubsampleSummand(const ConnectedRegion& region, ContourInfo* contours, RECT rect,
                                      float* planes[3], int32_t width, int32_t height, int32_t alignedWidth) {
  // A ring point off the picture's frame was moved out of the picture: it
  // stands for no pixel of the patch.
  SeedContourSamples(contours, region.vContours.size(), rect, m_pLevelMap, m_nAlignedWidth, planes, alignedWidth,
                     settings::kCloneRingContours);
  m_fnSetWork(region, rect, planes, width, height, alignedWidth);
  // One run per level: a grid point a finer level has marked must be seen
  // as marked by the coarser one, and a row shared by two levels must not
  // be read and written by two workers at once.
  for (int32_t step = 1, code = 255; step <= m_nSampleStep; step *= 2, --code) m_fnRunWorkers(1, step, code);
}

void MeanValueClone::UpsampleSummand(const ConnectedRegion& region, RECT rect, float* planes[3], int32_t width,
                                     int32_t height, int32_t alignedWidth) {
  if (m_nSampleStep < 2) return;
  m_fnSetWork(region, rect, planes, width, height, alignedWidth);
  m_fnRunWorkers(2, 0, 0);
  // A coarse level's rows between its grid rows end on finer grid rows, so
  // the coarse levels are filled first.
  int32_t code = 255;
  for (int32_t step = m_nSampleStep; step > 1; step /= 2) --code;
  for (int32_t step = m_nSampleStep; step > 1; step /= 2, ++code) m_fnRunWorkers(3, step, code);
}

namespace {

MembraneBlock BlockOf(const MeanValueCloneThreadParam& param, const uint8_t* labels, uint8_t* levels,
                      int32_t mapStride) {
  return MembraneBlock{{param.pPlane[0], param.pPlane[1], param.pPlane[2]},
                       param.nAlignedWidth,
                       labels,
                       levels,
                       mapStride,
                       param.rect,
                       int32_t(param.pRegion->nLabel)};
}

}  // namespace

void MeanValueClone::m_fnEvaluateRows(MeanValueCloneThreadParam& param) {
  MembraneOptions options;
  if (!m_terms.Empty()) options.pTerms = &m_terms;
  EvaluateBlockRows(BlockOf(param, m_pMaskMap, m_pLevelMap, m_nAlignedWidth), param.nIndex, m_nActiveWorkers,
                    param.nStep, param.nLevelCode, int32_t(param.pRegion->vContours.size()), param.pContours,
                    m_nBlendingMode, options);
}

void MeanValueClone::m_fnInterpolateRows(MeanValueCloneThreadParam& param) {
  InterpolateBlockRows(BlockOf(param, m_pMaskMap, m_pLevelMap, m_nAlignedWidth), param.nIndex, m_nActiveWorkers,
                       m_nSampleStep);
}

void MeanValueClone::m_fnInterpolateColumns(MeanValueCloneThreadParam& param) {
  InterpolateBlockColumns(BlockOf(param, m_pMaskMap, m_pLevelMap, m_nAlignedWidth), param.nIndex, m_nActiveWorkers,
                          param.nStep, param.nLevelCode);
}

void* MeanValueClone::MeanValueCloneMultiCore(void* param) {
  MeanValueCloneThreadParam* p = static_cast<MeanValueCloneThreadParam*>(param);
  if (!p || !p->pOwner) return nullptr;
  switch (p->pOwner->m_nWorkerPhase) {
    case 1: p->pOwner->m_fnEvaluateRows(*p); break;
    case 2: p->pOwner->m_fnInterpolateRows(*p); break;
    case 3: p->pOwner->m_fnInterpolateColumns(*p); break;
    default: break;
  }
  return nullptr;
}

void MeanValueClone::AddSummandBGRA(const ConnectedRegion& region, const uint8_t* source, uint8_t* target,
                                    int32_t dx, int32_t dy, RECT rect, float* planes[3], int32_t width,
                                    int32_t height, int32_t alignedWidth) {
  AddSummand(region, CloneChannels::Packed(source, m_nSourceStride, m_eSourceFormat),
             CloneChannels::Packed(target, m_nTargetStride, m_eTargetFormat), dx, dy, rect, planes, width, height,
             alignedWidth);
}

void MeanValueClone::AddSummand(const ConnectedRegion& region, const CloneChannels& source,
                                const CloneChannels& target, int32_t dx, int32_t dy, RECT rect, float* planes[3],
                                int32_t width, int32_t height, int32_t alignedWidth) {
  if (!SameSampleWidth(source.ePixelFormat, target.ePixelFormat)) return;
  const bool eight = CloneSampleBytes(target.ePixelFormat) == 1;
  const uint8_t label = uint8_t(region.nLabel);
  const int32_t x0 = int32_t(rect.left);
  for (int32_t row = 0; row < height; ++row) {
    const int32_t y = int32_t(rect.top) + row;
    const uint8_t* labels = m_pMaskMap + ptrdiff_t(y) * m_nAlignedWidth;
    const ptrdiff_t at = ptrdiff_t(row) * alignedWidth;
    const float* const rowPlanes[3] = {planes[0] + at, planes[1] + at, planes[2] + at};
    if (eight)
      ComposeRow<uint8_t>(source, target, labels, label, x0, width, y, dx, dy, rowPlanes, 255);
    else
      ComposeRow<uint16_t>(source, target, labels, label, x0, width, y, dx, dy, rowPlanes, 65535);
  }
}

void MeanValueClone::ProcessSummandBGRA(const ConnectedRegion& region, ContourInfo* contours, RECT rect,
                                        const uint8_t* source, uint8_t* target, int32_t dx, int32_t dy) {
  ProcessSummand(region, contours, rect, CloneChannels::Packed(source, m_nSourceStride, m_eSourceFormat),
                 CloneChannels::Packed(target, m_nTargetStride, m_eTargetFormat), dx, dy);
}

void MeanValueClone::ProcessSummand(const ConnectedRegion& region, ContourInfo* contours, RECT rect,
                                    const CloneChannels& source, const CloneChannels& target, int32_t dx,
                                    int32_t dy) {
  const int32_t w = int32_t(rect.right - rect.left), h = int32_t(rect.bottom - rect.top);
  // An empty or inverted rectangle would ask for planes of a wrapped count.
  if (w <= 0 || h <= 0) return;
  const int32_t aw = (w + 15) & ~15;
  const size_t count = size_t(aw) * size_t(h);
  // The pieces of one region take turns in one set of planes (grown when a
  // piece needs more), cleared for each piece; a call outside a region's
  // clone gives its planes back when it ends.
  if (count > m_nPlaneCapacity) {
    m_fnFreePlanes();
    for (int ch = 0; ch < 3; ++ch) {
      m_planes[ch] = CloneAllocBlock<float>(count);
      // Without its planes the membrane cannot be had: the piece keeps its
      // pixels rather than be painted from unwritten memory.
      if (!m_planes[ch]) {
        m_fnFreePlanes();
        return;
      }
    }
    m_nPlaneCapacity = count;
  }
  for (int ch = 0; ch < 3; ++ch) memset(m_planes[ch].get(), 0, count * sizeof(float));
  float* planes[3] = {m_planes[0].get(), m_planes[1].get(), m_planes[2].get()};
  m_bWorkersFailed = false;
  SubsampleSummand(region, contours, rect, planes, w, h, aw);
  UpsampleSummand(region, rect, planes, w, h, aw);
  // A membrane with rows no worker computed would paint them in.
  if (!m_bWorkersFailed) AddSummand(region, source, target, dx, dy, rect, planes, w, h, aw);
  if (!m_bRegionPlanes) m_fnFreePlanes();
}

void MeanValueClone::SingleRegionCloneBGRA(const ConnectedRegion& region, const uint8_t* source, uint8_t* target,
                                           RECT rect, int32_t dx, int32_t dy) {
  SingleRegionClone(region, CloneChannels::Packed(source, m_nSourceStride, m_eSourceFormat),
                    CloneChannels::Packed(target, m_nTargetStride, m_eTargetFormat), rect, dx, dy);
}

void MeanValueClone::m_fnCloneRegion(const ConnectedRegion& region, const CloneChannels& source,
                                     const CloneChannels& target, const RECT& rect) {
  SingleRegionClone(region, source, target, rect, 0, 0);
}

void MeanValueClone::SingleRegionClone(const ConnectedRegion& region, const CloneChannels& source,
                                       const CloneChannels& target, RECT rect, int32_t dx, int32_t dy) {
  const bool eyeBag = m_nBlendingMode == BLENDING_EYE_BAG_PREVIEW || m_nBlendingMode == BLENDING_EYE_BAG_PRODUCTION;
  m_fnCloneRegionWith(region, source, target, rect, dx, dy, [&](ContourInfo* contours) {
    GetValidContour(region, contours);
    GetContourVector(region, contours);
    GetContourDifference(region, contours, source, target, dx, dy);
    GetContourConfidence(region, contours);
    if (eyeBag) {
      GetContourLuminance(region, contours, target);
      GetContourEyeBagConfidence(region, contours);
    }
  });
}

void MeanValueClone::m_fnCloneRegionWith(const ConnectedRegion& region, const CloneChannels& source,
                                         const CloneChannels& target, RECT rect, int32_t dx, int32_t dy,
                                         const std::function<void(ContourInfo*)>& steps) {
  // Without contours (their tracing ran out of memory) nothing is known
  // about the surroundings.
  if (!SameSampleWidth(source.ePixelFormat, target.ePixelFormat) || region.vContours.empty()) return;
  const size_t contourCount = region.vContours.size();
  const bool exact = m_nBlendingMode == BLENDING_PRODUCTION || m_nBlendingMode == BLENDING_EYE_BAG_PRODUCTION;
  ContourArrays shared;
  shared.infos.resize(contourCount);
  bool ok = true;
  for (size_t k = 0; k < contourCount; ++k) {
    const size_t n = region.vContours[k].size();
    ContourInfo& c = shared.infos[k];
    c = ContourInfo{};
    c.nPointCount = int32_t(n);
    c.pDiffBlue = shared.Take<float>(n);
    c.pDiffGreen = shared.Take<float>(n);
    c.pDiffRed = shared.Take<float>(n);
    c.pPoints = shared.Take<int16_t>(2 * n);
    c.pNextPoints = shared.Take<int16_t>(2 * n);
    c.pValidFlags = shared.Take<uint8_t>(n);
    c.pConfidence = shared.Take<float>(n);
    c.pLuminance = shared.Take<uint8_t>(n);
    ok = ok && c.pDiffBlue && c.pDiffGreen && c.pDiffRed && c.pPoints && c.pNextPoints && c.pValidFlags &&
         c.pConfidence && c.pLuminance;
  }
  // The work orders never keep pointers into arrays this call frees, also
  // when an allocation throws.
  struct ForgetContours {
    MeanValueClone* owner;
    ~ForgetContours() {
      for (int32_t t = 0; t < owner->m_nThreadCount; ++t) owner->m_pThreadParam[t].pContours = nullptr;
    }
  } forget{this};
  std::vector<ContourArrays> perThread(static_cast<size_t>(m_nThreadCount));
  for (int32_t t = 0; t < m_nThreadCount && ok; ++t) {
    ContourArrays& mine = perThread[size_t(t)];
    mine.infos = shared.infos;
    if (exact) {
      for (ContourInfo& c : mine.infos) {
        const size_t n = size_t(c.nPointCount) + 1;
        c.pDistance = mine.Take<float>(n);
        c.pInverseDistance = mine.Take<float>(n);
        c.pHalfAngleTan = mine.Take<float>(n);
        ok = ok && c.pDistance && c.pInverseDistance && c.pHalfAngleTan;
      }
    }
    m_pThreadParam[t].pContours = mine.infos.data();
  }
  // A contour array that could not be had would be read through null: the
  // region is skipped and its pixels stay as they are.
  if (!ok) return;
  ContourInfo* contours = shared.infos.data();
  steps(contours);
  // The region's contour terms and membrane planes go with it.
  struct ForgetRegion {
    MeanValueClone& clone;
    ~ForgetRegion() {
      clone.m_terms.Clear();
      clone.m_bRegionPlanes = false;
      clone.m_fnFreePlanes();
    }
  } forgetRegion{*this};
  m_bRegionPlanes = true;
  if (!exact) m_terms.Build(contours, contourCount);
  for (const RECT& piece : SplitRect(rect)) ProcessSummand(region, contours, piece, source, target, dx, dy);
}

QvImage* MeanValueClone::CreateConfidenceDebugImage(const ContourInfo& contour) {
  QvImage* image = qvCreateImage(QvSize{m_nImageWidth, m_nImageHeight}, 8, 3);
  if (!image) return nullptr;
  for (int32_t y = 0; y < image->height; ++y) memset(image->imageData + ptrdiff_t(y) * image->rowStride, 0, size_t(image->width) * 3);
  for (int32_t i = 0; i < contour.nPointCount; ++i) {
    if (!contour.pValidFlags[i]) continue;
    const int32_t x = contour.pPoints[2 * i], y = contour.pPoints[2 * i + 1];
    // Work-area points of a work area larger than the picture would be
    // written past the image.
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) continue;
    const float c = contour.pConfidence[i];
    const float green = c <= 0.5f ? 2.0f * c * 255.0f : 255.0f;
    const float red = c <= 0.5f ? 255.0f : (1.0f - c) * 510.0f;
    unsigned char* p = image->imageData + ptrdiff_t(y) * image->rowStride + ptrdiff_t(x) * 3;
    p[0] = 0;
    p[1] = uint8_t(Clamp(std::nearbyint(green), 0.0f, 255.0f));
    p[2] = uint8_t(Clamp(std::nearbyint(red), 0.0f, 255.0f));
  }
  return image;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
