/*
 * Sharpens picture blocks in a luminance plane, guided by statistics taken from the whole picture.
 * CInternalSharpnessInfo scans the source tile by tile into a shared record; CSetSharpness copies
 * that record, splits a block into one luma and two chroma planes, derives a blurred image and a
 * mask, and later applies them and writes the output. The scan has to come before the blocks are
 * prepared, since the copy takes whatever the record holds at that moment. mutexScan keeps copy
 * and scan apart. The blurred image and the mask may belong to the data cache, so ownership is
 * tracked apart from that of the other planes.
 */
#include "retouch/tasks/DetailProcessors.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "retouch/common/BufferUtility.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/tasks/TaskCaches.h"

namespace {

// Edge length in pixels of the square tiles the scan reads. It bounds the scan's working memory
// whatever the size of the picture.
constexpr int kScanBlock = 1024;

// The pointer is cleared after the release, so a second call on the same plane does nothing, as
// free accepts null.
template <class TPlane>
void FreePlane(TPlane& plane) {
  std::free(plane.pBuffer);
  plane.pBuffer = nullptr;
}

// A view of w x h at (dx, dy) of a prepared plane.
template <class TPlane>
TPlane PlaneView(const TPlane& plane, int64_t dx, int64_t dy, int w, int h) {
  // The view shares the plane's pixels and keeps its stride, so rows still step over the full
  // prepared width. With stride 100, dx 10 and dy 2 it starts at value 2 * 100 + 10 = 210. The
  // planes hold one value per pixel, so dx needs no channel factor. A plane without storage stays
  // null instead of getting an offset address.
  TPlane view = plane;
  view.nWidth = w;
  view.nHeight = h;
  if (plane.pBuffer) view.pBuffer = plane.pBuffer + dy * plane.nStride + dx;
  return view;
}

}  // namespace

// There are two flags because the two groups can have different owners: the luma and chroma planes
// are made for each prepared block, while the mask and the blurred image may be the cache's and
// must then outlive this record.
SharpnessTaskData::~SharpnessTaskData() {
  if (bOwnsPlanes) {
    FreePlane(sharpnessData.LumaChannelBuf);
    FreePlane(sharpnessData.ChromaChannel1Buf);
    FreePlane(sharpnessData.ChromaChannel2Buf);
  }
  if (bOwnsMaskAndImage) {
    FreePlane(sharpnessData.MaskBuffer);
    FreePlane(sharpnessData.ImageBuffer);
  }
}

// ---------------------------------------------------------------- sharpen

int CSetSharpness::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(pTaskInfo, 1);
  // A task of another class has no amount to read: it is dropped, not run.
  const CSharpenSetting* pSetting = SettingOf<CSharpenSetting>(pTaskInfo);
  // Negative amounts count as no effect, just like 0.
  return !pSetting || pSetting->m_Setting.nAmount <= 0 ? 1 : 0;
}

// Without a processor or a matching setting the margin is 0.
int CSetSharpness::GetNeighborSize(const ImageSourceInfo&, const CBaseTaskInfo* pTaskInfo) {
  const CSharpenSetting* pSetting = SettingOf<CSharpenSetting>(pTaskInfo);
  if (!m_pProcessor || !pSetting) return 0;
  return m_pProcessor->GetNeighborSize(*pSetting);
}

