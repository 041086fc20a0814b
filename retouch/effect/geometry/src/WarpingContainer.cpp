/*
 * Keeps the ordered history of mesh and liquify edits and works out which of its entries a
 * generation still has to draw. Edits append to the end of m_vecWarpData or change entries near
 * it, and keep the mesh store in step with the last mesh entry. Queries filter the history by a
 * setting, compare it with what was already applied and hand out deep copies, so drawing can go on
 * without the lock. Public methods take m_mutex, directly or through the query they call; it is
 * not recursive, so code already holding it has to use the methods whose names end in Locked.
 */
#include "retouch/effect/geometry/WarpingContainer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

namespace {

// The mode is part of the key because warp and protect masks are numbered apart: id 2 as a warp
// mask and id 2 as a protect mask are two different keys.
typedef std::pair<Liquify_Mode, int> MaskKey;

bool IsMesh(const std::shared_ptr<CBaseWarpData>& p) { return p && p->effectID == CMeshData::kEffectID; }
bool IsLiquify(const std::shared_ptr<CBaseWarpData>& p) { return p && p->effectID == CLiquifyData::kEffectID; }
// Unchecked casts that also dereference p: use them only after IsMesh or IsLiquify has returned
// true.
CMeshData& AsMesh(const std::shared_ptr<CBaseWarpData>& p) { return static_cast<CMeshData&>(*p); }
CLiquifyData& AsLiquify(const std::shared_ptr<CBaseWarpData>& p) { return static_cast<CLiquifyData&>(*p); }
// Such an entry moves nothing, so the searches from the end of the history may step over it, and
// new liquify points may replace it.
bool IsUnmovedMesh(const std::shared_ptr<CBaseWarpData>& p) {
  return IsMesh(p) && !AsMesh(p).meshTable.bPointMoved;
}

// A new mesh entry with its own copy of the table; null out of memory.
std::shared_ptr<CMeshData> MakeMeshEntry(int nWarpMaskID, const CMeshTable& table) {
  CMeshData view;
  view.nWarpMaskID = nWarpMaskID;
  view.meshTable = table;
  std::shared_ptr<CMeshData> entry(static_cast<CMeshData*>(view.DeepCopy()));
  view.meshTable.pMeshCtlPoints = nullptr;  // the store's points, not the view's
  return entry;
}

std::shared_ptr<CBaseWarpData> Copy(const std::shared_ptr<CBaseWarpData>& p) {
  return std::shared_ptr<CBaseWarpData>(p->DeepCopy());
}

LiquifyPointFSetting ToFloatPoint(const tagLiquifyPointSetting& p) {
  LiquifyPointFSetting point;
  point.nWarpType = p.nWarpType;
  point.fPosX = static_cast<float>(p.nPosX);
  point.fPosY = static_cast<float>(p.nPosY);
  point.fRadius = static_cast<float>(p.nRadius);
  point.bNewStroke = p.bNewStroke;
  point.bErase = p.bErase;
  point.nMaskID = p.nMaskID;
  point.nFlow = p.nFlow;
  return point;
}

// Drops the points filed under any of the keys, keeping the others' order.
void RemovePointsOf(CLiquifyData& data, const std::set<MaskKey>& keys) {
  // Leaves mapMaskKey as it is; the caller has to erase the same keys there, or the map would name
  // masks without points.
  auto& points = data.vecLiquifyPoint;
  points.erase(std::remove_if(points.begin(), points.end(),
                              [&](const LiquifyPointFSetting& p) { return keys.count(CLiquifyData::KeyOf(p)) > 0; }),
               points.end());
}

}  // namespace

CWarpingContainer::CWarpingContainer(int nWidth, int nHeight)
    : m_nMasterWidth(nWidth),
      m_nMasterHeight(nHeight),
      m_pMeshInfoContainer(new CMeshInfoContainer(nWidth, nHeight)),
      m_pLiquifyInfoContainer(new CLiquifyInfoContainer) {}

CWarpingContainer::~CWarpingContainer() = default;

