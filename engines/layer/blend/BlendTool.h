// The blend tool: composites an 8-bit BGRA layer onto another by one of the
// 28 modes at an opacity, plainly or over a style buffer, on the portable or
// the SSE4.1 path; makes the dissolve pattern of a layer; flattens a layer
// onto a solid colour. Large regions are cut into column strips, one per
// pool worker.
#pragma once

#include <cstdint>

#include "layer/base/TaskSlots.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CBlendTool;

class CBaseEffect {
 public:
  virtual ~CBaseEffect() = default;
};

// One strip of a blend. Columns and rows are relative to each buffer's
// region of interest; the buffers are 8-bit BGRA, 4 bytes a pixel.
struct BlendSliceTask {
  CBlendTool* pTool = nullptr;
  const BufferData* pLayer = nullptr;
  // Plain: the base the layer goes onto. With style: the style buffer.
  const BufferData* pSecond = nullptr;
  // The result; with style also the base, read before it is written.
  BufferData* pOutput = nullptr;
  int64_t nFirstColumn = 0;
  int64_t nFirstRow = 0;
  int64_t nEndColumn = 0;
  int64_t nEndRow = 0;
  int nOpacity = 0;  // 0 to 256
  bool bWithStyle = false;
};

class CBlendTool : public CBaseEffect {
 public:
  // A slice function: (BlendSliceTask*, result); stores S_OK.
  using SliceFunction = ThreadTask;
  static constexpr int kMaxSlices = 8;
  // Regions of this many pixels or fewer run on the calling thread.
  static constexpr int64_t kInlinePixels = 4800;

  explicit CBlendTool(LayerWorkerPool* pool);
  ~CBlendTool() override;
  CBlendTool(const CBlendTool&) = delete;
  CBlendTool& operator=(const CBlendTool&) = delete;

  // The SSE4.1 half is taken when c is exactly 1 and the processor allows
  // SSE4.1.
  HRESULT EnableSSE4(signed char c);

  // In place: the layer onto the destination, w and h limited by both
  // regions and the destination's nWidth and nHeight, then by what each
  // buffer declares from its region's origin. Nothing written: E_INVALIDARG
  // for a mode outside the table, a buffer not 4 bytes a pixel, a negative
  // origin or a stride that does not hold the region's rows, E_POINTER for
  // missing pixels; else S_OK.
  HRESULT Process(const BufferData& layer, BufferData& destination, const BlendParam& param);
  // Into `output`, over `second` (with style: `second` is the style and the
  // output the base). Only the limit's size counts: each region from its
  // origin.
  HRESULT Process(const BufferData& layer, const BufferData& second, BufferData& output,
                  const Rect& limit, const BlendParam& param, bool with_style);

  // Sets every covered alpha to 0 or 255 by a noise map seeded with the
  // key; colours untouched. reseed restarts the noise from the key; without
  // it the noise continues, past the whole map. The map is never made (its
  // cells are read from the generator's state), so its size costs nothing.
  // E_POINTER for missing pixels, E_INVALIDARG for a stride below the row,
  // E_OUTOFMEMORY when the generator cannot be had; the buffer unchanged.
  HRESULT ApplyDissolve(BufferData& buffer, int opacity, const DissolveParam& param, bool reseed);

  // The layer flattened onto `color`, 3 bytes (B, G, R) a pixel. E_POINTER
  // for missing pixels, E_INVALIDARG for strides below their rows.
  HRESULT BlendWithSingleColor(const BufferData& input, BufferData& output, const Color& color);

  // Column block i of n of r.
  static Rect GetBlockRect(const Rect& r, int i, int n);

  template <class Mode>
  static void Process_Blend(void* task, int* result);
  template <class Mode>
  static void Process_Blend_SSE4(void* task, int* result);

  SliceFunction SliceFunctionForTest(bool sse4, int mode) const { return m_table[sse4][mode]; }
  const BlendSliceTask& SliceRecordForTest(int k) const { return m_records[k]; }
  bool SSE4EnabledForTest() const { return m_nSSE4 == 1; }

 private:
  struct DissolveGenerator;

  HRESULT Dispatch(const BlendParam& param, const BufferData& layer, const BufferData& second,
                   BufferData& output, int64_t w, int64_t h, bool with_style);

  DissolveGenerator* m_pDissolve = nullptr;
  SliceFunction m_table[2][BLEND_MODE_TOTAL];
  LayerWorkerPool* m_pPool;
  CTaskSlots<kMaxSlices> m_slots;
  BlendSliceTask m_records[kMaxSlices];
  int m_results[kMaxSlices] = {};
  int m_nSSE4 = 0;
};

// The SSE4.1 form of BlendWithSingleColor (divides by 256).
HRESULT BlendWithSingleColor_SSE4(const BufferData& input, BufferData& output, const Color& color);

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
