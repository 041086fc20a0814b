// The batch stitch: paths queued by AddImage, the job that fetches them
// (ComputeCameraParameter), one image record with features per fetched
// image, then matching on the workers, verification image by image, the
// groups and, per group, registration, layout, exposure, the memory check
// and the render state. Feature points go at the end; the render states,
// groups and pairs stay until the run is freed.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

namespace {

// After this many accepted pairs, an image's rejected candidate with fewer
// inliers than kWeakRejectInliers ends its verification.
constexpr int kAcceptedBeforeStop = 2;
constexpr size_t kWeakRejectInliers = 8;
// A second round counts as a strong second plane above this many inliers.
constexpr int kStrongSecondRound = 10;
// Focal factor step between registration attempts.
constexpr float kFocalStep = 15.0f;

}  // namespace

HRESULT PanoramaProcess::AddImage(const char* path) {
  if (!path) return E_FAIL;
  try {
    // A stitch still running reads the path lists: it finishes first.
    if (!WaitForJob()) return E_FAIL;
    if (!m_bProductionStarted) StartProductionStitch();
    m_vImagePaths.emplace_back(path);
    m_vRequestedPaths.emplace_back(path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT PanoramaProcess::Stitch() {
  if (!m_bProductionStarted) return E_FAIL;
  try {
    if (!WaitForJob()) return E_FAIL;
    m_nImageCount.store(static_cast<int32_t>(m_vImagePaths.size()), std::memory_order_relaxed);
    return StartJob(&PanoramaProcess::ThreadStitch, PA_THREAD_END_STITCH_FAIL);
  } catch (...) {
    return E_FAIL;
  }
}

void PanoramaProcess::ThreadStitch(PanoramaProcess& engine) {
  if (!engine.IsCancelled()) engine.ComputeCameraParameter();
  if (engine.IsCancelled()) {
    engine.FreeResources();
    engine.Notify(PA_THREAD_END_CANCEL);
    return;
  }
  // Also when no panorama was found.
  engine.Notify(PA_THREAD_END_STITCH);
}

bool PanoramaProcess::DoAddImageForStitch(engutil::QvImage* image, int& index) {
  if (!image || !image->imageData || image->depth != 8 || image->channels != 3) return false;
  if (m_nAddedImageCount >= m_nImageCount.load(std::memory_order_relaxed)) return false;
  ImageInfo* info = nullptr;
  {
    auto record = std::make_unique<ImageInfo>(m_nAddedImageCount, image->width, image->height, true,
                                              m_nFeatureImageSize);
    m_vImages.push_back(record.get());
    info = record.release();
  }
  engutil::QvImagePtr working(
      qvCreateImageAndChkBuf(engutil::QvSize{info->nScaledWidth, info->nScaledHeight}, 8, 3));
  std::memset(working->imageData, 0,
              static_cast<size_t>(working->rowStride) * static_cast<size_t>(working->height));
  engutil::ippiResize(image, working.get(), engutil::kResizeLinear);
  GetImageFeature(working.get(), info);
  ComputeImageStatistic(working.get(), *info);
  index = m_nAddedImageCount++;
  m_nProgressCount.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void PanoramaProcess::StitchPanorama() {
  const size_t count = m_vImages.size();
  if (count == 0 || count != static_cast<size_t>(m_nImageCount.load(std::memory_order_relaxed))) return;
  SetState(IMAGE_MATCHING);
  RescaleFeature();

  bool bParallax = false;
  bool bComplexCoverage = false;
  if (count >= 2) {
    CandidateLists candidates;
    candidates.lists.resize(count);
    std::vector<FeatureMatchingThreadParameter> params(static_cast<size_t>(ShareCount()));
    for (FeatureMatchingThreadParameter& param : params) param.pMatchingLists = &candidates.lists;
    DispatchTask(TASK_FEATURE_MATCHING, params.data(), sizeof(FeatureMatchingThreadParameter));
    for (const FeatureMatchingThreadParameter& param : params)
      m_vFailedPairs.insert(m_vFailedPairs.end(), param.vecFailedPairs.begin(), param.vecFailedPairs.end());

    VerificationSums sums;
    for (size_t i = 0; i < count && !IsCancelled(); ++i) {
      VerifyImageCandidates(m_vImages[i], candidates.lists[i], sums);
      m_nProgressCount.fetch_add(1, std::memory_order_relaxed);
      CandidateLists::Free(candidates.lists[i]);
    }
    ReleaseFeatureMatchingResource(m_vImages);
    DecideIsParallaxAndComplexCoverage(sums.nAcceptedRounds, sums.nSecondRoundInliers, sums.nStrongSecondPlanes,
                                       sums.vecFirstRoundInliers, bParallax, bComplexCoverage);
    for (ImageMatchingInfo* pair : m_vVerifiedMatchings) {
      if (IsCancelled()) break;
      DoMatchRefinement(pair);
    }
  }

  std::vector<std::vector<ImageMatchingInfo*>> groups;
  GetAdjustSequenceList(groups, bComplexCoverage, bParallax);
  for (size_t g = groups.size(); g-- > 0;) {
    if (!ResolveInvalidHomographyMatching(groups[g])) groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(g));
  }
  LinkImageSequenceByImageMatching(groups);
  m_nPanoramaCount = static_cast<int32_t>(m_vSequenceImageLists.size());
  FreeRenderStates();
  m_nBlendImageTotal.store(0, std::memory_order_relaxed);

  // Every group starts from the ratio the host asked for: an earlier
  // group's memory reduction is that group's own.
  const float requestedRatio = m_fOutputSizeRatio;
  for (size_t g = 0; g < m_vSequenceImageLists.size() && !IsCancelled();) {
    m_fOutputSizeRatio = requestedRatio;
    if (StitchGroup(g, groups, bParallax)) ++g;
  }
  m_nPanoramaCount = static_cast<int32_t>(m_vSequenceImageLists.size());
  // Before the points go: the pictures draw them.
  DumpMatchingOfVerifiedPairs();

  // The pairs still list the points; nothing reads them after this. The
  // registration copies list them too: their lists are emptied with them.
  for (ImageInfo* image : m_vImages) ReleaseFeatureInImage(image);
  // A match picture asked for later must not reach the released points.
  for (ImageMatchingInfo* pair : m_vVerifiedMatchings) {
    for (int i = 0; pair && pair->pMatches && i < pair->nMatchCount; ++i)
      pair->pMatches[i].pPoint1 = pair->pMatches[i].pPoint2 = nullptr;
  }
  for (ImageInfo* copy : m_vRegisteredImageCopies) {
    copy->vecFeatures.clear();
    copy->vecCoarseFeatures.clear();
  }
  for (PanoramaRenderState* state : m_vecRenderState) {
    for (ImageInfo* copy : state->vecRegistrationImages) {
      copy->vecFeatures.clear();
      copy->vecCoarseFeatures.clear();
    }
  }
}

void PanoramaProcess::VerifyImageCandidates(ImageInfo* image, const std::vector<ImageMatchingInfo*>& candidates,
                                            VerificationSums& sums) {
  int accepted = 0;
  bool stop = false;
  for (const ImageMatchingInfo* candidate : candidates) {
    auto copy = std::make_unique<ImageMatchingInfo>(*candidate);
    ClassifyFeatureMatching(copy.get());
    if (m_setting.bSkipVerification) continue;
    const std::pair<int, int> numbers(copy->pImage1 ? copy->pImage1->nIndex : -1,
                                      copy->pImage2 ? copy->pImage2->nIndex : -1);
    if (stop) {
      m_vFailedPairs.push_back(numbers);
      continue;
    }
    int firstRound = 0, secondRound = 0, rounds = 0, meanDx = 0, meanDy = 0;
    if (ImageVerification(copy.get(), accepted, firstRound, secondRound, rounds, meanDx, meanDy)) {
      copy->nVerifiedInlierCount = static_cast<int>(copy->vecInliers.size());
      m_vVerifiedMatchings.push_back(copy.get());
      ImageMatchingInfo* pair = copy.release();
      if (image) image->vecMatchings.push_back(pair);
      ++accepted;
      sums.vecFirstRoundInliers.push_back(firstRound);
      if (secondRound > kStrongSecondRound) {
        sums.nSecondRoundInliers += secondRound;
        ++sums.nStrongSecondPlanes;
      }
      sums.nAcceptedRounds += rounds;
      continue;
    }
    if (accepted >= kAcceptedBeforeStop && copy->vecInliers.size() < kWeakRejectInliers) stop = true;
    m_vFailedPairs.push_back(numbers);
  }
}

bool PanoramaProcess::StitchGroup(size_t g, std::vector<std::vector<ImageMatchingInfo*>>& groups, bool bParallax) {
  float focal = 1.0f;
  for (int attempt = 0; !IsCancelled();) {
    m_vAdjustSequence.clear();
    // Copies of an earlier attempt at this group are not the result.
    FreeUnsavedRegistrationCopies();
    m_vSequenceImages = m_vSequenceImageLists[g];
    m_vAdjustSequence = groups[g];
    DoImageRegistration(focal);

    ClearPostprocessInfo();
    SetState(POST_PROCESSING);
    GetImageRenderingInfo();
    ComputeImageROIInPanorama();
    m_nRenderingInfoCount.store(static_cast<int32_t>(m_vecRenderInfo.size()), std::memory_order_relaxed);
    if (IsCancelled()) break;
    // The checks may ask for retries without end: the tenth layout stays.
    if (++attempt < kMaxRegistrationAttempts && NeedEnlargeInitialFocalLength(focal)) {
      focal += kFocalStep;
      continue;
    }

    std::vector<bool> picked;
    CreateImagesPickedSequence(static_cast<int>(g), picked);
    if (g < m_vPickedSequences.size())
      m_vPickedSequences[g] = std::move(picked);
    else
      m_vPickedSequences.push_back(std::move(picked));

    // One image covering all the others is the panorama on its own. A single
    // image is not asked again: its two seam parts could cover each other.
    const int cover = m_vSequenceImageLists[g].size() > 1 ? IsAImageCoverAll() : -1;
    if (cover < 0) break;
    std::vector<ImageInfo*>& images = m_vSequenceImageLists[g];
    for (size_t i = images.size(); i-- > 0;) {
      if (images[i]->nIndex != cover) images.erase(images.begin() + static_cast<std::ptrdiff_t>(i));
    }
    groups[g].clear();
  }
  if (IsCancelled()) return true;

  std::vector<std::pair<int, int>> conflicts;
  if (!CheckRenderingSequence(conflicts, m_vecRenderInfo).first) {
    std::vector<std::vector<ImageMatchingInfo*>> splitGroups;
    std::vector<std::vector<ImageInfo*>> splitImages;
    if (SplitRenderingSequence(conflicts, splitGroups, splitImages, groups[g], m_vSequenceImageLists[g])) {
      const auto at = static_cast<std::ptrdiff_t>(g);
      groups.erase(groups.begin() + at);
      m_vSequenceImageLists.erase(m_vSequenceImageLists.begin() + at);
      if (g < m_vPickedSequences.size()) m_vPickedSequences.erase(m_vPickedSequences.begin() + at);
      for (auto& group : splitGroups) groups.push_back(std::move(group));
      for (auto& images : splitImages) m_vSequenceImageLists.push_back(std::move(images));
      m_nPanoramaCount = static_cast<int32_t>(m_vSequenceImageLists.size());
      return false;
    }
  }
  if (!bParallax) ReorderMinorRenderingInfo();

  if (IsCancelled()) return true;
  // The working percent is the smallest over every image of the run, not
  // only this group's.
  ComputeNeedScaleRatio(m_vImages);
  // The canvas check of the size step belongs to this group only.
  m_bMemoryFits = true;
  ComputePanoramaImageSize();
  const bool sized = m_bMemoryFits;

  bool hdr = false;
  if (m_vSequenceImages.size() > 1 && !IsCancelled() && !m_setting.bNoToneMapping) {
    if (ComputeOverlapInfoApproximate()) {
      hdr = HDRConfiguration();
      if (hdr) ComputeOverlapInfoApproximate();
    }
    ComputeExposureCompensation(m_vecRenderInfo);
  }
  m_nBlendImageTotal.fetch_add(static_cast<int32_t>(m_vecRenderInfo.size()), std::memory_order_relaxed);
  m_bMemoryFits = CheckMemoryUsage(hdr) && sized;
  SaveRenderInfo(static_cast<int>(g));
  return true;
}

void PanoramaProcess::ReleaseFeatureInImage(ImageInfo* image) {
  if (!image) return;
  for (FeaturePoint* point : image->vecFeatures) delete point;
  image->vecFeatures.clear();
  image->vecCoarseFeatures.clear();
}

}  // namespace panorama
