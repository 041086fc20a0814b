// The objects of one render, in the user's order, and the read side of the
// list of objects generated from them: what each tile's apply step pastes.
#pragma once

#include <vector>

#include "definitions/BufferDescriptors.h"
#include "definitions/RetouchSettings.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"

// FUNCTION_INTERNAL_GENERATE_OBJECT: the generate-object tasks of a render
// merge into one list; an object's position in it is its index in the
// object cache. Entry i of the mask lists and of m_vecObjects describe one
// object.
class CObjectGenerateSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 67;

  CObjectGenerateSetting();
  explicit CObjectGenerateSetting(const tagObjectCloneSetting& setting);
  explicit CObjectGenerateSetting(const CObjectGenerateSetting* pObjectSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  // Record by record; the angles, the reserved bytes and the mask lists do
  // not count, and a scale that is not a number equals nothing.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // An object of the other task replaces the one of the same mask, or is
  // appended.
  HRESULT Merge(const CBaseTaskInfo* pOther) override;
  // A list has no task record.
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }

  std::vector<tagObjectCloneSetting> m_vecObjects;
};

// The generated objects as the apply step reads them: object n's mode, its
// two regions and its result planes (blue, green, red, covering the region
// the result replaces). Read-only; the generator changes the list before the
// tiles run.
class CObjectPatchSource {
 public:
  virtual ~CObjectPatchSource() = default;
  virtual int GetObjectCount() const = 0;
  virtual HRESULT GetObjectPatch(int n, int& nMode, tagVxRECT& rectSelect, tagVxRECT& rectShift,
                                 tagPixelBuffer* pObjectBufferBGR) const = 0;
};

// Where an object's result goes: its own place for a removal, the moved
// rectangle for a clone.
inline const tagVxRECT& ObjectResultRect(int nMode, const tagVxRECT& rectSelect, const tagVxRECT& rectShift) {
  return nMode ? rectSelect : rectShift;
}
