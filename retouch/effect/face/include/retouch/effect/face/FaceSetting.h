// The per-face records of the face-beautify settings and the interface
// through which the pipeline, the face regions and the face-beautify run
// handle any of those settings without knowing its kind.
//
// An entry's pFaceFPts is null, borrowed (it points into the feature-point
// map given to UpdateFaceInfo, which owns the record) or owned (a heap copy
// made by DeepCopyFaceInfo, freed only by DeleteFaceInfo). Copying a whole
// setting copies the pointers as they are; destroying an entry or a setting
// never frees a record.
#pragma once

#include <map>
#include <new>

#include "definitions/FaceFeatures.h"
#include "platform/VxResult.h"
#include "imaging/common/RetouchAssert.h"

struct SingleFaceSetting {
  int nMaskID = -1;
  int nAmount = 0;
  FeaturePoints* pFaceFPts = nullptr;

  SingleFaceSetting() = default;
  SingleFaceSetting(const SingleFaceSetting&) = default;
  SingleFaceSetting& operator=(const SingleFaceSetting&) = default;
  virtual ~SingleFaceSetting() = default;
  // The mask id takes no part; points compare within PointD's tolerance.
  virtual bool IsEqual(const SingleFaceSetting& face) const = 0;
};

class CSingleFaceEyeEnlargeSetting : public SingleFaceSetting {
 public:
  bool IsEqual(const SingleFaceSetting& face) const override;
};

class CSingleFaceThinningSetting : public SingleFaceSetting {
 public:
  bool IsEqual(const SingleFaceSetting& face) const override;
};

class CSingleFaceEyeBagRemovalSetting : public SingleFaceSetting {
 public:
  bool IsEqual(const SingleFaceSetting& face) const override;

  double dFeather = 25.0;
};

// The second base of the face-beautify settings, reached from a task by a
// cross cast; it has no data and is never deleted through.
class FaceSetting {
 public:
  virtual HRESULT EraseNoEffectElement() = 0;
  virtual HRESULT ClearAndRemainElement(int nMaskID) = 0;
  virtual SingleFaceSetting* GetSingleFaceSetting(int nMaskID) = 0;
  virtual HRESULT UpdateFaceInfo(std::map<int, FeaturePoints>& mapFeaturePoints) = 0;
  virtual HRESULT DeepCopyFaceInfo() = 0;
  virtual HRESULT DeleteFaceInfo() = 0;

 protected:
  ~FaceSetting() = default;
};

// Entries borrow the records of mapFeaturePoints in ascending mask id; the
// first face without a record ends the walk, leaving later entries as they
// were.
template <class TSingle>
HRESULT UpdateFaceInfoMap(std::map<int, TSingle>& mapEffectSetting,
                          std::map<int, FeaturePoints>& mapFeaturePoints) {
  for (auto& entry : mapEffectSetting) {
    auto it = mapFeaturePoints.find(entry.first);
    if (it == mapFeaturePoints.end()) {
      DebugMsg("[UpdateFaceInfoMap] Error: Find no face info %d !!!", entry.first);
      return E_FAIL;
    }
    entry.second.pFaceFPts = &it->second;
  }
  return S_OK;
}

template <class TSingle>
TSingle* GetSingleFaceSettingMap(std::map<int, TSingle>& mapEffectSetting, int nMaskID) {
  auto it = mapEffectSetting.find(nMaskID);
  return it == mapEffectSetting.end() ? nullptr : &it->second;
}

// Leaves only the entry of nMaskID (same values, same pointer); S_FALSE and
// an empty map when there is none. Dropped records are not freed.
template <class TSingle>
HRESULT ClearAndRemainElementMap(std::map<int, TSingle>& mapEffectSetting, int nMaskID) {
  auto it = mapEffectSetting.find(nMaskID);
  if (it == mapEffectSetting.end()) {
    mapEffectSetting.clear();
    return S_FALSE;
  }
  TSingle kept = it->second;
  mapEffectSetting.clear();
  mapEffectSetting[nMaskID] = kept;
  return S_OK;
}

// Every bound entry gets a heap copy of its record; a failed allocation
// leaves that entry unbound. The old records are someone else's.
template <class TSingle>
HRESULT DeepCopyFaceInfoMap(std::map<int, TSingle>& mapEffectSetting) {
  for (auto& entry : mapEffectSetting) {
    if (!entry.second.pFaceFPts) continue;
    entry.second.pFaceFPts = new (std::nothrow) FeaturePoints(*entry.second.pFaceFPts);
  }
  return S_OK;
}

