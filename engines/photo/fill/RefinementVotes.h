// The votes of the refinement's pixel synthesis, for its source files: a
// pixel's votes in groups of four (four values of plane 0, four of plane 1,
// four of plane 2 and four weights, the last group padded with zero votes),
// the same votes packed for the mean shift's repeated sums, and their
// gathering from the blocks around a pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace refinement_votes {

constexpr float kTinyWeight = 1.0f / 8388608.0f;  // 2^-23

inline uint8_t ClampByte(float v) { return uint8_t(std::clamp(std::rint(v), 0.0f, 255.0f)); }

// The votes of one pixel.
struct Votes {
  float* data;
  int32_t count = 0;

  float* Group(int32_t g) const { return data + 16 * g; }
  void Add(float r, float g, float b, float w) {
    float* group = Group(count >> 2);
    const int32_t lane = count & 3;
    group[lane] = r, group[4 + lane] = g, group[8 + lane] = b, group[12 + lane] = w;
    ++count;
  }
  int32_t Groups() const { return (count + 3) >> 2; }
  // Pads the last group with zero votes.
  void Close() {
    for (int32_t i = count; i < Groups() * 4; ++i) {
      float* group = Group(i >> 2);
      const int32_t lane = i & 3;
      group[lane] = group[4 + lane] = group[8 + lane] = group[12 + lane] = 0.0f;
    }
  }
  float WeightSum() const {
    float sum = 0.0f;
    for (int32_t g = 0; g < Groups(); ++g)
      for (int32_t l = 0; l < 4; ++l) sum += Group(g)[12 + l];
    return sum;
  }
  void SetAllWeights(float w) {
    for (int32_t i = 0; i < count; ++i) Group(i >> 2)[12 + (i & 3)] = w;
  }
  // Weighted mean (and second moments) of the votes whose squared colour
  // distance to `centre` is below `radius2` (all votes with a null centre).
  float Moments(const float* centre, float radius2, float mean[3], float second[3]) const {
    float sw = 0.0f, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    for (int32_t g = 0; g < Groups(); ++g) {
      const float* v = Group(g);
      for (int32_t l = 0; l < 4; ++l) {
        float w = v[12 + l];
        if (centre) {
          const float d0 = v[l] - centre[0], d1 = v[4 + l] - centre[1], d2 = v[8 + l] - centre[2];
          if (d0 * d0 + d1 * d1 + d2 * d2 >= radius2) w = 0.0f;
        }
        sw += w;
        for (int c = 0; c < 3; ++c) {
          const float x = v[4 * c + l];
          s[c] += w * x;
          q[c] += w * x * x;
        }
      }
    }
    if (sw > 0.0f)
      for (int c = 0; c < 3; ++c) {
        mean[c] = s[c] / sw;
        if (second) second[c] = q[c] / sw;
      }
    return sw;
  }
};

// A pixel's votes laid out for the mean shift's repeated Moments: each
// vote's [w, w r, w g, w b] and [w r r, w g g, w b b, 0], so that one
// vector addition a vote does the scalar additions of Votes::Moments, the
// same operations on the same values in the same order (the sums come out
// bit for bit the same). Votes of weight 0, or outside the radius, are
// left out: they add +0 to sums of terms that are at least 0, which are
// never -0. The votes must not change while it is in use.
class PackedVotes {
 public:
  static constexpr int32_t kMost = 128;

  // More than kMost votes, or no SSE2: Moments is Votes::Moments.
  explicit PackedVotes(const Votes& votes) : votes_(votes) {
#if defined(__SSE2__)
    packed_ = votes.count <= kMost;
    if (!packed_) return;
    const __m128 zero = _mm_setzero_ps();
    for (int32_t g = 0; g < votes.Groups(); ++g) {
      const float* v = votes.Group(g);
      const __m128 r = _mm_loadu_ps(v), gr = _mm_loadu_ps(v + 4), b = _mm_loadu_ps(v + 8);
      __m128 w = _mm_loadu_ps(v + 12), wr = _mm_mul_ps(w, r), wg = _mm_mul_ps(w, gr), wb = _mm_mul_ps(w, b);
      __m128 qr = _mm_mul_ps(wr, r), qg = _mm_mul_ps(wg, gr), qb = _mm_mul_ps(wb, b), pad = zero;
      _MM_TRANSPOSE4_PS(w, wr, wg, wb);
      _MM_TRANSPOSE4_PS(qr, qg, qb, pad);
      const __m128 first[4] = {w, wr, wg, wb}, second[4] = {qr, qg, qb, pad};
      for (int32_t l = 0; l < 4; ++l) {
        _mm_store_ps(terms_[4 * g + l], first[l]);
        _mm_store_ps(terms_[4 * g + l] + 4, second[l]);
      }
    }
#endif
  }

