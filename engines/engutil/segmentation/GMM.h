// A mixture of K full-covariance Gaussian components over D-dimensional
// features, learnt by hard assignment (each pixel to its best component,
// then every component re-estimated from its sums) and scoring pixels by
// their mixture density through the exp(-x) table. The row operations work
// four pixels at a time from a four-lane copy of the parameters (GMMTable)
// and exist for D = 3 only.
//
// Threads: GetDifferenceRow and LearnColorModelRow may run on several
// threads at once on disjoint pixel runs of one model, each thread with
// accumulators of its own, once the table is ready: call InitialGmmTable on
// the calling thread before the workers start. Everything else is one
// thread at a time.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"
#include "engutil/segmentation/ExpTableLookup.h"
#include "engutil/segmentation/Gaussian.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Per component k one value repeated in lanes 4k ... 4k+3 of each array;
// every array is 32-byte aligned (SegmentationMalloc). Off-diagonal inverse
// entries are stored doubled, so that the quadratic form of a symmetric
// inverse takes six products.
class GMMTable {
 public:
  // Arrays for `componentCount` components; std::bad_alloc with nothing
  // held.
  explicit GMMTable(int componentCount);
  ~GMMTable();
  GMMTable(const GMMTable&) = delete;
  GMMTable& operator=(const GMMTable&) = delete;

  static constexpr int kArrayCount = 13;
  // The arrays in their order, for the fill and the release.
  float** Arrays() { return &m_pfMean0; }

  int32_t m_nComponentCount;
  float* m_pfMean0 = nullptr;
  float* m_pfMean1 = nullptr;
  float* m_pfMean2 = nullptr;
  float* m_pfInverse00 = nullptr;
  float* m_pfInverse01x2 = nullptr;
  float* m_pfInverse02x2 = nullptr;
  float* m_pfInverse11 = nullptr;
  float* m_pfInverse12x2 = nullptr;
  float* m_pfInverse22 = nullptr;
  float* m_pfLogRootDeterminant = nullptr;
  float* m_pfWeight = nullptr;
  float* m_pfDeterminant = nullptr;
  float* m_pfRootDeterminant = nullptr;

 private:
  void Release();
};

class GMM {
 public:
  // Throws std::bad_alloc.
  GMM(int componentCount, int dimension);
  ~GMM();
  GMM(const GMM&) = delete;
  GMM& operator=(const GMM&) = delete;

  // The weighted mixture density of one colour, from the components.
  float GetDifference(float c0, float c1, float c2) const;
  // One component's density at the D-vector x, without its weight; 0 for a
  // component of weight 0 or less. Throws std::bad_alloc.
  float GetDifference(int component, const float* x) const;
  // out[i] = mixture density of pixel i for i in [first, end), from the
  // table (filled first when it is not ready). `first` is a multiple of 4;
  // nothing is written when first >= end.
  void GetDifferenceRow(const float* c0, const float* c1, const float* c2, float* out, int first, int end);
  // Adds each of the `count` pixels to the accumulators of its best
  // component: sums[k] float[3], productSums[k] float[9], counts[k]; the
  // caller zeroes them. Equal scores go to the lower index, a pixel with
  // no eligible component to component 0. Allocates nothing.
  void LearnColorModelRow(const float* c0, const float* c1, const float* c2, int count, float* const* sums,
                          float* const* productSums, int* counts);
  // Re-estimates every component and the weights; returns the weighted mean
  // shift. Clears the table's readiness.
  float UpdateGmm();
  // Adds other's sums, product sums and counts, component by component.
  void MergeFeature(const GMM* other);
  // Copies the components' parameters into the four-lane table.
  void InitialGmmTable();
  // One component's thirteen table values, in the table's array order.
  static void TableValues(const Gaussian& g, float* values);

  int32_t m_nComponentCount;
  Gaussian** m_ppGaussian = nullptr;
  float* m_pfMeanShift = nullptr;
  ExpTableLookup m_expTable;
  GMMTable m_table;
  bool m_bTableReady = false;

 private:
  void Release();
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
