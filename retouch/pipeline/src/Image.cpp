// The image object's life: construction, initialisation from a property,
// configuration, its task lists, the run entry and cancellation, its auto
// buffers and whole-buffer colour conversion, and the 360-degree widening.
#include "retouch/pipeline/Image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include "retouch/common/BufferUtility.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/tasks/MaskMakers.h"
#include "retouch/pipeline/PictureBlocks.h"
#include "retouch/tasks/EffectDataPool.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/RenderSteps.h"
#include "imaging/common/RetouchAssert.h"
#include "ocl/OclDevice.h"

namespace {
constexpr HRESULT kOclRunFailure = static_cast<HRESULT>(0x81000001);
}

// ---------------------------------------------------------------------------
// Auto buffers

template <typename T>
HRESULT AutoBuffer<T>::Config(size_t nLength, bool bZero, size_t nAlignment) {
  if (nAlignment == 0 || (nAlignment & (nAlignment - 1)) != 0) return E_INVALIDARG;
  if (m_pRaw) {
    if (m_nCapacity < nLength || reinterpret_cast<uintptr_t>(m_pData) % nAlignment != 0) {
      Release();
    } else {
      m_nLength = nLength;
      if (bZero) std::memset(m_pData, 0, nLength);
      return S_OK;
    }
  }
  m_pRaw = new (std::nothrow) unsigned char[nLength + nAlignment];
  if (!m_pRaw) return E_OUTOFMEMORY;
  m_nAllocated = nLength + nAlignment;
  const uintptr_t raw = reinterpret_cast<uintptr_t>(m_pRaw);
  const uintptr_t aligned = (raw + nAlignment - 1) / nAlignment * nAlignment;
  m_pData = reinterpret_cast<T*>(aligned);
  m_nCapacity = raw + m_nAllocated - aligned;
  m_nLength = nLength;
  if (bZero) std::memset(m_pData, 0, nLength);
  return S_OK;
}

template <typename T>
void AutoBuffer<T>::Release() {
  delete[] m_pRaw;
  m_pRaw = nullptr;
  m_pData = nullptr;
  m_nAllocated = m_nCapacity = m_nLength = 0;
}

template class AutoBuffer<unsigned char>;

int CImage::RegisterAutoBuffer(int nLength, bool bZero) {
  if (nLength < 0) return -1;
  auto* buffer = new (std::nothrow) AutoBuffer<unsigned char>();
  if (!buffer) return -1;
  if (buffer->Config(static_cast<size_t>(nLength), bZero, 1) < 0) {
    delete buffer;
    return -1;
  }
  m_vecAutoBuffers.push_back(buffer);
  return static_cast<int>(m_vecAutoBuffers.size()) - 1;
}

void CImage::UnRegisterAutoBuffer(int nIndex) {
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecAutoBuffers.size()) return;
  delete m_vecAutoBuffers[nIndex];
  m_vecAutoBuffers[nIndex] = nullptr;
}

void CImage::ReleaseAutoBuffer() {
  for (auto*& buffer : m_vecAutoBuffers) {
    delete buffer;
    buffer = nullptr;
  }
}

BaseAutoBuffer* CImage::GetAutoBuffer(int nIndex) const {
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecAutoBuffers.size()) return nullptr;
  return m_vecAutoBuffers[nIndex];
}

// ---------------------------------------------------------------------------
// Whole-buffer conversion and record operations

