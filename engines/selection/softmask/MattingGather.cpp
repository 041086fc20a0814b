// Work task 1 of a matting region: every unknown pixel either takes the
// label of a nearby known pixel of nearly its colour, or gathers foreground
// and background samples along rotated rays through the sample images and
// keeps the pair that best explains it and its neighbours. Each worker
// writes only its own pixels' records and confidence bytes.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

// The far colour of an expanded pair: white against a dark pixel, black
// against a light one.
void OtherColor(const uint8_t* color, uint8_t* out) {
  // The three channels are summed against 384: (100, 100, 100) gives 300 and gets white, (128,
  // 128, 128) gives exactly 384 and gets black. The result therefore always differs from the input
  // colour.
  const uint8_t v = int(color[0]) + int(color[1]) + int(color[2]) < 384 ? 255 : 0;
  out[0] = out[1] = out[2] = v;
}

constexpr float kBaseAngleUnit = 0.02464f;  // radians per rayRotation unit, about 2 pi / 255
constexpr float kQuarterPi = 0.785398163f;
constexpr float kPi = 3.14159265f;
// Upper limit for get_block_variance, which returns three times the mean squared grey difference
// from the centre: 1200 admits a mean square of 400, or 20 grey levels. Samples from rougher spots
// are passed over.
constexpr float kMaxSpread = 1200.0f;
// Accepted samples after which a ray stops when the pixel's prior is definite.
constexpr int kDefiniteAccepted = 9;

// The lists hold at most two samples per ray of one range on each side.
constexpr size_t kSampleReserve = 32;

// The pair of smallest measure, foreground outer; the first minimum wins.
template <typename F, typename B, typename Measure>
std::pair<const F*, const B*> BestPair(const std::vector<F>& fore, const std::vector<B>& back, Measure measure) {
  // Both lists must be non-empty, as front() on an empty vector is undefined. The first pair is
  // also the answer when no measure is below FLT_MAX. The returned pointers lead into the lists
  // and die with a change to them.
  std::pair<const F*, const B*> best{&fore.front(), &back.front()};
  float least = FLT_MAX;
  for (const F& f : fore) {
    for (const B& b : back) {
      const float m = measure(f, b);
      if (m < least) {
        least = m;
        best = {&f, &b};
      }
    }
  }
  return best;
}

}  // namespace

// Builds a pair that reproduces the label: the pixel's colour goes to the labelled side and its
// far colour to the other. EstimateAlpha on that colour then gives 1 for label 255 and 0 for
// another label, and the two colours cannot coincide, so its denominator is not 0.
void SoftMasking::SetExpandFBTuple(const uint8_t* color, const uint8_t& label, FBTuple& out) {
  uint8_t other[3];
  OtherColor(color, other);
  const bool foreground = label == 255;
  for (int c = 0; c < 3; ++c) {
    out.foreground[c] = foreground ? color[c] : other[c];
    out.background[c] = foreground ? other[c] : color[c];
  }
  out.foregroundSpread = 0.0f;
  out.backgroundSpread = 0.0f;
}

