// The refinement's pixel synthesis and seam cleaning: every block near a
// hole pixel votes for the colour its offset maps the pixel to, weighed by
// match quality and depth; a weighted mean shift picks the dominant colour.
// The smoothing passes then spread the contour's colour error inward, shift
// each pixel by a robust seam difference and blend where neighbouring
// offsets disagree.
//
// Votes are kept in groups of four: four values of plane 0, four of plane
// 1, four of plane 2 and four weights, the last group padded with zero
// votes, so that every sum runs over whole groups.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementVotes.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Refreshes block weights, gathers the colours that nearby blocks point to and writes one result
// per pixel into the three planes. UpdateByMeanShift and SmoothMotionBoundary prepare the weights,
// publish a plane copy in m_ppVoteSource and only then start their row job, so rows do not read
// each other's output. The priority pass walks its queue in a single loop without such a copy.
// With m_bPropagateAll, the marks a vote leaves in m_pReferenceMask decide which blocks weigh
// anything when the table is next prepared. Masks are indexed by m_nStride, planes by the block
// set's stride.
inline namespace VX_PHOTO_NS {

namespace {

// The mean-shift search from the weighted mean: the final scale c and the
// mean in `m`. `sigmaStop` ends the search once sigma c falls below 2.
struct ModeResult {
  float c;
  bool sigmaStopped;
};
// Takes the weighted mean of the votes near m again and again, and narrows the radius whenever the
// mean has nearly stopped moving. Ten shrinks bring c from 3 to about 0.085, which ends the
// search; running out of rounds leaves c at 0.1 or more.
ModeResult FindMode(const refinement_votes::PackedVotes& votes, float m[3], float sigma, bool sigmaStop) {
  float c = 3.0f;
  for (int32_t i = 0; i < 20; ++i) {
    // Sigma is at least 1 and c starts at 3, so the first round runs even for a flat set of votes.
    // With sigma 10 the search stops at c = 0.17; from a sigma of about 17 upwards c falls below
    // 0.1 first.
    if (sigmaStop && sigma * c < 2.0f) return {c, true};
    const float radius = sigma * c;
    float next[3];
    if (votes.Moments(m, 3.0f * radius * radius, next, nullptr) == 0.0f) break;
    const float d0 = next[0] - m[0], d1 = next[1] - m[1], d2 = next[2] - m[2];
    std::copy(next, next + 3, m);
    // About one level per plane: a shift of (1, 1, 0) gives 2 and shrinks the radius, while (1, 1,
    // 1) gives 3 and repeats the round at the same radius.
    if (d0 * d0 + d1 * d1 + d2 * d2 < 3.0f) {
      c *= 0.7f;
      if (c < 0.1f) break;
    }
  }
  return {c, false};
}

// Pools the planes into one spread: variances of 4, 9 and 14 average to 9 and give 3. The floor of
// 1 also absorbs a negative variance from rounding.
float Sigma(const float mean[3], const float second[3]) {
  float var = 0.0f;
  for (int c = 0; c < 3; ++c) var += second[c] - mean[c] * mean[c];
  return std::sqrt(std::max(1.0f, var / 3.0f));
}

// A copy of the pass's pixels of the three planes, same stride, which the
// votes read while the job writes the planes; cleared on the way out.
class VoteSourceCopy {
 public:
  VoteSourceCopy(MultiScaleRefinement& owner, uint8_t* const planes[3], int32_t stride) : m_owner(owner) {
    const uint64_t bytes = uint64_t(std::max(owner.m_nHeight, 1)) * uint64_t(std::max(stride, 1));
    for (int c = 0; c < 3; ++c) {
      m_copy[c] = static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
      for (int64_t y = 0; y < owner.m_nHeight; ++y)
        std::memcpy(m_copy[c] + y * stride, planes[c] + y * stride, size_t(std::max(owner.m_nWidth, 0)));
    }
    // Published only once all three copies are filled, since UpdatePixelByDirectAssign tests entry
    // 0 alone to choose between the copy and the planes.
    std::copy(m_copy, m_copy + 3, owner.m_ppVoteSource);
  }
  ~VoteSourceCopy() {
    std::fill(m_owner.m_ppVoteSource, m_owner.m_ppVoteSource + 3, nullptr);
    for (uint8_t* p : m_copy) engutil::g_memory_manager.AlignedFree(p);
  }
  VoteSourceCopy(const VoteSourceCopy&) = delete;
  VoteSourceCopy& operator=(const VoteSourceCopy&) = delete;

 private:
  MultiScaleRefinement& m_owner;
  uint8_t* m_copy[3] = {nullptr, nullptr, nullptr};
};

}  // namespace

// Four floats per vote, rounded up to whole groups of 16: half = 2 gives 25 votes, 7 groups and
// 112 floats. A negative half still gets one group.
int32_t MultiScaleRefinement::VoteScratchFloats(int32_t half) {
  const int32_t side = 2 * std::max(half, 0) + 1;
  return 16 * ((side * side + 3) >> 2);
}

// Must run before the votes that use fWeight. Without m_bPropagateAll the falloff is fixed, so a
// distance of 800 after the shift scales a weight by 0.37; with it, the falloff follows the upper
// quartile of the distances.
void MultiScaleRefinement::PrepareWeightTable(BlockSet* set) {
  const RECT r = set->GetBoundingRect();
  const bool subtract = RefinementSetting::bSubtractVariance(m_stFillParameter);
  auto base = [subtract](const Block* block) {
    int64_t d = int64_t(block->nDistance() >> 8);
    if (subtract) d = std::max<int64_t>(0, d - block->nVariance);
    return float(d);
  };
  auto depth = [](const Block* block) { return std::pow(1.3f, -float(int32_t(block->nBoundaryRank) + 1)); };
  if (!m_bPropagateAll) {
    for (int64_t y = r.top; y < r.bottom; ++y)
      for (int64_t x = r.left; x < r.right; ++x)
        if (Block* block = set->GetBlock(int32_t(x), int32_t(y)))
          block->fWeight = std::exp(base(block) / -800.0f) * depth(block);
    return;
  }
  // MeanShiftPixel writes 255 here for an unsettled pixel, so the block at such a position neither
  // shapes the falloff nor gets a weight.
  auto referenceClear = [this](int64_t x, int64_t y) { return m_pReferenceMask[y * m_nStride + x] == 0; };
  std::vector<uint32_t> distances;
  for (int64_t y = r.top; y < r.bottom; ++y)
    for (int64_t x = r.left; x < r.right; ++x) {
      const Block* block = set->GetBlock(int32_t(x), int32_t(y));
      if (block && referenceClear(x, y)) distances.push_back(block->nDistance());
    }
  if (distances.empty()) return;
  std::sort(distances.begin(), distances.end());
  const uint32_t q = distances[(3 * distances.size()) >> 2];
  // The floor of 1 keeps the divisor below from reaching zero when the matches are perfect. A q of
  // 2560 gives s = 10 and a divisor of -200, so a distance of 200 weighs 0.37 before depth.
  const float s = std::max(1.0f, float(q) / 256.0f);
  for (int64_t y = r.top; y < r.bottom; ++y)
    for (int64_t x = r.left; x < r.right; ++x)
      if (Block* block = set->GetBlock(int32_t(x), int32_t(y)))
        block->fWeight = referenceClear(x, y) ? std::exp(base(block) / (-2.0f * s * s)) * depth(block) : 0.0f;
}

namespace {

enum VoteStatus { kVoteNone, kVoteSettled, kVoteUnsettled };

// The vote, mode finding, settled mark and write of one pixel.
VoteStatus MeanShiftPixel(MultiScaleRefinement& r, uint8_t* const planes[3], BlockSet* set, int32_t x, int32_t y,
                          bool keepZeroWeights, float* scratch, refinement_votes::VoteRule rule) {
  // The shift turns a window of 1 into half 0, the pixel's own block, and -1 into -1, which
  // returns without a vote.
  const int32_t half = RefinementSetting::nMeanShiftWindow(r.m_stFillParameter) >> 1;
  if (half < 0) return kVoteNone;
  refinement_votes::Votes votes{scratch};
  refinement_votes::GatherVotes(r, planes, set, x, y, half, rule, keepZeroWeights, votes);
  if (votes.count == 0) return kVoteNone;
  // Equal weights turn votes that all weigh zero into a plain average, so the pixel still gets a
  // colour. This has to come before the packing, which works from the final weights.
  if (keepZeroWeights && votes.WeightSum() == 0.0f) votes.SetAllWeights(0.001f);
  const refinement_votes::PackedVotes packed(votes);
  float m[3], second[3];
  if (packed.Moments(nullptr, 0.0f, m, second) == 0.0f) return kVoteNone;
  const float sigma = Sigma(m, second);
  // m enters as the overall mean and leaves as the mode. The stop on sigma applies to kAll only;
  // under kStructure the search has to narrow to c < 0.1 to settle, unless keepZeroWeights is set.
  const ModeResult mode = FindMode(packed, m, sigma, rule == refinement_votes::VoteRule::kAll);
  VoteStatus status = kVoteSettled;
  // The mark feeds the next PrepareWeightTable: 255 silences the block at this position, 0 lets it
  // weigh in. With keepZeroWeights a written pixel counts as settled wherever the search ended.
  if (r.m_bPropagateAll) {
    const bool settled = mode.c < 0.1f || mode.sigmaStopped || keepZeroWeights;
    r.m_pReferenceMask[int64_t(y) * r.m_nStride + x] = settled ? 0 : 255;
    status = settled ? kVoteSettled : kVoteUnsettled;
  }
  const int64_t at = int64_t(y) * set->m_nStride + x;
  for (int c = 0; c < 3; ++c) planes[c][at] = refinement_votes::ClampByte(m[c]);
  return status;
}

}  // namespace

// True only when a colour was written but the search did not settle; a pixel without votes returns
// false just like a settled one.
bool MultiScaleRefinement::UpdatePixelByMeanShift(uint8_t* const planes[3], BlockSet* set, int32_t x, int32_t y,
                                                  bool keepZeroWeights, float* scratch) {
  return MeanShiftPixel(*this, planes, set, x, y, keepZeroWeights, scratch, refinement_votes::VoteRule::kAll) ==
         kVoteUnsettled;
}

bool MultiScaleRefinement::UpdatePixelByMeanShiftWithStructure(uint8_t* const planes[3], BlockSet* set, int32_t x,
                                                               int32_t y, bool keepZeroWeights, float* scratch) {
  if (m_pMask[int64_t(y) * m_nStride + x] == 0) return false;
  return MeanShiftPixel(*this, planes, set, x, y, keepZeroWeights, scratch, refinement_votes::VoteRule::kStructure) ==
         kVoteUnsettled;
}

void MultiScaleRefinement::UpdatePixelByDirectAssign(uint8_t* const planes[3], BlockSet* set, int32_t x, int32_t y) {
  const Block* block = set->GetBlock(x, y);
  // A pixel without a block has no source; a source outside the level
  // (below) would be read past the planes.
  if (!block) return;
  uint8_t* const* src = m_ppVoteSource[0] ? m_ppVoteSource : planes;
  const FillPoint o = block->GetOffset();
  const int64_t sx = int64_t(x) + o.x, sy = int64_t(y) + o.y;
  if (sx < 0 || sx >= m_nWidth || sy < 0 || sy >= m_nHeight) return;
  const int64_t stride = set->m_nStride;
  for (int c = 0; c < 3; ++c) planes[c][y * stride + x] = src[c][sy * stride + sx];
}

// The weights come first because the votes need them. The copy has to outlive the job, so it is
// released only when this function returns.
void MultiScaleRefinement::UpdateByMeanShift(uint8_t* const planes[3], BlockSet* set, bool keepZeroWeights) {
  PrepareWeightTable(set);
  VoteSourceCopy copy(*this, planes, set->m_nStride);
  RunRowJob(kTaskMeanShift, planes, set, keepZeroWeights);
}

// Fills hole pixels in queue order. Pending pixels that get no vote lose priority and stay
// pending, and m_bMeanShiftSettled records whether the walk reached the end of the queue.
void MultiScaleRefinement::UpdateByMeanShiftWithPriority(uint8_t* const planes[3], BlockSet* set,
                                                         FillPriorityQueue* queue, bool keepZeroWeights) {
  PrepareWeightTable(set);
  float* scratch = nullptr;
  engutil::AutoAlignedMallocByManager<float> hold(
      scratch, uint64_t(VoteScratchFloats(RefinementSetting::nMeanShiftWindow(m_stFillParameter) >> 1)));
  bool settled = true;
  int32_t bar = 0;
  for (int32_t n = 0; n < queue->GetQueueSize(); ++n) {
    const FillPriorityUnit unit = queue->GetPriorityUnit(n);
    // bar is the highest priority among pending pixels that got no vote. If a unit of 200 fails,
    // others at 200 are still tried, but the first at 180 ends the walk. This relies on the queue
    // being in descending order.
    if (unit.nPriority < bar) {
      settled = false;
      break;
    }
    const int64_t at = int64_t(unit.y) * m_nStride + unit.x;
    VoteStatus status = kVoteSettled;
    if (m_pMask[at])
      status = MeanShiftPixel(*this, planes, set, unit.x, unit.y, keepZeroWeights, scratch,
                              refinement_votes::VoteRule::kStructure);
    if (!m_pPendingMask || !m_pPendingMask[at]) continue;
    if (status != kVoteNone) {
      m_pPendingMask[at] = 0;
      continue;
    }
    if (Block* block = set->GetBlock(unit.x, unit.y)) {
      // Takes off about a sixteenth: 200 becomes 187 and 1 becomes 0, so repeated failures do
      // reach zero.
      block->nStructure = uint8_t((15 * int32_t(block->nStructure)) >> 4);
      queue->ResetPriority(n, block->nStructure);
    }
    bar = std::max(bar, unit.nPriority);
  }
  // Sorting waits until the walk is over, because ResetPriority addresses units by index and a
  // sort inside the loop would move them.
  queue->SortPriority();
  m_bMeanShiftSettled = settled;
}

// Returns, from the blocks around the pixel, the offset whose source colour is closest to the
// pixel's present colour; on a tie the first in row order wins. With no usable block it returns
// (0, 0), for which GetBlendAdjustValue finds only zero differences and so changes nothing.
FillPoint MultiScaleRefinement::FindPixelValueNearestOffset(uint8_t* const planes[3], BlockSet* set,
                                                            FillPoint pixel) const {
  const int32_t half = RefinementSetting::nMeanShiftWindow(m_stFillParameter) / 2;
  const RECT b = set->GetBoundingRect();
  const int64_t stride = set->m_nStride, x = pixel.x, y = pixel.y;
  int32_t own[3];
  for (int c = 0; c < 3; ++c) own[c] = planes[c][y * stride + x];
  FillPoint best{0, 0};
  int32_t bestDistance = -1;
  for (int64_t by = std::max<int64_t>(b.top, y - half); by < std::min<int64_t>(b.bottom, y + half + 1); ++by)
    for (int64_t bx = std::max<int64_t>(b.left, x - half); bx < std::min<int64_t>(b.right, x + half + 1); ++bx) {
      const Block* block = set->GetBlock(int32_t(bx), int32_t(by));
      if (!block) continue;
      const FillPoint o = block->GetOffset();
      const int64_t sx = x + o.x, sy = y + o.y;
      if (sx < 0 || sx >= set->m_nWidth || sy < 0 || sy >= set->m_nHeight) continue;
      int32_t d = 0;
      for (int c = 0; c < 3; ++c) {
        const int32_t e = int32_t(planes[c][sy * stride + sx]) - own[c];
        d += e * e;
      }
      if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = o;
    }
  return best;
}

// Measures at known contour pixels how far synthesis misses the real colour, then adds that error
// to nearby hole pixels, fading with depth. Contours are handled in turn, so later ones work on
// planes that earlier ones have already corrected.
void MultiScaleRefinement::SmoothMaskBoundary(uint8_t* const planes[3], BlockSet* set) {
  if (!m_pFillRegion || m_pFillRegion->contours.empty()) return;
  const int32_t B = RefinementSetting::nMaskBoundarySmoothSize(m_stFillParameter);
  const uint64_t mapBytes = uint64_t(std::max(m_nHeight, 0)) * uint64_t(std::max(m_nStride, 0));
  uint8_t* ramp = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> holdRamp(ramp, std::max<uint64_t>(mapBytes, 1));
  for (uint64_t i = 0; i < mapBytes; ++i) ramp[i] = uint8_t(255 - m_pMask[i]);
  m_Morphology.Initialize(m_nWidth, m_nHeight);
  m_Morphology.BoundGradient(ramp, m_nStride, 1);
  float* scratch = nullptr;
  engutil::AutoAlignedMallocByManager<float> holdScratch(
      scratch, uint64_t(VoteScratchFloats(RefinementSetting::nMeanShiftWindow(m_stFillParameter) >> 1)));
  const int64_t ps = set->m_nStride;
  for (const std::vector<FillPoint>& contour : m_pFillRegion->contours) {
    if (contour.size() < 5) continue;
    const size_t n = contour.size();
    std::vector<float> difference(3 * n, 0.0f);
    std::vector<uint8_t> known(n, 0);
    for (size_t k = 0; k < n; ++k) {
      const FillPoint p = contour[k];
      if (!InPass(p.x, p.y) || m_pMask[int64_t(p.y) * m_nStride + p.x]) continue;
      known[k] = 1;
      const int64_t at = p.y * ps + p.x;
      uint8_t o[3];
      // The vote overwrites the pixel, so its real colour is saved, compared and put back. A pixel
      // without votes stays as it was and contributes a difference of 0.
      for (int c = 0; c < 3; ++c) o[c] = planes[c][at];
      UpdatePixelByMeanShift(planes, set, p.x, p.y, false, scratch);
      for (int c = 0; c < 3; ++c) {
        difference[3 * k + c] = float(int32_t(o[c]) - int32_t(planes[c][at]));
        planes[c][at] = o[c];
      }
    }
    for (int32_t y = 0; y < m_nHeight; ++y)
      for (int32_t x = 0; x < m_nWidth; ++x) {
        const int64_t mapAt = int64_t(y) * m_nStride + x;
        const int32_t dist = 255 - ramp[mapAt];
        if (!m_pMask[mapAt] || dist >= B) continue;
        float sw = 0.0f, sum[3] = {0, 0, 0};
        for (size_t k = 0; k < n; ++k) {
          const int32_t dx = int16_t(x - contour[k].x), dy = int16_t(y - contour[k].y);
          const int32_t D = std::max(std::abs(dx), std::abs(dy));
          if (D > B) {
            // Successive contour points are one step apart, so D can fall by at most 1 per point.
            // With D = 12 and B = 8 the next three points cannot be in reach: k moves on by 3 and
            // the loop adds the fourth.
            k += size_t(D - B - 1);
            continue;
          }
          if (!known[k]) continue;
          // The divisor cannot be 0: known[k] marks a point outside the hole, and (x, y) lies
          // inside it.
          const float w = 1.0f / float(dx * dx + dy * dy);
          sw += w;
          for (int c = 0; c < 3; ++c) sum[c] += w * difference[3 * k + c];
        }
        if (sw == 0.0f) continue;
        const int32_t a = dist == 0 ? B : std::max(0, B + 1 - dist);
        // Dividing by sw turns sum into an average. With B = 8, dist 1 gives a = 8 and the full
        // correction; dist 5 gives a = 4 and 0.5^1.6, about a third.
        const float f = std::pow(float(a) / float(B), 1.6f) / sw;
        const int64_t at = int64_t(y) * ps + x;
        for (int c = 0; c < 3; ++c) planes[c][at] = refinement_votes::ClampByte(float(planes[c][at]) + f * sum[c]);
      }
  }
}

// Compares the planes with themselves moved by `offset` along the edge of the hole inside a 15 x
// 15 window, and averages the differences, with less say for distant and outlying points. out
// stays zero when there is no contour or no point can be compared.
void MultiScaleRefinement::GetBlendAdjustValue(uint8_t* const planes[3], BlockSet* set, FillPoint pixel,
                                               FillPoint offset, int32_t* out) const {
  constexpr int32_t kSide = 15, kHalf = 7;
  out[0] = out[1] = out[2] = 0;
  const int32_t left = pixel.x - kHalf, top = pixel.y - kHalf;
  uint8_t window[kSide * kSide], grown[kSide * kSide];
  // Pixels outside the pass count as known.
  for (int32_t j = 0; j < kSide; ++j)
    for (int32_t i = 0; i < kSide; ++i) {
      const int32_t u = left + i, v = top + j;
      window[j * kSide + i] = InPass(u, v) ? m_pMask[int64_t(v) * m_nStride + u] : 0;
    }
  for (int32_t j = 0; j < kSide; ++j)
    for (int32_t i = 0; i < kSide; ++i) {
      uint8_t m = 0;
      // The outer ring of cells stays 0. That keeps the neighbour reads inside the window and
      // gives the region an edge even where the hole fills all of it.
      if (i > 0 && j > 0 && i < kSide - 1 && j < kSide - 1)
        for (int32_t b = -1; b <= 1; ++b)
          for (int32_t a = -1; a <= 1; ++a) m = std::max(m, window[(j + b) * kSide + i + a]);
      grown[j * kSide + i] = m;
    }
  std::vector<FillPoint> contour;
  if (!FillRegionExplorer::FindContour(contour, grown, 255, kSide, kSide, kSide)) return;
  const int64_t ps = set->m_nStride;
  std::vector<float> d, r2;
  for (const FillPoint c : contour) {
    const int32_t tx = c.x + left, ty = c.y + top, sx = tx + offset.x, sy = ty + offset.y;
    if (tx < 0 || tx >= set->m_nWidth || ty < 0 || ty >= set->m_nHeight) continue;
    if (sx < 0 || sx >= set->m_nWidth || sy < 0 || sy >= set->m_nHeight) continue;
    const int32_t ex = tx - pixel.x, ey = ty - pixel.y;
    // The pixel itself has distance 0, which would make its weight infinite.
    if (ex == 0 && ey == 0) continue;
    for (int k = 0; k < 3; ++k)
      d.push_back(float(int32_t(planes[k][ty * ps + tx]) - int32_t(planes[k][sy * ps + sx])));
    r2.push_back(float(ex * ex + ey * ey));
  }
  const size_t n = r2.size();
  if (n == 0) return;
  float mu[3], var[3];
  for (int k = 0; k < 3; ++k) {
    float s = 0.0f, q = 0.0f;
    for (size_t i = 0; i < n; ++i) s += d[3 * i + k], q += d[3 * i + k] * d[3 * i + k];
    mu[k] = s / float(n);
    var[k] = std::max(0.01f, q / float(n) - mu[k] * mu[k]);
  }
  float sw = 0.0f, sum[3] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    float z = 0.0f;
    for (int k = 0; k < 3; ++k)
      if (var[k] > 1.0f) z = std::max(z, std::abs(d[3 * i + k] - mu[k]) / var[k]);
    // Distance counts as r to the power -1.5, so a point 4 away weighs 1/8. Up to z = 2.5 the
    // second factor is 1, at 3.5 it is 0.5, and from about 4.5 it rests on kTinyWeight.
    const float w =
        std::pow(1.0f / r2[i], 0.75f) * std::clamp(1.0f - (z - 2.5f) * 0.5f, refinement_votes::kTinyWeight, 1.0f);
    sw += w;
    for (int k = 0; k < 3; ++k) sum[k] += w * d[3 * i + k];
  }
  for (int k = 0; k < 3; ++k) out[k] = int32_t(std::rint(sum[k] / sw));
}

