/*
 * Links features matched across images to shared 3D points, then refines the images' rotations and
 * focal ratios together with those points so that the projections meet the features.
 * SolveSingleIteration runs one step: save the state, add a matched pair, adjust, and put the
 * state back if the check on the focal ratios fails. A feature's pGlobalKeypoint and its point's
 * vecProjections are two sides of one link, so code that changes one has to mind the other.
 * Images, features and pairs are borrowed; the points are owned here and deleted in
 * RemovePointsFrom or Clear.
 */
#include "panorama/geometry/bundleadjust/BundleAdjuster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "panorama/geometry/bundleadjust/BA_Solver.h"

namespace panorama {

namespace {

// Solver settings of every adjustment.
constexpr int kIterationLimit = 3000;
// Scales the largest diagonal entry of the normal equations into the solver's first damping value.
constexpr double kTau = 0.001;
// Shared by the solver's stop tests on gradient, step length, error and change of error.
constexpr double kEps = 0.001;
// Largest allowed spread of one image's focal change from the mean change,
// in multiples of the width.
constexpr float kFocalSpread = 0.3f;
constexpr float kDefaultFocal = 1.428f;

// Images are identified by nIndex, so two records with the same index count as one image.
bool SameImage(const ImageInfo* a, const ImageInfo* b) { return a->nIndex == b->nIndex; }

bool SameProjection(const KeypointProjection& a, const KeypointProjection& b) {
  return a.pImage == b.pImage && a.pFeature == b.pFeature && a.pReserved == b.pReserved;
}

// Links f to g with an observation in image when f is unlinked.
void Link(GlobalKeypoint* g, FeaturePoint* f, ImageInfo* image) {
  // A linked feature keeps its point, so passing the already linked half of a match adds no second
  // observation.
  if (f->pGlobalKeypoint != nullptr) return;
  f->pGlobalKeypoint = g;
  g->vecProjections.push_back(KeypointProjection{image, f, nullptr});
}

void CopyCamera(ImageInfo& to, const ImageInfo& from) {
  to.fFocalRatio = from.fFocalRatio;
  std::copy(from.fRotation, from.fRotation + 4, to.fRotation);
}

}  // namespace

// Clear writes to the linked features, so these must still exist when the adjuster is destroyed.
BundleAdjuster::~BundleAdjuster() { Clear(); }

bool BundleAdjuster::Compare_ImageInfo(ImageInfo* a, ImageInfo* b) { return a->nIndex < b->nIndex; }

bool BundleAdjuster::Compare_Projection(KeypointProjection a, KeypointProjection b) {
  return a.pImage->nIndex < b.pImage->nIndex;
}

bool BundleAdjuster::IsImageAdded(const ImageInfo& image) const {
  return std::any_of(m_vecImages.begin(), m_vecImages.end(), [&](const ImageInfo* i) { return SameImage(i, &image); });
}

bool BundleAdjuster::IsImageMatchingInfoAdded(int a, int b) {
  return std::any_of(m_vecMatchingInfos.begin(), m_vecMatchingInfos.end(), [&](const ImageMatchingInfo* p) {
    // A pair counts as recorded whichever way round its images are stored.
    const int x = p->pImage1->nIndex, y = p->pImage2->nIndex;
    return (x == a && y == b) || (x == b && y == a);
  });
}

ImageInfo* BundleAdjuster::GetBestMatchingImage(const ImageInfo& image) const {
  ImageInfo* best = nullptr;
  int bestCount = 0;
  for (const ImageMatchingInfo* pair : image.vecMatchings) {
    if (pair == nullptr || pair->pImage2 == nullptr) continue;
    // The adjuster's own record of the partner carries its adjusted camera.
    auto it = std::find_if(m_vecImages.begin(), m_vecImages.end(),
                           [&](const ImageInfo* i) { return SameImage(i, pair->pImage2); });
    if (it == m_vecImages.end()) continue;
    // The null test lets a partner with a match count of zero be chosen when there is no better
    // one; the strict comparison keeps the first of equals.
    if (best == nullptr || pair->nMatchCount > bestCount) {
      best = *it;
      bestCount = pair->nMatchCount;
    }
  }
  return best;
}

void BundleAdjuster::InitializeImageParameters(ImageInfo& image, ImageInfo& partner, float focalFactor) {
  // An image already in the set keeps its adjusted camera. A new one starts from its best matched
  // image in the set, failing that from the partner, and failing both from the default focal ratio
  // without rotation.
  if (IsImageAdded(image)) return;
  if (const ImageInfo* best = GetBestMatchingImage(image)) {
    CopyCamera(image, *best);
  } else if (IsImageAdded(partner)) {
    CopyCamera(image, partner);
  } else {
    image.fFocalRatio = kDefaultFocal * focalFactor;
    const float identity[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    std::copy(identity, identity + 4, image.fRotation);
  }
}

void BundleAdjuster::CheckImageLinkingRelation(const ImageInfo* a, const ImageInfo* b, bool& bothAdded,
                                               bool& linkedThroughThird) {
  bothAdded = IsImageAdded(*a) && IsImageAdded(*b);
  linkedThroughThird = false;
  if (!bothAdded) return;
  for (const ImageInfo* c : m_vecImages) {
    if (SameImage(c, a) || SameImage(c, b)) continue;
    // A third image recorded as matched to both closes a triangle, and AddImageRelationsForAdjust
    // then creates no new points for the pair.
    if (IsImageMatchingInfoAdded(a->nIndex, c->nIndex) && IsImageMatchingInfoAdded(b->nIndex, c->nIndex)) {
      linkedThroughThird = true;
      return;
    }
  }
}

GlobalKeypoint* BundleAdjuster::CreateGlobalPoint(ImageInfo* a, ImageInfo* b, const FeaturePoint* pa,
                                                  const FeaturePoint* pb) {
  // The rays use the current focal ratios and rotations, so both cameras must be initialised
  // first. Their mean is a starting position for Adjust and is not scaled back to unit length. The
  // new point has no observations until the caller links the features.
  const PAVector3<float> ra = FeatureRay(pa->fX, pa->fY, a->nScaledWidth, a->nScaledHeight, a->fFocalRatio, a->fRotation);
  const PAVector3<float> rb = FeatureRay(pb->fX, pb->fY, b->nScaledWidth, b->nScaledHeight, b->fFocalRatio, b->fRotation);
  auto* g = new GlobalKeypoint;
  g->fX = (ra.x + rb.x) / 2.0f;
  g->fY = (ra.y + rb.y) / 2.0f;
  g->fZ = (ra.z + rb.z) / 2.0f;
  m_vecGlobalKeypoints.push_back(g);
  return g;
}

void BundleAdjuster::RemoveConflictRelation(ImageInfo* a, ImageInfo* b, FeaturePoint* pa, FeaturePoint* pb) {
  auto drop = [](FeaturePoint* f, const ImageInfo* image) {
    GlobalKeypoint* g = f->pGlobalKeypoint;
    if (g == nullptr) return;
    auto& list = g->vecProjections;
    // Drops all observations the point has in that image. The point itself stays in the list even
    // when none are left, since the snapshots match points by position.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const KeypointProjection& p) { return SameImage(p.pImage, image); }),
               list.end());
  };
  drop(pa, a);
  drop(pb, b);
  pa->pGlobalKeypoint = nullptr;
  pb->pGlobalKeypoint = nullptr;
}

GlobalKeypoint* BundleAdjuster::RetrieveGlobalPoint(ImageInfo* a, ImageInfo* b, FeaturePoint* pa, FeaturePoint* pb,
                                                    bool refuseLinked, bool refuseNew) {
  if (pa->pGlobalKeypoint != nullptr) return refuseLinked ? nullptr : pa->pGlobalKeypoint;
  if (pb->pGlobalKeypoint != nullptr) return refuseLinked ? nullptr : pb->pGlobalKeypoint;
  if (refuseNew) return nullptr;
  return CreateGlobalPoint(a, b, pa, pb);
}

void BundleAdjuster::CreateRelationBetweenGlobalAndFeaturePoint(GlobalKeypoint* g, FeaturePoint* pa, FeaturePoint* pb,
                                                                ImageInfo* a, ImageInfo* b) {
  Link(g, pa, a);
  Link(g, pb, b);
}

void BundleAdjuster::AddImageRelationsForAdjust(ImageMatchingInfo& pair, float focalFactor, bool initialise) {
  ImageInfo* a = pair.pImage1;
  ImageInfo* b = pair.pImage2;
  if (initialise) {
    // When both images are new, neither is in the set yet, so the second cannot copy the first.
    // Unless a matched image is already present, both begin with the default focal ratio and no
    // rotation.
    InitializeImageParameters(*a, *b, focalFactor);
    InitializeImageParameters(*b, *a, focalFactor);
  }
  bool bothAdded = false, closesTriangle = false;
  // This has to see the set before the two images are appended below; afterwards bothAdded would
  // be true for every pair.
  CheckImageLinkingRelation(a, b, bothAdded, closesTriangle);
  if (!IsImageAdded(*a)) m_vecImages.push_back(a);
  if (!IsImageAdded(*b)) m_vecImages.push_back(b);

  for (FeatureMatchInfo* match : pair.vecInliers) {
    FeaturePoint* pa = match->pPoint1;
    FeaturePoint* pb = match->pPoint2;
    GlobalKeypoint* ga = pa->pGlobalKeypoint;
    GlobalKeypoint* gb = pb->pGlobalKeypoint;
    GlobalKeypoint* target = nullptr;
    if (ga != nullptr && gb != nullptr) {
      // If both features share a point there is nothing to add. Two different points contradict
      // the match, so the observations are withdrawn and the points are not merged.
      if (ga != gb) RemoveConflictRelation(a, b, pa, pb);
      continue;
    }
    if (ga != nullptr || gb != nullptr) {
      // When the pair brings a new image, the unlinked feature joins the point the other one has;
      // between two images already present, no such extension is made.
      if (bothAdded) continue;
      target = ga != nullptr ? ga : gb;
    } else {
      if (closesTriangle) continue;
      target = CreateGlobalPoint(a, b, pa, pb);
    }
    CreateRelationBetweenGlobalAndFeaturePoint(target, pa, pb, a, b);
  }
  // The pointer is kept, not a copy, so the pair must stay at its address until it is popped or
  // cleared.
  m_vecMatchingInfos.push_back(&pair);
}

void BundleAdjuster::Adjust(int fixed) {
  // The sorted position of an image becomes its solver column, and the callbacks look images up by
  // that column, so the order must hold until the results are written back.
  std::stable_sort(m_vecImages.begin(), m_vecImages.end(), Compare_ImageInfo);
  const size_t M = m_vecImages.size();
  const size_t N = m_vecGlobalKeypoints.size();
  // Five values per camera, the quaternion w, x, y, z and the focal ratio, then three per point.
  // With 2 cameras, point 0 starts at 10 and point 4 at 22.
  std::vector<double> params(5 * M + 3 * N);
  for (size_t j = 0; j < M; ++j) {
    const ImageInfo* image = m_vecImages[j];
    for (int c = 0; c < 4; ++c) params[5 * j + c] = image->fRotation[c];
    params[5 * j + 4] = image->fFocalRatio;
  }
  for (size_t i = 0; i < N; ++i) {
    const GlobalKeypoint* g = m_vecGlobalKeypoints[i];
    params[5 * M + 3 * i] = g->fX;
    params[5 * M + 3 * i + 1] = g->fY;
    params[5 * M + 3 * i + 2] = g->fZ;
  }
  auto cameraIndex = [&](const ImageInfo* image) -> ptrdiff_t {
    for (size_t j = 0; j < M; ++j)
      if (SameImage(m_vecImages[j], image)) return static_cast<ptrdiff_t>(j);
    return -1;
  };

  std::vector<char> mask(N * M, 0);
  std::vector<double> measurements;
  for (size_t i = 0; i < N; ++i) {
    auto& list = m_vecGlobalKeypoints[i]->vecProjections;
    // The solver numbers measurements by scanning each mask row in column order, so the
    // observations must be pushed in the same image order.
    std::stable_sort(list.begin(), list.end(), Compare_Projection);
    for (const KeypointProjection& p : list) {
      const ptrdiff_t j = cameraIndex(p.pImage);
      // The mask holds one measurement per (point, image): a second
      // observation of the point in the same image would shift every later
      // measurement off its pair, so only the first one is measured.
      if (j < 0 || mask[i * M + static_cast<size_t>(j)] != 0) continue;
      mask[i * M + static_cast<size_t>(j)] = 1;
      measurements.push_back(p.pFeature->fX);
      measurements.push_back(p.pFeature->fY);
    }
  }

  // The solver refuses more fixed cameras than cameras; every camera fixed
  // is what such a count asks for.
  const int held = std::clamp(fixed, 0, static_cast<int>(M));
  BA_Solver solver;
  // When the solver returns -1, params holds the starting values or the last accepted step, and
  // the code below writes back whichever it is.
  solver.Solve(static_cast<int>(N), 0, static_cast<int>(M), held, 5, 3, mask.data(), params.data(),
               measurements.data(), 2, Model, Jacobian, this, kIterationLimit, kTau, kEps);

  for (size_t j = 0; j < M; ++j) {
    ImageInfo* image = m_vecImages[j];
    float q[4];
    for (int c = 0; c < 4; ++c) q[c] = static_cast<float>(params[5 * j + c]);
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // The solver moves the four values freely, so the quaternion is brought back to unit length
    // here. A length at or below kQuaternionMinLength gives four zeros in place of a division by
    // almost nothing.
    for (int c = 0; c < 4; ++c) image->fRotation[c] = len > kQuaternionMinLength ? q[c] / len : 0.0f;
    image->fFocalRatio = static_cast<float>(params[5 * j + 4]);
  }
  for (size_t i = 0; i < N; ++i) {
    GlobalKeypoint* g = m_vecGlobalKeypoints[i];
    g->fX = static_cast<float>(params[5 * M + 3 * i]);
    g->fY = static_cast<float>(params[5 * M + 3 * i + 1]);
    g->fZ = static_cast<float>(params[5 * M + 3 * i + 2]);
  }
}

// Goes image by image so that the quaternion is built once per camera; a column yields positions
// in scratch1 and point rows in scratch2. The output still follows the measurement order through
// m_pValues: pair k goes to 2k and 2k + 1.
void BundleAdjuster::Model(double* params, SparseMatrix* index, int* scratch1, int* scratch2, double* output,
                           void* userData) {
  const auto* self = static_cast<const BundleAdjuster*>(userData);
  const int M = index->m_nCols;
  const double* points = params + 5 * static_cast<size_t>(M);
  for (int j = 0; j < M; ++j) {
    const double* cam = params + 5 * static_cast<size_t>(j);
    const Quaternion<double> q(cam[0], cam[1], cam[2], cam[3]);
    const ImageInfo* image = self->m_vecImages[static_cast<size_t>(j)];
    const int count = index->GetNoneZeroElementInCol(j, scratch1, scratch2);
    for (int t = 0; t < count; ++t) {
      const double* pt = points + 3 * static_cast<size_t>(scratch2[t]);
      const BA_Point2<double> uv =
          project(BA_Point3<double>{pt[0], pt[1], pt[2]}, q, cam[4], image->nScaledWidth, image->nScaledHeight);
      const size_t k = static_cast<size_t>(index->m_pValues[scratch1[t]]);
      output[2 * k] = uv.x;
      output[2 * k + 1] = uv.y;
    }
  }
}

// Runs the same project function as Model on numbers that carry eight derivatives, so a change to
// the projection reaches both callbacks.
void BundleAdjuster::Jacobian(double* params, SparseMatrix* index, int* scratch1, int* scratch2, double* output,
                              void* userData) {
  using AD = AutomaticDifferentiation<double>;
  constexpr int kSeeds = 8;  // qw, qx, qy, qz, f, X, Y, Z
  const auto* self = static_cast<const BundleAdjuster*>(userData);
  const int M = index->m_nCols;
  const double* points = params + 5 * static_cast<size_t>(M);
  for (int j = 0; j < M; ++j) {
    const double* cam = params + 5 * static_cast<size_t>(j);
    AD c[5];
    for (int n = 0; n < 5; ++n) {
      c[n] = AD(cam[n]);
      // Marks the value as variable n of eight. Camera values take 0 to 4 and the point's take 5
      // to 7, which are the indices passed to Derivative below.
      c[n].SetDifferentialParameter(n, kSeeds);
    }
    const Quaternion<AD> q(c[0], c[1], c[2], c[3]);
    const ImageInfo* image = self->m_vecImages[static_cast<size_t>(j)];
    const int count = index->GetNoneZeroElementInCol(j, scratch1, scratch2);
    for (int t = 0; t < count; ++t) {
      const double* pt = points + 3 * static_cast<size_t>(scratch2[t]);
      AD x[3];
      for (int n = 0; n < 3; ++n) {
        x[n] = AD(pt[n]);
        x[n].SetDifferentialParameter(5 + n, kSeeds);
      }
      const BA_Point2<AD> uv = project(BA_Point3<AD>{x[0], x[1], x[2]}, q, c[4], image->nScaledWidth, image->nScaledHeight);
      // Sixteen doubles per pair, 2 x (5 + 3): x and y by the camera at 0 to 4 and 5 to 9, then x
      // and y by the point at 10 to 12 and 13 to 15. For pair 3 the block starts at 48, and y by
      // the focal ratio lies at 57.
      double* block = output + 16 * static_cast<size_t>(index->m_pValues[scratch1[t]]);
      for (int n = 0; n < 5; ++n) {
        block[n] = uv.x.Derivative(n);
        block[5 + n] = uv.y.Derivative(n);
      }
      for (int n = 0; n < 3; ++n) {
        block[10 + n] = uv.x.Derivative(5 + n);
        block[13 + n] = uv.y.Derivative(5 + n);
      }
    }
  }
}

// Points are copied with their observation lists, but the features stay shared through pointers,
// so Reconcile has to mend the feature side on a restore.
void BundleAdjuster::BackupSolvingState() {
  m_vecBackupRotations.clear();
  m_vecBackupFocals.clear();
  m_vecBackupKeypoints.clear();
  for (const ImageInfo* image : m_vecImages) {
    m_vecBackupRotations.emplace_back(image->fRotation[0], image->fRotation[1], image->fRotation[2],
                                      image->fRotation[3]);
    m_vecBackupFocals.push_back(image->fFocalRatio);
  }
  for (const GlobalKeypoint* g : m_vecGlobalKeypoints) m_vecBackupKeypoints.push_back(*g);
  m_nBackupImageCount = static_cast<int>(m_vecImages.size());
}

bool BundleAdjuster::CheckValidation() {
  const size_t n = m_vecImages.size();
  // Focal changes are compared when the image count is the same as at the backup; a step that
  // brought in a new image passes unchecked.
  if (n != static_cast<size_t>(m_nBackupImageCount) || n == 0 || m_vecBackupFocals.size() < n) return true;
  std::vector<float> d(n);
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    if (m_vecImages[i]->fFocalRatio < 0.0f) return false;
    d[i] = std::fabs(m_vecBackupFocals[i] - m_vecImages[i]->fFocalRatio);
    sum += d[i];
  }
  const float mean = sum / static_cast<float>(n);
  // Changes of 0.1, 0.1 and 0.7 have a mean of 0.3; the last lies 0.4 away, over the limit, so the
  // result is refused. An equal change in all images passes this test, however large.
  return std::none_of(d.begin(), d.end(), [&](float di) { return std::fabs(mean - di) > kFocalSpread; });
}

