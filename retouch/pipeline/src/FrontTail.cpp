// The whole-image steps around the blocks: the front stage runs the
// families' front steps and the front tasks left over the whole working
// source; the tail makes the output and runs the families' tail steps over
// the rendered area.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "retouch/effect/base/BaseCropSetting.h"
#include "retouch/common/BufferUtility.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/pipeline/Image.h"
#include "imaging/common/RetouchAssert.h"
#include "StepSite.h"

namespace {

bool TakeTask(_FUNCTION_ID id, TaskInfoList& tasks, std::shared_ptr<CBaseTaskInfo>& out) {
  return GetTaskInfoPtr(id, tasks, out, 1) >= 0;
}

}  // namespace

HRESULT CImage::m_fnProcessFront(TaskInfoList& front, const tagVxRECT& rect) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessFront(TaskInfoList&, tagVxRECT&)", "() entry");
  StepSite site(*this);
  TaskInfoList taken;
  std::shared_ptr<CBaseTaskInfo> task;
  for (const FrontStep* step : AllFrontSteps()) {
    if (step->bCancelBefore && m_bCancel.load(std::memory_order_acquire)) return E_FAIL;
    if (!TakeTask(step->id, front, task)) continue;
    taken.push_back(task);
    const HRESULT hr = step->pfnRun(site, task, taken, rect);
    if (hr < 0) return hr;
    if (step->bCancelAfter && m_bCancel.load(std::memory_order_acquire)) return E_FAIL;
  }
  if (m_bCancel.load(std::memory_order_acquire)) return E_FAIL;
  HRESULT hr = S_OK;
  if (!front.empty()) {
    // The tasks left run over the whole working source.
    hr = m_bChunk ? S_OK : MakeWorkingPicture();
    if (hr < 0) return hr;
    tagPixelBuffer whole;
    whole.pBuffer = nullptr;
    whole.nWidth = WorkingWidth();
    whole.nHeight = WorkingHeight();
    whole.nStride = m_SourceInfo.bUseChunk ? m_SourceInfo.bufferDataChunk.nStride : m_SourceInfo.bufferData.nStride;
    whole.eColorSpace =
        m_SourceInfo.bUseChunk ? m_SourceInfo.bufferDataChunk.eColorSpace : m_SourceInfo.bufferData.eColorSpace;
    whole.nChannelNumber = 4;
    hr = m_fnProcess(whole, tagVxRECT{0, 0, 0, 0}, 0, front, m_SourceInfo);
  }
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessFront(TaskInfoList&, tagVxRECT&)", "() end");
  return hr;
}

namespace {

bool IsEightBit(PIXEL_FORMAT e) { return e == PIXEL_RGB24 || e == PIXEL_ARGB32; }
int BytesPerPixel(PIXEL_FORMAT e) { return e == PIXEL_ARGB64 ? 8 : e == PIXEL_RGB24 ? 3 : 4; }

// A chunk description over rows `byteStride` bytes apart; the row table is
// the caller's. False when the table cannot be allocated.
bool DescribeRows(BYTE* pFirst, int nWidth, int nHeight, int nByteStride, PIXEL_FORMAT eFormat, COLOR_SPACE eSpace,
                  std::vector<BYTE*>& rows, tagBufferDataChunk& chunk) {
  try {
    rows.resize(static_cast<size_t>(nHeight > 0 ? nHeight : 0));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int y = 0; y < nHeight; ++y) rows[y] = pFirst ? pFirst + static_cast<ptrdiff_t>(y) * nByteStride : nullptr;
  chunk.ppBuffer = rows.data();
  chunk.nWidth = nWidth;
  chunk.nHeight = nHeight;
  chunk.ePixelFormat = eFormat;
  chunk.eColorSpace = eSpace;
  chunk.nColorDepth = IsEightBit(eFormat) ? 8 : 16;
  chunk.nChannelBoundary = IsEightBit(eFormat) ? 255 : 65535;
  chunk.nStride = eFormat == PIXEL_ARGB64 ? nByteStride / 2 : nByteStride;
  return true;
}

}  // namespace

