// The refinement's mean-shift job (7) over the pass's pixels and the two
// per-pixel forms of the smoothing where neighbouring offsets disagree
// (job 8's loop is in MultiScaleRefinementSynthesis.cpp). Kept apart from the rest of the synthesis so
// that an engine can carry its own form of these operations.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementVotes.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Computes pixels one at a time from the offsets of the blocks around them. The row kernel sends
// each target pixel either to a direct copy or to the mean-shift vote, while the smoothing forms
// replace a hole pixel by a weighted mean or blend it towards one. Votes are read from
// m_ppVoteSource while that copy is set and results go to the planes, so workers can take
// interleaved rows without seeing each other's output.
inline namespace VX_PHOTO_NS {

void MultiScaleRefinement::UpdateByMeanShiftThreadKernel(uint8_t* const planes[3], BlockSet* set,
                                                         bool keepZeroWeights, int32_t start, int32_t step) {
  const uint8_t* target = m_nFillPass == 1 ? m_pSelectedMap : m_pMask;
  const int32_t window = RefinementSetting::nMeanShiftWindow(m_stFillParameter);
  // -1 is caught here too: shifted right it stays -1, for which MeanShiftPixel returns without
  // writing anything.
  const bool direct = window == 1 || window == -1;
  // Each call owns its scratch, so workers never share vote storage; direct copies need none.
  float* scratch = nullptr;
  std::unique_ptr<engutil::AutoAlignedMallocByManager<float>> hold;
  if (!direct)
    hold = std::make_unique<engutil::AutoAlignedMallocByManager<float>>(scratch, VoteScratchFloats(window >> 1));
  // Start 1 with step 4 takes rows 1, 5, 9 and so on. A step below 1 is raised so that the loop
  // advances.
  for (int64_t y = start; y < m_nHeight; y += std::max(step, 1))
    for (int32_t x = 0; x < m_nWidth; ++x) {
      if (!target[y * m_nStride + x]) continue;
      if (direct)
        UpdatePixelByDirectAssign(planes, set, x, int32_t(y));
      else
        UpdatePixelByMeanShift(planes, set, x, int32_t(y), keepZeroWeights, scratch);
    }
}

void MultiScaleRefinement::SmoothMotionBoundaryPixel(uint8_t* const planes[3], BlockSet* set, int32_t x, int32_t y) {
  if (!m_pMask[int64_t(y) * m_nStride + x]) return;
  // A half of 2 gives at most 25 votes, which fill 7 groups of 16 floats.
  float scratch[16 * 7];
  refinement_votes::Votes votes{scratch};
  refinement_votes::GatherVotes(*this, planes, set, x, y, 2, refinement_votes::VoteRule::kAll, false, votes);
  for (int32_t i = 0; i < votes.count; ++i) {
    // Weights sit in the last four floats of a group: vote 6 is in group 1, lane 2, so its weight
    // is float 14.
    float& w = votes.Group(i >> 2)[12 + (i & 3)];
    if (w < refinement_votes::kTinyWeight) w = 0.0f;
  }
  float m[3];
  if (votes.Moments(nullptr, 0.0f, m, nullptr) < refinement_votes::kTinyWeight) return;
  const int64_t at = int64_t(y) * set->m_nStride + x;
  for (int c = 0; c < 3; ++c) planes[c][at] = refinement_votes::ClampByte(m[c]);
}

// Averages the source colours in a window sized by the edge map, then splits the votes into two
// clusters only to judge their spread. The pixel moves towards the overall mean, not a cluster's,
// and by less the wider that spread is.
void MultiScaleRefinement::SmoothMotionBoundaryPixel2(uint8_t* const planes[3], BlockSet* set, int32_t x, int32_t y,
                                                      float* scratch, const int32_t* sides) {
  if (!m_pMask[int64_t(y) * m_nStride + x]) return;
  const int32_t edge = m_pBoundarySmoothEdgeMap[int64_t(y) * m_nStride + x];
  // An edge of 0 picks side 11, 64 picks entry 2 and side 9, and 128 or more picks entry 5 and
  // side 3. The cap keeps the index within the six entries.
  const int32_t half = sides[(std::min(edge, 128) * 5) >> 7] >> 1;
  uint8_t* const* src = m_ppVoteSource[0] ? m_ppVoteSource : planes;
  const RECT b = set->GetBoundingRect();
  const int64_t ps = set->m_nStride;
  const float* corner = &m_fCornerDistance[0][0];
  refinement_votes::Votes votes{scratch};
  for (int32_t dy = -half; dy <= half; ++dy)
    for (int32_t dx = -half; dx <= half; ++dx) {
      const int32_t bx = x + dx, by = y + dy;
      if (bx < b.left || bx >= b.right || by < b.top || by >= b.bottom) continue;
      const Block* block = set->GetBlock(bx, by);
      if (!block) continue;
      const FillPoint o = block->GetOffset();
      const int64_t sx = int64_t(x) + o.x, sy = int64_t(y) + o.y;
      if (sx < 0 || sx >= m_nWidth || sy < 0 || sy >= m_nHeight) continue;
      const int64_t at = sy * ps + sx;
      votes.Add(src[0][at], src[1][at], src[2][at], corner[(dy + half) * 11 + (dx + half)]);
    }
  votes.Close();
  float m[3], second[3];
  const float total = votes.Moments(nullptr, 0.0f, m, second);
  if (total == 0.0f) return;
  float s[3];
  for (int c = 0; c < 3; ++c) s[c] = std::sqrt(std::max(0.0f, second[c] - m[c] * m[c]));
  float c1[3], c2[3];
  // A mean of 100 with deviation 10 starts the centres at 80 and 120. If all votes agree the
  // centres coincide, the ties fill the second cluster and the empty first one ends the loop
  // before its division.
  for (int c = 0; c < 3; ++c) c1[c] = m[c] - 2.0f * s[c], c2[c] = m[c] + 2.0f * s[c];
  // Per cluster: weight, weighted sums and squares of the votes nearer its
  // centre (ties to the second).
  struct Cluster {
    float w = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  };
  auto assign = [&](Cluster& a, Cluster& b2) {
    a = Cluster{}, b2 = Cluster{};
    for (int32_t i = 0; i < votes.count; ++i) {
      const float* g = votes.Group(i >> 2);
      const int32_t l = i & 3;
      float d1 = 0, d2 = 0;
      for (int c = 0; c < 3; ++c) {
        const float v = g[4 * c + l];
        d1 += (v - c1[c]) * (v - c1[c]);
        d2 += (v - c2[c]) * (v - c2[c]);
      }
      Cluster& to = d1 < d2 ? a : b2;
      const float w = g[12 + l];
      to.w += w;
      for (int c = 0; c < 3; ++c) {
        const float v = g[4 * c + l];
        to.s[c] += w * v;
        to.q[c] += w * v * v;
      }
    }
  };
  Cluster k1, k2;
  for (int32_t round = 0; round < 4; ++round) {
    assign(k1, k2);
    if (k1.w == 0.0f || k2.w == 0.0f) break;
    float moved1 = 0, moved2 = 0;
    for (int c = 0; c < 3; ++c) {
      const float n1 = k1.s[c] / k1.w, n2 = k2.s[c] / k2.w;
      moved1 += std::abs(n1 - c1[c]), moved2 += std::abs(n2 - c2[c]);
      c1[c] = n1, c2[c] = n2;
    }
    if (moved1 < 1.0f && moved2 < 1.0f) break;
  }
  // The centres may have moved since the last assignment, so the votes are sorted once more to
  // make the deviations below match them.
  assign(k1, k2);
  const float T = float(RefinementSetting::nMotionBoundaryThreshold(m_stFillParameter));
  const int64_t at = int64_t(y) * ps + x;
  for (int c = 0; c < 3; ++c) {
    auto deviation = [c](const Cluster& k) {
      if (k.w == 0.0f) return 0.0f;
      const float mean = k.s[c] / k.w;
      return std::sqrt(std::max(0.0f, k.q[c] / k.w - mean * mean));
    };
    const float sd = (deviation(k1) * k1.w + deviation(k2) * k2.w) / (k1.w + k2.w);
    // A threshold of 0 or less keeps every pixel.
    const float alpha = T > 0.0f ? std::max(0.0f, T - std::min(s[c], sd)) / T : 0.0f;
    // T = 20 with the smaller deviation at 5 gives alpha 0.75: three parts mean, one part old
    // colour. A deviation of T or more leaves the pixel unchanged.
    planes[c][at] = refinement_votes::ClampByte(alpha * m[c] + (1.0f - alpha) * float(planes[c][at]));
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
