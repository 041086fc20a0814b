// Incremental stitching: the record of a new image, the step a stage calls
// for on the stage worker, the first step (two images placed from scratch)
// and the following ones (the newest image matched against the one before,
// the solver extended instead of solved again), and their geometry: the
// chain of extents, the seam turn, the panorama's size, straightening, the
// direction rule and the overlaps on the working images.
//
// A refused image is erased with every pair that names it, so the lists,
// the older images' vecMatchings and the solver never point at a freed
// record. Accepted pairs stay in m_vIncrementalPairStore: the solver keeps
// referring to the pairs of every earlier step.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

namespace {

// The host image is shrunk to the working size by super-sampling.
constexpr int kIncrementalResizeMode = 8;
// The stop rule of a candidate list (as in the batch verification).
constexpr int kIncrementalAcceptedBeforeStop = 2;
// Only a refusal below this count can end a list: with two pairs accepted, a refused candidate
// with 7 inliers stops verification, while one with 8 lets it go on.
constexpr size_t kIncrementalWeakRejectInliers = 8;
// A second layer counts towards the layer-two mean above this many inliers.
constexpr int kIncrementalStrongSecondLayer = 10;
// The layer cut: below this many images, when layers per accepted pair or
// second-layer inliers per strong second layer fall below these.
constexpr size_t kIncrementalLayerCutImages = 200;
constexpr float kIncrementalLayersPerPair = 1.3f;
constexpr float kIncrementalSecondLayerInliers = 14.4f;
// Solver weights: the first adjustment, and the retry after straightening
// declined.
constexpr float kIncrementalWeight = 6.0f;
// Used when DoStraightening returns false after the first solve; the solver is then cleared and
// run again on the same pairs at this weight.
constexpr float kIncrementalRetryWeight = 1.0f;
// A new image covering more than this share of the previous one's extent
// adds nothing to the panorama.
constexpr float kIncrementalMaxCoverage = 0.92f;
// The up vector is unreliable at or above this |z|, and already upright
// within this L1 distance of (0, 1, 0).
constexpr float kIncrementalUnreliableUpZ = 0.9f;
constexpr float kIncrementalUprightDistance = 0.1f;
// The seam turn's half turn (single precision, as the layouts were tuned).
constexpr float kIncrementalSeamHalfTurn = 3.1415827f;

// Compares addresses, not image indices, so it has to run before the image is deleted.
bool PairNamesImage(const ImageMatchingInfo* pair, const ImageInfo* image) {
  return pair->pImage1 == image || pair->pImage2 == image;
}

// Only takes the pointers out of the list. The pairs themselves live in m_vIncrementalPairStore
// and are deleted by EraseBackImageInfo.
void ErasePairsNaming(std::vector<ImageMatchingInfo*>& list, const ImageInfo* image) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [image](const ImageMatchingInfo* pair) { return PairNamesImage(pair, image); }),
             list.end());
}

// The unit vector; zeros when its length is 1e-9 or less.
PAVector3<float> UnitUpVector(PAVector3<float> v) {
  const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // The test is written as a negated greater-than so that a NaN length also ends in the zero
  // vector instead of being divided by.
  if (!(n > static_cast<float>(kQuaternionMinLength))) return PAVector3<float>{0.0f, 0.0f, 0.0f};
  return PAVector3<float>{v.x / n, v.y / n, v.z / n};
}

}  // namespace

