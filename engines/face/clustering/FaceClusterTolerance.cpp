// The tolerances of a batch's faces from the share of its close face pairs.
#include <cmath>

#include "face/clustering/FaceClusterUnit.h"

namespace face {
inline namespace VX_FACE_NS {

namespace tolerance_detail {

constexpr float kClosePairDistance = 7150.0f;
constexpr float kFacesPerPhotoLimit = 4.0f;
constexpr float kCrowdScale = 0.25f;
constexpr float kCrowdExponent = 3.321928f;
constexpr float kLowerRatio = 0.0008f;
constexpr float kUpperRatio = 0.0012f;
constexpr int32_t kSmallBatch = 60;
constexpr int32_t kFullBatch = 120;
constexpr float kRampWidth = 60.0f;
constexpr int32_t kCrossFolderBatch = 100;
constexpr float kCrossFolderMeanRatio = 0.003f;
constexpr float kCrossFolderCloseShare = 0.0003f;

}  // namespace tolerance_detail

// Walks below the diagonal, so a pair is counted once and a face is never compared with itself.
float CFaceClusterUnit::CloseShare() const {
  // No matrix: no distance to read through null, so no close pair.
  if (!m_pLBPMatrix) return 0.0f;
  const uint32_t n = static_cast<uint32_t>(m_faces.size());
  const uint64_t pairs = CBottomTriangleMatrix<float>::ElementCount(n);
  if (pairs == 0) return 0.0f;
  uint64_t close = 0;
  for (uint32_t i = 1; i < n; ++i)
    for (uint32_t j = 0; j < i; ++j) close += m_pLBPMatrix->Get(i, j) < tolerance_detail::kClosePairDistance;
  return static_cast<float>(static_cast<double>(close) / static_cast<double>(pairs));
}

// A tolerance of 1 leaves the merge thresholds as chosen and 0 moves them to the base set in
// PairThreshold; the share of close pairs picks the value between.
void CFaceClusterUnit::SetToleranceInFolder(int32_t photoCount) {
  using namespace tolerance_detail;
  const int32_t n = static_cast<int32_t>(m_faces.size());
  const float e = photoCount > 0 ? static_cast<float>(n) / static_cast<float>(photoCount) : 0.0f;
  const float d = CloseShare();
  float f = 1.0f;
  bool ratioTest = true;
  float lo = kLowerRatio, hi = kUpperRatio;
  if (e > kFacesPerPhotoLimit) {
    // Crowded photos raise both bounds: 8 faces per photo give 2 to the power 3.321928, about 10,
    // so the bounds become about 0.008 and 0.012.
    const float p = std::pow(e * kCrowdScale, kCrowdExponent);
    hi = kUpperRatio * p;
    lo = kLowerRatio * p;
  } else if (n <= kSmallBatch) {
    // The tolerance stays 1 whatever the share; a small but crowded batch is still tested, as the
    // branch above takes it first.
    ratioTest = false;
  } else if (n < kFullBatch) {
    // At 90 faces the ramp is 0.5 and the bounds are 0.0004 and 0.0006; from 120 faces on they
    // apply in full.
    const float ramp = static_cast<float>(n - kSmallBatch) / kRampWidth;
    lo *= ramp;
    hi *= ramp;
  }
  if (ratioTest) {
    // With bounds 0.0008 and 0.0012, a share of 0.001 gives 0.5.
    if (d >= hi)
      f = 1.0f;
    else if (d <= lo)
      f = 0.0f;
    else
      f = (d - lo) / (hi - lo);
  }
  for (CFaceData& face : m_faces) {
    face.tolerance = f;
    face.similarity_ratio = d;
  }
}

void CFaceClusterUnit::SetToleranceCrossFolder() {
  using namespace tolerance_detail;
  const size_t n = m_faces.size();
  if (n <= static_cast<size_t>(kCrossFolderBatch)) return;
  double sum = 0.0;
  for (const CFaceData& face : m_faces) sum += face.similarity_ratio;
  const float mean = static_cast<float>(sum / static_cast<double>(n));
  const float d = CloseShare();
  if (mean > kCrossFolderMeanRatio && d < kCrossFolderCloseShare) {
    for (CFaceData& face : m_faces) face.tolerance = 0.0f;
    // Merge checks read the group's own tolerance, a minimum taken as its faces joined, so
    // changing the faces alone would not reach groups already built.
    for (CFaceGroup& group : m_groups) group.group_tolerance = 0.0f;
  }
}

}  // namespace VX_FACE_NS
}  // namespace face
