// Gaussian mixture colour models: components over d-dimensional colour
// vectors (B, G, R in 0..1 for every model of the engine) that also gather
// their members' pixel positions, and the scoring rules shared by the
// learning, weighting and run code.
#pragma once

#include <cstdint>
#include <vector>
#include <limits>

#include "engutil/random/ExpTable.h"

namespace kelto {

// exp(x) for x <= 0 from the utility library's shared table (its fill and
// index rule), held by each model.
struct ExpTableLookup {
  static constexpr int32_t kEntryCount = engutil::ExpTable::kEntryCount;
  ExpTableLookup();
  ~ExpTableLookup();
  ExpTableLookup(const ExpTableLookup&) = delete;
  ExpTableLookup& operator=(const ExpTableLookup&) = delete;
  // exp(x) for x <= 0; a positive x gives 1, x <= -13.9975 the last entry.
  float Expf(float x) const;
  void DbgVarifyExpf() const {}

  float* table = nullptr;
  float scale = engutil::ExpTable::kScale;
};

class Gaussian {
 public:
  explicit Gaussian(int32_t dimension);  // std::bad_alloc when the arrays cannot be had
  ~Gaussian();
  Gaussian(const Gaussian&) = delete;
  Gaussian& operator=(const Gaussian&) = delete;

  void CleanSum();
  void AddFeature(const float* x);
  // Member accumulation: the colour with its pixel column and row.
  void AddMember(const float* x, int column, int row);
  // A running float sum drifts once it is large against each sample: over
  // a large flat region the covariance of identical samples comes out far
  // from 0.001 I. So a caller that adds many members gathers a row at a
  // time in the float sums, folds each row into totals kept in double
  // (FoldRow, which clears the float sums) and stores the totals back into
  // the float sums at the end (StoreTotals). CleanSum clears both.
  void FoldRow();
  void StoreTotals();
  // Mean, covariance (+0.001 on the diagonal), inverse and spatial
  // statistics from the sums; the distance the mean moved. Without samples
  // the weight and the spatial statistics become 0 and the rest stays.
  float Update();
  static float GetDeterminant(const float* m, int order);
  static float GetDeterminant3D(const float* m);
  void GetInverse(const float* src, float* dst, int order) const;
  void GetInverse3D(const float* src, float* dst) const;
  bool DbgIsNoInfo() const;
  void DbgShowInfo3() const {}

  int32_t dimension;
  int32_t sampleCount = 0;
  float* mean = nullptr;
  float* covariance = nullptr;
  float* inverseCovariance = nullptr;
  float weight;
  float determinant = 1.0f;
  float sqrtDeterminant = 1.0f;
  float logSqrtDeterminant = 0.0f;
  float sumX = 0, sumY = 0, sumXX = 0, sumYY = 0;
  float meanX = 0, meanY = 0, stdX = 0, stdY = 0;
  float* sum = nullptr;
  float* sumProducts = nullptr;

 private:
  void Release();
  // The folded rows: sum (d), sumProducts (d x d), then the four position
  // sums.
  std::vector<double> m_totals;
};

class GMM {
 public:
  GMM(int32_t componentCount, int32_t dimension);  // std::bad_alloc on failure
  ~GMM();
  GMM(const GMM&) = delete;
  GMM& operator=(const GMM&) = delete;

  // Refreshes every component; weights by sample share (1/count when no
  // component has samples); the weighted mean movement of the means.
  float UpdateGmm();
  // table[m x 0.5 x scale] / sqrtDeterminant; 0 for a non-positive weight.
  float GetPdf(int component, const float* x) const;
  void DbgDumpModelInformation() const {}
  void DbgDumpModelInformationDetail() const {}

  int32_t count;
  Gaussian** components = nullptr;
  float* movement = nullptr;
  ExpTableLookup expTable;

 private:
  void Release();
};

// The adjugate of the order x order row-major matrix m (order 1 to 3) times
// s into out: the inverse for s = 1 / det m. Any other order writes nothing.
void ScaledAdjugate(const float* m, float* out, int order, float s);

// The rules the learning, weighting and run code share.
inline bool IsValidComponent(const Gaussian& g) { return g.weight > 0.0f && g.determinant > 0.0f; }
float MahalanobisSquared(const Gaussian& g, const float* x);
inline float ComponentScore(const Gaussian& g, const float* x) {
  return IsValidComponent(g) ? -MahalanobisSquared(g, x) : std::numeric_limits<float>::lowest();
}
// Highest score, lowest index among equals; 0 when none is valid.
int BestComponent(const GMM& model, const float* x);
// Sum over the valid components of weight x Expf(-0.5 m).
float ModelLikelihood(const GMM& model, const float* x);

}  // namespace kelto
