// The version-4 fill manager's own operations: the picture and mask
// checks, one fill region by region at a reduced size, cancel, labelling,
// resizing and the worker pool.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "platform/ImagePrimitives.h"
#include "photo/fill/FillManager.h"
#include "photo/fill/FillManagerBuffers.h"
#include "photo/fill/MeanValueFill.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// A block of the memory manager given back when the holder ends.
class Scratch {
 public:
  explicit Scratch(uint64_t bytes) { fillbuffers::TakeBlock(m_pData, bytes); }
  ~Scratch() { fillbuffers::GiveBack(m_pData); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  uint8_t* Data() const { return m_pData; }

 private:
  uint8_t* m_pData = nullptr;
};

void CopyRows(const uint8_t* source, int32_t sourceStride, uint8_t* target, int32_t targetStride, int32_t width,
              int32_t height) {
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(target + int64_t(y) * targetStride, source + int64_t(y) * sourceStride, size_t(width));
}

// One 8-bit plane copied (equal sizes) or resampled with `interpolation`;
// a work-buffer size the library refuses leaves the target as it was.
void Resample(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourceStride, uint8_t* target, int32_t tw,
              int32_t th, int32_t targetStride, int interpolation) {
  if (sw == tw && sh == th) return CopyRows(source, sourceStride, target, targetStride, tw, th);
  const IppiRect from{0, 0, sw, sh}, to{0, 0, tw, th};
  int bytes = 0;
  if (ippiResizeGetBufSize(from, to, 1, interpolation, &bytes) != ippStsNoErr) return;
  Scratch work(uint64_t(std::max(bytes, 1)));
  ippiResizeSqrPixel_8u_C1R(source, IppiSize{sw, sh}, sourceStride, from, target, targetStride, to,
                            double(tw) / double(sw), double(th) / double(sh), 0.0, 0.0, interpolation, work.Data());
}

}  // namespace

// ---- construction and the pool ----

FillManager::FillManager() {
  for (PerformanceMeasure& measure : m_Performance) measure.Reset();
  InitlializeThreadPool();
}

FillManager::~FillManager() { ReleaseBuffer(); }

void FillManager::InitlializeThreadPool() {
  if (m_threadPool.m_nThreadCount > 0) return;
  m_threadPool.CreateThread(0, 0);
  m_Morphology.SetThreadPool(&m_threadPool);
  Refinement().SetThreadPool(&m_threadPool);
}

void FillManager::SetRefinement(FillRefinement* refinement) {
  m_Refinement.Set(refinement);
  Refinement().SetThreadPool(&m_threadPool);
  Refinement().SetFillInternalParameter(m_stFillParameter);
}

// ---- picture and mask ----

bool FillManager::SetFillImage(FillImage image) {
  AmbrelLog("FillManager::SetFillImage FillImage(image width:%d, height:%d, stride:%d, format:%d, buffer:0x%08X)",
            image.nWidth, image.nHeight, image.nStride, image.nFormat, fillbuffers::LogAddress(image.pBuffer));
  if (!fillbuffers::SideValid(image.nWidth) || !fillbuffers::SideValid(image.nHeight) ||
      !fillbuffers::RowsWalkable(image)) {
    m_stImage = FillImage{};
    m_nAlignedWidth = m_nAlignedHeight = 0;
    AmbrelLog("FillManager::SetFillImage invalid!");
    return false;
  }
  m_stImage = image;
  m_nAlignedWidth = fillbuffers::Align16(image.nWidth);
  m_nAlignedHeight = fillbuffers::Align16(image.nHeight);
  m_stMask = FillMask{};
  return true;
}

bool FillManager::SetFillMask(FillMask mask) {
  AmbrelLog("FillManager::SetFillMask(mask width:%d, height:%d, stride:%d, buffer:0x%08X)", mask.nWidth, mask.nHeight,
            mask.nStride, fillbuffers::LogAddress(mask.pBuffer));
  m_stMask = FillMask{};
  if (!fillbuffers::SideValid(mask.nWidth) || !fillbuffers::SideValid(mask.nHeight) ||
      !fillbuffers::RowsWalkable(mask)) {
    AmbrelLog("FillManager::SetFillMask invalid!");
    return false;
  }
  if (mask.nWidth != m_stImage.nWidth || mask.nHeight != m_stImage.nHeight) {
    AmbrelLog("FillManager::SetFillMask invalid with source!");
    return false;
  }
  const int64_t count = CalculateMaskArea(mask.pBuffer, mask.nWidth, mask.nHeight, mask.nStride);
  const int64_t dilated = CalculateDilatedMaskArea(mask.pBuffer, mask.nWidth, mask.nHeight, mask.nStride);
  const int64_t total = int64_t(m_stImage.nWidth) * m_stImage.nHeight;
  if (count == 0 || count >= total || dilated >= total) {
    AmbrelLog("FillManager::SetFillMask invalid mask area!");
    return false;
  }
  m_stMask = mask;
  m_nRegionNumber = 0;
  m_nRegionIndex = 0;
  return true;
}

