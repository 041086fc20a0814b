// Work task 2 of a matting region: each unknown pixel ranks the gathered
// pairs of its 9 x 9 neighbourhood by how well they explain it, averages a
// consistent group of the best and derives refined colours, alpha and
// confidence. Each worker has its own list and window and writes only its
// own pixels' refined tuples.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

// Also sizes the fixed group arrays in ReorderBestFBTuples, so that the list and its grouping stay
// in step.
constexpr int kBestPairs = 6;
constexpr int kGroupMax = 3;
constexpr int kWindow = 9;  // 4 each side

// A spread of -1 marks a side that was not found; one missing side is enough to disqualify the
// record as a source.
inline bool HasPair(const UnknownPixel& p) { return p.foregroundSpread > -1.0f && p.backgroundSpread > -1.0f; }

// Alpha -1 is what task 3 tests to leave an estimate out; the colours stay as they are and must
// not be read as valid afterwards.
void MarkUnusable(UnknownPixel& pixel) {
  pixel.refined.confidence = 0;
  pixel.refined.alpha = -1.0f;
}

}  // namespace

// All nodes lie in one array, the head sentinel at 0, the slots at 1 ... n and the tail at n + 1.
// The count and the end pointers are set only once the array exists, so a failed allocation leaves
// a list that the other methods recognise by count 0 or a null head.
BestPairList::BestPairList(int n) {
  if (n < 0) n = 0;
  m_pNodes = new (std::nothrow) SamplePair[size_t(n) + 2];
  if (!m_pNodes) return;
  m_nCount = n;
  for (int i = 0; i < n + 2; ++i)
    m_pNodes[i] = {-1, FLT_MAX, 0.0f, i > 0 ? &m_pNodes[i - 1] : nullptr, i < n + 1 ? &m_pNodes[i + 1] : nullptr};
  m_pHead = &m_pNodes[0];
  m_pTail = &m_pNodes[n + 1];
}

BestPairList::~BestPairList() { delete[] m_pNodes; }

// Clears the contents but not the links: earlier insertions have permuted the nodes, and since
// empty slots are all alike their order no longer matters. Walk by next, not by array position.
void BestPairList::ResetContent() {
  if (!m_pHead) return;
  for (SamplePair* p = m_pHead->next; p != m_pTail; p = p->next) {
    p->index = -1;
    p->cost = FLT_MAX;
    p->alpha = 0.0f;
  }
}

// `position` is the head sentinel or a slot, not the tail, whose next is null. With slots A B C
// and position A, C is cut off behind B and linked between A and B, giving A C B.
SamplePair* BestPairList::MoveLastItemTo(SamplePair* position) {
  if (m_nCount <= 0 || !position) return nullptr;
  SamplePair* last = m_pTail->prev;
  // Linking a node behind itself would make a loop, so the last slot stays where it is.
  if (last == position) return last;
  // The unlinking comes first: when `position` is the slot just before the last, its next must
  // already be the tail by the time it is read below.
  last->prev->next = m_pTail;
  m_pTail->prev = last->prev;
  last->next = position->next;
  last->prev = position;
  position->next->prev = last;
  position->next = last;
  return last;
}

// Keeps the list sorted by reusing the worst slot, so nothing is allocated per pair. With costs
// 10, 20, 30 and three empty slots, a pair of cost 20 passes the empties and the 30, stops at the
// 20 and becomes third.
void SoftMasking::insert_to_best_indices(BestPairList& list, const SamplePair& pair) const {
  if (list.m_nCount <= 0) return;
  // From the worst end: a cost equal to a kept one goes behind it, and one
  // not below the last slot's is not kept.
  SamplePair* node = list.m_pTail->prev;
  int passed = 0;
  // The count stops the walk at the head sentinel; its cost is the largest float, so the
  // comparison alone would run on past it.
  while (passed < list.m_nCount && pair.cost < node->cost) {
    node = node->prev;
    ++passed;
  }
  if (passed == 0) return;
  // At least one slot was passed, so `node` lies before the last one. Only the three values are
  // copied below; the links belong to the list and not to the incoming pair.
  SamplePair* slot = list.MoveLastItemTo(node);
  slot->index = pair.index;
  slot->cost = pair.cost;
  slot->alpha = pair.alpha;
}

