// Version 5's per-pixel jobs: the mean-shift update of the pass's pixels
// (job 7) and the weighted-average and two-colour forms of the smoothing
// where neighbouring blocks take their colours from different places (job
// 8, whose loop is shared). Each worker takes the rows w, w + U, ... and writes only the
// pixels of its rows; the colours a pixel gathers are read from the copy of
// the planes that the job's starter takes (m_ppVoteSource) when there is
// one, so that the result does not depend on the number of workers.
// Every job takes its work buffer before it changes a pixel.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Window sides of the two-colour form, by edge strength.
constexpr int32_t kSmoothSides[6] = {11, 11, 9, 7, 5, 3};

uint8_t RoundByte(double v) { return uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

// The samples of one pixel in groups of four: four R, four G, four B and
// four weights; the empty places of the last group weigh 0.
struct Samples {
  float* data;
  int32_t count = 0;

  void Add(float r, float g, float b, float w) {
    float* group = data + 16 * (count >> 2);
    const int32_t lane = count & 3;
    group[lane] = r, group[4 + lane] = g, group[8 + lane] = b, group[12 + lane] = w;
    ++count;
  }
  void Close() {
    for (int32_t i = count; i < ((count + 3) & ~3); ++i) {
      float* group = data + 16 * (i >> 2);
      const int32_t lane = i & 3;
      group[lane] = group[4 + lane] = group[8 + lane] = group[12 + lane] = 0.0f;
    }
  }
  float Value(int32_t i, int c) const { return data[16 * (i >> 2) + 4 * c + (i & 3)]; }
  float Weight(int32_t i) const { return data[16 * (i >> 2) + 12 + (i & 3)]; }
};

// Weight, weighted sums and weighted squares of a side of the clustering.
struct Side {
  double w = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  double Mean(int c) const { return w > 0 ? s[c] / w : 0.0; }
  double Spread(int c) const {
    if (w <= 0) return 0.0;
    const double m = s[c] / w;
    return std::sqrt(std::max(q[c] / w - m * m, 0.0));
  }
};

// Gives every sample to A when it is nearer A than B (squared RGB
// distance), else to B.
void Split(const Samples& samples, const double a[3], const double b[3], Side& sa, Side& sb) {
  sa = Side{}, sb = Side{};
  for (int32_t i = 0; i < samples.count; ++i) {
    double da = 0, db = 0;
    for (int c = 0; c < 3; ++c) {
      const double v = samples.Value(i, c);
      da += (v - a[c]) * (v - a[c]);
      db += (v - b[c]) * (v - b[c]);
    }
    Side& to = da < db ? sa : sb;
    const double w = samples.Weight(i);
    to.w += w;
    for (int c = 0; c < 3; ++c) {
      const double v = samples.Value(i, c);
      to.s[c] += w * v;
      to.q[c] += w * v * v;
    }
  }
}

// Calls `use`(block, its x, its y, source index) for every block of the
// window of half-size h around (x, y) (clipped to the bounding rectangle)
// whose offset, applied at (x, y), stays inside the level.
template <typename Use>
void ForEachSample(const MultiScaleRefinement& r, BlockSet* set, int32_t x, int32_t y, int32_t h, Use&& use) {
  const RECT b = set->GetBoundingRect();
  const int32_t y0 = std::max<int32_t>(b.top, y - h), y1 = std::min<int32_t>(b.bottom - 1, y + h);
  const int32_t x0 = std::max<int32_t>(b.left, x - h), x1 = std::min<int32_t>(b.right - 1, x + h);
  for (int32_t by = y0; by <= y1; ++by)
    for (int32_t bx = x0; bx <= x1; ++bx) {
      const Block* block = set->GetBlock(bx, by);
      if (!block) continue;
      const FillPoint o = block->GetOffset();
      const int64_t sx = int64_t(x) + o.x, sy = int64_t(y) + o.y;
      if (sx < 0 || sx >= r.m_nWidth || sy < 0 || sy >= r.m_nHeight) continue;
      use(*block, bx, by, sy * set->m_nStride + sx);
    }
}

}  // namespace

// ---- job 7 ----