HRESULT CImage::m_fnProcessColorTransform(COLOR_SPACE eTarget, tagBufferData& buffer, CWorkBuffers* pKept) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessColorTransform(COLOR_SPACE, BufferData&)", "() entry");
  if (buffer.eColorSpace == eTarget) return S_FALSE;
  if (m_bChunk) {
    DebugMsg("[m_fnProcessColorTransform] Not implemented for memory chunk!");
    return E_NOTIMPL;
  }
  const bool bPlain = buffer.ePixelFormat == PIXEL_ARGB32 || buffer.ePixelFormat == PIXEL_ARGB64;
  if (eTarget == ROMMRGB_SPACE && (buffer.eColorSpace == sRGB_SPACE || buffer.eColorSpace == sRGB64_SPACE) &&
      bPlain && buffer.pBuffer && buffer.nWidth > 0 && buffer.nHeight > 0)
    return m_fnConvertToWorkingSpace(buffer, pKept);
  tagPixelBuffer work;
  work.nChannelNumber = 4;
  HRESULT hrPre;
  if (pKept) {
    const size_t values =
        static_cast<size_t>(std::max(buffer.nWidth, 0)) * static_cast<size_t>(std::max(buffer.nHeight, 0)) * 4;
    PIXEL* block = static_cast<PIXEL*>(pKept->Take(values * sizeof(PIXEL), false));
    if (!block) return E_OUTOFMEMORY;
    hrPre = m_fnReadInputRegion(buffer, work, tagVxRECT{0, 0, buffer.nWidth, buffer.nHeight}, block);
    work.rectROI = buffer.rectROI;
    if (hrPre < 0) {
      pKept->Give(block);
      return hrPre;
    }
  } else {
    // A copy that failed (a pixel format it does not read) ends the
    // conversion with its result: going on would rebind the description to
    // a block that holds no pixels of the image.
    hrPre = m_fnPreProcessInputBuffer(buffer, work, true);
    if (hrPre < 0) return hrPre;
  }
  // The working copy goes back to its owner on every way out.
  auto dropWork = [&] {
    if (!pKept || !pKept->Give(work.pBuffer)) std::free(work.pBuffer);
    work.pBuffer = nullptr;
  };
  HRESULT hrTransform = g_ColorTransform.DoTransform(work, eTarget, true);
  buffer.eColorSpace = work.eColorSpace;
  buffer.nChannelBoundary = work.nChannelBoundary;
  buffer.nColorDepth = work.nColorDepth;
  buffer.nWidth = work.nWidth;
  buffer.nHeight = work.nHeight;
  buffer.ePixelFormat = eTarget == ROMMRGB_SPACE ? PIXEL_ARGB64 : PIXEL_ARGB32;
  if (eTarget == ROMMRGB_SPACE) {
    buffer.nStride = 2 * work.nStride;
  } else if (eTarget == sRGB_SPACE) {
    buffer.nStride = work.nStride;
  } else {
    DebugMsg("[m_fnProcessColorTransform] Not supported dst ColorSpace!");
    dropWork();
    return E_NOTIMPL;
  }
  const int64_t bytes = static_cast<int64_t>(buffer.nHeight) * buffer.nStride;
  if (pKept) {
    buffer.pBuffer = bytes > 0 ? static_cast<BYTE*>(pKept->Take(static_cast<size_t>(bytes), false)) : nullptr;
  } else {
    const int index = bytes <= INT32_MAX ? RegisterAutoBuffer(static_cast<int>(bytes)) : -1;
    auto* block = static_cast<AutoBuffer<unsigned char>*>(GetAutoBuffer(index));
    buffer.pBuffer = block ? block->Data() : nullptr;
  }
  if (!buffer.pBuffer) {
    dropWork();
    _ChkPtrRtnNoMemory_(buffer.pBuffer);
  }
  HRESULT hrPost = m_fnWriteOutputBuffer(buffer, work);
  dropWork();
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessColorTransform(COLOR_SPACE, BufferData&)", "() end");
  return hrPre | hrTransform | hrPost;
}

// The working-space copy made straight in the block the buffer then
// points at, one pass over the pixels on the pool's row stripes; the
// pixels and fields are those of the copy, conversion and write-back above.
HRESULT CImage::m_fnConvertToWorkingSpace(tagBufferData& buffer, CWorkBuffers* pKept) {
  const int64_t bytes = static_cast<int64_t>(buffer.nHeight) * buffer.nWidth * 4 * static_cast<int64_t>(sizeof(PIXEL));
  PIXEL* block = nullptr;
  if (pKept) {
    block = static_cast<PIXEL*>(pKept->Take(static_cast<size_t>(bytes), false));
  } else {
    // Every byte is written by the conversion: no zeroing pass first, and
    // the block of a released picture of this size will do (a script's
    // next photo). It stays with this object until it goes.
    if (bytes <= INT32_MAX) {
      const size_t nBytes = static_cast<size_t>(bytes);
      block = static_cast<PIXEL*>(picture_blocks::Take(nBytes));
      // A holder that cannot be made gives the block back itself.
      if (block) try {
          m_vecPictureBlocks.emplace_back(block, [nBytes](void* p) { picture_blocks::Give(p, nBytes); });
        } catch (const std::bad_alloc&) {
          block = nullptr;
        }
    }
  }
  _ChkPtrRtnNoMemory_(block);
  tagPixelBuffer work;
  const HRESULT hr = m_fnReadToWorkingSpace(buffer, work, block);
  if (hr < 0) {
    if (pKept) pKept->Give(block);
    return hr;
  }
  buffer.pBuffer = reinterpret_cast<BYTE*>(block);
  buffer.eColorSpace = work.eColorSpace;
  buffer.nChannelBoundary = work.nChannelBoundary;
  buffer.nColorDepth = work.nColorDepth;
  buffer.ePixelFormat = PIXEL_ARGB64;
  buffer.nStride = 2 * work.nStride;
  return S_OK;
}

