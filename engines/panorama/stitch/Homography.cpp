// Homographies by hypothesise-and-score: four-match samples drawn on the
// dispatching thread, fitted by the direct linear transform on the workers
// (task kind 1), scored against every candidate with a loose and a tight
// threshold on the workers (task kind 3); the pair driver, the similarity
// fit, the rotational homography of two calibrated images and the inlier
// consistency error.
#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "engutil/numerics/LapackCalls.h"
#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

constexpr int kSampleSize = 4;
// Inlier consistency: line lengths within this many pixels agree.
constexpr float kLineAgreement = 100.0f;
constexpr float kNoInlierError = 10000.0f;
// The retry rule's inlier count.
constexpr size_t kRetryInliers = 10;

bool AllFinite(const float* h) {
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(h[i])) return false;
  }
  return true;
}

// Three of the points on one line (or two equal), where a four-point
// homography is not determined: sin of the angle at the first below 1e-6.
bool Collinear(float ax, float ay, float bx, float by, float cx, float cy) {
  const double ux = double(bx) - ax, uy = double(by) - ay;
  const double vx = double(cx) - ax, vy = double(cy) - ay;
  const double cross = ux * vy - uy * vx;
  const double lengths = std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
  return std::fabs(cross) <= 1e-6 * lengths;
}

