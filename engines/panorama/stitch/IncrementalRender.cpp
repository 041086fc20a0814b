// The incremental panorama drawn after each step, and the undo of a step.
//
// The host keeps the pixels: after a step the engine pastes the panorama the
// host handed back with the new image into the grown canvas at its new place
// and joins only the newest image along a seam. The first two images, and
// every image after the cameras were straightened, are drawn from scratch.
// Each render keeps the coverage mask of the result (m_pPrevMask), its
// spherical extent and size, the mask of what it added (m_pAddedMask) and,
// from the third image on, an undo record of the state before the step.
//
// Masks are owned by the engine or, while on the undo stack, by their
// record; ClearUndoInfo, FreeIncrementalResource and the undo release each
// exactly once.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>

#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

namespace {

// An owned copy; std::bad_alloc when its pixels cannot be had.
engutil::QvImage* CopyMask(const engutil::QvImage* mask) {
  engutil::QvImagePtr copy(qvCreateImageAndChkBuf(engutil::QvSize{mask->width, mask->height}, 8, 1));
  CopyRowsAt(mask, copy.get(), 0, 0);
  return copy.release();
}

}  // namespace

int PanoramaProcess::GetIncrementalImage(PA_Image& target) {
  // The render on the caller's thread uses the job's records and target: a
  // running job ends first, and the job's own thread (a host callback) is
  // refused.
  if (!WaitForJob()) return 0;
  if (!m_bIncStitchOK) return 0;
  try {
    if (!IsPanoramaRows(target, m_sizeIncremental)) return 0;
    m_incTarget = target;
    RenderIncrementalStage();
  } catch (...) {
    engutil::qvReleaseImageHeader(&m_pIncTarget);
    return 0;
  }
  return 1;
}

HRESULT PanoramaProcess::RenderIncrementalImage(PA_Image& target) {
  try {
    if (!WaitForJob()) return E_FAIL;
    // The render writes the caller's rows at the size it was told: any
    // other buffer would be written past.
    if (m_nMode != kIncrementalMode || m_nIncrementalStage <= 0 || !IsPanoramaRows(target, m_sizeIncremental))
      return E_FAIL;
    m_incTarget = target;
    return StartJob(&PanoramaProcess::ThreadRenderIncrementalImage, PA_THREAD_END_RENDER_FAIL);
  } catch (...) {
    return E_FAIL;
  }
}

void PanoramaProcess::ThreadRenderIncrementalImage(PanoramaProcess& engine) {
  // A render that did not join the newest image (no overlap with the
  // previous panorama, no seam) is a failed render too: the host's buffer
  // then holds no panorama of the reported size to hand back with the next
  // image, which would be refused.
  bool ok = engine.m_bIncStitchOK;
  if (ok) {
    try {
      ok = engine.RenderIncrementalStage() == S_OK;
    } catch (...) {
      engutil::qvReleaseImageHeader(&engine.m_pIncTarget);
      throw;
    }
  }
  engine.Notify(ok ? PA_THREAD_END_RENDER : PA_THREAD_END_RENDER_FAIL);
}

HRESULT PanoramaProcess::RenderIncrementalStage() {
  const std::clock_t start = std::clock();
  engutil::qvReleaseImageHeader(&m_pIncTarget);
  m_pIncTarget = WrapHostPicture(m_incTarget);
  if (!m_pIncTarget) throw std::bad_alloc();
  HRESULT result = S_OK;
  if (m_nIncrementalStage == 1) {
    const ImageInfo* newest = m_vIncrementalImages.empty() ? nullptr : m_vIncrementalImages.back();
    if (newest && newest->pIncrementalImage && newest->pIncrementalImage->channels == 3) {
      CopyRowsAt(newest->pIncrementalImage, m_pIncTarget, 0, 0);
    } else {
      result = E_FAIL;
    }
  } else if (m_nIncrementalStage == 2 || m_bIncStraightened) {
    result = RenderIncrementalImageFirstStep();
  } else {
    result = RenderIncrementalImageNextStep();
  }
  engutil::qvReleaseImageHeader(&m_pIncTarget);
  m_fIncrementalTimeCost += static_cast<float>(std::clock() - start) / static_cast<float>(CLOCKS_PER_SEC);
  return result;
}

