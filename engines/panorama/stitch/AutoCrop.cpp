// Crop proposals from the valid map of a rendered panorama: the largest
// rectangle of fully valid pixels, the special crop built around it, the
// reduced copy of the map the engine keeps, and the enlargement of a reduced
// mask to the output size.
//
// All crop work runs on the reduced map (at most 1000 x 1000 once the
// working canvas exceeds that); only the final mask is enlarged.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

namespace {

using engutil::QvImage;
using engutil::QvRect;

// One entry of the rectangle search's stack: nHeight valid pixels end at the
// current row in every column from nStartColumn to the column being looked
// at.
struct HeightInfo {
  int32_t nHeight;
  int32_t nStartColumn;
};

constexpr uint8_t kValid = 255;
constexpr int32_t kValidMapSide = 1000;
// The special crop takes rectangles while the next one still covers more
// than this many image extents in total.
constexpr float kSpecialCropCoverage = 0.7f;

bool IsMask(const QvImage* image) {
  return image && image->imageData && image->depth == 8 && image->channels == 1 && image->width > 0 &&
         image->height > 0;
}

// The search over one counter width: 16 bits hold the column heights of a
// map of up to 65535 rows (2 bytes of scratch per pixel), taller maps need
// 32 bits. Both give the same rectangle where both apply.
template <typename Counter>
QvRect LargestValidRect(const QvImage* mask) {
  const int32_t W = mask->width;
  const int32_t H = mask->height;
  const size_t w = static_cast<size_t>(W);
  // heights[r * W + c]: the valid pixels ending at row r in column c.
  std::vector<Counter> heights(w * static_cast<size_t>(H));
  for (int32_t r = 0; r < H; ++r) {
    const uint8_t* row = mask->imageData + int64_t{r} * mask->rowStride;
    Counter* h = heights.data() + static_cast<size_t>(r) * w;
    const Counter* above = r > 0 ? h - w : nullptr;
    for (int32_t c = 0; c < W; ++c)
      h[c] = row[c] == kValid ? static_cast<Counter>(above ? above[c] + 1 : 1) : Counter{0};
  }

  int64_t bestArea = 0;
  QvRect best{0, 0, 0, 0};
  std::vector<HeightInfo> stack;
  stack.reserve(w);
  for (int32_t r = H - 1; r >= 0; --r) {
    const Counter* h = heights.data() + static_cast<size_t>(r) * w;
    // A popped entry ending at column `end` (exclusive): the compared area
    // is one column short of the true one.
    auto candidate = [&](const HeightInfo& e, int32_t end) {
      const int64_t width = int64_t{end} - e.nStartColumn - 1;
      const int64_t area = width * e.nHeight;
      if (area > bestArea) {
        bestArea = area;
        best = QvRect{e.nStartColumn, r - e.nHeight, static_cast<int32_t>(width), e.nHeight};
      }
    };
    stack.clear();
    for (int32_t c = 0; c < W; ++c) {
      const int32_t m = static_cast<int32_t>(h[c]);
      if (stack.empty()) {
        if (m > 0) stack.push_back({m, c});
        continue;
      }
      if (stack.back().nHeight < m) {
        stack.push_back({m, c});
      } else if (stack.back().nHeight > m) {
        int32_t start = c;
        while (!stack.empty() && stack.back().nHeight > m) {
          candidate(stack.back(), c);
          start = stack.back().nStartColumn;
          stack.pop_back();
        }
        if (stack.empty() ? m > 0 : stack.back().nHeight < m) stack.push_back({m, start});
      }
    }
    while (!stack.empty()) {
      candidate(stack.back(), W);
      stack.pop_back();
    }
  }
  return best;
}

// Writes `value` into columns x ... x + width and rows y ... y + height of
// `mask` (both ends included), the parts outside the mask passed over.
void FillInclusive(QvImage* mask, const QvRect& rect, uint8_t value) {
  if (rect.width < 0 || rect.height < 0) return;
  const int64_t x0 = std::max<int64_t>(rect.x, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{rect.x} + rect.width, mask->width - 1);
  const int64_t y0 = std::max<int64_t>(rect.y, 0);
  const int64_t y1 = std::min<int64_t>(int64_t{rect.y} + rect.height, mask->height - 1);
  if (x0 > x1) return;
  for (int64_t y = y0; y <= y1; ++y)
    std::memset(mask->imageData + y * mask->rowStride + x0, value, static_cast<size_t>(x1 - x0 + 1));
}

// The host's mask rows for the output canvas: its size, pixels and a row of
// at least `width` bytes, or the query is refused before anything is
// written.
bool IsOutputMask(const PA_MaskImage& mask, const PanoramaSizeInfo& output) {
  return mask.p_data && mask.width == output.nWidth && mask.height == output.nHeight && mask.width > 0 &&
         mask.height > 0 && mask.stride >= mask.width;
}

void FillRows(QvImage* mask, uint8_t value) {
  for (int32_t y = 0; y < mask->height; ++y)
    std::memset(mask->imageData + int64_t{y} * mask->rowStride, value, static_cast<size_t>(mask->width));
}

}  // namespace