bool DegenerateSample(const MatchSample& sample) {
  for (int side = 0; side < 2; ++side) {
    float x[kSampleSize], y[kSampleSize];
    for (int k = 0; k < kSampleSize; ++k) {
      const FeaturePoint* p = side == 0 ? sample[size_t(k)]->pPoint1 : sample[size_t(k)]->pPoint2;
      x[k] = p->fX;
      y[k] = p->fY;
    }
    static constexpr int kTriples[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    for (const auto& t : kTriples) {
      if (Collinear(x[t[0]], y[t[0]], x[t[1]], y[t[1]], x[t[2]], y[t[2]])) return true;
    }
  }
  return false;
}

// One side of a sample centred on its mean and scaled to a mean distance of
// sqrt(2) from it, with the centre and scale.
struct NormalisedSide {
  double x[kSampleSize], y[kSampleSize];
  double cx = 0, cy = 0, scale = 1;
};

bool Normalise(const MatchSample& sample, bool second, NormalisedSide& n) {
  for (int k = 0; k < kSampleSize; ++k) {
    const FeaturePoint* p = second ? sample[size_t(k)]->pPoint2 : sample[size_t(k)]->pPoint1;
    n.x[k] = p->fX;
    n.y[k] = p->fY;
    n.cx += n.x[k];
    n.cy += n.y[k];
  }
  n.cx /= kSampleSize;
  n.cy /= kSampleSize;
  double spread = 0;
  for (int k = 0; k < kSampleSize; ++k) {
    n.x[k] -= n.cx;
    n.y[k] -= n.cy;
    spread += std::sqrt(n.x[k] * n.x[k] + n.y[k] * n.y[k]);
  }
  spread /= kSampleSize;
  if (!(spread > 0) || !std::isfinite(spread)) return false;
  n.scale = std::sqrt(2.0) / spread;
  for (int k = 0; k < kSampleSize; ++k) {
    n.x[k] *= n.scale;
    n.y[k] *= n.scale;
  }
  return true;
}

// The map of the basis e0, e1, e2 and (1, 1, 1) onto a side's four points
// is M diag(mu), M's columns the first three points, mu = adj(M) p3 (up to
// the common factor det M). `adj` receives adj(M) row-major; false when a
// share of mu is 0 (the fourth point on a line through two others).
bool BasisMap(const NormalisedSide& n, double* m, double* adj, double* mu) {
  const double rows[9] = {n.x[0], n.x[1], n.x[2], n.y[0], n.y[1], n.y[2], 1, 1, 1};
  std::copy(rows, rows + 9, m);
  adj[0] = m[4] * m[8] - m[5] * m[7];
  adj[1] = m[2] * m[7] - m[1] * m[8];
  adj[2] = m[1] * m[5] - m[2] * m[4];
  adj[3] = m[5] * m[6] - m[3] * m[8];
  adj[4] = m[0] * m[8] - m[2] * m[6];
  adj[5] = m[2] * m[3] - m[0] * m[5];
  adj[6] = m[3] * m[7] - m[4] * m[6];
  adj[7] = m[1] * m[6] - m[0] * m[7];
  adj[8] = m[0] * m[4] - m[1] * m[3];
  for (int r = 0; r < 3; ++r) {
    mu[r] = adj[3 * r] * n.x[3] + adj[3 * r + 1] * n.y[3] + adj[3 * r + 2];
    if (mu[r] == 0 || !std::isfinite(mu[r])) return false;
  }
  return true;
}

// P = T (K R) of an image, in single precision in that order: the
// projection of a world direction into the image's source pixels.
void ProjectionMatrix(const ImageInfo& image, float* p) {
  const float w = image.fRotation[0], x = image.fRotation[1], y = image.fRotation[2], z = image.fRotation[3];
  const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                      2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                      2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  const float f = static_cast<float>(image.nWidth) * image.fFocalRatio;
  float kr[9];
  for (int c = 0; c < 3; ++c) {
    kr[c] = f * r[c];
    kr[3 + c] = f * r[3 + c];
    kr[6 + c] = r[6 + c];
  }
  const float cx = (static_cast<float>(image.nWidth) - 1) / 2;
  const float cy = (static_cast<float>(image.nHeight) - 1) / 2;
  for (int c = 0; c < 3; ++c) {
    p[c] = kr[c] + cx * kr[6 + c];
    p[3 + c] = kr[3 + c] + cy * kr[6 + c];
    p[6 + c] = kr[6 + c];
  }
}

// The inverse by the adjugate over the determinant; false when the
// determinant is 0 or the inverse is not finite.
bool Invert3x3(const float* m, float* inv) {
  const float adj[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  const float det = m[0] * adj[0] + m[1] * adj[3] + m[2] * adj[6];
  if (det == 0.0f || !std::isfinite(det)) return false;
  for (int i = 0; i < 9; ++i) inv[i] = adj[i] / det;
  return AllFinite(inv);
}

}  // namespace

// ---- the four-point fit ----

bool FitFourPointHomography(const MatchSample& sample, float* h) {
  std::fill(h, h + 9, 0.0f);
  // A match without its points gives no equation (read through null).
  for (const FeatureMatchInfo* m : sample) {
    if (!m || !m->pPoint1 || !m->pPoint2) return false;
  }
  if (DegenerateSample(sample)) return false;
  NormalisedSide p, q;
  double mp[9], adjp[9], mup[3], mq[9], adjq[9], muq[3];
  if (!Normalise(sample, false, p) || !Normalise(sample, true, q) || !BasisMap(p, mp, adjp, mup) ||
      !BasisMap(q, mq, adjq, muq)) {
    return false;
  }
  // Normalised: Hn = Mq diag(muq / mup) adj(Mp), up to scale.
  double left[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) left[3 * r + c] = mq[3 * r + c] * (muq[c] / mup[c]);
  double hn[9];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      hn[3 * r + c] = left[3 * r] * adjp[c] + left[3 * r + 1] * adjp[3 + c] + left[3 * r + 2] * adjp[6 + c];
    }
  }
  // Back to pixels: H = Tq^-1 Hn Tp with Tp = [s 0 -s cx; 0 s -s cy; 0 0 1]
  // and Tq^-1 = [1/t 0 qx; 0 1/t qy; 0 0 1].
  double right[9];
  for (int r = 0; r < 3; ++r) {
    right[3 * r] = hn[3 * r] * p.scale;
    right[3 * r + 1] = hn[3 * r + 1] * p.scale;
    right[3 * r + 2] = hn[3 * r + 2] - p.scale * (hn[3 * r] * p.cx + hn[3 * r + 1] * p.cy);
  }
  double full[9];
  for (int c = 0; c < 3; ++c) {
    full[c] = right[c] / q.scale + q.cx * right[6 + c];
    full[3 + c] = right[3 + c] / q.scale + q.cy * right[6 + c];
    full[6 + c] = right[6 + c];
  }
  const double last = full[8];
  if (last == 0 || !std::isfinite(last)) return false;
  float out[9];
  for (int i = 0; i < 9; ++i) {
    out[i] = static_cast<float>(full[i] / last);
    if (!std::isfinite(out[i])) return false;
  }
  out[8] = 1.0f;
  std::copy(out, out + 9, h);
  return true;
}