void MultiScaleRefinement::UpdateByMeanShiftThreadKernel(uint8_t* const planes[3], BlockSet* set,
                                                         bool finalPass, int32_t start, int32_t step) {
  const uint8_t* mask = m_nFillPass == 1 ? m_pSelectedMap : m_pMask;
  if (!mask) return;
  // 4 W^2 floats rounded up to whole groups of 16, and never fewer than the
  // votes of the window UpdatePixelByMeanShift gathers (an even side would
  // otherwise overrun the buffer).
  const int64_t side = std::max(RefinementSetting::nMeanShiftWindow(m_stFillParameter), 0);
  const int64_t floats =
      std::max<int64_t>({(4 * side * side + 15) / 16 * 16,
                         VoteScratchFloats(RefinementSetting::nMeanShiftWindow(m_stFillParameter) >> 1), 16});
  float* work = nullptr;
  engutil::AutoAlignedMallocByManager<float> hold(work, uint64_t(floats));
  for (int64_t y = start; y < m_nHeight; y += std::max(step, 1))
    for (int32_t x = 0; x < m_nWidth; ++x)
      if (mask[y * m_nStride + x]) UpdatePixelByMeanShift(planes, set, x, int32_t(y), finalPass, work);
}

// ---- the per-pixel forms of job 8 ----

void MultiScaleRefinement::SmoothMotionBoundaryPixel(uint8_t* const planes[3], BlockSet* set, int32_t x, int32_t y) {
  if (!m_pMask[int64_t(y) * m_nStride + x]) return;
  uint8_t* const* src = m_ppVoteSource[0] ? m_ppVoteSource : planes;
  double sum[3] = {0, 0, 0}, weights = 0;
  ForEachSample(*this, set, x, y, 2, [&](const Block& block, int32_t, int32_t, int64_t at) {
    const double w = block.fWeight;
    for (int c = 0; c < 3; ++c) sum[c] += w * src[c][at];
    weights += w;
  });
  if (weights == 0) return;
  const int64_t at = int64_t(y) * set->m_nStride + x;
  for (int c = 0; c < 3; ++c) planes[c][at] = RoundByte(sum[c] / weights);
}

void MultiScaleRefinement::SmoothMotionBoundaryPixel2(uint8_t* const planes[3], BlockSet* set, int32_t x, int32_t y,
                                                      float* work, const int32_t* sides) {
  if (!m_pMask[int64_t(y) * m_nStride + x]) return;
  if (!sides) sides = kSmoothSides;
  // Without an edge map every pixel counts as flat (the widest window).
  const int32_t edge = m_pBoundarySmoothEdgeMap ? m_pBoundarySmoothEdgeMap[int64_t(y) * m_nStride + x] : 0;
  const int32_t h = sides[(std::min(edge, 128) * 5) >> 7] >> 1;
  uint8_t* const* src = m_ppVoteSource[0] ? m_ppVoteSource : planes;
  const int64_t ps = set->m_nStride;
  Samples samples{work};
  ForEachSample(*this, set, x, y, h, [&](const Block&, int32_t bx, int32_t by, int64_t at) {
    samples.Add(src[0][at], src[1][at], src[2][at], m_fCornerDistance[by - y + h][bx - x + h]);
  });
  samples.Close();

  double total = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  for (int32_t i = 0; i < samples.count; ++i) {
    const double w = samples.Weight(i);
    total += w;
    for (int c = 0; c < 3; ++c) {
      const double v = samples.Value(i, c);
      s[c] += w * v;
      q[c] += w * v * v;
    }
  }
  if (total == 0) return;
  double mean[3], spread[3], a[3], bc[3];
  for (int c = 0; c < 3; ++c) {
    mean[c] = s[c] / total;
    spread[c] = std::sqrt(std::max(q[c] / total - mean[c] * mean[c], 0.0));
    a[c] = mean[c] - 2 * spread[c];
    bc[c] = mean[c] + 2 * spread[c];
  }
  Side sa, sb;
  for (int32_t round = 0; round < 4; ++round) {
    Split(samples, a, bc, sa, sb);
    if (sa.w == 0 || sb.w == 0) break;
    double movedA = 0, movedB = 0;
    for (int c = 0; c < 3; ++c) {
      const double na = sa.Mean(c), nb = sb.Mean(c);
      movedA += std::abs(a[c] - na), movedB += std::abs(bc[c] - nb);
      a[c] = na, bc[c] = nb;
    }
    if (movedA < 1 && movedB < 1) break;
  }
  Split(samples, a, bc, sa, sb);
  // A spread scale of 0 or less counts as 1.
  const double P = double(std::max(RefinementSetting::nMotionBoundaryThreshold(m_stFillParameter), 1));
  const int64_t at = int64_t(y) * ps + x;
  for (int c = 0; c < 3; ++c) {
    const double pooled = (sa.Spread(c) * sa.w + sb.Spread(c) * sb.w) / (sa.w + sb.w);
    const double target = (sa.w * sa.Mean(c) + sb.w * sb.Mean(c)) / (sa.w + sb.w);
    const double alpha = std::max(P - std::min(spread[c], pooled), 0.0) / P;
    planes[c][at] = RoundByte(target * alpha + (1 - alpha) * double(planes[c][at]));
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