// Prepares one block in a fixed order: copy the statistics, split the colours, blur, find the
// edges, build the mask. Each step reads what an earlier one filled, and a cache hit ends the work
// after the split. Once the record is stored in *ppTaskData, an error return leaves it there; the
// caller still has to release it, and its destructor frees what the flags claim.
HRESULT CSetSharpness::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                       const tagPixelBuffer& input, BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", "CSetSharpness::m_fnPrepareTask", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(m_pLinkInputData);
  _ChkPtrRtn_(m_pDataCacheManager);
  // A task of another class would be read as a sharpening setting it is not.
  const CSharpenSetting* pSharpenSetting = SettingOf<CSharpenSetting>(pTaskInfo);
  if (!pSharpenSetting) return E_INVALIDARG;
  auto* pSharpnessTaskData = new (std::nothrow) SharpnessTaskData();
  *ppTaskData = pSharpnessTaskData;
  if (!pSharpnessTaskData) return E_OUTOFMEMORY;
  // Set before the first allocation, so that a failure halfway still frees the planes already
  // made.
  pSharpnessTaskData->bOwnsPlanes = true;
  // This is the origin that m_fnROI_ConvertTaskData later subtracts from the rectangle it is asked
  // for.
  pSharpnessTaskData->rectProcess = prepare.rectTask;
  {
    // A scan of another render may still be writing the record: the copy
    // would otherwise take half-counted statistics.
    std::lock_guard<std::mutex> lock(m_pLinkInputData->mutexScan);
    // With its own copy, the block can run the later steps without holding the lock, and they work
    // on the copy instead of the shared record.
    pSharpnessTaskData->sharpnessData.sharpnessInfo = m_pLinkInputData->sharpnessInfo;
  }
  SharpnessData& data = pSharpnessTaskData->sharpnessData;
  const int w = input.nWidth, h = input.nHeight;
  // The stride equals the width, so the planes are packed with one value per pixel. The pointers
  // are tested besides the results, because a success without storage would have the split write
  // through null.
  if (CreatePixelBuffer(w, h, w, input.nColorDepth, input.nChannelBoundary, data.LumaChannelBuf) < 0 ||
      CreateIntPixelBuffer(w, h, w, input.nColorDepth, input.nChannelBoundary, data.ChromaChannel1Buf) < 0 ||
      CreateIntPixelBuffer(w, h, w, input.nColorDepth, input.nChannelBoundary, data.ChromaChannel2Buf) < 0 ||
      !data.LumaChannelBuf.pBuffer || !data.ChromaChannel1Buf.pBuffer || !data.ChromaChannel2Buf.pBuffer)
    return E_OUTOFMEMORY;
  data.LumaChannelBuf.nChannelNumber = 1;
  // The colour split, the edge step and the final output have device variants; the blur, the mask
  // and the application of the sharpening use the same call in both modes.
  HRESULT hr = m_bOnDevice ? m_pProcessor->RGBToLumiColorSpace_OCL(input, data.LumaChannelBuf, data.ChromaChannel1Buf,
                                                                  data.ChromaChannel2Buf)
                           : m_pProcessor->RGBToLumiColorSpace(input, data.LumaChannelBuf, data.ChromaChannel1Buf,
                                                               data.ChromaChannel2Buf);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->%s( pixelBufferIn, "
             "pSharpnessTaskData->sharpnessData.LumaChannelBuf, pSharpnessTaskData->sharpnessData.ChromaChannel1Buf, "
             "pSharpnessTaskData->sharpnessData.ChromaChannel2Buf) , Error! hr=%x",
             m_bOnDevice ? "RGBToLumiColorSpace_OCL" : "RGBToLumiColorSpace", static_cast<unsigned>(hr));
    return hr;
  }
  // The flag starts at 1, so the planes are computed unless the cache clears it. Three cases
  // follow: a filled record is used as it is, a new record is computed into, and without a record
  // the block allocates planes of its own.
  signed char bNewData = 1;
  auto* pCache = dynamic_cast<SharpnessTaskCache*>(m_pDataCacheManager->GetCacheData(
      pTaskInfo->eFunctionID, prepare.imageSourceInfo.nBlockIndex, CacheRectOf(prepare, input), nullptr, bNewData));
  if (pCache) {
    // Only the descriptions of the planes are copied. bOwnsMaskAndImage is not raised on this
    // path, so the destructor leaves the pixels to the cache.
    data.MaskBuffer = pCache->sharpnessData.MaskBuffer;
    data.ImageBuffer = pCache->sharpnessData.ImageBuffer;
    // A hit saves the blur, edge and mask steps only; the luma and chroma planes were still made
    // afresh above, since they are not taken from the cache.
    if (!bNewData) {
      DebugMsg("[DataCache][CacheHit] Get Sharpness Data!");
      DebugMsg("INTERFACE: %s%s", "CSetSharpness::m_fnPrepareTask", "() end");
      return S_OK;
    }
  } else {
    data.MaskBuffer = input;
    // The assignment above was meant for the format fields but also brought the input's pointers.
    // They have to be cleared before the ownership flag is raised, or the destructor could free
    // the picture's own pixels.
    data.MaskBuffer.pBuffer = nullptr;
    data.MaskBuffer.pOclBuffer = nullptr;
    data.MaskBuffer.pSrcBuffer = nullptr;
    data.MaskBuffer.pOclMem = nullptr;
    data.MaskBuffer.pSrcOclMem = nullptr;
    data.MaskBuffer.nStride = w;
    data.MaskBuffer.nChannelNumber = 1;
    pSharpnessTaskData->bOwnsMaskAndImage = true;
    // One spare value each, so that an empty block's allocation is never
    // taken for a failed one.
    data.MaskBuffer.pBuffer = static_cast<PIXEL*>(std::malloc(sizeof(PIXEL) * (static_cast<size_t>(w) * h + 1)));
    // A 4 x 3 block asks for 13 values. An early return here is covered by the flag raised above,
    // and the same holds for the blurred image below.
    _ChkPtrRtnNoMemory_(pSharpnessTaskData->sharpnessData.MaskBuffer.pBuffer);
    data.ImageBuffer.nWidth = w;
    data.ImageBuffer.nHeight = h;
    data.ImageBuffer.nStride = w;
    data.ImageBuffer.nColorDepth = input.nColorDepth;
    data.ImageBuffer.nChannelBoundary = input.nChannelBoundary;
    // The cast on w makes the whole product size_t arithmetic, so a large block does not overflow
    // int.
    data.ImageBuffer.pBuffer = static_cast<int*>(std::malloc(sizeof(int) * (static_cast<size_t>(w) * h + 1)));
    _ChkPtrRtnNoMemory_(pSharpnessTaskData->sharpnessData.ImageBuffer.pBuffer);
  }

  // The luma plane stays as it was split, and the blur goes into the separate int plane; the
  // following steps need both.
  hr = m_pProcessor->GetBlurTenfold(data.LumaChannelBuf.pBuffer, data.ImageBuffer.pBuffer, w, h,
                                    data.LumaChannelBuf.nStride, pSharpenSetting->m_Setting.fRadius);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->GetBlurTenfold( pSharpnessTaskData->sharpnessData.LumaChannelBuf.pBuffer, "
             "pSharpnessTaskData->sharpnessData.ImageBuffer.pBuffer, pixelBufferIn.nWidth, pixelBufferIn.nHeight, "
             "pSharpnessTaskData->sharpnessData.LumaChannelBuf.nStride, pSharpenSetting->fRadius) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  // This has to follow the blur, as it receives the plane the blur filled, together with this
  // block's copy of the statistics.
  hr = m_bOnDevice ? m_pProcessor->GetNormalEdge_OCL(data.LumaChannelBuf, data.ImageBuffer, data.sharpnessInfo)
                   : m_pProcessor->GetNormalEdge(data.LumaChannelBuf, data.ImageBuffer, data.sharpnessInfo);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->%s( pSharpnessTaskData->sharpnessData.LumaChannelBuf, "
             "pSharpnessTaskData->sharpnessData.ImageBuffer, pSharpnessTaskData->sharpnessData.sharpnessInfo) , "
             "Error! hr=%x",
             m_bOnDevice ? "GetNormalEdge_OCL" : "GetNormalEdge", static_cast<unsigned>(hr));
    return hr;
  }
  // When the planes come from a cache record, the blur and the mask are written straight into it,
  // and a later hit reuses them.
  hr = m_pProcessor->GetSharpenessMask(data.LumaChannelBuf, data.ImageBuffer, data.MaskBuffer, *pSharpenSetting,
                                       data.sharpnessInfo);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->GetSharpenessMask( pSharpnessTaskData->sharpnessData.LumaChannelBuf, "
             "pSharpnessTaskData->sharpnessData.ImageBuffer, pSharpnessTaskData->sharpnessData.MaskBuffer, "
             "*pSharpenSetting, pSharpnessTaskData->sharpnessData.sharpnessInfo) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", "CSetSharpness::m_fnPrepareTask", "() end");
  return S_OK;
}