// ---- scoring one hypothesis ----

ScoringPoints::ScoringPoints(const std::vector<FeatureMatchInfo*>& matches)
    : nCount(static_cast<int>(matches.size())) {
  const size_t padded = (matches.size() + 3) / 4 * 4;
  x.assign(padded, 0.0f);
  y.assign(padded, 0.0f);
  u.assign(padded, 0.0f);
  v.assign(padded, 0.0f);
  for (size_t i = 0; i < matches.size(); ++i) {
    x[i] = matches[i]->pPoint1->fX;
    y[i] = matches[i]->pPoint1->fY;
    u[i] = matches[i]->pPoint2->fX;
    v[i] = matches[i]->pPoint2->fY;
  }
}

namespace {

// One match of the plain loop; the SSE2 loop performs the same operations
// in the same order (no fused multiply-add on this target), so both agree
// bit for bit.
inline bool ScoreOne(const ScoringPoints& p, const float* h, float loose, float tight, int i, int& looseCount) {
  const float x = p.x[size_t(i)], y = p.y[size_t(i)];
  const float s = 1.0f / (h[6] * x + h[7] * y + h[8]);
  const float dx = std::fabs((h[0] * x + h[1] * y + h[2]) * s - p.u[size_t(i)]);
  const float dy = std::fabs((h[3] * x + h[4] * y + h[5]) * s - p.v[size_t(i)]);
  if (!(dx < loose && dy < loose)) return false;
  ++looseCount;
  return dx < tight && dy < tight;
}

}  // namespace

int ScoreHypothesisPlain(const ScoringPoints& points, const float* h, float loose, float tight,
                         std::vector<int>& inliers) {
  inliers.clear();
  int looseCount = 0;
  for (int i = 0; i < points.nCount; ++i) {
    if (ScoreOne(points, h, loose, tight, i, looseCount)) inliers.push_back(i);
  }
  return looseCount;
}