void BundleAdjuster::Reconcile(GlobalKeypoint& g, const GlobalKeypoint& s) {
  g.fX = s.fX;
  g.fY = s.fY;
  g.fZ = s.fZ;
  size_t cursor = 0;
  std::vector<const KeypointProjection*> missing;
  // Walks both lists in step and collects saved observations that are not at the cursor. With A, B
  // saved and B, A current, A goes to missing, B matches, and the cursor ends at 1.
  for (const KeypointProjection& p : s.vecProjections) {
    if (cursor < g.vecProjections.size() && SameProjection(p, g.vecProjections[cursor]))
      ++cursor;
    else
      missing.push_back(&p);
  }
  // Unlinking has to come before relinking, because an observation that merely moved is in both
  // groups: in the example A is unlinked as current entry 1, then linked again as missing.
  for (size_t t = cursor; t < g.vecProjections.size(); ++t) g.vecProjections[t].pFeature->pGlobalKeypoint = nullptr;
  for (const KeypointProjection* p : missing) p->pFeature->pGlobalKeypoint = &g;
  g.vecProjections = s.vecProjections;
}

void BundleAdjuster::RemovePointsFrom(size_t count) {
  while (m_vecGlobalKeypoints.size() > count) {
    GlobalKeypoint* g = m_vecGlobalKeypoints.back();
    m_vecGlobalKeypoints.pop_back();
    // Reconcile may already have handed the feature back to an older point, so the link is cleared
    // just where it still names g.
    for (const KeypointProjection& p : g->vecProjections)
      if (p.pFeature->pGlobalKeypoint == g) p.pFeature->pGlobalKeypoint = nullptr;
    delete g;
  }
}

