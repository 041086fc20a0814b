/*
 * Runs the local retouching tasks: spot removal, pasting of generated spots and objects, red eye
 * and brush points. Spot removal and red eye gather what they need from the picture in the prepare
 * step, and the process step then works per block from that task data. The two paste tasks walk a
 * patch list and copy in the part of each patch that meets the block. Coordinates change frame
 * along the way, from picture to block, region or patch, and the convert methods shift a copy of
 * the setting for this. Rectangles are half open, with right and bottom outside.
 */
#include "retouch/tasks/LocalProcessors.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "retouch/common/BufferUtility.h"
#include "retouch/tasks/TaskCaches.h"

namespace {

// The spelling of the extended reads in the failure lines.
constexpr bool TRUE = true;

// Counts values, not bytes or pixels. Zero or a negative count still allocates one value, so a
// null result means that memory ran out and not that the region was empty. The memory comes from
// calloc and must go back through free.
PIXEL* Zeroed(int n) { return static_cast<PIXEL*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(PIXEL))); }

}  // namespace

// ---------------------------------------------------------------------------
// One spot

int CSetSpotRemove::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(pTaskInfo, 1);
  // A task that yields no spot setting counts as having no effect. A radius of 0 with a feather
  // above 0 still runs, because both must be zero to skip.
  const auto* pSetting = SettingOf<CSpotRemoveSetting>(pTaskInfo);
  if (!pSetting) return 1;
  return pSetting->m_Setting.nRadius == 0 && pSetting->m_Setting.nFeather == 0 ? 1 : 0;
}

HRESULT CSetSpotRemove::m_fnROI_ConvertTaskInfo(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                                CBaseTaskInfo*& pOut) {
  _ChkPtrRtn_(pTaskInfo);
  // The copy is stored in pOut before its type is checked, so the caller has it to release even
  // when the check below fails.
  pOut = pTaskInfo->DeepCopy();
  auto* pTaskInfoROI = dynamic_cast<CSpotRemoveSetting*>(pOut);
  _ChkPtrRtn_(pTaskInfoROI);
  // Moves the destination alone. The process step takes its source pixels from the prepared
  // buffer, so the source point needs no shift for it. A destination X of 500 in a region that
  // starts at 480 becomes 20.
  pTaskInfoROI->m_Setting.nDstX -= static_cast<int>(rect.left);
  pTaskInfoROI->m_Setting.nDstY -= static_cast<int>(rect.top);
  return S_OK;
}

