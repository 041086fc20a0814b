// Auto-swap: the suggested base image, every base face's best face of the
// same person written into the swap list, and the preview-size group photo
// composed from that list on the engine's background thread.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/engine/FaceSwapAlignShared.h"

namespace yoska {

namespace autoswap_detail {

// Poses this close in either ratio count as alike.
constexpr float kSimilarRatio1 = 0.154f;
constexpr float kSimilarRatio2 = 0.123f;

}  // namespace autoswap_detail

using namespace autoswap_detail;
using align_detail::ClearMask;
using align_detail::OrMask;

// ---- the interface ----

HRESULT FaceSwap::GetFaceAutoSwapBaseImageID(int& imageId) {
  // Starts below ordinary scores, so an image with a negative score can still be chosen. With no
  // images, nothing beats the start value, imageId stays -1 and the call returns E_FAIL.
  float best = -99999.0f;
  imageId = -1;
  for (const ImageInfo& image : m_vecImages)
    if (image.fImageScore > best) {  // the earliest image wins ties
      best = image.fImageScore;
      imageId = image.nImageId;
    }
  return imageId >= 0 ? S_OK : E_FAIL;
}

// Returns once the run is started, not when the picture is ready. The outcome arrives later
// through SendState, so the pixels behind result must stay valid until that report.
HRESULT FaceSwap::GetFaceAutoSwapImage(YK_Image result, int baseImageId) {
  // A run still in progress, or started and not yet begun (closing the
  // thread would drop its start), ends and reports before the task and
  // the progress change.
  m_WorkThread.WaitCycleComplete();
  m_WorkThread.CloseThread();
  int b = -1;
  // An unknown base id gives a total of 0, which the progress call reads as 0 percent. The run
  // itself then reports the failure.
  m_nAutoswapTotal = ImageIdToImageIndex(baseImageId, b) ? int32_t(m_vecImages[size_t(b)].vecFaceIndex.size()) : 0;
  m_nAutoswapDone = 0;
  // The task is a single member that the thread reads through a pointer. It may be refilled only
  // after the previous thread is closed, and must be complete before the new one is signalled.
  m_AutoswapTask.pOwner = this;
  m_AutoswapTask.result = result;
  m_AutoswapTask.nBaseImageId = baseImageId;
  if (m_WorkThread.CreateThreadRun(&FaceSwap::Thread_Autoswap, &m_AutoswapTask) != 0) {
    // No thread to be had: the run is made here, and still reports.
    SendState(Proc_Autoswap(result, baseImageId));
    return S_OK;
  }
  // The new thread waits in WaitForStart, so without this signal no run would begin.
  m_WorkThread.SignalStart();
  return S_OK;
}

HRESULT FaceSwap::GetFaceAutoSwapProgress(int& percent) {
  const int64_t total = m_nAutoswapTotal.load();
  // Multiplies before dividing, in 64 bits, so the fraction is not lost: 3 of 7 gives 300 / 7 =
  // 42. A zero total is caught before the division.
  percent = total != 0 ? int(int64_t(m_nAutoswapDone.load()) * 100 / total) : 0;
  return S_OK;
}

// Fills the list that the two getters below read, so it has to run before them. It ranks by score
// alone, whereas ChooseAutoswapFace also weighs pose, so the faces listed here can differ from
// those the run pastes. The old list is dropped even when the id is unknown.
HRESULT FaceSwap::ComputeAutowapFaceInfo(int imageId) {
  m_vecSwapedFaces.clear();
  int index = -1;
  if (!ImageIdToImageIndex(imageId, index)) return E_FAIL;
  for (int32_t k : m_vecImages[size_t(index)].vecFaceIndex) {
    // An index outside the face list would be read past it.
    if (k < 0 || size_t(k) >= m_vecFaces.size()) continue;
    int best = k;
    for (int32_t id : m_vecFaces[size_t(k)].vecCorrespondFaceIds) {
      int imageIndex = -1, face = -1;
      if (!IsBelongsToImage(id, imageIndex, face)) continue;
      // Strictly greater, so the base face keeps a tie and the earliest of equal rivals wins. With
      // a base score of 0.6 and rivals 0.6, 0.8, 0.8, the second rival is taken.
      if (m_vecFaces[size_t(face)].fFaceScore > m_vecFaces[size_t(best)].fFaceScore) best = face;
    }
    const FaceInfo& winner = m_vecFaces[size_t(best)];
    m_vecSwapedFaces.push_back(FS_SwapedFaceInfo{winner.nImageId, ykRect(winner.rcFace)});
  }
  return S_OK;
}

HRESULT FaceSwap::GetSwapedFaceInfoCount(int& count) {
  count = int(m_vecSwapedFaces.size());
  return S_OK;
}

HRESULT FaceSwap::GetSwapedFaceInfos(FS_SwapedFaceInfo* infos, int count) {
  if (!infos) return E_FAIL;
  // No more records than the list holds: a larger count writes only those.
  const size_t n = count > 0 ? std::min(size_t(count), m_vecSwapedFaces.size()) : 0;
  std::copy(m_vecSwapedFaces.begin(), m_vecSwapedFaces.begin() + ptrdiff_t(n), infos);
  return S_OK;
}

// ---- the run ----

void* FaceSwap::Thread_Autoswap(void* pTask) {
  auto* task = static_cast<FS_AutoswapTask*>(pTask);
  FaceSwap* self = task->pOwner;
  while (self->m_WorkThread.WaitForStart()) {
    // The report goes out before SignalComplete, so a caller waiting for the cycle to end does not
    // refill the task while its state is still being sent.
    self->SendState(self->Proc_Autoswap(task->result, task->nBaseImageId));
    self->m_WorkThread.SignalComplete();
  }
  return nullptr;
}

// Keeps two running winners: the best face of similar pose and the best of any pose. A similar
// face that beats the base is preferred even over a higher score. With base 0.5, a similar face at
// 0.6 and a dissimilar one at 0.9, the 0.6 face is returned; without the similar one, the 0.9 face
// is.
int FaceSwap::ChooseAutoswapFace(int baseFaceIndex, int& imageIndex) const {
  imageIndex = -1;
  // An index outside the face list would be read past it: the face stays its own choice.
  if (baseFaceIndex < 0 || size_t(baseFaceIndex) >= m_vecFaces.size()) return baseFaceIndex;
  const FaceInfo& base = m_vecFaces[size_t(baseFaceIndex)];
  int baseImage = -1;
  ImageIdToImageIndex(base.nImageId, baseImage);
  // Both winners start as the base face, so when no rival scores higher the face is returned as
  // its own choice, and the composite later skips that entry.
  int anyFace = baseFaceIndex, anyImage = baseImage, similarFace = baseFaceIndex, similarImage = baseImage;
  float anyScore = base.fFaceScore, similarScore = base.fFaceScore;
  for (int32_t id : base.vecCorrespondFaceIds) {
    int c = -1, cImage = -1;
    if (!IsBelongsToImage(id, cImage, c)) continue;
    const FaceInfo& face = m_vecFaces[size_t(c)];
    // One close ratio is enough. Differences of 0.20 and 0.10 count as similar, because 0.10 is
    // within 0.123 although 0.20 exceeds 0.154.
    const bool similar = std::fabs(face.fFeatureRatio1 - base.fFeatureRatio1) <= kSimilarRatio1 ||
                         std::fabs(face.fFeatureRatio2 - base.fFeatureRatio2) <= kSimilarRatio2;
    if (similar && face.fFaceScore > similarScore) {
      similarFace = c;
      similarImage = cImage;
      similarScore = face.fFaceScore;
    }
    if (face.fFaceScore > anyScore) {
      anyFace = c;
      anyImage = cImage;
      anyScore = face.fFaceScore;
    }
  }
  if (similarFace != baseFaceIndex) {
    imageIndex = similarImage;
    return similarFace;
  }
  imageIndex = anyImage;
  return anyFace;
}

// Returns the final state rather than sending it, so the thread loop and the threadless path in
// GetFaceAutoSwapImage can each report it once.
FS_State FaceSwap::Proc_Autoswap(YK_Image result, int baseImageId) {
  if (baseImageId != m_nBaseImageId && !SwitchBaseImage(baseImageId)) return FS_STATE_AUTOSWAP_FAILED;
  int b = -1;
  if (!ImageIdToImageIndex(baseImageId, b)) return FS_STATE_AUTOSWAP_FAILED;
  // A copy, so the loop does not depend on the image's own vector staying unchanged during the
  // calls it makes.
  const std::vector<int32_t> baseFaces = m_vecImages[size_t(b)].vecFaceIndex;
  for (int32_t k : baseFaces) {
    int imageIndex = -1;
    const int chosen = ChooseAutoswapFace(k, imageIndex);
    UpdateFaceSwapList(k, chosen, imageIndex, m_nCompositeFaceMode);
  }
  if (m_bCancelAnalyze) {
    DoCancelAutoSwap();
    return FS_STATE_AUTOSWAP_CANCELED;
  }
  // The composite step wants somewhere to write the union mask. This scratch mask has the size of
  // result, so it passes the size test there, and it must outlive the view that borrows its
  // pixels.
  engutil::QvImagePtr mask(align_detail::NewImage(result.width, result.height, 1));
  if (!mask) return FS_STATE_AUTOSWAP_FAILED;
  const YK_MaskImage view{mask->width, mask->height, mask->rowStride, 0, mask->imageData};
  const int outcome = MakeCompositeImageBySwapSequence(result, baseImageId, view);
  return outcome == 0 ? FS_STATE_AUTOSWAP_DONE : outcome == 2 ? FS_STATE_AUTOSWAP_CANCELED : FS_STATE_AUTOSWAP_FAILED;
}

void FaceSwap::DoCancelAutoSwap() { ClearAnalyzeData(); }

// Returns 0 when done, 1 on failure and 2 when canceled. Entries are applied in list order to one
// working composite, so a later paste lands on top of earlier ones.
int FaceSwap::MakeCompositeImageBySwapSequence(YK_Image result, int baseImageId, YK_MaskImage mask) {
  int b = -1;
  if (!ImageIdToImageIndex(baseImageId, b)) return 1;
  if (baseImageId != m_nBaseImageId && !SwitchBaseImage(baseImageId)) return 1;
  const ImageInfo& base = m_vecImages[size_t(b)];
  const QvImage* basePreview = base.pPreviewImage;
  if (!basePreview || result.width != basePreview->width || result.height != basePreview->height) return 1;
  int analysisWidth = base.nWidth, analysisHeight = base.nHeight;
  engutil::tq_NeedScale(analysisWidth, analysisHeight, m_nAnalyzeMaxWidth, m_nAnalyzeMaxHeight);

  // The composite faces: every face of the base image.
  int faceCount = 0;
  std::vector<FS_FaceInfo> faces;
  if (GetFaceInfoCount(baseImageId, faceCount) == S_OK && faceCount > 0) {
    faces.resize(size_t(faceCount));
    if (GetFaceInfos(baseImageId, faces.data(), faceCount) != S_OK) faces.clear();
  }
  if (!FeedToCompositeFaces(faces.data(), int(faces.size()))) return 1;

  engutil::QvImagePtr faceMask(align_detail::NewImage(analysisWidth, analysisHeight, 1));
  engutil::QvImagePtr unionMask(align_detail::NewImage(analysisWidth, analysisHeight, 1));
  engutil::QvImagePtr header(engutil::qvCreateImageHeader(QvSize{result.width, result.height}, 8, 3));
  if (!faceMask || !unionMask || !header || !InputYKImageToQvImage(result, header.get())) return 1;
  ClearMask(unionMask.get());
  engutil::QvImagePtr comparison(align_detail::CopyOf(base.pScaledImage));
  // Works on copies, so the base image's cached pictures stay untouched and another run can start
  // from them again.
  engutil::QvImagePtr composite(align_detail::CopyOf(basePreview));
  if (!comparison || !composite) return 1;
  // Original pixels per analysis pixel: a base 4000 wide with a copy 1000 wide gives 4.
  const ImageScale baseScale{float(base.nWidth) / float(comparison->width),
                             float(base.nHeight) / float(comparison->height)};

  bool failed = false;
  for (size_t j = 0; j < m_vecSwapList.size(); ++j) {
    CompositeAction& entry = m_vecSwapList[j];
    const int matched = GetCompositeFaceIndexOfAllFaces(entry.nBaseFaceIndex);
    // Skips faces that are not in the composite's face list, and entries that keep the base's own
    // face, whose pixels are already there.
    if (matched < 0 || entry.nSwapFaceIndex == entry.nBaseFaceIndex) continue;
    // A swap face outside the face list would be read past it.
    if (entry.nSwapFaceIndex < 0 || size_t(entry.nSwapFaceIndex) >= m_vecFaces.size()) continue;
    int s = -1;
    if (!ImageIdToImageIndex(m_vecFaces[size_t(entry.nSwapFaceIndex)].nImageId, s)) continue;
    const ImageInfo& swap = m_vecImages[size_t(s)];

    // Each entry brings its own mode, and the alignment reports through the two flags. The
    // session's values are saved here and restored after the entry, so they do not leak out of the
    // loop.
    const FS_CompositeFaceMode savedMode = m_nCompositeFaceMode;
    const bool savedPure = m_bUsePureFaceHomography, savedFallback = m_bFaceAlignFallback;
    m_nCompositeFaceMode = entry.nCompositeMode;
    m_bUsePureFaceHomography = false;
    m_bFaceAlignFallback = false;
    ImageEqualizationMode equalization = EQUALIZATION_AUTO;
    float H[9] = {};
    bool compute = true;
    // A stored preview homography is reused and compute turned off, so the alignment is told not
    // to derive it again.
    if (entry.bHasPreviewHomography) {
      std::memcpy(H, entry.fPreviewHomography, sizeof(H));
      compute = false;
    }
    // Cleared for each entry, otherwise the previous face's area would remain in a mask that this
    // entry leaves partly unwritten.
    ClearMask(faceMask.get());

    HRESULT hr = S_OK;
    if (m_swapAlign)
      hr = m_swapAlign(entry, composite.get(), H, compute, faceMask.get(), equalization, m_bUsePureFaceHomography,
                       m_bFaceAlignFallback);
    else if (entry.nCompositeMode == FS_COMPOSITE_BY_IMAGE)
      hr = AlignImageToCompositeFace(b, matched, comparison.get(), s, entry.nSwapFaceIndex, swap.pScaledImage,
                                     swap.pPreviewImage, composite.get(), H, compute, faceMask.get(), equalization,
                                     entry.nBaseFaceIndex);
    else if (entry.nCompositeMode == FS_COMPOSITE_BY_FACE)
      hr = AlignFaceToCompositeFace(b, matched, comparison.get(), s, entry.nSwapFaceIndex, swap.pScaledImage,
                                    swap.pPreviewImage, composite.get(), H, compute, faceMask.get(), equalization,
                                    entry.nBaseFaceIndex);
    // A failed entry does not stop the loop: the remaining faces are still pasted and result is
    // still written, but the call ends with 1 and no history record.
    if (hr < 0) failed = true;

    entry.bUsePureFaceHomography = m_bUsePureFaceHomography;
    entry.bFaceAlignFallback = m_bFaceAlignFallback;
    entry.bEqualized = equalization == EQUALIZATION_APPLY;
    OrMask(faceMask.get(), unionMask.get());
    m_nCompositeFaceMode = savedMode;
    m_bUsePureFaceHomography = savedPure;
    m_bFaceAlignFallback = savedFallback;

    // Original-size homography; a swap image without its analysis copy
    // keeps the unit scale, as its missing size would be divided by.
    ImageScale swapScale;
    if (swap.pScaledImage && swap.pScaledImage->width > 0 && swap.pScaledImage->height > 0)
      swapScale = ImageScale{float(swap.nWidth) / float(swap.pScaledImage->width),
                             float(swap.nHeight) / float(swap.pScaledImage->height)};
    std::memcpy(entry.fHomography, H, sizeof(H));
    RescaleHomography(entry.fHomography, baseScale, swapScale);
    // Counts list positions, not pastes. Skipped entries do not reach this line, so the count
    // jumps over them at the next pasted one.
    m_nAutoswapDone = int32_t(j + 1);

    // Checked after each pasted entry. Leaving here means result has not been written yet, as that
    // happens only after the loop.
    if (m_bCancelAnalyze) {
      ClearAnalyzeData();
      return 2;
    }
  }

  // Entries skipped at the end of the list would otherwise leave the count short.
  m_nAutoswapDone = int32_t(m_vecSwapList.size());
  engutil::ippiResize(composite.get(), header.get(), IPPI_INTER_LINEAR);
  // A mask of another size is left unwritten without failing the run. Nearest-neighbour scaling
  // keeps the mask's values as they are, where linear scaling would invent values in between.
  if (mask.width == result.width && mask.height == result.height) {
    engutil::QvImagePtr maskHeader(engutil::qvCreateImageHeader(QvSize{mask.width, mask.height}, 8, 1));
    if (maskHeader && InputYKMaskImageToQvImage(mask, maskHeader.get()))
      engutil::ippiResize(unionMask.get(), maskHeader.get(), IPPI_INTER_NN);
  }
  if (failed) return 1;
  // Recorded last, so the copied list already carries the flags and homographies that this run
  // wrote into its entries.
  AM_UserAction action;
  action.nType = 1;
  action.vecSwapList = m_vecSwapList;
  PushElementIntoActionQueue(action);
  return 0;
}

}  // namespace yoska
