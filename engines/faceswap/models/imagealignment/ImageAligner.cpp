/*
 * Reduces two feature lists to one homography. AlignKeeping is the spine: it copies the caller's
 * matches or finds them with the k-d tree, flags them by region, and lets DetermineHomography
 * choose a matrix from the scores of RANSAC2GetHomography. That method fills the sample table on
 * the calling thread, splits its rows over the worker pool and merges the workers' best
 * hypotheses. Workers read m_param, the table and the lists, and write only to their own task, so
 * none of these may change during a run. Errors are squared pixel distances and scores are sums of
 * match weights.
 */
#include "faceswap/models/imagealignment/ImageAligner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engutil/core/Common.h"
#include "engutil/numerics/LapackCalls.h"
#include "engutil/numerics/tqMatrix.h"
#include "faceswap/models/imagealignment/KDTreeIndex.h"
#include "faceswap/models/imagealignment/SIFTExtractor.h"
#include "platform/VxResult.h"

namespace yoska {

namespace {

// Both bounds apply to squared descriptor distances. In plain distance the ratio of 0.6 is about
// 0.77 and the nearest bound of 0.333 about 0.58.
constexpr float kRatioBound = 0.6f;
constexpr float kNearestBound = 0.333f;
constexpr int kMaxHitsPerFeature = 2;
// Bounds on summed weights, not on match counts. With every weight at 1.0, a strict result needs
// 26 inliers and a loose one 11, because the comparisons exclude the bound itself.
constexpr float kStrictScoreBound = 25.0f;
constexpr float kLooseScoreBound = 10.0f;
constexpr float kLooseShareBound = 0.125f;
constexpr double kMinSpreadVariance = 1089.0;  // 33 pixels squared
constexpr float kDegreesPerRadian = 57.2957763671875f;
constexpr float kMaxEdgeTurn = 135.0f;
constexpr float kMaxSideRatio = 10.0f;
constexpr float kSquareSide = 800.0f;

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A point with w = 0 comes out infinite or NaN. Its squared error then fails every "less than
// bound" test, so such a match is not counted as an inlier and needs no check of its own.
void Project(const float* H, float x, float y, float& px, float& py) {
  const float inv = 1.0f / (H[6] * x + H[7] * y + H[8]);
  px = (H[0] * x + H[1] * y + H[2]) * inv;
  py = (H[3] * x + H[4] * y + H[5]) * inv;
}

QvPoint2D32f Project(const float* H, float x, float y) {
  QvPoint2D32f p;
  Project(H, x, y, p.x, p.y);
  return p;
}

// The homography of n point pairs (x1, y1) -> (x2, y2) by the library's
// 2n x 9 system and its null vector, scaled to h8 = 1. False, H untouched,
// when that vector's last entry is 0 or not finite (a degenerate sample):
// scaled, it would be a matrix of infinities and NaNs, under which no match
// is an inlier, so a RANSAC hypothesis of it scores nothing either way and
// the least-squares fit would hand it to its caller as a homography.
bool SolveHomography(const float* x1, const float* y1, const float* x2, const float* y2, int n, float* H, float* a,
                     float* s, float* u, float* vt) {
  // Each pair fills two rows of nine, so a four-point sample gives an 8 x 9 system, and the
  // caller's buffer a must hold 2n x 9 floats.
  engutil::MakeHomographySystem(
      n, a, [&](int64_t j) { return engutil::HomographyPair{x1[j], y1[j], x2[j], y2[j]}; });
  float v[9];
  engutil::clapackHomographyVector(a, n, s, u, vt, v);
  const float last = v[8];
  if (last == 0.0f || !std::isfinite(last)) return false;
  // A homography is defined only up to a factor, so the scaling leaves the mapping as it is. A
  // last entry of 0.5, for example, doubles all nine values.
  const float scale = 1.0f / last;
  for (int c = 0; c < 9; ++c) H[c] = v[c] * scale;
  return true;
}

}  // namespace

ImageAligner::ImageAligner() {
  const int threads = engutil::GetHardwareThreadCount();
  // A reported count of 0 or 1 becomes one worker, so the RANSAC rows have someone to run them.
  m_nThreadCount = threads < 2 ? 1 : threads;
}

int32_t ImageAligner::ExtractFeatures(QvImage* image, SIFTFeatureList& features) {
  SiftExtractor extractor;
  return extractor.ExtractFeatures(image, features);
}

int32_t ImageAligner::Align(QvImage* image1, QvImage* image2, float* H) {
  if (!image1 || !image2) return E_FAIL;
  SIFTFeatureList features1, features2;
  int32_t hr = ExtractFeatures(image1, features1);
  if (hr != 0) return hr;
  hr = ExtractFeatures(image2, features2);
  if (hr != 0) return hr;
  // Empty face lists only fill the parameters. The null matches that follow make the k-d tree
  // matching run, and the null motion leaves positions out of it.
  const AlignmentFaceList noFaces;
  return Align(features1, features2, noFaces, noFaces, H, nullptr, nullptr, nullptr);
}

int32_t ImageAligner::Align(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                            const AlignmentFaceList&, const AlignmentFaceList&, float* H,
                            const FeatureMatchList* matches, FeatureMatchList* inliers, const QvPoint2D32f* motion) {
  Decision decision;
  return AlignKeeping(features1, features2, H, matches, inliers, motion, decision);
}

// Works in d and writes H last. After a snap, d.result still holds the matrix the scores belong to
// while H holds the identity; after a failure, d keeps whatever was reached.
int32_t ImageAligner::AlignKeeping(const SIFTFeatureList& features1, const SIFTFeatureList& features2, float* H,
                                   const FeatureMatchList* matches, FeatureMatchList* inliers,
                                   const QvPoint2D32f* motion, Decision& d) {
  if (matches)
    d.matches = *matches;
  else if (!FeatureMatchingByKDTree(motion, features1, features2, d.matches))
    return E_FAIL;
  // d takes over the array. With an empty region, as in the default settings, it is null and every
  // match is held to strictThreshold.
  d.flags.reset(CreateMatchFlags(features1, features2, d.matches));
  if (!DetermineHomography(features1, features2, d.matches, d.flags, d.result, &d.strictScore, &d.looseScore,
                           inliers))
    return E_FAIL;
  if (m_param.checkAlreadyAligned && IsAlreadAligned(d.result)) {
    std::memcpy(H, kIdentity, sizeof(kIdentity));
    // The inliers were collected under d.result, not under the identity now returned, so they are
    // dropped. A caller can therefore get 0 together with an empty list.
    if (inliers) inliers->clear();
  } else {
    std::memcpy(H, d.result, sizeof(d.result));
  }
  return 0;
}

// The returned array comes from new[] and belongs to the caller. Its entries follow the order of
// matches, so it is valid only for that same list.
bool* ImageAligner::CreateMatchFlags(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                                     const FeatureMatchList& matches) const {
  const QvRect& r1 = m_param.roi1;
  const QvRect& r2 = m_param.roi2;
  if (r1.width <= 0 || r1.height <= 0 || r2.width <= 0 || r2.height <= 0) return nullptr;
  // Positions are rounded to the nearest pixel and the right and bottom edges are excluded. With x
  // = 10 and width = 5, a column of 9.5 rounds to 10 and is inside, while 14.5 rounds to 15 and is
  // outside.
  auto inside = [](const QvRect& r, const SIFTFeature& f) {
    const long px = std::lround(f.fX), py = std::lround(f.fY);
    return r.x <= px && px < long(r.x) + r.width && r.y <= py && py < long(r.y) + r.height;
  };
  bool* flags = new bool[matches.size() ? matches.size() : 1];
  for (size_t k = 0; k < matches.size(); ++k) {
    const SIFTFeature& f1 = features1[size_t(matches[k].featureIndex1)];
    const SIFTFeature& f2 = features2[size_t(matches[k].featureIndex2)];
    // Both positions must lie in their regions, but one around-face feature is enough. A pair
    // whose features are both of the face type gets false.
    flags[k] = inside(r1, f1) && inside(r2, f2) &&
               (f1.nLocationType == SIFT_LOCATION_AROUND_FACE || f2.nLocationType == SIFT_LOCATION_AROUND_FACE);
  }
  return flags;
}

float ImageAligner::MatchWeight(const SIFTFeature& f1, const SIFTFeature& f2) {
  // One body feature is enough to take the smaller weight, so its partner cannot lift it: 0.2 and
  // 1.0 give 0.2 here, but 1.0 when neither is a body feature.
  if (f1.nLocationType == SIFT_LOCATION_BODY || f2.nLocationType == SIFT_LOCATION_BODY)
    return std::min(f1.fLocationWeight, f2.fLocationWeight);
  return std::max(f1.fLocationWeight, f2.fLocationWeight);
}

// ---- Matching ----

int ImageAligner::CreateKdTreeDescriptorMatrix(cvflann::Matrix<float>** matrix, QvPoint2D32f** positions,
                                               const SIFTFeatureList& features, const QvPoint2D32f& offset) {
  // The pointers must be null or hold an earlier result of this method, since whatever they hold
  // is freed here.
  ReleaseKdTreeDescriptorMatrix(matrix, positions);
  const size_t n = features.size();
  // sizeof only measures features[0] and never reads it, so an empty list is fine. The result is
  // 128 columns.
  constexpr size_t kCols = sizeof(features[0].fDescriptor) / sizeof(float);
  // The minimum of 16 bytes gives an empty list a real allocation request too, so that a null
  // result means failure and not "no rows".
  float* rows = static_cast<float*>(engutil::AllocAlignedOrReport(std::max<size_t>(n * kCols * sizeof(float), 16)));
  if (!rows) return 0;
  *positions = new QvPoint2D32f[n ? n : 1];
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(rows + i * kCols, features[i].fDescriptor, sizeof(features[i].fDescriptor));
    (*positions)[i] = QvPoint2D32f{features[i].fX + offset.x, features[i].fY + offset.y};
  }
  *matrix = new cvflann::Matrix<float>(rows, n, kCols);
  return 1;
}

