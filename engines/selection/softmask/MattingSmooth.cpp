// Work task 3 of a matting region: local smoothing turns each unknown
// pixel's refined estimate into its final alpha and foreground colour from
// its 11 x 11 neighbourhood (confidence- and distance-weighted colours, a
// trust factor, and a blend of its own projected alpha with the
// neighbours'). With smoothing off the refined estimate is final. All
// arithmetic single precision, in window-scan order.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

// SpatialWeight adds the same 5 to its table indices; a larger radius would only gather neighbours
// of weight 0.
constexpr int kRadius = 5;
constexpr int kSide = 2 * kRadius + 1;
constexpr int kScratch = 14641;  // 121 x 121, of which a neighbourhood uses 121

inline uint8_t RoundByte(float v) { return uint8_t(std::clamp(RoundHalfAway(v), 0, 255)); }

void WriteConfidence(QvImage* confidence, int x, int y, uint8_t value) {
  // Without a confidence image (none asked for) nothing is recorded.
  if (!confidence) return;
  // The value goes into each channel of the pixel, so the image may have one channel or several.
  uint8_t* p = confidence->imageData + size_t(y) * size_t(confidence->rowStride) + size_t(x) * size_t(confidence->channels);
  std::fill(p, p + confidence->channels, value);
}

// One worker's neighbourhood storage for the whole task.
struct SmoothingScratch {
  // The allocations do not throw but leave null, so Valid() must be asked before the first use.
  // One failed block does not keep the destructor from giving back the others.
  SmoothingScratch()
      : tuples(new (std::nothrow) FBRefinedTuple[kScratch]),
        points(new (std::nothrow) QvPoint[kScratch]),
        indices(new (std::nothrow) int32_t[kScratch]),
        matrix(static_cast<int32_t**>(engutil::tq_GetMem2D(4, kSide, kSide))) {
    if (tuples)
      for (int i = 0; i < kScratch; ++i) tuples[i] = {{0, 0, 0}, {0, 0, 0}, 0, -1.0f, 0};
    if (points)
      for (int i = 0; i < kScratch; ++i) points[i] = {0, 0};
  }
  ~SmoothingScratch() {
    delete[] tuples;
    delete[] points;
    delete[] indices;
    engutil::tq_FreeMem(matrix);
  }
  SmoothingScratch(const SmoothingScratch&) = delete;
  SmoothingScratch& operator=(const SmoothingScratch&) = delete;
  bool Valid() const { return tuples && points && indices && matrix; }
  FBRefinedTuple* tuples;
  QvPoint* points;
  // Left without initial values: GetRefineTuples fills the first `count` entries, and readers must
  // stay below that.
  int32_t* indices;
  int32_t** matrix;
};

}  // namespace

// Offsets outside the radius weigh 0, which also keeps the table access in range. Without a table
// every weight is 0: colours then fall back to the pixel's own estimate, and only neighbours
// without a record count towards the smoothed alpha.
float SoftMasking::SpatialWeight(int dx, int dy) const {
  if (!m_pGaussianTable || std::abs(dx) > m_pGaussianTable->m_nRadiusX || std::abs(dy) > m_pGaussianTable->m_nRadiusY)
    return 0.0f;
  return m_pGaussianTable->m_weights[dy + 5][dx + 5];
}

// Gives one neighbour's estimate in a common form. A position without a record is read from the
// trimap, a record solved by expansion from its final alpha, and any other record from its refined
// tuple. The final values of that last kind are not used, because other workers may be writing
// them.
FBRefinedTuple SoftMasking::get_refined_tuple(const QvImage* image, const QvImage* trimap, QvPoint p, int entry) const {
  FBRefinedTuple t{{0, 0, 0}, {0, 0, 0}, 255, -1.0f, 0};
  const uint8_t* colour = MattingPixel(image, p.x, p.y);
  if (entry < 0 || size_t(entry) >= m_unknownPixels.size()) {
    const uint8_t code = *MattingPixel(trimap, p.x, p.y);
    if (MaskingValue::IsForeground(code)) {
      t.alpha = 1.0f, t.side = 1;
    } else if (MaskingValue::IsBackground(code)) {
      t.alpha = 0.0f, t.side = 2;
    } else {
      // Neither foreground nor background and without a record: alpha is still -1, and
      // GetRefineTuples leaves the position out.
      return t;
    }
  } else {
    const UnknownPixel& u = m_unknownPixels[size_t(entry)];
    if (!u.IsExpanded()) return u.refined;
    t.alpha = float(u.finalAlpha) / 255.0f;
    // An expanded pixel counts for one side only: a final alpha of 253 gives 0.992 and the
    // foreground side, 252 gives 0.988 and the background side.
    t.side = t.alpha > 0.99f ? 1 : 2;
  }
  // Both colours are the pixel's own; `side` then decides in ComputeFinalFB which of the two takes
  // part.
  std::copy(colour, colour + 3, t.foreground);
  std::copy(colour, colour + 3, t.background);
  return t;
}

