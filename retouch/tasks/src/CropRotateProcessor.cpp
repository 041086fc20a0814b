/*
 * Passes crop-and-rotate requests for pixel buffers, plain buffers and chunks to a borrowed
 * CCropRotate effect. Init stores the effect, and each processing method goes through RunEntry,
 * which checks the pointers, reads the task as a CCropRotateSetting and logs the outcome. Other
 * methods answer questions about size, colour space and source region without the effect. The two
 * free functions serve callers that crop outside the normal task path: one makes a private copy of
 * a crop, the other narrows it to a region and finds the processor to run it.
 */
#include "retouch/tasks/CropRotateProcessor.h"
#include "TaskHelpers.h"

#include <cmath>

#include "retouch/effect/geometry/CropRotate.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/TaskProcessorSource.h"


// The cast from void* cannot check the type, so the caller must pass a CCropRotate pointer. Null
// is accepted here and refused later by RunEntry with E_POINTER.
HRESULT CSetCropRotate::Init(void* pEffect) {
  m_pProcessor = static_cast<CCropRotate*>(pEffect);
  return S_OK;
}

int CSetCropRotate::IsSupportInPlace() { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }

COLOR_SPACE CSetCropRotate::GetInputColorSpace() { return ProPhotoSwitch(); }

// A null on either side gives 0, even when both are null.
int CSetCropRotate::IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) {
  return pA && pB && pA->IsEqual(pB);
}

// The output has the size of the crop rectangle whatever the angle. The cast is unchecked, so the
// task must be a CCropRotateSetting.
HRESULT CSetCropRotate::GetOutputSize(const CBaseTaskInfo* pTaskInfo, int& nWidth, int& nHeight, int& nStride) {
  _ChkPtrRtn_(pTaskInfo);
  const auto* s = static_cast<const CCropRotateSetting*>(pTaskInfo);
  nWidth = s->nWidth;
  nHeight = s->nHeight;
  // Four bytes per pixel without row padding: a crop 1000 pixels wide gives a stride of 4000.
  nStride = 4 * s->nWidth;
  return S_OK;
}