// Works in two sweeps: all adjustments are computed from the untouched planes, then their local
// median is added. In a single sweep, corrected pixels would influence the estimates of their
// neighbours.
void MultiScaleRefinement::SmoothBoundary(uint8_t* const planes[3], BlockSet* set) {
  const int64_t ps = set->m_nStride;
  const uint64_t cells = uint64_t(std::max(m_nHeight, 0)) * uint64_t(std::max<int64_t>(ps, 0));
  int16_t* adjust[3] = {nullptr, nullptr, nullptr};
  engutil::AutoAlignedMallocByManager<int16_t> hold0(adjust[0], std::max<uint64_t>(cells, 1)),
      hold1(adjust[1], std::max<uint64_t>(cells, 1)), hold2(adjust[2], std::max<uint64_t>(cells, 1));
  for (int c = 0; c < 3; ++c) std::fill(adjust[c], adjust[c] + cells, int16_t(0));
  auto inHole = [this](int32_t x, int32_t y) { return InPass(x, y) && m_pMask[int64_t(y) * m_nStride + x] != 0; };
  for (int32_t y = 0; y < m_nHeight; ++y)
    for (int32_t x = 0; x < m_nWidth; ++x) {
      if (!inHole(x, y)) continue;
      const FillPoint p{int16_t(x), int16_t(y)};
      int32_t out[3];
      GetBlendAdjustValue(planes, set, p, FindPixelValueNearestOffset(planes, set, p), out);
      for (int c = 0; c < 3; ++c) adjust[c][y * ps + x] = int16_t(out[c]);
    }
  static constexpr int32_t kAround[9][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0},
                                            {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
  for (int32_t y = 0; y < m_nHeight; ++y)
    for (int32_t x = 0; x < m_nWidth; ++x) {
      if (!inHole(x, y)) continue;
      for (int c = 0; c < 3; ++c) {
        int16_t values[9];
        int32_t count = 0;
        // Known pixels are left out, as their zero entries would pull the median towards no
        // change. The pixel itself is in the hole, so count is at least 1.
        for (const auto& a : kAround)
          if (inHole(x + a[0], y + a[1])) values[count++] = adjust[c][int64_t(y + a[1]) * ps + x + a[0]];
        for (int32_t i = 1; i < count; ++i)  // at most nine: insertion
          for (int32_t j = i; j > 0 && values[j - 1] > values[j]; --j) std::swap(values[j - 1], values[j]);
        uint8_t& v = planes[c][y * ps + x];
        // An even count takes the upper of the middle two: -3, 0, 2, 40 gives 2, and the outlying
        // 40 has no effect.
        v = uint8_t(std::clamp(int32_t(v) + values[count / 2], 0, 255));
      }
    }
}

// Builds the map from which SmoothMotionBoundaryPixel2 chooses its window: contrast at the block's
// source for hole pixels, 0 elsewhere, then smoothed.
void MultiScaleRefinement::PrepareBoundarySmoothEdgeMap(uint8_t* const planes[3], BlockSet* set) {
  const int32_t W = set->m_nWidth, H = set->m_nHeight;
  const int64_t ps = set->m_nStride;
  engutil::g_memory_manager.AlignedFree(m_pBoundarySmoothEdgeMap);
  m_pBoundarySmoothEdgeMap = nullptr;
  m_pBoundarySmoothEdgeMap = static_cast<uint8_t*>(
      engutil::g_memory_manager.AlignedMalloc(std::max<uint64_t>(uint64_t(m_nStride) * uint64_t(std::max(H, 0)), 1), 32));
  // One extra cell on every side, because the 3 x 3 filter reads neighbours beyond the region it
  // writes; at(-1, -1) is work[0].
  const int64_t ws = int64_t(W) + 2;
  uint8_t* work = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold(work, uint64_t(ws) * uint64_t(int64_t(H) + 2));
  auto at = [&](int64_t x, int64_t y) -> uint8_t& { return work[(y + 1) * ws + x + 1]; };
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t value = 0;
      const Block* block = m_pMask[int64_t(y) * m_nStride + x] ? set->GetBlock(x, y) : nullptr;
      if (block) {
        const FillPoint o = block->GetOffset();
        const int32_t sx = int16_t(x + o.x), sy = int16_t(y + o.y);
        if (sx > 0 && sx < W - 1 && sy > 0 && sy < H - 1) {
          int32_t sum = 0;
          const int64_t row = (sy + 1) * ps;
          for (int c = 0; c < 3; ++c)
            sum += 2 * std::abs(int32_t(planes[c][row + sx + 1]) - int32_t(planes[c][row + sx - 1]));
          value = uint8_t(std::min(255, sum));
        }
      }
      at(x, y) = value;
    }
  // Side columns come first, so that the whole-row copies below carry them into the corners.
  for (int32_t y = 0; y < H; ++y) at(-1, y) = at(0, y), at(W, y) = at(W - 1, y);
  std::memcpy(work, work + ws, size_t(ws));
  std::memcpy(work + (int64_t(H) + 1) * ws, work + int64_t(H) * ws, size_t(ws));
  ippiFilterLowpass_8u_C1R(&at(0, 0), int(ws), m_pBoundarySmoothEdgeMap, m_nStride, IppiSize{W, H}, ippMskSize3x3);
}