void ImageAligner::ReleaseKdTreeDescriptorMatrix(cvflann::Matrix<float>** matrix, QvPoint2D32f** positions) {
  if (matrix && *matrix) {
    // The matrix does not own its buffer, so the data is freed first, while the matrix can still
    // name it. Setting the pointer to null afterwards makes a second release harmless.
    std::free((*matrix)->data);
    delete *matrix;
    *matrix = nullptr;
  }
  if (positions && *positions) {
    delete[] *positions;
    *positions = nullptr;
  }
}

int ImageAligner::FeatureMatchingByKDTree(const QvPoint2D32f* motion, const SIFTFeatureList& features1,
                                          const SIFTFeatureList& features2, FeatureMatchList& matches) {
  // Cleared before the first exit, so a failed call leaves no matches from an earlier one.
  matches.clear();
  if (features1.empty() || features2.empty()) return 0;
  // The process-wide C generator is not reseeded with 2012: the tree draws
  // from its own generator, seeded 2012 at each build, which yields the same
  // numbers, and reseeding the shared one would change what another thread's
  // rand() draws while this match runs.
  cvflann::Matrix<float>* queries = nullptr;
  cvflann::Matrix<float>* data = nullptr;
  QvPoint2D32f* queryPoints = nullptr;
  QvPoint2D32f* dataPoints = nullptr;
  const QvPoint2D32f shift = motion ? *motion : QvPoint2D32f{0.0f, 0.0f};
  // List 1 supplies the queries and list 2 the data to search. Only the positions of list 2 are
  // shifted by the motion; descriptors are copied unchanged.
  if (!CreateKdTreeDescriptorMatrix(&queries, &queryPoints, features1, QvPoint2D32f{0.0f, 0.0f}) ||
      !CreateKdTreeDescriptorMatrix(&data, &dataPoints, features2, shift)) {
    // Either matrix may be the one that failed. Releasing a null pointer does nothing, so both
    // calls can be made in each case.
    ReleaseKdTreeDescriptorMatrix(&queries, &queryPoints);
    ReleaseKdTreeDescriptorMatrix(&data, &dataPoints);
    return 0;
  }
  NeighborLists indices;
  DistanceLists dists;
  {
    KDTreeIndexParams indexParams;
    indexParams.trees = 1;
    // The index ends with this block, before the matrix and the position arrays handed to it are
    // released below.
    KDTreeIndex index(*data, indexParams);
    index.buildIndex();
    if (motion) index.SetPositions(queryPoints, dataPoints);
    SearchParams params;
    params.checks = 128;
    params.eps = 0.0f;
    // The ratio test reads entry 0 as the nearest and entry 1 as the second nearest, so the lists
    // must come sorted.
    params.sorted = true;
    params.use_heap = FlannTriState::Undefined;
    params.cores = 1;
    index.knnSearch(*queries, indices, dists, 2, params);
  }
  std::vector<int> hits(features2.size(), 0);
  FeatureMatchList accepted;
  for (size_t i = 0; i < features1.size() && i < indices.size(); ++i) {
    // Without a second neighbour there is no ratio to judge, so the feature stays unmatched.
    if (indices[i].size() < 2 || dists[i].size() < 2) continue;
    const float d1 = dists[i][0], d2 = dists[i][1];
    // In a sorted list d2 = 0 means d1 = 0 too: two equally perfect candidates. The ratio of 1
    // rejects them and avoids 0 / 0. Otherwise 0.12 against 0.25 gives 0.48 and passes, while 0.20
    // against 0.25 gives 0.8 and fails.
    const float ratio = d2 == 0.0f ? 1.0f : d1 / d2;
    if (ratio < kRatioBound && d1 < kNearestBound) {
      accepted.push_back(IA_FeatureMatchInfo{int32_t(i), int32_t(indices[i][0])});
      ++hits[size_t(indices[i][0])];
    }
  }
  // A second pass is needed because the hit counts are final only after all queries. If three
  // features chose the same partner, the first two must be dropped as well; if two chose it, both
  // stay.
  for (const IA_FeatureMatchInfo& m : accepted)
    if (hits[size_t(m.featureIndex2)] <= kMaxHitsPerFeature) matches.push_back(m);
  ReleaseKdTreeDescriptorMatrix(&queries, &queryPoints);
  ReleaseKdTreeDescriptorMatrix(&data, &dataPoints);
  return 1;
}