HRESULT CSetSpotRemove::m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo* pTaskInfo,
                                        const tagPixelBuffer& pixelBufferIn, BaseTaskData** ppTaskData) {
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  const auto* pSetting = SettingOf<CSpotRemoveSetting>(pTaskInfo);
  _ChkPtrRtn_(pSetting);
  const tagSpotRemoveSetting* pSpotRemoveSetting = &pSetting->m_Setting;
  const tagSpotRemoveSetting& s = *pSpotRemoveSetting;
  // Checked before anything is allocated, so an unknown style leaves *ppTaskData untouched.
  if (s.nStyle != SPOT_CLONE && s.nStyle != SPOT_HEAL) return E_INVALIDARG;
  auto* pSpotRemoveTaskData = new (std::nothrow) SpotRemoveTaskData;
  *ppTaskData = pSpotRemoveTaskData;
  if (!pSpotRemoveTaskData) return E_OUTOFMEMORY;
  // Cloning needs the source pixels alone. Healing below needs three buffers: the extended source,
  // the extended target and the mask.
  if (s.nStyle == SPOT_CLONE) {
    int nProcessMemSize = 0;
    _ChkHrRtn_(m_pProcessor->GetProcessMemSize(*pSpotRemoveSetting, nProcessMemSize));
    // Stored in the task data at once, so when a later step fails the buffer is still reached by
    // m_fnRelaseTaskData. The healing buffers follow the same pattern.
    pSpotRemoveTaskData->pSpotSrc = Zeroed(nProcessMemSize);
    _ChkPtrRtnNoMemory_(pSpotRemoveTaskData->pSpotSrc);
    _ChkHrRtn_(m_pProcessor->GetSpot(pixelBufferIn, *pSpotRemoveSetting, pSpotRemoveSetting->nSrcX, pSpotRemoveSetting->nSrcY, pSpotRemoveTaskData->pSpotSrc));
    return S_OK;
  }
  // Source and target share the extended size since they are solved against each other, while the
  // mask has a size of its own.
  int nExtendMemSize = 0, nMaskMemSize = 0;
  _ChkHrRtn_(m_pProcessor->GetExtendMemSize(*pSpotRemoveSetting, nExtendMemSize));
  _ChkHrRtn_(m_pProcessor->GetMaskMemSize(*pSpotRemoveSetting, nMaskMemSize));
  pSpotRemoveTaskData->pSpotSrc = Zeroed(nExtendMemSize);
  _ChkPtrRtnNoMemory_(pSpotRemoveTaskData->pSpotSrc);
  pSpotRemoveTaskData->pHealTar = Zeroed(nExtendMemSize);
  _ChkPtrRtnNoMemory_(pSpotRemoveTaskData->pHealTar);
  pSpotRemoveTaskData->pHealMask = Zeroed(nMaskMemSize);
  _ChkPtrRtnNoMemory_(pSpotRemoveTaskData->pHealMask);
  // Source and target are both read from the input here, before any block writes its output, so
  // the result does not depend on the order in which blocks run.
  _ChkHrRtn_(m_pProcessor->GetHealSrcSpot(pixelBufferIn, pixelBufferIn, *pSpotRemoveSetting, pSpotRemoveTaskData->pSpotSrc, TRUE));
  _ChkHrRtn_(m_pProcessor->GetSpot(pixelBufferIn, *pSpotRemoveSetting, pSpotRemoveSetting->nDstX, pSpotRemoveSetting->nDstY, pSpotRemoveTaskData->pHealTar, TRUE));
  _ChkHrRtn_(m_pProcessor->GenerateHealMask(*pSpotRemoveSetting, pSpotRemoveTaskData->pHealMask, pixelBufferIn.nWidth, pixelBufferIn.nHeight, pixelBufferIn.nWidth, pixelBufferIn.nHeight ));
  return S_OK;
}

HRESULT CSetSpotRemove::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer&,
                                        tagPixelBuffer& pixelBufferOut) {
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pTaskData);
  const auto* pSetting = SettingOf<CSpotRemoveSetting>(pTaskInfo);
  _ChkPtrRtn_(pSetting);
  const tagSpotRemoveSetting* pSpotRemoveSetting = &pSetting->m_Setting;
  // Task data of another kind is refused, as it has none of the prepared buffers.
  auto* pSpotRemoveTaskData = dynamic_cast<SpotRemoveTaskData*>(pTaskData);
  _ChkPtrRtn_(pSpotRemoveTaskData);
  const tagSpotRemoveSetting& s = *pSpotRemoveSetting;
  DebugMsg("[SpotRemove] src: (%d, %d) dst: (%d, %d) radius: (%d) style: (%d) opacity: (%d) feather: (%d)", s.nSrcX,
           s.nSrcY, s.nDstX, s.nDstY, s.nRadius, s.nStyle, s.nOpacity, s.nFeather);
  const PIXEL* pSpotSrc = pSpotRemoveTaskData->pSpotSrc;
  PIXEL* pHealTar = pSpotRemoveTaskData->pHealTar;
  const PIXEL* pHealMask = pSpotRemoveTaskData->pHealMask;
  if (s.nStyle == SPOT_CLONE) {
    _ChkHrRtn_(m_pProcessor->Clone(pixelBufferOut, pSpotRemoveTaskData->pSpotSrc, *pSpotRemoveSetting));
    return S_OK;
  }
  if (s.nStyle != SPOT_HEAL) return E_INVALIDARG;
  // Each block heals from its own copy of the prepared target: the solve
  // writes it, and blocks run at once.
  int nExtendMemSize = 0;
  // The copy below reads this many values from the prepared target, so the setting must give the
  // same size here as it did in m_fnPrepareTask. Anything added to the convert step must leave the
  // fields behind that size alone.
  _ChkHrRtn_(m_pProcessor->GetExtendMemSize(*pSpotRemoveSetting, nExtendMemSize));
  PIXEL* pOwnTar = Zeroed(nExtendMemSize);
  _ChkPtrRtnNoMemory_(pOwnTar);
  if (pHealTar) std::copy(pHealTar, pHealTar + nExtendMemSize, pOwnTar);
  // Without a prepared target Heal is given null and not the zeroed copy, so it can tell a missing
  // target from a black one.
  const HRESULT hr = m_pProcessor->Heal(pixelBufferOut, pSpotSrc, pHealTar ? pOwnTar : nullptr, pHealMask, *pSpotRemoveSetting);
  // Freed before the result is looked at, so a failed heal does not leak the copy.
  std::free(pOwnTar);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->Heal(pixelBufferOut, pSpotSrc, pHealTar, pHealMask, *pSpotRemoveSetting) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  return S_OK;
}