// The store applies the edit first, then its resulting table is recorded in the history. Whether
// that changes the last entry or adds one depends on the last entry and the mode.
HRESULT CWarpingContainer::AddMeshData(MeshData& meshData) {
  std::lock_guard<std::mutex> lock(m_mutex);
  _ChkPtrRtn_(m_pMeshInfoContainer);
  _ChkPtrRtn_(m_pLiquifyInfoContainer);
  DebugMsg("[CWarpingHandler] Add Mesh ID: (%d)", meshData.nWarpMaskID);
  _ChkHrRtn_(m_pMeshInfoContainer->AddMeshData( meshData ));
  CMeshTable meshTable;
  _ChkHrRtn_(m_pMeshInfoContainer->GetMeshTable(meshData.nWarpMaskID, meshTable));
  const CMeshTable& current = meshTable;

  bool bAppend = true;
  std::shared_ptr<CBaseWarpData> last = m_vecWarpData.empty() ? nullptr : m_vecWarpData.back();
  // A mesh cannot extend a liquify entry: the protected mask of that entry is released and the
  // mesh becomes an entry of its own.
  if (IsLiquify(last)) {
    FreeLiquifyMask(AsLiquify(last).protectedMask);
  } else if (IsMesh(last) && last->nWarpMaskID == meshData.nWarpMaskID) {
    CMeshTable& table = AsMesh(last).meshTable;
    const MeshMode eMode = meshData.eMeshMode;
    // For the same mesh, smart add and smart delete replace the last table. A reset replaces it
    // only while no point has moved; after a move it is appended, so the moved state stays in the
    // history.
    if (eMode == MESHMODE_SMART_ADD || eMode == MESHMODE_SMART_DELETE) {
      bAppend = false;
    } else if (eMode == MESHMODE_REGULAR_RESET) {
      bAppend = table.bPointMoved;
    } else if (!table.bPointMoved) {
      bAppend = false;
    } else if (table.eMeshType == current.eMeshType && table.nRows == current.nRows &&
               table.nColumns == current.nColumns) {
      if (table.pMeshCtlPoints && current.pMeshCtlPoints)
        std::memcpy(table.pMeshCtlPoints, current.pMeshCtlPoints,
                    sizeof(tagMeshPoint) * static_cast<size_t>(current.nRows) * current.nColumns);
      return S_OK;
    }
    if (!bAppend) {
      // The copy is made before anything changes, so a failed one leaves
      // the history as it was.
      std::shared_ptr<CMeshData> fresh = MakeMeshEntry(meshData.nWarpMaskID, current);
      if (!fresh) {
        DebugMsg("[Assert][_ChkPtrRtn_] pMeshData->meshTable.pMeshCtlPoints is nullptr!");
        return E_POINTER;
      }
      // The swap hands the old table to fresh, whose destructor frees the old points.
      std::swap(table, fresh->meshTable);
      return S_OK;
    }
  }
  std::shared_ptr<CMeshData> entry = MakeMeshEntry(meshData.nWarpMaskID, current);
  if (!entry) {
    DebugMsg("[Assert][_ChkPtrRtn_] pMeshData->meshTable.pMeshCtlPoints is nullptr!");
    return E_POINTER;
  }
  m_vecWarpData.push_back(std::move(entry));
  return S_OK;
}

HRESULT CWarpingContainer::AddLiquifyData(const LiquifyData& liquifyData) {
  std::lock_guard<std::mutex> lock(m_mutex);
  _ChkPtrRtn_(m_pLiquifyInfoContainer);
  for (int i = 0; i < liquifyData.nPointCount && liquifyData.pLiquifyPointArray; ++i) {
    const LiquifyPointFSetting point = ToFloatPoint(liquifyData.pLiquifyPointArray[i]);
    bool bTaken = false;
    // Looks for an entry that can take the point. Unmoved meshes at the end are dropped on the
    // way, so with a history of liquify, unmoved mesh, the point joins the liquify entry. A moved
    // mesh ends the search and the point starts a new entry. In both cases the store forgets the
    // mesh.
    while (!m_vecWarpData.empty()) {
      const std::shared_ptr<CBaseWarpData>& last = m_vecWarpData.back();
      if (IsLiquify(last)) {
        CLiquifyData& data = AsLiquify(last);
        data.vecLiquifyPoint.push_back(point);
        data.mapMaskKey[CLiquifyData::KeyOf(point)] = 1;
        bTaken = true;
        break;
      }
      if (!IsMesh(last)) break;
      if (m_pMeshInfoContainer) m_pMeshInfoContainer->ClearMeshInfo(last->nWarpMaskID);
      if (!IsUnmovedMesh(last)) break;
      // Ends the life of the element that last refers to, so last must not be used after this.
      m_vecWarpData.pop_back();
    }
    if (bTaken) continue;
    CLiquifyData* pLiquifyData = new (std::nothrow) CLiquifyData;
    _ChkPtrRtn_(pLiquifyData);
    std::shared_ptr<CLiquifyData> entry(pLiquifyData);
    entry->vecLiquifyPoint.push_back(point);
    entry->mapMaskKey[CLiquifyData::KeyOf(point)] = 1;
    entry->lastPoint = point;
    m_vecWarpData.push_back(std::move(entry));
  }
  return S_OK;
}