// Scores the gathered pair of every usable record around the pixel, its own included, against this
// pixel's colour, then averages the best agreeing ones. It writes to no record, so workers can
// read each other's gathered pairs at the same time.
FBTuple SoftMasking::FindBestAveragedFBTuple(const ROIArray2D<int32_t>& indexMap, BestPairList& list, int index,
                                             int32_t** window) const {
  const UnknownPixel& pixel = m_unknownPixels[size_t(index)];
  const int x = pixel.x, y = pixel.y;
  const uint8_t* I = MattingPixel(m_pWorkImage, x, y);
  const uint8_t a = *MattingPixel(m_pWorkAlpha, x, y);
  list.ResetContent();
  const int W = m_pWorkImage->width, H = m_pWorkImage->height;
  // Near the image edge the neighbourhood is cut, not shifted: for x = 2 the columns are 0 ... 6,
  // seven instead of nine. Window cells count from x0 and y0, not from the centre.
  const int x0 = std::max(x - 4, 0), x1 = std::min(x + 4, W - 1);
  const int y0 = std::max(y - 4, 0), y1 = std::min(y + 4, H - 1);
  // The window is reused from pixel to pixel; without the reset, cells beyond a cut neighbourhood
  // would still hold the previous pixel's indices.
  for (int r = 0; r < kWindow; ++r)
    for (int c = 0; c < kWindow; ++c) window[r][c] = indexMap.defaultValue;
  for (int wy = y0; wy <= y1; ++wy)
    for (int wx = x0; wx <= x1; ++wx) window[wy - y0][wx - x0] = indexMap.Get(wx, wy);
  for (int wy = y0; wy <= y1; ++wy) {
    for (int wx = x0; wx <= x1; ++wx) {
      const int u = window[wy - y0][wx - x0];
      // Positions without a record answer the negative default; the size test keeps a map entry
      // from indexing past the records.
      if (u < 0 || size_t(u) >= m_unknownPixels.size()) continue;
      const UnknownPixel& neighbour = m_unknownPixels[size_t(u)];
      if (!HasPair(neighbour)) continue;
      const uint8_t* F = neighbour.foreground;
      const uint8_t* B = neighbour.background;
      const int dF = MattingColorL1(I, F), dB = MattingColorL1(I, B);
      // A zero divisor makes the ratio infinite: not kept. All three colours
      // equal: ratio 1, as for a prior that is not definite.
      float ratio = 1.0f;
      // With a prior that is nearly opaque the pixel should resemble the foreground, so the ratio
      // is small when F is the nearer colour: dF 30 and dB 300 give 0.1, the reverse gives 10. A
      // nearly transparent prior turns the ratio round, and priors 32 ... 192 keep 1.
      if (dF != 0 || dB != 0) {
        if (a > 192) {
          if (dB == 0) continue;
          ratio = float(dF) / float(dB);
        } else if (a < 32) {
          if (dF == 0) continue;
          ratio = float(dB) / float(dF);
        }
      }
      // Pairs whose two colours lie close together are weighted up, as they explain many pixels by
      // accident. The distance is at most 765, the last index of the table.
      const float weight = m_farWeightTable.m_weights[size_t(MattingColorL1(F, B))];
      const float alpha = EstimateAlpha(I, F, B);
      // The added 1 keeps a perfect composite from reducing the cost to 0, so that weight and
      // ratio still rank pairs that fit equally well.
      const float cost = weight * ratio * float(CompositeError(I, F, B) + 1);
      // The slot stores the record's index, from which the colours are fetched later; the alpha is
      // the one this pixel would get from the pair, not the neighbour's own.
      insert_to_best_indices(list, {u, cost, alpha, nullptr, nullptr});
    }
  }
  // Negative spreads tell RefineFBTuple that no neighbour offered a pair.
  FBTuple none{{0, 0, 0}, {0, 0, 0}, -1.0f, -1.0f};
  if (list.m_nCount <= 0 || list.m_pHead->next->index < 0) return none;
  // The worker's group storage, allocated on its first pixel only.
  thread_local std::vector<SamplePair*> chosen;
  // This is the step that may throw, and Proc_SampleRefinement catches it. The clear after it
  // drops pointers left from the previous pixel, whose slots have since been refilled.
  chosen.reserve(kBestPairs);
  chosen.clear();
  ReorderBestFBTuples(list, chosen, kGroupMax);
  return get_averaged_tuple(chosen);
}