namespace {

// The SSE2 loop; with `Collect` false it counts the tight inliers only.
// With `beat` at 0 or above it gives up, with a tight count of -1, as soon
// as the matches left cannot lift the tight count above `beat`.
template <bool Collect>
int ScoreSse(const ScoringPoints& points, const float* h, float loose, float tight, std::vector<int>* inliers,
             int& tightCount, int beat = -1) {
  int looseCount = 0;
  tightCount = 0;
  const __m128 h0 = _mm_set1_ps(h[0]), h1 = _mm_set1_ps(h[1]), h2 = _mm_set1_ps(h[2]);
  const __m128 h3 = _mm_set1_ps(h[3]), h4 = _mm_set1_ps(h[4]), h5 = _mm_set1_ps(h[5]);
  const __m128 h6 = _mm_set1_ps(h[6]), h7 = _mm_set1_ps(h[7]), h8 = _mm_set1_ps(h[8]);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 signless = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 looseLimit = _mm_set1_ps(loose), tightLimit = _mm_set1_ps(tight);
  // Each lane counts its own matches (a true comparison is -1), summed
  // once after the loop.
  __m128i looseLanes = _mm_setzero_si128(), tightLanes = _mm_setzero_si128();
  const int whole = points.nCount / 4 * 4;
  // The tight count is looked at once per block of this many matches.
  constexpr int kBoundBlock = 64;
  for (int i = 0; i < whole; i += 4) {
    if (beat >= 0 && i % kBoundBlock == 0 && i > 0) {
      alignas(16) int32_t sofar[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(sofar), tightLanes);
      if (sofar[0] + sofar[1] + sofar[2] + sofar[3] + (points.nCount - i) <= beat) {
        tightCount = -1;
        return 0;
      }
    }
    const __m128 x = _mm_loadu_ps(&points.x[size_t(i)]);
    const __m128 y = _mm_loadu_ps(&points.y[size_t(i)]);
    const __m128 w = _mm_add_ps(_mm_add_ps(_mm_mul_ps(h6, x), _mm_mul_ps(h7, y)), h8);
    const __m128 s = _mm_div_ps(one, w);
    const __m128 px = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(h0, x), _mm_mul_ps(h1, y)), h2), s);
    const __m128 py = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(h3, x), _mm_mul_ps(h4, y)), h5), s);
    const __m128 dx = _mm_and_ps(_mm_sub_ps(px, _mm_loadu_ps(&points.u[size_t(i)])), signless);
    const __m128 dy = _mm_and_ps(_mm_sub_ps(py, _mm_loadu_ps(&points.v[size_t(i)])), signless);
    const __m128 looseMask = _mm_and_ps(_mm_cmplt_ps(dx, looseLimit), _mm_cmplt_ps(dy, looseLimit));
    const __m128 tightMask =
        _mm_and_ps(looseMask, _mm_and_ps(_mm_cmplt_ps(dx, tightLimit), _mm_cmplt_ps(dy, tightLimit)));
    looseLanes = _mm_sub_epi32(looseLanes, _mm_castps_si128(looseMask));
    tightLanes = _mm_sub_epi32(tightLanes, _mm_castps_si128(tightMask));
    if constexpr (Collect) {
      const int tightBits = _mm_movemask_ps(tightMask);
      for (int k = 0; k < 4; ++k) {
        if (tightBits & (1 << k)) inliers->push_back(i + k);
      }
    }
  }
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), looseLanes);
  looseCount = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), tightLanes);
  tightCount = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  for (int i = whole; i < points.nCount; ++i) {
    if (!ScoreOne(points, h, loose, tight, i, looseCount)) continue;
    ++tightCount;
    if constexpr (Collect) inliers->push_back(i);
  }
  return looseCount;
}

}  // namespace

int ScoreHypothesisSse(const ScoringPoints& points, const float* h, float loose, float tight,
                       std::vector<int>& inliers) {
  inliers.clear();
  int tightCount = 0;
  return ScoreSse<true>(points, h, loose, tight, &inliers, tightCount);
}

int CountInliersSse(const ScoringPoints& points, const float* h, float loose, float tight, int& looseCount) {
  int tightCount = 0;
  looseCount = ScoreSse<false>(points, h, loose, tight, nullptr, tightCount);
  return tightCount;
}

int CountInliersAboveSse(const ScoringPoints& points, const float* h, float loose, float tight, int beat,
                         int& looseCount) {
  int tightCount = 0;
  looseCount = ScoreSse<false>(points, h, loose, tight, nullptr, tightCount, std::max(beat, 0));
  return tightCount > beat ? tightCount : -1;
}

// ---- task bodies ----

void PanoramaProcess::HomographyTask(PanoramaProcess& engine, void* param, int32_t worker) {
  engine.HomographyEstimation_Thread(static_cast<HomographyThreadParameter*>(param), worker);
}

void PanoramaProcess::PickInliersTask(PanoramaProcess& engine, void* param, int32_t worker) {
  engine.PickInliers_Thread(static_cast<PickInliersThreadParameter*>(param), worker);
}

