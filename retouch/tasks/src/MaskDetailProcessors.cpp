/*
 * Applies blur, lens blur, sharpening, clarity and skin smoothing to one block of an image through
 * masks. A process call first has its setting and task data checked by OpenMaskedCall or a helper
 * built on it, then hands the pixels to m_pProcessor, which does the arithmetic. The blur and
 * clarity paths make a blurred copy of the block and combine it with the input through the masks,
 * while sharpening works on luma and chroma planes. Lens blur is split: prepare makes the blurred
 * copy or takes it from the cache, process blends it, and release deletes the task data that
 * carried it between them.
 */
#include "retouch/tasks/MaskDetailProcessors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "retouch/common/BufferUtility.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/TaskCaches.h"

namespace {

// A block's blurred copy: the input's size, four channels, packed rows.
// Freed by its owner with delete[].
HRESULT NewBlurMask(const tagPixelBuffer& input, tagPixelBuffer& blurMask, const char* pszName = "blurMask") {
  blurMask.nWidth = input.nWidth;
  blurMask.nHeight = input.nHeight;
  // The stride counts PIXEL elements and has no padding: a block 100 wide and 50 high gets a
  // stride of 400 and 20000 elements. The input's own stride and channel count are not carried
  // over.
  blurMask.nStride = 4 * input.nWidth;
  blurMask.nChannelNumber = 4;
  blurMask.nColorDepth = input.nColorDepth;
  blurMask.nChannelBoundary = input.nChannelBoundary;
  blurMask.eColorSpace = input.eColorSpace;
  // Both factors are widened before the multiplication, so a large block does not overflow int.
  // The trailing () zeroes the pixels, and nothrow turns a failed allocation into the null tested
  // next instead of an exception.
  blurMask.pBuffer =
      new (std::nothrow) PIXEL[static_cast<size_t>(blurMask.nStride) * static_cast<size_t>(blurMask.nHeight)]();
  if (!blurMask.pBuffer) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] %s.pBuffer is nullptr!", pszName);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The default deleter of unique_ptr<PIXEL> would call delete, which does not match the new PIXEL[]
// used for these buffers.
struct PixelsDeleter {
  void operator()(PIXEL* p) const { delete[] p; }
};
using OwnedPixels = std::unique_ptr<PIXEL, PixelsDeleter>;

// A blur call: the masked call's checks, and at least one mask and a block
// that is not empty (else E_INVALIDARG).
template <class TSetting, class TEffect>
HRESULT OpenBlurCall(const char* szName, TEffect* pEffect, const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                     const tagPixelBuffer& in, const TSetting*& pSetting, MaskTaskData*& pMaskTaskData) {
  const HRESULT hr = OpenMaskedCall(szName, pEffect, pTaskInfo, pTaskData, pSetting, pMaskTaskData);
  // The test is against S_OK and not for a negative value, so a positive status from
  // OpenMaskedCall ends the call too and is passed on unchanged.
  if (hr != S_OK) return hr;
  // This has to come before NewBlurMask: a width of -1 would give a stride of -4, which becomes an
  // enormous size_t there. It also lets the callers read pMaskArray[0] without a test of their
  // own.
  if (pMaskTaskData->nMaskCount < 1 || !pMaskTaskData->pMaskArray || in.nWidth <= 0 || in.nHeight <= 0)
    return E_INVALIDARG;
  return S_OK;
}

// One entry: the blurred copy of the source, then, only when that
// succeeded, its blend into the output through the mask.
HRESULT BlurAndBlend(const CBlurControl* m_pProcessor, const tagPixelBuffer& source, tagPixelBuffer& pixelBufferOut,
                     const CMaskBlurSetting& setting, tagPixelBuffer& blurMask, tagBufferData mask, int nImgWidth,
                     int nImgHeight, const char* pszSetting = "*pMaskBlur") {
  // The blur is read from source and the blend below uses the same source, so a caller may pass a
  // copy here while pixelBufferOut is the buffer the pixels came from. pszSetting only names the
  // setting in the log line.
  HRESULT hr = m_pProcessor->GetBlur(source, setting, blurMask, nImgWidth, nImgHeight);
  if (hr != S_OK) {
    DebugMsg("[Assert] m_pProcessor->GetBlur( pixelBufferIn, %s, blurMask, pMaskTaskData->nImgWidth, "
             "pMaskTaskData->nImgHeight ) , Error! (No return) hr=%x",
             pszSetting, static_cast<unsigned>(hr));
    return hr;
  }
  // Takes the blurred pixels just written to blurMask, so it must follow GetBlur. A positive
  // status is returned without a log line, since only negative values count as errors here.
  hr = m_pProcessor->ApplyBlur(source, pixelBufferOut, blurMask, mask);
  if (hr < 0)
    DebugMsg("[Assert] m_pProcessor->ApplyBlur( pixelBufferIn, pixelBufferOut, blurMask, mask ) , Error! (No "
             "return) hr=%x",
             static_cast<unsigned>(hr));
  return hr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Blur through one mask

template <class TEffect, class TSetting, bool bEffectInPlace>
int CBlurMaskProcessor<TEffect, TSetting, bEffectInPlace>::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  // The lambda gives the shared helper the effect's own static test, already bound to the setting
  // type of this instantiation.
  return NoEffectOrOtherKind<TSetting>(this->m_pProcessor, pTaskInfo,
                                       [](const TSetting& s) { return TEffect::IsNoEffect(s); });
}

// The margin comes from the effect's static GetNeighborSize, fed with the size ImageSize reports
// for the source and the task's setting. A null processor, a null task or a task holding another
// kind of setting gives 0, meaning no margin.
template <class TEffect, class TSetting, bool bEffectInPlace>
int CBlurMaskProcessor<TEffect, TSetting, bEffectInPlace>::GetNeighborSize(const ImageSourceInfo& source,
                                                                           const CBaseTaskInfo* pTaskInfo) {
  // Bound to a local under the member's own name, so the lines below can use it without this->
  // inside the template.
  TEffect* m_pProcessor = this->m_pProcessor;
  _ChkPtrRtnEx_(m_pProcessor, 0);
  _ChkPtrRtnEx_(pTaskInfo, 0);
  const TSetting* pSetting = SettingOf<TSetting>(pTaskInfo);
  if (!pSetting) return 0;
  int nWidth = 0, nHeight = 0;
  ImageSize(source, nWidth, nHeight);
  return TEffect::GetNeighborSize(nWidth, nHeight, *pSetting);
}

// The member templates are defined in this .cpp, so other translation units can link only against
// the combinations instantiated here. A new effect and setting pair needs its own line. The first
// three leave bEffectInPlace at its default; the skin smoothing one sets it to true.
template class CBlurMaskProcessor<CBlurControl, CMaskBlurSetting>;
template class CBlurMaskProcessor<CBlurControl, CMaskBlurSettingArray>;
template class CBlurMaskProcessor<CLensBlurControl, CMaskLensBlurSetting>;
template class CBlurMaskProcessor<CMaskSkinSmoothAdjuster, CSkinSmoothSetting, true>;

// Blurs the whole block into a temporary buffer, then blends it into the output through the first
// mask. Further masks in the task data are not read here.
HRESULT CSetBlurMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                      tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  const CMaskBlurSetting* pMaskBlur = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  HRESULT hr = OpenBlurCall(__PRETTY_FUNCTION__, m_pProcessor, pTaskInfo, pTaskData, pixelBufferIn, pMaskBlur,
                            pMaskTaskData);
  if (hr != S_OK) return hr;
  tagPixelBuffer blurMask;
  if ((hr = NewBlurMask(pixelBufferIn, blurMask)) < 0) return hr;
  // Takes ownership right after the allocation, so the pixels are freed on whichever path leaves
  // the function. blurMask keeps only a plain pointer to them.
  const OwnedPixels owned(blurMask.pBuffer);
  hr = BlurAndBlend(m_pProcessor, pixelBufferIn, pixelBufferOut, *pMaskBlur, blurMask, pMaskTaskData->pMaskArray[0],
                    pMaskTaskData->nImgWidth, pMaskTaskData->nImgHeight);
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return hr;
}