// ---- RANSAC ----

void ImageAligner::GetSeperateRandomNumbers(int* out, int count, int bound) {
  // More distinct numbers than there are below the bound would be drawn for
  // ever.
  if (!out || bound <= 0 || count > bound) return;
  for (int k = 0; k < count; ++k) {
    for (;;) {
      // A repeated value is drawn again. With bound 10, draws of 23, 13 and 7 give 3, a rejected
      // second 3, then 7, so the number of draws used varies with the data.
      const int value = int(m_random.GetRandomNumber() % uint32_t(bound));
      bool repeated = false;
      for (int j = 0; j < k; ++j) repeated = repeated || out[j] == value;
      if (!repeated) {
        out[k] = value;
        break;
      }
    }
  }
}

// The pool knows its owner and tasks only as void pointers. The casts hold because InitWorkThreads
// passes this and RANSAC2GetHomography stores an IA_TParam_RansacIteration in each slot.
void ImageAligner::RunTask(void* owner, void* task) {
  static_cast<ImageAligner*>(owner)->Proc_RansacIteration(static_cast<IA_TParam_RansacIteration*>(task));
}

void ImageAligner::InitWorkThreads() { m_pool.InitWorkThreads(m_nThreadCount, this); }
void ImageAligner::DoMultiThreadProcess() { m_pool.DoMultiThreadProcess(); }
void ImageAligner::UnInitWorkThreads() { m_pool.UnInitWorkThreads(); }