// The result says whether features were found, not whether a record was made. An early refusal
// leaves index and the lists untouched, but an image without features still gets its number and
// stays at the back of m_vIncrementalImages.
bool PanoramaProcess::DoAddImageForIncremental(engutil::QvImage* image, int& index) {
  // Records may not run ahead of the stage. At stage 3 with two records the new one gets number 2
  // and the count becomes 3; a further call is refused until the stage goes up.
  if (m_nIncrementalRecordCount >= m_nIncrementalStage) return false;
  if (!image || !image->imageData || image->depth != 8 || image->channels != 3) return false;
  const int32_t number = m_nIncrementalRecordCount;
  auto record = std::make_unique<ImageInfo>(number, image->width, image->height, true, m_nFeatureImageSize);
  engutil::QvImagePtr working(
      qvCreateImageAndChkBuf(engutil::QvSize{record->nScaledWidth, record->nScaledHeight}, 8, 3));
  std::memset(working->imageData, 0,
              static_cast<size_t>(working->rowStride) * static_cast<size_t>(working->height));
  engutil::ippiResize(image, working.get(), kIncrementalResizeMode);
  // The list takes the pointer before the unique_ptr lets go of it, so a push_back that throws
  // still frees the record.
  m_vIncrementalImages.push_back(record.get());
  ImageInfo* info = record.release();
  const bool found = GetImageFeature(working.get(), info);
  if (found) ComputeImageStatistic(working.get(), *info);
  index = number;
  m_nIncrementalRecordCount = number + 1;
  engutil::qvReleaseImage(&info->pIncrementalImage);
  info->pIncrementalImage = working.release();
  // From here on the record describes the working image: rendering records copy nWidth and
  // nHeight, and the host image's size is no longer kept in them.
  info->nWidth = info->nScaledWidth;
  info->nHeight = info->nScaledHeight;
  return found;
}

// Picks the step by stage. A single image needs no matching, since the panorama is then just its
// working image; a stage of zero or less fails.
bool PanoramaProcess::StitchIncrementalImage() {
  const std::clock_t start = std::clock();
  bool ok = false;
  if (m_nIncrementalStage == 1) {
    const ImageInfo* newest = m_vIncrementalImages.empty() ? nullptr : m_vIncrementalImages.back();
    if (newest && newest->pIncrementalImage) {
      m_sizeIncremental = PanoramaSizeInfo{newest->pIncrementalImage->width, newest->pIncrementalImage->height, 0, 0};
      ok = true;
    }
  } else if (m_nIncrementalStage == 2) {
    ok = StitchIncrementalFirstStep();
  } else if (m_nIncrementalStage > 2) {
    ok = StitchIncrementalNextStep();
  }
  // Adds up over all steps, failed ones included. The divisor gives seconds where clock() ticks in
  // microseconds, as POSIX lays down.
  m_fIncrementalTimeCost += static_cast<float>(std::clock() - start) / 1000000.0f;
  return ok;
}

void PanoramaProcess::ThreadStitchIncrementalImage(PanoramaProcess& engine) {
  // A step that throws frees the run: nothing may be rendered after it.
  engine.m_bIncStitchOK = false;
  const bool ok = engine.StitchIncrementalImage();
  // Set before the notification goes out, so a listener that reads the flag sees the outcome of
  // this step.
  engine.m_bIncStitchOK = ok;
  engine.Notify(ok ? PA_THREAD_END_STITCH : PA_THREAD_END_STITCH_FAIL);
}

