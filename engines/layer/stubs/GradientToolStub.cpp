// Stand-in gradient tool: records each call and answers its scripted result.
#include "layer/stubs/StubLog.h"
#include "layer/tools/GradientTool.h"

namespace Dorvik {
// Methods turn their arguments into one StubRecord call and return its answer, so no gradient is
// computed and caller memory stays untouched. Results scripted for the constructor or destructor
// have no effect, because both discard the answer.
inline namespace VX_LAYER_NS {

CGradientTool::CGradientTool() { StubRecord("GradientTool", "ctor"); }
CGradientTool::~CGradientTool() { StubRecord("GradientTool", "dtor"); }

HRESULT CGradientTool::SetColorReference(int nColorCount, float* pColorPositions, int* pRed, int* pGreen,
                                         int* pBlue, int nOpacityCount, float* pOpacityPositions,
                                         int* pOpacities) {
  // Arrays are logged as addresses and never dereferenced, so the log shows the two counts but no
  // colour, position or opacity.
  return StubRecord("GradientTool", "SetColorReference", nColorCount, pColorPositions, pRed, pGreen, pBlue,
                    nOpacityCount, pOpacityPositions, pOpacities);
}
HRESULT CGradientTool::GetBoundingBox(Rect& box, GradientParam* param) {
  // Only the address of box is logged; its fields keep the caller's values.
  return StubRecord("GradientTool", "GetBoundingBox", &box, param);
}
HRESULT CGradientTool::DrawObject(BufferData* buffer, Point origin, GradientParam* param) {
  return StubRecord("GradientTool", "DrawObject", buffer, origin, param);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
