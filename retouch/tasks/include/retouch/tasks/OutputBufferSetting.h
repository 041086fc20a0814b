// Where a run's result goes, in which size, pixel format and colour space
// (the task of FUNCTION_GET_BUFFER); the lookup of a task by identifier; and
// the order of a masked adjustment's masks.
#pragma once

#include <memory>
#include <utility>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "definitions/SettingRecords.h"

class COutputBufferSetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 64;

  COutputBufferSetting();
  explicit COutputBufferSetting(const tagOutputBufferSetting& setting);
  // A null source logs and leaves the defaults with identifier and setting
  // number 0, so that DeepCopy refuses the object.
  explicit COutputBufferSetting(const COutputBufferSetting* pOutputBufferSetting);

  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  BYTE* pBuffer = nullptr;
  BYTE** ppBuffer = nullptr;
  BOOL bBufferChunk = {};
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;
  PIXEL_FORMAT ePixelFormat = PIXEL_ARGB32;
  COLOR_SPACE eColorSpace = sRGB_SPACE;
};

// The first task of that identifier into `out`, taken out of the list when
// bErase is not 0; E_FAIL, with nothing changed, when the list has none.
HRESULT GetTaskInfoPtr(_FUNCTION_ID id, TaskInfoList& tasks, std::shared_ptr<CBaseTaskInfo>& out,
                       signed char bErase);

// Orders mask keys (kind, identifier) by kind: every other kind, then raw
// masks, then brush masks.
class sort_mask {
 public:
  bool operator()(std::pair<int, int> a, std::pair<int, int> b) const { return Rank(a.first) < Rank(b.first); }
  static unsigned Rank(int kind) {
    return kind == FUNCTION_EFFECTINFO_RAWMASK ? 1u : kind == FUNCTION_EFFECTINFO_BMASK ? 2u : 0u;
  }
};
