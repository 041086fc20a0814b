// The first half of the burst-shot analysis: every frame pulled from the
// host by path as a working colour image with its features, matched against
// the base frame on the matching workers, its homography (base coordinates
// to frame coordinates) estimated and verified, and frames that cannot be
// aligned set aside. The cinemagraph takes its frames and aligns them by the
// same steps, reporting through its own states and rows (FrameToolSteps). The subject's rectangle in the base frame
// (m_rcBaseObject) takes no part in deciding alignment: the subject moves,
// the background does not.
//
// Threads. Everything runs on the stage worker except the matching share
// (task kind 5), which runs on the matching workers: each writes only the
// slots of its own positions and its own failed pairs, and reads the base
// record, which nobody writes while the task runs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/base/DebugMsg.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

namespace {

// Base-frame points outside the subject below which every frame is taken as
// unmoved.
constexpr size_t kMinBaseFeatures = 10;
// Matches outside the subject below which a frame fails at once.
constexpr int kMinMatches = 9;
// Inliers a verified pair needs besides the setting's minimum.
constexpr size_t kMinVerifiedInliers = 16;
// Share of one channel's histogram two pictures must have in common.
constexpr double kSimilarShare = 0.9;

const char kAddImageSignature[] = "bool PanoramaProcess::BSAddImageAndExtractSIFT(int, const char *)";

void DeleteFeatures(ImageInfo& info) {
  for (FeaturePoint* point : info.vecFeatures) delete point;
  info.vecFeatures.clear();
  info.vecCoarseFeatures.clear();
}

// The pair records of the alignment until they are taken: what is left is
// deleted, also when the stage throws or is cancelled.
struct PairSlots {
  std::vector<ImageMatchingInfo*> slots;
  PairSlots() = default;
  PairSlots(const PairSlots&) = delete;
  PairSlots& operator=(const PairSlots&) = delete;
  ~PairSlots() {
    for (ImageMatchingInfo* pair : slots) delete pair;
  }
};

// Truncation towards zero of a mapped coordinate, held to the int range
// first (a float beyond it has no int value); a point sent to no finite
// place counts as 0.
int64_t TruncateToInt(float v) {
  if (std::isnan(v)) return 0;
  constexpr float kLimit = 2147483648.0f;  // 2^31
  return static_cast<int64_t>(std::min(std::max(v, -kLimit), kLimit));
}

int32_t ClampToInt(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, std::numeric_limits<int32_t>::min()),
                                                std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- frame intake ----

const PanoramaProcess::FrameToolSteps PanoramaProcess::kBurstShotSteps = {
    &kBurstShotTool,       &PanoramaProcess::BSAddImageAndExtractSIFT, &PanoramaProcess::BSImageVerification,
    BS_FEATURE_EXTRACTION, BS_FEATURE_MATCHING,                        BS_IMAGE_ALIGNMENT};

bool PanoramaProcess::BSFeatureExtraction() {
  m_bIdentityAlignment = false;
  if (!TakeFramesFromHost(kBurstShotSteps)) return false;
  const ImageInfo* base = GetImageInfo(m_nBaseFrameId);
  if (base && !BSIsFeaturePointsAmountEnough(base)) {
    DebugMsg("Feature points size of base frame is less than DEFAULT_MIN_INLIER!");
    m_bIdentityAlignment = true;
  }
  return true;
}

bool PanoramaProcess::TakeFramesFromHost(const FrameToolSteps& tool) {
  const int32_t steps = m_nImageCount.load(std::memory_order_relaxed);
  EnterToolStage(*tool.pTool, tool.eExtraction, steps);
  const int32_t count = std::min(steps, static_cast<int32_t>(m_vImagePaths.size()));
  for (int32_t i = 0; i < count; ++i) {
    if (IsCancelled()) return false;
    m_debugInfo.nFrameIndex = i;
    if (!(this->*tool.pAddFrame)(i, m_vImagePaths[static_cast<size_t>(i)].c_str())) return false;
    if (i == m_nBaseIndex) m_nBaseFrameId = i;
    AdvanceToolStage(*tool.pTool, tool.eExtraction);
  }
  return true;
}

bool PanoramaProcess::BSAddImageAndExtractSIFT(int id, const char* path) {
  return AddFrameByPath(id, path, kAddImageSignature);
}

bool PanoramaProcess::AddFrameByPath(int id, const char* path, const char* signature) {
  DebugMsg("INTERFACE: %s%s", signature, "() entry");
  engutil::QvImage* loaded = nullptr;
  if (!path || !RequestImage(path, loaded)) return false;
  bool accepted = false;
  {
    const engutil::QvImagePtr frame(loaded);
    accepted = BSAddImage(id, frame.get());
    if (accepted) m_vImages.back()->strPath = path;
  }
  DebugMsg("INTERFACE: %s%s", signature, "() end");
  return accepted;
}

bool PanoramaProcess::BSAddImage(int id, engutil::QvImage* image) {
  if (!image || image->width <= 0 || image->height <= 0) return false;
  const int shorter = std::min(image->width, image->height);
  m_nFeatureImageSize = shorter;
  // The box never lies below both sides: the working size is the frame's.
  auto info = std::make_unique<ImageInfo>(id, image->width, image->height, true, shorter);
  // A refused or failed frame leaves neither its record nor its features.
  struct Features {
    ImageInfo* record;
    ~Features() {
      if (record) DeleteFeatures(*record);
    }
  } features{info.get()};
  engutil::QvImagePtr work(
      qvCreateImageAndChkBuf(engutil::QvSize{info->nScaledWidth, info->nScaledHeight}, 8, 3));
  std::memset(work->imageData, 0, static_cast<size_t>(work->rowStride) * static_cast<size_t>(work->height));
  engutil::ippiResize(image, work.get(), engutil::kResizeLinear);
  if (!GetImageFeature(work.get(), info.get())) return false;
  ComputeImageStatistic(work.get(), *info);
  m_vImages.push_back(info.get());
  info->pSIFTImage = work.release();
  features.record = nullptr;
  info.release();
  return true;
}

bool PanoramaProcess::BSIsInsideRect(float x, float y, const engutil::QvRect& rect) {
  // Against the integer bounds: rx + rw - 1 is inside, rx + rw is not.
  return x >= static_cast<float>(rect.x) && x <= static_cast<float>(int64_t{rect.x} + rect.width - 1) &&
         y >= static_cast<float>(rect.y) && y <= static_cast<float>(int64_t{rect.y} + rect.height - 1);
}

bool PanoramaProcess::BSIsFeaturePointsAmountEnough(const ImageInfo* info) const {
  if (!info) return false;
  size_t outside = 0;
  for (const FeaturePoint* point : info->vecFeatures) {
    if (!BSIsInsideRect(point->fX, point->fY, m_rcBaseObject) && ++outside >= kMinBaseFeatures) return true;
  }
  return false;
}

// ---- alignment ----

bool PanoramaProcess::BSImageAlignment() {
  if (!HasEveryFrameRecord()) return false;
  // Rebuilt by every alignment, the identity one too: an earlier run's
  // exclusions would keep frames of this one from their tone matching.
  m_vecExcludedFrameIds.clear();
  // Every frame counts as aligned by the identity (GetHomographyData).
  if (m_bIdentityAlignment) return true;
  return AlignFramesToBase(kBurstShotSteps);
}

bool PanoramaProcess::HasEveryFrameRecord() const {
  return m_vImages.size() >= 2 && m_vImages.size() == static_cast<size_t>(m_nImageCount.load());
}

bool PanoramaProcess::AlignFramesToBase(const FrameToolSteps& tool) {
  EnterToolStage(*tool.pTool, tool.eMatching, 1);
  const int base = BSGetBaseImageInfoIndex();
  PairSlots pairs;
  pairs.slots.assign(m_vImages.size(), nullptr);
  for (size_t p = 0; p < pairs.slots.size(); ++p) {
    if (static_cast<int>(p) != base) pairs.slots[p] = new ImageMatchingInfo();
  }

  std::vector<BSFeatureMatchingThreadParameter> params(static_cast<size_t>(ShareCount()));
  for (BSFeatureMatchingThreadParameter& param : params) param.pMatchingSlots = &pairs.slots;
  DispatchTask(TASK_BS_FEATURE_MATCHING, params.data(), sizeof(BSFeatureMatchingThreadParameter));

  if (base >= 0) pairs.slots.erase(pairs.slots.begin() + base);
  // Too few matches outside the subject: excluded without the similarity
  // test, and not a failed pair of the run.
  for (const BSFeatureMatchingThreadParameter& param : params) {
    for (const std::pair<int, int>& failed : param.vecFailedPairs) {
      BSRemoveFailMatching(failed.first, failed.second, pairs.slots);
      m_vecExcludedFrameIds.push_back(failed.second);
    }
  }
  params.clear();
  AdvanceToolStage(*tool.pTool, tool.eMatching);
  if (IsCancelled()) return false;

  EnterToolStage(*tool.pTool, tool.eAlignment, static_cast<int32_t>(pairs.slots.size()));
  for (size_t k = 0; k < pairs.slots.size(); ++k) {
    if (IsCancelled()) return false;
    ImageMatchingInfo* pair = pairs.slots[k];
    // Only a cancelled share leaves a slot unprepared; nothing to align.
    if (!pair->pImage1 || !pair->pImage2) continue;
    ClassifyFeatureMatching(pair);
    int unused = 0;
    float residualX = 0.0f;
    float residualY = 0.0f;
    if ((this->*tool.pVerify)(pair, 0, unused, residualX, residualY)) {
      pair->fMeanResidualX = residualX;
      pair->fMeanResidualY = residualY;
      pair->nVerifiedInlierCount = static_cast<int>(pair->vecInliers.size());
      m_vVerifiedMatchings.push_back(pair);
      pairs.slots[k] = nullptr;
    } else {
      DebugMsg("BSImageVerification is invaild: %d", static_cast<int>(k));
      if (BSCompareSimilarity(pair->pImage1->nIndex, pair->pImage2->nIndex)) {
        // The same picture: the frame has not moved at all.
        DebugMsg("is_similarity is true");
        pair->fMeanResidualX = pair->fMeanResidualY = 0.0f;
        const Homography identity;
        std::memcpy(pair->fHomography, identity.h, sizeof(identity.h));
        pair->nVerifiedInlierCount = 0;
        m_vVerifiedMatchings.push_back(pair);
        pairs.slots[k] = nullptr;
      } else {
        DebugMsg("is_similarity is false");
        m_vecExcludedFrameIds.push_back(pair->pImage2->nIndex);
        m_vFailedPairs.emplace_back(pair->pImage1->nIndex, pair->pImage2->nIndex);
        delete pair;
        pairs.slots[k] = nullptr;
      }
    }
    AdvanceToolStage(*tool.pTool, tool.eAlignment);
  }
  ReleaseFeatureMatchingResource(m_vImages);
  return !m_vVerifiedMatchings.empty();
}

void PanoramaProcess::BSFeatureMatchingTask(PanoramaProcess& engine, void* param, int32_t worker) {
  engine.BSDoFeatureaMatching_Thread(static_cast<BSFeatureMatchingThreadParameter*>(param), worker);
}

void PanoramaProcess::BSDoFeatureaMatching_Thread(BSFeatureMatchingThreadParameter* param, int worker) {
  // A task without its record (or the record's arrays) would be read through null.
  if (!param || !param->pMatchingSlots) return;
  std::vector<ImageMatchingInfo*>& slots = *param->pMatchingSlots;
  ImageInfo* base = GetImageInfo(m_nBaseFrameId);
  if (!base || base->vecFeatures.empty()) return;
  const size_t stride = static_cast<size_t>(ShareCount());
  const size_t end = std::min(slots.size(), m_vImages.size());
  for (size_t p = static_cast<size_t>(std::max(worker, 0)); p < end && !IsCancelled(); p += stride) {
    ImageInfo* frame = m_vImages[p];
    ImageMatchingInfo* pair = slots[p];
    if (frame == base || !pair || frame->vecFeatures.empty()) continue;
    pair->InitMatchingInfo(base, frame, static_cast<int>(base->vecFeatures.size()));
    FeatureMatchingBetweenImage(*base, *frame, base->pDescriptors, frame->pKDTree, pair, false);
    // Matches on the subject follow its motion, not the camera's.
    int kept = 0;
    for (int i = 0; i < pair->nMatchCount; ++i) {
      const FeaturePoint* point = pair->pMatches[i].pPoint1;
      if (!BSIsInsideRect(point->fX, point->fY, m_rcBaseObject)) ++kept;
    }
    FeatureMatchInfo* outside = kept > 0 ? new FeatureMatchInfo[static_cast<size_t>(kept)] : nullptr;
    int n = 0;
    for (int i = 0; i < pair->nMatchCount; ++i) {
      const FeaturePoint* point = pair->pMatches[i].pPoint1;
      if (!BSIsInsideRect(point->fX, point->fY, m_rcBaseObject)) outside[n++] = pair->pMatches[i];
    }
    delete[] pair->pMatches;
    pair->pMatches = outside;
    pair->nMatchCount = kept;
    if (kept < kMinMatches) param->vecFailedPairs.emplace_back(base->nIndex, frame->nIndex);
  }
}

bool PanoramaProcess::BSGetMotion(ImageMatchingInfo* pair, const std::vector<FeatureMatchInfo*>& candidates,
                                  float loose, float tight, std::vector<FeatureMatchInfo*>& inliers, int& looseCount,
                                  std::vector<int>& positions, float* homography, int mode, int unused) {
  // The burst shot's motion is the engine's pair motion estimate itself.
  return GetMotion(pair, candidates, loose, tight, inliers, looseCount, positions, homography, mode, unused);
}

bool PanoramaProcess::BSImageVerification(ImageMatchingInfo* pair, int mode, int& /*unused*/, float& residualX,
                                          float& residualY) {
  return VerifyPairMotion(pair, mode, residualX, residualY, &PanoramaProcess::BSGetMotion);
}

bool PanoramaProcess::VerifyPairMotion(ImageMatchingInfo* pair, int mode, float& residualX, float& residualY,
                                       MotionStep motion) {
  if (!pair || !pair->pImage1) return false;
  const std::pair<float, float> limits =
      VerificationLimits(pair->pImage1->nScaledWidth, pair->pImage1->nScaledHeight, m_setting.fMaxInlierDistance);
  const float loose = limits.first;
  const float tight = limits.second;
  std::vector<FeatureMatchInfo*> candidates;
  candidates.reserve(static_cast<size_t>(std::max(pair->nMatchCount, 0)));
  for (int i = 0; i < pair->nMatchCount; ++i) candidates.push_back(&pair->pMatches[i]);
  pair->vecInliers.clear();
  pair->nLooseInlierCount = 0;
  std::vector<FeatureMatchInfo*> inliers;
  std::vector<int> positions;
  Homography h;
  int looseCount = 0;
  (this->*motion)(pair, candidates, loose, tight, inliers, looseCount, positions, h.h, mode, 0);
  if (inliers.size() < kMinVerifiedInliers) return false;
  pair->vecInliers = inliers;
  pair->nLooseInlierCount = looseCount;
  std::memcpy(pair->fHomography, h.h, sizeof(h.h));
  double sumX = 0.0;
  double sumY = 0.0;
  for (const FeatureMatchInfo* m : inliers) {
    float px = 0.0f;
    float py = 0.0f;
    ComputeProjectionPointByHomography(std::trunc(m->pPoint1->fX), std::trunc(m->pPoint1->fY), h.h, px, py);
    sumX += std::fabs(m->pPoint2->fX - px);
    sumY += std::fabs(m->pPoint2->fY - py);
  }
  const double n = static_cast<double>(std::max<size_t>(inliers.size(), 1));
  residualX = static_cast<float>(sumX / n);
  residualY = static_cast<float>(sumY / n);
  return static_cast<float>(looseCount) >= static_cast<float>(pair->nMatchCount) * m_setting.fMinLooseInlierRatio &&
         static_cast<int64_t>(inliers.size()) >= m_setting.nMinInliers;
}

std::pair<float, float> PanoramaProcess::VerificationLimits(int width, int height, float maxInlierDistance) {
  const float loose = std::min(0.01f * static_cast<float>(std::min(width, height)), 5.0f);
  return {loose, std::min(maxInlierDistance, loose)};
}

bool PanoramaProcess::BSCompareSimilarity(int id1, int id2) {
  const engutil::QvImage* a = GetSIFTImagePtr(id1);
  const engutil::QvImage* b = GetSIFTImagePtr(id2);
  if (!a || !b || a->channels < 3 || b->channels < 3) return false;
  // Frames of a run have one size; the common part keeps the reads inside
  // both should they not.
  const int width = std::min(a->width, b->width);
  const int height = std::min(a->height, b->height);
  const int64_t pixels = int64_t{width} * height;
  if (pixels <= 0) return false;
  std::vector<int64_t> histograms(6 * 256, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* rowA = a->imageData + int64_t{y} * a->rowStride;
    const uint8_t* rowB = b->imageData + int64_t{y} * b->rowStride;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        ++histograms[static_cast<size_t>(c * 256 + rowA[int64_t{x} * a->channels + c])];
        ++histograms[static_cast<size_t>((3 + c) * 256 + rowB[int64_t{x} * b->channels + c])];
      }
    }
  }
  for (int c = 2; c >= 0; --c) {
    int64_t common = 0;
    for (int v = 0; v < 256; ++v) {
      const size_t first = static_cast<size_t>(c * 256 + v);
      common += std::min(histograms[first], histograms[first + 3 * 256]);
    }
    if (!(static_cast<double>(static_cast<float>(common) / static_cast<float>(pixels)) > kSimilarShare)) return false;
  }
  return true;
}