void FillManager::CancelFillProcess() {
  m_bCancel = true;
  Refinement().CancelFillProcess();
}

// ---- one fill ----

// An output the result can be written into: at least the picture's size,
// rows that hold the picture's width (else the writing would run past the
// caller's buffer). An output of a format the fill does not write is only
// held to the size.
bool FillManager::OutputFits(const FillImage& output) const {
  const int32_t bytes = fillbuffers::PixelBytes(output.nFormat);
  return output.nWidth >= m_stImage.nWidth && output.nHeight >= m_stImage.nHeight &&
         (bytes == 0 || engutil::StrideHoldsRow(m_stImage.nWidth, bytes, output.nStride));
}

bool FillManager::GetFillImage(FillImage& output, int32_t seed, int32_t& suggested) {
  m_bCancel = false;
  Refinement().ResetCancelState();
  AmbrelLog("FillManager::GetFillImage FillImage(width:%d, height:%d, stride:%d, format:%d, seed:%d)",
            output.nWidth, output.nHeight, output.nStride, output.nFormat, seed);
  // Besides a missing picture, mask or output: an output smaller than the
  // picture (the result is written at the picture's size), settings this
  // version does not have, and a picture of no known format: this version's
  // conversion reads every picture but a 16-bit one as 8-bit BGRA rows, past
  // the buffer of a picture whose stride was never held to them.
  const FillInternalParameter& param = m_stFillParameter;
  if (!m_stImage.pBuffer || !m_stMask.pBuffer || !output.pBuffer || !OutputFits(output) ||
      fillbuffers::PixelBytes(m_stImage.nFormat) == 0 || param.nColorModel < 0 || param.nColorModel > 2 ||
      (param.nInpaintMode != 0 && param.nInpaintMode != 1)) {
    AmbrelLog("FillManager::GetFillImage invalid!");
    return false;
  }
  const int32_t w = m_stImage.nWidth, h = m_stImage.nHeight;
  const int32_t dilated = CalculateDilatedMaskArea(m_stMask.pBuffer, w, h, m_stMask.nStride);
  suggested = CheckMemoryAllocation(w, h, dilated);
  if (int64_t(suggested) != int64_t(w) * h) {
    AmbrelLog("FillManager::GetFillImage memory allocation fail!");
    return false;
  }
  suggested = int32_t(double(w) * double(h) * 0.9);
  Refinement().SetFillSeed(seed);
  const int32_t r = seed % 3;
  if (r >= 0) m_stFillParameter.eFillAlgorithm = r;
  Refinement().SetFillAlgorithm(m_stFillParameter.eFillAlgorithm);
  m_nPaddedWidth = m_nAlignedWidth + 2 * kPad;
  m_nPaddedHeight = m_nAlignedHeight + 2 * kPad;
  InitializeBuffer();
  std::vector<int32_t> labels;
  std::vector<FillRegion> regions;
  GetObjectLabel(m_pLabelMap, w, h, m_nPaddedWidth, labels, regions);
  // One labelling holds 254 regions; the rest, still 255 in the label map,
  // are counted now and labelled by the passes after it.
  const int32_t total = int32_t(regions.size()) + CountRemainingRegions(m_pLabelMap, w, h, m_nPaddedWidth);
  m_nRegionNumber = total;
  for (int32_t first = 0; !regions.empty() && !m_bCancel;) {
    FillRegions(regions, first);
    first += int32_t(regions.size());
    regions.clear();
    if (first >= total || m_bCancel) break;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = m_pLabelMap + int64_t(y) * m_nPaddedWidth;
      for (int32_t x = 0; x < w; ++x) row[x] = row[x] == 255 ? 255 : 0;
    }
    GetObjectLabel(m_pLabelMap, w, h, m_nPaddedWidth, labels, regions);
  }
  ReleaseRunBuffers();
  if (!m_bCancel) WriteResult(output);
  for (uint8_t*& plane : m_pPlane) fillbuffers::GiveBack(plane);
  return true;
}