// Works on a copy of each candidate and keeps only the copies that pass, so the caller's list
// stays as it was. The accepted count starts at zero for each list, while sums carries on over all
// lists of a step.
void PanoramaProcess::VerifyIncrementalCandidates(ImageInfo* image, const std::vector<ImageMatchingInfo*>& candidates,
                                                  IncrementalVerificationSums& sums, bool skippable) {
  int accepted = 0;
  bool stop = false;
  for (const ImageMatchingInfo* candidate : candidates) {
    auto copy = std::make_unique<ImageMatchingInfo>(*candidate);
    ClassifyFeatureMatching(copy.get());
    // The first step passes skippable as true and the following steps pass false, so the setting
    // has no influence on images added later.
    if (skippable && m_setting.bSkipVerification) continue;
    if (stop) continue;
    int firstLayer = 0, secondLayer = 0, layers = 0, meanDx = 0, meanDy = 0;
    const bool ok = m_pfnIncrementalVerifier
                        ? m_pfnIncrementalVerifier(*this, copy.get(), accepted, firstLayer, secondLayer, layers,
                                                   meanDx, meanDy)
                        : ImageVerification(copy.get(), accepted, firstLayer, secondLayer, layers, meanDx, meanDy);
    if (!ok) {
      if (accepted >= kIncrementalAcceptedBeforeStop && copy->vecInliers.size() < kIncrementalWeakRejectInliers)
        stop = true;
      continue;
    }
    // Taken while vecInliers still holds every layer; CutIncrementalSecondLayer may shorten the
    // list later without touching this number.
    copy->nVerifiedInlierCount = static_cast<int>(copy->vecInliers.size());
    // Room first, so that a failing append leaves no list naming a pair
    // the store does not own.
    m_vIncrementalPairStore.reserve(m_vIncrementalPairStore.size() + 1);
    m_vIncrementalMatchings.reserve(m_vIncrementalMatchings.size() + 1);
    if (image) image->vecMatchings.reserve(image->vecMatchings.size() + 1);
    sums.vecFirstLayerInliers.reserve(sums.vecFirstLayerInliers.size() + 1);
    // The room reserved above means none of the appends below can throw, so the pair is never left
    // without an owner once the unique_ptr has released it.
    ImageMatchingInfo* pair = copy.release();
    m_vIncrementalPairStore.push_back(pair);
    m_vIncrementalMatchings.push_back(pair);
    if (image) image->vecMatchings.push_back(pair);
    ++accepted;
    ++sums.nAccepted;
    // Goes in at the same position as the pair in m_vIncrementalMatchings, because
    // CutIncrementalSecondLayer joins the two lists by index. That list therefore has to be empty
    // when the sums of a step begin.
    sums.vecFirstLayerInliers.push_back(firstLayer);
    if (secondLayer > kIncrementalStrongSecondLayer) {
      sums.nSecondLayerSum += secondLayer;
      ++sums.nSecondLayerCount;
    }
    sums.nLayerSum += layers;
  }
}

// Decides once for the whole step, then cuts each pair. Four pairs with 5 layers give 1.25, below
// 1.3, so all are cut. With 6 layers the ratio is 1.5, but strong second layers of 12 and 16
// inliers average 14, below 14.4, and cut them too.
void PanoramaProcess::CutIncrementalSecondLayer(const IncrementalVerificationSums& sums) {
  if (m_vIncrementalImages.size() >= kIncrementalLayerCutImages) return;
  const float layersPerPair = static_cast<float>(sums.nLayerSum) / static_cast<float>(std::max(sums.nAccepted, 1));
  // Without any strong second layer this is 0 / 1 = 0, which is below the limit, so weak second
  // layers are dropped whatever the layer ratio is.
  const float secondLayerMean =
      static_cast<float>(sums.nSecondLayerSum) / static_cast<float>(std::max(sums.nSecondLayerCount, 1));
  if (!(layersPerPair < kIncrementalLayersPerPair || secondLayerMean < kIncrementalSecondLayerInliers)) return;
  // The second layer's inliers follow the first's; a count that does not
  // fit the list leaves it as it is.
  for (size_t i = 0; i < m_vIncrementalMatchings.size() && i < sums.vecFirstLayerInliers.size(); ++i) {
    std::vector<FeatureMatchInfo*>& inliers = m_vIncrementalMatchings[i]->vecInliers;
    const int keep = sums.vecFirstLayerInliers[i];
    if (keep >= 0 && static_cast<size_t>(keep) < inliers.size()) inliers.resize(static_cast<size_t>(keep));
  }
}

// On false the newest image has already been deleted and the counters stepped back, so the caller
// must return without using its pointer again. A cancel still returns true, with the remaining
// pairs unrefined.
bool PanoramaProcess::RefineIncrementalPairs(const IncrementalVerificationSums& sums) {
  if (sums.nAccepted == 0) {
    EraseBackImageInfo();
    return false;
  }
  CutIncrementalSecondLayer(sums);
  for (ImageMatchingInfo* pair : m_vIncrementalMatchings) {
    if (IsCancelled()) break;
    DoMatchRefinement(pair);
  }
  return true;
}

