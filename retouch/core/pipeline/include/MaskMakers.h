// The setting side of an image's mask makers: brush strokes and their
// settings, and the gradient, ellipse, raw and focus settings by mask
// identifier. Mask information fills them between renders; the mask
// preparation reads them through the makers' interfaces. Drawing the masks
// stays with the makers' own family.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "retouch/Effect/masks/BrushAdjustment.h"
#include "retouch/Effect/masks/ShapeMaskAdjustment.h"
#include "retouch/common/VxRect.h"

class CSpotRemovalDataCache;

// One stroke point as the store keeps it: positions and radii in pixels of
// the image object, as floats.
struct BrushPointFSetting {
  int nMaskID = 0;
  float fPosX = 0.0f;
  float fPosY = 0.0f;
  float fInnerRadius = 0.0f;
  float fOuterRadius = 0.0f;
  int nFlow = 0;
  bool bAutoMask = false;
  bool bErase = false;
  bool bNewStroke = false;
  int nColorType = 0;
  unsigned short CenterColor[3] = {};
};

struct BrushInfo {
  float fLastX = 0.0f;
  float fLastY = 0.0f;
  std::vector<BrushPointFSetting> vecSrcPoint;  // stamps as received and interpolated
  std::vector<BrushPointFSetting> vecPoint;     // the same stamps, as deformed
  int nStartIndex = 0;                          // first stamp not drawn yet
  bool bMaskUpdate = false;
  bool bDeform = false;                         // marked for face deformation
};

class CBrushInfoStore : public CBrushInfoContainer {
 public:
  HRESULT GetBrushSetting(int nMaskID, tBrushSetting& setting) override;
  HRESULT GetBrushInfo(int nMaskID, BrushInfo** ppBrushInfo) override;
  int GetStartIndex(int nMaskID) override;
  void ResetBrushStartIndex(int nMaskID) override;
  bool IsMaskNeedUpdate(int nMaskID) override;
  bool IsWholeMask() override { return m_bFullMaskRegion; }

  void PushTmpPoint(const BrushPointFSetting& point) { m_vecTmpPoint.push_back(point); }
  bool HasNewPoints() const { return !m_vecTmpPoint.empty(); }
  // A queued point belongs to a brush that has no stamps yet.
  bool HasNewBrushInfo() const;
  // The area the queued points touch; E_INVALIDARG without points, or when
  // the first continues a brush that has no stamp.
  HRESULT GetNewPointsRegion(tagVxRECT& rect) const;
  static void m_fnBrushPointToVxRECT(const BrushPointFSetting& point, tagVxRECT& rect);
  // Turns the queued points into evenly spaced stamps of their brushes and
  // empties the queue.
  HRESULT AddPoints(const tagBufferData& source, CSpotRemovalDataCache* pSpotCache);
  HRESULT AddPoints(const tagBufferDataChunk& source, CSpotRemovalDataCache* pSpotCache);

  HRESULT AddBrushSetting(const tBrushSetting& setting);
  HRESULT RemoveBrushSetting(int nMaskID);
  HRESULT ClearBrushInfo(int nMaskID);
  HRESULT ResetAllBrushInfo();
  HRESULT SetBrushStartIndexToEnd();
  HRESULT FilterGenBrushMask(int nMaskID);
  HRESULT GetAllKeyPair(std::vector<std::pair<int, int>>& keys) const;

  bool m_bFullMaskRegion = false;
  std::map<int, BrushInfo> m_mapBrushInfo;
  std::vector<BrushPointFSetting> m_vecTmpPoint;
  std::map<int, tBrushSetting> m_mapBrushSetting;
  std::vector<int> m_vecFilterMaskID;

 private:
  HRESULT AddPoint(const BrushPointFSetting& point);
};

// Settings by mask identifier; a second removal of an identifier does nothing.
template <class Base, class Setting>
class CSettingStore : public Base {
 public:
  HRESULT Add(const Setting& setting) {
    m_mapSetting[setting.nMaskID] = setting;
    return S_OK;
  }
  HRESULT Remove(int nMaskID) {
    m_mapSetting.erase(nMaskID);
    return S_OK;
  }
  HRESULT Get(int nMaskID, Setting& setting) const {
    auto it = m_mapSetting.find(nMaskID);
    if (it == m_mapSetting.end()) return E_INVALIDARG;
    setting = it->second;
    return S_OK;
  }
  size_t Count() const { return m_mapSetting.size(); }

 protected:
  std::map<int, Setting> m_mapSetting;
};

class CGradientSettingStore : public CSettingStore<CGradientAdjustment, tGradientSetting> {
 public:
  HRESULT AddGradientSetting(const tGradientSetting& s) { return Add(s); }
  HRESULT RemoveGradientSetting(int nMaskID) { return Remove(nMaskID); }
  HRESULT GetGradientSetting(int nMaskID, tGradientSetting& s) override { return Get(nMaskID, s); }
};

class CEllipseSettingStore : public CSettingStore<CEllipseAdjustment, tEllipseSetting> {
 public:
  HRESULT AddEllipseSetting(const tEllipseSetting& s) { return Add(s); }
  HRESULT RemoveEllipseSetting(int nMaskID) { return Remove(nMaskID); }
  HRESULT GetEllipseSetting(int nMaskID, tEllipseSetting& s) override { return Get(nMaskID, s); }
};

// Keeps a copy of each bitmap (nHeight x nStride bytes).
class CRawMaskSettingStore : public CRawMaskAdjustment {
 public:
  ~CRawMaskSettingStore() override;
  HRESULT AddRawMaskSetting(const tRawMaskSetting& setting);
  HRESULT RemoveRawMaskSetting(int nMaskID);
  HRESULT GetRawMaskSetting(int nMaskID, tRawMaskSetting& setting) override;
  void SetRatio(float fRatio) { m_fRatio = fRatio; }
  size_t Count() const { return m_mapSetting.size(); }

 private:
  std::map<int, tRawMaskSetting> m_mapSetting;
  float m_fRatio = 1.0f;
};

class CFocusSettingStore : public CFocusAdjustment {
 public:
  HRESULT AddCircleFocusSetting(const CircleFocusMaskSetting& s) { return m_circle.Add(s); }
  HRESULT AddLinearFocusSetting(const LinearFocusMaskSetting& s) { return m_linear.Add(s); }
  HRESULT RemoveCircleFocusSetting(int nMaskID) { return m_circle.Remove(nMaskID); }
  HRESULT RemoveLinearFocusSetting(int nMaskID) { return m_linear.Remove(nMaskID); }
  HRESULT GetCircleFocusSetting(int nMaskID, CircleFocusMaskSetting& s) override { return m_circle.Get(nMaskID, s); }
  HRESULT GetLinearFocusSetting(int nMaskID, LinearFocusMaskSetting& s) override { return m_linear.Get(nMaskID, s); }
  size_t CircleCount() const { return m_circle.Count(); }
  size_t LinearCount() const { return m_linear.Count(); }

 private:
  struct NoBase {};
  CSettingStore<NoBase, CircleFocusMaskSetting> m_circle;
  CSettingStore<NoBase, LinearFocusMaskSetting> m_linear;
};