void FillManager::FillRegions(std::vector<FillRegion>& regions, int32_t first) {
  for (size_t i = 0; i < regions.size() && !m_bCancel; ++i) {
    const int32_t k = first + int32_t(i);
    {
      // A progress query from another thread sees the region and its
      // refinement's share change together.
      PAutoLock lock(&m_ProgressLock);
      Refinement().ResetProgress();
      m_nRegionIndex = k;
    }
    if (k < kTimedRegions) m_Performance[k].Reset();
    FillOneRegion(regions[i], k);
  }
}

int32_t FillManager::RegionDepth(const uint8_t* regionMask, int32_t width, int32_t height) {
  const int32_t p = m_nPaddedWidth;
  Scratch bytes(uint64_t(height) * uint64_t(p));
  Scratch words(uint64_t(height) * uint64_t(p) * sizeof(int16_t));
  uint8_t* map = bytes.Data();
  std::memset(map, 0, size_t(height) * size_t(p));
  CopyRows(regionMask + int64_t(kPad) * p + kPad, p, map, p, width, height);
  std::memset(map, 0, size_t(width));
  std::memset(map + int64_t(height - 1) * p, 0, size_t(width));
  for (int32_t y = 0; y < height; ++y) map[int64_t(y) * p] = map[int64_t(y) * p + width - 1] = 0;
  m_Morphology.Initialize(width, height);
  int32_t upper = 0, lower = INT_MAX;
  m_Morphology.GradientMap(map, p, reinterpret_cast<int16_t*>(words.Data()), p, &upper, &lower);
  return upper - lower + 1;
}

float FillManager::ReductionFactor(const FillInternalParameter& parameter, int32_t depth, int64_t known) {
  // Depths below 1 (the depth map gives none) count as 1.
  const float s1 = 16.0f * parameter.fScaleBase / float(std::max(depth, 1));
  const float s2 = std::sqrt(kKnownPixels / float(known));
  float s = std::max(std::min(s1, 1.0f), std::min(s2, 1.0f));
  if (parameter.eFillAlgorithm == 2) s = std::max(s, 0.083333336f);
  if (parameter.bPowerOfTwoScale) {
    const int e = int(std::floor(std::log(double(s)) / 0.6931471805599453));
    s = e == 0 ? 1.0f : std::ldexp(1.0f, e);
  }
  return s;
}

void FillManager::FillOneRegion(FillRegion& region, int32_t k) {
  const int32_t w = m_stImage.nWidth, h = m_stImage.nHeight, p = m_nPaddedWidth;
  std::memset(m_pRegionMask, 0, size_t(p) * size_t(m_nPaddedHeight));
  const int64_t n = fillbuffers::MarkRegion(m_pLabelMap, Origin(m_pRegionMask), w, h, p, region.label);
  PadImage(m_pRegionMask, w, h, p, kPad);
  const int32_t depth = RegionDepth(m_pRegionMask, w, h);
  const float s = ReductionFactor(m_stFillParameter, depth, int64_t(w) * h - n);
  // At least one pixel a side: on a picture one or two pixels across, a
  // factor rounded down to a power of two can bring that side to half a
  // pixel, which rounds to 0, and a reduced plane of no width or height has
  // nothing to search and makes the resize factors back to the full size
  // infinite.
  m_nReducedWidth = std::max(1, int32_t(std::nearbyint(float(w) * s)));
  m_nReducedHeight = std::max(1, int32_t(std::nearbyint(s * float(h))));
  m_nReducedAlignedWidth = fillbuffers::Align16(m_nReducedWidth);
  m_nReducedAlignedHeight = fillbuffers::Align16(m_nReducedHeight);
  m_nReducedPaddedWidth = m_nReducedAlignedWidth + 2 * kPad;
  m_nReducedPaddedHeight = m_nReducedAlignedHeight + 2 * kPad;
  const uint64_t reduced = uint64_t(m_nReducedPaddedWidth) * uint64_t(m_nReducedPaddedHeight);
  fillbuffers::TakeBlock(m_pReducedMask, reduced);
  fillbuffers::TakeBlock(m_pReducedMap, reduced);
  for (uint8_t*& plane : m_pReducedPlane) fillbuffers::TakeBlock(plane, reduced);
  FillRefinement& search = Refinement();
  search.HierarchicalDownscaleToLow(m_pPlane, w, h, p, m_pRegionMask, m_pMaskCopy, m_pReducedPlane, m_nReducedWidth,
                                    m_nReducedHeight, m_nReducedPaddedWidth, m_pReducedMask, m_pReducedMap, kPad,
                                    IPPI_INTER_SUPER, double(s), INT_MAX);
  const int32_t mode = m_stFillParameter.nInpaintMode;
  search.HierarchicalInpaintImage(m_pPlane, w, h, p, m_pRegionMask, m_pMaskCopy, m_pReducedPlane, m_nReducedWidth,
                                  m_nReducedHeight, m_nReducedPaddedWidth, m_pReducedMask, m_pReducedMap, kPad,
                                  double(s), &region, mode == 1);
  if (mode == 0) CopyBack();
  if (k < kTimedRegions) {
    int t[3] = {0, 0, 0};
    search.GetExecutionTime(&t[0], &t[1], &t[2]);
    m_Performance[k].SetExecutionTime(EXECUTION_TIME_FIRST, t[0]);
    m_Performance[k].SetExecutionTime(EXECUTION_TIME_SECOND, t[1]);
    m_Performance[k].SetExecutionTime(EXECUTION_TIME_THIRD, t[2]);
  }
}