// ---- lookups ----

int PanoramaProcess::BSGetBaseImageInfoIndex() const {
  for (size_t i = 0; i < m_vImages.size(); ++i) {
    if (m_vImages[i]->nIndex == m_nBaseFrameId) return static_cast<int>(i);
  }
  return -1;
}

bool PanoramaProcess::GetHomographyData(int id, HomographyData& data) {
  if (m_bIdentityAlignment) {
    data = HomographyData{};
    return true;
  }
  for (const ImageMatchingInfo* pair : m_vVerifiedMatchings) {
    if (!pair->pImage2 || pair->pImage2->nIndex != id) continue;
    std::memcpy(data.fH, pair->fHomography, sizeof(data.fH));
    data.fMeanResidualX = pair->fMeanResidualX;
    data.fMeanResidualY = pair->fMeanResidualY;
    return true;
  }
  return false;
}

void PanoramaProcess::BSRectTransformation(engutil::QvRect& rect, const Homography& h) {
  const float x0 = static_cast<float>(rect.x);
  const float y0 = static_cast<float>(rect.y);
  const float x1 = static_cast<float>(int64_t{rect.x} + rect.width);
  const float y1 = static_cast<float>(int64_t{rect.y} + rect.height);
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  float minX = std::numeric_limits<float>::infinity();
  float minY = minX;
  float maxX = -minX;
  float maxY = -minX;
  for (const auto& corner : corners) {
    float px = 0.0f;
    float py = 0.0f;
    ComputeProjectionPointByHomography(corner[0], corner[1], h.h, px, py);
    minX = std::min(minX, px);
    minY = std::min(minY, py);
    maxX = std::max(maxX, px);
    maxY = std::max(maxY, py);
  }
  const int64_t left = TruncateToInt(minX);
  const int64_t top = TruncateToInt(minY);
  rect.x = ClampToInt(left);
  rect.y = ClampToInt(top);
  rect.width = ClampToInt(TruncateToInt(maxX) - left);
  rect.height = ClampToInt(TruncateToInt(maxY) - top);
}

