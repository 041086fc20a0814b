// Production: the final group photo at the base image's original size. The
// base and every swap image are reloaded from the host and the swap list is
// replayed on them with the choices the preview recorded in it (composite
// mode, alignment decisions, equalisation, fixed homographies), on the
// engine's background thread.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/engine/FaceSwapAlignShared.h"

namespace yoska {

using align_detail::ClearMask;
using align_detail::OrMask;

// ---- the interface ----

HRESULT FaceSwap::SetProductionBaseImage(int imageId) {
  int index = -1;
  if (!ImageIdToImageIndex(imageId, index)) return E_FAIL;
  if (imageId != m_nBaseImageId && !SwitchBaseImage(imageId)) return E_FAIL;
  return S_OK;
}

HRESULT FaceSwap::GetProductionImageSize(int& width, int& height) {
  if (m_nBaseImageId == -1) {
    width = height = 0;
    return E_FAIL;
  }
  width = m_nProductionWidth;
  height = m_nProductionHeight;
  return S_OK;
}

HRESULT FaceSwap::GetProductionCompositeImage(YK_Image result) {
  // The union mask goes into a picture of the output's size that nobody
  // reads; its rows are wide enough for a one-channel mask.
  QvImage* scratch = align_detail::NewImage(result.width, result.height, 3).release();
  if (!scratch) return E_FAIL;
  const YK_MaskImage mask{scratch->width, scratch->height, scratch->rowStride, 0, scratch->imageData};
  StartProduction(result, mask, scratch);
  return S_OK;
}

HRESULT FaceSwap::GetProductionCompositeImageEx(YK_Image result, YK_MaskImage mask) {
  StartProduction(result, mask, nullptr);
  return S_OK;
}

HRESULT FaceSwap::CancelProduction() {
  m_bCancelProduction = true;
  return S_OK;
}

void FaceSwap::StartProduction(YK_Image result, YK_MaskImage mask, QvImage* scratch) {
  // A run still in progress, or started and not yet begun (closing the
  // thread alone would drop its start), ends and reports before the task
  // and the cancel flag change under it.
  m_WorkThread.WaitCycleComplete();
  m_WorkThread.CloseThread();
  qvReleaseImage(&m_ProductionTask.pScratch);
  m_bCancelProduction = false;
  m_ProductionTask.pOwner = this;
  m_ProductionTask.result = result;
  m_ProductionTask.mask = mask;
  m_ProductionTask.pScratch = scratch;
  if (m_WorkThread.CreateThreadRun(&FaceSwap::Thread_Production, &m_ProductionTask) != 0) {
    // No thread to be had: the run is made here, and still reports.
    RunProductionTask(m_ProductionTask);
    return;
  }
  m_WorkThread.SignalStart();
}

// ---- the run ----

void FaceSwap::RunProductionTask(FS_ProductionTask& task) {
  const FS_State state = Proc_Production(task.result, task.mask);
  qvReleaseImage(&task.pScratch);
  SendState(state);
}

void* FaceSwap::Thread_Production(void* pTask) {
  auto* task = static_cast<FS_ProductionTask*>(pTask);
  FaceSwap* self = task->pOwner;
  while (self->m_WorkThread.WaitForStart()) {
    self->RunProductionTask(*task);
    self->m_WorkThread.SignalComplete();
  }
  return nullptr;
}

FS_State FaceSwap::Proc_Production(YK_Image result, YK_MaskImage mask) {
  // Original coordinates only while composing: every way out, a failure
  // inside the loop included, leaves the preview's working size.
  struct PreviewSizeOnExit {
    int32_t& size;
    ~PreviewSizeOnExit() { size = 0; }
  } restore{m_nWorkingSize};

  if (m_nBaseImageId == -1) return FS_STATE_PRODUCTION_FAILED;
  int b = -1;
  if (!m_vecSwapList.empty()) {
    b = m_vecSwapList.front().nBaseImageIndex;
    // A base index outside the session would be read past the image list.
    if (b < 0 || size_t(b) >= m_vecImages.size()) return FS_STATE_PRODUCTION_FAILED;
    const int baseId = m_vecImages[size_t(b)].nImageId;
    int count = 0;
    std::vector<FS_FaceInfo> faces;
    if (GetFaceInfoCount(baseId, count) == S_OK && count > 0) {
      faces.resize(size_t(count));
      if (GetFaceInfos(baseId, faces.data(), count) != S_OK) faces.clear();
    }
    if (!FeedToCompositeFaces(faces.data(), int(faces.size()))) return FS_STATE_PRODUCTION_FAILED;
  } else if (!ImageIdToImageIndex(m_nBaseImageId, b)) {
    return FS_STATE_PRODUCTION_FAILED;
  }

  QvImage* loaded = nullptr;
  if (!RequestImage(m_vecImages[size_t(b)].strPath.c_str(), loaded)) return FS_STATE_PRODUCTION_FAILED;
  const engutil::QvImagePtr base(loaded);
  engutil::QvImagePtr output(engutil::qvCreateImageHeader(QvSize{result.width, result.height}, 8, 3));
  engutil::QvImagePtr unionMask(engutil::qvCreateImageHeader(QvSize{mask.width, mask.height}, 8, 1));
  if (!output || !unionMask || !InputYKImageToQvImage(result, output.get()) ||
      !InputYKMaskImageToQvImage(mask, unionMask.get()))
    return FS_STATE_PRODUCTION_FAILED;
  // The picture is composed at the base's original size: an output or a
  // mask of another size would be written past or short of its rows.
  if (output->width != base->width || output->height != base->height || unionMask->width != output->width ||
      unionMask->height != output->height)
    return FS_STATE_PRODUCTION_FAILED;

  if (m_vecSwapList.empty()) {
    engutil::ippiCopy(base.get(), output.get());
    ClearMask(unionMask.get());
    return FS_STATE_PRODUCTION_DONE;
  }

  engutil::QvImagePtr faceMask(align_detail::NewImage(output->width, output->height, 1));
  engutil::QvImagePtr composite(align_detail::CopyOf(base.get()));
  // Without the per-face mask or the composite nothing can be composed.
  if (!faceMask || !composite) return FS_STATE_PRODUCTION_FAILED;
  ClearMask(unionMask.get());
  m_nDumpCounter = 0;
  m_nWorkingSize = 1;

  HRESULT worst = S_OK;
  bool cancelled = m_bCancelProduction;
  for (size_t j = 0; !cancelled && j < m_vecSwapList.size(); ++j) {
    const CompositeAction entry = m_vecSwapList[j];  // read, never changed
    const int matched = GetCompositeFaceIndexOfAllFaces(entry.nBaseFaceIndex);
    if (entry.nSwapFaceIndex == entry.nBaseFaceIndex) continue;
    // A swap image the host cannot give leaves that face as in the base; an
    // index outside the session names no image (read past the list otherwise).
    const int s = entry.nSwapImageIndex;
    QvImage* swapLoaded = nullptr;
    if (s < 0 || size_t(s) >= m_vecImages.size() || !RequestImage(m_vecImages[size_t(s)].strPath.c_str(), swapLoaded))
      continue;
    engutil::QvImagePtr swap(swapLoaded);

    const FS_CompositeFaceMode savedMode = m_nCompositeFaceMode;
    const bool savedPure = m_bUsePureFaceHomography, savedFallback = m_bFaceAlignFallback;
    m_nCompositeFaceMode = entry.nCompositeMode;
    m_bUsePureFaceHomography = entry.bUsePureFaceHomography;
    m_bFaceAlignFallback = entry.bFaceAlignFallback;
    // The preview's equalisation decision, not taken again.
    ImageEqualizationMode equalization = entry.bEqualized ? EQUALIZATION_APPLY : EQUALIZATION_NONE;
    ClearMask(faceMask.get());
    float H[9] = {};
    bool compute = true;
    if (entry.bHasPreviewHomography) {
      std::memcpy(H, entry.fHomography, sizeof(H));
      compute = false;
    }

    HRESULT hr = S_OK;
    if (m_swapAlign)
      hr = m_swapAlign(entry, composite.get(), H, compute, faceMask.get(), equalization, m_bUsePureFaceHomography,
                       m_bFaceAlignFallback);
    else if (entry.nCompositeMode == FS_COMPOSITE_BY_IMAGE)
      hr = AlignImageToCompositeFace(entry.nBaseImageIndex, matched, base.get(), s, entry.nSwapFaceIndex, swap.get(),
                                     swap.get(), composite.get(), H, compute, faceMask.get(), equalization,
                                     entry.nBaseFaceIndex);
    else if (entry.nCompositeMode == FS_COMPOSITE_BY_FACE)
      hr = AlignFaceToCompositeFace(entry.nBaseImageIndex, matched, base.get(), s, entry.nSwapFaceIndex, swap.get(),
                                    swap.get(), composite.get(), H, compute, faceMask.get(), equalization,
                                    entry.nBaseFaceIndex);
    swap.reset();
    worst = std::min(worst, hr);

    OrMask(faceMask.get(), unionMask.get());
    m_nCompositeFaceMode = savedMode;
    m_bUsePureFaceHomography = savedPure;
    m_bFaceAlignFallback = savedFallback;
    cancelled = m_bCancelProduction;
  }

  if (!cancelled) engutil::ippiCopy(composite.get(), output.get());
  if (cancelled) return FS_STATE_PRODUCTION_CANCELED;
  return worst < 0 ? FS_STATE_PRODUCTION_FAILED : FS_STATE_PRODUCTION_DONE;
}

}  // namespace yoska