void BundleAdjuster::RestoreSolvingState() {
  const size_t saved = std::min({static_cast<size_t>(m_nBackupImageCount), m_vecImages.size(),
                                 m_vecBackupFocals.size(), m_vecBackupRotations.size()});
  for (size_t i = 0; i < saved; ++i) {
    ImageInfo* image = m_vecImages[i];
    image->fFocalRatio = m_vecBackupFocals[i];
    const Quaternion<float>& q = m_vecBackupRotations[i];
    image->fRotation[0] = q.w;
    image->fRotation[1] = q.x;
    image->fRotation[2] = q.y;
    image->fRotation[3] = q.z;
  }
  if (!m_vecMatchingInfos.empty()) m_vecMatchingInfos.pop_back();
  const size_t points = std::min(m_vecBackupKeypoints.size(), m_vecGlobalKeypoints.size());
  // Points are appended at the end and removed from the end, so equal positions mean the same
  // point. The older points are repaired first, then those created since the backup are deleted.
  for (size_t i = 0; i < points; ++i) Reconcile(*m_vecGlobalKeypoints[i], m_vecBackupKeypoints[i]);
  RemovePointsFrom(m_vecBackupKeypoints.size());
  if (m_vecImages.size() > static_cast<size_t>(m_nBackupImageCount))
    m_vecImages.resize(static_cast<size_t>(std::max(m_nBackupImageCount, 0)));
}

