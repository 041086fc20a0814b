// The brush tool: a brush's pattern, the strokes drawn with it dab by dab
// through the blend tool, and whole strokes drawn into an object buffer.
#pragma once

#include "layer/base/ThreadPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CBrushTool {
 public:
  CBrushTool(CThreadPool* pool, CBlendTool* blend);
  ~CBrushTool();
  CBrushTool(const CBrushTool&) = delete;
  CBrushTool& operator=(const CBrushTool&) = delete;

  // 1 switches the SSE4.1 path on.
  HRESULT EnableSSE4(signed char c);
  // Stores the brush: S_OK.
  HRESULT SetBrushParam(BrushParam* param);
  // Sets and returns the pattern size of a brush size and hardness.
  int QueryBrushPatterSize(int& nPatternSize, int nBrushSize, int nHardness);
  // S_OK; E_INVALIDARG for unusable buffers; E_NOTIMPL; E_OUTOFMEMORY.
  HRESULT BeginStroke(BufferData* target, BufferData* mask, Point pt);
  // The blend tool's result.
  HRESULT Draw(Point pt, signed char bForce);
  // S_OK or E_OUTOFMEMORY.
  HRESULT EndStroke(Point*& pPoints, int& nCount);
  // S_OK; E_INVALIDARG for a null record or one without points.
  HRESULT GetBoundingBox(Rect& box, StrokeParam* param);
  // S_OK, E_INVALIDARG or E_OUTOFMEMORY.
  HRESULT DrawObject(BufferData* buffer, Point origin, StrokeParam* param);
  // BLEND_MODE_CLEAR for an erasing brush, else the brush's mode.
  BLEND_MODE GetBlendMode() const;
  // The stroke opacity, in percent.
  int GetStrokeOpacity() const;

 private:
  CThreadPool* m_pThreadPool;
  CBlendTool* m_pBlendTool;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
