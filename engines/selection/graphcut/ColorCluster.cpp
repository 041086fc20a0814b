/*
 * Builds a list of colour clusters from a histogram, shrinks it by pairwise merging, and
 * separately divides one set of samples in two. HistogramToClusters allocates and fills the array
 * that MergeClusters later shortens in place, so it has to run first. Live entries stay packed in
 * slots 0 to count - 1, and slots beyond them are zeroed. SplitToTwoCluster uses no list and
 * writes only to the arrays its caller passes.
 */
#include "selection/graphcut/ColorCluster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kelto {

namespace {
constexpr int kFineLimit = 30;
constexpr float kChromaMergeLimit = 0.0390625f;  // 5/128
// Bin i spans i/8 to (i+1)/8, so bin 0 gives 0.0625 and bin 7 gives 0.9375.
float BinCentre(int i) { return (float(i) + 0.5f) * 0.125f; }
}  // namespace

float SquaredDistance(const float* a, const float* b) {
  float s = 0.0f;
  for (int c = 0; c < 3; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
  return s;
}

int DominantChannel(const float* v) {
  if (v[1] > v[0] && v[1] > v[2]) return 1;
  if (v[2] > v[0] && v[2] > v[1]) return 2;
  return 0;
}

float ChromaDistance(const ColorCluster& a, const ColorCluster& b) {
  float r[3];
  // The floor of 1/255 keeps a black channel from causing a division by zero.
  for (int c = 0; c < 3; ++c) r[c] = std::max(b.mean[c], 1.0f / 255.0f) / std::max(a.mean[c], 1.0f / 255.0f);
  // A pure brightness change scales all three ratios alike and leaves q at 1. Swapping a and b
  // inverts the ratios, which does not change q.
  const float q = std::max({r[0], r[1], r[2]}) / std::min({r[0], r[1], r[2]});
  // For example, q = 1.1 gives 0.1 * 0.5 / 0.2 + 0.5 = 0.75.
  const float factor = q < 1.2f ? (q - 1.0f) * 0.5f / (1.2f - 1.0f) + 0.5f : 1.0f;
  return SquaredDistance(a.mean, b.mean) * factor;
}

ColorClusterList::~ColorClusterList() { delete[] clusters; }

void ColorClusterList::Reallocate(int32_t entries) {
  delete[] clusters;
  // Pointer and count are reset before allocating, so a throw leaves an empty list and the
  // destructor does not delete the old array twice.
  clusters = nullptr;
  count = 0;
  clusters = new (std::nothrow) ColorCluster[size_t(entries)];
  if (!clusters) throw std::bad_alloc();
  std::memset(clusters, 0, sizeof(ColorCluster) * size_t(entries));
}

void ColorClusterList::HistogramToClusters(int32_t h[kBins][kBins][kBins]) {
  int32_t largest = 0;
  for (int b = 0; b < kBins; ++b)
    for (int g = 0; g < kBins; ++g)
      for (int r = 0; r < kBins; ++r) largest = std::max(largest, h[b][g][r]);
  if (largest == 0) return;
  const float scaled = float(largest) * 0.01f;
  // A largest bin of 1000 gives 10, so bins of 10 or fewer are cleared; a largest of 40 gives 0
  // and every occupied bin stays. The largest bin itself survives, so n is at least 1.
  const int32_t threshold = int32_t(scaled + 0.5f);
  int32_t n = 0;
  for (int b = 0; b < kBins; ++b)
    for (int g = 0; g < kBins; ++g)
      for (int r = 0; r < kBins; ++r) {
        if (h[b][g][r] <= threshold)
          h[b][g][r] = 0;
        else
          ++n;
      }
  if (n <= kFineLimit) {
    Reallocate(n);
    for (int b = 0; b < kBins; ++b)
      for (int g = 0; g < kBins; ++g)
        for (int r = 0; r < kBins; ++r) {
          if (!h[b][g][r]) continue;
          ColorCluster& c = clusters[count++];
          c.count = h[b][g][r];
          c.mean[0] = BinCentre(b);
          c.mean[1] = BinCentre(g);
          c.mean[2] = BinCentre(r);
        }
    return;
  }
  // Above 30 occupied bins, each 2x2x2 block is pooled into one cluster, which makes at most 4 * 4
  // * 4 = 64.
  Reallocate(64);
  for (int a = 0; a < kBins / 2; ++a)
    for (int bb = 0; bb < kBins / 2; ++bb)
      for (int cc = 0; cc < kBins / 2; ++cc) {
        int64_t w = 0;
        double weighted[3] = {0, 0, 0};
        for (int i = 0; i < 8; ++i) {
          // The three bits of i pick the lower or upper bin on each axis: i = 5 with a = 1 reads
          // bi = 3, gi = 2 * bb and ri = 2 * cc + 1.
          const int bi = 2 * a + (i >> 2), gi = 2 * bb + ((i >> 1) & 1), ri = 2 * cc + (i & 1);
          const int32_t v = h[bi][gi][ri];
          w += v;
          weighted[0] += double(v) * BinCentre(bi);
          weighted[1] += double(v) * BinCentre(gi);
          weighted[2] += double(v) * BinCentre(ri);
        }
        if (!w) continue;
        ColorCluster& c = clusters[count++];
        c.count = int32_t(w);
        for (int k = 0; k < 3; ++k) c.mean[k] = float(weighted[k] / double(w));
      }
}

// Folds j into i with a count-weighted mean, then moves the last entry into slot j to keep the
// array packed. The indices must differ. Since entries move, pair indices found before a merge are
// stale, and MergeClusters searches afresh each time.
void ColorClusterList::MergePair(int32_t i, int32_t j) {
  ColorCluster& a = clusters[i];
  const ColorCluster& b = clusters[j];
  const float total = float(a.count) + float(b.count);
  for (int c = 0; c < 3; ++c) a.mean[c] = (a.mean[c] * float(a.count) + b.mean[c] * float(b.count)) / total;
  a.count += b.count;
  if (j != count - 1) clusters[j] = clusters[count - 1];
  std::memset(&clusters[count - 1], 0, sizeof(ColorCluster));
  --count;
}

void ColorClusterList::MergeClusters(int maxCount) {
  // A limit below 1 skips the chroma pass too. With a limit of 1 or more, the loop below runs only
  // while clusters[1] exists.
  if (maxCount <= 0) return;
  while (count > maxCount) {
    int32_t bi = 0, bj = 1;
    float best = SquaredDistance(clusters[0].mean, clusters[1].mean);
    for (int32_t i = 0; i < count; ++i)
      for (int32_t j = i + 1; j < count; ++j) {
        const float d = SquaredDistance(clusters[i].mean, clusters[j].mean);
        if (d < best) best = d, bi = i, bj = j;
      }
    MergePair(bi, bj);
  }
  while (count > 1) {
    int32_t bi = 0, bj = 1;
    float best = ChromaDistance(clusters[0], clusters[1]);
    for (int32_t i = 0; i < count; ++i)
      for (int32_t j = i + 1; j < count; ++j) {
        const float d = ChromaDistance(clusters[i], clusters[j]);
        if (d < best) best = d, bi = i, bj = j;
      }
    // A brightness-only pair has factor 0.5 and so merges up to a squared distance of 0.078125,
    // twice what a pair with factor 1 is allowed. This pass can go below maxCount, down to one
    // cluster.
    if (best > kChromaMergeLimit) return;
    MergePair(bi, bj);
  }
}

void ColorClusterList::DbgDumpClusters(const char*, int, const char*) const {}

bool SplitToTwoCluster(const float* b, const float* g, const float* r, int n, const float* sd,
                       ColorCluster* pair, float (*pairSd)[3]) {
  if (!b || !g || !r || !sd || !pair || !pairSd || n < 2) return false;
  const float* x[3] = {b, g, r};
  const int k = DominantChannel(sd);
  const float s = sd[k];
  float seed[2][3];
  int first = -1;
  // Sample i is compared with its mirror n - 1 - i; for n = 5 that is 0 with 4 and 1 with 3,
  // leaving the middle one out. Identical samples never exceed a spread of 0, so they are not
  // split.
  for (int i = 0; i < n / 2; ++i)
    if (std::fabs(x[k][i] - x[k][n - 1 - i]) > s) {
      first = i;
      break;
    }
  if (first < 0) return false;
  for (int c = 0; c < 3; ++c) {
    seed[0][c] = x[c][first];
    seed[1][c] = x[c][n - 1 - first];
  }
  float squares[2][3] = {};
  for (int pass = 0; pass < 3; ++pass) {
    std::memset(pair, 0, 2 * sizeof(ColorCluster));
    for (int i = 0; i < n; ++i) {
      const float v[3] = {b[i], g[i], r[i]};
      // A sample equally far from both seeds goes to cluster 1.
      const int c = SquaredDistance(v, seed[1]) > SquaredDistance(v, seed[0]) ? 0 : 1;
      ++pair[c].count;
      for (int ch = 0; ch < 3; ++ch) {
        pair[c].sum[ch] += v[ch];
        // Squares are gathered in the last pass only, because they must cover the same membership
        // as the final means.
        if (pass == 2) squares[c][ch] += v[ch] * v[ch];
      }
    }
    // Stops before a division by zero. On this return pair has already been overwritten, while
    // pairSd is untouched.
    if (!pair[0].count || !pair[1].count) return false;
    for (int c = 0; c < 2; ++c)
      for (int ch = 0; ch < 3; ++ch) seed[c][ch] = pair[c].mean[ch] = pair[c].sum[ch] / float(pair[c].count);
  }
  for (int c = 0; c < 2; ++c)
    for (int ch = 0; ch < 3; ++ch) {
      const float m = pair[c].mean[ch];
      // Rounding can push the variance slightly below zero, which would make the root NaN.
      pairSd[c][ch] = std::sqrt(std::max(squares[c][ch] / float(pair[c].count) - m * m, 0.0f));
    }
  return true;
}

}  // namespace kelto
