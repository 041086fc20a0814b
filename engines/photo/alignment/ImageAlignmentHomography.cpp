// The projective geometry of the frame aligner: a homography from matches
// by a consensus over 6000 random four-match samples, scored on the
// workers, and the matrix operations the other steps chain homographies
// with.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engutil/numerics/LapackCalls.h"
#include "photo/alignment/AlignmentSettings.h"
#include "photo/alignment/ImageAlignment.h"
#include "engutil/random/RandCompatible.h"
#include "photo/alignment/AlignmentVersion5Kernels.h"

namespace photo {
// Estimates the 3x3 map between two sets of matched points and supplies the matrix steps used to
// chain, rescale and test such maps. In GetMotion, ComputeHomography fills a list of hypotheses,
// PickInliers has the workers score them, and the winner is refitted by least squares over the
// matches that agree with it, unless standing still explains at least as many. Matrices are nine
// floats in row order, and the static test expects them normalized so that the last entry is 1.
// Where no usable map exists, the estimators fall back to the identity.
inline namespace VX_PHOTO_NS {
namespace ImageAlignment {
namespace {

constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A square test on both axes with strict limits; a NaN difference fails it, so a degenerate
// projection counts as no agreement.
bool WithinTolerance(float dx, float dy, float tolerance) {
  return std::fabs(dx) < tolerance && std::fabs(dy) < tolerance;
}

// The refit over all matches of the list, with or without left vectors.
void Refit(const MatchList& matches, float* homography, bool full) {
  const int32_t n = int32_t(matches.size());
  if (n < 1) {
    ImageAlignment::ResetHomography(homography);
    return;
  }
  // Each match gives two equations in nine unknowns. The full form also needs a rows by rows
  // buffer for u: 1000 matches make 2000 x 2000 floats, about 16 MB, which is why the plain form
  // passes null instead.
  const size_t rows = size_t(2) * size_t(n);
  std::vector<float> a(rows * 9), s(9), vt(81);
  std::vector<float> u(full ? rows * rows : 0);
  ImageAlignment::HomographyEstimation(matches.data(), n, homography, a.data(), s.data(),
                                       full ? u.data() : nullptr, vt.data());
}

}  // namespace

bool ImageAlignment::GetMotion(const MatchList& matches, float threshold, MatchList& inliers, float* homography,
                               bool& isStatic) {
  // Too few matches return false with inliers, homography and isStatic untouched, so the caller
  // must test the result before reading them.
  if (int32_t(matches.size()) < kSampleSize) return false;
  inliers.clear();
  std::vector<std::array<float, 9>> hypotheses(size_t(kHypothesisCount), std::array<float, 9>{});
  ComputeHomography(matches, hypotheses, kHypothesisCount);
  // PickInliers leaves best alone when no hypothesis gains an inlier. The zeros then reach the
  // test below, which reports a static pair with an empty inlier list.
  float best[9] = {};
  PickInliers(matches, hypotheses, kHypothesisCount, threshold, best);
  if (std::fabs(best[8]) < FLT_EPSILON) {
    ResetHomography(homography);
    isStatic = true;
    return true;
  }
  NormalizeHormography(best);
  MatchList moved, still;
  for (const FeatureMatchInfo* m : matches) {
    const float x1 = m->pQuery->fX, y1 = m->pQuery->fY;
    const float x2 = m->pReference->fX, y2 = m->pReference->fY;
    float px, py;
    CalculateProjectPixel(x1, y1, px, py, best);
    // Both lists are measured with kRefitTolerance, not with the caller's threshold, so the two
    // counts can be compared. A match may land in both lists.
    if (WithinTolerance(px - x2, py - y2, kRefitTolerance)) moved.push_back(m);
    if (WithinTolerance(x1 - x2, y1 - y2, kRefitTolerance)) still.push_back(m);
  }
  // Motion has to win outright: with 40 matches in each list the pair is static and gets the exact
  // identity. IsStaticHomography then recognises it later.
  if (moved.size() > still.size()) {
    inliers = std::move(moved);
    CalculateInlierHomography(inliers, homography);
    isStatic = false;
  } else {
    inliers = std::move(still);
    ResetHomography(homography);
    isStatic = true;
  }
  return true;
}

bool ImageAlignment::ComputeHomography(const MatchList& matches, std::vector<std::array<float, 9>>& hypotheses,
                                       int32_t count) {
  const int32_t size = int32_t(matches.size());
  if (size < kSampleSize) return false;
  // A generator of this call's own: the same draws at every call, whoever
  // else in the process uses rand().
  engutil::RandCompatible random(0);
  const int32_t total = std::min<int32_t>(count, int32_t(hypotheses.size()));
  float a[72], s[9], u[64], vt[81];
  for (int32_t i = 0; i < total; ++i) {
    int32_t picked[kSampleSize];
    for (int32_t slot = 0; slot < kSampleSize; ++slot) {
      // Draws again until the index is new to this sample. This ends because size is at least
      // kSampleSize; a repeated match would add no equations and leave the system short.
      for (;;) {
        const int32_t candidate = random.Next() % size;
        bool repeated = false;
        for (int32_t j = 0; j < slot; ++j) repeated = repeated || picked[j] == candidate;
        if (!repeated) {
          picked[slot] = candidate;
          break;
        }
      }
    }
    const FeatureMatchInfo* sample[kSampleSize];
    for (int32_t slot = 0; slot < kSampleSize; ++slot) sample[slot] = matches[size_t(picked[slot])];
    HomographyEstimation(sample, kSampleSize, hypotheses[size_t(i)].data(), a, s, u, vt);
  }
  return true;
}

void ImageAlignment::HomographyEstimation(const FeatureMatchInfo* const* matches, int32_t n, float* homography,
                                          float* a, float* s, float* u, float* vt) {
  if constexpr (settings::kAlignmentVersion5Kernels) {
    version5::HomographyEstimation(matches, n, homography, a, s, u, vt);
    return;
  }
  if (n < 1) {
    ResetHomography(homography);
    return;
  }
  // Query points go in first and reference points second, so the solved map takes query
  // coordinates to reference coordinates.
  engutil::MakeHomographySystem(n, a, [matches](int64_t j) {
    return engutil::HomographyPair{matches[j]->pQuery->fX, matches[j]->pQuery->fY, matches[j]->pReference->fX,
                                   matches[j]->pReference->fY};
  });
  engutil::clapackHomographyVector(a, n, s, u, vt, homography);
  const float v = homography[8];
  // Scales the solution so that its last entry is 1. A zero there, or a NaN, which also fails this
  // comparison, yields the identity instead.
  if (std::fabs(v) > 0) {
    const float reciprocal = 1.0f / v;
    for (int c = 0; c < 9; ++c) homography[c] *= reciprocal;
  } else {
    ResetHomography(homography);
  }
}

void ImageAlignment::PickInliers(const MatchList& matches, std::vector<std::array<float, 9>>& hypotheses,
                                 int32_t count, float threshold, float* best) {
  const int32_t workers = m_nThreadNumber;
  std::vector<PickInliersThreadParameter> records(static_cast<size_t>(workers));
  for (int32_t t = 0; t < workers; ++t) {
    PickInliersThreadParameter& r = records[size_t(t)];
    r.nHomographyNumber = std::min<int32_t>(count, int32_t(hypotheses.size()));
    r.pMatch = &matches;
    r.pHomography = &hypotheses;
    r.fThreshold = threshold;
    r.nMaxInlier = 0;
    m_pThreadParameter[t].nJobType = 2;
    m_pThreadParameter[t].pParameter = &r;
  }
  // Each worker writes its own record and the join comes before the merge, so the counts need no
  // lock.
  ForkJoinShares(m_pThreadShell.get(), workers, [&](int32_t t) {
    records[size_t(t)].nMaxInlier = 0;
    PickInliersMultiThread(records[size_t(t)], t, workers);
  });
  for (int32_t t = 0; t < workers; ++t) {
    m_pThreadParameter[t].nJobType = 0;
    m_pThreadParameter[t].pParameter = nullptr;
  }
  int32_t most = 0;
  for (const PickInliersThreadParameter& r : records) {
    // The strict comparison lets the lowest worker index win a tie. As hypotheses are dealt out in
    // turn, a tie between hypotheses 1 and 4 goes to 4 with four workers but to 1 with one worker.
    if (r.nMaxInlier > most) {
      most = r.nMaxInlier;
      std::memcpy(best, r.fBestHomography, sizeof(r.fBestHomography));
    }
  }
}

void ImageAlignment::PickInliersMultiThread(PickInliersThreadParameter& parameter, int32_t index, int32_t count) {
  const MatchList& matches = *parameter.pMatch;
  const float threshold = parameter.fThreshold;
  // Worker index takes hypotheses index, index + count and so on; with 4 workers, worker 1 scores
  // 1, 5, 9. No two workers share an entry, so normalizing it in place is free of races.
  for (int32_t i = index; i < parameter.nHomographyNumber; i += count) {
    float* h = (*parameter.pHomography)[size_t(i)].data();
    // Dividing by a last entry this small would blow the matrix up, so such a hypothesis,
    // including a slot left at zero, is not scored.
    if (std::fabs(h[8]) < FLT_EPSILON) continue;
    for (int c = 0; c < 8; ++c) h[c] /= h[8];
    h[8] = 1.0f;
    int32_t inliers = 0;
    for (const FeatureMatchInfo* m : matches) {
      const float x = m->pQuery->fX, y = m->pQuery->fY;
      float px = h[0] * x + h[1] * y + h[2];
      float py = h[3] * x + h[4] * y + h[5];
      const float w = h[6] * x + h[7] * y + 1.0f;
      // The division is skipped when w is 1 within rounding, as it is for affine maps, which saves
      // two divisions per match.
      if (std::fabs(w - 1.0f) >= FLT_EPSILON) {
        px /= w;
        py /= w;
      }
      if (std::fabs(px - m->pReference->fX) < threshold && std::fabs(py - m->pReference->fY) < threshold)
        ++inliers;
    }
    if (inliers > parameter.nMaxInlier) {
      parameter.nMaxInlier = inliers;
      std::memcpy(parameter.fBestHomography, h, sizeof(parameter.fBestHomography));
    }
  }
}

void ImageAlignment::CalculateInlierHomography(const MatchList& matches, float* homography) {
  Refit(matches, homography, false);
}

void ImageAlignment::CalculateInlierHomographyFull(const MatchList& matches, float* homography) {
  Refit(matches, homography, true);
}

// Tells the identity to within FLT_EPSILON, about 1.2e-7, so a shift of a thousandth of a pixel
// already counts as motion. A multiple of the identity fails, hence callers normalize first.
bool ImageAlignment::IsStaticHomography(const float* h) {
  return std::fabs(h[0] - 1) < FLT_EPSILON && std::fabs(h[4] - 1) < FLT_EPSILON && std::fabs(h[8] - 1) < FLT_EPSILON &&
         std::fabs(h[1]) < FLT_EPSILON && std::fabs(h[2]) < FLT_EPSILON && std::fabs(h[3]) < FLT_EPSILON &&
         std::fabs(h[5]) < FLT_EPSILON && std::fabs(h[6]) < FLT_EPSILON && std::fabs(h[7]) < FLT_EPSILON;
}

// Requires a nonzero h[8]; GetMotion tests for that before it calls.
void ImageAlignment::NormalizeHormography(float* h) {
  const float reciprocal = 1.0f / h[8];
  for (int c = 0; c < 8; ++c) h[c] *= reciprocal;
  h[8] = 1.0f;
}

void ImageAlignment::ResetHomography(float* homography) { std::memcpy(homography, kIdentity, sizeof(kIdentity)); }

void ImageAlignment::HomographyMultiplication(const float* a, const float* b, float* product) {
  // The product is built aside so that it may overwrite either operand, which
  // GetIndirectHomography relies on when it passes p as both b and product.
  float p[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      p[r * 3 + c] = (a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c]) + a[r * 3 + 2] * b[6 + c];
  std::memcpy(product, p, sizeof(p));
}

void ImageAlignment::GetIndirectHomography(int32_t from, int32_t to, const float* forward, const float* backward,
                                           float* result) {
  float p[9];
  ResetHomography(p);
  // Later steps multiply from the left: from 1 to 3 gives forward[2] * forward[1], and from 3 to 1
  // gives backward[1] * backward[2]. Entry c joins positions c and c + 1 in both arrays, and equal
  // positions give the identity.
  if (from < to) {
    for (int32_t c = from; c < to; ++c) HomographyMultiplication(forward + 9 * int64_t(c), p, p);
  } else {
    for (int32_t c = from - 1; c >= to; --c) HomographyMultiplication(backward + 9 * int64_t(c), p, p);
  }
  std::memcpy(result, p, sizeof(p));
}

void ImageAlignment::RescaleHomography(float* h, ImageResizeScale a, ImageResizeScale b) {
  // Computes diag(1/a) * h * diag(b): the input point is multiplied by b, mapped, then divided by
  // a. With a.x = 2 and b.x = 4, h[0] = 1 becomes 2 and a shift h[2] = 10 becomes 5.
  const float left[3] = {1.0f / a.x, 1.0f / a.y, 1.0f};
  const float right[3] = {b.x, b.y, 1.0f};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) h[r * 3 + c] = (left[r] * h[r * 3 + c]) * right[c];
}

void ImageAlignment::CalculateProjectPixel(float x, float y, float& px, float& py, const float* h) {
  px = h[0] * x + h[1] * y + h[2];
  py = h[3] * x + h[4] * y + h[5];
  const float w = h[6] * x + h[7] * y + h[8];
  if (std::fabs(w - 1.0f) >= FLT_EPSILON) {
    px /= w;
    py /= w;
  }
}

// Sums the squared displacement of the four corners and the centre, in square pixels: a pure shift
// by (3, 4) gives 5 * 25 = 125. The caller's matrix is normalized in place on the way.
float ImageAlignment::GetProjectionError(float* homography, int32_t width, int32_t height) {
  NormalizeHormography(homography);
  const float w = float(width), h = float(height);
  const float points[5][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}, {w * 0.5f, h * 0.5f}};
  float terms[4];
  for (int i = 0; i < 4; ++i) {
    float px, py;
    CalculateProjectPixel(points[i][0], points[i][1], px, py, homography);
    const float dx = px - points[i][0], dy = py - points[i][1];
    terms[i] = dx * dx + dy * dy;
  }
  float px, py;
  CalculateProjectPixel(points[4][0], points[4][1], px, py, homography);
  const float dx = px - points[4][0], dy = py - points[4][1];
  // The grouping of the sum is part of the result, since float addition rounds differently in
  // another order.
  float sum = (terms[0] + terms[2]) + (terms[1] + terms[3]);
  sum += dx * dx;
  sum += dy * dy;
  return sum;
}

bool ImageAlignment::IsIntInList(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void ImageAlignment::HomographyEstimationMultiThread(const HomographyThreadParameter& parameter, int32_t index,
                                                     int32_t count) {
  // The scratch arrays live on this call's stack, so workers can solve their interleaved shares at
  // the same time. Their sizes fit four matches: 8 x 9 for a and 8 x 8 for u.
  float a[72], s[9], u[64], vt[81];
  for (int32_t i = index; i < parameter.nHomographyNumber; i += count)
    HomographyEstimation((*parameter.pSample)[size_t(i)].data(), kSampleSize,
                         (*parameter.pHomography)[size_t(i)].data(), a, s, u, vt);
}

}  // namespace ImageAlignment
}  // namespace VX_PHOTO_NS
}  // namespace photo