FBRefinedTuple SoftMasking::get_refined_tuple(const QvImage* trimap, QvPoint p, int entry) const {
  return get_refined_tuple(m_pWorkImage, trimap, p, entry);
}

// The confidence enters as 0 ... 255, unscaled; that cancels out where ComputeFinalFB divides by
// the sum of the weights.
float SoftMasking::get_neighbor_weight(const FBRefinedTuple&, QvPoint centre, const FBRefinedTuple& neighbour,
                                       QvPoint position) const {
  return SpatialWeight(position.x - centre.x, position.y - centre.y) * float(neighbour.confidence);
}

// `limit` is compared with the squared distance, without a root. Channel differences of 6, 8 and 0
// make 100, so a limit of 100 keeps the candidate and 99 takes the fallback. The result tells
// which one was written.
bool SoftMasking::set_refined_color(const uint8_t* candidate, const uint8_t* fallback, float limit, uint8_t* out) {
  int d2 = 0;
  for (int c = 0; c < 3; ++c) d2 += (int(candidate[c]) - int(fallback[c])) * (int(candidate[c]) - int(fallback[c]));
  const bool keep = !(float(d2) > limit);
  std::copy(keep ? candidate : fallback, (keep ? candidate : fallback) + 3, out);
  return keep;
}

// Collects the usable estimates around a pixel, packed without gaps in row order; entry k of the
// three arrays describes the same neighbour. The pixel itself is among them when its own estimate
// is usable. At most 121 entries are written.
void SoftMasking::GetRefineTuples(const QvImage* trimap, const ROIArray2D<int32_t>& indexMap, int index,
                                  FBRefinedTuple* tuples, QvPoint* points, int32_t* indices, int& count,
                                  int32_t** matrix) const {
  const UnknownPixel& u = m_unknownPixels[size_t(index)];
  const int W = m_pWorkImage->width, H = m_pWorkImage->height;
  const int x0 = std::max(0, u.x - kRadius), x1 = std::min(u.x + kRadius, W - 1);
  const int y0 = std::max(0, u.y - kRadius), y1 = std::min(u.y + kRadius, H - 1);
  // Clears what the previous pixel left, since a neighbourhood cut at the image edge fills only
  // part of the matrix.
  for (int r = 0; r < kSide; ++r)
    for (int c = 0; c < kSide; ++c) matrix[r][c] = indexMap.defaultValue;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) matrix[y - y0][x - x0] = indexMap.Get(x, y);
  count = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int entry = matrix[y - y0][x - x0];
      const FBRefinedTuple t = get_refined_tuple(trimap, {x, y}, entry);
      // Unusable estimates end here, so the sums over alpha further on do not meet a -1.
      if (!(t.alpha > -1.0f)) continue;
      tuples[count] = t;
      points[count] = {x, y};
      indices[count] = entry;
      ++count;
    }
}

