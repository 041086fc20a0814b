// Stand-in mask tool: records each call and answers its scripted result.
#include "layer/stubs/StubLog.h"
#include "layer/tools/MaskTool.h"

namespace Dorvik {
// Calls are logged under the tool name "MaskTool" and answered by StubRecord, with no sample read
// or changed. A mask passed to Inverse or Merge therefore comes back exactly as it went in, even
// when the scripted result is a success.
inline namespace VX_LAYER_NS {

CMaskTool::CMaskTool(CThreadPool* pool) : m_pThreadPool(pool) { StubRecord("MaskTool", "ctor", pool); }
CMaskTool::~CMaskTool() { StubRecord("MaskTool", "dtor"); }

HRESULT CMaskTool::EnableSSE4(signed char c) { return StubRecord("MaskTool", "EnableSSE4", c); }
HRESULT CMaskTool::Feather(BufferData* mask, FeatherParam* param) {
  return StubRecord("MaskTool", "Feather", mask, param);
}
HRESULT CMaskTool::Merge(BufferData* mask, BufferData* other, SelectionMergeParam* param) {
  return StubRecord("MaskTool", "Merge", mask, other, param);
}
HRESULT CMaskTool::Inverse(BufferData* mask) { return StubRecord("MaskTool", "Inverse", mask); }
HRESULT CMaskTool::ApplyMask(BufferData* buffer, Point offset, BufferData* mask) {
  // offset is logged by value as "(x,y)", while the two buffers appear as addresses.
  return StubRecord("MaskTool", "ApplyMask", buffer, offset, mask);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
