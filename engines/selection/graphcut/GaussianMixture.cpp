/*
 * Gathers colour samples into components, fits each component's statistics, and scores colours
 * against the result. Samples enter through AddFeature or AddMember, UpdateGmm calls Update on
 * each component and then sets the weights, and the scoring functions read what that left behind.
 * Samples added after an update therefore do not affect scores until the next one. Updating does
 * not clear the sums, so CleanSum has to come before a fresh round of gathering.
 */
#include "selection/graphcut/GaussianMixture.h"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <new>

namespace kelto {

namespace {
// Turns a failed allocation into std::bad_alloc and zeroes the bytes, so T must be a type for
// which that is a valid value, such as the floats and pointers used here.
template <typename T>
T* NewArray(size_t n) {
  T* p = new (std::nothrow) T[n];
  if (!p) throw std::bad_alloc();
  std::memset(p, 0, n * sizeof(T));
  return p;
}
void SetIdentity(float* m, int d) {
  std::memset(m, 0, size_t(d) * size_t(d) * sizeof(float));
  for (int i = 0; i < d; ++i) m[i * d + i] = 1.0f;
}
}  // namespace

ExpTableLookup::ExpTableLookup() {
  table = NewArray<float>(kEntryCount);
  engutil::ExpTable::Fill(table);
}

ExpTableLookup::~ExpTableLookup() {
  delete[] table;
  table = nullptr;
}

float ExpTableLookup::Expf(float x) const { return table[engutil::ExpTable::IndexOfScaled((0.0f - x) * scale)]; }

// A dimension below 1 leaves no arrays to hold a colour and no weight 1/d to
// give: such a component is made of dimension 1.
Gaussian::Gaussian(int32_t d) : dimension(d > 0 ? d : 1), weight(1.0f / float(d > 0 ? d : 1)) {
  const size_t n = size_t(dimension);
  try {
    mean = NewArray<float>(n);
    covariance = NewArray<float>(n * n);
    inverseCovariance = NewArray<float>(n * n);
    sum = NewArray<float>(n);
    sumProducts = NewArray<float>(n * n);
    // The layout is d sums, d * d products and 4 position sums, 16 entries for d = 3. FoldRow and
    // StoreTotals rely on this order.
    m_totals.assign(n + n * n + 4, 0.0);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the arrays obtained so far are
    // freed here; the others are still null.
    Release();
    throw;
  }
  SetIdentity(covariance, dimension);
  SetIdentity(inverseCovariance, dimension);
}

Gaussian::~Gaussian() { Release(); }

void Gaussian::Release() {
  delete[] mean;
  delete[] covariance;
  delete[] inverseCovariance;
  delete[] sum;
  delete[] sumProducts;
  mean = covariance = inverseCovariance = sum = sumProducts = nullptr;
}

void Gaussian::CleanSum() {
  sampleCount = 0;
  std::memset(sum, 0, size_t(dimension) * sizeof(float));
  std::memset(sumProducts, 0, size_t(dimension) * size_t(dimension) * sizeof(float));
  sumX = sumY = sumXX = sumYY = 0.0f;
  std::fill(m_totals.begin(), m_totals.end(), 0.0);
}

// sampleCount is left alone and keeps running across rows, since Update divides the stored totals
// by it.
void Gaussian::FoldRow() {
  const size_t d = size_t(dimension), dd = d * d;
  double* t = m_totals.data();
  for (size_t i = 0; i < d; ++i) t[i] += double(sum[i]);
  for (size_t i = 0; i < dd; ++i) t[d + i] += double(sumProducts[i]);
  const float position[4] = {sumX, sumY, sumXX, sumYY};
  for (size_t i = 0; i < 4; ++i) t[d + dd + i] += double(position[i]);
  std::memset(sum, 0, d * sizeof(float));
  std::memset(sumProducts, 0, dd * sizeof(float));
  sumX = sumY = sumXX = sumYY = 0.0f;
}

// Overwrites the float sums, so the last row must be folded first or its samples are lost from the
// sums while still counted in sampleCount.
void Gaussian::StoreTotals() {
  const size_t d = size_t(dimension), dd = d * d;
  const double* t = m_totals.data();
  for (size_t i = 0; i < d; ++i) sum[i] = float(t[i]);
  for (size_t i = 0; i < dd; ++i) sumProducts[i] = float(t[d + i]);
  sumX = float(t[d + dd]);
  sumY = float(t[d + dd + 1]);
  sumXX = float(t[d + dd + 2]);
  sumYY = float(t[d + dd + 3]);
}

// Fills the whole d x d product matrix, both halves, and reads dimension values from x.
void Gaussian::AddFeature(const float* x) {
  const int d = dimension;
  for (int i = 0; i < d; ++i) {
    sum[i] += x[i];
    for (int j = 0; j < d; ++j) sumProducts[i * d + j] += x[i] * x[j];
  }
  ++sampleCount;
}

void Gaussian::AddMember(const float* x, int column, int row) {
  AddFeature(x);
  const float c = float(column), r = float(row);
  sumX += c;
  sumY += r;
  sumXX += c * c;
  sumYY += r * r;
}

float Gaussian::GetDeterminant3D(const float* m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

float Gaussian::GetDeterminant(const float* m, int order) {
  switch (order) {
    case 1: return m[0];
    case 2: return m[0] * m[3] - m[1] * m[2];
    case 3: return GetDeterminant3D(m);
    // Update thus gives a component of more than three dimensions determinant 0, and
    // IsValidComponent rejects it.
    default: return 0.0f;
  }
}

// m and o must not overlap, because entries of m are still read after o has been partly written.
// For m = {4, 1, 2, 3} the determinant is 10, and s = 0.1 gives {0.3, -0.1, -0.2, 0.4}.
void ScaledAdjugate(const float* m, float* o, int order, float s) {
  switch (order) {
    case 1: o[0] = s; break;
    case 2:
      o[0] = m[3] * s;
      o[1] = -m[1] * s;
      o[2] = -m[2] * s;
      o[3] = m[0] * s;
      break;
    case 3:
      o[0] = (m[4] * m[8] - m[5] * m[7]) * s;
      o[1] = (m[2] * m[7] - m[1] * m[8]) * s;
      o[2] = (m[1] * m[5] - m[2] * m[4]) * s;
      o[3] = (m[5] * m[6] - m[3] * m[8]) * s;
      o[4] = (m[0] * m[8] - m[2] * m[6]) * s;
      o[5] = (m[2] * m[3] - m[0] * m[5]) * s;
      o[6] = (m[3] * m[7] - m[4] * m[6]) * s;
      o[7] = (m[1] * m[6] - m[0] * m[7]) * s;
      o[8] = (m[0] * m[4] - m[1] * m[3]) * s;
      break;
    default: break;
  }
}

void Gaussian::GetInverse3D(const float* m, float* o) const { ScaledAdjugate(m, o, 3, 1.0f / determinant); }

// Divides by the stored determinant rather than one computed from m, so that member must already
// belong to m. Update sets it just before calling.
void Gaussian::GetInverse(const float* m, float* o, int order) const {
  ScaledAdjugate(m, o, order, 1.0f / determinant);
}

float Gaussian::Update() {
  // Mean, covariance and inverse keep their earlier values, and returning early avoids dividing by
  // zero.
  if (sampleCount == 0) {
    weight = 0.0f;
    meanX = meanY = stdX = stdY = 0.0f;
    return 0.0f;
  }
  const int d = dimension;
  const float n = float(sampleCount);
  // The old mean is saved before it is overwritten; the returned movement covers at most the first
  // three channels.
  float before[3] = {};
  for (int i = 0; i < d && i < 3; ++i) before[i] = mean[i];
  for (int i = 0; i < d; ++i) mean[i] = sum[i] / n;
  // Mean of products minus product of means: samples 0.2 and 0.4 give 0.20 / 2 - 0.3 * 0.3 = 0.01
  // in one channel.
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) covariance[i * d + j] = sumProducts[i * d + j] / n - mean[i] * mean[j];
  // Rounding can make a variance negative. Its whole row and column are cleared, since a channel
  // without variance cannot covary with another.
  for (int j = 0; j < d; ++j) {
    if (covariance[j * d + j] >= 0.0f) continue;
    for (int i = 0; i < d; ++i) covariance[j * d + i] = covariance[i * d + j] = 0.0f;
  }
  // Keeps the matrix invertible when all samples share one colour: in three dimensions the
  // determinant is then about 1e-9 instead of 0.
  for (int i = 0; i < d; ++i) covariance[i * d + i] += 0.001f;
  determinant = GetDeterminant(covariance, d);
  sqrtDeterminant = std::sqrt(determinant);
  logSqrtDeterminant = std::log(sqrtDeterminant);
  if (d <= 3) GetInverse(covariance, inverseCovariance, d);
  meanX = sumX / n;
  meanY = sumY / n;
  stdX = std::sqrt(std::fmax(sumXX / n - meanX * meanX, 0.0f));
  stdY = std::sqrt(std::fmax(sumYY / n - meanY * meanY, 0.0f));
  float moved = 0.0f;
  for (int i = 0; i < d && i < 3; ++i) moved += (mean[i] - before[i]) * (mean[i] - before[i]);
  return std::sqrt(moved);
}

// A newly built component fails this test because its weight is 1/3; it passes once Update has run
// on it without samples.
bool Gaussian::DbgIsNoInfo() const {
  if (dimension != 3 || sampleCount != 0 || weight != 0.0f || determinant != 1.0f || sqrtDeterminant != 1.0f ||
      logSqrtDeterminant != 0.0f)
    return false;
  const float pos[8] = {sumX, sumY, sumXX, sumYY, meanX, meanY, stdX, stdY};
  for (float v : pos)
    if (v != 0.0f) return false;
  for (int i = 0; i < 3; ++i) {
    if (mean[i] != 0.0f || sum[i] != 0.0f) return false;
    for (int j = 0; j < 3; ++j) {
      const float id = i == j ? 1.0f : 0.0f;
      if (sumProducts[i * 3 + j] != 0.0f || covariance[i * 3 + j] != id || inverseCovariance[i * 3 + j] != id)
        return false;
    }
  }
  return true;
}

// A negative component count is taken as none: it would wrap the arrays'
// sizes.
GMM::GMM(int32_t componentCount, int32_t dimension) : count(componentCount > 0 ? componentCount : 0) {
  try {
    // The extra element keeps the arrays non-empty for a count of 0. The zero fill lets Release
    // delete a partly filled array, as deleting null does nothing.
    components = NewArray<Gaussian*>(size_t(count) + 1);
    movement = NewArray<float>(size_t(count) + 1);
    for (int32_t k = 0; k < count; ++k) {
      components[k] = new (std::nothrow) Gaussian(dimension);
      if (!components[k]) throw std::bad_alloc();
    }
  } catch (...) {
    Release();
    throw;
  }
}

GMM::~GMM() { Release(); }

void GMM::Release() {
  // A construction that failed part-way may have no pointer array.
  if (components)
    for (int32_t k = 0; k < count; ++k) delete components[k];
  delete[] components;
  delete[] movement;
  components = nullptr;
  movement = nullptr;
}

// Takes two passes, because a weight needs the total over all components. Counts of 30 and 10 give
// weights 0.75 and 0.25, and movements of 0.02 and 0.04 then return 0.025.
float GMM::UpdateGmm() {
  int64_t total = 0;
  for (int32_t k = 0; k < count; ++k) {
    movement[k] = components[k]->Update();
    total += components[k]->sampleCount;
  }
  if (total <= 0) {
    // Replaces the zero weights Update has just set, which would otherwise exclude every component
    // from scoring.
    for (int32_t k = 0; k < count; ++k) components[k]->weight = 1.0f / float(count);
    return 0.0f;
  }
  float moved = 0.0f;
  for (int32_t k = 0; k < count; ++k) {
    components[k]->weight = float(components[k]->sampleCount) / float(total);
    moved += components[k]->weight * movement[k];
  }
  return moved;
}

// Squared distance from the mean, measured through the inverse covariance. With 1000 on its
// diagonal, as for a flat colour, an offset of 0.1 in one channel gives 0.01 * 1000 = 10.
float MahalanobisSquared(const Gaussian& g, const float* x) {
  const int d = g.dimension;
  float m = 0.0f;
  for (int i = 0; i < d; ++i) {
    float row = 0.0f;
    for (int j = 0; j < d; ++j) row += g.inverseCovariance[i * d + j] * (x[j] - g.mean[j]);
    m += (x[i] - g.mean[i]) * row;
  }
  return m;
}

float GMM::GetPdf(int component, const float* x) const {
  // An index outside the model would read past its component array, a null
  // vector through null.
  if (component < 0 || component >= count || !x) return 0.0f;
  const Gaussian& g = *components[component];
  if (g.weight <= 0.0f) return 0.0f;
  // The weight only decides whether there is a result; it is not multiplied in.
  return expTable.Expf(-MahalanobisSquared(g, x) * 0.5f) / g.sqrtDeterminant;
}

int BestComponent(const GMM& model, const float* x) {
  int best = 0;
  float bestScore = std::numeric_limits<float>::lowest();
  for (int32_t k = 0; k < model.count; ++k) {
    const float s = ComponentScore(*model.components[k], x);
    // Invalid components score exactly the starting value, so the strict comparison never picks
    // them. Neither weight nor determinant affects the ranking of valid ones, only distance.
    if (s > bestScore) bestScore = s, best = k;
  }
  return best;
}

// Unlike GetPdf, this multiplies by the weight and does not divide by sqrtDeterminant, so the two
// results are not interchangeable. Without a valid component it returns 0.
float ModelLikelihood(const GMM& model, const float* x) {
  float l = 0.0f;
  for (int32_t k = 0; k < model.count; ++k) {
    const Gaussian& g = *model.components[k];
    if (IsValidComponent(g)) l += g.weight * model.expTable.Expf(-0.5f * MahalanobisSquared(g, x));
  }
  return l;
}

}  // namespace kelto