void PanoramaProcess::HomographyEstimation_Thread(HomographyThreadParameter* param, int worker) {
  // A task without its record (or the record's arrays) would be read through null.
  if (!param || !param->pSamples || !param->pHomographies) return;
  const std::vector<MatchSample>& samples = *param->pSamples;
  std::vector<Homography>& hypotheses = *param->pHomographies;
  const int count = std::min<int>(param->nCount, static_cast<int>(std::min(samples.size(), hypotheses.size())));
  // The fit's buffers, once per task: 2 x 4 rows of 9, 9 singular values
  // and V^T of 9 x 9; the fit reads only V^T, so U is not asked for (the
  // decomposition's rotations of V^T are the same without it).
  float a[2 * kSampleSize * 9], s[9], vt[81];
  for (int i = worker; i < count; i += ShareCount()) {
    if (IsCancelled()) return;
    const MatchSample& sample = samples[size_t(i)];
    float* h = hypotheses[size_t(i)].h;
    // Three points of a side on one line (or a match without its points)
    // determine no homography: the decomposition's null vector would be one
    // of many, an arbitrary map scored as if it were fitted. Such a sample
    // stays all zeros and scores nothing.
    bool usable = true;
    for (const FeatureMatchInfo* m : sample) usable = usable && m && m->pPoint1 && m->pPoint2;
    if (!usable || DegenerateSample(sample)) {
      std::fill(h, h + 9, 0.0f);
      continue;
    }
    HomographyEstimation(sample.data(), kSampleSize, h, a, s, nullptr, vt);
  }
}

void PanoramaProcess::PickInliers_Thread(PickInliersThreadParameter* param, int worker) {
  // A task without its record (or the record's arrays) would be read through null.
  if (!param || !param->pMatchList || !param->pHomographies) return;
  const std::vector<FeatureMatchInfo*>& matches = *param->pMatchList;
  const std::vector<Homography>& hypotheses = *param->pHomographies;
  const ScoringPoints points(matches);
  std::vector<int> inliers;
  inliers.reserve(matches.size());
  const std::pair<int, int> block = ScoringBlock(param->nFirst, param->nCount, worker, ShareCount());
  const int end = std::min(block.second, static_cast<int>(hypotheses.size()));
  for (int k = std::max(block.first, 0); k < end; ++k) {
    if (IsCancelled()) return;
    const float* h = hypotheses[size_t(k)].h;
    // Counted first, and only as far as the hypothesis can still beat the
    // worker's best; the positions only for a hypothesis that wins.
    int looseCount = 0;
    const int count = CountInliersAboveSse(points, h, param->fLooseThreshold, param->fInlierThreshold,
                                           static_cast<int>(param->vecBestInliers.size()), looseCount);
    if (count < 0) continue;
    ScoreHypothesisSse(points, h, param->fLooseThreshold, param->fInlierThreshold, inliers);
    param->vecBestInlierIndices = inliers;
    param->vecBestInliers.clear();
    for (int i : inliers) param->vecBestInliers.push_back(matches[size_t(i)]);
    std::memcpy(param->fBestHomography, h, sizeof(param->fBestHomography));
    param->nBestLooseCount = looseCount;
  }
}

// ---- fitting and sampling ----

void PanoramaProcess::HomographyEstimation(FeatureMatchInfo* const* matches, int count, float* homography, float* a,
                                           float* s, float* u, float* vt) {
  if (count < 1) {
    std::fill(homography, homography + 9, 0.0f);
    return;
  }
  engutil::MakeHomographySystem(count, a, [matches](int64_t k) {
    const FeaturePoint& p = *matches[k]->pPoint1;
    const FeaturePoint& q = *matches[k]->pPoint2;
    return engutil::HomographyPair{p.fX, p.fY, q.fX, q.fY};
  });
  // The right singular vector of the smallest singular value, over its
  // last entry.
  float v[9];
  engutil::clapackHomographyVector(a, count, s, u, vt, v);
  const float last = v[8];
  bool usable = last != 0.0f && std::isfinite(last);
  for (int c = 0; usable && c < 9; ++c) {
    homography[c] = v[c] / last;
    usable = std::isfinite(homography[c]);
  }
  if (!usable) std::fill(homography, homography + 9, 0.0f);
  else homography[8] = 1.0f;
}