void ImageAligner::RANSAC2GetHomography(int count, const FeatureMatchList& matches, const bool* flags,
                                        const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                                        float* strictScore, float* strictH, float* looseScore, float* looseH) {
  *strictScore = 0.0f;
  *looseScore = 0.0f;
  // Leaves before the pool is started, so there is nothing to shut down. Fewer than four matches
  // would also give no full sample of distinct numbers.
  if (count < kSampleSize || size_t(count) > matches.size()) return;
  InitWorkThreads();
  // Every sample comes from m_random; the process-wide C generator is left
  // as it is (reseeding it would change another thread's rand() draws).
  m_random.SetRandomSeed(2012);
  m_samples.assign(size_t(kSampleRows) * kSampleSize, 0);
  for (int32_t row = 0; row < kSampleRows; ++row)
    GetSeperateRandomNumbers(&m_samples[size_t(row) * kSampleSize], kSampleSize, count);

  // The workers take their match count from this list. Cutting it to count entries makes the
  // scored matches the same ones the samples are drawn from.
  const FeatureMatchList used(matches.begin(), matches.begin() + count);
  const int workers = m_pool.Count();
  std::vector<IA_TParam_RansacIteration> tasks(static_cast<size_t>(workers));
  // The first r workers take one row more. With 7 workers, 6000 rows give q = 857 and r = 1:
  // worker 0 gets rows 0 to 857 and the other six get 857 rows each.
  const int q = kSampleRows / workers, r = kSampleRows % workers;
  int32_t first = 0;
  for (int i = 0; i < workers; ++i) {
    // The vector has its full size before any address is taken, so the task pointers in the slots
    // stay valid through the run.
    IA_TParam_RansacIteration& task = tasks[size_t(i)];
    task.matches = &used;
    task.flags = flags;
    task.features1 = &features1;
    task.features2 = &features2;
    task.samples = m_samples.data();
    task.firstSample = first;
    task.endSample = first + (i < r ? q + 1 : q);
    first = task.endSample;
    ThreadSlot& slot = m_pool.Slot(i);
    slot.command = kTaskRansac;
    slot.task = &task;
  }
  // The tasks must be finished when this returns, because their scores are read next without a
  // lock.
  DoMultiThreadProcess();
  for (const IA_TParam_RansacIteration& task : tasks) {
    // Only a higher score replaces the best, so on a tie the earlier range wins. The strict and
    // loose winners are kept apart and may come from different samples.
    if (task.strictScore > *strictScore) {
      *strictScore = task.strictScore;
      std::memcpy(strictH, task.strictH, sizeof(task.strictH));
    }
    if (task.looseScore > *looseScore) {
      *looseScore = task.looseScore;
      std::memcpy(looseH, task.looseH, sizeof(task.looseH));
    }
  }
  UnInitWorkThreads();
}