bool PanoramaProcess::StitchIncrementalFirstStep() {
  // Kept in a variable because the retry changes it, and UpdateBoundleAdjustData further down has
  // to load the solver with the weight that was really used.
  float weight = kIncrementalWeight;
  if (m_vIncrementalImages.size() >= 2) {
    const size_t stage = static_cast<size_t>(std::max(m_nIncrementalStage, 0));
    CandidateLists candidates;
    candidates.lists.resize(stage);
    std::vector<FeatureMatchingThreadParameter> params(static_cast<size_t>(ShareCount()));
    // All shares write into the same set of lists, which is why it is sized to one list per stage
    // image before the tasks start.
    for (FeatureMatchingThreadParameter& param : params) param.pMatchingLists = &candidates.lists;
    DispatchTask(TASK_FEATURE_MATCHING, params.data(), sizeof(FeatureMatchingThreadParameter));

    IncrementalVerificationSums sums;
    for (size_t k = 0; k < stage && k < m_vIncrementalImages.size(); ++k) {
      if (IsCancelled()) break;
      VerifyIncrementalCandidates(m_vIncrementalImages[k], candidates.lists[k], sums, true);
      CandidateLists::Free(candidates.lists[k]);
    }
    if (!RefineIncrementalPairs(sums)) return false;
  }

  m_vIncrementalAdjustMatchings = m_vIncrementalMatchings;
  m_vIncrementalOrder = m_vIncrementalImages;
  if (!IsCancelled()) DoBundleAdjustmentInIncrementalMode(weight, 0);
  // Straightening that declines leads to one more solve with the lower weight. The second
  // straightening's result is not looked at; the direction check below decides whether the step
  // stands.
  if (!IsCancelled() && !DoStraightening(m_vIncrementalOrder)) {
    m_bundleAdjuster.Clear();
    weight = kIncrementalRetryWeight;
    DoBundleAdjustmentInIncrementalMode(weight, 0);
    DoStraightening(m_vIncrementalOrder);
  }

  m_vecIncrementalRenderInfo.clear();
  GetIncrementalImageRenderingInfo();
  ComputeImageSphericalROIForIncremantal();
  // Without two placed records (fewer than two images, or a cancel before
  // the records were made) there is no direction to check: the step fails.
  const bool placed = m_vecIncrementalRenderInfo.size() >= 2;
  if (!placed || !CheckIncrementalDirection(m_vecIncrementalRenderInfo[0].sphericalROI,
                                            m_vecIncrementalRenderInfo[1].sphericalROI)) {
    // The solver and the lists are emptied before the image is erased, since erasing deletes the
    // pairs they refer to. The first image keeps its record.
    m_bundleAdjuster.Clear();
    m_vIncrementalOrder.clear();
    m_vIncrementalAdjustMatchings.clear();
    m_vIncrementalMatchings.clear();
    m_vecIncrementalRenderInfo.clear();
    if (m_vIncrementalImages.size() >= 2) EraseBackImageInfo();
    return false;
  }

  ComputeIncrementalImageSize();
  // Straightening and the seam turn have changed the rotations since the solver ran, so it is
  // emptied and given the pairs again, without another solve.
  if (!m_vIncrementalAdjustMatchings.empty()) UpdateBoundleAdjustData(weight, 0);
  if (!IsCancelled()) {
    // One call for each image, as a call measures the average lightness of its own k only.
    ComputeOverlapInfoApproximateIncremental(0, 0);
    ComputeOverlapInfoApproximateIncremental(0, 1);
    if (!IsCancelled()) ComputeGainCompensationLeastSquare(m_vecIncrementalRenderInfo);
  }
  return true;
}

