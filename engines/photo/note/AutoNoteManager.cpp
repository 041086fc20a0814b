#include "photo/note/AutoNoteManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// Pixels, a positive size and room for four bytes a pixel in every row.
bool Readable(const AutoNoteImage& picture) {
  return picture.pData != nullptr && picture.nWidth > 0 && picture.nHeight > 0 &&
         int64_t(picture.nStride) >= int64_t(picture.nWidth) * 4;
}

bool SameCorners(const AutoNoteCorners& a, const AutoNoteCorners& b) {
  const AutoNotePoint* pa[4] = {&a.ptTopLeft, &a.ptTopRight, &a.ptBottomLeft, &a.ptBottomRight};
  const AutoNotePoint* pb[4] = {&b.ptTopLeft, &b.ptTopRight, &b.ptBottomLeft, &b.ptBottomRight};
  for (int i = 0; i < 4; ++i)
    if (pa[i]->x != pb[i]->x || pa[i]->y != pb[i]->y) return false;
  return true;
}

// A 64-bit product formed exactly and rounded to single precision; the
// 128-bit form gives the same float wherever the 64-bit one does not
// overflow, and a defined one where it would.
float Product(int64_t a, int64_t b) { return float(__int128(a) * __int128(b)); }

}  // namespace

AutoNoteManager::AutoNoteManager() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &AutoNoteManager::AutoNoteManagerMultiCore,
              [this](AutoNoteManagerThreadParam& p, int32_t) { p.pOwner = this; }, pThreadParam, pThreadShell);
  nThreadCount = count;
}

AutoNoteManager::~AutoNoteManager() {
  // The shells first (delete[] runs backwards, the last one first), then
  // the copy and the cache; the members go after this body, the enhancer,
  // the warper and the detector in that order.
  pThreadShell.reset();
  pThreadParam.reset();
  ReleaseImageCopy();
  ClearWarpedResultCache();
  engutil::g_memory_manager.FreeUnused();
}

void AutoNoteManager::SetThreadPool(PThreadPool* pool) {
  pThreadPool = pool;
  for (int32_t i = 0; i < nThreadCount; ++i) pThreadShell[i].SetThreadPool(pool);
  perspectiveWarper.SetThreadPool(pool);
  houghCornerDetector.SetThreadPool(pool);
  noteEnhancer.SetThreadPool(pool);
}

void AutoNoteManager::ReleaseImageCopy() {
  pImageBuffer.reset();
  image.pData = nullptr;
}

HRESULT AutoNoteManager::SetAutoNoteImage(AutoNoteImage photo) {
  ClearWarpedResultCache();
  image.nWidth = photo.nWidth;
  image.nHeight = photo.nHeight;
  image.nFormat = photo.nFormat;
  // A refused format keeps the previous copy: every later use refuses the
  // format. Rows that cannot be read leave no copy at all, so that the new
  // size fields never describe the old pixels.
  if (photo.nFormat != 0) return E_INVALIDARG;
  // Four bytes a pixel and one pixel more, rounded up to 16 bytes.
  const int64_t stride = (int64_t(photo.nWidth) * 4 + 19) & ~int64_t(15);
  if (!Readable(photo) || stride > INT32_MAX) {
    ReleaseImageCopy();
    return E_INVALIDARG;
  }

  ReleaseImageCopy();
  image.nStride = int32_t(stride);
  pImageBuffer = AllocateManagerBlock<uint8_t>(uint64_t(stride) * (uint64_t(photo.nHeight) + 1));
  image.pData = pImageBuffer.get();

  nStage = 1;
  int32_t row = 0;
  for (int32_t k = 0; k < nThreadCount; ++k) {
    const int32_t remaining = photo.nHeight - row;
    const int32_t rows = (remaining + (nThreadCount - k) - 1) / (nThreadCount - k);
    AutoNoteManagerThreadParam& p = pThreadParam[k];
    p.pSrc = photo.pData + int64_t(row) * photo.nStride;
    p.pDst = image.pData + int64_t(row) * image.nStride;
    p.nPixelsPerRow = photo.nWidth;
    p.nBandRows = rows;
    p.nSrcStride = photo.nStride;
    p.nDstStride = image.nStride;
    row += rows;
  }
  try {
    ForkJoinShares(pThreadShell.get(), nThreadCount, [this](int32_t k) { CopyBand(pThreadParam[k]); });
  } catch (...) {
    ReleaseImageCopy();  // never a half-made copy
    throw;
  }

  // The extra row repeats the last one.
  std::memcpy(image.pData + int64_t(photo.nHeight) * image.nStride,
              image.pData + int64_t(photo.nHeight - 1) * image.nStride, size_t(image.nStride));
  return S_OK;
}