// Runs on several threads at once. It needs no lock because everything it writes is local or in
// its own task.
int ImageAligner::Proc_RansacIteration(IA_TParam_RansacIteration* task) {
  const FeatureMatchList& matches = *task->matches;
  const size_t n = matches.size();
  // x1, y1, x2, y2, match weight and flag (0 or 1) per match.
  constexpr size_t kArrays = 6;
  // One block is cut into six arrays of n floats, so the scoring loop does not look up both
  // features again for each hypothesis.
  engutil::TqAutoPtr<float, engutil::TqAutoPtr_Malloc> block(
      static_cast<float*>(engutil::AllocAlignedOrReport(std::max<size_t>(kArrays * n * sizeof(float), 16))));
  if (!block) return 1;  // this range scores nothing
  float* x1 = block.get();
  float* y1 = x1 + n;
  float* x2 = y1 + n;
  float* y2 = x2 + n;
  float* weight = y2 + n;
  float* flag = weight + n;
  for (size_t j = 0; j < n; ++j) {
    const SIFTFeature& f1 = (*task->features1)[size_t(matches[j].featureIndex1)];
    const SIFTFeature& f2 = (*task->features2)[size_t(matches[j].featureIndex2)];
    x1[j] = f1.fX;
    y1[j] = f1.fY;
    x2[j] = f2.fX;
    y2[j] = f2.fY;
    weight[j] = MatchWeight(f1, f2);
    flag[j] = task->flags && task->flags[j] ? 1.0f : 0.0f;
  }
  const float strictBound = m_param.strictThreshold;
  const float strictRoiBound = m_param.strictRoiThreshold;
  const float looseBound = m_param.looseThreshold;
  // Sized for four points: a is 8 x 9, s has 9 entries, u is 8 x 8 and vt is 9 x 9. They must grow
  // if kSampleSize does.
  float a[72], s[9], u[64], vt[81], H[9];
  for (int32_t row = task->firstSample; row < task->endSample; ++row) {
    const int32_t* sample = task->samples + size_t(row) * kSampleSize;
    float sx1[kSampleSize], sy1[kSampleSize], sx2[kSampleSize], sy2[kSampleSize];
    for (int k = 0; k < kSampleSize; ++k) {
      sx1[k] = x1[sample[k]];
      sy1[k] = y1[sample[k]];
      sx2[k] = x2[sample[k]];
      sy2[k] = y2[sample[k]];
    }
    if (!SolveHomography(sx1, sy1, sx2, sy2, kSampleSize, H, a, s, u, vt)) continue;
    float strict = 0.0f, loose = 0.0f;
    double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumYY = 0.0;
    size_t strictCount = 0;
    for (size_t j = 0; j < n; ++j) {
      float px, py;
      Project(H, x1[j], y1[j], px, py);
      const float dx = px - x2[j], dy = py - y2[j];
      const float e = dx * dx + dy * dy;
      // The bounds are squared pixels: the default strict bound of 1.0 allows an error of 1 pixel
      // and the loose one about 3.25. The region flag changes only the strict bound.
      if (e < (flag[j] != 0.0f ? strictRoiBound : strictBound)) {
        strict += weight[j];
        ++strictCount;
        sumX += x1[j];
        sumY += y1[j];
        // Summed in double because the variance is a small difference of large numbers. One
        // squared column of 4000 is 16 million, already close to where a float stops holding every
        // whole number.
        sumXX += double(x1[j]) * x1[j];
        sumYY += double(y1[j]) * y1[j];
      }
      if (e < looseBound) loose += weight[j];
    }
    // Prevents a division by zero below. It also discards the loose score of a hypothesis that has
    // no strict inlier.
    if (strictCount == 0) continue;
    const double count = double(strictCount);
    const double meanX = sumX / count, meanY = sumY / count;
    const double varX = sumXX / count - meanX * meanX;
    const double varY = sumYY / count - meanY * meanY;
    // Strict inliers must spread along both axes of the first image, or neither score counts.
    // Columns 100 and 180 have a variance of 1600 and pass; 100 and 160 have 900 and fail, as does
    // a narrow strip of matches.
    if (std::fabs(varX) < kMinSpreadVariance || std::fabs(varY) < kMinSpreadVariance) continue;
    if (strict > task->strictScore) {
      task->strictScore = strict;
      std::memcpy(task->strictH, H, sizeof(H));
    }
    if (loose > task->looseScore) {
      task->looseScore = loose;
      std::memcpy(task->looseH, H, sizeof(H));
    }
  }
  return 1;
}