bool PanoramaProcess::StitchIncrementalNextStep() {
  m_vIncrementalAdjustMatchings.clear();
  // Emptying the list here also keeps its positions in line with the fresh sums below. The earlier
  // pairs stay alive in the store.
  m_vIncrementalMatchings.clear();
  if (m_vIncrementalImages.size() < 2) return false;

  ImageInfo* newest = m_vIncrementalImages.back();
  // Position of the image before the newest: at stage 5 the images are 0 to 4 and start is 3. The
  // overlaps at the end of the step use the same value.
  const int start = std::max(m_nIncrementalStage - 2, 0);
  IncrementalVerificationSums sums;
  {
    CandidateLists candidates;
    candidates.lists.resize(1);
    DoFeatureaMatchingIncremental(newest, candidates.lists[0], start);
    VerifyIncrementalCandidates(newest, candidates.lists[0], sums, false);
  }
  if (!RefineIncrementalPairs(sums)) return false;

  // The state before the step, kept as the step's backups only once the
  // step is taken: a refused image leaves the backups of the step before.
  std::vector<Quaternion<float>> rotationsBefore =
      IncrementalRotations(m_vIncrementalOrder, m_vIncrementalOrder.size());
  std::vector<ImageRenderingInfo> recordsBefore = m_vecIncrementalRenderInfo;
  // Comes after both snapshots, so they describe only the images placed before this step.
  m_vIncrementalOrder.push_back(newest);
  m_vIncrementalAdjustMatchings = m_vIncrementalMatchings;
  // Hands the solver the number of images already placed, 2 at stage 3, where the first step hands
  // it 0.
  if (!IsCancelled()) DoBundleAdjustmentInIncrementalMode(kIncrementalWeight, m_nIncrementalStage - 1);

  {
    ImageRenderingInfo record;
    record.nWidth = newest->nWidth;
    record.nHeight = newest->nHeight;
    record.strPath = newest->strPath;
    record.nImageIndex = newest->nIndex;
    record.nOrder = static_cast<int32_t>(m_vIncrementalOrder.size() - 1);
    // Read after the adjustment, so that the matrix holds the solved rotation. Only this record is
    // new; the older ones keep their matrices unless straightening rebuilds them all.
    newest->GetProjectionMatrix(record.matProjection);
    m_vecIncrementalRenderInfo.push_back(std::move(record));
  }
  ComputeImageSphericalROI(m_vecIncrementalRenderInfo.back());

  // The newest rendering record and the one before it; positions the list
  // does not hold fail the check.
  const int newestRecord = m_nNewestIndex;
  const bool inList = newestRecord >= 1 && static_cast<size_t>(newestRecord) < m_vecIncrementalRenderInfo.size();
  if (!inList || !CheckIncrementalDirection(m_vecIncrementalRenderInfo[static_cast<size_t>(newestRecord - 1)].sphericalROI,
                                            m_vecIncrementalRenderInfo[static_cast<size_t>(newestRecord)].sphericalROI)) {
    // The undo order matters. The solver goes back first, with the count taken before
    // EraseBackImageInfo lowers it: four records pass 3. The erase comes last because it deletes
    // the newest image and its pairs.
    m_bundleAdjuster.RestoreIncrementalStep(m_nIncrementalRecordCount - 1);
    m_vecIncrementalRenderInfo.pop_back();
    m_vIncrementalOrder.pop_back();
    SetIncrementalRotations(rotationsBefore, m_vIncrementalOrder);
    EraseBackImageInfo();
    return false;
  }
  m_vecRotationBeforeAdjustBackup = std::move(rotationsBefore);
  m_vecIncrementalRenderInfoBackup = std::move(recordsBefore);

  m_bIncStraightened = CheckIncrementalStraightening();
  // Straightening has turned every image, so all matrices, extents, the scale and all overlaps are
  // out of date and are built again from the rotations.
  if (m_bIncStraightened) {
    m_vecIncrementalRenderInfo.clear();
    GetIncrementalImageRenderingInfo();
    ComputeImageSphericalROIForIncremantal();
    ComputeIncrementalImageSize();
    if (!IsCancelled()) {
      for (size_t i = 0; i < m_vecIncrementalRenderInfo.size(); ++i)
        ComputeOverlapInfoApproximateIncremental(0, static_cast<int>(i));
      if (!IsCancelled()) ComputeGainCompensationLeastSquare(m_vecIncrementalRenderInfo);
    }
  } else {
    ComputeIncrementalImageSize();
    if (!IsCancelled()) {
      // Nothing older has moved, so only overlaps with the image before are needed: at stage 5
      // this covers images 3 and 4, in both directions. The scale also stays as it was.
      ComputeOverlapInfoApproximateIncremental(start, static_cast<int>(m_vIncrementalOrder.size()) - 1);
      if (!IsCancelled()) ComputeGainCompensationLeastSquare(m_vecIncrementalRenderInfo);
    }
  }
  return true;
}

