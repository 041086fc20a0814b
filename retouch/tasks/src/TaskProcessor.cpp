/*
 * Gives the processors their default steps around a task: collecting the source and rectangle,
 * moving the input between device and host memory, and allocating and releasing the task data.
 * SetupTaskData runs these in order, so a processor's m_fnPrepareTask sees the input after it was
 * mapped or unmapped for the effect mode. The conversion helpers build views of a rectangle that
 * share the source's pixels, so a view must not outlive its source or be freed by itself.
 */
#include "retouch/tasks/TaskProcessor.h"

#include <new>

#include "retouch/exec/ColorTransform.h"
#include "ocl/OclBuffer.h"
#include "imaging/common/RetouchAssert.h"

MaskTaskData::~MaskTaskData() {
  // The array must come from new[]; deleting a null pointer is harmless.
  delete[] pMaskArray;
  pMaskArray = nullptr;
}

CBaseTaskProcessor::~CBaseTaskProcessor() = default;

HRESULT CBaseTaskProcessor::SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input,
                                          const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                          BaseTaskData** ppTaskData) {
  PrepareInfo prepare;
  m_fnGeneratePrepareInfo(source, rect, prepare);
  // Has to precede the prepare step, which gets the buffer as const and could not map it itself.
  m_fnReallocateBuffer(input);
  return m_fnPrepareTask(prepare, pTaskInfo, input, ppTaskData);
}

HRESULT CBaseTaskProcessor::SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input,
                                          const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                          BaseTaskData** ppTaskData, CBaseEffectData* pEffectData) {
  PrepareInfo prepare;
  m_fnGeneratePrepareInfo(source, rect, prepare);
  m_fnReallocateBuffer(input);
  return m_fnPrepareTask(prepare, pTaskInfo, input, ppTaskData, pEffectData);
}

HRESULT CBaseTaskProcessor::m_fnROI_ConvertTaskInfo(const tagVxRECT&, const CBaseTaskInfo* pTaskInfo,
                                                    CBaseTaskInfo*& pOut) {
  _ChkPtrRtn_(pTaskInfo);
  // The default ignores the rectangle and hands out an unchanged copy of the setting, which the
  // caller then owns. An effect with positions in its setting has to override this to make them
  // relative to the rectangle.
  pOut = pTaskInfo->DeepCopy();
  return S_OK;
}

HRESULT CBaseTaskProcessor::m_fnBlock_ConvertTaskInfo(const ImageSourceInfo&,
                                                      const CBaseTaskInfo* pTaskInfo,
                                                      CBaseTaskInfo*& pOut) {
  _ChkPtrRtn_(pTaskInfo);
  pOut = pTaskInfo->DeepCopy();
  return S_OK;
}

HRESULT CBaseTaskProcessor::m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo* pTaskInfo,
                                            const tagPixelBuffer&, BaseTaskData** ppTaskData) {
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  *ppTaskData = new (std::nothrow) BaseTaskData;
  return *ppTaskData ? S_OK : E_OUTOFMEMORY;
}

// Also requires effect data and stores its pointer in the new task data. All pointers are checked
// before the allocation, so a refusal leaves nothing to release.
HRESULT CBaseTaskProcessor::m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo* pTaskInfo,
                                            const tagPixelBuffer&, BaseTaskData** ppTaskData,
                                            CBaseEffectData* pEffectData) {
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(pEffectData);
  *ppTaskData = new (std::nothrow) BaseTaskData;
  if (!*ppTaskData) return E_OUTOFMEMORY;
  (*ppTaskData)->pEffectData = pEffectData;
  return S_OK;
}

HRESULT CBaseTaskProcessor::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  delete pTaskData;
  return S_OK;
}

HRESULT CBaseTaskProcessor::m_fnGeneratePrepareInfo(const ImageSourceInfo& source,
                                                    const tagVxRECT& rect, PrepareInfo& prepare) {
  prepare.imageSourceInfo = source;
  prepare.rectTask = rect;
  return S_OK;
}

namespace {

// Either handle is enough to count as device memory.
bool HasDeviceMemory(const tagPixelBuffer& buffer) { return buffer.pOclMem || buffer.pOclBuffer; }

// A negative height or stride would wrap to a huge unsigned size and map far
// past the device buffer; it maps nothing instead.
size_t BufferBytes(const tagPixelBuffer& buffer) {
  return static_cast<size_t>(buffer.nHeight > 0 ? buffer.nHeight : 0) *
         static_cast<size_t>(buffer.nStride > 0 ? buffer.nStride : 0) * sizeof(PIXEL);
}

}  // namespace