// Looks on a grid of spacing m_nExpandStep around the pixel for the nearest known pixel of similar
// colour and copies its label. Returns 1 when the record was filled, 0 when it was left untouched
// for sampling.
int SoftMasking::DoExpandKnownRegion(const QvImage* trimap, QvImage* confidence, int index) {
  UnknownPixel& pixel = m_unknownPixels[size_t(index)];
  const int x = pixel.x, y = pixel.y;
  const int W = m_pWorkImage->width, H = m_pWorkImage->height;
  const int s = m_nExpandStep;
  if (s <= 0 || !trimap) return 0;
  // Reach in grid steps, cut at the borders so that no node needs a bounds test: x = 7 with s = 3
  // allows 2 steps left, to column 1. The trimap must cover the work image, since its bytes are
  // read at the same coordinates.
  const int kL = std::min(x / s, 10), kR = std::min((W - x - 1) / s, 10);
  const int kU = std::min(y / s, 10), kD = std::min((H - y - 1) / s, 10);
  const uint8_t* color = MattingPixel(m_pWorkImage, x, y);
  // The comparison is strict, so a node must lie closer than 10 steps: offset (9, 4) gives 97 and
  // qualifies, (8, 6) gives 100 and does not.
  int best = 100;  // squared grid distance, in steps
  int label = 128;
  for (int i = 0; i <= kU + kD; ++i) {
    const int gy = y + (i - kU) * s;
    const uint8_t* trimapRow = trimap->imageData + size_t(gy) * size_t(trimap->rowStride);
    for (int j = 0; j <= kL + kR; ++j) {
      const int gx = x + (j - kL) * s;
      const uint8_t code = trimapRow[gx];
      const bool fore = MaskingValue::IsForeground(code);
      if (!fore && !MaskingValue::IsBackground(code)) continue;
      const int d2 = (j - kL) * (j - kL) + (i - kU) * (i - kU);
      // The cheap distance test runs first. On equal distance the earlier node in row order stays.
      if (d2 >= best) continue;
      // Colour is a gate and does not rank: a nearer node with difference 4 beats a farther one
      // with difference 0.
      if (MattingColorL1(MattingPixel(m_pWorkImage, gx, gy), color) >= 5) continue;
      best = d2;
      label = fore ? 255 : 0;
    }
  }
  // 128 can only mean that nothing matched, as labels are 0 or 255.
  if (label == 128) return 0;
  FBTuple tuple;
  const uint8_t known = uint8_t(label);
  SetExpandFBTuple(color, known, tuple);
  pixel.finalAlpha = known;
  pixel.flags = uint8_t(pixel.flags | UnknownPixel::kExpanded);
  pixel.solved = 1;
  std::copy(tuple.foreground, tuple.foreground + 3, pixel.foreground);
  std::copy(tuple.background, tuple.background + 3, pixel.background);
  pixel.foregroundSpread = 0.0f;
  pixel.backgroundSpread = 0.0f;
  // The confidence map is optional; RunMattingTask without a pool hands over a null pointer.
  if (confidence) confidence->imageData[size_t(y) * size_t(confidence->rowStride) + size_t(x)] = 255;
  std::copy(color, color + 3, pixel.finalForeground);
  return 1;
}

// Walks one ray and appends at most two samples: the first acceptable one and, for a definite
// prior, the best by colour among the first nine when it is a different one. Returns whether the
// ray accepted anything. The start must lie inside sampleImage, because its colour is read before
// the loop.
bool SoftMasking::search_point_in_direction(const QvImage* sampleImage, const QvImage* sampleGray,
                                            const QvImage* sampleTrimap, const int32_t* integral,
                                            const int32_t* sqIntegral, const QvPoint& start, float angle,
                                            bool (*sideTest)(uint8_t), int from, int to, int step, bool definite,
                                            bool sideIsPrior, SampleList& samples) {
  const float c = std::cos(angle), s = std::sin(angle);
  const uint8_t* reference = MattingPixel(sampleImage, start.x, start.y);
  float px = float(start.x) + float(from) * c, py = float(start.y) + float(from) * s;
  const float dxStep = float(step) * c, dyStep = float(step) * s;
  int d = from, increment = step;
  // The prior's side keeps the nearest colour; the other the farthest, and
  // from the smallest normal float, so that a distance 0 is never kept.
  bool (*const better)(float, float) = sideIsPrior ? &compare_less : &compare_greater;
  const float initial = sideIsPrior ? FLT_MAX : FLT_MIN;
  float best = initial;
  MattingSample remembered{0, 0, 0, 0.0f};
  int accepted = 0;
  while (d <= to) {
    const int x = RoundHalfAway(px), y = RoundHalfAway(py);
    // A straight ray that has left the image cannot come back, so the walk ends. Only the trimap's
    // size is tested, so the colour and grey images must be at least as large.
    if (x < 0 || y < 0 || x >= sampleTrimap->width || y >= sampleTrimap->height) break;
    const uint8_t code = sampleTrimap->imageData[size_t(y) * size_t(sampleTrimap->rowStride) + size_t(x)];
    if (sideTest(code)) {
      // Radius 2 makes this a block of 5 x 5 pixels around the candidate, smaller at the borders.
      const float spread = get_block_variance(sampleGray, integral, sqIntegral, {x, y}, 2);
      if (spread <= kMaxSpread) {
        if (accepted == 0) {
          samples.push_back({x, y, d, spread});
          increment = 2 * step;
        }
        ++accepted;
        // An undecided prior gives no reason to prefer a near or far colour, so the first sample
        // is enough.
        if (!definite) return true;
        const float q = float(MattingColorL1(reference, MattingPixel(sampleImage, x, y)));
        if (better(q, best)) {
          best = q;
          remembered = {x, y, d, spread};
        }
        if (accepted == kDefiniteAccepted) break;
      }
    }
    d += increment;
    px += dxStep;
    py += dyStep;
  }
  // A best still at its start value means that nothing was remembered, for instance when each
  // candidate on the non-prior side had distance 0. Otherwise this ray has pushed its first sample
  // already, so back() exists and is that sample; the comparison keeps it from being stored twice.
  if (definite && best != FLT_MAX && best != FLT_MIN) {
    const MattingSample& last = samples.back();
    if (last.x != remembered.x || last.y != remembered.y || last.distance != remembered.distance)
      samples.push_back(remembered);
  }
  return accepted > 0;
}

