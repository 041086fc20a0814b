#include "imaging/brush/BrushInfoContainer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "imaging/common/FastHSV.h"
#include "imaging/common/ROMMRGBColorContext.h"
#include "imaging/common/RetouchAssert.h"

// A script's coordinate may be any float: converting one that is not a
// number or lies outside int to int is undefined, so those give 0 and the
// int limits.
int BrushRound(float v) {
  const double d = static_cast<double>(v + 0.5f);
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT_MAX;
  if (d <= -2147483648.0) return INT_MIN;
  return static_cast<int>(d);
}

namespace {

// The working-space conversion of a sampled 16-bit sRGB colour: its tables
// are those of every such context (the retouch core's g_ColorTransform's).
// Never destroyed: its carriers stay mapped to the process's end, and pool
// threads of a call still running as the process exits read it.
const CROMMRGBColorContext& BrushSampleContext() {
  static const CROMMRGBColorContext& context = *new CROMMRGBColorContext();
  return context;
}

// Row y of either kind of source.
const BYTE* RowOf(const tagBufferData& source, int y) {
  return source.pBuffer + static_cast<int64_t>(y) * source.nStride;
}
const BYTE* RowOf(const tagBufferDataChunk& source, int y) { return source.ppBuffer[y]; }

// The reference colour of a stamp from red, green, blue in the source's
// space: into the working space, then HSV and its class.
template <class TSource>
HRESULT CenterColorOf(const TSource& source, int x, int y, const CSpotPixelSource* pSpotCache,
                      unsigned short* CenterColor, int& nColorType) {
  _ChkPtrRtn_(pSpotCache);
  _ChkPtrRtn_(CenterColor);
  PIXEL rgb[3] = {0, 0, 0};
  bool bSixteenBit = source.eColorSpace == sRGB64_SPACE;
  if (x >= 0 && x < source.nWidth && y >= 0 && y < source.nHeight) {
    unsigned short spot[3];
    if (pSpotCache->GetSpotPixel(x, y, spot)) {
      // The cache keeps 16-bit values whatever the source's depth.
      for (int k = 0; k < 3; ++k) rgb[k] = spot[k];
      if (source.eColorSpace == sRGB_SPACE) bSixteenBit = true;
    } else if (source.ePixelFormat == PIXEL_ARGB32) {
      const BYTE* p = RowOf(source, y) + static_cast<int64_t>(x) * 4;
      rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    } else {
      const auto* p = reinterpret_cast<const PIXEL*>(RowOf(source, y) + static_cast<int64_t>(x) * 8);
      rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    }
  }
  if (bSixteenBit)
    BrushSampleContext().FastPixelSRGB64toProPhotoRGB(rgb[0], rgb[1], rgb[2], 0xFFFF);
  else if (source.eColorSpace == sRGB_SPACE)
    FastPixelSRGBtoProPhotoRGB(rgb[0], rgb[1], rgb[2], 0xFFFF, true);
  uint32_t h = 0, s = 0, v = 0;
  FastRGB48toHSV(rgb[0], rgb[1], rgb[2], h, s, v);
  CenterColor[0] = static_cast<unsigned short>(h);
  CenterColor[1] = static_cast<unsigned short>(s);
  CenterColor[2] = static_cast<unsigned short>(v);
  if (s <= 4896 || v <= 4896)
    nColorType = BRUSH_COLOR_NEUTRAL;
  else if (IsSkinToneHSV(static_cast<int>(h), static_cast<int>(s), static_cast<int>(v)))
    nColorType = BRUSH_COLOR_SKIN;
  else
    nColorType = BRUSH_COLOR_OTHER;
  return S_OK;
}

}  // namespace

HRESULT CBrushInfoContainer::GetBrushSetting(int nMaskID, tBrushSetting& setting) {
  auto it = m_mapBrushSetting.find(nMaskID);
  if (it == m_mapBrushSetting.end()) return E_INVALIDARG;
  setting = it->second;
  return S_OK;
}

HRESULT CBrushInfoContainer::GetBrushInfo(int nMaskID, BrushInfo** ppBrushInfo) {
  _ChkPtrRtn_(ppBrushInfo);
  auto it = m_mapBrushInfo.find(nMaskID);
  if (it == m_mapBrushInfo.end()) return E_INVALIDARG;
  *ppBrushInfo = &it->second;
  return S_OK;
}

int CBrushInfoContainer::GetStartIndex(int nMaskID) {
  auto it = m_mapBrushInfo.find(nMaskID);
  return it == m_mapBrushInfo.end() ? 0 : it->second.nStartIndex;
}

void CBrushInfoContainer::ResetBrushStartIndex(int nMaskID) {
  auto it = m_mapBrushInfo.find(nMaskID);
  if (it != m_mapBrushInfo.end()) it->second.nStartIndex = 0;
}

