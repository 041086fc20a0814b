// The grab-cut's finishing operations on its label mask: the matting
// finish (recode, colour re-decision of the boundary pixels, 5 x 5 majority
// filter) and the edge snapping. All on the caller's thread, allocating
// nothing.
#include <cstdlib>
#include <cstring>

#include "engutil/segmentation/Grabcut.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

// |p0 - q0| + |p1 - q1| + |p2 - q2| of two four-byte pixels.
inline int ColourDistance(const uint8_t* p, const uint8_t* q) {
  return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
}

// The step position F among five colour steps: the last largest on a rise,
// the first largest on a fall.
inline int StepIndex(const int* e, bool rise) {
  // For steps 3, 9, 9, 1, 0 a rise gives 2 and a fall gives 1. When all five are equal, a rise
  // gives 4 and a fall 0.
  int best = 0;
  for (int k = 1; k < 5; ++k)
    if (rise ? e[k] >= e[best] : e[k] > e[best]) best = k;
  return best;
}

}  // namespace

// Equal values give 0, so a tie goes to the background. The float planes are indexed with the
// mask's stride, not the image's.
uint8_t Grabcut::ColourDecision(int x, int y) const {
  const size_t p = size_t(y) * m_nStride + x;
  const float pf = m_pForegroundGmm->GetDifference(m_pfBlue[p], m_pfGreen[p], m_pfRed[p]);
  const float pb = m_pBackgroundGmm->GetDifference(m_pfBlue[p], m_pfGreen[p], m_pfRed[p]);
  return pb < pf ? 255 : 0;
}

// The scratch mask must already hold a copy of the labels. Boundaries are found there while
// decisions go to the mask, so a changed pixel cannot create or hide a boundary later in the scan.
// A pixel reached from several neighbours gets the same answer each time, as the decision depends
// on its colour alone.
void Grabcut::RedecideBoundary() {
  const int W = m_nWidth, H = m_nHeight, S = m_nStride;
  for (int y = 0; y + 1 < H; ++y) {
    const uint8_t* L = m_pMaskScratch + size_t(y) * S;
    uint8_t* mask = m_pMask + size_t(y) * S;
    for (int x = 0; x + 1 < W; ++x) {
      const bool right = L[x] != L[x + 1], below = L[x] != L[x + S];
      if (right || below) {
        mask[x] = ColourDecision(x, y);
        if (right) mask[x + 1] = ColourDecision(x + 1, y);
      }
      if (below) mask[x + S] = ColourDecision(x, y + 1);
    }
  }
}

// Only boundary pixels are rewritten, as 255 or 0; the others keep the values they had.
void Grabcut::RefineSegmentByColorModel() {
  std::memcpy(m_pMaskScratch, m_pMask, size_t(m_nStride) * size_t(m_nHeight));
  RedecideBoundary();
}

void Grabcut::ApplyMatting() {
  const size_t bytes = size_t(m_nStride) * size_t(m_nHeight);
  // Needs 0/1 labels on entry: foreground 0 wraps to 255 and background 1 becomes 0.
  for (size_t i = 0; i < bytes; ++i) m_pMask[i] = uint8_t(m_pMask[i] - 1);
  std::memcpy(m_pMaskScratch, m_pMask, bytes);
  RedecideBoundary();
  DoFastMedianFilter();
  m_bMaskRecoded = true;
}

