#include "retouch/pipeline/MaskMakers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "retouch/common/RetouchAssert.h"

namespace {

int Round(float v) { return static_cast<int>(v + 0.5f); }

void Widen(tagVxRECT& region, const tagVxRECT& r) {
  region.left = std::min(region.left, r.left);
  region.top = std::min(region.top, r.top);
  region.right = std::max(region.right, r.right);
  region.bottom = std::max(region.bottom, r.bottom);
}

}  // namespace

// ---- brushes ---------------------------------------------------------------------

HRESULT CBrushInfoStore::GetBrushSetting(int nMaskID, tBrushSetting& setting) {
  auto it = m_mapBrushSetting.find(nMaskID);
  if (it == m_mapBrushSetting.end()) return E_INVALIDARG;
  setting = it->second;
  return S_OK;
}

HRESULT CBrushInfoStore::GetBrushInfo(int nMaskID, BrushInfo** ppBrushInfo) {
  _ChkPtrRtn_(ppBrushInfo);
  auto it = m_mapBrushInfo.find(nMaskID);
  if (it == m_mapBrushInfo.end()) return E_INVALIDARG;
  *ppBrushInfo = &it->second;
  return S_OK;
}

int CBrushInfoStore::GetStartIndex(int nMaskID) {
  auto it = m_mapBrushInfo.find(nMaskID);
  return it == m_mapBrushInfo.end() ? 0 : it->second.nStartIndex;
}

void CBrushInfoStore::ResetBrushStartIndex(int nMaskID) {
  auto it = m_mapBrushInfo.find(nMaskID);
  if (it != m_mapBrushInfo.end()) it->second.nStartIndex = 0;
}

bool CBrushInfoStore::IsMaskNeedUpdate(int nMaskID) {
  auto it = m_mapBrushInfo.find(nMaskID);
  return it != m_mapBrushInfo.end() && it->second.bMaskUpdate;
}

bool CBrushInfoStore::HasNewBrushInfo() const {
  return std::any_of(m_vecTmpPoint.begin(), m_vecTmpPoint.end(), [this](const BrushPointFSetting& p) {
    return m_mapBrushInfo.find(p.nMaskID) == m_mapBrushInfo.end();
  });
}

void CBrushInfoStore::m_fnBrushPointToVxRECT(const BrushPointFSetting& point, tagVxRECT& rect) {
  const int ri = Round(point.fInnerRadius), ro = Round(point.fOuterRadius);
  const int cx = Round(point.fPosX), cy = Round(point.fPosY);
  // The feather widens the stamp by its share of the core; a stamp without
  // a core is as wide as its outer radius.
  const double spread = ri != 0 ? static_cast<double>(ro - ri) / ri * (ro - ri) : 0.0;
  const int64_t e = ro + static_cast<int64_t>(spread + 0.5);
  rect = {cx - e, cy - e, cx + e + 1, cy + e + 1};
}

HRESULT CBrushInfoStore::GetNewPointsRegion(tagVxRECT& rect) const {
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
    Widen(region, r);
  }
  rect = region;
  return S_OK;
}

HRESULT CBrushInfoStore::AddPoint(const BrushPointFSetting& p) {
  BrushInfo& b = m_mapBrushInfo[p.nMaskID];
  if (p.bNewStroke) {
    b.vecSrcPoint.push_back(p);
    b.vecPoint.push_back(p);
    b.fLastX = p.fPosX;
    b.fLastY = p.fPosY;
    b.bMaskUpdate = true;
    return S_OK;
  }
  // Stamps half an inner radius apart along the line from the last stamp;
  // shorter moves accumulate until they reach that spacing.
  const float dx = p.fPosX - b.fLastX, dy = p.fPosY - b.fLastY;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float step = (p.fInnerRadius + p.fInnerRadius) * 0.25f;
  if (step <= 0.0f || d < step) return S_OK;
  const int n = static_cast<int>(d / step);
  BrushPointFSetting q = p;
  for (int k = 1; k <= n; ++k) {
    q = p;
    q.fPosX = b.fLastX + k * (dx / d * step);
    q.fPosY = b.fLastY + k * (dy / d) * step;
    b.vecSrcPoint.push_back(q);
    b.vecPoint.push_back(q);
  }
  b.fLastX = q.fPosX;
  b.fLastY = q.fPosY;
  b.bMaskUpdate = true;
  return S_OK;
}

