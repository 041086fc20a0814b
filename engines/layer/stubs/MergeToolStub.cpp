// Stand-in merge tool: records each call and answers its scripted result.
#include "layer/stubs/StubLog.h"
#include "layer/tools/MergeTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

CMergeTool::CMergeTool(CThreadPool* pool) : m_pThreadPool(pool) { StubRecord("MergeTool", "ctor", pool); }
CMergeTool::~CMergeTool() { StubRecord("MergeTool", "dtor"); }

HRESULT CMergeTool::Merge(BufferData* in, BufferData* out, MergeParam* param) {
  return StubRecord("MergeTool", "Merge", in, out, param);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