bool PanoramaProcess::ProjectIncrementalRecord(const ImageRenderingInfo& record, float key, float meanLight,
                                               float meanGammaGain, RecordProjection& projection) {
  const ImageInfo* info = QueryImageInfo(record.nImageIndex);
  if (!info || !info->pIncrementalImage) return false;
  // The working image stays as it is for the next render: the tone pass
  // works on a copy.
  engutil::QvImagePtr source(qvCreateAndCopyImage(info->pIncrementalImage));
  if (!source || !source->imageData) throw std::bad_alloc();
  if (!IsCancelled()) ToneMapRenderSource(source.get(), record, key, meanLight, meanGammaGain);
  if (IsCancelled()) return false;
  return ProjectRenderRecord(source.get(), record, m_fIncrementalScale, m_sizeIncremental, projection);
}

void PanoramaProcess::StoreIncrementalAddImageMask(const engutil::QvImage* mask) {
  engutil::QvImage* copy = CopyMask(mask);
  engutil::qvReleaseImage(&m_pAddedMask);
  m_pAddedMask = copy;
}

HRESULT PanoramaProcess::RenderIncrementalImageFirstStep() {
  if (IsCancelled()) return S_OK;
  if (!m_pIncTarget || !m_pIncTarget->imageData) return E_FAIL;
  ClearOutputRows(m_pIncTarget);
  SphericalROI drawn = kEmptySphericalROI;
  engutil::QvImagePtr panoramaMask = ClearedRenderImage(m_sizeIncremental.nWidth, m_sizeIncremental.nHeight, 1);
  float meanLight = 0.0f;
  float meanGammaGain = 0.0f;
  ComputeToneMappingParameter(m_vecIncrementalRenderInfo, &meanLight, &meanGammaGain);
  const float key = GroupLogAverageLightness(m_vIncrementalOrder);

  bool anyDrawn = false;
  for (const ImageRenderingInfo& record : m_vecIncrementalRenderInfo) {
    if (IsCancelled()) break;
    RecordProjection work;
    if (!ProjectIncrementalRecord(record, key, meanLight, meanGammaGain, work)) continue;
    if (!anyDrawn) {
      PasteImageToPanoramaResult(m_pIncTarget, work.picture.get(), work.rect, m_sizeIncremental);
    } else if (m_setting.bNoCutNoBlend) {
      // Pasted as the batch renderer pastes: every record shows.
      RenderNoCutNoBlendPanorama(m_pIncTarget, work.picture.get(), work.mask.get(), work.rect, m_sizeIncremental);
    } else {
      engutil::QvRect overlap{0, 0, 0, 0};
      if (!GetBlendOverlapInfo(overlap, record.sphericalROI, drawn, m_fIncrementalScale) || overlap.width <= 0 ||
          overlap.height <= 0)
        continue;
      engutil::QvImagePtr cut = ClearedRenderImage(overlap.width, overlap.height, 1);
      if (!ComputeBestSeam(cut.get(), m_pIncTarget, panoramaMask.get(), work.picture.get(), work.mask.get(),
                           work.rect, overlap, m_sizeIncremental))
        continue;
      MergeAlongSeam(cut.get(), m_pIncTarget, panoramaMask.get(), work, overlap, m_sizeIncremental,
                     m_setting.bNoBlend);
    }
    SetPanoramaInvalidMap(panoramaMask.get(), work.mask.get(), work.rect, m_sizeIncremental);
    StoreIncrementalAddImageMask(work.mask.get());
    GrowDrawnBox(drawn, record.sphericalROI);
    anyDrawn = true;
  }
  if (IsCancelled()) return S_OK;

  // A render from scratch after straightening stands for its step: the
  // state before the step can be had back.
  if (m_nIncrementalStage > 2) {
    TakeBackStageRender();
    PushIncrementalUndo();
  }
  engutil::QvImage* kept = panoramaMask.release();
  engutil::qvReleaseImage(&m_pPrevMask);
  m_pPrevMask = kept;
  m_sizePrev = m_sizeIncremental;
  m_roiPrev = drawn;
  return S_OK;
}