engutil::QvRect PanoramaProcess::ComputeAutoCropRect(const engutil::QvImage* mask) {
  if (!IsMask(mask)) return QvRect{0, 0, 0, 0};
  return mask->height > 0xFFFF ? LargestValidRect<uint32_t>(mask) : LargestValidRect<uint16_t>(mask);
}

bool PanoramaProcess::IsRectConnected(const engutil::QvRect& a, const engutil::QvRect& b) {
  // The +2: one past the inclusive last column, and the one column that may
  // separate touching rectangles in this convention. 64-bit sums: a width
  // near the int range must not wrap.
  const int64_t left = std::max(a.x, b.x);
  const int64_t right = std::min(int64_t{a.x} + a.width + 2, int64_t{b.x} + b.width + 2);
  const int64_t top = std::max(a.y, b.y);
  const int64_t bottom = std::min(int64_t{a.y} + a.height + 2, int64_t{b.y} + b.height + 2);
  return left < right && top < bottom;
}

PanoramaProcess::CropSphereMapping PanoramaProcess::GetCropSphereMapping(const engutil::QvImage* map) const {
  const PanoramaSizeInfo& out = m_outputSizeInfo;
  if (!map || out.nWidth <= 0 || out.nHeight <= 0) return CropSphereMapping{0, 0, 0.0f};
  // The sphere conversion of ComputeSpecialCrop, which owns the special
  // crop's coverage test. g: map pixels per output pixel. The output canvas
  // holds m_fOutputScale pixels per radian, so one map pixel spans
  // 1 / (m_fOutputScale g) radians, the unit of the records' extents. The
  // output ratio (output scale over working scale) is not the factor: it
  // holds no angle, so with it a map pixel would stand for a radian or
  // more, and nearly every rectangle would seem to cover whole images and
  // pass the test.
  const float g = static_cast<float>(map->width) / static_cast<float>(out.nWidth);
  const float gy = static_cast<float>(map->height) / static_cast<float>(out.nHeight);
  const float k = m_fOutputScale * g != 0.0f ? 1.0f / (m_fOutputScale * g) : 0.0f;
  return CropSphereMapping{static_cast<int32_t>(std::lround(static_cast<float>(out.nOffsetX) * g)),
                           static_cast<int32_t>(std::lround(static_cast<float>(out.nOffsetY) * gy)), k};
}

float PanoramaProcess::ComputeCropCoverage(const engutil::QvRect& rect, const CropSphereMapping& mapping) const {
  const float k = mapping.fRadiansPerPixel;
  const float left = static_cast<float>(int64_t{rect.x} - mapping.nOriginX) * k;
  const float right = static_cast<float>(int64_t{rect.x} + rect.width - mapping.nOriginX) * k;
  const float top = static_cast<float>(int64_t{rect.y} - mapping.nOriginY) * k;
  const float bottom = static_cast<float>(int64_t{rect.y} + rect.height - mapping.nOriginY) * k;
  float sum = 0.0f;
  for (const ImageRenderingInfo& record : m_vecRenderInfo) {
    const SphericalROI& b = record.sphericalROI;
    const float area = (b.fMaxTheta - b.fMinTheta) * (b.fMaxPhi - b.fMinPhi);
    if (area == 0.0f || right < b.fMinTheta || left > b.fMaxTheta || bottom < b.fMinPhi || top > b.fMaxPhi) continue;
    sum += (std::min(b.fMaxTheta, right) - std::max(b.fMinTheta, left)) *
           (std::min(b.fMaxPhi, bottom) - std::max(b.fMinPhi, top)) / area;
  }
  return sum;
}