void BundleAdjuster::BackupIncrementalStep() {
  std::vector<GlobalKeypoint> snapshot;
  snapshot.reserve(m_vecGlobalKeypoints.size());
  for (const GlobalKeypoint* g : m_vecGlobalKeypoints) snapshot.push_back(*g);
  // Snapshots stack up, one per call, and RestoreIncrementalStep uses and drops the newest. They
  // hold points, not cameras.
  m_vecIncrementalSteps.push_back(std::move(snapshot));
}

void BundleAdjuster::RestoreIncrementalStep(int keep) {
  if (m_vecIncrementalSteps.empty()) {
    // Nothing to go back to: an undo without its step's snapshot.
    std::fprintf(stderr, "BundleAdjuster: no incremental snapshot to restore\n");
    return;
  }
  // keep is the number of recorded pairs to retain; a negative value counts as zero.
  const size_t kept = static_cast<size_t>(std::max(keep, 0));
  while (m_vecMatchingInfos.size() > kept) {
    m_vecMatchingInfos.pop_back();
    if (!m_vecImages.empty()) m_vecImages.pop_back();
  }
  const std::vector<GlobalKeypoint>& snapshot = m_vecIncrementalSteps.back();
  const size_t points = std::min(snapshot.size(), m_vecGlobalKeypoints.size());
  for (size_t i = 0; i < points; ++i) Reconcile(*m_vecGlobalKeypoints[i], snapshot[i]);
  RemovePointsFrom(snapshot.size());
  // snapshot refers to this last element, so it is popped after its final use.
  m_vecIncrementalSteps.pop_back();
}

void BundleAdjuster::SolveSingleIteration(ImageMatchingInfo& pair, float focalFactor) {
  // The backup has to precede the addition, or a refused result could not be undone. Adjust(0)
  // holds no camera fixed.
  BackupSolvingState();
  AddImageRelationsForAdjust(pair, focalFactor, true);
  Adjust(0);
  if (!CheckValidation()) RestoreSolvingState();
}

void BundleAdjuster::Clear() {
  m_vecImages.clear();
  m_vecMatchingInfos.clear();
  m_vecBackupRotations.clear();
  m_vecBackupFocals.clear();
  m_vecBackupKeypoints.clear();
  m_vecIncrementalSteps.clear();
  m_nBackupImageCount = 0;
  for (GlobalKeypoint* g : m_vecGlobalKeypoints) {
    for (KeypointProjection& p : g->vecProjections) {
      // Without this reset the features would keep pointing at deleted points, and a later pair
      // would treat them as linked.
      p.pFeature->pGlobalKeypoint = nullptr;
      p.pReserved = nullptr;
    }
    delete g;
  }
  m_vecGlobalKeypoints.clear();
}

}  // namespace panorama
