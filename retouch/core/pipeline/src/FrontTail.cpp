// The whole-image steps around the blocks: the front stage prepares what the
// blocks share; the tail applies crop and rotation, the post-crop vignette
// and the main histogram to the rendered area.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "retouch/common/BufferUtility.h"
#include "retouch/Effect/geometry/CropRotate.h"
#include "retouch/Effect/masks/v7/MaskLensBlurAdjuster.h"
#include "retouch/tasks/CropRotateProcessor.h"
#include "retouch/tasks/NoiseHDRProcessors.h"
#include "retouch/tasks/VignetteProcessors.h"
#include "retouch/pipeline/Image.h"
#include "retouch/pipeline/ObjectGenerator.h"
#include "retouch/pipeline/SpotGenerator.h"
#include "retouch/Effect/face/ObjectGenerateSetting.h"
#include "retouch/Effect/face/SpotGenerateSetting.h"
#include "retouch/common/RetouchAssert.h"

namespace {

// The final 1 asks for the task to be taken off the list, which the stages rely on when they test
// whether the list is empty. The tail passes 0 instead when it wants to look at a task and leave
// it in place.
bool TakeTask(_FUNCTION_ID id, TaskInfoList& tasks, std::shared_ptr<CBaseTaskInfo>& out) {
  return GetTaskInfoPtr(id, tasks, out, 1) >= 0;
}

}  // namespace

namespace {

// Finds the engine's version 7 lens-blur effect and returns its control interface, or null when
// the handler or the effect is missing or the effect has no such interface.
CLensBlurControl* LensBlurControl(IEffectProvider* m_pEffectHandler) {
  _ChkPtrRtnEx_(m_pEffectHandler, nullptr);
  void* pEffect = m_pEffectHandler->GetEffectByID(FUNCTION_SET_LENS_BLUR_MASK, EFFECT_VERSION_7);
  // dynamic_cast cannot start from a void pointer, so the pointer is first turned back into
  // CBaseEffect and then checked for the control interface.
  CLensBlurControl* pBlurControl = dynamic_cast<CLensBlurControl*>(static_cast<CBaseEffect*>(pEffect));
  _ChkPtrRtnEx_(pBlurControl, nullptr);
  return pBlurControl;
}

}  // namespace

// The engine's lens blurs are handed this image's source once per render,
// before any block asks for its region.
HRESULT CImage::m_fnGenerateBlurInfo(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtn_(m_pEffectHandler);
  const auto* pBlurInfoSetting = dynamic_cast<const CMaskBlurInfoSetting*>(pTaskInfo);
  _ChkPtrRtn_(pBlurInfoSetting);
  CLensBlurControl* pBlurControl = LensBlurControl(m_pEffectHandler);
  if (!pBlurControl) return E_POINTER;
  // Chunked and flat images go to different overloads, but both receive m_pReloadBlurSource, the
  // same flag that ReleaseLensBlurBuffers sets to 1.
  return m_bChunk ? pBlurControl->SetBlurSrcImage(m_BufferDataChunk, m_MasterBufferDataChunk, pBlurInfoSetting,
                                                  m_pReloadBlurSource)
                  : pBlurControl->SetBlurSrcImage(m_BufferData, m_MasterBufferData, pBlurInfoSetting,
                                                  m_pReloadBlurSource);
}

HRESULT CImage::ReleaseLensBlurBuffers() {
  _ChkPtrRtn_(m_pEffectHandler);
  CLensBlurControl* pBlurControl = LensBlurControl(m_pEffectHandler);
  if (!pBlurControl) return E_POINTER;
  const HRESULT hr = pBlurControl->ReleaseLensBlurBuffers();
  // The flag is raised even if the release failed, and the next SetBlurSrcImage call gets it
  // through the same pointer. The release result is still what the caller sees.
  if (m_pReloadBlurSource) *m_pReloadBlurSource = 1;
  return hr;
}