bool PanoramaProcess::ComputeSpecialCrop(const engutil::QvImage* validMap, engutil::QvImage* mask) {
  if (!IsMask(validMap) || !IsMask(mask) || mask->width != validMap->width || mask->height != validMap->height)
    return false;
  // The mask serves as the search's working copy: every rectangle looked at
  // is cleared from it before the next search.
  for (int32_t y = 0; y < validMap->height; ++y)
    std::memcpy(mask->imageData + int64_t{y} * mask->rowStride, validMap->imageData + int64_t{y} * validMap->rowStride,
                static_cast<size_t>(validMap->width));
  const QvRect first = ComputeAutoCropRect(validMap);
  const CropSphereMapping mapping = GetCropSphereMapping(validMap);
  std::vector<QvRect> chosen;
  QvRect current = first;
  // Ends: each pass clears the rectangle found, at least two valid pixels,
  // and a map without one gives a point box, which covers nothing.
  float coverage = 0.0f;
  do {
    if (IsRectConnected(first, current)) chosen.push_back(current);
    FillInclusive(mask, current, 0);
    current = ComputeAutoCropRect(mask);
    coverage = ComputeCropCoverage(current, mapping);
  } while (coverage > kSpecialCropCoverage);

  FillRows(mask, 0);
  // Each rectangle's own rows, y + 1 ... y + height: its row above is not
  // valid (outside the map for a rectangle from the top row), and an empty
  // map paints nothing.
  for (const QvRect& rect : chosen) FillInclusive(mask, QvRect{rect.x, rect.y + 1, rect.width, rect.height - 1}, kValid);
  return true;
}

void PanoramaProcess::StoreScaledValidMap(const engutil::QvImage* validMap) {
  if (IsCancelled()) return;
  // The old map describes another panorama: it goes whether or not the new
  // one can be had.
  engutil::qvReleaseImage(&m_pValidMap);
  if (!IsMask(validMap)) return;
  int32_t width = m_sizeInfo.nWidth;
  int32_t height = m_sizeInfo.nHeight;
  QvImage* kept = nullptr;
  if (engutil::tq_NeedScale(width, height, kValidMapSide, kValidMapSide)) {
    kept = engutil::qvCreateImage(engutil::QvSize{width, height}, 8, 1);
    if (kept && engutil::ippiResize(validMap, kept, IPPI_INTER_LANCZOS) != 0) engutil::qvReleaseImage(&kept);
  } else {
    kept = qvCreateAndCopyImage(validMap);
    if (qvIsEmptyImage(kept)) engutil::qvReleaseImage(&kept);
  }
  m_pValidMap = kept;
}

int PanoramaProcess::GetFullSizeMask(const engutil::QvImage* reduced, engutil::QvImage* full) {
  if (!IsMask(reduced) || !IsMask(full)) return -1;
  const int resized = engutil::ippiResize(reduced, full, IPPI_INTER_LINEAR);
  if (resized != 0) return resized;
  // 254 is left as it is: neither below nor above the bounds.
  const engutil::QvROIInfo region = engutil::qvGetROIInfo(full);
  return ippiThreshold_LTValGTVal_8u_C1IR(region.data, region.rowStride, IppiSize{region.width, region.height}, 254,
                                          0, 254, 255);
}

// ---- the host's crop queries ----