// Here a is the previous image and b the newest. With a spanning 0 to 1 in both angles, a b of the
// same height starting at theta 0.05 shares 0.95 and is refused; starting at 0.3 it shares 0.7 and
// passes; starting at -0.3 it lies on the wrong side and fails.
bool PanoramaProcess::CheckIncrementalDirection(SphericalROI a, SphericalROI b) {
  const float area = (a.fMaxTheta - a.fMinTheta) * (a.fMaxPhi - a.fMinPhi);
  // An extent without area has no share to compute; the test also keeps the division below away
  // from zero.
  if (area > 0.0f) {
    const float shared = (std::min(b.fMaxTheta, a.fMaxTheta) - std::max(b.fMinTheta, a.fMinTheta)) *
                         (std::min(b.fMaxPhi, a.fMaxPhi) - std::max(b.fMinPhi, a.fMinPhi));
    if (shared / area > kIncrementalMaxCoverage) return false;
  }
  if (!SphericalROIIntersect(a, b)) return false;
  return b.fMinTheta > a.fMinTheta;
}

bool PanoramaProcess::IncrementalStraighteningTurn(PAVector3<float> up, Quaternion<float>& turn) {
  up = UnitUpVector(up);
  if (std::fabs(up.z) >= kIncrementalUnreliableUpZ ||
      std::fabs(up.x) + std::fabs(1.0f - up.y) + std::fabs(up.z) <= kIncrementalUprightDistance)
    return false;
  // The shortest turn that carries up onto (0, 1, 0): one plus their dot product, then their cross
  // product. For up (0.6, 0.8, 0) this is (1.8, 0, 0, 0.6) before normalizing, a turn of about
  // 36.9 degrees around z.
  turn = Quaternion<float>(1.0f + up.y, -up.z, 0.0f, up.x).normalize();
  return true;
}

bool PanoramaProcess::CheckIncrementalStraightening() {
  PAVector3<float> up{};
  ComputeUpVector(up, m_vIncrementalOrder);
  // Saved before any turn and even when none follows; the newest image, last in the order, is left
  // out.
  m_vecRotationBackup =
      IncrementalRotations(m_vIncrementalOrder, m_vIncrementalOrder.empty() ? 0 : m_vIncrementalOrder.size() - 1);
  Quaternion<float> turn;
  if (!IncrementalStraighteningTurn(up, turn)) return false;
  for (ImageInfo* image : m_vIncrementalOrder) {
    float* r = image->fRotation;
    // The same turn is multiplied on the right of every rotation, so it cancels out between any
    // two images and their relative rotation stays as solved.
    const Quaternion<float> q = Quaternion<float>(r[0], r[1], r[2], r[3]).normalize() * turn;
    r[0] = q.w;
    r[1] = q.x;
    r[2] = q.y;
    r[3] = q.z;
  }
  return true;
}

std::vector<Quaternion<float>> PanoramaProcess::IncrementalRotations(const std::vector<ImageInfo*>& order,
                                                                    size_t count) {
  std::vector<Quaternion<float>> rotations;
  rotations.reserve(std::min(count, order.size()));
  for (size_t i = 0; i < count && i < order.size(); ++i) {
    const float* r = order[i]->fRotation;
    rotations.emplace_back(r[0], r[1], r[2], r[3]);
  }
  return rotations;
}

// Counterpart of IncrementalRotations, matched by position in w, x, y, z order. Images beyond the
// shorter list keep their rotation.
void PanoramaProcess::SetIncrementalRotations(const std::vector<Quaternion<float>>& rotations,
                                              const std::vector<ImageInfo*>& order) {
  const size_t n = std::min(rotations.size(), order.size());
  for (size_t i = 0; i < n; ++i) {
    const Quaternion<float>& q = rotations[i];
    float* r = order[i]->fRotation;
    r[0] = q.w;
    r[1] = q.x;
    r[2] = q.y;
    r[3] = q.z;
  }
}