  // Votes::Moments of the votes.
  float Moments(const float* centre, float radius2, float mean[3], float second[3]) const {
#if defined(__SSE2__)
    if (packed_) return PackedMoments(centre, radius2, mean, second);
#endif
    return votes_.Moments(centre, radius2, mean, second);
  }

 private:
#if defined(__SSE2__)
  float PackedMoments(const float* centre, float radius2, float mean[3], float second[3]) const {
    // Whole groups of four are written: kMost is a multiple of 4.
    static_assert(kMost % 4 == 0, "whole groups");
    int32_t taken[kMost];
    int32_t n = 0;
    const __m128 zero = _mm_setzero_ps();
    for (int32_t g = 0; g < votes_.Groups(); ++g) {
      const float* v = votes_.Group(g);
      __m128 in = _mm_cmpneq_ps(_mm_loadu_ps(v + 12), zero);
      if (centre) {
        const __m128 d0 = _mm_sub_ps(_mm_loadu_ps(v), _mm_set1_ps(centre[0]));
        const __m128 d1 = _mm_sub_ps(_mm_loadu_ps(v + 4), _mm_set1_ps(centre[1]));
        const __m128 d2 = _mm_sub_ps(_mm_loadu_ps(v + 8), _mm_set1_ps(centre[2]));
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d0, d0), _mm_mul_ps(d1, d1)), _mm_mul_ps(d2, d2));
        in = _mm_and_ps(in, _mm_cmpnge_ps(d, _mm_set1_ps(radius2)));
      }
      // The group's taken lanes to the end of the list, four written.
      const int bits = _mm_movemask_ps(in);
      const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes[bits]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(taken + n), _mm_add_epi32(lanes, _mm_set1_epi32(4 * g)));
      n += kTaken[bits];
    }
    __m128 sums = zero, squares = zero;
    for (int32_t i = 0; i < n; ++i) {
      sums = _mm_add_ps(sums, _mm_load_ps(terms_[taken[i]]));
      squares = _mm_add_ps(squares, _mm_load_ps(terms_[taken[i]] + 4));
    }
    const float sw = _mm_cvtss_f32(sums);
    if (sw > 0.0f) {
      mean[0] = _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, 1)) / sw;
      mean[1] = _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, 2)) / sw;
      mean[2] = _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, 3)) / sw;
      if (second) {
        second[0] = _mm_cvtss_f32(squares) / sw;
        second[1] = _mm_cvtss_f32(_mm_shuffle_ps(squares, squares, 1)) / sw;
        second[2] = _mm_cvtss_f32(_mm_shuffle_ps(squares, squares, 2)) / sw;
      }
    }
    return sw;
  }

  // For each set of taken lanes (bit l: lane l), the lanes in order, and
  // how many.
  static constexpr int32_t kLanes[16][4] = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
      {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
      {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
  static constexpr int32_t kTaken[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

  bool packed_ = false;
  alignas(16) float terms_[kMost][8];
#endif
  const Votes& votes_;
};

// Which blocks vote, and for what.
enum class VoteRule { kAll, kStructure };

// Gathers the votes of the blocks within `half` of (x, y) into `votes`.
inline void GatherVotes(const MultiScaleRefinement& r, uint8_t* const planes[3], BlockSet* set, int32_t x, int32_t y,
                 int32_t half, VoteRule rule, bool keepZeroWeights, Votes& votes) {
  uint8_t* const* src = r.m_ppVoteSource[0] ? r.m_ppVoteSource : planes;
  const RECT b = set->GetBoundingRect();
  const int32_t stride = set->m_nStride;
  int32_t ownStructure = 0;
  if (rule == VoteRule::kStructure)
    if (const Block* own = set->GetBlock(x, y)) ownStructure = own->nStructure;
  const int64_t y0 = std::max<int64_t>(b.top, y - half), y1 = std::min<int64_t>(b.bottom, int64_t(y) + half + 1);
  const int64_t x0 = std::max<int64_t>(b.left, x - half), x1 = std::min<int64_t>(b.right, int64_t(x) + half + 1);
  for (int64_t by = y0; by < y1; ++by)
    for (int64_t bx = x0; bx < x1; ++bx) {
      const Block* block = set->GetBlock(int32_t(bx), int32_t(by));
      if (!block) continue;
      const FillPoint o = block->GetOffset();
      const int64_t sx = int64_t(x) + o.x, sy = int64_t(y) + o.y;
      if (sx < 0 || sx >= r.m_nWidth || sy < 0 || sy >= r.m_nHeight) continue;
      if (rule == VoteRule::kStructure &&
          (r.m_pReferenceMask[sy * r.m_nStride + sx] != 0 || block->nStructure < ownStructure))
        continue;
      if (!keepZeroWeights && block->fWeight == 0.0f) continue;
      const int64_t at = sy * stride + sx;
      votes.Add(src[0][at], src[1][at], src[2][at], block->fWeight);
    }
  votes.Close();
}

}  // namespace refinement_votes
}  // namespace VX_PHOTO_NS
}  // namespace photo
