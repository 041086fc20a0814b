/*
 * Builds, compares and combines the setting that selects which meshes and liquify strokes a warp
 * is generated from, and owns the memory of the generated vector fields. A generation setting
 * holds its selection as two lists of shared settings, one for meshes and one for liquify;
 * comparing, merging and updating treat both lists alike. CWarpInfoData holds a full field and a
 * smaller area field, allocated with the C functions and freed in its destructor. SizeField has to
 * give the full field an array before the handler can generate into it, because generation rejects
 * a null one.
 */
#include "retouch/effect/geometry/WarpData.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "retouch/effect/geometry/Liquify.h"
#include "retouch/effect/geometry/MeshWarp.h"
#include "imaging/common/RetouchAssert.h"

// ---------------------------------------------------------------------------
// CBaseWarpSetting

CBaseWarpSetting::CBaseWarpSetting() { eSettingClass = SETTING_CLASS_WARP; }

// ---------------------------------------------------------------------------
// CWarpGenerateSetting

CWarpGenerateSetting::CWarpGenerateSetting() {
  eFunctionID = FUNCTION_SET_GENERATE_WARP;
  nSettingID = kSettingID;
  bInfoTask = true;
}

CWarpGenerateSetting::CWarpGenerateSetting(const tagMeshWarpSetting& setting) : CWarpGenerateSetting() {
  // Checked before nMeshID is indexed. A count out of range leaves both lists empty, which
  // IsNoEffect reports as no effect.
  if (setting.nCount < 0 || setting.nCount > kMaxMeshCount) return;
  for (int i = 0; i < setting.nCount; ++i)
    m_vecMeshWarpSetting.push_back(std::make_shared<CMeshWarpSetting>(setting.nMeshID[i]));
}

CWarpGenerateSetting::CWarpGenerateSetting(const tagLiquifySetting& setting) : CWarpGenerateSetting() {
  m_vecLiquifySetting.push_back(std::make_shared<CLiquifySetting>(setting));
}

CWarpGenerateSetting::CWarpGenerateSetting(const CWarpGenerateSetting* pWarpGenerateSetting) {
  _ChkPtrRtnVoid_(pWarpGenerateSetting);
  eFunctionID = pWarpGenerateSetting->eFunctionID;
  nSettingID = pWarpGenerateSetting->nSettingID;
  eEffectVersion = pWarpGenerateSetting->eEffectVersion;
  bInfoTask = pWarpGenerateSetting->bInfoTask;
  // Copies the pointers, not the settings: both objects then share the listed settings, so a
  // change made through one list shows in the other.
  m_vecMeshWarpSetting = pWarpGenerateSetting->m_vecMeshWarpSetting;
  m_vecLiquifySetting = pWarpGenerateSetting->m_vecLiquifySetting;
}

CBaseTaskInfo* CWarpGenerateSetting::DeepCopy() const { return CopySetting(*this); }

namespace {

// Needs lists of equal length, which IsEqual secures by comparing the sizes first. Order counts,
// so {1, 2} and {2, 1} differ; two null entries are equal, a null and a set one are not.
bool ListsEqual(const WarpSettingList& a, const WarpSettingList& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i] || !b[i]) {
      if (a[i] != b[i]) return false;
      continue;
    }
    if (!a[i]->IsEqual(b[i].get())) return false;
  }
  return true;
}

bool AllWithoutEffect(const WarpSettingList& list) {
  for (const auto& setting : list)
    if (setting && !setting->IsNoEffect()) return false;
  return true;
}

}  // namespace

bool CWarpGenerateSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* other = dynamic_cast<const CWarpGenerateSetting*>(pOther);
  if (!other || other->nSettingID != nSettingID) return false;
  if (other->m_vecMeshWarpSetting.size() != m_vecMeshWarpSetting.size() ||
      other->m_vecLiquifySetting.size() != m_vecLiquifySetting.size())
    return false;
  return ListsEqual(m_vecMeshWarpSetting, other->m_vecMeshWarpSetting) &&
         ListsEqual(m_vecLiquifySetting, other->m_vecLiquifySetting);
}

bool CWarpGenerateSetting::IsNoEffect() const {
  return AllWithoutEffect(m_vecMeshWarpSetting) && AllWithoutEffect(m_vecLiquifySetting);
}

// Appends without removing duplicates: {1, 2} merged with {2, 3} gives {1, 2, 2, 3}. The
// container's query collects the ids in sets, so a repeated id changes nothing there.
HRESULT CWarpGenerateSetting::Merge(const CBaseTaskInfo* pOther) {
  const auto* other = dynamic_cast<const CWarpGenerateSetting*>(pOther);
  if (!other || other->nSettingID != nSettingID) return E_INVALIDARG;
  // Copies first: merging a setting into itself must not read a list while
  // it grows.
  const WarpSettingList mesh = other->m_vecMeshWarpSetting;
  const WarpSettingList liquify = other->m_vecLiquifySetting;
  m_vecMeshWarpSetting.insert(m_vecMeshWarpSetting.end(), mesh.begin(), mesh.end());
  m_vecLiquifySetting.insert(m_vecLiquifySetting.end(), liquify.begin(), liquify.end());
  return S_OK;
}

HRESULT CWarpGenerateSetting::GetTrTaskInfo(tagTaskInfo&) { return E_INVALIDARG; }

HRESULT CWarpGenerateSetting::Update(const CBaseEffectSetting* pEffectSetting) {
  _ChkPtrRtn_(pEffectSetting);
  const auto* other = dynamic_cast<const CWarpGenerateSetting*>(pEffectSetting);
  if (!other) return E_INVALIDARG;
  m_vecMeshWarpSetting = other->m_vecMeshWarpSetting;
  m_vecLiquifySetting = other->m_vecLiquifySetting;
  return S_OK;
}

// ---------------------------------------------------------------------------
// CWarpInfoData

CWarpInfoData::~CWarpInfoData() {
  std::free(warpVectorData.pWarpVector);
  std::free(warpAreaVectorData.pWarpVector);
}

HRESULT CWarpInfoData::SizeField(int nWidth, int nHeight) {
  if (nWidth < 0 || nHeight < 0) return E_INVALIDARG;
  // An unchanged size keeps the vectors, so that the next generation can build on them instead of
  // starting from zero.
  if (nWidth == warpVectorData.nWidth && nHeight == warpVectorData.nHeight) return S_OK;
  std::free(warpVectorData.pWarpVector);
  warpVectorData.pWarpVector = nullptr;
  warpVectorData.nWidth = nWidth;
  warpVectorData.nHeight = nHeight;
  warpVectorData.nStride = nWidth;
  std::free(warpAreaVectorData.pWarpVector);
  warpAreaVectorData.pWarpVector = nullptr;
  warpAreaVectorData.nWidth = 0;
  warpAreaVectorData.nHeight = 0;
  warpAreaVectorData.nStride = 0;
  // A null area array must come with an empty rectangle: the frame reads
  // the area inside it.
  warpAreaVectorData.rectWarpArea = {};
  // Widened before multiplying: 50000 x 50000 is 2.5 billion, more than a 32-bit int holds. The
  // zeros from calloc are valid vectors, offsets that move no pixel.
  const size_t nCount = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
  if (nCount == 0) return S_OK;
  warpVectorData.pWarpVector = static_cast<WarpVector*>(std::calloc(nCount, sizeof(WarpVector)));
  if (!warpVectorData.pWarpVector) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pWarpInfoData->warpVectorData.pWarpVector is nullptr!");
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
