/*
 * Allocates, reuses and frees the buffers that effects keep between runs: one record per block
 * index for the block caches, one record for the whole image for the analysis caches. A create
 * call checks the factory and the rectangle, then keeps a buffer whose size already matches, or
 * frees it and allocates another. New memory is uninitialised, and m_bCacheChanged is how users of
 * a cache learn that contents have to be computed again. The flag is only raised here, not
 * lowered.
 */
#include "retouch/tasks/BufferCaches.h"

#include <cstdlib>

#include "definitions/MaskBlurSettings.h"
#include "TaskHelpers.h"
#include "retouch/effect/detail/Sharpness.h"
#include "retouch/effect/masks/v7/MaskLensBlurAdjuster.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/TaskProcessorSource.h"

namespace {

// The null left behind makes a second call harmless. It also makes the size tests further down see
// a missing buffer, although width and height keep their old values.
void FreeInt(tagIntPixelBuffer& b) {
  std::free(b.pBuffer);
  b.pBuffer = nullptr;
}
void FreeBytes(tagBufferData& b) {
  std::free(b.pBuffer);
  b.pBuffer = nullptr;
}

// The cache templates pick the overload by record type, so a new record type needs its own
// FreeRecord that releases each buffer it owns.
void FreeRecord(DehazeTaskCache& r) {
  taskhelpers::FreePixelBuffer(r.dehazeBuf);
  taskhelpers::FreePixelBuffer(r.hazeMask);
}
void FreeRecord(MaskBlurTaskCache& r) { taskhelpers::FreePixelBuffer(r.blurMask); }
void FreeRecord(ClarityTaskCache& r) { taskhelpers::FreePixelBuffer(r.blurMask); }
void FreeRecord(LightingTaskCache& r) { taskhelpers::FreePixelBuffer(r.gradientMask); }
void FreeRecord(SharpnessTaskCache& r) {
  taskhelpers::FreePixelBuffer(r.sharpnessData.MaskBuffer);
  FreeInt(r.sharpnessData.ImageBuffer);
}
void FreeRecord(SkinToneInfoTaskCache& r) {
  FreeInt(r.labInfoData);
  FreeBytes(r.mask);
}
void FreeRecord(ColorSplashInfoTaskCache& r) { FreeBytes(r.dropperMask); }
void FreeRecord(MaskColorSplashInfoTaskCache& r) { FreeBytes(r.dropperMask); }

template <class T>
T* Allocate(size_t nElements) {
  // Plain malloc, to match the std::free in FreeInt and FreeBytes; the elements hold no defined
  // values until a processor writes them.
  return static_cast<T*>(std::malloc(nElements * sizeof(T)));
}

// What StartCreate learns from the probe's processor, to be written into a buffer's description.
// The defaults are the 8-bit case.
struct Range {
  COLOR_SPACE space = sRGB_SPACE;
  int nDepth = 8;
  int nBoundary = 255;
};

// The opening of every probing CreateCacheData: the factory, the probe's
// processor and a rectangle that can describe a buffer.
HRESULT StartCreate(CTaskProcessorFactory* m_pTaskFactory, _FUNCTION_ID id, EFFECT_VERSION version,
                    const tagVxRECT& rect, Range& range, int& w, int& h) {
  _ChkPtrRtn_(m_pTaskFactory);
  // The probe carries just an id and a version, enough to ask the factory for a processor, whose
  // input colour space then decides the range.
  auto probe = std::make_shared<CNoSettingTask>(id, version);
  CBaseTaskProcessor* processor = nullptr;
  if (m_pTaskFactory->GetTaskProcesor(probe, &processor) < 0 || !processor) return E_FAIL;
  range.space = processor->GetInputColorSpace();
  const bool romm = range.space == ROMMRGB_SPACE;
  // ROMM input gives depth 16 and boundary 65535; any other space gives 8 and 255. The range
  // changes only the description: the elements allocated are the same size in both cases.
  range.nDepth = romm ? 16 : 8;
  range.nBoundary = romm ? 0xFFFF : 255;
  // Tested last, so a missing processor is reported as E_FAIL even when the rectangle is bad too.
  // w and h are set only when S_OK is returned.
  if (!CacheRectSize(rect, w, h)) return E_INVALIDARG;
  return S_OK;
}

}  // namespace