// ---------------------------------------------------------------------------
// Mean blur through several masks

HRESULT CSetMeanBlurMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                          tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  const CMaskBlurSettingArray* pMaskBlur = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  HRESULT hr = OpenBlurCall(__PRETTY_FUNCTION__, m_pProcessor, pTaskInfo, pTaskData, pixelBufferIn, pMaskBlur,
                            pMaskTaskData);
  if (hr != S_OK) return hr;
  const size_t nEntries = pMaskBlur->vecMaskBlurSetting.size();
  // Fewer entries than masks are accepted and the spare masks stay unread, but 3 entries with 2
  // masks would read pMaskArray[2], past the end. The cast cannot wrap, because OpenBlurCall has
  // already refused counts below 1.
  if (nEntries > static_cast<size_t>(pMaskTaskData->nMaskCount)) return E_INVALIDARG;
  tagPixelBuffer blurMask;
  if ((hr = NewBlurMask(pixelBufferIn, blurMask)) < 0) return hr;
  const OwnedPixels owned(blurMask.pBuffer);

  // In place, the first blend overwrites the input the later entries must
  // blur from: they read a copy of it. Blurring an already blurred block
  // would need the context of every radius added together, more than the
  // block's margin holds, and the blocks of a render would show seams.
  tagPixelBuffer source = pixelBufferIn;
  // Declared outside the branch so that the copied pixels live until the loop below has finished
  // with them.
  OwnedPixels sourceCopy;
  // A single entry needs no copy, because its blur is complete before its blend writes to the
  // shared buffer. With separate input and output buffers the blends do not touch the input
  // either.
  if (nEntries > 1 && pixelBufferIn.pBuffer == pixelBufferOut.pBuffer) {
    // A channel count of zero or less is taken as 4, the count NewBlurMask uses as well.
    const int nChannels = pixelBufferIn.nChannelNumber > 0 ? pixelBufferIn.nChannelNumber : 4;
    // Elements in one packed row: 100 pixels of 4 channels give 400, even if the input's stride is
    // 416.
    const size_t nRow = static_cast<size_t>(pixelBufferIn.nWidth) * nChannels;
    sourceCopy.reset(new (std::nothrow) PIXEL[nRow * static_cast<size_t>(pixelBufferIn.nHeight)]);
    if (!sourceCopy) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] sourceCopy is nullptr!");
      return E_OUTOFMEMORY;
    }
    // Copied row by row because the input's rows may be padded. With the strides above, row 2 is
    // read from element 832 and written to element 800.
    for (int y = 0; y < pixelBufferIn.nHeight; ++y)
      std::memcpy(sourceCopy.get() + y * nRow, pixelBufferIn.pBuffer + static_cast<size_t>(y) * pixelBufferIn.nStride,
                  nRow * sizeof(PIXEL));
    // source began as a copy of the input's descriptor, so its size, depth and colour space still
    // hold. Pointer, stride and channel count must change together, or the packed rows would be
    // read at the wrong offsets. pixelBufferIn itself is left as it was.
    source.pBuffer = sourceCopy.get();
    source.nStride = static_cast<int>(nRow);
    source.nChannelNumber = nChannels;
  }

  for (size_t i = 0; i < nEntries; ++i) {
    // Wraps one element of the array as a single blur setting, so the loop can use the same helper
    // as CSetBlurMask.
    const CMaskBlurSetting entry(pMaskBlur->vecMaskBlurSetting[i]);
    hr = BlurAndBlend(m_pProcessor, source, pixelBufferOut, entry, blurMask, pMaskTaskData->pMaskArray[i],
                      pMaskTaskData->nImgWidth, pMaskTaskData->nImgHeight, "pMaskBlur->vecMaskBlurSetting[i]");
  }
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return hr;
}