// Runs the preparing tasks in a fixed order: state tasks, noise information, blur source, spots,
// objects, then whatever is left in the list through m_fnProcess. Noise comes before spots and
// objects because both are generated with the setting read there. The first failing step ends the
// stage, so later tasks stay in the list unprocessed.
HRESULT CImage::m_fnProcessFront(TaskInfoList& front, const tagVxRECT& rect) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessFront(TaskInfoList&, tagVxRECT&)", "() entry");
  std::shared_ptr<CBaseTaskInfo> task;
  // The alternative engine's state tasks act only in video mode; their own
  // answers do not matter, a missing processor does.
  for (_FUNCTION_ID id : {FUNCTION_INTERNAL_CREATE_NOISE, FUNCTION_INTERNAL_CREATE_HDR, FUNCTION_SET_NEW_SEGMENT,
                          FUNCTION_SET_GOSMER_PROPERTY}) {
    // TakeTask stands first so that the task leaves the list outside video mode too. With the
    // tests swapped it would stay in front and reach m_fnProcess with the remaining tasks below.
    if (!TakeTask(id, front, task) || !m_bVideoMode) continue;
    CBaseTaskProcessor* processor = nullptr;
    if (GetTaskProcesor(task, &processor) < 0 || !processor) return E_FAIL;
    if (auto* state = dynamic_cast<CGosmerStateProcessor*>(processor)) state->RunStateTask(*task);
  }
  // The noise-information task's setting is the render's noise setting, which
  // the spot and object regions are denoised with; a render without one has
  // the default setting.
  CNoiseSetting noiseSetting;
  if (TakeTask(FUNCTION_INTERNAL_NOISE_INFO, front, task)) {
    // The setting is copied by value because task is reused for the next lookups, which may let go
    // of the object it came from.
    if (const CNoiseSetting* pNoiseSetting = SettingOf<CNoiseSetting>(task.get())) noiseSetting = *pNoiseSetting;
    const HRESULT hr = m_fnGenerateDenoiseInfo(rect, task.get());
    if (hr < 0) {
      DebugMsg("[Assert] m_fnGenerateDenoiseInfo( expandROI, pNoiseSetting ) , Error! hr=%x", static_cast<unsigned>(hr));
      return hr;
    }
  }
  if (TakeTask(FUNCTION_INTERNAL_BLUR_INFO, front, task)) {
    const HRESULT hr = m_fnGenerateBlurInfo(task.get());
    if (hr < 0) return hr;
  }
  // Cancelling is noticed between the steps and reported as E_FAIL, so the caller cannot tell it
  // from another failure by the code alone.
  if (m_bCancel.load(std::memory_order_acquire)) return E_FAIL;
  if (TakeTask(FUNCTION_INTERNAL_GENERATE_SPOT, front, task)) {
    // The generator is demanded only once a spot task is present; an image without one can still
    // run the other front tasks.
    _ChkPtrRtn_(m_pSpotGenerator);
    const HRESULT hr = m_fnGenerateSpots(task, noiseSetting);
    if (hr < 0) return hr;
    if (m_bCancel.load(std::memory_order_acquire)) return E_FAIL;
  }
  if (TakeTask(FUNCTION_INTERNAL_GENERATE_OBJECT, front, task)) {
    _ChkPtrRtn_(m_pObjectGenerator);
    const HRESULT hr = m_fnGenerateObjects(task, noiseSetting);
    if (hr < 0) return hr;
  }
  if (m_bCancel.load(std::memory_order_acquire)) return E_FAIL;
  HRESULT hr = S_OK;
  // The remaining tasks get a description of the whole image without pixels: size, stride and
  // colour space are filled in, pBuffer is null. The source itself travels separately as
  // m_SourceInfo.
  if (!front.empty()) {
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

// The image's denoise object prepares the render's region (the whole source
// when it is empty) with the noise-information task's setting.
HRESULT CImage::m_fnGenerateDenoiseInfo(const tagVxRECT& expandROI, const CBaseTaskInfo* pTask) {
  DenoiserState* pDenoiser = m_FamilyStates.Get(kDenoiser);
  _ChkPtrRtn_(pDenoiser);
  CVxNoiseRemove& denoiser = pDenoiser->denoiser;
  const CNoiseSetting* pNoiseSetting = SettingOf<CNoiseSetting>(pTask);
  _ChkPtrRtn_(pNoiseSetting);
  // An inactive setting is a success without preparation, so the denoiser keeps whatever state it
  // had before.
  if (pNoiseSetting->IsInactive()) return S_OK;
  tagVxRECT region = expandROI;
  if (m_SourceInfo.bUseChunk) {
    const tagBufferDataChunk& source = m_SourceInfo.bufferDataChunk;
    // An empty rectangle stands for the whole source: with a 6000 x 4000 image the region becomes
    // {0, 0, 6000, 4000}. The flat branch below applies the same rule.
    if (IsEmptyVxRect(region)) region = tagVxRECT{0, 0, source.nWidth, source.nHeight};
    return denoiser.PreProcessNoiseInfo(source, region, *pNoiseSetting);
  }
  const tagBufferData& source = m_SourceInfo.bufferData;
  if (IsEmptyVxRect(region)) region = tagVxRECT{0, 0, source.nWidth, source.nHeight};
  return denoiser.PreProcessNoiseInfo(source, region, *pNoiseSetting);
}

// Hands the task's spots to the generator in list order, then the count, then asks for the pixels.
// The list position is the spot's index, so reordering the list changes which index a spot has.
HRESULT CImage::m_fnGenerateSpots(const std::shared_ptr<CBaseTaskInfo>& task, const CNoiseSetting& noiseSetting) {
  const auto* pSpots = dynamic_cast<const CSpotGenerateSetting*>(task.get());
  _ChkPtrRtn_(pSpots);
  const int nSpotCount = static_cast<int>(pSpots->m_vecSpots.size());
  for (int i = 0; i < nSpotCount; ++i) _ChkHrRtn_(m_pSpotGenerator->AddSpot(pSpots->m_vecSpots[i].m_Setting, i));
  // The generator belongs to the image and outlives this call, so it is told the count even when
  // the list is empty and nothing was added.
  _ChkHrRtn_(m_pSpotGenerator->UpdateSpotCount( nSpotCount ));
  const CNoiseSetting* pNoiseSetting = &noiseSetting;
  // The if and else have no braces, so _ChkHrRtn_ has to expand to a single statement for the else
  // to bind.
  if (m_bChunk)
    _ChkHrRtn_(m_pSpotGenerator->GenerateSpots( m_BufferDataChunk, *pNoiseSetting ));
  else
    _ChkHrRtn_(m_pSpotGenerator->GenerateSpots( m_BufferData, *pNoiseSetting ));
  return S_OK;
}

// Works like m_fnGenerateSpots, but an object also needs the image size when it is added, and
// generation takes the task's effect version and m_setWRDirtyIndex.
HRESULT CImage::m_fnGenerateObjects(const std::shared_ptr<CBaseTaskInfo>& task, const CNoiseSetting& noiseSetting) {
  const auto* pObjectSetting = dynamic_cast<const CObjectGenerateSetting*>(task.get());
  _ChkPtrRtn_(pObjectSetting);
  // The size is read from the same chunked or flat buffer that GenerateObjects is given below, so
  // the objects and the pixels agree.
  const int nWidth = m_bChunk ? m_BufferDataChunk.nWidth : m_BufferData.nWidth;
  const int nHeight = m_bChunk ? m_BufferDataChunk.nHeight : m_BufferData.nHeight;
  const int nObjectCount = static_cast<int>(pObjectSetting->m_vecObjects.size());
  for (int i = 0; i < nObjectCount; ++i)
    _ChkHrRtn_(m_pObjectGenerator->AddObject(pObjectSetting->m_vecObjects[i], i, nWidth, nHeight));
  _ChkHrRtn_(m_pObjectGenerator->UpdateObjectCount( nObjectCount ));
  const CNoiseSetting* pNoiseSetting = &noiseSetting;
  if (m_bChunk)
    _ChkHrRtn_(m_pObjectGenerator->GenerateObjects( m_BufferDataChunk, *pNoiseSetting, pObjectSetting->eEffectVersion, m_setWRDirtyIndex ));
  else
    _ChkHrRtn_(m_pObjectGenerator->GenerateObjects( m_BufferData, *pNoiseSetting, pObjectSetting->eEffectVersion, m_setWRDirtyIndex ));
  return S_OK;
}

namespace {

// Formats other than these two are described as 16-bit by the code below, with a channel boundary
// of 65535.
bool IsEightBit(PIXEL_FORMAT e) { return e == PIXEL_RGB24 || e == PIXEL_ARGB32; }
// PIXEL_ARGB64 has four channels of two bytes, hence 8. Formats not named here count as 4 bytes.
int BytesPerPixel(PIXEL_FORMAT e) { return e == PIXEL_ARGB64 ? 8 : e == PIXEL_RGB24 ? 3 : 4; }

// A chunk description over rows `byteStride` bytes apart; the row table is
// the caller's. False when the table cannot be allocated.
bool DescribeRows(BYTE* pFirst, int nWidth, int nHeight, int nByteStride, PIXEL_FORMAT eFormat, COLOR_SPACE eSpace,
                  std::vector<BYTE*>& rows, tagBufferDataChunk& chunk) {
  // The allocation failure is turned into a return value here, so the HRESULT methods that call
  // this do not let an exception out.
  try {
    rows.resize(static_cast<size_t>(nHeight > 0 ? nHeight : 0));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A null first row gives a table of null rows, which the chunked branch of the tail uses to get
  // a table it then fills itself. The offset is widened before the multiply so that large images
  // do not overflow int.
  for (int y = 0; y < nHeight; ++y) rows[y] = pFirst ? pFirst + static_cast<ptrdiff_t>(y) * nByteStride : nullptr;
  // The chunk points into the vector's storage, so the vector must outlive the chunk and must not
  // be resized while it is in use.
  chunk.ppBuffer = rows.data();
  chunk.nWidth = nWidth;
  chunk.nHeight = nHeight;
  chunk.ePixelFormat = eFormat;
  chunk.eColorSpace = eSpace;
  chunk.nColorDepth = IsEightBit(eFormat) ? 8 : 16;
  chunk.nChannelBoundary = IsEightBit(eFormat) ? 255 : 65535;
  // For PIXEL_ARGB64 the chunk's stride counts 16-bit values, not bytes: 1000 pixels take 8000
  // bytes and give a stride of 4000. The other formats keep the byte stride.
  chunk.nStride = eFormat == PIXEL_ARGB64 ? nByteStride / 2 : nByteStride;
  return true;
}

}  // namespace

// Describes the input and the output as row tables, so one code path serves flat and chunked
// buffers, then runs crop, vignette and histogram in that order. The input is the block stage's
// output if there is one, otherwise the working source cut to srcROI. The vignette depends on the
// crop's result and the histogram reads what both have written, so the order must stay.
HRESULT CImage::m_fnProcessTail(const tagROI& roi, const tagVxRECT& srcROI, TaskInfoList& tail,
                                COutputBufferSetting& output) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessTail()", "() entry");
  std::shared_ptr<CBaseTaskInfo> task;
  if (TakeTask(FUNCTION_INTERNAL_RELEASE_DENOISE, tail, task)) {
    CBaseTaskProcessor* processor = nullptr;
    const HRESULT hr = GetTaskProcesor(task, &processor);
    if (hr < 0 || !processor) return hr < 0 ? hr : E_FAIL;
    if (auto* release = dynamic_cast<CInternalReleaseDenoise*>(processor)) release->ReleaseDenoise();
    // When releasing the denoiser was the whole request, the tail ends before it describes or
    // allocates buffers.
    if (tail.empty()) return S_OK;
  }
  tagVxRECT rect = srcROI;
  // An empty srcROI stands for the whole working image; the offsets below and the crop narrowing
  // count from this rectangle.
  if (IsEmptyVxRect(rect)) rect = tagVxRECT{0, 0, WorkingWidth(), WorkingHeight()};
  const int rectWidth = static_cast<int>(rect.right - rect.left), rectHeight = static_cast<int>(rect.bottom - rect.top);

  // Input: the block stage's output, else the working source over the rectangle.
  WorkBlock converted(m_WorkBuffers);
  // These vectors own the row tables that in and out point to, so they live as long as the two
  // descriptions do.
  std::vector<BYTE*> inRows, outRows;
  tagBufferDataChunk in, out;
  std::shared_ptr<CBaseTaskInfo> outputTaskPtr;
  // A look without taking: the output task's colour space is needed to prepare the input, while
  // its buffer is set up further down.
  GetTaskInfoPtr(FUNCTION_GET_BUFFER, tail, outputTaskPtr, 0);
  const auto* pOutputTask = dynamic_cast<const COutputBufferSetting*>(outputTaskPtr.get());
  PIXEL_FORMAT sourceFormat;
  COLOR_SPACE sourceSpace;
  if (output.pBuffer) {
    // The block stage's output is accepted as a flat buffer only. It is described with its own
    // size, not that of rect.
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
    // Row y of the input is source row rect.top + y, moved right by rect.left pixels. With left 10
    // and PIXEL_ARGB64 that is 80 bytes.
    for (int y = 0; y < rectHeight; ++y) inRows[y] = m_BufferDataChunk.ppBuffer[rect.top + y] + rect.left * bpp;
    // DescribeRows was given a stride of 0 for the empty table, so the source's own stride is put
    // back.
    in.nStride = m_BufferDataChunk.nStride;
  } else {
    // The conversion works on a copy of the description, so m_BufferData keeps pointing at the
    // image's own pixels.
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
    // The first pixel of rect: with top 2, left 10, a stride of 4000 and 4 bytes per pixel the
    // offset is 8000 + 40 = 8040 bytes.
    BYTE* first = source.pBuffer ? source.pBuffer + rect.top * source.nStride + rect.left * BytesPerPixel(sourceFormat)
                                 : nullptr;
    if (!DescribeRows(first, rectWidth, rectHeight, source.nStride, sourceFormat, sourceSpace, inRows, in))
      return E_OUTOFMEMORY;
  }

  // Output: the output task's buffer, else a scratch buffer of the source's format.
  std::shared_ptr<CBaseTaskInfo> cropTask;
  // The crop is only looked at here because the scratch buffer's size depends on it; it is taken
  // off the list when it is applied.
  GetTaskInfoPtr(FUNCTION_SET_CROPROTATE, tail, cropTask, 0);
  const auto* pCrop = dynamic_cast<const CBaseCropSetting*>(cropTask.get());
  WorkBlock scratch(m_WorkBuffers);
  if (pOutputTask) {
    GetTaskInfoPtr(FUNCTION_GET_BUFFER, tail, outputTaskPtr, 1);
    if (pOutputTask->bBufferChunk) {
      // A chunked output already has its row table, so the rows are used directly and outRows
      // stays empty. The stride is converted to the same unit that DescribeRows uses.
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
    // The region's size wins over the crop's because CropProcessor narrows the crop to it under
    // the same condition. A crop of 800 x 600 with a region of 200 x 100 needs a 200 x 100 buffer;
    // with a region width of 0 it needs 800 x 600.
    if (pCrop && roi.nWidth != 0 && roi.nHeight != 0) {
      w = roi.nWidth, h = roi.nHeight;
    } else if (pCrop) {
      w = pCrop->nWidth, h = pCrop->nHeight;
    }
    // Negative sizes become 0, which would otherwise turn into a huge byte count in the size_t
    // product.
    w = std::max(w, 0), h = std::max(h, 0);
    const int stride = w * BytesPerPixel(sourceFormat);
    // Zeroed as before: a step that writes only part of it leaves zeros.
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
    scratch.p = m_WorkBuffers.Take(bytes, true);
    // An empty buffer may come back as null without being an error, so the failure test also looks
    // at the byte count.
    if (bytes && !scratch.p) return E_OUTOFMEMORY;
    if (!DescribeRows(static_cast<BYTE*>(scratch.p), w, h, stride, sourceFormat, sourceSpace, outRows, out))
      return E_OUTOFMEMORY;
  }

  // Crop and rotation and the post-crop vignette are the only steps that
  // write output pixels. A crop that could not be made fails the render
  // rather than hand out an output that was never written.
  HRESULT hrCrop = S_OK;
  if (pCrop) {
    GetTaskInfoPtr(FUNCTION_SET_CROPROTATE, tail, cropTask, 1);
    // The crop is applied through a copy, since it may be narrowed to the region, while the
    // vignette below still needs the original values behind pCrop.
    hrCrop = m_fnProcessCropRotateChunk(in, roi, rect, m_fnCropRotateCopy(*pCrop), out);
  }
  // The post-crop vignette works on the cropped output in place; without a
  // crop it reads the input and writes the output.
  HRESULT hrVignette = S_OK;
  // TakeTask is evaluated first, so the vignette leaves the list even when the crop failed and it
  // is not run.
  if (TakeTask(FUNCTION_SET_POST_VIGNETTE, tail, task) && hrCrop >= 0)
    hrVignette = m_fnProcessPostVignetteChunk(pCrop ? out : in, roi, rect, pCrop, task, out);
  if (hrCrop < 0) return hrCrop;
  if (hrVignette < 0) return hrVignette;
  // The histogram's result is not looked at: a render whose pixels are written does not fail for
  // lack of it.
  if (TakeTask(FUNCTION_GET_HISTOGRAM, tail, task)) m_fnProcessGetHistogramChunk(out, task);
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessTail()", "() end");
  return S_OK;
}

// Turns a crop setting of whichever derived type into the type the crop processor takes. Just
// these six values are carried over; other members keep what the constructor gave them.
CCropRotateSetting CImage::m_fnCropRotateCopy(const CBaseCropSetting& crop) {
  CCropRotateSetting copy;
  copy.eEffectVersion = crop.eEffectVersion;
  copy.fAngle = crop.fAngle;
  copy.nLeft = crop.nLeft, copy.nTop = crop.nTop;
  copy.nWidth = crop.nWidth, copy.nHeight = crop.nHeight;
  return copy;
}

namespace {

// The crop processor of the image, with the crop narrowed to a region that
// has both sizes (the region is in the source, the rectangle is where the
// input lies in it); null when there is none.
CSetCropRotate* CropProcessor(CImage& image, const tagROI& roi, const tagVxRECT& rect, CCropRotateSetting& crop) {
  // The region counts from the source's origin, the crop from the input's. With roi.nLeft 500 and
  // rect.left 400 the crop starts at 100. The angle is left as it is, and with a zero size in the
  // region the crop stays unchanged.
  if (roi.nWidth != 0 && roi.nHeight != 0) {
    crop.nLeft = static_cast<int>(roi.nLeft - rect.left);
    crop.nTop = static_cast<int>(roi.nTop - rect.top);
    crop.nWidth = roi.nWidth;
    crop.nHeight = roi.nHeight;
  }
  // The processor is looked up by function and version, so a task without settings is enough to
  // find it. The version is fixed at 3 and does not follow the crop's own eEffectVersion.
  CNoSettingTask probe(FUNCTION_SET_CROPROTATE, EFFECT_VERSION_3);
  std::shared_ptr<CBaseTaskInfo> probePtr(probe.DeepCopy());
  CBaseTaskProcessor* processor = nullptr;
  if (image.GetTaskProcesor(probePtr, &processor) < 0 || !processor) return nullptr;
  return dynamic_cast<CSetCropRotate*>(processor);
}

}  // namespace

HRESULT CImage::m_fnProcessCropRotateChunk(const tagBufferDataChunk& input, const tagROI& roi, const tagVxRECT& rect,
                                           CCropRotateSetting crop, tagBufferDataChunk& output) {
  // crop was passed by value, so CropProcessor narrows this method's copy, and the narrowed values
  // are what the processor gets below.
  CSetCropRotate* cropper = CropProcessor(*this, roi, rect, crop);
  if (!cropper) return E_FAIL;
  // The output's format picks the path, not the input's, so a 16-bit input with an 8-bit output
  // takes the first one.
  if (IsEightBit(output.ePixelFormat)) return cropper->ProcessBufferDataChunk(input, &crop, output);
  return cropper->ProcessPixelBufferChunk(input, &crop, output);
}

HRESULT CImage::m_fnProcessCropRotateChunk(const tagBufferDataChunk& input, const tagROI& roi, const tagVxRECT& rect,
                                           CCropRotateSetting crop, tagBufferData& output) {
  CSetCropRotate* cropper = CropProcessor(*this, roi, rect, crop);
  if (!cropper) return E_FAIL;
  // Here the type of the output picks the path, so its format is not tested.
  return cropper->ProcessBufferDataChunk(input, &crop, output);
}

// The pixel-buffer output takes the path that the first overload uses for formats that are not
// 8-bit.
HRESULT CImage::m_fnProcessCropRotateChunk(const tagBufferDataChunk& input, const tagROI& roi, const tagVxRECT& rect,
                                           CCropRotateSetting crop, tagPixelBuffer& output) {
  CSetCropRotate* cropper = CropProcessor(*this, roi, rect, crop);
  if (!cropper) return E_FAIL;
  return cropper->ProcessPixelBufferChunk(input, &crop, output);
}

// Flat counterpart of the chunked versions; the narrowing of the crop to the region is the same.
HRESULT CImage::m_fnProcessCropRotate(const tagBufferData& input, const tagROI& roi, const tagVxRECT& rect,
                                      CCropRotateSetting crop, tagBufferData& output) {
  CSetCropRotate* cropper = CropProcessor(*this, roi, rect, crop);
  if (!cropper) return E_FAIL;
  return cropper->ProcessBufferData(input, &crop, output);
}

HRESULT CImage::m_fnProcessCropRotate(const tagPixelBuffer& input, const tagROI& roi, const tagVxRECT& rect,
                                      CCropRotateSetting crop, tagPixelBuffer& output) {
  CSetCropRotate* cropper = CropProcessor(*this, roi, rect, crop);
  if (!cropper) return E_FAIL;
  return cropper->ProcessPixelBuffer(input, &crop, output);
}

HRESULT CImage::m_fnProcessPostVignetteChunk(const tagBufferDataChunk& input, const tagROI& roi,
                                             const tagVxRECT& rect, const CBaseCropSetting* pCrop,
                                             const std::shared_ptr<CBaseTaskInfo>& task, tagBufferDataChunk& output) {
  const auto* pTask = SettingOf<CVignetteSetting>(task.get());
  if (!pTask) return E_INVALIDARG;
  // PlacePostVignette writes the placement into this copy, so the task's own setting stays as the
  // caller gave it.
  CVignetteSetting setting(pTask);
  HRESULT hr = PlacePostVignette(roi, rect, pCrop, WorkingWidth(), WorkingHeight(), setting);
  if (hr < 0) return hr;
  // The output must be exactly as large as the placed area: nROILeft 100 and nROIRight 900 need a
  // width of 800. A different size is refused before a pixel is written.
  if (output.nWidth != setting.nROIRight - setting.nROILeft || output.nHeight != setting.nROIBottom - setting.nROITop) {
    DebugMsg("[PostCropVignette] output buffer mismatch error! post-vignette setting (l,t,r,b) = (%d, %d, %d, %d) "
             "output buffer setting (w,h) = (%d, %d)",
             setting.nROILeft, setting.nROITop, setting.nROIRight, setting.nROIBottom, output.nWidth, output.nHeight);
    return E_INVALIDARG;
  }
  // Unlike the crop, the vignette's processor is looked up with the version that the task asks
  // for.
  CNoSettingTask probe(FUNCTION_SET_POST_VIGNETTE, task->eEffectVersion);
  std::shared_ptr<CBaseTaskInfo> probePtr(probe.DeepCopy());
  CBaseTaskProcessor* processor = nullptr;
  if (GetTaskProcesor(probePtr, &processor) < 0 || !processor) return E_FAIL;
  auto* vignette = dynamic_cast<CPostVignetteProcessor*>(processor);
  if (!vignette) return E_FAIL;
  // With a crop the caller passes the same chunk as input and output, so both processor paths have
  // to cope with working in place.
  hr = IsEightBit(output.ePixelFormat) ? vignette->ProcessBufferDataChunk(input, &setting, output)
                                       : vignette->ProcessPixelBufferChunk(input, &setting, output);
  if (hr < 0) DebugMsg("[Assert] m_fnProcessPostVignetteChunk() , Error! hr=%x", static_cast<unsigned>(hr));
  return hr;
}

// Converts the finished pixels to a PIXEL buffer of its own and runs the histogram task on that,
// so the output is not touched. Once started it returns S_OK, even if memory, conversion or
// processing failed.
HRESULT CImage::m_fnProcessGetHistogramChunk(const tagBufferDataChunk& input,
                                             const std::shared_ptr<CBaseTaskInfo>& task) {
  tagPixelBuffer work;
  work.nChannelNumber = 4;
  work.eColorSpace = input.eColorSpace;
  // The work buffer has four values per pixel, so the input's stride may be too short: 100 pixels
  // of PIXEL_RGB24 have a stride of 300, and 400 is used.
  const size_t stride = static_cast<size_t>(std::max(input.nStride, 4 * input.nWidth));
  const size_t values = stride * static_cast<size_t>(std::max(input.nHeight, 0));
  // A zero size is not allocated; it leaves through the same branch as a failed allocation.
  work.pBuffer = values ? static_cast<PIXEL*>(std::malloc(values * sizeof(PIXEL))) : nullptr;
  if (!work.pBuffer) {
    DebugMsg("[Warning][m_fnCreatePixelBuffer] E_OUTOFMEMORY!");
    return S_OK;
  }
  if (BufferDataChunkPixelBuffer_Transform(input, work) >= 0) {
    // The input's colour space is set again after the conversion, in case that changed it, so the
    // histogram task sees the output's own.
    work.eColorSpace = input.eColorSpace;
    TaskInfoList list;
    // m_fnProcess gets a list with a copy of this one task, which keeps the caller's task and list
    // out of its reach. If the copy failed, the histogram is skipped.
    list.emplace_back(task->DeepCopy());
    ImageSourceInfo sourceInfo = m_SourceInfo;
    if (list.back()) m_fnProcess(work, tagVxRECT{0, 0, 0, 0}, 0, list, sourceInfo);
  }
  // Reached after a failed conversion too, so the work buffer is released on both paths.
  std::free(work.pBuffer);
  return S_OK;
}