HRESULT CSetSpotRemove::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  // A null pointer or another kind of task data skips the frees and goes on to the delete, which
  // accepts null. The three buffers came from calloc, hence free and not delete.
  if (auto* p = dynamic_cast<SpotRemoveTaskData*>(pTaskData)) {
    std::free(p->pSpotSrc);
    std::free(p->pHealTar);
    std::free(p->pHealMask);
    p->pSpotSrc = p->pHealTar = p->pHealMask = nullptr;
  }
  delete pTaskData;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Generated spots

HRESULT CSetApplySpot::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer&,
                                       tagPixelBuffer& output) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetApplySpot::m_fnProcessTask()", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pTaskData);
  const auto* pData = dynamic_cast<const ApplySpotTaskData*>(pTaskData);
  _ChkPtrRtn_(pData);
  // The patches come from the linked source and not from the task data, which holds just the
  // block's rectangle and the picture's size.
  const CSpotPatchSource* pSpotDataCache = m_pPatches;
  _ChkPtrRtn_(pSpotDataCache);
  const tagVxRECT& B = pData->rectBlock;
  const int n = pSpotDataCache->GetSpotCount();
  // Patches are pasted in index order, so where two overlap the later one is applied over the
  // result of the earlier one.
  for (int i = 0; i < n; ++i) {
    tagSpotRemoveSetting s;
    tagPixelBuffer patch;
    tagVxRECT stored;
    // A spot whose patch cannot be had is passed over, and the rest are still applied.
    if (pSpotDataCache->GetSpotPatch(i, s, patch, stored) < 0) continue;
    tagVxRECT src, D;
    m_pProcessor->SpotSettingToVxRECT(s, src, D);
    // The destination is cut to the picture first, and offsets into the patch are counted from
    // this cut corner. If the spot reaches 5 pixels past the left edge, patch column 0 stands for
    // picture column 0 and not -5.
    D.left = std::max<int64_t>(D.left, 0);
    D.top = std::max<int64_t>(D.top, 0);
    D.right = std::min<int64_t>(D.right, pData->nSrcWidth);
    D.bottom = std::min<int64_t>(D.bottom, pData->nSrcHeight);
    // Equality means that the two merely touch, which is no overlap with half-open bounds. Past
    // this test the intersection has at least one pixel in both directions.
    if (D.left >= B.right || B.left >= D.right || D.top >= B.bottom || B.top >= D.bottom) continue;
    const tagVxRECT I{std::max(B.left, D.left), std::max(B.top, D.top), std::min(B.right, D.right),
                      std::min(B.bottom, D.bottom)};
    DebugMsg("[CSetApplySpot] apply spot(%d) intersectROI(%d, %d, %d, %d)", i, static_cast<int>(I.left),
             static_cast<int>(I.top), static_cast<int>(I.right), static_cast<int>(I.bottom));
    // The setting's centre is made relative to the intersection's corner, not to the block's, so
    // it matches neither of the two rectangles below. A centre at 520 with an intersection from
    // 500 becomes 20.
    s.nDstX -= static_cast<int>(I.left);
    s.nDstY -= static_cast<int>(I.top);
    // The same pixels are expressed in two frames, so both rectangles have equal size. For a block
    // from 512 to 1024 and a spot from 500 to 540, the intersection is 512 to 540, which is 0 to
    // 28 in the block and 12 to 40 in the patch.
    const tagVxRECT inBlock{I.left - B.left, I.top - B.top, I.right - B.left, I.bottom - B.top};
    const tagVxRECT inPatch{I.left - D.left, I.top - D.top, I.right - D.left, I.bottom - D.top};
    m_pProcessor->PasteSpotBuffer(output, patch, s, inBlock, inPatch);
  }
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetApplySpot::m_fnProcessTask()", "() end");
  return S_OK;
}