// ---------------------------------------------------------------------------
// Lens blur through one mask

BlurMaskTaskData::~BlurMaskTaskData() {
  // The pixels may belong to the cache, in which case deleting them here would leave the cache
  // with a dangling pointer. The flag is set only where prepare allocated the buffer itself.
  if (bOwnsBlurMask) delete[] blurMask.pBuffer;
}

// Fills a BlurMaskTaskData with the image size, block position, masks and blurred copy that
// m_fnProcessTask needs later. The object is stored in *ppTaskData before the masks and the blur
// are made, so after a later failure the caller still holds a pointer it can pass to
// m_fnRelaseTaskData.
HRESULT CSetLensBlurMask::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                          const tagPixelBuffer& pixelBufferIn, BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(m_pDataCacheManager);
  _ChkPtrRtn_(m_pLinkInputData);
  const CMaskLensBlurSetting* pMaskBlurSetting = SettingOf<CMaskLensBlurSetting>(pTaskInfo);
  // A task of another class would be read as fields it does not have.
  if (!pMaskBlurSetting) return E_INVALIDARG;
  auto* pBlurMaskTaskData = new (std::nothrow) BlurMaskTaskData;
  *ppTaskData = pBlurMaskTaskData;
  if (!pBlurMaskTaskData) return E_OUTOFMEMORY;
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  ImageSize(source, pBlurMaskTaskData->nImgWidth, pBlurMaskTaskData->nImgHeight);
  pBlurMaskTaskData->nBlockIndex = source.nBlockIndex;
  const tagVxRECT curROI = BlockRectInImage(prepare);
  pBlurMaskTaskData->curROI = curROI;
  MaskData* pMaskData = m_pLinkInputData;
  HRESULT hr = m_fnPrepareMaskTaskData(prepare, pTaskInfo, pixelBufferIn, pMaskData, pBlurMaskTaskData);
  if (hr < 0)
    DebugMsg("[Assert] m_fnPrepareMaskTaskData( prepareInfo, pTaskInfo, pixelBufferIn, pMaskData, pBlurMaskTaskData "
             ") , Error! (No return) hr=%x",
             static_cast<unsigned>(hr));

  // A reference, so what is assigned below lands in the task data and outlives this call.
  tagPixelBuffer& blurMask = pBlurMaskTaskData->blurMask;
  // Starts as changed, so cached pixels are reused as they are only if this reads 0 after the
  // lookup.
  signed char bChanged = 1;
  // The static_cast checks nothing: it relies on entries stored under FUNCTION_SET_LENS_BLUR_MASK
  // being MaskBlurTaskCache objects.
  auto* pCache = static_cast<MaskBlurTaskCache*>(m_pDataCacheManager->GetCacheData(
      FUNCTION_SET_LENS_BLUR_MASK, pBlurMaskTaskData->nBlockIndex, curROI, nullptr, bChanged));
  // A cached copy of another size than the block would be written past.
  if (pCache && pCache->blurMask.pBuffer && pCache->blurMask.nWidth == pixelBufferIn.nWidth &&
      pCache->blurMask.nHeight == pixelBufferIn.nHeight && pCache->blurMask.nStride >= 4 * pixelBufferIn.nWidth) {
    // Copies the descriptor, not the pixels: the task data now points into the cache entry.
    // bOwnsBlurMask is deliberately not set on this path, and the entry must stay alive until the
    // blend has run.
    blurMask = pCache->blurMask;
    if (!bChanged) {
      DebugMsg("[DataCache][CacheHit] Get lens blur mask!");
      hr = S_OK;
    } else {
      // The entry has the right size but outdated content, so the blur is written straight into
      // the cache's own buffer, which refreshes the entry without a new allocation.
      hr = m_pProcessor->GetBlur(pixelBufferIn, *pMaskBlurSetting, blurMask, curROI, pBlurMaskTaskData->nImgWidth,
                                 pBlurMaskTaskData->nImgHeight);
      if (hr < 0) {
        DebugMsg("[Assert] m_pProcessor->GetBlur( pixelBufferIn, *pMaskBlurSetting, pBlurMaskTaskData->blurMask, "
                 "curROI, pBlurMaskTaskData->nImgWidth, pBlurMaskTaskData->nImgHeight ) , Error! (No return) hr=%x",
                 static_cast<unsigned>(hr));
        // A failed blur may have left the buffer partly written, so the entry is dropped before a
        // later lookup can take it for a hit. The descriptor is then cleared, because it pointed
        // at that entry's pixels.
        m_pDataCacheManager->DeleteCacheData(FUNCTION_SET_LENS_BLUR_MASK, pBlurMaskTaskData->nBlockIndex);
        blurMask = tagPixelBuffer();
      }
    }
  } else {
    // Reached with no cache entry, or with one whose buffer is missing or does not fit the block.
    // The new copy belongs to this task and is not put into the cache here.
    if ((hr = NewBlurMask(pixelBufferIn, blurMask, "pBlurMaskTaskData->blurMask")) < 0) return hr;
    // Set before GetBlur runs, so that if the blur fails and the function returns, deleting the
    // task data still frees the buffer.
    pBlurMaskTaskData->bOwnsBlurMask = true;
    hr = m_pProcessor->GetBlur(pixelBufferIn, *pMaskBlurSetting, blurMask, curROI, pBlurMaskTaskData->nImgWidth,
                               pBlurMaskTaskData->nImgHeight);
    if (hr < 0) {
      DebugMsg("[Assert] m_pProcessor->GetBlur( pixelBufferIn, *pMaskBlurSetting, pBlurMaskTaskData->blurMask, "
               "curROI, pBlurMaskTaskData->nImgWidth, pBlurMaskTaskData->nImgHeight ) , Error! hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
  }
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return hr;
}

// Does only the blend, since the blurred copy was made in m_fnPrepareTask. It therefore has to run
// after prepare and before m_fnRelaseTaskData, on the same task data.
HRESULT CSetLensBlurMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                          tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  const CMaskLensBlurSetting* pMaskBlur = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  HRESULT hr = OpenBlurCall(__PRETTY_FUNCTION__, m_pProcessor, pTaskInfo, pTaskData, pixelBufferIn, pMaskBlur,
                            pMaskTaskData);
  if (hr != S_OK) return hr;
  // OpenBlurCall hands back the base type MaskTaskData, while the blurred copy lives in the
  // derived BlurMaskTaskData. The checked cast gives null for any other type.
  auto* pBlurMaskTaskData = dynamic_cast<BlurMaskTaskData*>(pMaskTaskData);
  // Task data another processor made would be read as fields it does not have.
  if (!pBlurMaskTaskData) return E_INVALIDARG;
  tagBufferData mask = pMaskTaskData->pMaskArray[0];
  hr = m_pProcessor->ApplyBlur(pixelBufferIn, pixelBufferOut, pBlurMaskTaskData->blurMask, mask);
  if (hr < 0)
    DebugMsg("[Assert] m_pProcessor->ApplyBlur( pixelBufferIn, pixelBufferOut, pMaskTaskData->blurMask, mask ) , "
             "Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return hr;
}

// Ends the life of what m_fnPrepareTask created. The object is deleted through its base pointer,
// so the destructor has to stay virtual for ~BlurMaskTaskData to run and decide about the pixels.
HRESULT CSetLensBlurMask::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(m_pDataCacheManager);
  // The cache's pixels stay with the cache; a copy made without it goes
  // with the task data.
  delete pTaskData;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Sharpening and clarity through masks

namespace {

// A setting holding one entry per mask: the masked call's checks, then its
// entry count against the task's masks (else E_INVALIDARG).
template <class TSetting, class TEffect, class FCount>
HRESULT OpenPerMaskCall(const char* szName, TEffect* pEffect, const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                        const TSetting*& pSetting, MaskTaskData*& pMaskTaskData, FCount fnCount) {
  const HRESULT hr = OpenMaskedCall(szName, pEffect, pTaskInfo, pTaskData, pSetting, pMaskTaskData);
  if (hr != S_OK) return hr;
  // Unlike the mean blur, this wants an exact match: 3 entries with 2 masks fail, and so do 2
  // entries with 3 masks. Zero of both passes, so a caller that reads the first entry must test
  // for an empty setting itself.
  return pMaskTaskData->nMaskCount == static_cast<int>(fnCount(*pSetting)) ? S_OK : E_INVALIDARG;
}

// Failure is the sign bit, so the result is negative if either argument is, and 0 only if both are
// 0. The other bits merge: 0x80070057 and 0x8007000E give 0x8007005F, which equals neither, so
// test a combined result by sign and not against one error code.
HRESULT Or(HRESULT a, HRESULT b) { return static_cast<HRESULT>(static_cast<unsigned>(a) | static_cast<unsigned>(b)); }

// A template because the luma and mask planes and the two chroma planes are created by different
// functions. The fill counts elements, stride times height, so any padding is zeroed too, and
// pBuffer must not be null.
template <class TPlane>
void ZeroPlane(TPlane& plane) {
  std::fill_n(plane.pBuffer, static_cast<size_t>(plane.nStride) * static_cast<size_t>(plane.nHeight), 0);
}

}  // namespace

int CSetSharpnessMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOrOtherKind<CMaskSharpnessSettingArray>(
      m_pProcessor, pTaskInfo, [](const CMaskSharpnessSettingArray& s) {
        return CMaskSharpnessAdjuster::IsNoEffect(s.vecMaskSharpnessSetting);
      });
}

