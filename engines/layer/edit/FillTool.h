// The fill tool: the magic wand's region from a drop point, filled into an
// object buffer.
#pragma once

#include "layer/base/LayerWorkerPool.h"
#include "layer/include/DorvikTypes.h"
#include "layer/edit/FillWand.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CFillTool {
 public:
  explicit CFillTool(LayerWorkerPool* pool);
  virtual ~CFillTool();
  CFillTool(const CFillTool&) = delete;
  CFillTool& operator=(const CFillTool&) = delete;

  // Any non-zero byte switches the SSE4.1 path on (taken only where the
  // processor has SSE4.1); S_OK.
  HRESULT EnableSSE4(signed char c);
  // (0, 0, width, height of pBufIn): S_OK.
  HRESULT GetBoundingBox(Rect& box, FillToolParam* param);
  // S_OK; E_POINTER for missing pixels; the magic wand's failure.
  HRESULT Process(BufferData* in, BufferData* out, FillParam* param);
  // Whether Process takes the source record (the wand's own check).
  static bool AcceptsSource(const BufferData& in) { return MagicWand::Accepts(in); }

 private:
  LayerWorkerPool* m_pThreadPool;
  MagicWand m_magic_wand;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