// The reduced planes back onto the full ones over the whole picture area.
void FillManager::CopyBack() {
  const int64_t low = int64_t(kPad) * m_nReducedPaddedWidth + kPad;
  for (int c = 0; c < 3; ++c)
    Resample(m_pReducedPlane[c] + low, m_nReducedWidth, m_nReducedHeight, m_nReducedPaddedWidth,
             Origin(m_pPlane[c]), m_stImage.nWidth, m_stImage.nHeight, m_nPaddedWidth, IPPI_INTER_LANCZOS);
}

int32_t FillManager::CountRemainingRegions(const uint8_t* labelMap, int32_t width, int32_t height, int32_t stride) {
  fillbuffers::MaskCopy copy(labelMap, width, height, stride);
  uint8_t* map = copy.Data();
  int32_t count = 0;
  std::vector<FillRegion> regions;
  FillRegionExplorer explorer;
  for (bool rest = true; rest;) {
    rest = false;
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = map + int64_t(y) * stride;
      for (int32_t x = 0; x < width; ++x) {
        row[x] = row[x] == 255 ? 255 : 0;
        rest = rest || row[x] != 0;
      }
    }
    if (!rest) break;
    explorer.FindConnectedRegion(regions, map, width, height, stride);
    count += int32_t(regions.size());
    rest = !regions.empty();
  }
  return count;
}

void FillManager::GetObjectLabel(uint8_t* map, int32_t width, int32_t height, int32_t stride,
                                 std::vector<int32_t>& labels, std::vector<FillRegion>& regions) {
  FillRegionExplorer explorer;
  explorer.FindConnectedRegion(regions, map, width, height, stride);
  labels.clear();
  for (const FillRegion& region : regions) labels.push_back(region.label);
}

void FillManager::ResizeImage(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourceStride, uint8_t* target,
                              int32_t tw, int32_t th, int32_t targetStride, int32_t) {
  Resample(source, sw, sh, sourceStride, target, tw, th, targetStride, IPPI_INTER_LINEAR);
}

void FillManager::PadImage(uint8_t* buffer, int32_t width, int32_t height, int32_t stride, int32_t pad) {
  for (int32_t y = pad; y < pad + height; ++y) {
    uint8_t* row = buffer + int64_t(y) * stride;
    std::memset(row, row[pad], size_t(pad));
    std::memset(row + pad + width, row[pad + width - 1], size_t(stride - pad - width));
  }
  for (int32_t y = 0; y < pad; ++y) {
    std::memcpy(buffer + int64_t(y) * stride, buffer + int64_t(pad) * stride, size_t(stride));
    std::memcpy(buffer + int64_t(pad + height + y) * stride, buffer + int64_t(pad + height - 1) * stride,
                size_t(stride));
  }
}

// ---- buffers ----

void FillManager::ReleaseRunBuffers() {
  fillbuffers::GiveBack(m_pLabelMap);
  fillbuffers::GiveBack(m_pRegionMask);
  for (uint8_t*& plane : m_pReducedPlane) fillbuffers::GiveBack(plane);
  fillbuffers::GiveBack(m_pReducedMask);
  fillbuffers::GiveBack(m_pMaskCopy);
}