// The margin depends on the entries alone, so the image source is not used. A task with another
// kind of setting gives 0.
int CSetSharpnessMask::GetNeighborSize(const ImageSourceInfo&, const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(m_pProcessor, 0);
  _ChkPtrRtnEx_(pTaskInfo, 0);
  const CMaskSharpnessSettingArray* pSetting = SettingOf<CMaskSharpnessSettingArray>(pTaskInfo);
  return pSetting ? CMaskSharpnessAdjuster::GetNeighborSize(pSetting->vecMaskSharpnessSetting) : 0;
}

// Splits the block into one luma and two chroma planes, derives the sharpening data for a single
// radius, then writes the output from those planes for all masks in one call.
HRESULT CSetSharpnessMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                           tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  const CMaskSharpnessSettingArray* pMaskSharp = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  HRESULT hr = OpenPerMaskCall(__PRETTY_FUNCTION__, m_pProcessor, pTaskInfo, pTaskData, pMaskSharp, pMaskTaskData,
                               [](const CMaskSharpnessSettingArray& s) { return s.vecMaskSharpnessSetting.size(); });
  if (hr != S_OK) return hr;
  const std::vector<MaskSharpnessSetting>& settings = pMaskSharp->vecMaskSharpnessSetting;
  // The radius is the first entry's; a task with no entries has none to read.
  if (settings.empty()) return E_INVALIDARG;
  SharpnessData data;
  const int w = pixelBufferIn.nWidth, h = pixelBufferIn.nHeight;
  const int depth = pixelBufferIn.nColorDepth, boundary = pixelBufferIn.nChannelBoundary;
  // Or is an ordinary function, so all four allocations are attempted even if the first one fails.
  // The pointer test below decides whether the work goes ahead, and the combined status is what
  // the call returns if it does not.
  const HRESULT hrPlanes = Or(Or(CreatePixelBuffer(w, h, w, depth, boundary, data.LumaChannelBuf),
                                 CreateIntPixelBuffer(w, h, w, depth, boundary, data.ChromaChannel1Buf)),
                              Or(CreateIntPixelBuffer(w, h, w, depth, boundary, data.ChromaChannel2Buf),
                                 CreatePixelBuffer(w, h, w, depth, boundary, data.MaskBuffer)));
  if (data.LumaChannelBuf.pBuffer && data.ChromaChannel1Buf.pBuffer && data.ChromaChannel2Buf.pBuffer &&
      data.MaskBuffer.pBuffer) {
    ZeroPlane(data.LumaChannelBuf);
    ZeroPlane(data.ChromaChannel1Buf);
    ZeroPlane(data.ChromaChannel2Buf);
    ZeroPlane(data.MaskBuffer);
    // GetSharpnessData takes one radius for the whole block, so the first entry's value serves all
    // of them.
    const float fRadius = settings[0].fSharpnessRadius;
    DebugMsg("[CSetSharpnessMask] GetSharpnessData Radius: (%f)", static_cast<double>(fRadius));
    // Must run before the two steps below, since both branches write the output from the planes
    // filled here.
    hr = m_pProcessor->RGBToLumiColorSpace(pixelBufferIn, data.LumaChannelBuf, data.ChromaChannel1Buf,
                                           data.ChromaChannel2Buf);
    // Kept apart from hr because the choice below depends on this step alone; once ORed together,
    // the status no longer tells which step failed.
    const HRESULT hrBlur = m_pProcessor->GetSharpnessData(pixelBufferIn, fRadius, data);
    hr = Or(hr, hrBlur);
    // Without a blurred plane there is nothing to sharpen against: the block
    // gets the unsharpened conversion, and the ORed result the failure.
    if (hrBlur < 0)
      hr = Or(hr, m_pProcessor->LumiColorSpaceToRGB(data.LumaChannelBuf, data.ChromaChannel1Buf,
                                                    data.ChromaChannel2Buf, pixelBufferOut));
    else
      hr = Or(hr, m_pProcessor->AdjustMaskSharpness(pixelBufferOut, data, pMaskTaskData->pMaskArray, settings));
  } else {
    hr = hrPlanes;
  }
  // These planes are released with free, not with the delete[] used for blur masks, so OwnedPixels
  // must not hold them. free ignores null, so a partly failed allocation can take this path too. A
  // return added between the allocation and here would leak the planes.
  std::free(data.LumaChannelBuf.pBuffer);
  std::free(data.ChromaChannel1Buf.pBuffer);
  std::free(data.ChromaChannel2Buf.pBuffer);
  std::free(data.MaskBuffer.pBuffer);
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return hr;
}

int CSetClarityMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOrOtherKind<CMaskClaritySettingArray>(m_pProcessor, pTaskInfo, [](const CMaskClaritySettingArray& s) {
    return CMaskClarityAdjuster::IsNoEffect(s.vecMaskClaritySetting);
  });
}

// The margin follows from the image size and the processor alone, so the task is neither read nor
// checked for null.
int CSetClarityMask::GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo*) {
  _ChkPtrRtnEx_(m_pProcessor, 0);
  int nWidth = 0, nHeight = 0;
  ImageSize(source, nWidth, nHeight);
  return m_pProcessor->GetNeighborSize(nWidth, nHeight);
}

// Blurs the input once and uses that copy for every entry: the adjuster receives all masks and
// settings in a single call, where the mean blur loops over its entries.
HRESULT CSetClarityMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                         tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  const CMaskClaritySettingArray* pMaskClarity = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  HRESULT hr = OpenPerMaskCall(__PRETTY_FUNCTION__, m_pProcessor, pTaskInfo, pTaskData, pMaskClarity, pMaskTaskData,
                               [](const CMaskClaritySettingArray& s) { return s.vecMaskClaritySetting.size(); });
  if (hr != S_OK) return hr;
  tagPixelBuffer blurMask;
  if ((hr = NewBlurMask(pixelBufferIn, blurMask)) < 0) return hr;
  // Frees the blurred copy on return, after the adjuster below has finished reading it.
  const OwnedPixels owned(blurMask.pBuffer);
  hr = m_pProcessor->GetBlur(pixelBufferIn, pMaskTaskData->nImgWidth, pMaskTaskData->nImgHeight, blurMask);
  if (hr < 0)
    DebugMsg("[Assert] m_pProcessor->GetBlur( pixelBufferIn, pMaskTaskData->nImgWidth, pMaskTaskData->nImgHeight, "
             "blurMask ) , Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
  // Stricter than the log test above: a positive status from GetBlur also skips the adjustment and
  // is returned as it is, without a log line.
  if (hr == S_OK) {
    hr = m_pProcessor->AdjustMaskClarity_Fast(pixelBufferIn, pixelBufferOut, blurMask, pMaskTaskData->pMaskArray,
                                              pMaskClarity->vecMaskClaritySetting);
    if (hr < 0)
      DebugMsg("[Assert] m_pProcessor->AdjustMaskClarity_Fast( pixelBufferIn, pixelBufferOut, blurMask, "
               "pMaskTaskData->pMaskArray, pMaskClarity->vecMaskClaritySetting ) , Error! (No return) hr=%x",
               static_cast<unsigned>(hr));
  }
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return hr;
}