template <class Record>
HRESULT CBlockDataCache<Record>::DeleteCacheData(int nIndex) {
  // An index without a record is not an error. The buffers are released while the iterator is
  // still valid, since erase makes it unusable.
  auto it = m_mapCache.find(nIndex);
  if (it != m_mapCache.end()) {
    FreeRecord(it->second);
    m_mapCache.erase(it);
  }
  return S_OK;
}

template <class Record>
void CBlockDataCache<Record>::ReleaseCacheData() {
  // Entries are taken by reference so that the records in the map are the ones released; clearing
  // it afterwards makes a later create start from new records.
  for (auto& entry : m_mapCache) FreeRecord(entry.second);
  m_mapCache.clear();
}

template <class Record>
void CAnalysisDataCache<Record>::ReleaseCacheData() {
  // The record is a member and stays, with null pointers and its old sizes. The null pointers are
  // what make the next create allocate again.
  FreeRecord(m_fullCacheData);
}

// The template bodies are in this source file, so other sources can link only to the record types
// instantiated here.
template class CBlockDataCache<DehazeTaskCache>;
template class CBlockDataCache<MaskBlurTaskCache>;
template class CBlockDataCache<ClarityTaskCache>;
template class CBlockDataCache<LightingTaskCache>;
template class CBlockDataCache<SharpnessTaskCache>;
template class CAnalysisDataCache<SkinToneInfoTaskCache>;
template class CAnalysisDataCache<ColorSplashInfoTaskCache>;
template class CAnalysisDataCache<MaskColorSplashInfoTaskCache>;

// ---- block caches ----

namespace {

// Describes and allocates a 16-bit buffer of w x h pixels unless it already
// has memory of that size. bSetPlane also sets the channel count and colour
// space. Sets bNew when memory was allocated.
HRESULT EnsurePixel(tagPixelBuffer& buf, int w, int h, int nChannels, const Range& range, bool bSetPlane,
                    bool bAlwaysNew, bool& bNew, const char* szCreated, const char* szFailed) {
  bNew = false;
  // Only memory and size are compared. A kept buffer goes back with its pixels, depth and colour
  // space as they were.
  if (!bAlwaysNew && buf.pBuffer && buf.nWidth == w && buf.nHeight == h) return S_OK;
  // The old block goes first, so the two are never held together. If the allocation then fails,
  // the null pointer makes the next call try again despite the matching size.
  taskhelpers::FreePixelBuffer(buf);
  buf.nWidth = w;
  buf.nHeight = h;
  // The stride counts PIXEL elements, not bytes: 100 pixels of 4 channels give 400.
  buf.nStride = nChannels * w;
  buf.nColorDepth = range.nDepth;
  buf.nChannelBoundary = range.nBoundary;
  if (bSetPlane) {
    buf.nChannelNumber = nChannels;
    buf.eColorSpace = range.space;
  }
  // The cast comes first so that the whole product is computed in size_t rather than int.
  buf.pBuffer = Allocate<PIXEL>(static_cast<size_t>(nChannels) * w * h);
  if (!buf.pBuffer) {
    DebugMsg("%s", szFailed);
    return E_OUTOFMEMORY;
  }
  bNew = true;
  // szCreated is itself the format and must hold two %d for width and height, whereas szFailed is
  // printed as plain text.
  DebugMsg(szCreated, w, h);
  return S_OK;
}

// The blurred block of the lens-blur and clarity caches: four channels, the
// channel count and colour space left as the processor set them.
HRESULT CreateBlurMask(CTaskProcessorFactory* m_pTaskFactory, _FUNCTION_ID id, EFFECT_VERSION version,
                       const tagVxRECT& rect, tagPixelBuffer& blurMask, std::atomic<bool>& bCacheChanged, const char* szCreated) {
  Range range;
  int w = 0, h = 0;
  const HRESULT hrStart = StartCreate(m_pTaskFactory, id, version, rect, range, w, h);
  if (hrStart < 0) return hrStart;
  bool bNew = false;
  const HRESULT hr = EnsurePixel(blurMask, w, h, 4, range, false, false, bNew, szCreated,
                                 "[Assert][_ChkPtrRtnNoMemory_] pixelBufferCache.pBuffer is nullptr!");
  // A kept buffer and a failed allocation both leave bNew false, so the flag follows new memory
  // only.
  if (bNew) bCacheChanged = true;
  return hr;
}

}  // namespace

