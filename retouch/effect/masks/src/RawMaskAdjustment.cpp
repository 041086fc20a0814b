#include "retouch/effect/masks/RawMaskAdjustment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "retouch/effect/finishing/BlurStrategy.h"
#include "retouch/common/ImageStretch.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

namespace {

int Round(float v) { return static_cast<int>(v + 0.5f); }

BYTE* At(const tagBufferData& b, int x, int y, int nBytes) {
  return b.pBuffer + static_cast<size_t>(y) * b.nStride + static_cast<size_t>(x) * nBytes;
}

// The complement of the first nCols values of the first nRows rows.
void Invert(tagBufferData& b, int nCols, int nRows, int nBytes) {
  for (int y = 0; y < nRows; ++y) {
    BYTE* p = At(b, 0, y, 0);
    for (int i = 0; i < nCols * nBytes; ++i) p[i] = static_cast<BYTE>(~p[i]);
  }
}

}  // namespace

CRawMaskAdjustment::~CRawMaskAdjustment() {
  for (auto& entry : m_mapRawMaskSetting) std::free(entry.second.mask.pBuffer);
}

HRESULT CRawMaskAdjustment::AddRawMaskSetting(const tRawMaskSetting& setting) {
  auto old = m_mapRawMaskSetting.find(setting.nMaskID);
  if (old != m_mapRawMaskSetting.end()) {
    std::free(old->second.mask.pBuffer);
    m_mapRawMaskSetting.erase(old);
  }
  tRawMaskSetting copy = setting;
  copy.mask.pBuffer = nullptr;
  // A bitmap without pixels is kept without a copy (GetMask then refuses
  // it); a negative size would wrap the byte count.
  if (setting.mask.pBuffer && setting.mask.nHeight > 0 && setting.mask.nStride > 0) {
    const size_t n = static_cast<size_t>(setting.mask.nHeight) * static_cast<size_t>(setting.mask.nStride);
    copy.mask.pBuffer = static_cast<BYTE*>(std::malloc(n));
    _ChkPtrRtnNoMemory_(copy.mask.pBuffer);
    std::memcpy(copy.mask.pBuffer, setting.mask.pBuffer, n);
  }
  m_mapRawMaskSetting[setting.nMaskID] = copy;
  return S_OK;
}

HRESULT CRawMaskAdjustment::RemoveRawMaskSetting(int nMaskID) {
  auto it = m_mapRawMaskSetting.find(nMaskID);
  if (it == m_mapRawMaskSetting.end()) return E_INVALIDARG;
  std::free(it->second.mask.pBuffer);
  m_mapRawMaskSetting.erase(it);
  return S_OK;
}

HRESULT CRawMaskAdjustment::GetRawMaskSetting(int nMaskID, tRawMaskSetting& setting) {
  auto it = m_mapRawMaskSetting.find(nMaskID);
  if (it == m_mapRawMaskSetting.end()) return E_INVALIDARG;
  setting = it->second;
  return S_OK;
}