void PanoramaProcess::RandomGet4Feature(const std::vector<FeatureMatchInfo*>& matches, int* positions,
                                        std::vector<FeatureMatchInfo*>& sample) {
  const int32_t n = static_cast<int32_t>(matches.size());
  if (n < kSampleSize) return;  // callers ensure four; drawing would never end
  for (int k = 0; k < kSampleSize; ++k) {
    int p = m_random.Next() % n;
    for (bool repeated = true; repeated && k > 0;) {
      repeated = false;
      for (int j = 0; j < k; ++j) repeated = repeated || positions[j] == p;
      if (repeated) p = m_random.Next() % n;
    }
    positions[k] = p;
    sample.push_back(matches[size_t(p)]);
  }
}

bool PanoramaProcess::ComputeHomography(ImageMatchingInfo* pair, const std::vector<FeatureMatchInfo*>& candidates,
                                        std::vector<Homography>& hypotheses, int n) {
  if (IsCancelled() || candidates.size() < size_t(kSampleSize)) return false;
  n = std::max(n, 0);
  const std::vector<FeatureMatchInfo*>* bin = nullptr;
  if (pair && pair->nDominantQuadrant >= 0 &&
      static_cast<size_t>(pair->nDominantQuadrant) < pair->vecQuadrantMatches.size() &&
      pair->vecQuadrantMatches[size_t(pair->nDominantQuadrant)].size() >= size_t(kSampleSize)) {
    bin = &pair->vecQuadrantMatches[size_t(pair->nDominantQuadrant)];
  }
  // Hypotheses that a cancelled fit leaves unfitted are all zeros and score
  // nothing.
  Homography zero;
  std::fill(zero.h, zero.h + 9, 0.0f);
  hypotheses.assign(size_t(n), zero);
  std::vector<MatchSample> samples(static_cast<size_t>(n));
  std::vector<FeatureMatchInfo*> drawn;
  drawn.reserve(kSampleSize);
  int positions[kSampleSize];
  for (int i = 0; i < n; ++i) {
    drawn.clear();
    // The first quarter, n / 4 not rounded: with n = 6 hypotheses 0 and 1.
    const bool fromBin = bin && static_cast<float>(i) < 0.25f * static_cast<float>(n);
    RandomGet4Feature(fromBin ? *bin : candidates, positions, drawn);
    std::copy(drawn.begin(), drawn.end(), samples[size_t(i)].begin());
  }
  HomographyThreadParameter param;
  param.nCount = n;
  param.pSamples = &samples;
  param.pHomographies = &hypotheses;
  return DispatchTask(TASK_HOMOGRAPHY_ESTIMATION, &param, 0);
}