// Searches from the end and steps over unmoved meshes only, because later edits build on whatever
// else is there. Clearing mesh 3 works in {mesh 3, unmoved mesh 5} but does nothing in {mesh 3,
// liquify}; both return S_OK.
HRESULT CWarpingContainer::ClearMeshData(int nWarpMaskID) {
  std::lock_guard<std::mutex> lock(m_mutex);
  _ChkPtrRtn_(m_pMeshInfoContainer);
  for (size_t i = m_vecWarpData.size(); i-- > 0;) {
    const std::shared_ptr<CBaseWarpData>& entry = m_vecWarpData[i];
    if (IsMesh(entry) && entry->nWarpMaskID == nWarpMaskID) {
      m_pMeshInfoContainer->ClearMeshInfo(nWarpMaskID);
      m_vecWarpData.erase(m_vecWarpData.begin() + static_cast<std::ptrdiff_t>(i));
      // The entry now at the end may be a mesh whose table the store has since dropped or changed,
      // so it is put back for the next edit to start from.
      ResetLastMeshDataLocked();
      break;
    }
    if (!IsUnmovedMesh(entry)) break;
  }
  return S_OK;
}

HRESULT CWarpingContainer::ClearLiquifyData(const tagLiquifyPointSetting& point) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const MaskKey key = CLiquifyData::KeyOf(ToFloatPoint(point));
  for (size_t i = m_vecWarpData.size(); i-- > 0;) {
    // Held by value, not by reference: the entry, and data with it, must outlive the erase from
    // the history below.
    const std::shared_ptr<CBaseWarpData> entry = m_vecWarpData[i];
    if (IsLiquify(entry)) {
      CLiquifyData& data = AsLiquify(entry);
      if (!data.mapMaskKey.count(key)) break;
      const size_t nBefore = data.vecLiquifyPoint.size();
      // With a single key, every point belongs to it, so the entry is emptied without a search.
      if (data.mapMaskKey.size() == 1) {
        data.vecLiquifyPoint.clear();
        data.mapMaskKey.clear();
      } else {
        RemovePointsOf(data, {key});
        data.mapMaskKey.erase(key);
      }
      if (data.vecLiquifyPoint.empty()) {
        m_vecWarpData.erase(m_vecWarpData.begin() + static_cast<std::ptrdiff_t>(i));
        ResetLastMeshDataLocked();
      } else if (data.vecLiquifyPoint.size() < nBefore) {
        // The entry stays but has lost points, so it gets a new stamp; a call that removed nothing
        // leaves the old one.
        data.ullTimeStamp = CLiquifyData::NowStamp();
      }
      break;
    }
    if (!IsUnmovedMesh(entry)) break;
  }
  return S_OK;
}

HRESULT CWarpingContainer::ClearAllWarpData() {
  std::lock_guard<std::mutex> lock(m_mutex);
  _ChkPtrRtn_(m_pMeshInfoContainer);
  m_pMeshInfoContainer->ReleaseMeshInfo();
  m_vecWarpData.clear();
  return S_OK;
}

HRESULT CWarpingContainer::m_fnResetLastMeshData() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return ResetLastMeshDataLocked();
}

// The caller must hold m_mutex. Does nothing when the history is empty or ends in a liquify entry.
HRESULT CWarpingContainer::ResetLastMeshDataLocked() {
  _ChkPtrRtn_(m_pMeshInfoContainer);
  if (!m_vecWarpData.empty() && IsMesh(m_vecWarpData.back())) {
    const CMeshData& mesh = AsMesh(m_vecWarpData.back());
    m_pMeshInfoContainer->SetMeshTable(mesh.nWarpMaskID, mesh.meshTable);
  }
  return S_OK;
}

HRESULT CWarpingContainer::QueryGenerateWarpData(const CWarpGenerateSetting* pWarpGenerateSetting,
                                                 const WarpDataList& applied, WarpDataList& result,
                                                 unsigned int& nKept) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return QueryLocked(pWarpGenerateSetting, applied, result, nKept);
}

