// Stand-in brush tool: records each call and answers its scripted result.
#include "layer/stubs/StubLog.h"
#include "layer/tools/BrushTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// Both pointers are kept as given and recorded; the destructor deletes neither.
CBrushTool::CBrushTool(CThreadPool* pool, CBlendTool* blend) : m_pThreadPool(pool), m_pBlendTool(blend) {
  StubRecord("BrushTool", "ctor", pool, blend);
}
CBrushTool::~CBrushTool() { StubRecord("BrushTool", "dtor"); }

HRESULT CBrushTool::EnableSSE4(signed char c) { return StubRecord("BrushTool", "EnableSSE4", c); }
HRESULT CBrushTool::SetBrushParam(BrushParam* param) { return StubRecord("BrushTool", "SetBrushParam", param); }
// The address of nPatternSize is recorded, not its value, and nothing is assigned to it here.
int CBrushTool::QueryBrushPatterSize(int& nPatternSize, int nBrushSize, int nHardness) {
  return StubRecord("BrushTool", "QueryBrushPatterSize", &nPatternSize, nBrushSize, nHardness);
}
HRESULT CBrushTool::BeginStroke(BufferData* target, BufferData* mask, Point pt) {
  return StubRecord("BrushTool", "BeginStroke", target, mask, pt);
}
HRESULT CBrushTool::Draw(Point pt, signed char bForce) { return StubRecord("BrushTool", "Draw", pt, bForce); }
// Assigns neither pPoints nor nCount itself; it passes on the addresses of the caller's variables.
HRESULT CBrushTool::EndStroke(Point*& pPoints, int& nCount) {
  return StubRecord("BrushTool", "EndStroke", &pPoints, &nCount);
}
// The result is taken first and returned last, so the box goes to ScriptedBox even when the
// scripted result is a failure.
HRESULT CBrushTool::GetBoundingBox(Rect& box, StrokeParam* param) {
  const HRESULT hr = StubRecord("BrushTool", "GetBoundingBox", &box, param);
  StubLog::Instance().ScriptedBox("BrushTool", box);
  return hr;
}
HRESULT CBrushTool::DrawObject(BufferData* buffer, Point origin, StrokeParam* param) {
  return StubRecord("BrushTool", "DrawObject", buffer, origin, param);
}
// The scripted result is dropped: the call is recorded, but the answer is BLEND_MODE_NORMAL
// whatever the script says.
BLEND_MODE CBrushTool::GetBlendMode() const {
  StubRecord("BrushTool", "GetBlendMode");
  return BLEND_MODE_NORMAL;
}
// Fixed in the same way: a test sees the call in the log but gets 100 each time.
int CBrushTool::GetStrokeOpacity() const {
  StubRecord("BrushTool", "GetStrokeOpacity");
  return 100;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
