/*
 * Checks and clips a merge of one buffer into another, then runs the kernel for the channel depth,
 * either once on the calling thread or as strips on the pool. Each strip has its own entry in
 * m_records and m_results, which the running task uses until its slot has been waited for. Those
 * arrays belong to the tool, so one tool carries one merge at a time.
 */
#include "layer/edit/MergeTool.h"

#include <cstdint>

#include "engutil/core/RecordChecks.h"
#include "layer/edit/MergeKernels.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace merge_tool {

// r limited to the columns [0, w) and rows [0, h); an empty result keeps
// right = left and bottom = top.
Rect Clip(const Rect& r, long w, long h) {
  auto clamp = [](long v, long hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  Rect c;
  c.left = clamp(r.left, w);
  c.top = clamp(r.top, h);
  c.right = clamp(r.right, w);
  c.bottom = clamp(r.bottom, h);
  // Edges given in reverse order survive the clamping, so left 50 and right 20 become an empty
  // span at 50.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

long Smaller(int a, int b) { return a < b ? (a < 0 ? 0 : a) : (b < 0 ? 0 : b); }

}  // namespace merge_tool

// The template's body is in MergeKernels.h; instantiating it here lets code that includes only
// MergeTool.h link to both depths.
template void CMergeTool::Process_Merge<unsigned char>(void*, int*);
template void CMergeTool::Process_Merge<unsigned short>(void*, int*);

CMergeTool::CMergeTool(LayerWorkerPool* pool) : m_pThreadPool(pool) {}

CMergeTool::~CMergeTool() = default;

Rect CMergeTool::GetBlockRect(const Rect& r, int i, int m) { return CBlendTool::GetBlockRect(r, i, m); }

HRESULT CMergeTool::Merge(BufferData* in, BufferData* out, MergeParam* param) {
  // (The engine refuses null buffers first; the tool's other callers would
  // have them read through null.)
  if (!in || !out || !param) return E_POINTER;
  ThreadTask process = nullptr;
  if (in->nColorDepth == COLOR_8BIT) process = &Process_Merge<unsigned char>;
  else if (in->nColorDepth == COLOR_16BIT) process = &Process_Merge<unsigned short>;
  // One T reads both buffers, so their depths must agree.
  if (!process || out->nColorDepth != in->nColorDepth) return E_NOTIMPL;
  // Channel 3 is alpha: fewer channels would be read past each pixel.
  if (in->nChannelNumber < 4 || out->nChannelNumber < 4) return E_INVALIDARG;

  // Nothing outside either buffer is read or written.
  const long w = merge_tool::Smaller(in->nWidth, out->nWidth);
  const long h = merge_tool::Smaller(in->nHeight, out->nHeight);
  // Without a common area the clipped rectangles are empty and no pixel is touched, so null pixels
  // are accepted then.
  if (w > 0 && h > 0) {
    if (!in->pBuffer || !out->pBuffer) return E_POINTER;
    const int64_t depth = in->nColorDepth == COLOR_8BIT ? 1 : 2;
    if (!engutil::StrideHoldsRow(w, depth * in->nChannelNumber, in->nStride) ||
        !engutil::StrideHoldsRow(w, depth * out->nChannelNumber, out->nStride))
      return E_INVALIDARG;
  }
  const Rect shape = merge_tool::Clip(param->rectShape, w, h);
  // The clipped region goes into a copy of the descriptor; the caller's rectROI stays as it was.
  BufferData destination = *out;
  destination.rectROI = merge_tool::Clip(out->rectROI, w, h);

  const int threads = m_pThreadPool ? m_pThreadPool->QueryThreadCount() : 0;
  if (threads <= 1) {
    MERGE_PARAM& record = m_records[0];
    record = MERGE_PARAM{this, *in, destination, param->nMergeType, shape, shape, param->crShape};
    m_results[0] = 0;
    process(&record, &m_results[0]);
    return m_results[0] < 0 ? m_results[0] : S_OK;
  }
  const int m = threads < kMaxStrips ? threads : kMaxStrips;
  for (int i = 0; i < m; ++i) {
    MERGE_PARAM& record = m_records[i];
    record = MERGE_PARAM{this, *in, destination, param->nMergeType, shape, GetBlockRect(shape, i, m),
                         param->crShape};
    // Shape and regions are cut separately, so strip i of one may cover other columns than strip i
    // of another. That works because each merge type walks just one of them.
    record.bufIn.rectROI = GetBlockRect(in->rectROI, i, m);
    record.bufOut.rectROI = GetBlockRect(destination.rectROI, i, m);
    m_results[i] = 0;
  }
  for (int i = 0; i < m; ++i) m_slots.Start(i, m_pThreadPool, process, &m_records[i], &m_results[i]);
  HRESULT result = S_OK;
  // Every slot is waited for even after a failure, since the remaining tasks still use the records
  // and the caller's pixels. The failure with the highest index is returned.
  for (int i = 0; i < m; ++i) {
    m_slots.Wait(i);
    if (m_results[i] < 0) result = m_results[i];
  }
  return result;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