// ---------------------------------------------------------------------------
// Generated objects

HRESULT CSetApplyObject::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer&,
                                         tagPixelBuffer& output) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetApplyObject::m_fnProcessTask()", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pTaskData);
  const auto* pData = dynamic_cast<const ApplyObjectTaskData*>(pTaskData);
  _ChkPtrRtn_(pData);
  // The image's cache manager answers for the list it keeps now; the link
  // made with the processor serves where there is no manager.
  const CObjectPatchSource* pObjectDataCache = m_pDataCacheManager ? m_pDataCacheManager->GetObjectPatches() : nullptr;
  // Also taken when a manager exists but answers with no list.
  if (!pObjectDataCache) pObjectDataCache = m_pPatches;
  _ChkPtrRtn_(pObjectDataCache);
  const tagVxRECT& B = pData->rectBlock;
  const int n = pObjectDataCache->GetObjectCount();
  // A paste that failed leaves its part of the block unpasted: the others
  // still are, and the block answers the first failure.
  HRESULT hr = S_OK;
  for (int i = 0; i < n; ++i) {
    int nMode = 0;
    tagVxRECT select, shift;
    tagPixelBuffer planes[3];
    // An object without a usable patch is passed over and does not count as a failure, unlike a
    // paste that fails below.
    if (pObjectDataCache->GetObjectPatch(i, nMode, select, shift, planes) < 0) continue;
    // The place of the result follows from the mode, the selection and the shift together, so the
    // selection rectangle alone must not be used for the overlap test.
    tagVxRECT R = ObjectResultRect(nMode, select, shift);
    R.left = std::max<int64_t>(R.left, 0);
    R.right = std::min<int64_t>(R.right, pData->nSrcWidth);
    R.top = std::max<int64_t>(R.top, 0);
    R.bottom = std::min<int64_t>(R.bottom, pData->nSrcHeight);
    if (R.left >= B.right || B.left >= R.right || R.top >= B.bottom || B.top >= R.bottom) continue;
    const tagVxRECT I{std::max(B.left, R.left), std::max(B.top, R.top), std::min(B.right, R.right),
                      std::min(B.bottom, R.bottom)};
    DebugMsg("[CSetApplyObject] apply Object(%d) intersectROI(%d, %d, %d, %d)", i, static_cast<int>(I.left),
             static_cast<int>(I.top), static_cast<int>(I.right), static_cast<int>(I.bottom));
    const tagVxRECT inBlock{I.left - B.left, I.top - B.top, I.right - B.left, I.bottom - B.top};
    // Counted from the result rectangle after it was cut to the picture, so the planes are
    // addressed from that cut corner.
    const tagVxRECT inResult{I.left - R.left, I.top - R.top, I.right - R.left, I.bottom - R.top};
    const HRESULT hrPaste = m_pProcessor->PasteObjectBuffer(output, planes, inBlock, inResult);
    // Keeps the first error while the loop goes on. With results of success, failure A and failure
    // B, the block answers A.
    if (hrPaste < 0 && hr >= 0) hr = hrPaste;
  }
  if (hr >= 0) DebugMsg("INTERFACE: %s%s", "HRESULT CSetApplyObject::m_fnProcessTask()", "() end");
  return hr;
}

// ---------------------------------------------------------------------------
// Red eye