// Makes a view for a part of a prepared block without copying pixels. rect uses the same
// coordinates as rectProcess and has to lie inside it, as nothing is clamped: with a prepared left
// edge of 1000, a rect from 1010 to 1074 gives dx 10 and a width of 64.
HRESULT CSetSharpness::m_fnROI_ConvertTaskData(const tagVxRECT& rect, BaseTaskData* pTaskData,
                                               BaseTaskData** ppTaskDataROI) {
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(ppTaskDataROI);
  // Task data another processor made has no planes to view.
  auto* pPrepared = dynamic_cast<SharpnessTaskData*>(pTaskData);
  if (!pPrepared) return E_INVALIDARG;
  // The ownership flags are not raised for a view: the pixels stay with the prepared record or the
  // cache, so the prepared record has to outlive its views.
  auto* pTaskDataOut = new (std::nothrow) SharpnessTaskData();
  _ChkPtrRtnNoMemory_(pTaskDataOut);
  const SharpnessData& from = pPrepared->sharpnessData;
  SharpnessData& to = pTaskDataOut->sharpnessData;
  to.sharpnessInfo = from.sharpnessInfo;
  const int64_t dx = rect.left - pPrepared->rectProcess.left, dy = rect.top - pPrepared->rectProcess.top;
  const int w = static_cast<int>(rect.right - rect.left), h = static_cast<int>(rect.bottom - rect.top);
  to.LumaChannelBuf = PlaneView(from.LumaChannelBuf, dx, dy, w, h);
  to.ChromaChannel1Buf = PlaneView(from.ChromaChannel1Buf, dx, dy, w, h);
  to.ChromaChannel2Buf = PlaneView(from.ChromaChannel2Buf, dx, dy, w, h);
  to.MaskBuffer = PlaneView(from.MaskBuffer, dx, dy, w, h);
  to.ImageBuffer = PlaneView(from.ImageBuffer, dx, dy, w, h);
  // The view records its own origin, so that a further conversion of the view itself gets the
  // right offsets.
  pTaskDataOut->rectProcess = rect;
  *ppTaskDataROI = pTaskDataOut;
  return S_OK;
}