HRESULT PanoramaProcess::RenderIncrementalImageNextStep() {
  if (!m_pIncTarget || !m_pIncTarget->imageData || m_vecIncrementalRenderInfo.empty()) return E_FAIL;
  // A second render of the same step starts again from the state before it.
  TakeBackStageRender();
  // The previous panorama is read over the last render's size: the host's
  // picture must hold it, and its coverage mask must exist.
  if (!m_pPrevPanorama || !m_pPrevPanorama->imageData || !m_pPrevMask || m_sizePrev.nWidth <= 0 ||
      m_pPrevPanorama->width < m_sizePrev.nWidth || m_pPrevPanorama->height < m_sizePrev.nHeight ||
      m_pPrevMask->width != m_sizePrev.nWidth || m_pPrevMask->height != m_sizePrev.nHeight)
    return E_FAIL;

  ClearOutputRows(m_pIncTarget);
  engutil::QvImagePtr panoramaMask = ClearedRenderImage(m_sizeIncremental.nWidth, m_sizeIncremental.nHeight, 1);
  // The previous panorama moves with the canvas's growth to the left and up.
  const int32_t x = std::max(m_sizeIncremental.nOffsetX - m_sizePrev.nOffsetX, 0);
  const int32_t y = std::max(m_sizeIncremental.nOffsetY - m_sizePrev.nOffsetY, 0);
  CopyRowsAt(m_pPrevPanorama, m_pIncTarget, x, y, m_sizePrev.nWidth, m_sizePrev.nHeight);
  CopyRowsAt(m_pPrevMask, panoramaMask.get(), x, y);

  float meanLight = 0.0f;
  float meanGammaGain = 0.0f;
  ComputeToneMappingParameter(m_vecIncrementalRenderInfo, &meanLight, &meanGammaGain);
  const float key = GroupLogAverageLightness(m_vIncrementalOrder);
  const ImageRenderingInfo& record = m_vecIncrementalRenderInfo.back();
  RecordProjection work;
  if (!ProjectIncrementalRecord(record, key, meanLight, meanGammaGain, work)) return E_FAIL;

  engutil::QvRect overlap{0, 0, 0, 0};
  if (!GetBlendOverlapInfo(overlap, record.sphericalROI, m_roiPrev, m_fIncrementalScale) || overlap.width <= 0 ||
      overlap.height <= 0)
    return E_FAIL;
  engutil::QvImagePtr cut = ClearedRenderImage(overlap.width, overlap.height, 1);
  if (!ComputeBestSeam(cut.get(), m_pIncTarget, panoramaMask.get(), work.picture.get(), work.mask.get(), work.rect,
                       overlap, m_sizeIncremental))
    return E_FAIL;
  MergeAlongSeam(cut.get(), m_pIncTarget, panoramaMask.get(), work, overlap, m_sizeIncremental, m_setting.bNoBlend);
  SetPanoramaInvalidMap(panoramaMask.get(), work.mask.get(), work.rect, m_sizeIncremental);
  StoreIncrementalAddImageMask(work.mask.get());

  PushIncrementalUndo();
  m_pPrevMask = panoramaMask.release();
  GrowDrawnBox(m_roiPrev, record.sphericalROI);
  m_sizePrev = m_sizeIncremental;
  return S_OK;
}

void PanoramaProcess::PushIncrementalUndo() {
  IncrementalUndoInfo undo;
  undo.roiPrev = m_roiPrev;
  undo.sizePrev = m_sizePrev;
  undo.vecRotations = m_vecRotationBackup;
  undo.vecRenderInfo = m_vecIncrementalRenderInfoBackup;
  undo.vecRotationsBeforeAdjust = m_vecRotationBeforeAdjustBackup;
  // Room first: the mask changes hands only once nothing can throw.
  m_vecUndo.reserve(m_vecUndo.size() + 1);
  m_vecUndoStage.reserve(m_vecUndoStage.size() + 1);
  undo.pPrevMask = m_pPrevMask;
  m_pPrevMask = nullptr;
  m_vecUndo.push_back(std::move(undo));
  m_vecUndoStage.push_back(m_nIncrementalStage);
}

void PanoramaProcess::TakeBackStageRender() {
  if (m_vecUndo.empty() || m_vecUndoStage.back() != m_nIncrementalStage) return;
  IncrementalUndoInfo& top = m_vecUndo.back();
  engutil::qvReleaseImage(&m_pPrevMask);
  m_pPrevMask = top.pPrevMask;
  m_roiPrev = top.roiPrev;
  m_sizePrev = top.sizePrev;
  m_vecUndo.pop_back();
  m_vecUndoStage.pop_back();
}

