// The per-picture store of the user's warp edits: one ordered history of
// mesh and liquify entries, the mesh store and the liquify store. Every
// image buffer's warping handler shares it. One mutex guards it, since the
// interface's edits and mask questions may arrive while a render generates.
#pragma once

#include <memory>
#include <mutex>

#include "retouch/effect/geometry/Liquify.h"
#include "retouch/effect/geometry/LiquifyInfoContainer.h"
#include "retouch/effect/geometry/MeshInfoContainer.h"
#include "retouch/effect/geometry/WarpData.h"
#include "definitions/WarpSettings.h"

class CWarpingContainer {
 public:
  CWarpingContainer(int nWidth, int nHeight);
  virtual ~CWarpingContainer();
  CWarpingContainer(const CWarpingContainer&) = delete;
  CWarpingContainer& operator=(const CWarpingContainer&) = delete;

  HRESULT AddMeshData(MeshData& meshData);
  HRESULT AddLiquifyData(const LiquifyData& liquifyData);
  HRESULT ClearMeshData(int nWarpMaskID);
  HRESULT ClearLiquifyData(const tagLiquifyPointSetting& point);
  // Forgets every edit; the liquify store keeps its tables. The image's warp
  // caches are the pipeline's to release.
  HRESULT ClearAllWarpData();

  // The entries the setting puts in force, as copies: kept is how many of
  // the applied entries stay valid, and the result holds what follows them
  // (or, with kept 0, everything).
  HRESULT QueryGenerateWarpData(const CWarpGenerateSetting* pWarpGenerateSetting, const WarpDataList& applied,
                                WarpDataList& result, unsigned int& nKept) const;
  bool IsMaskNeedUpdate(const CWarpGenerateSetting* pWarpGenerateSetting, const WarpDataList& applied) const;
  bool IsNoEffect(const CWarpGenerateSetting* pWarpGenerateSetting) const;

  signed char IsWarpMaskNeedUpdate(const CBaseMaskSettingArray* pMaskSetting,
                                   std::shared_ptr<CBaseWarpData> kept) const;
  HRESULT GetProtectedMask(tagBufferData& mask, std::shared_ptr<CBaseWarpData>& kept,
                           const tagPixelBuffer& pixelBuffer, const CBaseMaskSettingArray* pMaskSetting,
                           int nOffsetX, int nOffsetY, float fRatio, signed char bFlag);

  HRESULT QueryEnableAddMeshPoint(int nWarpMeshID, int nRadius, const tagMeshPoint& meshPoint, bool& bIsEnable);
  HRESULT QueryValidMeshPoint(int nWarpMeshID, int nRadius, tagMeshPoint& meshPoint);
  HRESULT QueryMeshCtrlTable(int nWarpMeshID, int& nColumns, int& nRows, tagMeshPoint* pMeshPoints);

  // Points the mesh store at the last mesh entry's table.
  HRESULT m_fnResetLastMeshData();

  // A copy of the history, for tests and diagnostics.
  WarpDataList History() const;

 private:
  HRESULT ResetLastMeshDataLocked();
  HRESULT QueryLocked(const CWarpGenerateSetting* pWarpGenerateSetting, const WarpDataList& applied,
                      WarpDataList& result, unsigned int& nKept) const;

  int m_nMasterWidth;
  int m_nMasterHeight;
  std::unique_ptr<CMeshInfoContainer> m_pMeshInfoContainer;
  std::unique_ptr<CLiquifyInfoContainer> m_pLiquifyInfoContainer;
  WarpDataList m_vecWarpData;
  mutable std::mutex m_mutex;
};