// Appends to result the entries still to be drawn and sets nKept to the number of applied entries
// that remain valid. The caller must hold m_mutex.
HRESULT CWarpingContainer::QueryLocked(const CWarpGenerateSetting* pWarpGenerateSetting,
                                       const WarpDataList& applied, WarpDataList& result,
                                       unsigned int& nKept) const {
  _ChkPtrRtn_(pWarpGenerateSetting);
  nKept = 0;
  std::set<int> meshIds;
  for (const auto& setting : pWarpGenerateSetting->m_vecMeshWarpSetting)
    if (setting) meshIds.insert(setting->nWarpMaskID);
  std::set<MaskKey> keys;
  for (const auto& setting : pWarpGenerateSetting->m_vecLiquifySetting) {
    const auto* liquify = dynamic_cast<const CLiquifySetting*>(setting.get());
    if (!liquify) continue;
    // A negative id adds no key, so a setting may name a warp mask, a protect mask or both.
    if (liquify->nWarpMaskID >= 0) keys.insert(MaskKey(LIQUIFY_WARP, liquify->nWarpMaskID));
    if (liquify->nProtectMaskID >= 0) keys.insert(MaskKey(LIQUIFY_PROTECTED, liquify->nProtectMaskID));
  }

  const size_t nFirst = result.size();
  size_t nAppended = 0;
  bool bMismatch = false;
  for (const auto& entry : m_vecWarpData) {
    if (!IsMesh(entry) && !IsLiquify(entry)) continue;
    if (IsMesh(entry) && (!AsMesh(entry).meshTable.bPointMoved || !meshIds.count(entry->nWarpMaskID))) continue;
    // Filtering works on the copy; the history keeps the points of masks this setting leaves out.
    std::shared_ptr<CBaseWarpData> copy = Copy(entry);
    if (!copy) return E_OUTOFMEMORY;
    if (IsLiquify(copy)) {
      CLiquifyData& data = AsLiquify(copy);
      std::set<MaskKey> removed;
      for (auto it = data.mapMaskKey.begin(); it != data.mapMaskKey.end();) {
        if (keys.count(it->first)) {
          ++it;
        } else {
          removed.insert(it->first);
          it = data.mapMaskKey.erase(it);
        }
      }
      if (!removed.empty()) RemovePointsOf(data, removed);
      // Protect points with nothing after them are cut off: warp, protect, warp, protect becomes
      // warp, protect, warp. An entry left without points is skipped before nAppended grows, so
      // the index stays in line with applied.
      while (!data.vecLiquifyPoint.empty() && data.vecLiquifyPoint.back().nWarpType == LIQUIFY_PROTECTED)
        data.vecLiquifyPoint.pop_back();
      if (data.vecLiquifyPoint.empty()) continue;
    }
    // The first difference fixes nKept: if entries 0 and 1 match and 2 does not, it is 2. Later
    // entries are not compared, since they are drawn on top of the changed one.
    if (!bMismatch && nAppended < applied.size() && !copy->IsEqual(applied[nAppended].get())) {
      nKept = static_cast<unsigned int>(nAppended);
      bMismatch = true;
    }
    result.push_back(std::move(copy));
    ++nAppended;
  }
  // Reached without a difference, so all applied entries are still valid. If the history now
  // yields fewer entries than were applied, nKept stays 0 and all is drawn again.
  if (!bMismatch && nAppended >= applied.size()) nKept = static_cast<unsigned int>(applied.size());
  // Only the last applied entry can be taken back from the fields. With A B C D applied, A B C X
  // keeps 3 and returns X; A Y C D matches only 1, so nKept becomes 0 and all four are returned.
  if (nKept != 0 && nKept + 1 >= applied.size())
    result.erase(result.begin() + static_cast<std::ptrdiff_t>(nFirst),
                 result.begin() + static_cast<std::ptrdiff_t>(nFirst + nKept));
  else
    nKept = 0;
  return S_OK;
}

bool CWarpingContainer::IsMaskNeedUpdate(const CWarpGenerateSetting* pWarpGenerateSetting,
                                         const WarpDataList& applied) const {
  WarpDataList result;
  unsigned int nKept = 0;
  QueryGenerateWarpData(pWarpGenerateSetting, applied, result, nKept);
  // The second test catches a shrunken selection: with one entry applied and none selected any
  // more, result is empty but nKept is 0, not 1.
  return !result.empty() || nKept != applied.size();
}

bool CWarpingContainer::IsNoEffect(const CWarpGenerateSetting* pWarpGenerateSetting) const {
  WarpDataList result;
  unsigned int nKept = 0;
  // Compared with an empty applied list, so nothing is cut from result and it holds the whole
  // selection.
  QueryGenerateWarpData(pWarpGenerateSetting, WarpDataList(), result, nKept);
  return result.empty();
}

