// The squared Euclidean distance of the engines' k-d trees over float
// descriptor rows, in SSE.
#pragma once

#include <xmmintrin.h>

#include <cstddef>
#include <type_traits>

namespace cvflann {
struct True;
}  // namespace cvflann

namespace engutil {

// FLANN's squared Euclidean distance between float rows, the same float
// operations in the same order, four groups of four at a time: each group's
// squares summed left to right in a lane of its own, the groups added to
// the total one by one, the total checked against `worst` after each group
// (FLANN's early return). Every distance, and so every search, is FLANN's
// to the bit (no fused multiply-add on this target).
struct DescriptorL2 {
  typedef cvflann::True is_kdtree_distance;
  typedef cvflann::True is_vector_space_distance;
  typedef float ElementType;
  typedef float ResultType;
  typedef float CentersType;

  template <typename Iterator1, typename Iterator2>
  float operator()(Iterator1 a, Iterator2 b, size_t size, float worst = -1) const {
    size_t i = 0;
    float result = 0.0f;
    if constexpr (std::is_convertible_v<Iterator1, const float*> && std::is_convertible_v<Iterator2, const float*>) {
      const float* p = a;
      const float* q = b;
      for (; i + 16 <= size; i += 16) {
        __m128 g0 = _mm_sub_ps(_mm_loadu_ps(p + i), _mm_loadu_ps(q + i));
        __m128 g1 = _mm_sub_ps(_mm_loadu_ps(p + i + 4), _mm_loadu_ps(q + i + 4));
        __m128 g2 = _mm_sub_ps(_mm_loadu_ps(p + i + 8), _mm_loadu_ps(q + i + 8));
        __m128 g3 = _mm_sub_ps(_mm_loadu_ps(p + i + 12), _mm_loadu_ps(q + i + 12));
        g0 = _mm_mul_ps(g0, g0);
        g1 = _mm_mul_ps(g1, g1);
        g2 = _mm_mul_ps(g2, g2);
        g3 = _mm_mul_ps(g3, g3);
        // Lane k of row j: square j of group k.
        _MM_TRANSPOSE4_PS(g0, g1, g2, g3);
        alignas(16) float sums[4];
        _mm_store_ps(sums, _mm_add_ps(_mm_add_ps(_mm_add_ps(g0, g1), g2), g3));
        for (int k = 0; k < 4; ++k) {
          result += sums[k];
          if (worst > 0 && result > worst) return result;
        }
      }
    }
    // FLANN's own loop for the rest, and for other element sources (its
    // centres and zero rows).
    for (; i + 4 <= size; i += 4) {
      const float d0 = float(a[i] - b[i]), d1 = float(a[i + 1] - b[i + 1]);
      const float d2 = float(a[i + 2] - b[i + 2]), d3 = float(a[i + 3] - b[i + 3]);
      result += d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3;
      if (worst > 0 && result > worst) return result;
    }
    for (; i < size; ++i) {
      const float d = float(a[i] - b[i]);
      result += d * d;
    }
    return result;
  }

  // One dimension's part, as the tree's descent adds it.
  template <typename U, typename V>
  float accum_dist(const U& a, const V& b, int) const {
    return (a - b) * (a - b);
  }
};

}  // namespace engutil