// In smoothing mode 2, PrepareBoundarySmoothEdgeMap must have run before this, since the per-pixel
// form reads its map and nothing here builds it.
void MultiScaleRefinement::SmoothMotionBoundary(uint8_t* const planes[3], BlockSet* set) {
  PrepareWeightTable(set);
  VoteSourceCopy copy(*this, planes, set->m_nStride);
  RunRowJob(kTaskMotionBoundary, planes, set, false);
}

void MultiScaleRefinement::SmoothMotionBoundaryThreadKernel(uint8_t* const planes[3], BlockSet* set, int32_t start,
                                                            int32_t step) {
  static constexpr int32_t kSides[6] = {11, 11, 9, 7, 5, 3};
  const int32_t mode = RefinementSetting::nBoundarySmoothMode(m_stFillParameter);
  float* scratch = nullptr;
  // Room for the largest window: 11 x 11 gives 121 votes, or 31 groups of 16 floats.
  engutil::AutoAlignedMallocByManager<float> hold(scratch, 496);
  if (mode != 1 && mode != 2) return;
  for (int64_t y = start; y < m_nHeight; y += std::max(step, 1))
    for (int32_t x = 0; x < m_nWidth; ++x) {
      if (mode == 1)
        SmoothMotionBoundaryPixel(planes, set, x, int32_t(y));
      else
        SmoothMotionBoundaryPixel2(planes, set, x, int32_t(y), scratch, kSides);
    }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