void PanoramaProcess::PickInliers(const std::vector<FeatureMatchInfo*>& candidates,
                                  const std::vector<Homography>& hypotheses, int n, float loose, float tight,
                                  std::vector<FeatureMatchInfo*>& inliers, std::vector<int>& positions,
                                  float* homography, int& looseCount, int flag, bool& retry, int32_t pickKind) {
  if (IsCancelled()) return;
  n = std::min(std::max(n, 0), static_cast<int>(hypotheses.size()));
  const int perBatch = m_setting.nHypothesesPerBatch > 0 ? m_setting.nHypothesesPerBatch : n;
  std::vector<PickInliersThreadParameter> records(static_cast<size_t>(ShareCount()));
  for (PickInliersThreadParameter& r : records) {
    r.nCount = std::min(n, perBatch);
    r.pMatchList = &candidates;
    r.pHomographies = &hypotheses;
    r.nFirst = 0;
    r.fLooseThreshold = loose;
    r.fInlierThreshold = tight;
  }
  auto take = [&] {
    for (const PickInliersThreadParameter& r : records) {
      if (r.vecBestInliers.size() <= inliers.size()) continue;
      inliers = r.vecBestInliers;
      positions = r.vecBestInlierIndices;
      std::memcpy(homography, r.fBestHomography, sizeof(r.fBestHomography));
      looseCount = r.nBestLooseCount;
    }
  };
  DispatchTask(pickKind, records.data(), sizeof(PickInliersThreadParameter));
  take();
  if (!retry) {
    const bool weakSupport = inliers.size() >= kRetryInliers &&
                             static_cast<float>(candidates.size()) * m_setting.fMinLooseInlierRatio >
                                 static_cast<float>(looseCount);
    retry = weakSupport || (flag == 0 && inliers.size() <= kRetryInliers);
  }
  if (n > perBatch) {
    for (PickInliersThreadParameter& r : records) {
      r.nCount = n - perBatch;
      r.nFirst = perBatch;
    }
    DispatchTask(pickKind, records.data(), sizeof(PickInliersThreadParameter));
    take();
  }
}

bool PanoramaProcess::GetMotion(ImageMatchingInfo* pair, const std::vector<FeatureMatchInfo*>& candidates, float loose,
                                float tight, std::vector<FeatureMatchInfo*>& inliers, int& looseCount,
                                std::vector<int>& positions, float* homography, int flag, int /*unused*/,
                                int32_t pickKind) {
  inliers.clear();
  positions.clear();
  looseCount = 1;
  if (candidates.size() < size_t(kSampleSize)) return false;
  std::vector<Homography> hypotheses;
  bool retry = false;
  if (ComputeHomography(pair, candidates, hypotheses, m_nHypothesisCount)) {
    PickInliers(candidates, hypotheses, m_nHypothesisCount, loose, tight, inliers, positions, homography, looseCount,
                flag, retry, pickKind);
  }
  if (retry && ComputeHomography(pair, candidates, hypotheses, m_nRetryHypothesisCount)) {
    PickInliers(candidates, hypotheses, m_nRetryHypothesisCount, loose, tight, inliers, positions, homography,
                looseCount, flag, retry, pickKind);
  }
  if (m_setting.bMatchRefinement) {
    for (FeatureMatchInfo* m : inliers) {
      float px, py;
      ComputeProjectionPointByHomography(m->pPoint1->fX, m->pPoint1->fY, homography, px, py);
      const float dx = px - m->pPoint2->fX, dy = py - m->pPoint2->fY;
      m->fSquaredError = dx * dx + dy * dy;
    }
  }
  return true;
}

// ---- geometry of a pair ----

void PanoramaProcess::ComputeProjectionPointByHomography(float x, float y, const float* h, float& px, float& py) {
  const float s = 1.0f / (h[6] * x + h[7] * y + h[8]);
  px = (h[0] * x + h[1] * y + h[2]) * s;
  py = (h[3] * x + h[4] * y + h[5]) * s;
}

bool PanoramaProcess::Compare_Inlier(FeatureMatchInfo* a, FeatureMatchInfo* b) {
  return a->fSquaredError < b->fSquaredError;
}