bool CBrushInfoContainer::IsMaskNeedUpdate(int nMaskID) {
  auto it = m_mapBrushInfo.find(nMaskID);
  return it != m_mapBrushInfo.end() && it->second.bMaskUpdate;
}

bool CBrushInfoContainer::IsMaskNeedUpdate() const {
  return std::any_of(m_mapBrushInfo.begin(), m_mapBrushInfo.end(),
                     [](const auto& entry) { return entry.second.bMaskUpdate; });
}

bool CBrushInfoContainer::HasNewBrushInfo() const {
  return std::any_of(m_vecTmpPoint.begin(), m_vecTmpPoint.end(), [this](const BrushPointFSetting& p) {
    return m_mapBrushInfo.find(p.nMaskID) == m_mapBrushInfo.end();
  });
}

void CBrushInfoContainer::m_fnBrushPointToVxRECT(const BrushPointFSetting& point, tagVxRECT& rect) {
  const int ri = BrushRound(point.fInnerRadius), ro = BrushRound(point.fOuterRadius);
  const int cx = BrushRound(point.fPosX), cy = BrushRound(point.fPosY);
  // The feather widens the stamp by its share of the core; a stamp without
  // a core is as wide as its outer radius.
  // In double and held within 2^62: hostile radii make any spread.
  const double width = static_cast<double>(ro) - ri;
  const double spread = ri != 0 ? width / ri * width : 0.0;
  const int64_t e = ro + static_cast<int64_t>(std::clamp(spread + 0.5, -0x1p62, 0x1p62));
  rect = {cx - e, cy - e, cx + e + 1, cy + e + 1};
}

HRESULT CBrushInfoContainer::GetNewPointsRegion(tagVxRECT& rect) const {
  if (m_vecTmpPoint.empty()) return E_INVALIDARG;
  const BrushPointFSetting& first = m_vecTmpPoint.front();
  size_t nFrom = 0;
  tagVxRECT region;
  if (first.bNewStroke) {
    m_fnBrushPointToVxRECT(first, region);
    nFrom = 1;
  } else {
    auto it = m_mapBrushInfo.find(first.nMaskID);
    if (it == m_mapBrushInfo.end() || it->second.vecPoint.empty()) return E_INVALIDARG;
    m_fnBrushPointToVxRECT(it->second.vecPoint.back(), region);
  }
  for (size_t i = nFrom; i < m_vecTmpPoint.size(); ++i) {
    tagVxRECT r;
    m_fnBrushPointToVxRECT(m_vecTmpPoint[i], r);
    WidenVxRect(region, r);
  }
  rect = region;
  return S_OK;
}

HRESULT CBrushInfoContainer::m_fnGetCenterPoint(const tagBufferData& bufferDataSrc, int x, int y,
                                                const CSpotPixelSource* pSpotCache, unsigned short* CenterColor,
                                                int& nColorType) {
  _ChkPtrRtn_(bufferDataSrc.pBuffer);
  return CenterColorOf(bufferDataSrc, x, y, pSpotCache, CenterColor, nColorType);
}

HRESULT CBrushInfoContainer::m_fnGetCenterPoint(const tagBufferDataChunk& bufferDataChunkSrc, int x, int y,
                                                const CSpotPixelSource* pSpotCache, unsigned short* CenterColor,
                                                int& nColorType) {
  _ChkPtrRtn_(bufferDataChunkSrc.ppBuffer);
  return CenterColorOf(bufferDataChunkSrc, x, y, pSpotCache, CenterColor, nColorType);
}