// Fills both lists for one pixel by casting eight rays per side, 45 degrees apart, through ranges
// of growing distance. Both lists must come in empty, because a side that holds samples is not
// searched.
void SoftMasking::GetFBSamples(const QvImage* sampleImage, const QvImage* sampleGray, const QvImage* sampleTrimap,
                               const int32_t* integral, const int32_t* sqIntegral, const float& scale,
                               const UnknownPixel& pixel, SampleList& foreground, SampleList& background) {
  // Converts the work position to sample-image coordinates and drops the fraction: x = 7 at scale
  // 0.5 starts at 3.
  const QvPoint start{int(float(pixel.x) * scale), int(float(pixel.y) * scale)};
  // A start outside the sample images has no colour to compare with.
  if (start.x < 0 || start.y < 0 || start.x >= sampleImage->width || start.y >= sampleImage->height ||
      start.x >= sampleTrimap->width || start.y >= sampleTrimap->height)
    return;
  // Turns the whole fan by the pixel's own rotation, so that pixels with different rotations probe
  // different directions.
  const float theta0 = float(pixel.rayRotation) * kBaseAngleUnit;
  const uint8_t prior = m_pWorkAlpha->imageData[size_t(pixel.y) * size_t(m_pWorkAlpha->rowStride) + size_t(pixel.x)];
  // A prior of 200 makes foreground rays keep the closest colour and background rays the farthest;
  // a prior of 20 does the opposite. A prior of 100 is not definite, and each ray stops at its
  // first sample.
  const bool definite = prior >= 192 || prior <= 32;
  const bool foregroundIsPrior = prior >= 192, backgroundIsPrior = prior <= 32;
  // Each row is first distance, last distance and step: fine near the pixel, coarse farther out. A
  // search length below 361 leaves the last row empty, since the ray loop then ends at once.
  const int ranges[4][3] = {{1, 90, 3}, {91, 180, 10}, {181, 360, 25}, {361, m_nSampleSearchLength, 25}};
  for (const auto& range : ranges) {
    // The eight rays of a range all run even after a hit, but a side with samples skips the later
    // ranges. Its list thus holds at most 16 samples, from one range.
    if (foreground.empty())
      for (int k = 0; k < 8; ++k)
        search_point_in_direction(sampleImage, sampleGray, sampleTrimap, integral, sqIntegral, start,
                                  theta0 + float(k) * kQuarterPi, &MaskingValue::IsForeground, range[0], range[1],
                                  range[2], definite, foregroundIsPrior, foreground);
    // The added half turn equals four ray spacings, so background rays cover the same directions
    // as foreground rays but start opposite. This changes the order of the samples, which decides
    // ties in BestPair.
    if (background.empty())
      for (int k = 0; k < 8; ++k)
        search_point_in_direction(sampleImage, sampleGray, sampleTrimap, integral, sqIntegral, start,
                                  theta0 + kPi + float(k) * kQuarterPi, &MaskingValue::IsBackground, range[0],
                                  range[1], range[2], definite, backgroundIsPrior, background);
    if (!foreground.empty() && !background.empty()) break;
  }
}