// ---- Decision ----

bool ImageAligner::DetermineHomography(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                                       const FeatureMatchList& matches, const bool* flags, float* H,
                                       float* strictScore, float* looseScore, FeatureMatchList* inliers) {
  const int n = int(matches.size());
  if (n <= 3) return false;
  // Not initialized: a matrix is written once its score rises above 0, and the bounds of 25 and 10
  // below let it be read only then.
  float strictH[9], looseH[9];
  RANSAC2GetHomography(n, matches, flags, features1, features2, strictScore, strictH, looseScore, looseH);
  // This gate applies to the strict result too. With 200 matches the loose score must exceed 25,
  // however good the strict one is.
  if (!(*looseScore / float(n) > kLooseShareBound)) return false;
  if (*strictScore > kStrictScoreBound) {
    std::memcpy(H, strictH, sizeof(strictH));
    // Every match is tested against strictThreshold here, flagged or not, so the list can differ
    // from the set that made up the strict score.
    if (inliers) CollectInliers(features1, features2, matches, H, *inliers, m_param.strictThreshold);
    return true;
  }
  if (*looseScore > kLooseScoreBound) {
    // Only a loose result is tested for distortion. When called from AlignKeeping, the identity
    // goes into the decision's matrix, and the caller's H stays as it was.
    if (m_param.checkDistortion && !CheckHomographyDistortion(looseH)) {
      std::memcpy(H, kIdentity, sizeof(kIdentity));
      return false;
    }
    std::memcpy(H, looseH, sizeof(looseH));
    return true;
  }
  return false;
}