// Averages the neighbours' colours for each side separately. It must run before the confidence and
// alpha steps, which read the foreground it stores in the record and the background it hands back.
bool SoftMasking::ComputeFinalFB(const QvImage*, const ROIArray2D<int32_t>&, int index, uint8_t* background,
                                 const FBRefinedTuple* tuples, const QvPoint* points, const int& count) {
  UnknownPixel& u = m_unknownPixels[size_t(index)];
  const QvPoint centre{u.x, u.y};
  float sumF[3] = {0, 0, 0}, sumB[3] = {0, 0, 0}, SF = 0.0f, SB = 0.0f;
  for (int k = 0; k < count; ++k) {
    const float w = get_neighbor_weight(u.refined, centre, tuples[k], points[k]);
    // An estimate with both sides adds to both sums; a definite foreground pixel says nothing
    // about the background and is left out there, and the reverse.
    const float wF = tuples[k].side != 2 ? w : 0.0f, wB = tuples[k].side != 1 ? w : 0.0f;
    for (int c = 0; c < 3; ++c) {
      sumF[c] += wF * float(tuples[k].foreground[c]);
      sumB[c] += wB * float(tuples[k].background[c]);
    }
    SF += wF;
    SB += wB;
  }
  // The weights are not negative, so a zero sum means that side had no contribution. The pixel's
  // own refined colour can replace it, but only if usable; otherwise the call ends before anything
  // is written.
  if ((SF == 0.0f || SB == 0.0f) && !(u.refined.alpha > -1.0f)) return false;
  for (int c = 0; c < 3; ++c) {
    u.finalForeground[c] = SF != 0.0f ? RoundByte(sumF[c] / SF) : u.refined.foreground[c];
    background[c] = SB != 0.0f ? RoundByte(sumB[c] / SB) : u.refined.background[c];
  }
  return true;
}

// Rates how far the averaged colours can be trusted, as a product of two factors: their contrast
// compared with that of the neighbours' pairs, and how well they reproduce the pixel.
void SoftMasking::ComputeFinalConfidence(const QvImage*, const ROIArray2D<int32_t>&, int index,
                                         const uint8_t* background, const FBRefinedTuple* tuples, const QvPoint*,
                                         const int& count, float& confidence) const {
  const UnknownPixel& u = m_unknownPixels[size_t(index)];
  const uint8_t* F = u.finalForeground;
  const uint8_t* B = background;
  const uint8_t* I = MattingPixel(m_pWorkImage, u.x, u.y);
  float S = 0.0f, T = 0.0f;
  for (int k = 0; k < count; ++k) {
    const float a = tuples[k].alpha;
    // a * (1 - a) is largest at 0.5 and 0 at both ends, so the typical contrast comes from mixed
    // pixels; definite ones, whose two colours are equal, would drag it down.
    const float v = float(tuples[k].confidence) * a * (1.0f - a);
    S += v * float(MattingColorL1(tuples[k].foreground, tuples[k].background));
    T += v;
  }
  const int d = MattingColorL1(F, B);
  // S / T is the neighbours' mean contrast: an averaged pair 100 apart against a mean of 200 gives
  // 0.5. Equal colours give 0, as no alpha can be derived from them; without mixed neighbours
  // there is nothing to compare with and the factor is 1.
  const float r = d == 0 ? 0.0f : (S != 0.0f && T != 0.0f) ? float(d) / (S / T) : 1.0f;
  const float e2 = float(CompositeError(I, F, B));
  // The cap at 1 keeps the result within 0 ... 1, as the blend in ComputeFinalAlpha requires.
  confidence = std::min(1.0f, r) * std::exp(-10.0f * e2 / 65025.0f);
}

// Blends the alpha projected from the averaged colours with the neighbours' mean alpha, leaning on
// the projection as far as the confidence allows.
bool SoftMasking::ComputeFinalAlpha(const QvImage*, const ROIArray2D<int32_t>&, int index, const uint8_t* background,
                                    const float& confidence, const FBRefinedTuple* tuples, const QvPoint* points,
                                    const int32_t* indices, const int& count) {
  UnknownPixel& u = m_unknownPixels[size_t(index)];
  if (count == 0) {
    u.finalAlpha = 0;
    return false;
  }
  const QvPoint centre{u.x, u.y};
  float sumH = 0.0f, sumA = 0.0f;
  for (int k = 0; k < count; ++k) {
    // A neighbour without a record is known from the trimap and gets a full extra vote at any
    // distance. Directly beside the pixel and at confidence 255 it weighs about 1.147, an unknown
    // one about 0.147, so known areas dominate the mean.
    const float h = (indices[k] < 0 ? 1.0f : 0.0f) +
                    float(tuples[k].confidence) * SpatialWeight(points[k].x - centre.x, points[k].y - centre.y) / 255.0f;
    sumH += h;
    sumA += h * tuples[k].alpha;
  }
  // -1 stands for no weight at all; the projected alpha is then used alone.
  const float smoothed = sumH != 0.0f ? sumA / sumH : -1.0f;
  // The projected alpha, clamped to 0 ... 1; 0 for F = B.
  const float projected = EstimateAlpha(MattingPixel(m_pWorkImage, u.x, u.y), u.finalForeground, background);
  // Projected 1.0, smoothed 0.5 and confidence 0.5 give 0.75, stored as 191.
  const float alpha = smoothed >= 0.0f ? projected * confidence + smoothed * (1.0f - confidence) : projected;
  u.finalAlpha = RoundByte(255.0f * alpha);
  return true;
}