HRESULT CBrushInfoStore::AddPoints(const tagBufferData&, CSpotRemovalDataCache*) {
  for (const auto& p : m_vecTmpPoint) AddPoint(p);
  m_vecTmpPoint.clear();
  return S_OK;
}

HRESULT CBrushInfoStore::AddPoints(const tagBufferDataChunk&, CSpotRemovalDataCache*) {
  for (const auto& p : m_vecTmpPoint) AddPoint(p);
  m_vecTmpPoint.clear();
  return S_OK;
}

HRESULT CBrushInfoStore::AddBrushSetting(const tBrushSetting& setting) {
  m_mapBrushSetting[setting.nMaskID] = setting;
  return S_OK;
}

HRESULT CBrushInfoStore::RemoveBrushSetting(int nMaskID) {
  return m_mapBrushSetting.erase(nMaskID) ? S_OK : E_INVALIDARG;
}

HRESULT CBrushInfoStore::ClearBrushInfo(int nMaskID) {
  m_mapBrushInfo.erase(nMaskID);
  return S_OK;
}

HRESULT CBrushInfoStore::ResetAllBrushInfo() {
  m_mapBrushInfo.clear();
  return S_OK;
}

HRESULT CBrushInfoStore::SetBrushStartIndexToEnd() {
  for (auto& entry : m_mapBrushInfo) entry.second.nStartIndex = static_cast<int>(entry.second.vecPoint.size());
  return S_OK;
}

HRESULT CBrushInfoStore::FilterGenBrushMask(int nMaskID) {
  m_vecFilterMaskID.push_back(nMaskID);
  return S_OK;
}

HRESULT CBrushInfoStore::GetAllKeyPair(std::vector<std::pair<int, int>>& keys) const {
  for (const auto& entry : m_mapBrushSetting)
    if (std::find(m_vecFilterMaskID.begin(), m_vecFilterMaskID.end(), entry.first) == m_vecFilterMaskID.end())
      keys.emplace_back(FUNCTION_EFFECTINFO_BMASK, entry.first);
  return S_OK;
}

// ---- raw masks -------------------------------------------------------------------

CRawMaskSettingStore::~CRawMaskSettingStore() {
  for (auto& entry : m_mapSetting) std::free(entry.second.mask.pBuffer);
}

HRESULT CRawMaskSettingStore::AddRawMaskSetting(const tRawMaskSetting& setting) {
  RemoveRawMaskSetting(setting.nMaskID);
  tRawMaskSetting copy = setting;
  copy.mask.pBuffer = nullptr;
  if (setting.mask.pBuffer && setting.mask.nHeight > 0 && setting.mask.nStride > 0) {
    const size_t n = static_cast<size_t>(setting.mask.nHeight) * static_cast<size_t>(setting.mask.nStride);
    copy.mask.pBuffer = static_cast<BYTE*>(std::malloc(n));
    _ChkPtrRtnNoMemory_(copy.mask.pBuffer);
    std::memcpy(copy.mask.pBuffer, setting.mask.pBuffer, n);
  }
  m_mapSetting[setting.nMaskID] = copy;
  return S_OK;
}

HRESULT CRawMaskSettingStore::RemoveRawMaskSetting(int nMaskID) {
  auto it = m_mapSetting.find(nMaskID);
  if (it != m_mapSetting.end()) {
    std::free(it->second.mask.pBuffer);
    m_mapSetting.erase(it);
  }
  return S_OK;
}

HRESULT CRawMaskSettingStore::GetRawMaskSetting(int nMaskID, tRawMaskSetting& setting) {
  auto it = m_mapSetting.find(nMaskID);
  if (it == m_mapSetting.end()) return E_INVALIDARG;
  setting = it->second;
  return S_OK;
}
