// The gradient tool: a colour table from colour and opacity stops, drawn as
// one of the gradient shapes into an object buffer.
#pragma once

#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CGradientTool {
 public:
  static constexpr int kTableSize = 1024;

  CGradientTool();
  ~CGradientTool();
  CGradientTool(const CGradientTool&) = delete;
  CGradientTool& operator=(const CGradientTool&) = delete;

  // E_INVALIDARG when a stop count is below 1, E_POINTER when an array is
  // null; else S_OK after building the colour table. Positions are clamped
  // to 0.0-1.0 (NaN taken as 0.0); a run between a stop and a stop at or
  // before it writes nothing. Entries no run writes keep their values.
  HRESULT SetColorReference(int nColorCount, float* pColorPositions, int* pRed, int* pGreen, int* pBlue,
                            int nOpacityCount, float* pOpacityPositions, int* pOpacities);
  // (0, 0, Boundary_X_Direction, Boundary_Y_Direction): S_OK.
  HRESULT GetBoundingBox(Rect& box, GradientParam* param);
  // Draws into `buffer`, whose top-left lies at `origin` in layer
  // coordinates (not used): S_OK; E_INVALIDARG when BeginPoint and EndPoint
  // coincide or the buffer has fewer than 4 channels, E_POINTER for a null
  // argument. A mode outside the five draws nothing.
  HRESULT DrawObject(BufferData* buffer, Point origin, GradientParam* param);

  // The per-mode fills of DrawObject over the buffer's region of interest
  // (clipped to the buffer), with the same refusals.
  HRESULT UpdateLinearMask(BufferData* buffer, Point begin, Point end);
  HRESULT UpdateRadialMask(BufferData* buffer, Point begin, Point end);
  HRESULT UpdateAngleMask(BufferData* buffer, Point begin, Point end);
  HRESULT UpdateReflectedMask(BufferData* buffer, Point begin, Point end);
  HRESULT UpdateDiamondMask(BufferData* buffer, Point begin, Point end);

  // The table's entries: blue, green, red, opacity.
  const int (&Table() const)[kTableSize][4] { return m_table; }

 private:
  template <class IndexOf>
  HRESULT Fill(BufferData* buffer, Point begin, Point end, IndexOf indexOf);

  int m_table[kTableSize][4];
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
