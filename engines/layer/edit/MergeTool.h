// The merge tool: draws a shape buffer into a layer by a merge type.
#pragma once

#include "layer/base/TaskSlots.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CMergeTool : public CBaseEffect {
 public:
  static constexpr int kMaxStrips = 8;

  // One strip of a merge: the buffers' copies carry the strip's rectROI,
  // rectBlock is the strip of rectShape to process.
  struct MERGE_PARAM {
    CMergeTool* pTool = nullptr;
    BufferData bufIn;
    BufferData bufOut;
    int nMergeType = MERGE_ADD;
    Rect rectShape;
    Rect rectBlock;
    Color crShape;
    ~MERGE_PARAM() { pTool = nullptr; }
  };

  explicit CMergeTool(LayerWorkerPool* pool);
  ~CMergeTool() override;
  CMergeTool(const CMergeTool&) = delete;
  CMergeTool& operator=(const CMergeTool&) = delete;

  // Merges `in` into `out` by the record's nMergeType, rectangles and
  // colour: S_OK; E_POINTER for a null argument; E_NOTIMPL, nothing
  // touched, for an unsupported or mismatched colour depth; E_INVALIDARG
  // for a buffer of fewer than four channels; E_NOTIMPL after
  // "MergeMode(%d) is not supported!!!" (once a strip) for a type it does
  // not support. rectShape and the destination's rectROI are clipped to
  // both buffers first.
  HRESULT Merge(BufferData* in, BufferData* out, MergeParam* param);

  // Runs one record (MERGE_PARAM*); T is the channel type.
  template <class T>
  static void Process_Merge(void* task, int* result);

  // Strip i of m of r: equal widths, the last one taking the rest.
  static Rect GetBlockRect(const Rect& r, int i, int m);

  const MERGE_PARAM& RecordForTest(int k) const { return m_records[k]; }

 private:
  LayerWorkerPool* m_pThreadPool;
  CTaskSlots<kMaxStrips> m_slots;
  MERGE_PARAM m_records[kMaxStrips];
  int m_results[kMaxStrips] = {};
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