HRESULT PanoramaProcess::GetAutoCropRect(PA_Rect* pRect) {
  if (!pRect) return E_FAIL;
  if (m_nMode != kProductionMode && m_nMode != kIncrementalMode) return E_FAIL;
  try {
    if (m_nMode == kIncrementalMode) {
      // A running render replaces the coverage mask.
      WaitForJob();
      // One image is its own crop; later the coverage of the panorama
      // rendered last, at the incremental size as it is.
      if (m_nIncrementalStage == 1 && m_sizeIncremental.nWidth > 0) {
        *pRect = PA_Rect{0, 0, m_sizeIncremental.nWidth, m_sizeIncremental.nHeight};
        return S_OK;
      }
      if (m_nIncrementalStage <= 1 || !IsMask(m_pPrevMask)) return E_FAIL;
      const QvRect r = ComputeAutoCropRect(m_pPrevMask);
      *pRect = PA_Rect{r.x, r.y, r.width, r.height};
      return S_OK;
    }
    // The group rendered last decides, not the group registered last: a
    // one-image panorama is the host's image as it is.
    const bool rendered = m_nRenderIndex >= 0 && static_cast<size_t>(m_nRenderIndex) < m_vSequenceImageLists.size();
    if (rendered && m_vSequenceImageLists[static_cast<size_t>(m_nRenderIndex)].size() == 1) {
      const ImageInfo* image = m_vSequenceImageLists[static_cast<size_t>(m_nRenderIndex)].front();
      *pRect = PA_Rect{0, 0, image->nWidth, image->nHeight};
      return S_OK;
    }
    if (!IsMask(m_pValidMap)) return E_FAIL;
    const float sx = static_cast<float>(m_outputSizeInfo.nWidth) / static_cast<float>(m_pValidMap->width);
    const float sy = static_cast<float>(m_outputSizeInfo.nHeight) / static_cast<float>(m_pValidMap->height);
    const QvRect r = ComputeAutoCropRect(m_pValidMap);
    // The host's rectangle starts at the block's first row, not at the row
    // above it that the search's convention names (unpainted, or -1 for a
    // block from the top): the crop holds painted pixels only. A map
    // without a block gives (0, 0, 0, 0) still.
    const int32_t top = r.height > 0 ? r.y + 1 : r.y;
    // Products in single precision; the rounding (half away from zero) of
    // an already whole value only turns it into an int.
    auto whole = [](float v) { return static_cast<int32_t>(std::lround(v)); };
    *pRect = PA_Rect{whole(std::ceil(static_cast<float>(r.x) * sx)), whole(std::ceil(static_cast<float>(top) * sy)),
                     whole(std::floor(static_cast<float>(r.width) * sx)),
                     whole(std::floor(static_cast<float>(r.height) * sy))};
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT PanoramaProcess::GetSpecialCropMask(PA_MaskImage& mask) {
  if (!IsOutputMask(mask, m_outputSizeInfo) || !IsMask(m_pValidMap)) return E_FAIL;
  try {
    engutil::QvImagePtr crop(qvCreateImageAndChkBuf(engutil::QvSize{m_pValidMap->width, m_pValidMap->height}, 8, 1));
    if (!ComputeSpecialCrop(m_pValidMap, crop.get())) return E_FAIL;
    return WriteOutputMask(crop.get(), mask);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT PanoramaProcess::GetPanoramaImageMask(PA_MaskImage& mask) {
  if (!IsOutputMask(mask, m_outputSizeInfo) || !IsMask(m_pValidMap)) return E_FAIL;
  try {
    return WriteOutputMask(m_pValidMap, mask);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT PanoramaProcess::WriteOutputMask(const engutil::QvImage* reduced, PA_MaskImage& mask) {
  // A header over the host's rows: the pixels stay the host's.
  engutil::QvImagePtr header(engutil::qvCreateImageHeader(engutil::QvSize{mask.width, mask.height}, 8, 1));
  if (!header) return E_OUTOFMEMORY;
  if (engutil::qvSetImageData(header.get(), mask.p_data, mask.stride) != 0) return E_FAIL;
  return GetFullSizeMask(reduced, header.get()) == 0 ? S_OK : E_FAIL;
}

}  // namespace panorama