namespace {

bool SamePixels(const tagBufferData& a, const tagBufferData& b) {
  return a.pBuffer == b.pBuffer && a.nWidth == b.nWidth && a.nHeight == b.nHeight && a.nStride == b.nStride &&
         a.ePixelFormat == b.ePixelFormat && a.eColorSpace == b.eColorSpace && a.nColorDepth == b.nColorDepth &&
         a.nChannelBoundary == b.nChannelBoundary;
}

// A registered picture whose working copy m_fnConvertToWorkingSpace would
// make into a picture block of its own at registration (a plain sRGB
// source, not widened; its master none or the picture itself): that copy
// can wait for its first reader.
bool DefersWorkingCopy(const ImageProperty& property) {
  const tagBufferData& b = property.bufferData;
  const bool bPlain = b.ePixelFormat == PIXEL_ARGB32 || b.ePixelFormat == PIXEL_ARGB64;
  const bool bSRGB = b.eColorSpace == sRGB_SPACE || b.eColorSpace == sRGB64_SPACE;
  if (property.bBufferChunk || property.b360Mode || !b.pBuffer || !bPlain || !bSRGB || b.nWidth <= 0 ||
      b.nHeight <= 0)
    return false;
  if (static_cast<int64_t>(b.nHeight) * b.nWidth * 4 * static_cast<int64_t>(sizeof(PIXEL)) > INT32_MAX) return false;
  return !property.masterBufferData.pBuffer || SamePixels(b, property.masterBufferData);
}

// The record m_fnConvertToWorkingSpace leaves for the copy, before its block.
tagBufferData WorkingCopyRecord(const tagBufferData& source) {
  tagBufferData copy = source;
  copy.pBuffer = nullptr;
  copy.eColorSpace = ROMMRGB_SPACE;
  copy.nColorDepth = 16;
  copy.nChannelBoundary = 65535;
  copy.ePixelFormat = PIXEL_ARGB64;
  copy.nStride = 4 * source.nWidth * static_cast<int>(sizeof(PIXEL));
  return copy;
}

}  // namespace

HRESULT CImage::m_fnProcessColorTransform(ImageProperty& imgProperty) {
  if (imgProperty.bBufferChunk) return imgProperty.bufferDataChunk.eColorSpace == ROMMRGB_SPACE ? S_OK : E_NOTIMPL;
  // The master is often the registered picture itself: both read one
  // working copy (the image only reads them) instead of a copy each.
  const bool bSame =
      imgProperty.masterBufferData.pBuffer && SamePixels(imgProperty.bufferData, imgProperty.masterBufferData);
  if (imgProperty.bufferData.pBuffer) _ChkHrRtn_(m_fnProcessColorTransform(ROMMRGB_SPACE,imgProperty.bufferData));
  if (bSame)
    imgProperty.masterBufferData = imgProperty.bufferData;
  else if (imgProperty.masterBufferData.pBuffer)
    _ChkHrRtn_(m_fnProcessColorTransform(ROMMRGB_SPACE,imgProperty.masterBufferData));
  return S_OK;
}