// ---------------------------------------------------------------------------
// Skin smoothing through one mask

HRESULT CSetSkinSmooth::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                        tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  const CSkinSmoothSetting* pSkinSmoothSetting = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  HRESULT hr = OpenMaskedCall(__PRETTY_FUNCTION__, m_pProcessor, pTaskInfo, pTaskData, pSkinSmoothSetting,
                              pMaskTaskData);
  if (hr != S_OK) return hr;
  // Without a mask there is nothing to smooth through; a count without an
  // array would be read through null.
  if (pMaskTaskData->nMaskCount < 1 || !pMaskTaskData->pMaskArray) return E_INVALIDARG;
  // Copies the descriptor of the first mask; any further masks are not used.
  const tagBufferData mask = pMaskTaskData->pMaskArray[0];
  hr = m_pProcessor->SkinSmooth(pixelBufferIn, pixelBufferOut, mask, *pSkinSmoothSetting, pMaskTaskData->nImgWidth,
                                pMaskTaskData->nImgHeight);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->SkinSmooth( pixelBufferIn, pixelBufferOut, mask, *pSkinSmoothSetting, "
             "pMaskTaskData->nImgWidth, pMaskTaskData->nImgHeight ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  // Any status from SkinSmooth that is not negative is reported as S_OK, whereas the other process
  // methods here pass a positive status on.
  return S_OK;
}
