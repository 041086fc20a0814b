// The gradient tool: a colour table from colour and opacity stops, drawn as
// one of the gradient shapes into an object buffer.
#pragma once

#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CGradientTool {
 public:
  CGradientTool();
  ~CGradientTool();
  CGradientTool(const CGradientTool&) = delete;
  CGradientTool& operator=(const CGradientTool&) = delete;

  // E_INVALIDARG when a stop count is below 1; else S_OK after building
  // the colour table.
  HRESULT SetColorReference(int nColorCount, float* pColorPositions, int* pRed, int* pGreen, int* pBlue,
                            int nOpacityCount, float* pOpacityPositions, int* pOpacities);
  // (0, 0, Boundary_X_Direction, Boundary_Y_Direction): S_OK.
  HRESULT GetBoundingBox(Rect& box, GradientParam* param);
  // Draws into `buffer`, whose top-left lies at `origin` in layer
  // coordinates: S_OK; E_INVALIDARG when BeginPoint and EndPoint coincide.
  HRESULT DrawObject(BufferData* buffer, Point origin, GradientParam* param);
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