void* AutoNoteManager::AutoNoteManagerMultiCore(void* param) {
  if (!param) return nullptr;
  const auto& p = *static_cast<const AutoNoteManagerThreadParam*>(param);
  if (p.pOwner->nStage == 1) CopyBand(p);
  return nullptr;
}

void AutoNoteManager::CopyBand(const AutoNoteManagerThreadParam& p) {
  for (int32_t y = 0; y < p.nBandRows; ++y) {
    const uint8_t* src = p.pSrc + int64_t(y) * p.nSrcStride;
    uint8_t* dst = p.pDst + int64_t(y) * p.nDstStride;
    std::memcpy(dst, src, size_t(p.nPixelsPerRow) * 4);
    for (int32_t x = 0; x < p.nPixelsPerRow; ++x) dst[int64_t(x) * 4 + 3] = 255;
    // The extra pixel repeats the last one.
    std::memcpy(dst + int64_t(p.nPixelsPerRow) * 4, dst + int64_t(p.nPixelsPerRow - 1) * 4, 4);
  }
}

void AutoNoteManager::DetectionSize(int32_t width, int32_t height, int32_t& reducedWidth, int32_t& reducedHeight) {
  const float s = std::min(std::sqrt(500000.0f / float(int64_t(width) * int64_t(height))), 1.0f);
  int32_t w = (int32_t(std::nearbyint(s * float(width))) + 15) & ~15;
  if (w >= width) w = width;
  reducedWidth = w;
  reducedHeight = int32_t(std::nearbyint(float(height) * (float(w) / float(width))));
}

HRESULT AutoNoteManager::GetAutoNoteCorners(int32_t method, AutoNoteCorners& cornersOut) {
  corners = AutoNoteCorners{};
  if (image.pData == nullptr || image.nWidth <= 0 || image.nHeight <= 0 || image.nStride <= 0 || image.nFormat != 0)
    return S_OK;
  if (method <= 0) return E_INVALIDARG;
  if (method > 1) return E_FAIL;

  AutoNotePoint points[4];
  int32_t w = image.nWidth, h = image.nHeight;
  if (param.bDownscaleForDetection) DetectionSize(image.nWidth, image.nHeight, w, h);
  // A strip millions of times longer than wide reduces to no column or no
  // row: nothing to detect on, answered as for no usable photograph. So is
  // a copy whose sides add up past kMaxDetectionSides: the detector's line
  // weights take (w + h)^2 / 2 bytes, past a gigabyte there.
  if (w <= 0 || h <= 0) return S_OK;
  if (int64_t{w} + h > kMaxDetectionSides) return S_OK;
  if (w != image.nWidth || h != image.nHeight) {
    ManagerBlock<uint8_t> reduced = AllocateManagerBlock<uint8_t>(uint64_t(w) * 4 * uint64_t(h));
    ResamplerSizeConvert resizer;
    resizer.SetThreadPool(pThreadPool);
    resizer.Initialize(image.nWidth, image.nHeight, image.nStride, w, h, 4 * w);
    resizer.Resize(image.pData, reduced.get(), RESIZE_SUPER_SAMPLING, 4);
    houghCornerDetector.ProcessImage(reduced.get(), w, h, 4 * w, float(w) / float(image.nWidth),
                                     float(h) / float(image.nHeight), points);
  } else {
    houghCornerDetector.ProcessImage(image.pData, image.nWidth, image.nHeight, image.nStride, 1.0f, 1.0f, points);
  }

  // The detector goes round the outline; the record lists the bottom
  // corners left first.
  corners.ptTopLeft = points[0];
  corners.ptTopRight = points[1];
  corners.ptBottomRight = points[2];
  corners.ptBottomLeft = points[3];
  cornersOut = corners;
  perspectiveWarper.SetCorners(corners, image.nWidth, image.nHeight);
  nArea = CalculateArea(corners);
  return S_OK;
}

HRESULT AutoNoteManager::SetAutoNoteCorners(AutoNoteCorners cornersIn, int32_t& width, int32_t& height) {
  corners = cornersIn;
  perspectiveWarper.SetCorners(corners, image.nWidth, image.nHeight);
  nArea = CalculateArea(corners);
  return perspectiveWarper.QueryAutoNoteResultSize(nArea, width, height) ? S_OK : E_FAIL;
}

int32_t AutoNoteManager::CalculateArea(const AutoNoteCorners& c) {
  const int64_t x0 = c.ptTopLeft.x, y0 = c.ptTopLeft.y, x1 = c.ptTopRight.x, y1 = c.ptTopRight.y;
  const int64_t x2 = c.ptBottomLeft.x, y2 = c.ptBottomLeft.y, x3 = c.ptBottomRight.x, y3 = c.ptBottomRight.y;
  const float s = Product(x0, y1) - Product(x1, y0) + Product(x1, y3) - Product(x3, y1) + Product(x3, y2) -
                  Product(x2, y3) + Product(x2, y0) - Product(x0, y2);
  const float area = std::nearbyint(std::fabs(s) * 0.5f);
  // Past int32 (or not finite) no size can be proposed from it.
  if (!(area < 2147483648.0f)) return 0;
  return int32_t(area);
}