void PanoramaProcess::HomographyEstimationSimilarity(const std::vector<FeatureMatchInfo*>& matches,
                                                     float* homography) {
  // Fewer than two matches leave the solve under-determined: the identity
  // similarity, so that the pair reads as neither turned nor flipped.
  float abcd[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  const int n = static_cast<int>(matches.size());
  if (n >= 2) {
    const int m = 2 * n;
    engutil::TqMatrix<float> a(m, 4), b(m, 1), x(4, 1);
    if (!a.m_pData || !b.m_pData || !x.m_pData) throw std::bad_alloc();
    for (int k = 0; k < n; ++k) {
      const FeaturePoint& p = *matches[size_t(k)]->pPoint1;
      const FeaturePoint& q = *matches[size_t(k)]->pPoint2;
      const float even[4] = {p.fX, p.fY, 1.0f, 0.0f};
      const float odd[4] = {p.fY, -p.fX, 0.0f, 1.0f};
      for (int c = 0; c < 4; ++c) {
        a(2 * k, c) = even[c];
        a(2 * k + 1, c) = odd[c];
      }
      b(2 * k, 0) = q.fX;
      b(2 * k + 1, 0) = q.fY;
    }
    if (engutil::clapackSolveOverDeterminedSystem(a, m, 4, b, x)) {
      const float solved[4] = {x(0, 0), x(1, 0), x(2, 0), x(3, 0)};
      if (std::isfinite(solved[0]) && std::isfinite(solved[1]) && std::isfinite(solved[2]) &&
          std::isfinite(solved[3])) {
        std::copy(solved, solved + 4, abcd);
      }
    }
  }
  const float out[9] = {abcd[0], abcd[1], abcd[2], -abcd[1], abcd[0], abcd[3], 0.0f, 0.0f, 1.0f};
  std::copy(out, out + 9, homography);
}

void PanoramaProcess::GetHomography(const ImageInfo& a, const ImageInfo& b, engutil::TqMatrix<float>& out) {
  if (out.m_nRows != 3 || out.m_nCols != 3 || !out.m_pData) {
    out = engutil::TqMatrix<float>(3, 3);
    if (!out.m_pData) throw std::bad_alloc();
  }
  float pa[9], pb[9], inverse[9];
  ProjectionMatrix(a, pa);
  ProjectionMatrix(b, pb);
  if (!Invert3x3(pa, inverse)) {
    // No rotational mapping: the zero matrix, whose projections are not
    // finite and lie outside every image.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) out(r, c) = 0.0f;
    return;
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k) sum += pb[3 * r + k] * inverse[3 * k + c];
      out(r, c) = sum;
    }
  }
}

void PanoramaProcess::VerifyInliersAndComputerError(ImageMatchingInfo* pair) {
  // A pair without its record or first image has nothing to verify.
  if (!pair || !pair->pImage1) return;
  std::vector<FeatureMatchInfo*>& inliers = pair->vecInliers;
  const float width = static_cast<float>(pair->pImage1->nWidth);
  const float height = static_cast<float>(pair->pImage1->nHeight);
  // The length of each match's line when the second image lies W to the
  // right of and H below the first.
  std::vector<float> length(inliers.size());
  for (size_t i = 0; i < inliers.size(); ++i) {
    const float dx = inliers[i]->pPoint2->fX + width - inliers[i]->pPoint1->fX;
    const float dy = inliers[i]->pPoint2->fY + height - inliers[i]->pPoint1->fY;
    length[i] = std::sqrt(dx * dx + dy * dy);
  }
  float sum = 0.0f;
  std::vector<FeatureMatchInfo*> kept;
  kept.reserve(inliers.size());
  for (size_t i = 0; i < inliers.size(); ++i) {
    float differences = 0.0f;
    int agreeing = 0;
    for (size_t j = 0; j < inliers.size(); ++j) {
      if (j == i) continue;
      const float d = std::fabs(length[i] - length[j]);
      if (d < kLineAgreement) {
        differences += d;
        ++agreeing;
      }
    }
    if (agreeing == 0) continue;
    sum += differences / static_cast<float>(agreeing);
    kept.push_back(inliers[i]);
  }
  inliers.swap(kept);
  pair->fError = inliers.empty() ? kNoInlierError : sum / static_cast<float>(inliers.size());
}

}  // namespace panorama