// Groups the kept pairs by alpha, so that pairs telling different stories are not averaged into a
// colour that fits none. Each pair joins the first group whose leader is within 0.2: alphas 0.50,
// 0.65, 0.75, 0.80 form {0.50, 0.65} and {0.75, 0.80}. On the early return `out` is untouched, so
// the caller clears it beforehand.
void SoftMasking::ReorderBestFBTuples(BestPairList& list, std::vector<SamplePair*>& out, int count) {
  if (list.m_nCount <= 0 || list.m_pHead->next->index < 0) return;
  // At most one group per slot; a group is at most the list's length.
  SamplePair* groups[kBestPairs][kBestPairs];
  int sizes[kBestPairs] = {0};
  int groupCount = 0;
  SamplePair* first = list.m_pHead->next;
  const float c0 = first->cost;
  int taken = 0;
  // The list is in ascending cost, so the first empty slot ends the pairs. The bound on `taken`
  // protects the fixed arrays should a longer list be passed.
  for (SamplePair* p = first; p != list.m_pTail && p->index >= 0 && taken < kBestPairs; p = p->next, ++taken) {
    int g = 0;
    while (g < groupCount && !(std::fabs(groups[g][0]->alpha - p->alpha) < 0.2f)) ++g;
    if (g == groupCount) {
      // A pair 500 or more above the best cost may join a group but not found one; with a best of
      // 100, a pair of 620 that fits no group is dropped.
      if (groupCount > 0 && !(p->cost - c0 < 500.0f)) continue;
      ++groupCount;
    }
    groups[g][sizes[g]++] = p;
  }
  // The strict comparison lets the earlier group win a tie, and its leader is the one with the
  // lower cost.
  int best = 0;
  for (int g = 1; g < groupCount; ++g)
    if (sizes[g] > sizes[best]) best = g;
  // Members were added in cost order, so the cut to `count` keeps the cheapest of the group.
  out.assign(groups[best], groups[best] + std::min(sizes[best], std::max(count, 0)));
}

// Uses the gathered colours, not the refined tuples, which other workers are writing during this
// task.
FBTuple SoftMasking::get_averaged_tuple(const std::vector<SamplePair*>& pairs) const {
  int fore[3] = {0, 0, 0}, back[3] = {0, 0, 0};
  float spreadF = 0.0f, spreadB = 0.0f;
  int n = 0;
  for (const SamplePair* p : pairs) {
    if (!p || p->index < 0) continue;
    const UnknownPixel& u = m_unknownPixels[size_t(p->index)];
    for (int c = 0; c < 3; ++c) {
      fore[c] += u.foreground[c];
      back[c] += u.background[c];
    }
    spreadF += u.foregroundSpread;
    spreadB += u.backgroundSpread;
    ++n;
  }
  FBTuple out{{0, 0, 0}, {0, 0, 0}, -1.0f, -1.0f};
  if (n == 0) return out;
  for (int c = 0; c < 3; ++c) {
    // The mean is rounded, not cut off: 100, 101 and 103 sum to 304 and give 101.
    out.foreground[c] = uint8_t(std::clamp(RoundHalfAway(float(fore[c]) / float(n)), 0, 255));
    out.background[c] = uint8_t(std::clamp(RoundHalfAway(float(back[c]) / float(n)), 0, 255));
  }
  out.foregroundSpread = spreadF / float(n);
  out.backgroundSpread = spreadB / float(n);
  return out;
}

void SoftMasking::RefineFBTuple(const FBTuple& tuple, UnknownPixel& pixel) const {
  RefineFBTuple(MattingPixel(m_pWorkImage, pixel.x, pixel.y), tuple, pixel);
}