HRESULT CDehazeDataCache::CreateCacheData(int nIndex, tagVxRECT rect) {
  Range range;
  int w = 0, h = 0;
  const HRESULT hrStart = StartCreate(m_pTaskFactory, FUNCTION_SET_DEHAZE, 9, rect, range, w, h);
  if (hrStart < 0) return hrStart;
  // Reached after the checks, so a refused call adds no record; a new index gets one from
  // operator[].
  DehazeTaskCache& record = m_mapCache[nIndex];
  bool bNew = false;
  HRESULT hr = EnsurePixel(record.dehazeBuf, w, h, 4, range, true, false, bNew,
                           "[DataCache] create dehazeBuf: (%d, %d)",
                           "[Assert][_ChkPtrRtnNoMemory_] pixelBufferCache.pBuffer is nullptr!");
  // Passed on at once, because the second EnsurePixel resets bNew and a new dehazeBuf would
  // otherwise go unreported when hazeMask is kept.
  if (bNew) m_bCacheChanged = true;
  if (hr < 0) return hr;
  hr = EnsurePixel(record.hazeMask, w, h, 1, range, true, false, bNew, "[DataCache] create hazeMask: (%d, %d)",
                   "[Assert][_ChkPtrRtnNoMemory_] pixelBufferCache2.pBuffer is nullptr!");
  if (bNew) m_bCacheChanged = true;
  return hr;
}

HRESULT CMaskBlurDataCache::CreateCacheData(int nIndex, tagVxRECT rect) {
  // The map entry is looked up, and added if new, before CreateBlurMask makes its checks.
  return CreateBlurMask(m_pTaskFactory, FUNCTION_SET_LENS_BLUR_MASK, 7, rect, m_mapCache[nIndex].blurMask, m_bCacheChanged,
                        "[DataCache] create blur mask: (%d, %d)");
}

bool CMaskBlurDataCache::IsMaskSettingChanged(const std::shared_ptr<CBaseTaskInfo>& pPreTaskSetting,
                                              const std::shared_ptr<CBaseTaskInfo>& pCurTaskSetting) {
  _ChkPtrRtnEx_(pPreTaskSetting, false);
  _ChkPtrRtnEx_(pCurTaskSetting, false);
  const auto* pre = dynamic_cast<const LensBlurParameters*>(pPreTaskSetting.get());
  const auto* cur = dynamic_cast<const LensBlurParameters*>(pCurTaskSetting.get());
  // Settings of another class cannot be compared: the blurred blocks are
  // made again.
  if (!pre || !cur) return true;
  return cur->IsChangedFrom(*pre);
}

bool CMaskBlurDataCache::IsBlurSettingChanged(const MaskLensBlurSetting& pre, const MaskLensBlurSetting& cur) {
  LensBlurParameters before, after;
  // Both settings are brought into the same parameter type, so that this comparison follows the
  // same IsChangedFrom rule as the one between tasks.
  before.TakeFrom(pre);
  after.TakeFrom(cur);
  return after.IsChangedFrom(before);
}

HRESULT CClarityDataCache::CreateCacheData(int nIndex, tagVxRECT rect) {
  return CreateBlurMask(m_pTaskFactory, FUNCTION_SET_CLARITY, 3, rect, m_mapCache[nIndex].blurMask, m_bCacheChanged,
                        "[DataCache] create clarity mask: (%d, %d)");
}

HRESULT CLightingDataCache::CreateCacheData(int nIndex, tagVxRECT rect) {
  Range range;
  int w = 0, h = 0;
  const HRESULT hrStart = StartCreate(m_pTaskFactory, FUNCTION_SET_LIGHT, 3, rect, range, w, h);
  if (hrStart < 0) return hrStart;
  tagPixelBuffer& mask = m_mapCache[nIndex].gradientMask;
  bool bNew = false;
  const HRESULT hr = EnsurePixel(mask, w, h, 1, range, false, false, bNew,
                                 "[DataCache] create Lighting mask: (%d, %d)",
                                 "[Assert][_ChkPtrRtnNoMemory_] pixelBufferCache.pBuffer is nullptr!");
  // EnsurePixel was told to leave the channel count alone, so it is set here. A failure counts
  // too, since the description has already been rewritten by then.
  if (bNew || hr < 0) mask.nChannelNumber = 1;
  if (bNew) m_bCacheChanged = true;
  return hr;
}

