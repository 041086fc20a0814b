/*
 * Owns the mixture's components, scores single colours against them and re-estimates them from
 * accumulated sums. Samples gathered elsewhere come in through MergeFeature, and UpdateGmm then
 * turns the sums into parameters and weights. That leaves the four-lane table stale, so its ready
 * flag is cleared and the table has to be filled again before rows are scored. The two
 * GetDifference forms read the components directly and do not depend on that flag.
 */
#include "engutil/segmentation/GMM.h"
#include "engutil/segmentation/SegmentationSettings.h"

#include <cassert>
#include <memory>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

GMM::GMM(int componentCount, int dimension) : m_nComponentCount(componentCount), m_table(componentCount) {
  const int count = componentCount > 0 ? componentCount : 0;
  try {
    // The trailing () nulls every slot, so if a later allocation throws, Release can delete the
    // whole array. The catch block is needed because a throwing constructor never reaches the
    // destructor.
    m_ppGaussian = new Gaussian*[count > 0 ? count : 1]();
    for (int k = 0; k < count; ++k) m_ppGaussian[k] = new Gaussian(dimension);
    m_pfMeanShift = new float[count > 0 ? count : 1]();
  } catch (...) {
    Release();
    throw;
  }
}

GMM::~GMM() { Release(); }

void GMM::Release() {
  if (m_ppGaussian != nullptr) {
    for (int k = 0; k < m_nComponentCount; ++k) delete m_ppGaussian[k];
    delete[] m_ppGaussian;
    m_ppGaussian = nullptr;
  }
  delete[] m_pfMeanShift;
  m_pfMeanShift = nullptr;
}

float GMM::GetDifference(float c0, float c1, float c2) const {
  float density = 0.0f;
  for (int k = 0; k < m_nComponentCount; ++k) {
    const Gaussian& g = *m_ppGaussian[k];
    // Written as negated comparisons so that a NaN weight or determinant is skipped too.
    if (!(g.m_fWeight > 0.0f) || !(g.m_fDeterminant > 0.0f)) continue;
    const float* m = g.m_pfMean;
    const float* inv = g.m_pfInverse;
    const float d0 = c0 - m[0], d1 = c1 - m[1], d2 = c2 - m[2];
    // The full 3 x 3 quadratic form, row by row, so the model must have dimension 3.
    const float q = (inv[0] * d0 + inv[1] * d1 + inv[2] * d2) * d0 + (inv[3] * d0 + inv[4] * d1 + inv[5] * d2) * d1 +
                    (inv[6] * d0 + inv[7] * d1 + inv[8] * d2) * d2;
    // The exponent is q / 2: q = 2 scales to 400, one unit of the table, and reads about exp(-1).
    const float value = m_expTable.m_pfTable[ExpTableLookup::IndexOfScaled(q * 0.5f * m_expTable.m_fScale)];
    density += g.m_fWeight * value / g.m_fRootDeterminant;
  }
  return density;
}

float GMM::GetDifference(int component, const float* x) const {
  assert(component >= 0 && component < m_nComponentCount);
  const Gaussian& g = *m_ppGaussian[component];
  // The weight serves only as a gate here; it does not scale the result.
  if (!(g.m_fWeight > 0.0f)) return 0.0f;
  const int n = g.m_nDimension;
  std::unique_ptr<float[]> d(new float[n > 0 ? n : 1]);
  for (int i = 0; i < n; ++i) d[i] = x[i] - g.m_pfMean[i];
  float q = 0.0f;
  for (int i = 0; i < n; ++i) {
    float row = 0.0f;
    for (int j = 0; j < n; ++j) row += g.m_pfInverse[i * n + j] * d[j];
    q += row * d[i];
  }
  const float value = m_expTable.m_pfTable[ExpTableLookup::IndexOfScaled(q * 0.5f * m_expTable.m_fScale)];
  return value / g.m_fRootDeterminant;
}

float GMM::UpdateGmm() {
  int64_t total = 0;
  // Weights need the total count, so every component is updated before the second loop starts.
  for (int k = 0; k < m_nComponentCount; ++k) {
    m_pfMeanShift[k] = m_ppGaussian[k]->Update();
    total += m_ppGaussian[k]->m_nCount;
  }
  float shift = 0.0f;
  if (total > 0) {
    for (int k = 0; k < m_nComponentCount; ++k) {
      Gaussian& g = *m_ppGaussian[k];
      g.m_fWeight = static_cast<float>(g.m_nCount) / static_cast<float>(total);
      // Counts 30 and 10 give weights 0.75 and 0.25; mean shifts of 2 and 4 then return 2.5.
      shift += g.m_fWeight * m_pfMeanShift[k];
    }
  } else {
    // With no samples at all the weights become equal, which avoids dividing by zero, and the
    // returned shift is 0.
    for (int k = 0; k < m_nComponentCount; ++k) m_ppGaussian[k]->m_fWeight = 1.0f / static_cast<float>(m_nComponentCount);
  }
  m_bTableReady = false;
  return shift;
}

void GMM::TableValues(const Gaussian& g, float* values) {
  const float* mean = g.m_pfMean;
  const float* inv = g.m_pfInverse;
  // The order must match the member order of GMMTable's arrays. The last value is the root or its
  // reciprocal, depending on the setting, so code reading the table must follow the same setting.
  const float all[GMMTable::kArrayCount] = {
      mean[0], mean[1], mean[2], inv[0], 2.0f * inv[1], 2.0f * inv[2], inv[4], 2.0f * inv[5], inv[8],
      g.m_fLogRootDeterminant, g.m_fWeight, g.m_fDeterminant,
      settings::kGmmTableReciprocalRoot ? 1.0f / g.m_fRootDeterminant : g.m_fRootDeterminant};
  for (int a = 0; a < GMMTable::kArrayCount; ++a) values[a] = all[a];
}

void GMM::MergeFeature(const GMM* other) {
  // The loop runs over this model's count, so other needs at least as many components.
  for (int k = 0; k < m_nComponentCount; ++k) m_ppGaussian[k]->MergeFeature(other->m_ppGaussian[k]);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
