// The mask tool: band split, dispatch over the task slots, merge,
// inversion, the selected area's bounding box and ApplyMask.
#include "layer/edit/MaskTool.h"

#include <new>

#include "engutil/core/RecordChecks.h"
#include "layer/edit/MaskKernels.h"
#include "layer/geometry/ShapeGeometry.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

template void CMaskTool::Process_Merge<unsigned char>(void*, int*);
template void CMaskTool::Process_Merge<unsigned short>(void*, int*);
template void CMaskTool::Process_Inverse<unsigned char>(void*, int*);
template void CMaskTool::Process_Inverse<unsigned short>(void*, int*);

// Allocation is non-throwing, so construction succeeds even when memory runs out; m_bReady then
// stays false, and Merge, Inverse and ApplyMask answer E_OUTOFMEMORY. The pool pointer is kept but
// not deleted by the destructor.
CMaskTool::CMaskTool(LayerWorkerPool* pool) : m_pThreadPool(pool) {
  m_pMergeParam = new (std::nothrow) MERGE_PARAM[kMaxTasks];
  m_pInverseParam = new (std::nothrow) INVERSE_PARAM[kMaxTasks];
  m_pBlurParam = new (std::nothrow) BOXBLUR_PARAM[kMaxTasks];
  m_fnBlurTask8 = &Process_BoxBlur<unsigned char>;
  m_fnBlurTask16 = &Process_BoxBlur<unsigned short>;
  m_bReady = m_pMergeParam && m_pInverseParam && m_pBlurParam;
}

CMaskTool::~CMaskTool() {
  delete[] m_pBlurParam;
  delete[] m_pMergeParam;
  delete[] m_pInverseParam;
}

namespace {

// Whether a plane's rows, nStride bytes apart, hold nWidth pixels of
// nChannelNumber samples (one byte each at 8 bits, two at 16): the
// kernels step by whole samples from each row's start, so shorter rows
// would have them read and write into the next row and past the last.
bool RowsHoldPlane(const BufferData& b) {
  if (b.nWidth <= 0 || b.nHeight <= 0) return true;  // nothing is read
  // The stride is cut to whole samples the same way the kernels' Row does it: 31 bytes at 16 bits
  // count as 15 samples.
  const int sampleBytes = b.nColorDepth == COLOR_16BIT ? 2 : 1;
  return engutil::StrideHoldsRow(b.nWidth, b.nChannelNumber, b.nStride / sampleBytes);
}

}  // namespace

HRESULT CMaskTool::EnableSSE4(signed char c) {
  m_bEnableSSE4 = c != 0;
  return S_OK;
}

// Splits by rows. Each band takes the truncated share and the last one also takes the remainder:
// rows 0..10 in 3 bands give 0..3, 3..6 and 6..10. count must not be 0.
Rect CMaskTool::m_fnGetBlockRectH(Rect r, int index, int count) {
  const int h = static_cast<int>((r.bottom - r.top) / count);
  const int64_t top = r.top + static_cast<int64_t>(index) * h;
  return Rect{r.left, top, r.right, index == count - 1 ? r.bottom : top + h};
}

// The same split by columns. With fewer columns than bands the share is 0, so the last band takes
// everything and the others are empty.
Rect CMaskTool::m_fnGetBlockRectT(Rect r, int index, int count) {
  const int w = static_cast<int>((r.right - r.left) / count);
  const int64_t left = r.left + static_cast<int64_t>(index) * w;
  return Rect{left, r.top, index == count - 1 ? r.right : left + w, r.bottom};
}

// Tasks are split by columns, so neighbouring bands work on the same rows but never write the same
// pixel.
Rect CMaskTool::GetBlockRect(Rect r, int index, int count) { return m_fnGetBlockRectT(r, index, count); }

// 0 without a pool; callers run anything below 2 on the calling thread. The upper limit matches
// the record arrays and the results array in RunTasks, which hold kMaxTasks entries.
int CMaskTool::PoolBands() const {
  if (!m_pThreadPool) return 0;
  const int n = m_pThreadPool->QueryThreadCount();
  return n < kMaxTasks ? n : kMaxTasks;
}