// The scratch mask must have room for H + 4 rows, two more than the picture at the top and at the
// bottom.
void Grabcut::DoFastMedianFilter() {
  const int W = m_nWidth, H = m_nHeight, S = m_nStride;
  for (int y = 0; y < H; ++y) {
    uint8_t* row = m_pMask + size_t(y) * S;
    // With values of 0 or 1 a five-sum is at most 5 and fits a byte; sums of 255s would not.
    for (int x = 0; x < W; ++x) row[x] = row[x] != 0 ? 1 : 0;
  }
  // Horizontal five-sums, edge columns replicated, into scratch rows 2 ...
  for (int y = 0; y < H; ++y) {
    const uint8_t* m = m_pMask + size_t(y) * S;
    uint8_t* h = m_pMaskScratch + size_t(y + 2) * S;
    auto at = [&](int x) { return m[x < 0 ? 0 : (x >= W ? W - 1 : x)]; };
    // Below five columns the first loop takes the whole row with clamped reads and the other two
    // do nothing.
    const int inner0 = W >= 5 ? 2 : W, inner1 = W >= 5 ? W - 2 : W;
    for (int x = 0; x < inner0; ++x) h[x] = uint8_t(at(x - 2) + at(x - 1) + at(x) + at(x + 1) + at(x + 2));
    for (int x = inner0; x < inner1; ++x) h[x] = uint8_t(m[x - 2] + m[x - 1] + m[x] + m[x + 1] + m[x + 2]);
    for (int x = inner1 > inner0 ? inner1 : W; x < W; ++x)
      h[x] = uint8_t(at(x - 2) + at(x - 1) + at(x) + at(x + 1) + at(x + 2));
  }
  // Repeats the sums of the first and last picture rows outwards, so the vertical sum needs no
  // clamping. This has to follow the horizontal pass that produces them.
  std::memcpy(m_pMaskScratch, m_pMaskScratch + size_t(2) * S, size_t(W));
  std::memcpy(m_pMaskScratch + S, m_pMaskScratch + size_t(2) * S, size_t(W));
  std::memcpy(m_pMaskScratch + size_t(H + 2) * S, m_pMaskScratch + size_t(H + 1) * S, size_t(W));
  std::memcpy(m_pMaskScratch + size_t(H + 3) * S, m_pMaskScratch + size_t(H + 1) * S, size_t(W));
  for (int y = 0; y < H; ++y) {
    const uint8_t* s = m_pMaskScratch + size_t(y) * S;
    uint8_t* out = m_pMask + size_t(y) * S;
    for (int x = 0; x < W; ++x) {
      const int sum = s[x] + s[x + S] + s[x + 2 * S] + s[x + 3 * S] + s[x + 4 * S];
      // The sum runs from 0 to 25, so 13 set pixels make a majority.
      out[x] = sum > 12 ? 255 : 0;
    }
  }
}

void Grabcut::RefineSegmentBoundary() {
  const int W = m_nWidth, H = m_nHeight, S = m_nStride, P = m_nImageStride;
  std::memcpy(m_pMaskScratch, m_pMask, size_t(S) * size_t(H));
  if (W > 5) {
    for (int y = 0; y < H; ++y) {
      const uint8_t* mask = m_pMask + size_t(y) * S;
      uint8_t* scratch = m_pMaskScratch + size_t(y) * S;
      const uint8_t* px = m_pImage + size_t(y) * P;
      // The window is the six pixels x to x + 5 with the label change in its middle, so a change
      // with fewer than three pixels on either side is left alone.
      for (int x = 0; x + 5 < W; ++x) {
        // Changes are looked for in the mask while the moved edge goes to scratch, so this pass
        // does not meet its own output.
        if (mask[x + 2] == mask[x + 3]) continue;
        const bool rise = mask[x + 2] < mask[x + 3];
        int e[5];
        for (int k = 0; k < 5; ++k) e[k] = ColourDistance(px + 4 * (x + k), px + 4 * (x + k + 1));
        const int F = StepIndex(e, rise);
        const uint8_t before = rise ? 0 : 255, after = rise ? 255 : 0;
        // F = 2 leaves the edge where it was; F = 4 moves it two pixels right, between x + 4 and x
        // + 5.
        for (int i = 0; i <= F; ++i) scratch[x + i] = before;
        for (int i = F + 1; i <= 5; ++i) scratch[x + i] = after;
      }
    }
  }
  if (H > 5) {
    // These bounds keep rows y - 2 to y + 3 inside the picture; with H = 6 only y = 2 is tried.
    for (int y = 2; y <= H - 4; ++y) {
      const uint8_t* s0 = m_pMaskScratch + size_t(y) * S;
      const uint8_t* s1 = s0 + S;
      for (int x = 0; x < W; ++x) {
        if (s0[x] == s1[x]) continue;
        const bool rise = s0[x] < s1[x];
        int e[5];
        for (int k = 0; k < 5; ++k) {
          const uint8_t* p = m_pImage + size_t(y - 2 + k) * P + 4 * size_t(x);
          e[k] = ColourDistance(p, p + P);
        }
        const int F = StepIndex(e, rise);
        const uint8_t before = rise ? 0 : 255, after = rise ? 255 : 0;
        for (int r = y - 2; r <= y - 2 + F; ++r) m_pMask[size_t(r) * S + x] = before;
        for (int r = y - 1 + F; r <= y + 3; ++r) m_pMask[size_t(r) * S + x] = after;
      }
    }
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