bool ImageAligner::IsSplit(const QvPoint2D32f& a, const QvPoint2D32f& b, const QvPoint2D32f& c,
                           const QvPoint2D32f& d) {
  if (a.x == b.x && a.y == b.y) return false;
  const float ex = b.x - a.x, ey = b.y - a.y;
  // The sign of this cross product tells the side of the line. For a = (0, 0) and b = (10, 0), c =
  // (5, 3) gives 30 and d = (5, -2) gives -20, so they are split. A point on the line gives 0 and
  // counts as not split.
  const float sc = ex * (c.y - a.y) - ey * (c.x - a.x);
  const float sd = ex * (d.y - a.y) - ey * (d.x - a.x);
  return (sc > 0.0f && sd < 0.0f) || (sc < 0.0f && sd > 0.0f);
}

float ImageAligner::GetRotationDegree(const QvPoint2D32f& u, const QvPoint2D32f& v) {
  if ((u.x == 0.0f && u.y == 0.0f) || (v.x == 0.0f && v.y == 0.0f)) return 0.0f;
  // The difference of two atan2 angles stays within 360 degrees either way, so one correction is
  // enough. From 170 to -170 degrees the raw value is -340, which becomes a turn of 20.
  float degree = (std::atan2(v.y, v.x) - std::atan2(u.y, u.x)) * kDegreesPerRadian;
  if (degree < -180.0f)
    degree += 360.0f;
  else if (degree > 180.0f)
    degree -= 360.0f;
  return degree;
}

bool ImageAligner::CheckHomographyDistortion(const float* H) {
  const QvPoint2D32f p0 = Project(H, 0.0f, 0.0f);
  const QvPoint2D32f p1 = Project(H, kSquareSide, 0.0f);
  const QvPoint2D32f p2 = Project(H, kSquareSide, kSquareSide);
  const QvPoint2D32f p3 = Project(H, 0.0f, kSquareSide);
  // Each diagonal must separate the other two corners. Together the two tests hold only for a
  // convex quadrangle, so folded, dented or collapsed squares are refused.
  if (!IsSplit(p0, p2, p1, p3) || !IsSplit(p1, p3, p0, p2)) return false;

  auto edge = [](const QvPoint2D32f& from, const QvPoint2D32f& to) {
    return QvPoint2D32f{to.x - from.x, to.y - from.y};
  };
  const QvPoint2D32f across{kSquareSide, 0.0f}, down{0.0f, kSquareSide};
  // Opposite edges are taken in the same direction, p3 to p2 and not p2 to p3, so an unturned
  // square gives 0 for all four. A left-right mirrored one turns its top edge by 180 degrees and
  // fails the bound.
  const float turns[4] = {GetRotationDegree(across, edge(p0, p1)), GetRotationDegree(across, edge(p3, p2)),
                          GetRotationDegree(down, edge(p0, p3)), GetRotationDegree(down, edge(p1, p2))};
  float maxTurn = 0.0f;
  for (float t : turns) maxTurn = std::max(maxTurn, std::fabs(t));
  if (!(maxTurn < kMaxEdgeTurn)) return false;

  auto length = [](const QvPoint2D32f& p, const QvPoint2D32f& q) {
    return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y)) / kSquareSide;
  };
  const float sides[4] = {length(p0, p1), length(p1, p2), length(p2, p3), length(p3, p0)};
  float longest = sides[0], shortest = sides[0];
  for (float side : sides) {
    // Refuses a zero or NaN side before it can become the divisor of the ratio.
    if (!(side > 0.0f)) return false;
    longest = std::max(longest, side);
    shortest = std::min(shortest, side);
  }
  return longest / shortest < kMaxSideRatio;
}

bool ImageAligner::IsAlreadAligned(const float* H) {
  // The bounds assume h8 = 1. The shift is judged by the sum of its two parts: (3, 1.5) adds up to
  // 4.5 and can snap, (3, 2) adds up to 5 and cannot.
  return 0.99f < H[0] && H[0] < 1.01f && 0.99f < H[4] && H[4] < 1.01f && std::fabs(H[2]) + std::fabs(H[5]) < 5.0f &&
         std::fabs(H[1]) + std::fabs(H[3]) + std::fabs(H[6]) + std::fabs(H[7]) < 0.01f;
}

float ImageAligner::GetProjectionDistance(const SIFTFeature& feature1, const SIFTFeature& feature2, const float* H) {
  float px, py;
  Project(H, feature1.fX, feature1.fY, px, py);
  const float dx = px - feature2.fX, dy = py - feature2.fY;
  // Left squared, so callers must pass squared bounds: an error of 3 pixels is 9 here.
  return dx * dx + dy * dy;
}