ImageInfo* PanoramaProcess::GetImageInfo(int id) {
  for (ImageInfo* info : m_vImages) {
    if (info->nIndex == id) return info;
  }
  return nullptr;
}

engutil::QvImage* PanoramaProcess::GetSIFTImagePtr(int id) {
  ImageInfo* info = GetImageInfo(id);
  return info ? info->pSIFTImage : nullptr;
}

bool PanoramaProcess::FreeAllSIFTImage() {
  for (ImageInfo* info : m_vImages) engutil::qvReleaseImage(&info->pSIFTImage);
  return false;
}

void PanoramaProcess::BSRemoveFailImageInfo(int id) {
  for (auto it = m_vImages.begin(); it != m_vImages.end(); ++it) {
    if ((*it)->nIndex != id) continue;
    ImageInfo* info = *it;
    m_vImages.erase(it);
    // Nothing else holds the removed frame's points.
    DeleteFeatures(*info);
    delete info;
    return;
  }
}

void PanoramaProcess::BSRemoveFailMatching(int id1, int id2, std::vector<ImageMatchingInfo*>& matchings) {
  for (auto it = matchings.begin(); it != matchings.end(); ++it) {
    const ImageMatchingInfo* pair = *it;
    if (!pair || !pair->pImage1 || !pair->pImage2 || pair->pImage1->nIndex != id1 || pair->pImage2->nIndex != id2)
      continue;
    delete pair;
    matchings.erase(it);
    return;
  }
}

}  // namespace panorama
