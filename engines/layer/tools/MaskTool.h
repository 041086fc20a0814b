// The mask tool: feathering, merging and inverting selection masks, and a
// mask applied to a layer's alpha.
#pragma once

#include "layer/base/ThreadPool.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CMaskTool {
 public:
  explicit CMaskTool(CThreadPool* pool);
  ~CMaskTool();
  CMaskTool(const CMaskTool&) = delete;
  CMaskTool& operator=(const CMaskTool&) = delete;

  // 1 switches the SSE4.1 path on.
  HRESULT EnableSSE4(signed char c);
  // S_OK; E_POINTER for a null record or no work memory; E_NOTIMPL for a
  // depth other than 8 or 16 bits.
  HRESULT Feather(BufferData* mask, FeatherParam* param);
  // S_OK; E_POINTER; E_NOTIMPL after "MergeMode(%d) is not supported!!!".
  HRESULT Merge(BufferData* mask, BufferData* other, SelectionMergeParam* param);
  // S_OK; E_POINTER for a null mask or pixels; E_NOTIMPL for other depths.
  HRESULT Inverse(BufferData* mask);
  // A non-negative code; E_POINTER for missing pixels.
  HRESULT ApplyMask(BufferData* buffer, Point offset, BufferData* mask);

 private:
  CThreadPool* m_pThreadPool;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
