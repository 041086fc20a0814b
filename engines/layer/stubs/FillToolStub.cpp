// Stand-in fill tool: records each call and answers its scripted result.
#include "layer/stubs/StubLog.h"
#include "layer/tools/FillTool.h"

namespace Dorvik {
// Each method forwards its arguments to StubRecord, whose log entry and scripted HRESULT are the
// whole effect, and no pixel buffer is read or written. The bounding box query can also fill in
// its result.
inline namespace VX_LAYER_NS {

CFillTool::CFillTool(CThreadPool* pool) : m_pThreadPool(pool) { StubRecord("FillTool", "ctor", pool); }
CFillTool::~CFillTool() { StubRecord("FillTool", "dtor"); }

HRESULT CFillTool::EnableSSE4(signed char c) { return StubRecord("FillTool", "EnableSSE4", c); }
HRESULT CFillTool::GetBoundingBox(Rect& box, FillToolParam* param) {
  // Recorded before the box lookup. The two are independent: box is overwritten when one is
  // scripted, even if hr is a failure code.
  const HRESULT hr = StubRecord("FillTool", "GetBoundingBox", &box, param);
  StubLog::Instance().ScriptedBox("FillTool", box);
  return hr;
}
HRESULT CFillTool::Process(BufferData* in, BufferData* out, FillParam* param) {
  return StubRecord("FillTool", "Process", in, out, param);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