void SoftMasking::DoSampleGathering(const QvImage*, const QvImage* sampleImage, const QvImage* sampleGray,
                                    const QvImage* sampleTrimap, const int32_t* integral, const int32_t* sqIntegral,
                                    const float& scale, SampleList& foreground, SampleList& background, int index) {
  UnknownPixel& pixel = m_unknownPixels[size_t(index)];
  GetFBSamples(sampleImage, sampleGray, sampleTrimap, integral, sqIntegral, scale, pixel, foreground, background);
  // One missing side is enough to give up. Spreads of -1 mark the record as having no pair.
  if (foreground.empty() || background.empty()) {
    pixel.foregroundSpread = -1.0f;
    pixel.backgroundSpread = -1.0f;
    return;
  }
  // Each candidate pair is scored by how well it explains the pixel and its neighbours in the work
  // image, although the colours come from the sample image.
  const auto [bestF, bestB] = BestPair(foreground, background, [&](const MattingSample& f, const MattingSample& b) {
    return EvaluateFBPair(nullptr, sampleImage, nullptr, scale, pixel, {f.x, f.y}, {b.x, b.y}, 0.0f);
  });
  const uint8_t* F = MattingPixel(sampleImage, bestF->x, bestF->y);
  const uint8_t* B = MattingPixel(sampleImage, bestB->x, bestB->y);
  std::copy(F, F + 3, pixel.foreground);
  std::copy(B, B + 3, pixel.background);
  pixel.foregroundSpread = bestF->spread;
  pixel.backgroundSpread = bestB->spread;
}

// Variant for a selection that lacks foreground or background. It works on plain colours, so that
// a side without samples can borrow the colours collected by ConstructKeptSamples. The output
// lists must come in empty, as gathered colours are appended.
void SoftMasking::DoLackOfSampleGathering(const QvImage*, const QvImage* sampleImage, const QvImage* sampleGray,
                                          const QvImage* sampleTrimap, const int32_t* integral,
                                          const int32_t* sqIntegral, const float& scale, SampleList& foreground,
                                          SampleList& background, KeptList& keptForeground, KeptList& keptBackground,
                                          int index) {
  UnknownPixel& pixel = m_unknownPixels[size_t(index)];
  GetFBSamples(sampleImage, sampleGray, sampleTrimap, integral, sqIntegral, scale, pixel, foreground, background);
  auto colors = [&](const SampleList& samples, const KeptList& kept, KeptList& out) {
    if (samples.empty()) {
      out.assign(kept.begin(), kept.end());
      return;
    }
    for (const MattingSample& sample : samples) {
      const uint8_t* p = MattingPixel(sampleImage, sample.x, sample.y);
      out.push_back({{p[0], p[1], p[2]}});
    }
  };
  colors(foreground, m_keptForeground, keptForeground);
  colors(background, m_keptBackground, keptBackground);
  // Still possible when a side has neither samples nor kept colours; BestPair must not see an
  // empty list.
  if (keptForeground.empty() || keptBackground.empty()) {
    pixel.foregroundSpread = -1.0f;
    pixel.backgroundSpread = -1.0f;
    return;
  }
  const auto [bestF, bestB] =
      BestPair(keptForeground, keptBackground, [&](const MattingKeptSample& f, const MattingKeptSample& b) {
        return EvaluateFBPairOnlyColor(pixel, f.color, b.color);
      });
  std::copy(bestF->color, bestF->color + 3, pixel.foreground);
  std::copy(bestB->color, bestB->color + 3, pixel.background);
  // The colour lists carry no spread, so even a gathered side gets 0, which stays distinct from
  // the -1 of "no pair".
  pixel.foregroundSpread = 0.0f;
  pixel.backgroundSpread = 0.0f;
}