HRESULT CSetRedeyeRecovery::m_fnCentreMovedBy(int64_t nLeft, int64_t nTop, const CBaseTaskInfo* pTaskInfo,
                                              CBaseTaskInfo*& pOut) {
  // Shared by the region and the block conversion, which differ just in the corner they pass. The
  // centre is shifted in a deep copy, so the caller's setting keeps its picture coordinates and
  // can be converted again for the next block.
  _ChkPtrRtn_(pTaskInfo);
  pOut = pTaskInfo->DeepCopy();
  auto* pTaskInfoOut = dynamic_cast<CRedEyeRecoverySetting*>(pOut);
  _ChkPtrRtn_(pTaskInfoOut);
  pTaskInfoOut->m_Setting.nCx -= static_cast<int>(nLeft);
  pTaskInfoOut->m_Setting.nCy -= static_cast<int>(nTop);
  return S_OK;
}

HRESULT CSetRedeyeRecovery::m_fnROI_ConvertTaskInfo(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                                    CBaseTaskInfo*& pOut) {
  return m_fnCentreMovedBy(rect.left, rect.top, pTaskInfo, pOut);
}

// The whole-buffer run covers the group's input, whose corner is its place
// in the picture.
HRESULT CSetRedeyeRecovery::m_fnBlock_ConvertTaskInfo(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo,
                                                      CBaseTaskInfo*& pOut) {
  return m_fnCentreMovedBy(source.rectGroupInput.left, source.rectGroupInput.top, pTaskInfo, pOut);
}

HRESULT CSetRedeyeRecovery::m_fnPrepareTask(const PrepareInfo& prepareInfo, const CBaseTaskInfo* pTaskInfo,
                                            const tagPixelBuffer&, BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetRedeyeRecovery::m_fnPrepareTask()", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  const auto* pSetting = SettingOf<CRedEyeRecoverySetting>(pTaskInfo);
  _ChkPtrRtn_(pSetting);
  auto* pRedeyeTaskData = new (std::nothrow) RedeyeTaskData;
  *ppTaskData = pRedeyeTaskData;
  if (!pRedeyeTaskData) return E_OUTOFMEMORY;
  // The radius decides how large the measured region is. At 0 there is nothing to measure, and the
  // task data goes back as it was constructed, with success.
  const int r = m_pProcessor->GetInnerRadiusSize(*pSetting);
  if (r == 0) {
    DebugMsg("INTERFACE: %s%s", "HRESULT CSetRedeyeRecovery::m_fnPrepareTask()", "() end");
    return S_OK;
  }
  const ImageSourceInfo& source = prepareInfo.imageSourceInfo;
  // The picture arrives either in chunks or as one buffer. Size and read function must be picked
  // by the same flag, or the region would be cut to the wrong bounds.
  const bool bChunk = source.bUseChunk;
  const int64_t W = bChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  const int64_t H = bChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  const tagRedEyeRecoverySetting& s = pSetting->m_Setting;
  // Widened to 64 bits before the radius is applied, then cut to the picture. A centre at X 10
  // with radius 15 gives 0 to 25. A centre 30 pixels past the right edge with radius 20 gives W on
  // both sides, an empty region.
  const tagWinRect rectROI{std::clamp<int64_t>(int64_t{s.nCx} - r, 0, W), std::clamp<int64_t>(int64_t{s.nCy} - r, 0, H),
                           std::clamp<int64_t>(int64_t{s.nCx} + r, 0, W), std::clamp<int64_t>(int64_t{s.nCy} + r, 0, H)};
  // The region's pixels live only for the measure, whatever its outcome.
  const int64_t nValues = (rectROI.right - rectROI.left) * (rectROI.bottom - rectROI.top) * 4;
  std::unique_ptr<PIXEL, void (*)(void*)> pixels(Zeroed(static_cast<int>(nValues)), &std::free);
  tagPixelBuffer pixelBufferROI;
  pixelBufferROI.pBuffer = pixels.get();
  _ChkPtrRtnNoMemory_(pixelBufferROI.pBuffer);
  const HRESULT hrRead = bChunk ? ROIBufferDataChunkPixelBuffer_Transform(source.bufferDataChunk, pixelBufferROI, rectROI)
                                : ROIBufferDataPixelBuffer_Transform(source.bufferData, pixelBufferROI, rectROI);
  if (hrRead < 0) {
    DebugMsg(bChunk ? "[Assert] ROIBufferDataChunkPixelBuffer_Transform( prepareInfo.imageSourceInfo.bufferDataChunk, "
                      "pixelBufferROI, rectROI ) , Error! hr=%x"
                    : "[Assert] ROIBufferDataPixelBuffer_Transform( prepareInfo.imageSourceInfo.bufferData, "
                      "pixelBufferROI, rectROI ) , Error! hr=%x",
             static_cast<unsigned>(hrRead));
    return hrRead;
  }
  // The measure gets a setting kept in the task data, so the caller's own stays unchanged and the
  // result outlives this call.
  CRedEyeRecoverySetting& measured = pRedeyeTaskData->redEyeRecoverySetting;
  measured.eEffectVersion = pSetting->eEffectVersion;
  measured.m_Setting = s;
  measured.m_Setting.nCx = r;
  measured.m_Setting.nCy = r;
  _ChkHrRtn_(m_pProcessor->RedEyeRecoveryInfo(pixelBufferROI, pixelBufferROI, pRedeyeTaskData->redEyeRecoverySetting));
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetRedeyeRecovery::m_fnPrepareTask()", "() end");
  return S_OK;
}

