// The votes of the refinement's pixel synthesis, for its source files: a
// pixel's votes in groups of four (four values of plane 0, four of plane 1,
// four of plane 2 and four weights, the last group padded with zero votes)
// and their gathering from the blocks around a pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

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