// Replaces rect with the region's place inside the crop, turning the offset between their corners
// by the crop's angle. At angle 0, a crop at (100, 50) of 400 x 300 and a region at (150, 80) of
// 200 x 100 give left 50, top 30, right 250, bottom 130.
HRESULT CSetCropRotate::UpdateSrcROI(const CBaseTaskInfo* pTaskInfo, const tagROI& roiRegion, tagVxRECT& rect) {
  // An empty rectangle is left as it is, and this comes before the null check, so it succeeds even
  // without a task.
  if (IsEmptyVxRect(rect)) return S_OK;
  _ChkPtrRtn_(pTaskInfo);
  const auto* s = static_cast<const CCropRotateSetting*>(pTaskInfo);
  const int dx = roiRegion.nLeft - s->nLeft, dy = roiRegion.nTop - s->nTop;
  const double a = s->fAngle * 3.141592654 / 180.0;
  const double c = std::cos(a), si = std::sin(a);
  rect.left = static_cast<int64_t>(dx * c - dy * si + 0.5);
  rect.top = static_cast<int64_t>(dy * c + dx * si + 0.5);
  // Only the corner is turned; the width and height are the region's own.
  rect.right = rect.left + roiRegion.nWidth;
  rect.bottom = rect.top + roiRegion.nHeight;
  // Right and bottom are exclusive: in a crop 400 wide, a right edge of 400 fits and 401 is
  // refused. By now rect is already overwritten, so after E_INVALIDARG the caller must not go on
  // using it.
  if (rect.right > s->nWidth || rect.bottom > s->nHeight) {
    DebugMsg("[CropRotate][ROI] UpdateSrcROI error! VxRECT in crop-rotate (l,t,r,b) = (%d, %d, %d, %d) crop-rotate "
             "setting (l,t,w,h,angle) = (%d, %d, %d, %d, %f)",
             static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.right),
             static_cast<int>(rect.bottom), s->nLeft, s->nTop, s->nWidth, s->nHeight, static_cast<double>(s->fAngle));
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT CSetCropRotate::DoTask(const ImageSourceInfo&, const tagVxRECT&, const CBaseTaskInfo* pTaskInfo,
                               BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output,
                               double* pdExeTime) {
  // The clock is read only when a time is asked for. The time is also written when the task fails.
  const double start = pdExeTime ? taskhelpers::MonotonicSeconds() : 0.0;
  const HRESULT hr = m_fnProcessTask(pTaskInfo, pTaskData, input, output);
  if (pdExeTime) *pdExeTime = taskhelpers::MonotonicSeconds() - start;
  return hr;
}

namespace {

// The pattern every entry point shares: the trace, the two checks, the
// effect call with its failure message.
template <typename Call>
HRESULT RunEntry(const char* pSignature, const CCropRotate* pProcessor, const CBaseTaskInfo* pTaskInfo,
                 const char* pFailure, Call call) {
  DebugMsg("INTERFACE: %s%s", pSignature, "() entry");
  if (!pProcessor) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pProcessor is nullptr!");
    return E_POINTER;
  }
  if (!pTaskInfo) {
    DebugMsg("[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!");
    return E_POINTER;
  }
  // Nothing verifies the cast. A task that is only a CBaseCropSetting has to go through
  // CropRotateCopy first.
  const HRESULT hr = call(*static_cast<const CCropRotateSetting*>(pTaskInfo));
  if (hr < 0) {
    // pFailure is itself the format string, so each caller's text must hold exactly one %x, for
    // hr.
    DebugMsg(pFailure, static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", pSignature, "() end");
  return S_OK;
}

}  // namespace

// The task data is ignored and may be null. The effect call sits in a lambda so that m_pProcessor
// is dereferenced only after RunEntry has tested it; the other entry points depend on this too.
HRESULT CSetCropRotate::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData*, tagPixelBuffer& input,
                                        tagPixelBuffer& output) {
  return RunEntry("HRESULT CSetCropRotate::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer&, "
                  "tagPixelBuffer&)",
                  m_pProcessor, pTaskInfo,
                  "[Assert] m_pProcessor->CropRotate(PixelBufferIn, *pCropSetting, pixelBufferOut) , Error! hr=%x",
                  [&](const CCropRotateSetting& s) { return m_pProcessor->CropRotate(input, s, output); });
}

HRESULT CSetCropRotate::ProcessPixelBuffer(const tagPixelBuffer& pixelBufferIn, const CBaseTaskInfo* pTaskInfo,
                                           tagPixelBuffer& pixelBufferOut) {
  return RunEntry(
      "HRESULT CSetCropRotate::ProcessPixelBuffer(const tagPixelBuffer&, const CBaseTaskInfo*, tagPixelBuffer&)",
      m_pProcessor, pTaskInfo,
      "[Assert] m_pProcessor->CropRotate( pixelBufferIn, *pCropSetting, pixelBufferOut ) , Error! hr=%x",
      [&](const CCropRotateSetting& s) { return m_pProcessor->CropRotate(pixelBufferIn, s, pixelBufferOut); });
}

// CropIntoOutput uses this name for formats that are not eight-bit. The type of the output
// argument selects between the two overloads.
HRESULT CSetCropRotate::ProcessPixelBufferChunk(const tagBufferDataChunk& bufferDataChunkIn,
                                                const CBaseTaskInfo* pTaskInfo,
                                                tagBufferDataChunk& bufferDataChunkOut) {
  return RunEntry("HRESULT CSetCropRotate::ProcessPixelBufferChunk(const tagBufferDataChunk&, const CBaseTaskInfo*, "
                  "tagBufferDataChunk&)",
                  m_pProcessor, pTaskInfo,
                  "[Assert] m_pProcessor->CropRotatePixelChunk( bufferDataChunkIn, *pCropSetting, bufferDataChunkOut "
                  ") , Error! hr=%x",
                  [&](const CCropRotateSetting& s) {
                    return m_pProcessor->CropRotatePixelChunk(bufferDataChunkIn, s, bufferDataChunkOut);
                  });
}

HRESULT CSetCropRotate::ProcessPixelBufferChunk(const tagBufferDataChunk& bufferDataChunkIn,
                                                const CBaseTaskInfo* pTaskInfo, tagPixelBuffer& pixelBufferOut) {
  return RunEntry("HRESULT CSetCropRotate::ProcessPixelBufferChunk(const tagBufferDataChunk&, const CBaseTaskInfo*, "
                  "tagPixelBuffer&)",
                  m_pProcessor, pTaskInfo,
                  "[Assert] m_pProcessor->CropRotatePixelChunk( bufferDataChunkIn, *pCropSetting, bufferDataChunkOut "
                  ") , Error! hr=%x",
                  [&](const CCropRotateSetting& s) {
                    return m_pProcessor->CropRotatePixelChunk(bufferDataChunkIn, s, pixelBufferOut);
                  });
}

// The eight-bit counterpart, which calls CropRotateBufferChunk instead of CropRotatePixelChunk.
HRESULT CSetCropRotate::ProcessBufferDataChunk(const tagBufferDataChunk& bufferDataChunkIn,
                                               const CBaseTaskInfo* pTaskInfo,
                                               tagBufferDataChunk& bufferDataChunkOut) {
  return RunEntry("HRESULT CSetCropRotate::ProcessBufferDataChunk(const tagBufferDataChunk&, const CBaseTaskInfo*, "
                  "tagBufferDataChunk&)",
                  m_pProcessor, pTaskInfo,
                  "[Assert] m_pProcessor->CropRotateBufferChunk( bufferDataChunkIn, *pCropSetting, bufferDataChunkOut "
                  ") , Error! hr=%x",
                  [&](const CCropRotateSetting& s) {
                    return m_pProcessor->CropRotateBufferChunk(bufferDataChunkIn, s, bufferDataChunkOut);
                  });
}

HRESULT CSetCropRotate::ProcessBufferDataChunk(const tagBufferDataChunk& bufferDataChunkIn,
                                               const CBaseTaskInfo* pTaskInfo, tagBufferData& bufferDataOut) {
  return RunEntry("HRESULT CSetCropRotate::ProcessBufferDataChunk(const tagBufferDataChunk&, const CBaseTaskInfo*, "
                  "tagBufferData&)",
                  m_pProcessor, pTaskInfo,
                  "[Assert] m_pProcessor->CropRotateBufferChunk( bufferDataChunkIn, *pCropSetting, bufferDataOut ) , "
                  "Error! hr=%x",
                  [&](const CCropRotateSetting& s) {
                    return m_pProcessor->CropRotateBufferChunk(bufferDataChunkIn, s, bufferDataOut);
                  });
}

// Takes a whole buffer, so it uses CropRotate rather than the chunk variant.
HRESULT CSetCropRotate::ProcessBufferData(const tagBufferData& bufferDataIn, const CBaseTaskInfo* pTaskInfo,
                                          tagBufferData& bufferDataOut) {
  return RunEntry(
      "HRESULT CSetCropRotate::ProcessBufferData(const tagBufferData&, const CBaseTaskInfo*, tagBufferData&)",
      m_pProcessor, pTaskInfo,
      "[Assert] m_pProcessor->CropRotate( bufferDataIn, *pCropSetting, bufferDataOut ) , Error! hr=%x",
      [&](const CCropRotateSetting& s) { return m_pProcessor->CropRotate(bufferDataIn, s, bufferDataOut); });
}

// Copies the version, angle and rectangle; everything else keeps what the constructor gave it. The
// result is a real CCropRotateSetting, as RunEntry's cast needs, and can be narrowed without
// changing the task's own crop.
CCropRotateSetting CropRotateCopy(const CBaseCropSetting& crop) {
  CCropRotateSetting copy;
  copy.eEffectVersion = crop.eEffectVersion;
  copy.fAngle = crop.fAngle;
  copy.nLeft = crop.nLeft, copy.nTop = crop.nTop;
  copy.nWidth = crop.nWidth, copy.nHeight = crop.nHeight;
  return copy;
}

// Returns a processor obtained from the factory, or null; nothing here deletes it. The crop is
// changed even when null is returned.
CSetCropRotate* NarrowedCropProcessor(CTaskProcessorFactory& factory, const tagROI& roi, const tagVxRECT& rect,
                                      CCropRotateSetting& crop) {
  // A region with a zero width or height leaves the crop whole. Otherwise the region is expressed
  // relative to rect: a region at (300, 200) with rect starting at (256, 128) gives left 44 and
  // top 72. The angle stays.
  if (roi.nWidth != 0 && roi.nHeight != 0) {
    crop.nLeft = static_cast<int>(roi.nLeft - rect.left);
    crop.nTop = static_cast<int>(roi.nTop - rect.top);
    crop.nWidth = roi.nWidth;
    crop.nHeight = roi.nHeight;
  }
  CNoSettingTask probe(FUNCTION_SET_CROPROTATE, EFFECT_VERSION_3);
  // The shared pointer owns a heap copy, because it would otherwise try to delete the probe on the
  // stack.
  std::shared_ptr<CBaseTaskInfo> probePtr(probe.DeepCopy());
  CBaseTaskProcessor* processor = nullptr;
  if (factory.GetTaskProcesor(probePtr, &processor) < 0 || !processor) return nullptr;
  // A processor of another class becomes null, which CropIntoOutput answers with E_FAIL.
  return dynamic_cast<CSetCropRotate*>(processor);
}