HRESULT CImage::m_fnProcessTail(const tagROI& roi, const tagVxRECT& srcROI, TaskInfoList& tail,
                                COutputBufferSetting& output) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessTail()", "() entry");
  StepSite site(*this);
  const std::vector<const TailStep*>& steps = AllTailSteps();
  std::shared_ptr<CBaseTaskInfo> task;
  for (const TailStep* step : steps) {
    if (step->eStage != TAIL_STAGE_RELEASE || !TakeTask(step->id, tail, task)) continue;
    const HRESULT hr = step->pfnRun(site, task, nullptr);
    if (hr < 0) return hr;
    if (tail.empty()) return S_OK;
  }
  // The crop: the frame step's task, when it is a crop record.
  const TailStep* pFrameStep = nullptr;
  for (const TailStep* step : steps)
    if (step->eStage == TAIL_STAGE_FRAME && !pFrameStep) pFrameStep = step;
  std::shared_ptr<CBaseTaskInfo> cropTask;
  if (pFrameStep) GetTaskInfoPtr(pFrameStep->id, tail, cropTask, 0);
  const auto* pCrop = dynamic_cast<const CBaseCropSetting*>(cropTask.get());
  tagVxRECT rect = srcROI;
  if (IsEmptyVxRect(rect)) rect = tagVxRECT{0, 0, WorkingWidth(), WorkingHeight()};
  const int rectWidth = static_cast<int>(rect.right - rect.left), rectHeight = static_cast<int>(rect.bottom - rect.top);

  // Input: the block stage's output, else the working source over the rectangle.
  WorkBlock converted(m_WorkBuffers);
  std::vector<BYTE*> inRows, outRows;
  tagBufferDataChunk in, out;
  std::shared_ptr<CBaseTaskInfo> outputTaskPtr;
  GetTaskInfoPtr(FUNCTION_GET_BUFFER, tail, outputTaskPtr, 0);
  const auto* pOutputTask = dynamic_cast<const COutputBufferSetting*>(outputTaskPtr.get());
  PIXEL_FORMAT sourceFormat;
  COLOR_SPACE sourceSpace;
  if (output.pBuffer) {
    if (output.bBufferChunk) return E_INVALIDARG;
    sourceFormat = output.ePixelFormat;
    sourceSpace = output.eColorSpace;
    if (!DescribeRows(output.pBuffer, output.nWidth, output.nHeight, output.nStride, sourceFormat, sourceSpace, inRows,
                      in))
      return E_OUTOFMEMORY;
  } else if (m_bChunk) {
    sourceFormat = m_BufferDataChunk.ePixelFormat;
    sourceSpace = m_BufferDataChunk.eColorSpace;
    const int bpp = BytesPerPixel(sourceFormat);
    if (!DescribeRows(nullptr, rectWidth, rectHeight, 0, sourceFormat, sourceSpace, inRows, in)) return E_OUTOFMEMORY;
    for (int y = 0; y < rectHeight; ++y) inRows[y] = m_BufferDataChunk.ppBuffer[rect.top + y] + rect.left * bpp;
    in.nStride = m_BufferDataChunk.nStride;
  } else {
    const HRESULT hrPicture = MakeWorkingPicture();
    if (hrPicture < 0) return hrPicture;
    tagBufferData source = m_BufferData;
    if (pOutputTask) {
      const HRESULT hr = m_fnProcessColorTransform(pOutputTask->eColorSpace, source, &m_WorkBuffers);
      // A converted copy is lent for this tail only, also when the
      // conversion failed after it was taken.
      if (source.pBuffer != m_BufferData.pBuffer) converted.p = source.pBuffer;
      if (hr < 0) {
        DebugMsg("[Assert] m_fnProcessColorTransform(pOutputTask->eColorSpace, tmpBufferData) , Error! hr=%x",
                 static_cast<unsigned>(hr));
        return hr;
      }
    }
    sourceFormat = source.ePixelFormat;
    sourceSpace = source.eColorSpace;
    BYTE* first = source.pBuffer ? source.pBuffer + rect.top * source.nStride + rect.left * BytesPerPixel(sourceFormat)
                                 : nullptr;
    if (!DescribeRows(first, rectWidth, rectHeight, source.nStride, sourceFormat, sourceSpace, inRows, in))
      return E_OUTOFMEMORY;
  }

  // Output: the output task's buffer, else a scratch buffer of the source's format.
  WorkBlock scratch(m_WorkBuffers);
  if (pOutputTask) {
    GetTaskInfoPtr(FUNCTION_GET_BUFFER, tail, outputTaskPtr, 1);
    if (pOutputTask->bBufferChunk) {
      out.ppBuffer = pOutputTask->ppBuffer;
      out.nWidth = pOutputTask->nWidth;
      out.nHeight = pOutputTask->nHeight;
      out.ePixelFormat = pOutputTask->ePixelFormat;
      out.eColorSpace = pOutputTask->eColorSpace;
      out.nColorDepth = IsEightBit(out.ePixelFormat) ? 8 : 16;
      out.nChannelBoundary = IsEightBit(out.ePixelFormat) ? 255 : 65535;
      out.nStride = out.ePixelFormat == PIXEL_ARGB64 ? pOutputTask->nStride / 2 : pOutputTask->nStride;
    } else if (!DescribeRows(pOutputTask->pBuffer, pOutputTask->nWidth, pOutputTask->nHeight, pOutputTask->nStride,
                             pOutputTask->ePixelFormat, pOutputTask->eColorSpace, outRows, out)) {
      return E_OUTOFMEMORY;
    }
  } else {
    int w = rectWidth, h = rectHeight;
    if (pCrop && roi.nWidth != 0 && roi.nHeight != 0) {
      w = roi.nWidth, h = roi.nHeight;
    } else if (pCrop) {
      w = pCrop->nWidth, h = pCrop->nHeight;
    }
    w = std::max(w, 0), h = std::max(h, 0);
    const int stride = w * BytesPerPixel(sourceFormat);
    // Zeroed as before: a step that writes only part of it leaves zeros.
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
    scratch.p = m_WorkBuffers.Take(bytes, true);
    if (bytes && !scratch.p) return E_OUTOFMEMORY;
    if (!DescribeRows(static_cast<BYTE*>(scratch.p), w, h, stride, sourceFormat, sourceSpace, outRows, out))
      return E_OUTOFMEMORY;
  }

  // The crop and the steps after it are the only ones that write output
  // pixels. A crop or a post-crop vignette that could not be made fails the
  // render rather than hand out an output that was never written (or lacks
  // its vignette) as a success; the steps that read the output run only
  // when every writer succeeded.
  TailFrame frame{roi, rect, in, out, pCrop};
  HRESULT hrOutput = S_OK;
  if (pCrop) {
    GetTaskInfoPtr(pFrameStep->id, tail, cropTask, 1);
    hrOutput = pFrameStep->pfnRun(site, cropTask, &frame);
  }
  for (const TailStep* step : steps) {
    if (step->eStage != TAIL_STAGE_OUTPUT || !TakeTask(step->id, tail, task) || hrOutput < 0) continue;
    hrOutput = step->pfnRun(site, task, &frame);
  }
  if (hrOutput < 0) return hrOutput;
  for (const TailStep* step : steps)
    if (step->eStage == TAIL_STAGE_READ && TakeTask(step->id, tail, task)) step->pfnRun(site, task, &frame);
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessTail()", "() end");
  return S_OK;
}