// Serves both sharpness entry points. No processor is probed, and depth and colour space are not
// written. The mask and the integer image are tested separately, so one can be kept while the
// other is made again.
HRESULT CSharpnessDataCache::Create(int nIndex, tagVxRECT rect, bool bAlwaysNew) {
  _ChkPtrRtn_(m_pTaskFactory);
  int w = 0, h = 0;
  if (!CacheRectSize(rect, w, h)) return E_INVALIDARG;
  SharpnessCacheData& sharpnessData = m_mapCache[nIndex].sharpnessData;
  tagPixelBuffer& mask = sharpnessData.MaskBuffer;
  if (bAlwaysNew || !mask.pBuffer || mask.nWidth != w || mask.nHeight != h) {
    taskhelpers::FreePixelBuffer(mask);
    mask.nWidth = w;
    mask.nHeight = h;
    mask.nStride = w;
    mask.pBuffer = Allocate<PIXEL>(static_cast<size_t>(w) * h);
    _ChkPtrRtnNoMemory_(sharpnessData.MaskBuffer.pBuffer);
    m_bCacheChanged = true;
    DebugMsg("[DataCache] create sharpness MaskBuffer: (%d, %d)", w, h);
  }
  tagIntPixelBuffer& image = sharpnessData.ImageBuffer;
  if (bAlwaysNew || !image.pBuffer || image.nWidth != w || image.nHeight != h) {
    FreeInt(image);
    image.nWidth = w;
    image.nHeight = h;
    image.nStride = w;
    image.pBuffer = Allocate<int>(static_cast<size_t>(w) * h);
    _ChkPtrRtnNoMemory_(sharpnessData.ImageBuffer.pBuffer);
    DebugMsg("[DataCache] create sharpness ImageBuffer: (%d, %d)", w, h);
  }
  return S_OK;
}

HRESULT CSharpnessDataCache::CreateCacheData(int nIndex, tagVxRECT rect) { return Create(nIndex, rect, false); }
// Makes both buffers again even when the size matches, so pointers taken from the record before
// this call are no longer valid.
HRESULT CSharpnessDataCache::CreateCacheData_OCL(int nIndex, tagVxRECT rect) { return Create(nIndex, rect, true); }

bool CSharpnessDataCache::IsMaskSettingChanged(const std::shared_ptr<CBaseTaskInfo>& pPreTaskSetting,
                                               const std::shared_ptr<CBaseTaskInfo>& pCurTaskSetting) {
  _ChkPtrRtnEx_(pPreTaskSetting, false);
  _ChkPtrRtnEx_(pCurTaskSetting, false);
  // Only a sharpen setting carries what the mask and blur depend on; a
  // task of another class reaches no sharpening processor.
  if (pPreTaskSetting->nSettingID != CSharpenSetting::kSettingID ||
      pCurTaskSetting->nSettingID != CSharpenSetting::kSettingID)
    return false;
  const tagSharpenSetting& pre = static_cast<const CSharpenSetting&>(*pPreTaskSetting).m_Setting;
  const tagSharpenSetting& cur = static_cast<const CSharpenSetting&>(*pCurTaskSetting).m_Setting;
  return IsSharpSettingChanged(pre.fRadius, pre.nMask, cur.fRadius, cur.nMask);
}

bool CSharpnessDataCache::IsSharpSettingChanged(float fPreRadius, int nPreMask, float fCurRadius, int nCurMask) {
  // The radius is compared exactly, without tolerance. Radius 1.0 in both with mask 20 against 25
  // is a change, and a NaN radius always counts as one.
  return !(fPreRadius == fCurRadius) || nPreMask != nCurMask;
}

// ---- analysis caches ----