void FillManager::ReleaseBuffer() {
  ReleaseRunBuffers();
  fillbuffers::GiveBack(m_pReducedMap);
  for (uint8_t*& plane : m_pPlane) fillbuffers::GiveBack(plane);
}

void FillManager::InitializeBuffer() {
  const int32_t w = m_stImage.nWidth, h = m_stImage.nHeight, p = m_nPaddedWidth;
  const uint64_t padded = uint64_t(p) * uint64_t(m_nPaddedHeight);
  for (uint8_t*& plane : m_pPlane) fillbuffers::TakeBlock(plane, padded);
  fillbuffers::TakeBlock(m_pMaskCopy, padded);
  fillbuffers::TakeBlock(m_pRegionMask, padded);
  fillbuffers::TakeBlock(m_pLabelMap, uint64_t(h) * uint64_t(p));
  // The picture as 32-bit BGRA: itself, or the high bytes of its 16-bit
  // channels.
  const uint8_t* bgra = m_stImage.pBuffer;
  int32_t bgraStride = m_stImage.nStride;
  std::unique_ptr<Scratch> narrowed;
  if (m_stImage.nFormat == 1) {
    narrowed.reset(new Scratch(uint64_t(w) * 4 * uint64_t(h)));
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* from = m_stImage.pBuffer + int64_t(y) * m_stImage.nStride;
      uint8_t* to = narrowed->Data() + int64_t(y) * w * 4;
      for (int32_t x = 0; x < 4 * w; ++x) to[x] = from[2 * x + 1];
    }
    bgra = narrowed->Data();
    bgraStride = w * 4;
  }
  uint8_t* origin[3] = {Origin(m_pPlane[0]), Origin(m_pPlane[1]), Origin(m_pPlane[2])};
  if (m_stFillParameter.nColorModel == 0) {
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = bgra + int64_t(y) * bgraStride;
      for (int c = 0; c < 3; ++c) {
        uint8_t* plane = origin[c] + int64_t(y) * p;
        for (int32_t x = 0; x < w; ++x) plane[x] = row[4 * x + c];
      }
    }
  } else if (m_stFillParameter.nColorModel == 1) {
    m_ColorConvert.ConvertBGRA32ToYUV444(origin[0], origin[1], origin[2], w, h, p, m_nAlignedHeight, bgra,
                                         bgraStride);
  } else {
    ColorConvert::ConvertBGRA32ToPlanarLAB(origin[0], origin[1], origin[2], w, h, p, m_nAlignedHeight, bgra,
                                           bgraStride);
  }
  narrowed.reset();
  std::memset(m_pMaskCopy, 0, size_t(padded));
  uint8_t* maskCopy = Origin(m_pMaskCopy);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* mask = m_stMask.pBuffer + int64_t(y) * m_stMask.nStride;
    uint8_t* row = maskCopy + int64_t(y) * p;
    for (int32_t x = 0; x < w; ++x) row[x] = mask[x] ? 255 : 0;
  }
  if (m_stFillParameter.nMeanValuePreFill == 1) PreFill();
  for (uint8_t* plane : m_pPlane) PadImage(plane, w, h, p, kPad);
  PadImage(m_pMaskCopy, w, h, p, kPad);
  std::memset(m_pLabelMap, 0, size_t(h) * size_t(p));
  CopyRows(maskCopy, p, m_pLabelMap, p, w, h);
}