void ImageAligner::CollectInliers(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                                  const FeatureMatchList& matches, const float* H, FeatureMatchList& inliers,
                                  float bound) {
  // inliers must not be the same list as matches, which would be emptied before it is read.
  // AlignKeeping works on its own copy of the matches, so its callers may pass one list for both.
  inliers.clear();
  for (const IA_FeatureMatchInfo& m : matches)
    if (GetProjectionDistance(features1[size_t(m.featureIndex1)], features2[size_t(m.featureIndex2)], H) < bound)
      inliers.push_back(m);
}

void ImageAligner::PickUpInliers(const SIFTFeatureList& features1, const SIFTFeatureList& features2, const float* H,
                                 const FeatureMatchList& matches, const bool* flags, FeatureMatchList& inliers,
                                 bool* inlierFlags) const {
  std::vector<size_t> strictSet, looseSet;
  float strictSum = 0.0f, looseSum = 0.0f;
  for (size_t k = 0; k < matches.size(); ++k) {
    const SIFTFeature& f1 = features1[size_t(matches[k].featureIndex1)];
    const SIFTFeature& f2 = features2[size_t(matches[k].featureIndex2)];
    const float e = GetProjectionDistance(f1, f2, H);
    const float w = MatchWeight(f1, f2);
    // strictThreshold applies to flagged matches as well; the flags are only passed through to the
    // output.
    if (e < m_param.strictThreshold) {
      strictSet.push_back(k);
      strictSum += w;
    }
    if (e < m_param.looseThreshold) {
      looseSet.push_back(k);
      looseSum += w;
    }
  }
  const std::vector<size_t>* chosen = nullptr;
  if (strictSum > kStrictScoreBound)
    chosen = &strictSet;
  else if (looseSum > kLooseScoreBound)
    chosen = &looseSet;
  // Neither sum passed its bound, so inliers and inlierFlags keep their old contents.
  if (!chosen) return;
  inliers.clear();
  for (size_t i = 0; i < chosen->size(); ++i) {
    inliers.push_back(matches[(*chosen)[i]]);
    // Indexed by the output position, not the match number. inlierFlags needs room for as many
    // entries as can be chosen, up to matches.size().
    if (flags && inlierFlags) inlierFlags[i] = flags[(*chosen)[i]];
  }
}

void ImageAligner::MatchFeaturesToHomography(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                                             const FeatureMatchList& matches, float* H) {
  const size_t n = matches.size();
  std::vector<float> a(std::max<size_t>(2 * n * 9, 1));
  float s[9], vt[81];
  // u is passed as null because its 2n x 2n size grows quickly: 1000 matches would need 4 million
  // floats.
  MatchFeaturesToHomography(features1, features2, matches, H, a.data(), s, nullptr, vt);
}

void ImageAligner::MatchFeaturesToHomography(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                                             const FeatureMatchList& matches, float* H, float* a, float* s, float* u,
                                             float* vt) {
  // Match weights are not used here, so every match pulls equally on the fit and a wrong one
  // shifts the result.
  const size_t n = matches.size();
  std::vector<float> points(std::max<size_t>(4 * n, 1));
  float* x1 = points.data();
  float* y1 = x1 + n;
  float* x2 = y1 + n;
  float* y2 = x2 + n;
  for (size_t j = 0; j < n; ++j) {
    const SIFTFeature& f1 = features1[size_t(matches[j].featureIndex1)];
    const SIFTFeature& f2 = features2[size_t(matches[j].featureIndex2)];
    x1[j] = f1.fX;
    y1[j] = f1.fY;
    x2[j] = f2.fX;
    y2[j] = f2.fY;
  }
  // Fewer than four matches still have the system's null vector, which maps
  // each given pair exactly. Without matches, or with a null vector whose
  // last entry is 0, there is no matrix to scale to h8 = 1: the identity
  // stands in for a matrix of infinities.
  if (!SolveHomography(x1, y1, x2, y2, int(n), H, a, s, u, vt)) std::memcpy(H, kIdentity, sizeof(kIdentity));
}

}  // namespace yoska