void AutoNoteManager::ClearWarpedResultCache() {
  cachedCorners = AutoNoteCorners{};
  pCacheBuffer.reset();
  cachedImage.pData = nullptr;
}

bool AutoNoteManager::UseWarpedResultCache(AutoNoteImage& output) {
  const bool hit = cachedImage.pData != nullptr && output.nWidth == cachedImage.nWidth &&
                   output.nHeight == cachedImage.nHeight && output.nStride == cachedImage.nStride &&
                   output.nFormat == cachedImage.nFormat && SameCorners(cachedCorners, corners);
  if (!hit) {
    ClearWarpedResultCache();
    return false;
  }
  std::memcpy(output.pData, cachedImage.pData, size_t(output.nHeight) * size_t(output.nStride));
  return true;
}

void AutoNoteManager::CacheWarpedResult(const AutoNoteImage& output) {
  if (int64_t(output.nWidth) * int64_t(output.nHeight) > kMaxCachedPixels) return;
  ClearWarpedResultCache();
  const size_t bytes = size_t(output.nHeight) * size_t(output.nStride);
  pCacheBuffer = AllocateManagerBlock<uint8_t>(bytes);
  std::memcpy(pCacheBuffer.get(), output.pData, bytes);
  cachedCorners = corners;
  cachedImage = output;
  cachedImage.pData = pCacheBuffer.get();
}

bool AutoNoteManager::DetectWhiteboard(int32_t width, int32_t height) {
  AutoNoteImage small{};
  NoteEnhancer::AnalysisThumbnailSize(width, height, small.nWidth, small.nHeight);
  small.nStride = 4 * small.nWidth;
  small.nFormat = 0;
  ManagerBlock<uint8_t> pixels = AllocateManagerBlock<uint8_t>(uint64_t(small.nStride) * uint64_t(small.nHeight));
  small.pData = pixels.get();
  if (!perspectiveWarper.GetWarpPerspective(image, small)) return false;
  return noteEnhancer.DetectWhiteboard(&small);
}

void AutoNoteManager::FillBlackByAlphaChannel(AutoNoteImage& picture) {
  for (int32_t y = 0; y < picture.nHeight; ++y) {
    uint8_t* row = picture.pData + int64_t(y) * picture.nStride;
    for (int32_t x = 0; x < picture.nWidth; ++x)
      if (row[int64_t(x) * 4 + 3] == 0) std::memset(row + int64_t(x) * 4, 0, 4);
  }
}

HRESULT AutoNoteManager::GetAutoNoteImage(AutoNoteImage& output, AutoNoteEnhanceParameter enhancement) {
  // The warp, the cache copy and the black fill all go by the output's
  // size and stride.
  if (!Readable(output)) return E_FAIL;
  if (!UseWarpedResultCache(output)) {
    if (!perspectiveWarper.GetWarpPerspective(image, output)) return E_FAIL;
    CacheWarpedResult(output);
  }
  if (!DetectWhiteboard(output.nWidth, output.nHeight)) return E_FAIL;
  if (!noteEnhancer.ProcessImage(&output, enhancement)) return E_FAIL;
  if (perspectiveWarper.NeedFillBlackByAlphaChannel()) FillBlackByAlphaChannel(output);
  return S_OK;
}

HRESULT AutoNoteManager::ReleaseBuffer() {
  ReleaseImageCopy();
  ClearWarpedResultCache();
  engutil::g_memory_manager.FreeUnused();
  return S_OK;
}

bool AutoNoteManager::SetInternalParameter(AutoNoteInternalParameter parameter) {
  // The detector's line tables are sized from nMaxHoughLines (8-bit line
  // indices: at most 252 lines besides the four borders), and it divides
  // by nLineStructureScale.
  if (parameter.nMaxHoughLines < 0 || parameter.nMaxHoughLines > 252 || parameter.nLineStructureScale <= 0)
    return false;
  param = parameter;
  houghCornerDetector.SetInternalParameter(parameter);
  perspectiveWarper.SetInternalParameter(parameter);
  noteEnhancer.SetInternalParameter(parameter);
  return true;
}

HRESULT AutoNoteManager::GetAutoNoteDebugImage(AutoNoteImage& picture, AutoNoteDebugMode mode) {
  return houghCornerDetector.GetDebugImage(picture, mode) ? S_OK : E_FAIL;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