// Works one worker's share. It returns 1 on every path; running out of memory shows only in
// m_bMattingMemoryFailed.
int SoftMasking::Proc_ExpandAndSampleGathering(TParam_Matting* param) {
  // A slot without its record has no share to work (read through null).
  if (!param) return 1;
  param->nGatherProgress = 0;
  try {
    SampleList foreground, background;
    KeptList keptForeground, keptBackground;
    // Reserved once, so that no pixel's gathering allocates.
    foreground.reserve(kSampleReserve);
    background.reserve(kSampleReserve);
    // Sized for the whole kept list too, because DoLackOfSampleGathering may copy all of it.
    keptForeground.reserve(std::max<size_t>(kSampleReserve, m_keptForeground.size()));
    keptBackground.reserve(std::max<size_t>(kSampleReserve, m_keptBackground.size()));
    const int n = std::max(1, m_nThreadCount);
    const int64_t count = int64_t(m_unknownPixels.size());
    // Shares interleave: with 4 workers, worker 1 takes pixels 1, 5, 9 and so on. No two workers
    // touch the same record, hence no lock. The 64-bit counter keeps the last addition of n from
    // overflowing.
    for (int64_t i = param->nIndex; i < count; i += n) {
      const int index = int(i);
      param->nGatherProgress = index;
      // Expansion goes first because a pixel it settles needs no costly ray search. Its return
      // value is not used; IsSolved decides.
      DoExpandKnownRegion(param->pTrimap, param->pConfidence, index);
      if (m_unknownPixels[size_t(index)].IsSolved()) continue;
      // Clearing keeps the capacity, so the lists are reused from pixel to pixel.
      foreground.clear();
      background.clear();
      keptForeground.clear();
      keptBackground.clear();
      if (m_bNoForeground || m_bNoBackground)
        DoLackOfSampleGathering(param->pTrimap, m_pSampleImage, m_pSampleGray, m_pSampleTrimap, m_pSampleIntegral,
                                m_pSampleSqIntegral, m_fSampleToWorkScale, foreground, background, keptForeground,
                                keptBackground, index);
      else
        DoSampleGathering(param->pTrimap, m_pSampleImage, m_pSampleGray, m_pSampleTrimap, m_pSampleIntegral,
                          m_pSampleSqIntegral, m_fSampleToWorkScale, foreground, background, index);
    }
  } catch (const std::exception&) {
    // The pixels not reached keep spreads of -1 (no pair); the run learns
    // of the failure through the mark.
    m_bMattingMemoryFailed = true;
  }
  return 1;
}

void SoftMasking::ExpandKnownRegionAndSampleGathering() {
  RunMattingTask(TASK_GATHER_SAMPLES, &SoftMasking::Proc_ExpandAndSampleGathering);
}