// Turns the averaged pair into the pixel's own estimate: snaps the colours, projects the pixel
// onto the line between them for alpha, and rates the fit. Every path sets alpha and confidence,
// so no estimate from before survives.
void SoftMasking::RefineFBTuple(const uint8_t* I, const FBTuple& tuple, UnknownPixel& pixel) {
  FBRefinedTuple& r = pixel.refined;
  // Written as a negated comparison, so that a spread that is not a number also counts as missing.
  if (!(tuple.foregroundSpread > -1.0f && tuple.backgroundSpread > -1.0f)) {
    std::fill(r.foreground, r.foreground + 3, uint8_t{0});
    std::fill(r.background, r.background + 3, uint8_t{0});
    MarkUnusable(pixel);
    return;
  }
  // Within a sample's own spread the pixel's colour is its best estimate.
  set_refined_color(I, tuple.foreground, tuple.foregroundSpread, r.foreground);
  set_refined_color(I, tuple.background, tuple.backgroundSpread, r.background);
  const int dT = MattingColorL1(tuple.foreground, tuple.background);
  const int dR = MattingColorL1(r.foreground, r.background);
  // If the snapping has pulled the two colours together, alpha would rest on too little contrast:
  // an average pair 300 apart that shrinks to 120 has ratio 0.4 and is refused. The zero tests
  // come first and protect both divisions.
  if (dR == 0 || dT == 0 || float(dR) / float(dT) < 0.5f) {
    MarkUnusable(pixel);
    return;
  }
  // Least-squares projection over the three channels. With F 200, B 100 and I 150 in each channel,
  // num is 15000 and den 30000, so alpha is 0.5. The sums stay within 3 x 255 x 255 and fit an
  // int.
  int num = 0, den = 0;
  for (int c = 0; c < 3; ++c) {
    const int fb = int(r.foreground[c]) - int(r.background[c]);
    num += (int(I[c]) - int(r.background[c])) * fb;
    den += fb * fb;
  }
  float alpha = float(num) / float(den);  // den > 0: dR > 0
  // The pixel lies beyond one end of the line; that end takes the pixel's own colour, so the
  // clamped alpha still reproduces it exactly.
  if (alpha < 0.0f) {
    alpha = 0.0f;
    std::copy(I, I + 3, r.background);
  } else if (alpha > 1.0f) {
    alpha = 1.0f;
    std::copy(I, I + 3, r.foreground);
  }
  r.alpha = alpha;
  // The error is taken with the averaged colours from before the snapping, since a snapped colour
  // can equal the pixel and would hide a poor fit. Error 0 gives confidence 255, error 650 gives
  // 231 and error 6500 gives 94.
  const float e = float(CompositeError(I, tuple.foreground, tuple.background));
  r.confidence = uint8_t(std::clamp(RoundHalfAway(255.0f * std::exp(-10.0f * e / 65025.0f)), 0, 255));
}

void SoftMasking::DoSampleRefinement(const ROIArray2D<int32_t>& indexMap, BestPairList& list, int index,
                                     int32_t** window) {
  const FBTuple tuple = FindBestAveragedFBTuple(indexMap, list, index, window);
  RefineFBTuple(tuple, m_unknownPixels[size_t(index)]);
}

// Works through every n-th record from the worker's own start: with three workers, index 1 takes
// records 1, 4, 7 and so on. Shares stay disjoint as long as the workers have different starts
// below n, so the tuples need no lock.
int SoftMasking::Proc_SampleRefinement(TParam_Matting* param) {
  // A slot without its record has no share to work (read through null).
  if (!param) return 1;
  param->nRefineProgress = 0;
  BestPairList list(kBestPairs);
  auto** window = static_cast<int32_t**>(engutil::tq_GetMem2D(4, kWindow, kWindow));
  const int n = std::max(1, m_nThreadCount);
  const int64_t count = int64_t(m_unknownPixels.size());
  const bool usable = list.IsValid() && window;
  bool failed = !usable;
  for (int64_t i = param->nIndex; i < count; i += n) {
    UnknownPixel& pixel = m_unknownPixels[size_t(i)];
    param->nRefineProgress = int(i);
    // The progress is stored before this test, so it also advances over records that are passed
    // by.
    if (pixel.IsSolved() || !(pixel.flags & UnknownPixel::kRefinement)) continue;
    if (!failed) {
      // An exception must not leave the worker's procedure. After the first one the worker stops
      // trying and marks the rest of its share, the failing pixel included.
      try {
        DoSampleRefinement(m_unknownIndexMap, list, int(i), window);
        continue;
      } catch (const std::exception&) {
        failed = true;
      }
    }
    // Reached only after a failure; without it, task 3 could take whatever the tuple held before
    // for an estimate.
    MarkUnusable(pixel);
  }
  // Only ever raised here, so a worker that succeeded does not wipe out another's failure.
  if (failed) m_bMattingMemoryFailed = true;
  engutil::tq_FreeMem(window);
  return 1;
}

void SoftMasking::SampleRefinement() { RunMattingTask(TASK_REFINE_SAMPLES, &SoftMasking::Proc_SampleRefinement); }

}  // namespace VX_SELECTION_NS