HRESULT CRawMaskAdjustment::GetMask(int nMaskID, int nImageWidth, int nImageHeight, int nLeft, int nTop,
                                    tagBufferData& mask) {
  auto it = m_mapRawMaskSetting.find(nMaskID);
  if (it == m_mapRawMaskSetting.end()) return E_INVALIDARG;
  const float r = m_fRatio;
  if (r <= 0) return E_FAIL;
  const tRawMaskSetting& rawSetting = it->second;
  const tagBufferData& raw = rawSetting.mask;
  _ChkPtrRtn_(rawSetting.mask.pBuffer);
  // The tile's mask is written through this.
  _ChkPtrRtn_(mask.pBuffer);
  const int nBytes = raw.ePixelFormat == PIXEL_GRAY16 ? 2 : 1;
  const int f = static_cast<int>(rawSetting.nFeather * (std::max(nImageWidth, nImageHeight) * 0.025) / 100 + 0.5);
  if (f > 0 && raw.ePixelFormat == PIXEL_GRAY16) return E_NOTIMPL;
  const int W = mask.nWidth, H = mask.nHeight;

  // The tile's region in bitmap pixels, grown by the feather where the
  // bitmap allows, and the same region in tile pixels.
  // A negative feather (a script's negative strength) would shift the
  // region it cuts by its margin: it is taken as none.
  const int fr = f > 0 ? Round(f / r) : 0;
  const int left = Round(nLeft / r), top = Round(nTop / r);
  const int right = left + Round(W / r) + fr, bottom = top + Round(H / r) + fr;
  const int left2 = std::max(left - fr, 0), top2 = std::max(top - fr, 0);
  const int right2 = std::min(right, raw.nWidth), bottom2 = std::min(bottom, raw.nHeight);
  // The bitmap does not reach the tile: an empty region would be resampled
  // or blurred from no pixels.
  if (right2 <= left2 || bottom2 <= top2) return S_OK;
  const int L = Round(left2 * r), T = Round(top2 * r), R = Round(right2 * r), B = Round(bottom2 * r);

  // The work buffer: the tile's mask itself, or the grown region.
  std::vector<BYTE> region;
  tagBufferData work = mask;
  if (f > 0) {
    work.nWidth = R - L;
    work.nHeight = B - T;
    work.nStride = (work.nWidth * nBytes + 3) & ~3;
    try {
      region.assign(static_cast<size_t>(work.nStride) * work.nHeight, 0);
    } catch (const std::bad_alloc&) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] scaleMask.pBuffer is nullptr!");
      return E_OUTOFMEMORY;
    }
    work.pBuffer = region.data();
  }
  work.ePixelFormat = raw.ePixelFormat;

  // Written columns and rows of the work buffer: a row copy stops where the
  // bitmap ends, a resample fills it all.
  int nCols = work.nWidth, nRows = work.nHeight;
  if (r == 1.0f) {
    nCols = std::min(work.nWidth, right2 - left2);
    nRows = std::min(work.nHeight, bottom2 - top2);
    for (int y = 0; y < nRows; ++y)
      std::memcpy(At(work, 0, y, nBytes), At(raw, left2, top2 + y, nBytes), static_cast<size_t>(nCols) * nBytes);
  } else {
    tagROI roi;
    roi.nLeft = left2;
    roi.nTop = top2;
    roi.nWidth = right2 - left2;
    roi.nHeight = bottom2 - top2;
    CImageStretch stretch;
    stretch.StretchImageROI(raw, work, roi, Vx_STRETCH_IPP_LINEAR);
  }
  if (rawSetting.bInverse) Invert(work, nCols, nRows, nBytes);
  if (f <= 0) return S_OK;

  std::vector<BYTE> blurred;
  try {
    blurred.assign(region.size(), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  CFastBlurStrategy blur;
  blur.BlurAlpha(work.pBuffer, blurred.data(), work.nWidth, work.nHeight, work.nStride, f, 0);

  int nColOff = nLeft - L, nRowOff = nTop - T;
  if (nLeft + W > R) {
    nColOff = (R - L) - W;
    DebugMsg("[RawMask][warning!!] mask X out of bound: (%d, %d, %d)", nLeft, W, R);
  }
  if (nTop + H > B) {
    nRowOff = (B - T) - H;
    DebugMsg("[RawMask][warning!!] mask Y out of bound: (%d, %d, %d)", nTop, H, B);
  }
  // Only what the grown region holds: a bitmap smaller than the tile leaves
  // the rest of the mask as it was.
  const int x0 = std::max(0, -nColOff), x1 = std::min(W, work.nWidth - nColOff);
  const int y0 = std::max(0, -nRowOff), y1 = std::min(H, work.nHeight - nRowOff);
  for (int y = y0; y < y1; ++y) {
    if (x1 <= x0) break;
    std::memcpy(At(mask, x0, y, 1), blurred.data() + static_cast<size_t>(y + nRowOff) * work.nStride + x0 + nColOff,
                static_cast<size_t>(x1 - x0));
  }
  return S_OK;
}