signed char CWarpingContainer::IsWarpMaskNeedUpdate(const CBaseMaskSettingArray* pMaskSetting,
                                                    std::shared_ptr<CBaseWarpData> kept) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_pLiquifyInfoContainer) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pLiquifyInfoContainer is nullptr!");
    return 3;
  }
  // Without a liquify entry at the end there is no mask to make; an update is due only if the
  // caller still holds data from an earlier one.
  if (m_vecWarpData.empty() || !IsLiquify(m_vecWarpData.back())) return kept != nullptr;
  std::shared_ptr<CBaseWarpData> copy = Copy(m_vecWarpData.back());
  if (!copy) return 3;
  CLiquifyData empty;
  // A missing kept entry, or one of another class, is compared as an empty one.
  const CLiquifyData& cached = IsLiquify(kept) ? AsLiquify(kept) : empty;
  return m_pLiquifyInfoContainer->IsProtectedMaskNeedUpdate(AsLiquify(copy), cached, pMaskSetting);
}

HRESULT CWarpingContainer::GetProtectedMask(tagBufferData& mask, std::shared_ptr<CBaseWarpData>& kept,
                                            const tagPixelBuffer& pixelBuffer,
                                            const CBaseMaskSettingArray* pMaskSetting, int nOffsetX, int nOffsetY,
                                            float fRatio, signed char bFlag) {
  std::lock_guard<std::mutex> lock(m_mutex);
  _ChkPtrRtn_(m_pLiquifyInfoContainer);
  for (size_t i = m_vecWarpData.size(); i-- > 0;) {
    const std::shared_ptr<CBaseWarpData>& entry = m_vecWarpData[i];
    if (IsLiquify(entry)) {
      // Copied before kept is touched, so running out of memory leaves the caller's entry as it
      // was.
      std::shared_ptr<CBaseWarpData> copy = Copy(entry);
      _ChkPtrRtnNoMemory_(copy.get());
      if (!IsLiquify(kept)) kept = std::make_shared<CLiquifyData>();
      return m_pLiquifyInfoContainer->GetProtectedMask(mask, AsLiquify(copy), AsLiquify(kept), pixelBuffer,
                                                       pMaskSetting, nOffsetX, nOffsetY, fRatio, bFlag);
    }
    if (!IsUnmovedMesh(entry)) break;
  }
  // No liquify entry was found, so the caller's stale entry is dropped and mask is left alone.
  // S_FALSE is a success code: a caller has to compare with S_OK to tell the two apart.
  kept.reset();
  return S_FALSE;
}

HRESULT CWarpingContainer::QueryEnableAddMeshPoint(int nWarpMeshID, int nRadius, const tagMeshPoint& meshPoint,
                                                   bool& bIsEnable) {
  std::lock_guard<std::mutex> lock(m_mutex);
  _ChkPtrRtn_(m_pMeshInfoContainer);
  return m_pMeshInfoContainer->QueryEnableAddMeshPoint(nWarpMeshID, nRadius, meshPoint, bIsEnable);
}

HRESULT CWarpingContainer::QueryValidMeshPoint(int nWarpMeshID, int nRadius, tagMeshPoint& meshPoint) {
  std::lock_guard<std::mutex> lock(m_mutex);
  _ChkPtrRtn_(m_pMeshInfoContainer);
  return m_pMeshInfoContainer->QueryValidMeshPoint(nWarpMeshID, nRadius, meshPoint);
}

HRESULT CWarpingContainer::QueryMeshCtrlTable(int nWarpMeshID, int& nColumns, int& nRows,
                                              tagMeshPoint* pMeshPoints) {
  std::lock_guard<std::mutex> lock(m_mutex);
  _ChkPtrRtn_(m_pMeshInfoContainer);
  CMeshTable meshTable;
  // Lends the caller's array and its dimensions to the store through a local table. The counts go
  // back to the caller only if the copy succeeds.
  meshTable.nRows = nRows;
  meshTable.nColumns = nColumns;
  meshTable.pMeshCtlPoints = pMeshPoints;
  _ChkHrRtn_(m_pMeshInfoContainer->CopyMeshTable( nWarpMeshID, meshTable ));
  nRows = meshTable.nRows;
  nColumns = meshTable.nColumns;
  return S_OK;
}

WarpDataList CWarpingContainer::History() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Copies the list but shares the entries: a later AddLiquifyData can still add points to the
  // last one, outside the lock held here.
  return m_vecWarpData;
}