HRESULT CSetRedeyeRecovery::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                            tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetRedeyeRecovery::m_fnProcessTask()", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pTaskData);
  const auto* pSetting = SettingOf<CRedEyeRecoverySetting>(pTaskInfo);
  _ChkPtrRtn_(pSetting);
  const auto* pRedeyeTaskData = dynamic_cast<const RedeyeTaskData*>(pTaskData);
  _ChkPtrRtn_(pRedeyeTaskData);
  // A setting of this call's own: the recovery changes the one it is given.
  CRedEyeRecoverySetting redEyeRecoverySetting(pSetting);
  // Just the measured luminance is carried over. The centre in the task data is relative to the
  // measured region, so copying the whole record would put the recovery in the wrong place.
  redEyeRecoverySetting.m_Setting.dAveLumi = pRedeyeTaskData->redEyeRecoverySetting.m_Setting.dAveLumi;
  _ChkHrRtn_(m_pProcessor->RedEyeRecovery(pixelBufferIn, pixelBufferOut, redEyeRecoverySetting));
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetRedeyeRecovery::m_fnProcessTask()", "() end");
  return S_OK;
}

// ---------------------------------------------------------------------------
// Brush points

int CSetAddBrushPoint::IsEqualTask(const CBaseTaskInfo*, const CBaseTaskInfo*) {
  // Without a container the answer is 0, not equal, so the task is not skipped as unchanged.
  _ChkPtrRtnEx_(m_pBrushInfoContainer, 0);
  // Neither of the two records is compared: the task counts as unchanged exactly when no points
  // are waiting. This is what lets an identical setting run again after new strokes.
  return m_pBrushInfoContainer->HasNewPoints() ? 0 : 1;
}

HRESULT CSetAddBrushPoint::m_fnPrepareTask(const PrepareInfo& prepareInfo, const CBaseTaskInfo*,
                                           const tagPixelBuffer&, BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetAddBrushPoint::m_fnPrepareTask()", "() entry");
  // This task does its work here and hands on no task data. The pointer is cleared before the
  // checks, so a failing return does not leave a stale one behind.
  if (ppTaskData) *ppTaskData = nullptr;
  _ChkPtrRtn_(m_pBrushInfoContainer);
  _ChkPtrRtn_(m_pDataCacheManager);
  const CSpotPixelSource* pSpotDataCache = m_pSpotPixels;
  _ChkPtrRtn_(pSpotDataCache);
  // The container reads the pixels under the points from whichever form the picture has, and also
  // receives the spot pixel source.
  if (prepareInfo.imageSourceInfo.bUseChunk)
    _ChkHrRtn_(m_pBrushInfoContainer->AddPoints( prepareInfo.imageSourceInfo.bufferDataChunk, pSpotDataCache ));
  else
    _ChkHrRtn_(m_pBrushInfoContainer->AddPoints( prepareInfo.imageSourceInfo.bufferData, pSpotDataCache ));
  DebugMsg("INTERFACE: %s%s", "HRESULT CSetAddBrushPoint::m_fnPrepareTask()", "() end");
  return S_OK;
}
