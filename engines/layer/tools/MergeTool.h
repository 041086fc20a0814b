// The merge tool: draws a shape buffer into a layer by a merge type.
#pragma once

#include "layer/base/ThreadPool.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CMergeTool {
 public:
  explicit CMergeTool(CThreadPool* pool);
  ~CMergeTool();
  CMergeTool(const CMergeTool&) = delete;
  CMergeTool& operator=(const CMergeTool&) = delete;

  // Merges `in` into `out` by the record's nMergeType, rectangles and
  // colour: S_OK; E_POINTER for a null argument; E_NOTIMPL after
  // "MergeMode(%d) is not supported!!!" for a type it does not support.
  HRESULT Merge(BufferData* in, BufferData* out, MergeParam* param);

 private:
  CThreadPool* m_pThreadPool;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