// Starts task i on the record at byte offset i * record_size, then waits for all of them. With
// several failures, the one of the highest index is returned; results of 0 or above count as
// success.
HRESULT CMaskTool::RunTasks(int n, ThreadTask task, void* records, size_t record_size) {
  // Zeroed because a task may return without storing a result, as Process_ApplyMask does for a
  // record without a tool.
  int results[kMaxTasks] = {};
  unsigned char* first = static_cast<unsigned char*>(records);
  for (int i = 0; i < n; ++i) m_slots.Start(i, m_pThreadPool, task, first + i * record_size, &results[i]);
  HRESULT failure = S_OK;
  for (int i = 0; i < n; ++i) {
    // Every slot is waited for, even after a failure: running tasks still use the results array
    // here and the caller's records.
    m_slots.Wait(i);
    if (results[i] < 0) failure = results[i];
  }
  return failure;
}

HRESULT CMaskTool::RunHere(ThreadTask task, void* record) {
  int result = S_OK;
  task(record, &result);
  return result < 0 ? result : S_OK;
}

// Combines other into mask, in place. Both must have the same sample depth, and param->rectMask
// says where other's first pixel lies in mask's coordinates.
HRESULT CMaskTool::Merge(BufferData* mask, BufferData* other, SelectionMergeParam* param) {
  if (!param) return E_POINTER;
  // (The engine refuses null masks first; other callers would have them
  // read through null.)
  if (!mask || !other) return E_POINTER;
  ThreadTask task;
  if (mask->nColorDepth == COLOR_8BIT && other->nColorDepth == COLOR_8BIT) {
    task = &Process_Merge<unsigned char>;
  } else if (mask->nColorDepth == COLOR_16BIT && other->nColorDepth == COLOR_16BIT) {
    task = &Process_Merge<unsigned short>;
  } else {
    return E_NOTIMPL;
  }
  // A tool whose task slots could not be allocated at construction has no
  // records to fill: answered as the allocation it lacks.
  if (!m_bReady) return E_OUTOFMEMORY;
  if (!mask->pBuffer || !other->pBuffer) return E_POINTER;
  if (!RowsHoldPlane(*mask) || !RowsHoldPlane(*other)) return E_INVALIDARG;

  int n = PoolBands();
  // The limits are compared with right and bottom, not with width and height. One ROI too small
  // for the bands puts the whole merge on this thread.
  if (n > other->rectROI.right || n > other->rectROI.bottom || n > mask->rectROI.right ||
      n > mask->rectROI.bottom) {
    n = 1;
  }
  const bool parallel = n >= 2 && param->rectMask.right >= n && param->rectMask.bottom >= n;
  if (!parallel) {
    // The records belong to the tool and are overwritten by each call, so two merges on one tool
    // must not overlap in time.
    MERGE_PARAM& record = m_pMergeParam[0];
    record.pTool = this;
    record.bufSrc = *other;
    record.bufDst = *mask;
    record.prmMerge = SelectionMergeParam{param->nMergeType, param->rectMask, param->rectMask};
    return RunHere(task, &record);
  }
  for (int i = 0; i < n; ++i) {
    MERGE_PARAM& record = m_pMergeParam[i];
    record.pTool = this;
    record.bufSrc = *other;
    record.bufSrc.rectROI = GetBlockRect(other->rectROI, i, n);
    record.bufDst = *mask;
    record.bufDst.rectROI = GetBlockRect(mask->rectROI, i, n);
    // rectMask goes in whole, since the kernel subtracts its left and top to find the source
    // sample; only the block is a band. With columns 100..180 in 4 bands, band 1 covers 120..140
    // and its first column reads source column 20. Intersection walks the destination's ROI band
    // instead, because it must also zero samples outside rectMask.
    record.prmMerge = SelectionMergeParam{param->nMergeType, param->rectMask, GetBlockRect(param->rectMask, i, n)};
  }
  return RunTasks(n, task, m_pMergeParam, sizeof(MERGE_PARAM));
}

// Flips the first sample of each pixel in rectROI, in place: at 8 bits 200 becomes 55. The kernel
// clips the ROI to the buffer.
HRESULT CMaskTool::Inverse(BufferData* mask) {
  if (!mask || !mask->pBuffer) return E_POINTER;
  ThreadTask task;
  if (mask->nColorDepth == COLOR_8BIT) {
    task = &Process_Inverse<unsigned char>;
  } else if (mask->nColorDepth == COLOR_16BIT) {
    task = &Process_Inverse<unsigned short>;
  } else {
    return E_NOTIMPL;
  }
  if (!RowsHoldPlane(*mask)) return E_INVALIDARG;
  if (!m_bReady) return E_OUTOFMEMORY;

  const int n = PoolBands();
  const bool parallel = n >= 2 && mask->rectROI.right >= n && mask->rectROI.bottom >= n;
  if (!parallel) {
    INVERSE_PARAM& record = m_pInverseParam[0];
    record.pTool = this;
    record.bufMask = *mask;
    return RunHere(task, &record);
  }
  for (int i = 0; i < n; ++i) {
    INVERSE_PARAM& record = m_pInverseParam[i];
    record.pTool = this;
    record.bufMask = *mask;
    record.bufMask.rectROI = GetBlockRect(mask->rectROI, i, n);
  }
  return RunTasks(n, task, m_pInverseParam, sizeof(INVERSE_PARAM));
}