// Returns whether the pixel now has a final result. On false, final fields may hold partial values
// and the caller leaves the pixel unsolved.
bool SoftMasking::DoLocalSmoothing(const QvImage* trimap, QvImage* confidence, const ROIArray2D<int32_t>& indexMap,
                                   FBRefinedTuple* tuples, QvPoint* points, int32_t* indices, int index,
                                   int32_t** matrix) {
  UnknownPixel& u = m_unknownPixels[size_t(index)];
  if (!m_bLocalSmoothing) {
    if (!(u.refined.alpha > -1.0f)) return false;
    std::copy(u.refined.foreground, u.refined.foreground + 3, u.finalForeground);
    u.finalAlpha = RoundByte(255.0f * u.refined.alpha);
    WriteConfidence(confidence, u.x, u.y, u.refined.confidence);
    return true;
  }
  int count = 0;
  GetRefineTuples(trimap, indexMap, index, tuples, points, indices, count, matrix);
  // Needed only between the three steps; the record keeps no final background.
  uint8_t background[3];
  if (!ComputeFinalFB(trimap, indexMap, index, background, tuples, points, count)) return false;
  float kappa = 0.0f;
  ComputeFinalConfidence(trimap, indexMap, index, background, tuples, points, count, kappa);
  if (!ComputeFinalAlpha(trimap, indexMap, index, background, kappa, tuples, points, indices, count)) return false;
  // Written last, so a pixel that could not be solved leaves the confidence image as it was.
  WriteConfidence(confidence, u.x, u.y, RoundByte(255.0f * kappa));
  return true;
}

// Takes the same strided share as task 2 and needs that task to be finished, since it reads the
// refined tuples of neighbours in other workers' shares. It does not write those tuples itself, so
// they are the same whichever worker comes first.
int SoftMasking::Proc_LocalSmoothing(TParam_Matting* param) {
  // A slot without its record has no share to work (read through null).
  if (!param) return 1;
  param->nSmoothProgress = 0;
  // Const fixes the pointers, not the memory behind them; the buffers are reused for each pixel of
  // the share and released on every return.
  const SmoothingScratch scratch;
  // Without scratch the pixels stay unsolved, to be filled from their
  // neighbours; the run learns of it through the mark.
  if (!scratch.Valid()) {
    m_bMattingMemoryFailed = true;
    return 1;
  }
  const int n = std::max(1, m_nThreadCount);
  const int64_t total = int64_t(m_unknownPixels.size());
  for (int64_t i = param->nIndex; i < total; i += n) {
    UnknownPixel& u = m_unknownPixels[size_t(i)];
    param->nSmoothProgress = int(i);
    if (u.IsSolved() || !(u.flags & UnknownPixel::kLocalSmoothing)) continue;
    const bool done = DoLocalSmoothing(param->pTrimap, param->pConfidence, m_unknownIndexMap, scratch.tuples,
                                       scratch.points, scratch.indices, int(i), scratch.matrix);
    u.solved = done ? 1 : 0;
  }
  return 1;
}

void SoftMasking::LocalSmoothing() { RunMattingTask(TASK_LOCAL_SMOOTHING, &SoftMasking::Proc_LocalSmoothing); }

}  // namespace VX_SELECTION_NS