// One pass in record order, starting from the first extent; a record set aside is not tried again.
// With theta ranges 0 to 1, 2 to 3 and 0.8 to 2.2 at equal height, the second is set aside, the
// third widens the chain to 2.2, and aside stays 2. It means something only when apart is true.
SphericalROI PanoramaProcess::ChainIncrementalExtents(const std::vector<ImageRenderingInfo>& records, bool& apart,
                                                      float& aside) {
  apart = false;
  aside = 0.0f;
  if (records.empty()) return kEmptySphericalROI;
  SphericalROI chain = records[0].sphericalROI;
  for (size_t i = 1; i < records.size(); ++i) {
    const SphericalROI& r = records[i].sphericalROI;
    if (SphericalROIIntersect(r, chain)) {
      chain.fMinTheta = std::min(chain.fMinTheta, r.fMinTheta);
      chain.fMaxTheta = std::max(chain.fMaxTheta, r.fMaxTheta);
      chain.fMinPhi = std::min(chain.fMinPhi, r.fMinPhi);
      chain.fMaxPhi = std::max(chain.fMaxPhi, r.fMaxPhi);
    } else {
      aside = apart ? std::min(aside, r.fMinTheta) : r.fMinTheta;
      apart = true;
    }
  }
  return chain;
}

void PanoramaProcess::ComputeImageSphericalROIForIncremantal() {
  for (ImageRenderingInfo& record : m_vecIncrementalRenderInfo) ComputeImageSphericalROI(record);
  if (m_vecIncrementalRenderInfo.empty()) return;
  bool apart = false;
  float aside = 0.0f;
  const SphericalROI chain = ChainIncrementalExtents(m_vecIncrementalRenderInfo, apart, aside);
  // When the images straddle the seam, the panorama begins at the part set aside: a chain from
  // -3.1 to -2 with another image starting at 2.5 gives 2.5.
  const float left = apart ? std::max(chain.fMinTheta, aside) : chain.fMinTheta;
  const float t = left + kIncrementalSeamHalfTurn;
  // The trip through degrees and back changes the angle only by rounding, yet leaving it out could
  // shift the last digits of every rotation.
  const float deg = static_cast<float>(t / 3.1415926 * 180.0);
  const float h = static_cast<float>(deg * 3.141592653589793 / 180.0) / 2.0f;
  const float s = std::sin(h);
  const float c = std::cos(h);
  const size_t n = std::min(m_vecIncrementalRenderInfo.size(), m_vIncrementalOrder.size());
  for (size_t l = 0; l < n; ++l) {
    float* q = m_vIncrementalOrder[l]->fRotation;
    // Multiplies the rotation on the right by (c, 0, s, 0), a turn by t around the y axis. A left
    // edge already at minus the half turn gives t = 0 and changes nothing.
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    q[0] = c * w - s * y;
    q[1] = c * x - s * z;
    q[2] = s * w + c * y;
    q[3] = s * x + c * z;
    m_vIncrementalOrder[l]->GetProjectionMatrix(m_vecIncrementalRenderInfo[l].matProjection);
  }
  // The first extents served to find the left edge; the panorama's size needs those of the turned
  // matrices.
  for (ImageRenderingInfo& record : m_vecIncrementalRenderInfo) ComputeImageSphericalROI(record);
}

void PanoramaProcess::ComputeIncrementalImageSize() {
  if (m_vecIncrementalRenderInfo.empty()) return;
  bool apart = false;
  float aside = 0.0f;
  const SphericalROI chain = ChainIncrementalExtents(m_vecIncrementalRenderInfo, apart, aside);
  // Extents set aside do not widen the result, so the seam turn has to come first when images lie
  // on both sides of the seam.
  m_sizeIncremental = GetSphericalToPanoramaSize(chain, m_fIncrementalScale);
}

void PanoramaProcess::GetIncrementalImageRenderingInfo() {
  if (IsCancelled()) return;
  // Appends to the list, so callers clear it first. After a cancel nothing is added, which is how
  // the first step comes to find fewer than two records.
  const float sum = AppendRenderingRecords(m_vIncrementalOrder, m_vecIncrementalRenderInfo);
  m_fIncrementalScale = sum / static_cast<float>(std::max<size_t>(m_vIncrementalOrder.size(), 1));
}

