// What mesh warp and liquify share: the displacement field, the warp data
// entry and the effect interface, the per-effect settings' base, the setting
// of the generate-warp task and the effect data that task keeps between runs.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "definitions/BufferDescriptors.h"
#include "definitions/WarpSettings.h"
#include "imaging/common/RegionRect.h"

// The offset from a destination vector to the position it is resampled
// from, in field units; zero leaves the pixel where it is.
struct WarpVector {
  float x = 0.0f;
  float y = 0.0f;
};

// A vector field. pWarpVector holds nStride x nHeight vectors (malloc'ed and
// zero-filled by its producer, released with free by its owner); every
// producer keeps nStride equal to nWidth. In an output field rectWarpArea is
// what the effect wrote; in an area field, what the array holds, its first
// element being the rectangle's top-left vector.
typedef struct tagWarpVectorData {
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;
  WarpVector* pWarpVector = nullptr;
  tagVxRECT rectWarpArea = {};
} WarpVectorData;

// One warp entry of the warping container: a mesh or a liquify stroke set.
// Always held through std::shared_ptr; the task caches keep deep copies.
class CBaseWarpData {
 public:
  CBaseWarpData() = default;
  virtual ~CBaseWarpData() = default;

  // On the new entry with the last applied one: S_OK when this entry
  // continues it and has reduced itself to what was added since.
  virtual HRESULT Update(const CBaseWarpData* pWarpData) { return E_NOTIMPL; }
  // On the last applied entry with the new one: S_OK when it absorbed it.
  virtual HRESULT Merge(const CBaseWarpData* pWarpData) { return E_NOTIMPL; }
  virtual bool IsEqual(const CBaseWarpData* pWarpData) const = 0;
  // A new entry the caller owns; null when it cannot be made.
  virtual CBaseWarpData* DeepCopy() const = 0;

  int effectID = 0;      // 61 mesh, 60 liquify
  int nWarpMaskID = -1;  // the mesh id of a mesh entry

 protected:
  CBaseWarpData(const CBaseWarpData&) = default;
  CBaseWarpData& operator=(const CBaseWarpData&) = default;
};

typedef std::vector<std::shared_ptr<CBaseWarpData>> WarpDataList;

// Mesh warp and liquify as the warping frame drives them. The effect writes
// into warpVectorDataOut, for every vector it changes, the displacement in
// force (the area field inside its rectangle, the full field elsewhere) with
// the entry applied on top, and sets the output's rectWarpArea to what it
// wrote; the frame copies back only that region. Positions of an entry are
// master-image pixels: divided by fRatio they are field positions.
class CWarpingEffect {
 public:
  virtual ~CWarpingEffect() = default;
  virtual HRESULT GenerateWarpVector(const tagPixelBuffer& pixelBuffer, const CBaseWarpData* pWarpData,
                                     const tagWarpVectorData& warpVectorDataIn,
                                     const tagWarpVectorData& warpAreaVectorData,
                                     tagWarpVectorData& warpVectorDataOut, float fRatio) = 0;
  // The render's cancel (set from another thread, owned by the caller),
  // looked at by an effect whose entry can run long; null for none.
  void SetCancel(const std::atomic<bool>* pCancel) { m_pCancel = pCancel; }

 protected:
  const std::atomic<bool>* m_pCancel = nullptr;
};

// Base of the mesh-warp and liquify settings a generate-warp setting lists.
// They never change after construction and are shared between copies.
class CBaseWarpSetting : public CSimpleEffectSetting {
 public:
  // Appends the (kind, id) mask keys the setting depends on.
  virtual HRESULT GetMaskKey(std::vector<std::pair<int, int>>& keys) const = 0;

  int nWarpMaskID = -1;  // the mesh id, or the liquify warp mask id

 protected:
  CBaseWarpSetting();
};

typedef std::vector<std::shared_ptr<CBaseWarpSetting>> WarpSettingList;

// The setting of the generate-warp task: which meshes and liquify stroke
// sets of the warping container take part.
class CWarpGenerateSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 69;
  // The mesh ids a mesh-warp record can list.
  static constexpr int kMaxMeshCount = 46;

  CWarpGenerateSetting();
  // A record whose count lies outside 0..46 lists no mesh.
  explicit CWarpGenerateSetting(const tagMeshWarpSetting& setting);
  explicit CWarpGenerateSetting(const tagLiquifySetting& setting);
  // Shares the source's lists; a null source logs and leaves ids 0.
  explicit CWarpGenerateSetting(const CWarpGenerateSetting* pWarpGenerateSetting);

  using CBaseEffectSetting::IsEqual;
  CBaseTaskInfo* DeepCopy() const override;
  // Pairwise in list order: the same entries in another order differ.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  bool IsNoEffect() const override;
  // Appends the other's entries (shared, not de-duplicated).
  HRESULT Merge(const CBaseTaskInfo* pOther) override;
  // The setting has no form in the task record: E_INVALIDARG.
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  HRESULT Update(const CBaseEffectSetting* pEffectSetting) override;

  WarpSettingList m_vecMeshWarpSetting;
  WarpSettingList m_vecLiquifySetting;
};

// The generate-warp task's data, kept from run to run. The full field holds
// the displacement of every applied entry but the last; over the region the
// last entry changed the area field holds that of all of them, and outside
// it the full field already does. Both arrays belong to this object.
class CWarpInfoData : public CBaseInfoData {
 public:
  static constexpr int kSettingID = 69;

  CWarpInfoData() { nSettingID = kSettingID; }
  ~CWarpInfoData() override;
  CWarpInfoData(const CWarpInfoData&) = delete;
  CWarpInfoData& operator=(const CWarpInfoData&) = delete;

  // Sizes the full field for a picture: the same size keeps it; another
  // zero-fills a new array and drops the area, but keeps the applied list.
  // Out of memory leaves the new size with a null array.
  HRESULT SizeField(int nWidth, int nHeight);

  tagWarpVectorData warpVectorData;
  tagWarpVectorData warpAreaVectorData;
  WarpDataList vecWarpData;
};