HRESULT CMaskTool::GetBoundingBox(Rect& out, const BufferData& mask) {
  if (!mask.pBuffer || !RowsHoldPlane(mask)) return E_INVALIDARG;
  // Starting values beyond any int position, so the first selected pixel replaces all four.
  int64_t minX = 2147483647, minY = 2147483647;
  int64_t maxX = -2147483647 - 1, maxY = -2147483647 - 1;
  const int64_t step = mask.nChannelNumber;
  // Rows of no pixels are not walked (nor addressed).
  const int64_t rows = mask.nWidth > 0 ? mask.nHeight : 0;
  for (int64_t y = 0; y < rows; ++y) {
    const unsigned char* row = mask.pBuffer + y * mask.nStride;
    for (int64_t x = 0; x < mask.nWidth; ++x) {
      if (row[x * step] == 0) continue;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
  }
  // Right and bottom are exclusive: a single pixel at (3, 5) gives 3, 5, 4, 6. With nothing
  // selected the box comes out inverted, left far above right, and the answer is still S_OK, so
  // callers must test the box itself.
  out = Rect{minX, minY, maxX + 1, maxY + 1};
  return S_OK;
}

// Multiplies the object's alpha by the mask where they overlap. offset is the object's position in
// mask coordinates; r1, r2 and r are in those coordinates, while the rectROI written back is in
// the object's own.
HRESULT CMaskTool::ApplyMask(BufferData* buffer, Point offset, BufferData* mask) {
  if (!buffer || !mask || !buffer->pBuffer || !mask->pBuffer) return E_POINTER;
  // The kernel reads the fourth byte of each pixel.
  if (buffer->nColorDepth != COLOR_8BIT || buffer->nChannelNumber != 4) return E_INVALIDARG;
  if (!RowsHoldPlane(*buffer) || !RowsHoldPlane(*mask)) return E_INVALIDARG;
  if (!m_bReady) return E_OUTOFMEMORY;

  const float X = offset.x, Y = offset.y;
  const Rect r1{static_cast<int64_t>(X > 0.0f ? X : 0.0f), static_cast<int64_t>(Y > 0.0f ? Y : 0.0f),
                static_cast<int64_t>(X + static_cast<float>(buffer->nWidth)),
                static_cast<int64_t>(Y + static_cast<float>(buffer->nHeight))};
  Rect r2;
  // The result can be ignored: both conditions it refuses were already checked above.
  GetBoundingBox(r2, *mask);
  Rect r;
  if (!IsIntersect(r1, r2) || !GetIntersectRect(r1, r2, r)) {
    // No overlap: the alpha is left as it was, and the emptied ROI with S_FALSE tells the caller
    // so.
    buffer->rectROI = Rect{0, 0, 0, 0};
    return S_FALSE;
  }
  // Back to object coordinates: with X = 10 and an overlap of columns 30..60, the ROI is 20..50,
  // the same shift the kernel applies to each pixel.
  buffer->rectROI = Rect{static_cast<int64_t>(static_cast<float>(r.left) - X),
                         static_cast<int64_t>(static_cast<float>(r.top) - Y),
                         static_cast<int64_t>(static_cast<float>(r.right) - X),
                         static_cast<int64_t>(static_cast<float>(r.bottom) - Y)};

  int n = PoolBands();
  if (n > buffer->rectROI.right || n > buffer->rectROI.bottom) n = 1;
  if (n < 2) return m_fnApplyMask(*buffer, offset, *mask, r);

  // These records live on the stack, which works because RunTasks returns only after every task
  // has finished.
  APPLYMASK_PARAM records[kMaxTasks];
  for (int i = 0; i < n; ++i) {
    records[i].pTool = this;
    records[i].bufObject = *buffer;
    records[i].ptOrigin = offset;
    records[i].bufMask = *mask;
    // Bands are cut in mask columns; the shift to object columns is the same for all, so the
    // object columns written do not overlap either.
    records[i].rectBlock = GetBlockRect(r, i, n);
  }
  return RunTasks(n, &Process_ApplyMask, records, sizeof(APPLYMASK_PARAM));
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