// The masked pixels of the planes by mean-value fill over the mask's
// bounding box widened by 3 pixels: the planes' values there as the target
// of a BGRA canvas whose source is 0, so that the fill writes the membrane
// of the boundary values themselves.
void FillManager::PreFill() {
  const int32_t w = m_stImage.nWidth, h = m_stImage.nHeight, p = m_nPaddedWidth;
  const uint8_t* mask = Origin(m_pMaskCopy);
  int32_t x0 = w, x1 = 0, y0 = h, y1 = 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = mask + int64_t(y) * p;
    for (int32_t x = 0; x < w; ++x)
      if (row[x]) x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
  }
  if (x1 <= x0) return;
  x0 = std::max(x0 - 3, 0), y0 = std::max(y0 - 3, 0);
  x1 = std::min(x1 + 3, w), y1 = std::min(y1 + 3, h);
  const int32_t bw = x1 - x0, bh = y1 - y0;
  // The mask rows share the canvas's layout: 2 bw a row, the area at bw.
  Scratch maskCanvas(uint64_t(2) * uint64_t(bw) * uint64_t(bh));
  Scratch imageCanvas(uint64_t(8) * uint64_t(bw) * uint64_t(bh));
  std::memset(maskCanvas.Data(), 0, size_t(2) * bw * bh);
  CopyRows(mask + int64_t(y0) * p + x0, p, maskCanvas.Data() + bw, 2 * bw, bw, bh);
  uint8_t* const planes[3] = {Origin(m_pPlane[0]), Origin(m_pPlane[1]), Origin(m_pPlane[2])};
  for (int32_t y = 0; y < bh; ++y) {
    uint8_t* row = imageCanvas.Data() + int64_t(y) * 8 * bw;
    std::memset(row, 0, size_t(8) * bw);
    for (int32_t x = 0; x < bw; ++x)
      for (int c = 0; c < 3; ++c) row[4 * (bw + x) + c] = planes[c][int64_t(y0 + y) * p + x0 + x];
  }
  ::CloneImage source{}, target{};
  source.rcPatch = RECT{0, 0, bw, bh};
  source.nStride = 8 * bw;
  source.ePixelFormat = PIXEL_FORMAT_8U;
  source.pBuffer = imageCanvas.Data();
  target = source;
  target.rcImage = RECT{0, 0, bw, bh};
  target.pBuffer = imageCanvas.Data() + 4 * bw;
  ::CloneMask region{};
  region.rcMask = RECT{0, 0, bw, bh};
  region.nStride = 2 * bw;
  region.pBuffer = maskCanvas.Data() + bw;
  MeanValueFill fill;
  fill.SetThreadPool(&m_threadPool);
  fill.SetImageSize(bw, bh);
  fill.ProcessMeanValueFillBGRA(source, target, region);
  for (int32_t y = 0; y < bh; ++y) {
    const uint8_t* row = imageCanvas.Data() + int64_t(y) * 8 * bw + 4 * bw;
    for (int32_t x = 0; x < bw; ++x)
      for (int c = 0; c < 3; ++c) planes[c][int64_t(y0 + y) * p + x0 + x] = row[4 * x + c];
  }
}

// B, G and R of the masked pixels: bytes 0, 1, 2 (format 0) or the high
// bytes 1, 3, 5 (format 1); alpha, the low bytes and every unmasked pixel
// keep their values.
void FillManager::WriteResult(FillImage& output) {
  const int32_t w = m_stImage.nWidth, h = m_stImage.nHeight, p = m_nPaddedWidth;
  const int32_t bytes = fillbuffers::PixelBytes(output.nFormat);
  if (bytes == 0) return;
  const int step = output.nFormat == 0 ? 1 : 2, first = output.nFormat == 0 ? 0 : 1;
  // The three channels, as B, G, R bytes `pixel` apart in rows `stride`
  // apart.
  const uint8_t* channel[3];
  int64_t stride = p, pixel = 1;
  std::unique_ptr<Scratch> work;
  if (m_stFillParameter.nColorModel == 0) {
    for (int c = 0; c < 3; ++c) channel[c] = Origin(m_pPlane[c]);
  } else {
    work.reset(new Scratch(uint64_t(w) * 4 * uint64_t(h)));
    const uint8_t* const planes[3] = {Origin(m_pPlane[0]), Origin(m_pPlane[1]), Origin(m_pPlane[2])};
    if (m_stFillParameter.nColorModel == 1)
      m_ColorConvert.ConvertYUV444ToBGRA32(work->Data(), w * 4, planes[0], planes[1], planes[2], w, h, p,
                                           m_nAlignedHeight);
    else
      ColorConvert::ConvertPlanarLABToBGRA32(work->Data(), w * 4, planes[0], planes[1], planes[2], w, h, p,
                                             m_nAlignedHeight);
    for (int c = 0; c < 3; ++c) channel[c] = work->Data() + c;
    stride = int64_t(w) * 4, pixel = 4;
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* mask = m_stMask.pBuffer + int64_t(y) * m_stMask.nStride;
    uint8_t* row = output.pBuffer + int64_t(y) * output.nStride;
    for (int32_t x = 0; x < w; ++x) {
      if (!mask[x]) continue;
      for (int c = 0; c < 3; ++c) row[int64_t(x) * bytes + first + c * step] = channel[c][y * stride + x * pixel];
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