namespace {

HRESULT EnsureGray(tagBufferData& mask, int w, int h, bool& bNew, const char* szFailed) {
  bNew = false;
  if (mask.pBuffer && mask.nWidth == w && mask.nHeight == h) return S_OK;
  FreeBytes(mask);
  mask.ePixelFormat = PIXEL_GRAY8;
  mask.nWidth = w;
  mask.nHeight = h;
  // Rows are rounded up to a multiple of four bytes: width 5 gives (5 + 3) / 4 * 4 = 8, and width
  // 8 stays 8. Readers must step by nStride, not nWidth.
  mask.nStride = (w + 3) / 4 * 4;
  mask.nColorDepth = 8;
  mask.nChannelBoundary = 255;
  mask.rectROI = RECT{0, 0, w, h};
  // Sized by stride, so the padding is included: a 5 x 3 mask takes 8 * 3 = 24 bytes.
  mask.pBuffer = Allocate<BYTE>(static_cast<size_t>(mask.nStride) * h);
  if (!mask.pBuffer) {
    DebugMsg("%s", szFailed);
    return E_OUTOFMEMORY;
  }
  bNew = true;
  return S_OK;
}

// The colour-splash analyses keep one dropper mask; their probe's colour
// space is asked for but does not shape the mask.
HRESULT CreateDropperMask(CTaskProcessorFactory* m_pTaskFactory, _FUNCTION_ID id, const tagVxRECT& rect,
                          tagBufferData& dropperMask, std::atomic<bool>& bCacheChanged) {
  Range range;
  int w = 0, h = 0;
  const HRESULT hrStart = StartCreate(m_pTaskFactory, id, 8, rect, range, w, h);
  if (hrStart < 0) return hrStart;
  bool bNew = false;
  const HRESULT hr =
      EnsureGray(dropperMask, w, h, bNew, "[Assert][_ChkPtrRtnNoMemory_] m_fullCacheData.dropperMask.pBuffer is nullptr!");
  if (bNew) bCacheChanged = true;
  return hr;
}

}  // namespace

// The index goes unused, as in the two colour-splash versions, because an analysis keeps a single
// record.
HRESULT CSkinToneInfoDataCache::CreateCacheData(int, tagVxRECT rect) {
  Range range;
  int w = 0, h = 0;
  const HRESULT hrStart = StartCreate(m_pTaskFactory, FUNCTION_GET_SKINTONE_INFO, 3, rect, range, w, h);
  if (hrStart < 0) return hrStart;
  bool bNew = false;
  HRESULT hr = EnsureGray(m_fullCacheData.mask, w, h, bNew,
                          "[Assert][_ChkPtrRtnNoMemory_] m_fullCacheData.mask.pBuffer is nullptr!");
  // Raised before the result is looked at and before the second buffer is handled, so a new mask
  // is reported even if the lab buffer cannot be made.
  if (bNew) m_bCacheChanged = true;
  if (hr < 0) return hr;
  tagIntPixelBuffer& lab = m_fullCacheData.labInfoData;
  // Tested apart from the mask: a kept mask does not imply that the lab buffer is there.
  if (lab.pBuffer && lab.nWidth == w && lab.nHeight == h) return S_OK;
  FreeInt(lab);
  lab.nWidth = w;
  lab.nHeight = h;
  // Three ints per pixel, counted in elements: width 10 gives a stride of 30.
  lab.nStride = 3 * w;
  lab.nColorDepth = range.nDepth;
  lab.nChannelBoundary = range.nBoundary;
  lab.pBuffer = Allocate<int>(static_cast<size_t>(3) * w * h);
  _ChkPtrRtnNoMemory_(m_fullCacheData.labInfoData.pBuffer);
  m_bCacheChanged = true;
  return S_OK;
}

HRESULT CColorSplashInfoDataCache::CreateCacheData(int, tagVxRECT rect) {
  return CreateDropperMask(m_pTaskFactory, FUNCTION_GET_COLORSPLASH_INFO, rect, m_fullCacheData.dropperMask,
                           m_bCacheChanged);
}

HRESULT CMaskColorSplashInfoDataCache::CreateCacheData(int, tagVxRECT rect) {
  return CreateDropperMask(m_pTaskFactory, FUNCTION_GET_COLORSPLASH_INFO_MASK, rect, m_fullCacheData.dropperMask,
                           m_bCacheChanged);
}

