// The shape tool's drawing handlers: the base every handler derives from,
// and the one handler there is, drawing through the 2D drawing layer into
// the caller's BGRA pixels.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Draw2D.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CBaseShapeHandler {
 public:
  virtual ~CBaseShapeHandler() = default;
  virtual HRESULT Init() { return S_OK; }
  virtual HRESULT Uninit() { return S_OK; }
  virtual HRESULT SetGraphics(BufferData* target) = 0;
  virtual HRESULT ReleaseGraphics() = 0;
  virtual HRESULT Draw(ShapeParam* shape) = 0;
};

// Each drawing is SetGraphics → Draw → ReleaseGraphics on one thread; the
// dash pattern stays from one drawing to the next.
class CCGShapeHandler : public CBaseShapeHandler {
 public:
  explicit CCGShapeHandler(uint32_t instance);
  ~CCGShapeHandler() override;
  CCGShapeHandler(const CCGShapeHandler&) = delete;
  CCGShapeHandler& operator=(const CCGShapeHandler&) = delete;

  // S_FALSE when already initialised.
  HRESULT Init() override;
  HRESULT Uninit() override;
  // E_POINTER for a missing buffer or pixel pointer, E_FAIL before Init or
  // for pixels the drawing layer cannot wrap (4 bytes a pixel, a stride of
  // at least 4 × width and a multiple of 4, sizes above 0).
  HRESULT SetGraphics(BufferData* target) override;
  HRESULT ReleaseGraphics() override;
  // E_POINTER for a missing shape, S_OK otherwise.
  HRESULT Draw(ShapeParam* shape) override;

 private:
  using Corner = Point;
  HRESULT m_fnDrawRectangle(const Corner& p0, const Corner& p1, DRAW_TYPE type);
  HRESULT m_fnDrawRoundedRectangle(const Corner& p0, const Corner& p1, DRAW_TYPE type, int radius);
  HRESULT m_fnDrawEllipse(const Corner& p0, const Corner& p1, DRAW_TYPE type);
  HRESULT m_fnDrawRegularPolygon(const Corner& p0, const Corner& p1, DRAW_TYPE type, int sides);
  HRESULT m_fnDrawStar(const Corner& p0, const Corner& p1, DRAW_TYPE type, int points, float indent);
  HRESULT m_fnDrawPolyline(const Point* points, size_t count, DRAW_TYPE type);
  // Paints the path built since the last painting, then forgets it.
  void m_fnDrawProcess(DRAW_TYPE type);
  void m_SetDashLinePattern(const ShapeParam& shape);
  void SetTransform(const ShapeParam& shape);
  // Starts a path under the path transform; false (no path) when the
  // transform cannot be drawn with.
  bool BeginPath();
  void EndPath();

  uint32_t m_nInstance;
  bool m_bColorSpace = false;  // the drawing layer needs none; made by Init
  std::unique_ptr<vxdraw::BitmapContext> m_pContext;
  BufferData* m_pTarget = nullptr;
  vxdraw::Affine m_PathTransform;
  bool m_bInit = false;
  double m_dDashPattern[MAX_DASHPATTERN_SIZE] = {};
  int m_nDashCount = 0;
  bool m_bAntiAliasing = true;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