// Runs one task over all shares and returns when they are done. Pool threads are started first,
// then this thread works the shares whose thread was not created, and last it waits, so its own
// work overlaps with theirs.
void SoftMasking::RunMattingTask(ThreadTaskType task, int (SoftMasking::*proc)(TParam_Matting*)) {
  const int n = std::max(1, m_nThreadCount);
  if (!m_pWorkThreads || !m_pWorkParams) {
    // No matting pool: every worker's share, in index order, here.
    for (int i = 0; i < n; ++i) {
      // The work is still split into n shares, as the task strides by the thread count and a
      // single share would leave pixels out.
      TParam_Matting share{i, m_pWorkTrimap, nullptr, 0, 0, 0};
      (this->*proc)(&share);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (!m_pWorkThreads[i].m_bThreadCreated) continue;
    // The task must be in place before the signal wakes the worker.
    m_pWorkParams[i].nTask = task;
    m_pWorkThreads[i].SignalStart();
  }
  for (int i = 0; i < n; ++i)
    if (!m_pWorkThreads[i].m_bThreadCreated) (this->*proc)(m_pWorkParams[i].pParam);
  for (int i = 0; i < n; ++i) {
    if (!m_pWorkThreads[i].m_bThreadCreated) continue;
    // A failed cycle is run again here: each task sets every record of the
    // share afresh from inputs nobody writes during it.
    if (m_pWorkThreads[i].WaitCycleComplete() != 0) (this->*proc)(m_pWorkParams[i].pParam);
  }
}

// Collects five typical colours each for the clearly selected and the clearly unselected pixels.
// Alpha from 32 to 192 counts for neither side, and only the area common to both images is read.
void SoftMasking::ConstructKeptSamples(const QvImage* image, const QvImage* alpha) {
  m_keptForeground.clear();
  m_keptBackground.clear();
  std::vector<int32_t> foreground(512, 0), background(512, 0);
  int32_t foreCount = 0, backCount = 0;
  const int W = std::min(image->width, alpha->width), H = std::min(image->height, alpha->height);
  for (int y = 0; y < H; ++y) {
    const uint8_t* a = alpha->imageData + size_t(y) * size_t(alpha->rowStride);
    for (int x = 0; x < W; ++x) {
      if (a[x] > 192 || a[x] < 32) {
        const uint8_t* p = MattingPixel(image, x, y);
        // Eight levels per channel give 512 bins: (100, 40, 255) falls into 3 * 64 + 1 * 8 + 7 =
        // 207.
        const int bin = (p[0] / 32) * 64 + (p[1] / 32) * 8 + p[2] / 32;
        if (a[x] > 192) {
          ++foreground[size_t(bin)];
          ++foreCount;
        } else {
          ++background[size_t(bin)];
          ++backCount;
        }
      }
    }
  }
  GetKeptSamplesByHistogram(foreground.data(), 8, foreCount, 5, m_keptForeground);
  GetKeptSamplesByHistogram(background.data(), 8, backCount, 5, m_keptBackground);
}

// Cuts the counted pixels, in bin order, into `count` slices of equal population and emits the
// mean colour of each. The total must equal the sum of the bins; were it larger, the last entries
// would stay black.
void SoftMasking::GetKeptSamplesByHistogram(const int32_t* histogram, int bins, int total, int count, KeptList& out) {
  out.clear();
  if (total <= 0 || count <= 0 || bins <= 0) {
    // With nothing to count, black and white stand in, so the list is not empty and a pair can
    // still be formed.
    out.push_back({{0, 0, 0}});
    out.push_back({{255, 255, 255}});
    return;
  }
  out.assign(size_t(count), MattingKeptSample{{0, 0, 0}});
  const int64_t q = total / count;
  int emitted = 0;
  // The last slice takes the remainder: 103 pixels in 5 slices make four of 20 and one of 23. With
  // a single slice the first is also the last, hence the special case here.
  int64_t quota = count == 1 ? q + total % count : q;
  int64_t running = 0;
  double sums[3] = {0.0, 0.0, 0.0};
  for (int i0 = 0; i0 < bins && emitted < count; ++i0) {
    for (int i1 = 0; i1 < bins && emitted < count; ++i1) {
      for (int i2 = 0; i2 < bins && emitted < count; ++i2) {
        const int index[3] = {i0, i1, i2};
        int64_t e = histogram[(size_t(i0) * size_t(bins) + size_t(i1)) * size_t(bins) + size_t(i2)];
        // A loop, since one bin can fill several slices: with a quota of 20, a bin of 50 closes
        // two slices and carries 10 into the next.
        while (emitted < count && e >= quota - running) {
          const int64_t r = quota - running;
          for (int c = 0; c < 3; ++c) {
            // Pixels count as their bin's centre: index 3 of 8 stands for 3.5 * 255 / 8, about
            // 111.6.
            const double centre = (index[c] + 0.5) * 255.0 / bins;
            // A slice of quota 0 (fewer pixels than colours) is black.
            const double value = quota > 0 ? (sums[c] + centre * double(r)) / double(quota) : 0.0;
            out[size_t(emitted)].color[c] = uint8_t(std::clamp(RoundHalfAway(float(value)), 0, 255));
          }
          e -= r;
          running = 0;
          sums[0] = sums[1] = sums[2] = 0.0;
          ++emitted;
          if (emitted == count - 1) quota = q + total % count;
        }
        if (emitted >= count) break;
        // What is left of the bin opens the next slice. 31.875 is 255 / 8, which agrees with the
        // centre above for 8 bins, the number ConstructKeptSamples passes.
        for (int c = 0; c < 3; ++c) sums[c] += double(e) * 31.875 * (index[c] + 0.5);
        running += e;
      }
    }
  }
}

}  // namespace VX_SELECTION_NS