void PanoramaProcess::ComputeOverlapInfoApproximateIncremental(int start, int k) {
  std::vector<ImageRenderingInfo>& records = m_vecIncrementalRenderInfo;
  const int n = static_cast<int>(records.size());
  if (k < 0 || k >= n) return;
  auto workingImage = [this, &records](int r) -> engutil::QvImage* {
    const ImageInfo* info = QueryImageInfo(records[static_cast<size_t>(r)].nImageIndex);
    return info ? info->pIncrementalImage : nullptr;
  };
  engutil::QvImage* image = workingImage(k);
  ComputeImageAverageLightness(&records[static_cast<size_t>(k)], image);
  const int first = std::max(start, 0);
  for (int i = first; i < n; ++i) {
    // Overlaps are worked out both ways: here from image k towards each other one, in the second
    // loop from each other image towards k, each time on the source's own working image.
    if (i != k) DoComputeOverlapInfoApproximate(image, k, i, records, m_fIncrementalScale);
  }
  for (int i = first; i < n; ++i) {
    if (i != k) DoComputeOverlapInfoApproximate(workingImage(i), i, k, records, m_fIncrementalScale);
  }
}

// Always removes the last image, and steps stage and count back with it. The solver is not
// touched, so a caller whose solver has seen this image's pairs must restore or clear it first.
void PanoramaProcess::EraseBackImageInfo() {
  if (m_vIncrementalImages.empty()) return;
  --m_nIncrementalStage;
  --m_nIncrementalRecordCount;
  ImageInfo* image = m_vIncrementalImages.back();
  m_vIncrementalImages.pop_back();
  ErasePairsNaming(m_vIncrementalMatchings, image);
  ErasePairsNaming(m_vIncrementalAdjustMatchings, image);
  for (ImageInfo* other : m_vIncrementalImages) ErasePairsNaming(other->vecMatchings, image);
  m_vIncrementalOrder.erase(std::remove(m_vIncrementalOrder.begin(), m_vIncrementalOrder.end(), image),
                            m_vIncrementalOrder.end());
  // Pairs are deleted only now that no other list names them, and before the image goes, as the
  // test needs its address.
  for (ImageMatchingInfo*& pair : m_vIncrementalPairStore) {
    if (PairNamesImage(pair, image)) {
      delete pair;
      pair = nullptr;
    }
  }
  m_vIncrementalPairStore.erase(std::remove(m_vIncrementalPairStore.begin(), m_vIncrementalPairStore.end(), nullptr),
                                m_vIncrementalPairStore.end());
  image->ReleaseMatchingResources();
  ReleaseFeatureInImage(image);
  delete image;
}

void PanoramaProcess::DoBundleAdjustmentInIncrementalMode(float weight, int fixed) {
  if (m_vIncrementalAdjustMatchings.empty()) return;
  ClearFeatureMatchingGlobalPoint();
  // Taken before the first pair is added, so that RestoreIncrementalStep can undo the whole step.
  // With no pairs the function returns earlier and makes no backup.
  m_bundleAdjuster.BackupIncrementalStep();
  for (ImageMatchingInfo* pair : m_vIncrementalAdjustMatchings) {
    if (IsCancelled()) break;
    m_bundleAdjuster.AddImageRelationsForAdjust(*pair, weight, true);
    // Runs after every single pair, not once at the end, so a cancel between pairs leaves the
    // solver with those handled so far.
    m_bundleAdjuster.Adjust(fixed);
  }
}

void PanoramaProcess::UpdateBoundleAdjustData(float weight, int) {
  if (m_vIncrementalAdjustMatchings.empty()) return;
  m_bundleAdjuster.Clear();
  for (ImageMatchingInfo* pair : m_vIncrementalAdjustMatchings) {
    if (IsCancelled()) break;
    // Unlike the adjustment above, this passes false and never calls Adjust: the solver is only
    // loaded.
    m_bundleAdjuster.AddImageRelationsForAdjust(*pair, weight, false);
  }
}

}  // namespace panorama