// Frees the copies DeepCopyFaceInfoMap made and unbinds every entry.
template <class TSingle>
HRESULT DeleteFaceInfoMap(std::map<int, TSingle>& mapEffectSetting) {
  for (auto& entry : mapEffectSetting) {
    delete entry.second.pFaceFPts;
    entry.second.pFaceFPts = nullptr;
  }
  return S_OK;
}

template <class TSingle>
HRESULT EraseNoEffectElementMap(std::map<int, TSingle>& mapEffectSetting) {
  for (auto it = mapEffectSetting.begin(); it != mapEffectSetting.end();) {
    auto current = it++;
    if (current->second.nAmount == 0) mapEffectSetting.erase(current);
  }
  return S_OK;
}

// The entries of a task record's per-face array: its mask id and amount,
// no feature points yet.
template <class TSingle, class TContainer>
void BuildFaceEntries(std::map<int, TSingle>& mapEffectSetting, const TContainer& setting) {
  for (int i = 0; i < setting.FaceCount(); ++i) {
    const auto& face = setting.pSettingArray[i];
    TSingle& entry = mapEffectSetting[face.nMaskID];
    entry.nMaskID = face.nMaskID;
    entry.nAmount = face.nAmount;
    entry.pFaceFPts = nullptr;
  }
}

// {nAmount, nMaskID} per entry in ascending mask id, into an array sized for
// exactly the entries (pszSizeMessage is logged otherwise).
template <class TSingle, class TContainer>
HRESULT WriteFaceEntries(const std::map<int, TSingle>& mapEffectSetting, TContainer& out,
                         const char* pszSizeMessage) {
  if (out.nArraySize < 0 || static_cast<size_t>(out.nArraySize) != mapEffectSetting.size()) {
    DebugMsg("%s", pszSizeMessage);
    return E_INVALIDARG;
  }
  if (!mapEffectSetting.empty()) _ChkPtrRtn_(out.pSettingArray);
  int k = 0;
  for (const auto& face : mapEffectSetting) {
    out.pSettingArray[k].nAmount = face.second.nAmount;
    out.pSettingArray[k].nMaskID = face.second.nMaskID;
    ++k;
  }
  return S_OK;
}

template <class TSingle>
bool AllAmountsZero(const std::map<int, TSingle>& mapEffectSetting) {
  for (const auto& face : mapEffectSetting)
    if (face.second.nAmount != 0) return false;
  return true;
}

// Every face of other is in mine, both entries with feature points, and
// same(mine's entry, other's entry) holds.
template <class TSingle, class FSame>
bool SameFaces(const std::map<int, TSingle>& mine, const std::map<int, TSingle>& other, FSame same) {
  for (const auto& face : other) {
    auto it = mine.find(face.first);
    if (it == mine.end() || !it->second.pFaceFPts || !face.second.pFaceFPts) return false;
    if (!same(it->second, face.second)) return false;
  }
  return true;
}

// The same on the feature points alone; amounts take no part.
template <class TSingle, class FSame>
bool SameFacePoints(const std::map<int, TSingle>& mine, const std::map<int, TSingle>& other, FSame same) {
  return SameFaces(mine, other, [&](const TSingle& a, const TSingle& b) { return same(*a.pFaceFPts, *b.pFaceFPts); });
}

// The six operations over a setting's mapEffectSetting, for a setting class
// that derives from both its task base and this.
template <class TSingle>
class FaceSettingMap : public FaceSetting {
 public:
  HRESULT EraseNoEffectElement() override { return EraseNoEffectElementMap(mapEffectSetting); }
  HRESULT ClearAndRemainElement(int nMaskID) override { return ClearAndRemainElementMap(mapEffectSetting, nMaskID); }
  TSingle* GetSingleFaceSetting(int nMaskID) override { return GetSingleFaceSettingMap(mapEffectSetting, nMaskID); }
  HRESULT UpdateFaceInfo(std::map<int, FeaturePoints>& mapFeaturePoints) override {
    return UpdateFaceInfoMap(mapEffectSetting, mapFeaturePoints);
  }
  HRESULT DeepCopyFaceInfo() override { return DeepCopyFaceInfoMap(mapEffectSetting); }
  HRESULT DeleteFaceInfo() override { return DeleteFaceInfoMap(mapEffectSetting); }

  std::map<int, TSingle> mapEffectSetting;

 protected:
  ~FaceSettingMap() = default;
};
