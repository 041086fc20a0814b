// The spots of one render, in the user's order, and the read side of the
// list of spots generated from them: what each tile's apply step pastes.
#pragma once

#include <vector>

#include "definitions/BufferDescriptors.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/face/SpotRemove.h"
#include "imaging/common/RegionRect.h"

// FUNCTION_INTERNAL_GENERATE_SPOT: the generate-spot tasks of a render merge
// into one list; a spot's position in it is its index in the spot cache.
class CSpotGenerateSetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 66;

  CSpotGenerateSetting();
  explicit CSpotGenerateSetting(const tagSpotRemoveSetting& setting);
  explicit CSpotGenerateSetting(const CSpotGenerateSetting* pSpotSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseTaskInfo::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // Appends the other task's spots after this one's.
  HRESULT Merge(const CBaseTaskInfo* pOther) override;
  // A list has no task record.
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }

  std::vector<CSpotRemoveSetting> m_vecSpots;
};

// The generated spots as the apply step reads them: spot n's setting, its
// processed destination region and where that region lies in the picture.
// Read-only; the generator changes the list before the tiles run.
class CSpotPatchSource {
 public:
  virtual ~CSpotPatchSource() = default;
  virtual int GetSpotCount() const = 0;
  virtual HRESULT GetSpotPatch(int n, tagSpotRemoveSetting& setting, tagPixelBuffer& patch,
                               tagVxRECT& rect) const = 0;
};