// Works in two steps on prepared planes. The sharpening result travels from the first to the
// second in the luma plane, the only buffer both calls receive, so their order cannot change.
HRESULT CSetSharpness::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                       tagPixelBuffer& input, tagPixelBuffer& output) {
  DebugMsg("INTERFACE: %s%s", "CSetSharpness::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  auto* pSharpnessTaskData = dynamic_cast<SharpnessTaskData*>(pTaskData);
  const CSharpenSetting* pSharpenSetting = SettingOf<CSharpenSetting>(pTaskInfo);
  // Task data of another processor or a task of another class would be read
  // as planes and a setting they are not.
  if (!pSharpnessTaskData || !pSharpenSetting) return E_INVALIDARG;
  SharpnessData& data = pSharpnessTaskData->sharpnessData;
  HRESULT hr = m_pProcessor->ApplySharpeness(data.LumaChannelBuf, data.ImageBuffer, data.MaskBuffer, input,
                                             *pSharpenSetting, data.sharpnessInfo);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->ApplySharpeness(pSharpnessTaskData->sharpnessData.LumaChannelBuf, "
             "pSharpnessTaskData->sharpnessData.ImageBuffer, pSharpnessTaskData->sharpnessData.MaskBuffer, "
             "pixelBufferIn, *pSharpenSetting, pSharpnessTaskData->sharpnessData.sharpnessInfo) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  // The sharpened luma is joined here with the chroma planes kept since the split, which the
  // sharpening step never receives.
  hr = m_bOnDevice ? m_pProcessor->GetSharpnessOutput_OCL(data.LumaChannelBuf, data.ChromaChannel1Buf,
                                                          data.ChromaChannel2Buf, output, *pSharpenSetting)
                   : m_pProcessor->GetSharpnessOutput(data.LumaChannelBuf, data.ChromaChannel1Buf,
                                                      data.ChromaChannel2Buf, output, *pSharpenSetting);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->%s(pSharpnessTaskData->sharpnessData.LumaChannelBuf, "
             "pSharpnessTaskData->sharpnessData.ChromaChannel1Buf, "
             "pSharpnessTaskData->sharpnessData.ChromaChannel2Buf, pixelBufferOut, *pSharpenSetting) , Error! hr=%x",
             m_bOnDevice ? "GetSharpnessOutput_OCL" : "GetSharpnessOutput", static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", "CSetSharpness::m_fnProcessTask", "() end");
  return S_OK;
}

// The task data know which buffers they own: the cache's stay with the
// cache, whether or not it is still switched on. So the release needs no
// cache manager, and a missing one does not leave the record leaked.
HRESULT CSetSharpness::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  _ChkPtrRtn_(pTaskData);
  delete pTaskData;
  return S_OK;
}

// ---------------------------------------------------------------- analysis

int CInternalSharpnessInfo::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  // Without a record to fill there is nothing to scan for, so the task is reported as having no
  // effect.
  _ChkPtrRtnEx_(m_pLinkOutputData, 1);
  _ChkPtrRtnEx_(pTaskInfo, 1);
  // A task of another class has no amount to read: it is dropped, not run.
  const CSharpenSetting* pSetting = SettingOf<CSharpenSetting>(pTaskInfo);
  if (!pSetting || pSetting->m_Setting.nAmount <= 0) return 1;
  // Statistics that are already counted make the scan needless. m_fnPrepareTask tests the flag
  // again under the lock, for scans that were let through at the same time.
  return m_pLinkOutputData->bReady ? 1 : 0;
}

// Does the whole analysis in the prepare step. The block input and the task data pointer are
// unused: the tiles are read from the source itself, and the result goes into the shared record.
HRESULT CInternalSharpnessInfo::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                                const tagPixelBuffer&, BaseTaskData**) {
  DebugMsg("INTERFACE: %s%s", "CInternalSharpnessInfo::m_fnPrepareTask", "() entry");
  _ChkPtrRtn_(m_pLinkOutputData);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  // A task of another class has no radius to scan with.
  const CSharpenSetting* pSetting = SettingOf<CSharpenSetting>(pTaskInfo);
  if (!pSetting) return E_INVALIDARG;
  SharpnessInfoData* pSharpnessInfoData = m_pLinkOutputData;
  // Held for the whole scan, so that a block copying the statistics waits for the end of it, and a
  // second scan waits instead of counting into the same record.
  std::lock_guard<std::mutex> lock(pSharpnessInfoData->mutexScan);
  // A scan that waited for another finds the record counted already.
  if (pSharpnessInfoData->bReady) return S_OK;
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  const bool bChunk = source.bUseChunk;
  const int W = bChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  const int H = bChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  const int nDepth = bChunk ? source.bufferDataChunk.nColorDepth : source.bufferData.nColorDepth;
  const int nBoundary = bChunk ? source.bufferDataChunk.nChannelBoundary : source.bufferData.nChannelBoundary;
  // Dividing as double and rounding up keeps the partial tile at the edge: a width of 2500 gives
  // 2.44 and so 3 tiles, where integer division would give 2 and drop the last 452 columns. An
  // exact 2048 gives 2. An empty picture gives no tiles, and the loops do not run.
  const int nx = static_cast<int>(std::ceil(W / static_cast<double>(kScanBlock)));
  const int ny = static_cast<int>(std::ceil(H / static_cast<double>(kScanBlock)));
  tagPixelBuffer pixelBufferBlock;
  // One buffer of four values per pixel serves the tiles in turn. It is freed by hand, so a return
  // added below has to free it first.
  HRESULT hr = CreatePixelBuffer(kScanBlock, kScanBlock, kScanBlock * 4, nDepth, nBoundary, pixelBufferBlock);
  // A buffer function that answers success without storage would have the
  // blocks copied through null.
  if (hr < 0 || !pixelBufferBlock.pBuffer) {
    DebugMsg("[Assert] CreatePixelBuffer( nBlockWidth, nBlockHeight, nBlockStride, nBlockColorDepth, "
             "nBlockChannelBoundary, pixelBufferBlock%s ) , Error! hr=%x",
             m_bOnDevice ? ", TRUE" : "", static_cast<unsigned>(hr));
    return hr < 0 ? hr : E_OUTOFMEMORY;
  }
  // The scan blurs with fMidRadius, whereas the preparation of a block blurs with fRadius.
  const float fRadius = pSetting->m_Setting.fMidRadius;
  CColorTransform transform;
  hr = S_OK;
  for (int by = 0; by < ny; ++by) {
    for (int bx = 0; bx < nx; ++bx) {
      const int x = bx * kScanBlock, y = by * kScanBlock;
      // The last column and row take what is left: for a width of 2500, tile 2 starts at 2048 and
      // is 2500 - 2048 = 452 wide. Inner tiles have the full 1024.
      const int w = bx == nx - 1 ? W - x : kScanBlock, h = by == ny - 1 ? H - y : kScanBlock;
      // The right and bottom edges are exclusive, so neighbouring tiles meet without overlap and
      // no pixel is counted twice.
      tagWinRect rectROI{x, y, x + w, y + h};
      hr = bChunk ? ROIBufferDataChunkPixelBuffer_Transform(source.bufferDataChunk, pixelBufferBlock, rectROI)
                  : ROIBufferDataPixelBuffer_Transform(source.bufferData, pixelBufferBlock, rectROI);
      if (hr < 0) {
        DebugMsg(bChunk ? "[Assert] ROIBufferDataChunkPixelBuffer_Transform( "
                          "prepareInfo.imageSourceInfo.bufferDataChunk, pixelBufferBlock, rectROI ) , Error! (No "
                          "return) hr=%x"
                        : "[Assert] ROIBufferDataPixelBuffer_Transform( prepareInfo.imageSourceInfo.bufferData, "
                          "pixelBufferBlock, rectROI ) , Error! (No return) hr=%x",
                 static_cast<unsigned>(hr));
        // The planes of this tile do not exist yet, so the tile buffer is all there is to free.
        std::free(pixelBufferBlock.pBuffer);
        return hr;
      }
      // The tile comes straight from the source, so it is brought into ROMM RGB before the split
      // into luma and chroma.
      transform.DoTransform(pixelBufferBlock, ROMMRGB_SPACE, false);
      tagPixelBuffer luma;
      tagIntPixelBuffer chroma1, chroma2, image;
      const int d = pixelBufferBlock.nColorDepth, b = pixelBufferBlock.nChannelBoundary;
      // The planes are made anew for each tile, because tiles at the right and bottom edges can be
      // smaller. Their pointers are tested together below.
      CreatePixelBuffer(w, h, w, d, b, luma);
      CreateIntPixelBuffer(w, h, w, d, b, chroma1);
      CreateIntPixelBuffer(w, h, w, d, b, chroma2);
      CreateIntPixelBuffer(w, h, w, d, b, image);
      if (!luma.pBuffer || !chroma1.pBuffer || !chroma2.pBuffer || !image.pBuffer) {
        // Planes that were not made are null, which free accepts, so one line serves whichever
        // allocation failed.
        FreePlane(luma), FreePlane(chroma1), FreePlane(chroma2), FreePlane(image);
        std::free(pixelBufferBlock.pBuffer);
        return E_OUTOFMEMORY;
      }
      luma.nChannelNumber = 1;
      // The split fills three planes, but the statistics need only the luma; the chroma planes are
      // freed without being read here.
      hr = m_bOnDevice ? m_pProcessor->RGBToLumiColorSpace_OCL(pixelBufferBlock, luma, chroma1, chroma2)
                       : m_pProcessor->RGBToLumiColorSpace(pixelBufferBlock, luma, chroma1, chroma2);
      if (hr < 0) {
        DebugMsg("[Assert] m_pProcessor->%s( pixelBufferBlock, pixelBufferLuma, "
                 "pixelBufferChroma1, pixelBufferChroma2 ) , Error! (No return) hr=%x",
                 m_bOnDevice ? "RGBToLumiColorSpace_OCL" : "RGBToLumiColorSpace", static_cast<unsigned>(hr));
      } else {
        // Each step runs only if the one before it succeeded. A failure is logged and falls
        // through to the common release of the planes instead of returning from here.
        hr = m_pProcessor->GetBlurTenfold(luma.pBuffer, image.pBuffer, luma.nWidth, luma.nHeight, luma.nStride,
                                          fRadius);
        if (hr < 0) {
          DebugMsg("[Assert] m_pProcessor->GetBlurTenfold( pixelBufferLuma.pBuffer, intBufferImage.pBuffer, "
                   "pixelBufferLuma.nWidth, pixelBufferLuma.nHeight, pixelBufferLuma.nStride, fRadius ) , Error! "
                   "(No return) hr=%x",
                   static_cast<unsigned>(hr));
        } else {
          // The tiles pass the same shared record in turn, so the statistics build up in place
          // while the lock is held.
          hr = m_bOnDevice ? m_pProcessor->GetSharpenessInfo_OCL(luma, image, pSharpnessInfoData->sharpnessInfo)
                           : m_pProcessor->GetSharpenessInfo(luma, image, pSharpnessInfoData->sharpnessInfo);
          if (hr < 0)
            DebugMsg("[Assert] m_pProcessor->%s( pixelBufferLuma, intBufferImage, "
                     "pSharpnessInfoData->sharpnessInfo ) , Error! (No return) hr=%x",
                     m_bOnDevice ? "GetSharpenessInfo_OCL" : "GetSharpenessInfo", static_cast<unsigned>(hr));
        }
      }
      pSharpnessInfoData->bReady = true;
      FreePlane(luma), FreePlane(chroma1), FreePlane(chroma2), FreePlane(image);
    }
    if (hr < 0) break;
  }
  // Both the full walk and the early break arrive here, so the tile buffer is released once on
  // either path.
  std::free(pixelBufferBlock.pBuffer);
  DebugMsg("INTERFACE: %s%s", "CInternalSharpnessInfo::m_fnPrepareTask", "() end");
  return hr;
}