template <class TSource>
HRESULT CBrushInfoContainer::AddPointFrom(const BrushPointFSetting& p, const TSource& source,
                                          const CSpotPixelSource* pSpotCache) {
  BrushInfo& b = m_mapBrushInfo[p.nMaskID];
  // Appends a stamp with its reference colour (a failed sample leaves the
  // colour as it came) and makes it the stroke's last position.
  auto append = [&](BrushPointFSetting q) {
    m_fnGetCenterPoint(source, BrushRound(q.fPosX), BrushRound(q.fPosY), pSpotCache, q.CenterColor, q.nColorType);
    b.vecSrcPoint.push_back(q);
    b.vecPoint.push_back(q);
    b.fLastX = q.fPosX;
    b.fLastY = q.fPosY;
    b.bMaskUpdate = true;
  };
  if (p.bNewStroke) {
    append(p);
    return S_OK;
  }
  // Stamps half an inner radius apart along the line from the last stamp;
  // shorter moves accumulate until they reach that spacing.
  const float dx = p.fPosX - b.fLastX, dy = p.fPosY - b.fLastY;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float step = (p.fInnerRadius + p.fInnerRadius) * 0.25f;
  // A stamp without a core has no spacing: d / 0 would give endless stamps.
  if (step <= 0.0f || d < step) return S_OK;
  const double count = std::floor(static_cast<double>(d / step));
  const float fromX = b.fLastX, fromY = b.fLastY;
  auto at = [&](int64_t k, BrushPointFSetting& q) {
    q.fPosX = fromX + static_cast<float>(k) * (dx / d * step);
    q.fPosY = fromY + static_cast<float>(k) * (dy / d) * step;
  };
  // Only the stamps that can reach the source are kept: a move from far
  // outside it (a script's 1e12) would otherwise store one stamp every half
  // radius along the whole way. The line's stamps within the source widened
  // by a stamp's reach are those of k in [k0, k1]; the stroke still goes on
  // from the move's end.
  const double reach = 3.0 * std::max(std::fabs(static_cast<double>(p.fInnerRadius)),
                                      std::fabs(static_cast<double>(p.fOuterRadius))) + 2.0;
  double k0 = 1.0, k1 = count;
  const double ux = static_cast<double>(dx / d * step), uy = static_cast<double>(dy / d) * step;
  const double lo[2] = {-reach, -reach}, hi[2] = {source.nWidth + reach, source.nHeight + reach};
  const double from[2] = {fromX, fromY}, unit[2] = {ux, uy};
  for (int axis = 0; axis < 2 && k0 <= k1; ++axis) {
    if (unit[axis] == 0.0) {
      if (from[axis] < lo[axis] || from[axis] > hi[axis]) k1 = 0.0;
      continue;
    }
    double a = (lo[axis] - from[axis]) / unit[axis], z = (hi[axis] - from[axis]) / unit[axis];
    if (a > z) std::swap(a, z);
    k0 = std::max(k0, std::floor(a) - 1.0);
    k1 = std::min(k1, std::ceil(z) + 1.0);
  }
  for (double k = std::max(k0, 1.0); k <= k1; ++k) {
    BrushPointFSetting q = p;
    at(static_cast<int64_t>(k), q);
    append(q);
  }
  BrushPointFSetting last = p;
  at(static_cast<int64_t>(count), last);
  b.fLastX = last.fPosX;
  b.fLastY = last.fPosY;
  return S_OK;
}

HRESULT CBrushInfoContainer::AddPoint(const BrushPointFSetting& point, const tagBufferData& source,
                                      const CSpotPixelSource* pSpotCache) {
  return AddPointFrom(point, source, pSpotCache);
}

HRESULT CBrushInfoContainer::AddPoint(const BrushPointFSetting& point, const tagBufferDataChunk& source,
                                      const CSpotPixelSource* pSpotCache) {
  return AddPointFrom(point, source, pSpotCache);
}

HRESULT CBrushInfoContainer::AddPoints(const tagBufferData& source, const CSpotPixelSource* pSpotCache) {
  for (const auto& p : m_vecTmpPoint) AddPoint(p, source, pSpotCache);
  m_vecTmpPoint.clear();
  return S_OK;
}

HRESULT CBrushInfoContainer::AddPoints(const tagBufferDataChunk& source, const CSpotPixelSource* pSpotCache) {
  for (const auto& p : m_vecTmpPoint) AddPoint(p, source, pSpotCache);
  m_vecTmpPoint.clear();
  return S_OK;
}

HRESULT CBrushInfoContainer::AddBrushSetting(const tBrushSetting& setting) {
  m_mapBrushSetting[setting.nMaskID] = setting;
  return S_OK;
}

HRESULT CBrushInfoContainer::RemoveBrushSetting(int nMaskID) {
  return m_mapBrushSetting.erase(nMaskID) ? S_OK : E_INVALIDARG;
}

HRESULT CBrushInfoContainer::ClearBrushInfo(int nMaskID) {
  m_mapBrushInfo.erase(nMaskID);
  return S_OK;
}

HRESULT CBrushInfoContainer::ResetAllBrushInfo() {
  m_mapBrushInfo.clear();
  return S_OK;
}

HRESULT CBrushInfoContainer::SetBrushStartIndexToEnd() {
  for (auto& entry : m_mapBrushInfo) entry.second.nStartIndex = static_cast<int>(entry.second.vecPoint.size());
  return S_OK;
}

HRESULT CBrushInfoContainer::FilterGenBrushMask(int nMaskID) {
  m_vecFilterMaskID.push_back(nMaskID);
  return S_OK;
}

HRESULT CBrushInfoContainer::GetAllKeyPair(std::vector<std::pair<int, int>>& keys) const {
  for (const auto& entry : m_mapBrushSetting)
    if (std::find(m_vecFilterMaskID.begin(), m_vecFilterMaskID.end(), entry.first) == m_vecFilterMaskID.end())
      keys.emplace_back(FUNCTION_EFFECTINFO_BMASK, entry.first);
  return S_OK;
}