// Brings the buffer to the side that m_eEffectMode works on: normal mode maps device memory that
// has no host pointer yet, OpenCL mode unmaps the host pointer again. A plain host buffer without
// device handles keeps its pBuffer in both modes.
HRESULT CBaseTaskProcessor::m_fnReallocateBuffer(tagPixelBuffer& buffer) {
  if (m_eEffectMode == EFFECT_MODE_NORMAL && !buffer.pBuffer && HasDeviceMemory(buffer)) {
    HRESULT hr = S_OK;
    void* mapped = nullptr;
    ocl::oclBuf::map(buffer.pOclMem, mapped, CL_MAP_WRITE, 0, BufferBytes(buffer));
    buffer.pBuffer = static_cast<PIXEL*>(mapped);
    if (!mapped) hr = E_FAIL;
    // The source image is mapped even if the first mapping failed; either failure makes the result
    // E_FAIL. Both use the size of this buffer.
    if (buffer.pSrcOclMem) {
      void* source = nullptr;
      ocl::oclBuf::map(buffer.pSrcOclMem, source, CL_MAP_WRITE, 0, BufferBytes(buffer));
      buffer.pSrcBuffer = static_cast<PIXEL*>(source);
      if (!source) hr = E_FAIL;
    }
    return hr;
  }
  if (m_eEffectMode == EFFECT_MODE_OCL && buffer.pBuffer && HasDeviceMemory(buffer)) {
    ocl::oclMem::unmap(buffer.pOclMem, buffer.pBuffer);
    // The mapped address is no longer valid after the unmap, and the null is also what lets a
    // later call in normal mode map the buffer again.
    buffer.pBuffer = nullptr;
  }
  if (buffer.pSrcBuffer) {
    // The unmap needs the memory handle, so it comes before the release. Clearing both fields
    // afterwards keeps a later call from unmapping or releasing them twice.
    ocl::oclMem::unmap(buffer.pSrcOclMem, buffer.pSrcBuffer);
    buffer.pSrcBuffer = nullptr;
    // The loader dispatches through the object, so releasing a null handle would crash.
    if (buffer.pSrcOclMem) clReleaseMemObject(buffer.pSrcOclMem);
    buffer.pSrcOclMem = nullptr;
  }
  return S_OK;
}

namespace {

// The fields every view shares with its source; the pointer moves to the
// rectangle's corner in the buffer's own element unit.
template <class Buffer>
void ViewOf(const tagVxRECT& rect, const Buffer& src, Buffer& view, int nElementsPerPixel) {
  view.nWidth = static_cast<int>(rect.right - rect.left);
  view.nHeight = static_cast<int>(rect.bottom - rect.top);
  // Rows of the view are still a full source row apart, so the stride is not reduced to the
  // rectangle's width.
  view.nStride = src.nStride;
  view.nColorDepth = src.nColorDepth;
  view.nChannelBoundary = src.nChannelBoundary;
  // With 4 elements per pixel and a stride of 400, a rectangle at left 10, top 2 starts at element
  // 4 * 10 + 400 * 2 = 840. Without host pixels the view's pointer is left as it was.
  if (src.pBuffer)
    view.pBuffer = src.pBuffer + (static_cast<int64_t>(nElementsPerPixel) * rect.left +
                                  static_cast<int64_t>(src.nStride) * rect.top);
}

}  // namespace

HRESULT CBaseTaskProcessor::m_fnROI_ConvertPixelBuffer(const tagVxRECT& rect, const tagPixelBuffer& src,
                                                       tagPixelBuffer& view, int nChannels) {
  ViewOf(rect, src, view, nChannels);
  view.nChannelNumber = src.nChannelNumber;
  view.eColorSpace = src.eColorSpace;
  // A device handle cannot be moved to the corner like a host pointer, so the view takes the whole
  // memory object and carries the rectangle in rectROI.
  if (HasDeviceMemory(src)) {
    view.pOclMem = src.pOclMem;
    view.pOclBuffer = src.pOclBuffer;
    view.rectROI = {rect.left, rect.top, rect.right, rect.bottom};
  }
  return S_OK;
}

// Here the last argument must be the pixel size in elements of pBuffer, the same unit as the
// stride.
HRESULT CBaseTaskProcessor::m_fnROI_ConvertBufferData(const tagVxRECT& rect, const tagBufferData& src,
                                                      tagBufferData& view, int nBytesPerPixel) {
  ViewOf(rect, src, view, nBytesPerPixel);
  return S_OK;
}

HRESULT CBaseTaskProcessor::m_fnROI_ConvertIntPixelBuffer(const tagVxRECT& rect,
                                                          const tagIntPixelBuffer& src,
                                                          tagIntPixelBuffer& view, int nChannels) {
  ViewOf(rect, src, view, nChannels);
  return S_OK;
}

HRESULT CBaseTaskProcessor::m_fnColorSpace_ConvertPixelBuffer(tagPixelBuffer& buffer, COLOR_SPACE eSpace) {
  return g_ColorTransform.DoTransform(buffer, eSpace, true);
}

HRESULT CBaseTaskProcessor::m_fnColorSpace_ConvertPixelBufferROI(const tagVxRECT& rect,
                                                                 tagPixelBuffer& buffer,
                                                                 tagPixelBuffer& view, COLOR_SPACE eSpace) {
  m_fnROI_ConvertPixelBuffer(rect, buffer, view, 4);
  const HRESULT hr = g_ColorTransform.DoTransform(view, eSpace, true);
  // The view is a separate descriptor of the same pixels, so what the transform changes in these
  // two fields reaches the buffer only through these copies. They are made whether or not it
  // succeeded.
  buffer.eColorSpace = view.eColorSpace;
  buffer.nChannelBoundary = view.nChannelBoundary;
  return hr;
}