void PanoramaProcess::UndoIncrementalStep() {
  // The stage the step was taken at; its render's record, when there was
  // one, is on top of the stack.
  const int32_t stage = m_nIncrementalStage;
  const bool rendered = !m_vecUndo.empty() && m_vecUndoStage.back() == stage;
  if (stage - 1 > 1) {
    m_bundleAdjuster.RestoreIncrementalStep(m_nIncrementalRecordCount - 1);
    if (!m_vecIncrementalRenderInfo.empty()) m_vecIncrementalRenderInfo.pop_back();
    if (!m_vIncrementalOrder.empty()) m_vIncrementalOrder.pop_back();
    // Without a render of the step its stitch backups still hold the state
    // before it; the previous panorama's mask, extent and size are those of
    // the last render already.
    IncrementalUndoInfo fromBackups;
    IncrementalUndoInfo* state = &fromBackups;
    if (rendered) {
      state = &m_vecUndo.back();
      engutil::qvReleaseImage(&m_pPrevMask);
      m_pPrevMask = state->pPrevMask;
      state->pPrevMask = nullptr;
      m_sizePrev = state->sizePrev;
      m_roiPrev = state->roiPrev;
    } else {
      fromBackups.vecRotations = m_vecRotationBackup;
      fromBackups.vecRenderInfo = m_vecIncrementalRenderInfoBackup;
      fromBackups.vecRotationsBeforeAdjust = m_vecRotationBeforeAdjustBackup;
    }
    if (rendered) m_sizeIncremental = m_sizePrev;
    if (!state->vecRotations.empty()) {
      // The cameras exactly as before the step: the same image added again
      // then gives the same panorama.
      SetIncrementalRotations(
          state->vecRotationsBeforeAdjust.empty() ? state->vecRotations : state->vecRotationsBeforeAdjust,
          m_vIncrementalOrder);
      m_vecIncrementalRenderInfo = state->vecRenderInfo;
    }
    if (rendered) {
      m_vecUndo.pop_back();
      m_vecUndoStage.pop_back();
    } else {
      // The size of the records as they were (also when no render ever
      // happened).
      ComputeIncrementalImageSize();
    }
    m_bIncStraightened = false;
  } else {
    const ImageInfo* first = m_vIncrementalImages.empty() ? nullptr : m_vIncrementalImages.front();
    if (first && first->pIncrementalImage)
      m_sizeIncremental = PanoramaSizeInfo{first->pIncrementalImage->width, first->pIncrementalImage->height, 0, 0};
    ClearUndoInfo();
    m_bundleAdjuster.Clear();
    m_vIncrementalAdjustMatchings.clear();
    m_vIncrementalOrder.clear();
    m_vIncrementalMatchings.clear();
    m_vecIncrementalRenderInfo.clear();
    m_bIncStraightened = false;
  }
  // The host shows its own earlier panorama again and may free the one it
  // handed over with the image taken back: the next image brings the
  // panorama to continue from.
  engutil::qvReleaseImage(&m_pPrevPanorama);
  // Counters down; the newest record goes with every pair naming it.
  EraseBackImageInfo();
  m_nNewestIndex = static_cast<int32_t>(m_vIncrementalImages.size()) - 1;
  m_bIncStitchOK = true;
}

void PanoramaProcess::ClearUndoInfo() {
  for (IncrementalUndoInfo& undo : m_vecUndo) engutil::qvReleaseImage(&undo.pPrevMask);
  m_vecUndo.clear();
  m_vecUndoStage.clear();
  m_vecRotationBackup.clear();
  m_vecRotationBeforeAdjustBackup.clear();
  m_vecIncrementalRenderInfoBackup.clear();
}

void PanoramaProcess::FreeIncrementalResource() {
  ClearUndoInfo();
  // The solver unlinks the feature points it holds: before they go.
  m_bundleAdjuster.Clear();
  for (ImageInfo* image : m_vIncrementalImages) {
    image->ReleaseMatchingResources();
    ReleaseFeatureInImage(image);
    delete image;
  }
  m_vIncrementalImages.clear();
  for (ImageMatchingInfo* pair : m_vIncrementalPairStore) delete pair;
  m_vIncrementalPairStore.clear();
  m_vIncrementalMatchings.clear();
  m_vIncrementalAdjustMatchings.clear();
  m_vIncrementalOrder.clear();
  m_vecIncrementalRenderInfo.clear();
  // A header over host pixels: the pixels stay the host's.
  engutil::qvReleaseImageHeader(&m_pIncTarget);
  engutil::qvReleaseImage(&m_pPrevPanorama);
  engutil::qvReleaseImage(&m_pPrevMask);
  engutil::qvReleaseImage(&m_pAddedMask);
  m_sizePrev = PanoramaSizeInfo{0, 0, 0, 0};
  m_roiPrev = kEmptySphericalROI;
  m_nIncrementalStage = 0;
  m_nIncrementalRecordCount = 0;
  m_nNewestIndex = -1;
  m_sizeIncremental = PanoramaSizeInfo{0, 0, 0, 0};
  m_fIncrementalScale = 0.0f;
  m_bIncStraightened = false;
}

}  // namespace panorama