namespace {

// Keeps a record's block when height and stride match, else replaces it;
// every size field takes the new value either way, so that a caller never
// reads a width or range left from the record's previous use.
template <typename Record, typename Element>
HRESULT CreateRecordBlock(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                          Record& record, const char* warning) {
  const bool keep = record.pBuffer && record.nHeight == nHeight && record.nStride == nStride;
  record.nWidth = nWidth;
  record.nHeight = nHeight;
  record.nStride = nStride;
  record.nColorDepth = nColorDepth;
  record.nChannelBoundary = nChannelBoundary;
  if (keep) return S_OK;
  std::free(record.pBuffer);
  record.pBuffer = nullptr;
  if (nHeight > 0 && nStride > 0)
    record.pBuffer = static_cast<Element*>(
        std::malloc(static_cast<size_t>(nHeight) * static_cast<size_t>(nStride) * sizeof(Element)));
  if (!record.pBuffer) {
    DebugMsg("%s", warning);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

HRESULT CImage::m_fnCreateBufferData(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                                     tagBufferData& buffer) {
  return CreateRecordBlock<tagBufferData, BYTE>(nWidth, nHeight, nStride, nColorDepth, nChannelBoundary, buffer,
                                                "[Warning][m_fnCreateBufferDataOut] E_OUTOFMEMORY!");
}

HRESULT CImage::m_fnCreatePixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                                      tagPixelBuffer& buffer) {
  return CreateRecordBlock<tagPixelBuffer, PIXEL>(nWidth, nHeight, nStride, nColorDepth, nChannelBoundary, buffer,
                                                  "[Warning][m_fnCreatePixelBuffer] E_OUTOFMEMORY!");
}

void CImage::m_fnSwitchPixelBuffer(tagPixelBuffer& a, tagPixelBuffer& b) { std::swap(a, b); }

// ---------------------------------------------------------------------------
// Life

CImage::CImage() : m_pMasks(CreateMaskMakers()) {
  // Runs and the task calls read tasks on other threads than the pushes.
  m_bMergeIntoCopy = true;
  m_FastMaskRegion.subBuffer.nChannelNumber = 4;
  m_pMaskData = new (std::nothrow) MaskData();
  // A state that cannot be made leaves its processors unlinked; they answer
  // for it as they answered a missing record.
  CreateFamilyStates(m_FamilyStates);
  m_pDataCacheManager = new (std::nothrow) CDataCacheManager(this);
  m_pImageCacheManager = new (std::nothrow) CImageCacheManager(this);
}

IDataCacheAccess* CImage::GetFaceDataCaches() const { return m_pDataCacheManager; }

CBrushInfoStore& CImage::GetBrushInfoContainer() { return m_pMasks->BrushStore(); }
CGradientAdjustment& CImage::GetGradientMaker() { return m_pMasks->Gradients(); }
CEllipseAdjustment& CImage::GetEllipseMaker() { return m_pMasks->Ellipses(); }
CRawMaskAdjustment& CImage::GetRawMaskMaker() { return m_pMasks->RawMasks(); }
CFocusAdjustment& CImage::GetFocusMaker() { return m_pMasks->Focus(); }

const std::map<int, tagSelectionLineSet>& CImage::GetSelectionLines() const {
  static const std::map<int, tagSelectionLineSet> kNone;
  const FamilyRecords& records = AllFamilyRecords();
  const std::map<int, tagSelectionLineSet>* pLines =
      records.pfnSelectionLines ? records.pfnSelectionLines(m_FamilyStates) : nullptr;
  return pLines ? *pLines : kNone;
}

SelectionData* CImage::GetSelections() const {
  const FamilyRecords& records = AllFamilyRecords();
  return records.pfnSelections ? records.pfnSelections(m_FamilyStates) : nullptr;
}

HRESULT CImage::ReleaseWarpCaches() {
  const FamilyRecords& records = AllFamilyRecords();
  return records.pfnReleaseWarpCaches ? records.pfnReleaseWarpCaches(m_pDataCacheManager) : E_NOTIMPL;
}

std::shared_ptr<const void> CImage::WorkingMasterOwner() const {
  if (m_bChunk || m_Property.b360Mode || m_MasterBufferData.eColorSpace != ROMMRGB_SPACE) return nullptr;
  std::lock_guard<std::mutex> lock(m_mutexPicture);
  for (const auto& block : m_vecPictureBlocks)
    if (block.get() == m_MasterBufferData.pBuffer) return block;
  return nullptr;
}

HRESULT CImage::MakeWorkingPicture() {
  // Once made (or never deferred), the getters take no lock.
  if (!m_bPicturePending.load(std::memory_order_acquire)) return S_OK;
  std::lock_guard<std::mutex> lock(m_mutexPicture);
  if (!m_PendingPicture.pBuffer) return S_OK;
  tagBufferData picture = m_PendingPicture;
  const HRESULT hr = m_fnConvertToWorkingSpace(picture, nullptr);
  if (hr < 0) return hr;
  // The records already describe the copy: only its block was missing.
  m_BufferData.pBuffer = picture.pBuffer;
  m_SourceInfo.bufferData.pBuffer = picture.pBuffer;
  if (m_bPendingMaster) m_MasterBufferData.pBuffer = picture.pBuffer;
  m_PendingPicture.pBuffer = nullptr;
  m_bPicturePending.store(false, std::memory_order_release);
  return S_OK;
}

// The getters' callers read the records as they find them: a copy that
// cannot be made leaves a null pBuffer, which they refuse as before.
const tagBufferData& CImage::GetBufferData() const {
  const_cast<CImage*>(this)->MakeWorkingPicture();
  return m_BufferData;
}

const tagBufferData& CImage::GetMasterBufferData() const {
  const_cast<CImage*>(this)->MakeWorkingPicture();
  return m_MasterBufferData;
}

const ImageSourceInfo& CImage::GetSourceInfo() const {
  const_cast<CImage*>(this)->MakeWorkingPicture();
  return m_SourceInfo;
}

HRESULT CImage::ReleaseLensBlurBuffers() {
  const FamilyRecords& records = AllFamilyRecords();
  return records.pfnReleaseLensBlur ? records.pfnReleaseLensBlur(m_pEffectHandler, m_pReloadBlurSource) : E_NOTIMPL;
}

CImage::~CImage() {
  ReleaseProcessors();
  delete m_pMaskData;
  m_FamilyStates.Release();
  delete m_pDataCacheManager;
  delete m_pImageCacheManager;
  ReleaseAutoBuffer();
  m_vecAutoBuffers.clear();
  m_vecPictureBlocks.clear();
  m_pEffectDataPool = nullptr;
  m_ptrInfoTasks.clear();
  std::free(m_FastMaskRegion.subBuffer.pBuffer);
  m_FastMaskRegion.subBuffer.pBuffer = nullptr;
  m_bSubRegion = false;
  m_fnFree360Buffers();
  m_fnInitBrushAdjuster(0);
}

HRESULT CImage::ClearTask() {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  m_ptrInfoTasks.clear();
  m_ptrTaskInfos.clear();
  return S_OK;
}

HRESULT CImage::PushTask(const std::shared_ptr<CBaseTaskInfo>& task) {
  if (!task) return S_OK;
  {
    // Merged and sorted in one hold: no copy of the list sees it between.
    std::lock_guard<std::mutex> lock(m_mutexTasks);
    PushAndMergeTask(task, m_ptrTaskInfos);
    SortTask(m_ptrTaskInfos);
  }
  DebugMsg("PushTask: (%s)", FunctionIDToString(task->eFunctionID).c_str());
  return S_OK;
}

TaskInfoList CImage::GetInfoTasks() const {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  TaskInfoList out = m_ptrInfoTasks;
  if (out.empty()) return out;
  // The analyses look at the picture as it stands at their place in the
  // effect order: the warp and the lens correction, which rank before them,
  // move its pixels first (the lens twin moves the brush strokes with them),
  // as the white balance and tone set its colours.
  for (_FUNCTION_ID id : {FUNCTION_INTERNAL_LENSCORRECT, FUNCTION_SET_APPLY_WARP, FUNCTION_SET_LENSCORRECT,
                          FUNCTION_SET_WB, FUNCTION_SET_TONE}) {
    for (const auto& task : m_ptrTaskInfos) {
      if (task && task->eFunctionID == id) {
        out.push_back(task);
        break;
      }
    }
  }
  return out;
}

HRESULT CImage::PushInfoTasks(const TaskInfoList& tasks) {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  for (const auto& task : tasks) {
    // A run's mesh-warp and liquify records feed one warp info data, so
    // their generate-warp settings merge as pushed ones do; the other
    // information tasks are appended.
    if (task && task->eFunctionID == FUNCTION_SET_GENERATE_WARP)
      PushAndMergeTask(task, m_ptrInfoTasks);
    else
      m_ptrInfoTasks.push_back(task);
  }
  return S_OK;
}

HRESULT CImage::StartRunAllTask() {
  std::lock_guard<std::recursive_mutex> lock(m_mutexRun);
  m_bCancel.store(false, std::memory_order_release);
  return S_OK;
}

HRESULT CImage::CancelRunAllTask() {
  std::lock_guard<std::recursive_mutex> lock(m_mutexRun);
  m_bCancel.store(true, std::memory_order_release);
  return S_OK;
}

HRESULT CImage::ReleaseEffects() {
  ReleaseProcessors();
  m_WorkBuffers.Release();
  return S_OK;
}

HRESULT CImage::ConfigSetting(const ImageRetouchSetting& setting) {
  if (m_pDataCacheManager) m_pDataCacheManager->SetEnable(setting.bEnableCacheData);
  if (m_pImageCacheManager) m_pImageCacheManager->SetEnable(setting.bEnableCacheImage);
  m_bEnableBlock = setting.bEnableBlock;
  m_bEnableSBMT = setting.bEnableSBMT;
  m_bEnableOCL = setting.bEnableOCL;
  m_bEnableMultiThread = setting.bEnableMultiThread;
  m_bEnableFastMask = setting.bEnableFastMask;
  m_bVideoMode = setting.bVideoMode;
  m_bEnablePerf = setting.bEnablePerf;
  m_bFGEEffectData = setting.bFGEEffectData;
  m_nBlockDivideSize = setting.nBlockDivideSize;
  return S_OK;
}

HRESULT CImage::Initialize(ImageProperty* pProperty) {
  _ChkPtrRtn_(pProperty);
  HRESULT hr = m_fnExpand360SourceBuffer(*pProperty);
  if (hr < 0) {
    DebugMsg("[Assert] m_fnExpand360SourceBuffer(*pProperty) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  // Held before the conversion so that a widened block is freed with this
  // object even when the conversion fails.
  m_Property = *pProperty;
  m_FamilyStates.Reset();
  ImageProperty workProperty = *pProperty;
  m_bChunk = workProperty.bBufferChunk;
  const bool bDefer = DefersWorkingCopy(workProperty);
  {
    std::lock_guard<std::mutex> lock(m_mutexPicture);
    m_PendingPicture = bDefer ? workProperty.bufferData : tagBufferData();
    m_bPendingMaster = bDefer && workProperty.masterBufferData.pBuffer != nullptr;
    m_bPicturePending.store(bDefer, std::memory_order_release);
  }
  if (bDefer) {
    workProperty.bufferData = WorkingCopyRecord(workProperty.bufferData);
    if (m_bPendingMaster) workProperty.masterBufferData = workProperty.bufferData;
    hr = S_OK;
  } else {
    hr = m_fnProcessColorTransform(workProperty);
  }
  if (hr < 0) {
    DebugMsg("[Assert] m_fnProcessColorTransform(workProperty) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  m_pEffectHandler = workProperty.pEffectHandler;
  m_pEffectDataPool = workProperty.pEffectDataPool;
  m_pImageAnalyzer = workProperty.pImageAnalyzer;
  m_fScale = workProperty.fScale;
  m_pReloadBlurSource = workProperty.pReloadBlurSource;
  m_bFGEEffectData = workProperty.bFGEEffectData;
  m_SourceInfo.bUseChunk = m_bChunk;
  if (m_bChunk) {
    m_BufferDataChunk = workProperty.bufferDataChunk;
    m_MasterBufferDataChunk = workProperty.masterBufferDataChunk;
    m_SourceInfo.bufferDataChunk = m_BufferDataChunk;
    m_SourceInfo.nSourceWidth = m_BufferDataChunk.nWidth;
    m_SourceInfo.nSourceHeight = m_BufferDataChunk.nHeight;
  } else {
    m_BufferData = workProperty.bufferData;
    m_MasterBufferData = workProperty.masterBufferData;
    m_SourceInfo.bufferData = m_BufferData;
    m_SourceInfo.nSourceWidth = m_BufferData.nWidth;
    m_SourceInfo.nSourceHeight = m_BufferData.nHeight;
  }
  m_SourceInfo.fImageScale = m_fRatio;
  hr = SetUpFamilyStates(m_FamilyStates, m_Property.pMasterStates, m_fScale);
  if (hr < 0) return hr;
  m_SourceInfo.b360 = m_Property.b360Mode;
  m_SourceInfo.n360Margin = m_nExpandRadius;
  m_SourceInfo.pCancel = &m_bCancel;
  ConfigSetting(m_Property.retouchSetting);
  return S_OK;
}

HRESULT CImage::RunAllTask(tagROI roiRegion) {
  HRESULT hr = S_OK;
  // OpenCL switched on computes on the process's current device. The switch
  // and the device are set by separate calls, and a render may come between
  // them (or follow a switch with no device chosen): with no device yet the
  // render computes on the processor, as with OpenCL off, and the setting
  // stands for the next one.
  struct OclForRender {
    std::atomic<bool>& enabled;
    bool off = false;  // this render turned it off
    explicit OclForRender(std::atomic<bool>& flag) : enabled(flag) {
      if (enabled && !ocl::oclGetContext()) {
        enabled = false;
        off = true;
      }
    }
    ~OclForRender() {
      if (off) enabled = true;
    }
  } const oclForRender(m_bEnableOCL);
  // Face by face and sub-region passes are parts of one render: the blocks
  // they use are kept together.
  const WorkBufferRender render(m_WorkBuffers);
  std::vector<const StateHooks*> started;
  HRESULT hrPass = S_OK;
  try {
    // The render keeps to the list it started with; pushes from other
    // threads change the image's list for the next render.
    RunCopy copy(*this);
    TaskInfoList& tasks = copy.Tasks();
    started = StartFamilyRenders(tasks);
    // A family's own pass (faces rendered one by one) comes first.
    hrPass = RunFamilyPasses(*this, roiRegion, tasks);
    if (hrPass >= 0) {
      m_fnCreateSubRegion(tasks);
      if (m_bSubRegion) {
        // The sub-region renders through the tasks ahead of crop and
        // rotation into its own buffer; the fast path pastes it into the
        // kept output.
        TaskInfoList subTasks;
        m_fnSubRegionTaskInfos(tasks, m_FastMaskRegion, subTasks);
        hr = RunAllTaskBlock(m_FastMaskRegion.roiRegion, subTasks);
        if (hr >= 0) hr = RunAllTaskFastMask(roiRegion, tasks);
      } else {
        hr = RunAllTaskBlock(roiRegion, tasks);
      }
    }
  } catch (const std::exception&) {
    DebugMsg("[CImage::RunAllTask] Exception!!!");
    hr = E_FAIL;
  } catch (...) {
    DebugMsg("[CImage::RunAllTask] Exception!!!");
    hr = E_FAIL;
  }
  // The families' ends (the engine blur's buffers go with the last render
  // that used them); the render's own answer stands.
  EndFamilyPasses(m_FamilyStates);
  EndFamilyRenders(started, m_pEffectHandler, m_pReloadBlurSource);
  // A failed family pass answers its own code.
  if (hrPass < 0) return hrPass;
  // A failure with OpenCL switched on answers the OpenCL code, also when
  // this render computed on the processor.
  if (hr < 0 && (m_bEnableOCL || oclForRender.off)) return kOclRunFailure;
  return hr;
}

int CImage::WorkingWidth() const {
  return m_SourceInfo.bUseChunk ? m_SourceInfo.bufferDataChunk.nWidth : m_SourceInfo.bufferData.nWidth;
}

int CImage::WorkingHeight() const {
  return m_SourceInfo.bUseChunk ? m_SourceInfo.bufferDataChunk.nHeight : m_SourceInfo.bufferData.nHeight;
}

// ---------------------------------------------------------------------------
// 360-degree images

HRESULT CImage::m_fnExpand360SourceBuffer(ImageProperty& property) {
  if (!property.b360Mode) return S_FALSE;
  m_SourceInfoOri.bUseChunk = property.bBufferChunk;
  if (property.bBufferChunk) {
    m_SourceInfoOri.bufferDataChunk = property.bufferDataChunk;
    m_SourceInfoOri.nSourceWidth = property.bufferDataChunk.nWidth;
    m_SourceInfoOri.nSourceHeight = property.bufferDataChunk.nHeight;
  } else {
    m_SourceInfoOri.bufferData = property.bufferData;
    m_SourceInfoOri.nSourceWidth = property.bufferData.nWidth;
    m_SourceInfoOri.nSourceHeight = property.bufferData.nHeight;
  }
  m_SourceInfoOri.fImageScale = m_fRatio;
  m_SourceInfoOri.b360 = m_Property.b360Mode;
  m_SourceInfoOri.pCancel = &m_bCancel;
  m_SourceInfoOri.n360Margin = m_nExpandRadius;
  HRESULT hr;
  if (property.bBufferChunk) {
    m_nExpandRadius = property.bufferDataChunk.nWidth / 4;
    hr = Expand360BufferChunk(property.bufferDataChunk, m_nExpandRadius);
    if (hr < 0) {
      DebugMsg("[Assert] Expand360BufferChunk(imgProperty.bufferDataChunk, m_nExpandRadius) , Error! hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
  } else {
    m_nExpandRadius = property.bufferData.nWidth / 4;
    hr = Expand360Buffer(property.bufferData, m_nExpandRadius);
    if (hr < 0) {
      DebugMsg("[Assert] Expand360Buffer(imgProperty.bufferData, m_nExpandRadius) , Error! hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
  }
  return S_OK;
}

HRESULT CImage::m_fnUpdate360Coordinate(int& x, int&) {
  if (!m_Property.b360Mode) return S_FALSE;
  x += m_nExpandRadius;
  return S_OK;
}

HRESULT CImage::m_fnRevert360Coordinate(int& x, int&) {
  if (!m_Property.b360Mode) return S_FALSE;
  x -= m_nExpandRadius;
  return S_OK;
}

HRESULT CImage::m_fnUpdate360ROIRegion(tagROI& roi) {
  if (!m_Property.b360Mode) return S_FALSE;
  if (roi.nLeft == 0 && roi.nTop == 0 && roi.nWidth == 0 && roi.nHeight == 0) {
    m_SourceInfo.b360Region = false;
    return S_OK;
  }
  m_SourceInfo.b360Region = true;
  roi.nLeft += m_nExpandRadius;
  const int W = WorkingWidth();
  if (static_cast<int64_t>(roi.nLeft) + roi.nWidth > W) roi.nLeft = roi.nLeft + 2 * m_nExpandRadius - W;
  return S_OK;
}

HRESULT CImage::m_fnUpdate360DetectRegion(tagROI& roi) {
  if (!m_Property.b360Mode) return S_FALSE;
  if (roi.nLeft == 0 && roi.nTop == 0 && roi.nWidth == 0 && roi.nHeight == 0)
    roi = tagROI{0, 0, SourceWidth() - 2 * m_nExpandRadius, SourceHeight(), 0.0f};
  return S_OK;
}

HRESULT CImage::m_fnUpdate360TaskInfos(TaskInfoList& tasks) {
  if (!m_Property.b360Mode) return S_FALSE;
  std::set<_FUNCTION_ID> moved;
  for (auto& task : tasks) {
    const TaskScale* pScale = task ? FindTaskScale(task->eFunctionID) : nullptr;
    if (!pScale || !pScale->pfnShift || (pScale->bFirstOnly && !moved.insert(pScale->id).second)) continue;
    // A shifted copy: the caller's task keeps the registered coordinates, so
    // a list rendered twice is not shifted twice.
    std::shared_ptr<CBaseTaskInfo> shifted = pScale->pfnShift(*task, m_nExpandRadius);
    _ChkPtrRtn_(shifted);
    task = std::move(shifted);
  }
  return S_OK;
}

HRESULT CImage::m_fnExpand360MaskBuffer(tagBufferData& mask) {
  if (!m_Property.b360Mode) return S_FALSE;
  HRESULT hr = Expand360Mask(mask, m_nExpandRadius);
  if (hr < 0) {
    DebugMsg("[Assert] Expand360Mask(mask, m_nExpandRadius) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  return S_OK;
}

HRESULT CImage::m_fnFree360MaskBuffer(tagBufferData& mask) {
  if (!m_Property.b360Mode) return S_FALSE;
  std::free(mask.pBuffer);
  mask.pBuffer = nullptr;
  return S_OK;
}

HRESULT CImage::m_fnFree360Buffers() {
  if (!m_Property.b360Mode) return S_FALSE;
  if (m_Property.bBufferChunk) {
    if (m_Property.bufferDataChunk.ppBuffer) {
      for (int y = 0; y < m_Property.bufferDataChunk.nHeight; ++y) {
        std::free(m_Property.bufferDataChunk.ppBuffer[y]);
        m_Property.bufferDataChunk.ppBuffer[y] = nullptr;
      }
      std::free(m_Property.bufferDataChunk.ppBuffer);
      m_Property.bufferDataChunk.ppBuffer = nullptr;
    }
  } else {
    std::free(m_Property.bufferData.pBuffer);
    m_Property.bufferData.pBuffer = nullptr;
  }
  return S_OK;
}
