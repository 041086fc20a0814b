// The background adjustment after every model update, which weakens
// background components whose colour also explains a strong foreground
// component, and the checks of the models that the graph weights read.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "selection/graphcut/BrushGrabcut.h"

namespace kelto {

namespace {

// Bounds a match and also scales its strength: the reduction falls linearly from full at distance
// 0 to none at 0.0625.
constexpr float kMatchLimit = 0.0625f;  // largest chroma-weighted distance of a match

int32_t RoundCount(float v) { return int32_t(v >= 0.0f ? v + 0.5f : v - 0.5f); }

// One cluster per component, in order: its sample count and mean.
void ModelToClusters(const GMM& model, ColorClusterList& list) {
  // The array the list held is released before the new one is stored, so a list can be filled
  // again.
  delete[] list.clusters;
  list.clusters = new ColorCluster[size_t(model.count)]();
  list.count = model.count;
  for (int32_t k = 0; k < model.count; ++k) {
    const Gaussian& g = *model.components[k];
    list.clusters[k].count = g.sampleCount;
    for (int c = 0; c < 3; ++c) list.clusters[k].mean[c] = g.mean[c];
  }
}

// Guards the divisions by a largest count or a sum of counts, which need at least one cluster with
// samples.
bool AnyPositive(const ColorClusterList& list) {
  for (int32_t i = 0; i < list.count; ++i)
    if (list.clusters[i].count > 0) return true;
  return false;
}

// Ties keep the lowest index. An empty list also gives 0, so callers check AnyPositive before they
// read that cluster.
int32_t LargestIndex(const ColorClusterList& list) {
  int32_t best = 0;
  for (int32_t i = 1; i < list.count; ++i)
    if (list.clusters[i].count > list.clusters[best].count) best = i;
  return best;
}

}  // namespace

// Works on cluster copies of both models and writes only the background back. On the early returns
// the model and colorWeightScale stay as they were.
void Grabcut::AdjustBackgroundColorModel(const GMM* foreground, GMM* background) {
  if (!foreground || !background) return;
  ColorClusterList fg, bg;
  ModelToClusters(*foreground, fg);
  ModelToClusters(*background, bg);
  if (!AnyPositive(fg) || !AnyPositive(bg)) return;

  const int32_t largest = bg.clusters[LargestIndex(bg)].count;
  // Significance is counted before any reduction. With a largest count of 1000 the threshold is
  // 10, so a cluster needs 11 samples; below 50 it rounds to 0 and one sample is enough.
  const int32_t threshold = RoundCount(float(largest) * 0.01f);
  int32_t significant = 0;
  for (int32_t i = 0; i < bg.count; ++i)
    if (bg.clusters[i].count > threshold) ++significant;
  const int32_t dominant = LargestIndex(bg);

  // No compaction here: cluster k must still belong to component k when the results are copied
  // back below.
  const float kept = AdjustBackgroundColorCluster(fg, bg, false);

  const int32_t adjustedDominant = LargestIndex(bg);
  // The weights are shares of the reduced counts, so they sum to about 1 again. The total cannot
  // be 0, as a cluster that had samples keeps at least one.
  int64_t total = 0;
  for (int32_t i = 0; i < bg.count; ++i) total += bg.clusters[i].count;
  for (int32_t k = 0; k < background->count && k < bg.count; ++k) {
    Gaussian& g = *background->components[k];
    for (int c = 0; c < 3; ++c) g.mean[c] = bg.clusters[k].mean[c];
    g.sampleCount = bg.clusters[k].count;
    g.weight = float(bg.clusters[k].count) / float(total);
  }
  // Only a background that is in effect one colour, with the same dominant cluster afterwards,
  // passes its loss on as a scale. Keeping 0.4 of the samples gives 0.4, keeping 0.02 gives the
  // floor of 0.05.
  colorWeightScale = (significant == 1 && adjustedDominant == dominant) ? std::max(kept, 0.05f) : 1.0f;
}

// Matches each populated foreground cluster to its nearest populated background cluster, shrinks
// the matched counts and returns the fraction of samples kept. A single background cluster is left
// whole.
float Grabcut::AdjustBackgroundColorCluster(const ColorClusterList& fg, ColorClusterList& bg, bool compact) const {
  if (!AnyPositive(fg) || !AnyPositive(bg) || bg.count == 1) return 1.0f;
  const float fgLargest = float(fg.clusters[LargestIndex(fg)].count);
  int64_t oldSum = 0;
  for (int32_t j = 0; j < bg.count; ++j) oldSum += bg.clusters[j].count;

  const int32_t n = bg.count;
  std::vector<float> factor(size_t(n), 1.0f);
  // Base cap on a reduction: 1.0 at an edge ratio of 0, 0.9 at 0.001, and 0.8 from 0.002 upwards.
  const float g = localEdgeRatio < 0.002f ? 0.8f + 0.2f * (1.0f - localEdgeRatio / 0.002f) : 0.8f;

  for (int32_t i = 0; i < fg.count; ++i) {
    if (fg.clusters[i].count == 0) continue;
    // Set on the first populated background cluster, which the check at the top ensures exists, so
    // h is a valid index after the loop.
    int32_t h = -1;
    float d = 0.0f;
    for (int32_t j = 0; j < n; ++j) {
      if (bg.clusters[j].count == 0) continue;
      const float dj = ChromaDistance(fg.clusters[i], bg.clusters[j]);
      if (h < 0 || dj < d) h = j, d = dj;
    }
    const float f = float(fg.clusters[i].count) / fgLargest;
    if (d > kMatchLimit || f < 0.3f) continue;
    const float share = float(bg.clusters[h].count) / float(oldSum);
    // Above a share of 0.6 the cap rises linearly to 1: with g = 0.8, a share of 0.8 gives 0.9.
    const float limit = share > 0.6f ? g + (share - 0.6f) * (1.0f - g) / 0.4f : g;
    // Closeness times foreground strength: d = 0.03125 and f = 0.65 give 0.5 * 0.5 = 0.25, so 1000
    // samples become 750.
    float reduction = (1.0f - d / kMatchLimit) * (f - 0.3f) / 0.7f;
    // The main foreground colour matched almost exactly may take the whole
    // cluster's count down to its floor of 1.
    if (!(f > 0.99f && d / kMatchLimit < 0.0025f)) reduction = std::min(reduction, limit);
    // Several foreground clusters may match the same background cluster; the strongest reduction
    // wins and they do not multiply. Counts change only after this loop, so the foreground order
    // has no effect.
    factor[h] = std::min(factor[h], 1.0f - reduction);
  }

  int64_t newSum = 0;
  for (int32_t j = 0; j < n; ++j) {
    ColorCluster& c = bg.clusters[j];
    if (c.count > 0) c.count = std::max(RoundCount(float(c.count) * factor[j]), 1);
    newSum += c.count;
  }
  const float kept = oldSum > 0 ? float(double(newSum) / double(oldSum)) : 1.0f;

  if (compact) {
    // The cut is 2% of the largest reduced count: for 100 it is 2, so a count of 2 is dropped and
    // 3 stays. The largest always survives. Survivors move down in order, which breaks the match
    // between cluster and component indices.
    const int32_t t = RoundCount(0.02f * float(bg.clusters[LargestIndex(bg)].count));
    int32_t out = 0;
    for (int32_t j = 0; j < bg.count; ++j)
      if (bg.clusters[j].count > t) bg.clusters[out++] = bg.clusters[j];
    for (int32_t j = out; j < bg.count; ++j) bg.clusters[j] = ColorCluster{};
    bg.count = out;
  }
  return kept;
}

// True when one component holds over 98% of the weight and its covariance entries stay within the
// limits. The first component that heavy decides; without one the answer is false.
bool Grabcut::IsSingleColorGMM(const GMM* model) {
  if (!model || model->count <= 0) return false;
  for (int32_t k = 0; k < model->count; ++k) {
    const Gaussian* g = model->components[k];
    if (!(g->weight > 0.98f)) continue;
    const float* c = g->covariance;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (c[3 * i + j] > (i == j ? 0.0015f : 0.0003f)) return false;
    return true;
  }
  return false;
}

bool Grabcut::IsMultipleColorGMM(const GMM* model) {
  if (!model) return false;
  std::vector<const Gaussian*> significant;
  for (int32_t k = 0; k < model->count; ++k)
    if (model->components[k]->weight > 0.05f) significant.push_back(model->components[k]);
  const int n = int(significant.size());
  if (n < 2) return false;
  double sum = 0.0;
  int pairs = 0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      // Pairs of similar weight count more: weights 0.5 and 0.3 at squared distance 0.2 give 0.8 *
      // 0.2 = 0.16. The mean over all pairs must reach 0.08.
      const float p = (1.0f - std::fabs(significant[j]->weight - significant[i]->weight)) *
                      SquaredDistance(significant[i]->mean, significant[j]->mean);
      sum += p;
      ++pairs;
    }
  return !(float(sum / pairs) < 0.08f);
}

void Grabcut::CheckGMMQuality() {
  // On this pass the models are taken as separate without sampling, and the energy ranges and
  // overlaps keep their previous values.
  if (refinementPass == 1) {
    modelsSeparate = true;
    return;
  }
  noBackgroundStrokeSample = true;
  fgStrokeBgEnergyMax = fgStrokeFgEnergyMax = bgStrokeBgEnergyMax = bgStrokeFgEnergyMax = 0.0f;
  // Minima start at 14 and maxima at 0, so a reported minimum never exceeds 14. With no foreground
  // stroke sample these starting values satisfy the separation test below.
  fgStrokeBgEnergyMin = fgStrokeFgEnergyMin = bgStrokeBgEnergyMin = bgStrokeFgEnergyMin = 14.0f;
  // A step of 0 would never leave the first grid point.
  const int32_t s = gridStep > 0 ? gridStep : 1;
  const QvRect& t = trimapRect;
  // An object bound to no image has no stroke pixels to evaluate.
  if (strokeTrimap && planeB) {
    const int32_t x0 = std::max(t.x, 0), y0 = std::max(t.y, 0);
    // The sum is formed in 64 bits so that it cannot overflow before it is clipped to the image.
    const int32_t x1 = int32_t(std::min<int64_t>(int64_t(t.x) + t.width, width));
    const int32_t y1 = int32_t(std::min<int64_t>(int64_t(t.y) + t.height, height));
    for (int32_t y = y0; y < y1; y += s)
      for (int32_t x = x0; x < x1; x += s) {
        const unsigned char label = strokeTrimap[size_t(y) * size_t(alignedWidth) + size_t(x)];
        if (label != 1 && label != 2) continue;
        float bgEnergy, fgEnergy;
        ComputeColorCosts(x, y, bgEnergy, fgEnergy);
        if (label == 1) {
          fgStrokeBgEnergyMax = std::max(fgStrokeBgEnergyMax, bgEnergy);
          fgStrokeBgEnergyMin = std::min(fgStrokeBgEnergyMin, bgEnergy);
          fgStrokeFgEnergyMax = std::max(fgStrokeFgEnergyMax, fgEnergy);
          fgStrokeFgEnergyMin = std::min(fgStrokeFgEnergyMin, fgEnergy);
        } else {
          noBackgroundStrokeSample = false;
          bgStrokeBgEnergyMax = std::max(bgStrokeBgEnergyMax, bgEnergy);
          bgStrokeBgEnergyMin = std::min(bgStrokeBgEnergyMin, bgEnergy);
          bgStrokeFgEnergyMax = std::max(bgStrokeFgEnergyMax, fgEnergy);
          bgStrokeFgEnergyMin = std::min(bgStrokeFgEnergyMin, fgEnergy);
        }
      }
  }
  modelsSeparate = fgStrokeBgEnergyMin > 10.0f && fgStrokeFgEnergyMax < 3.0f;
  energyOverlapMin = energyOverlapMax = 0.0f;
  // Overlap is measured only when some foreground stroke pixel costs more under the foreground
  // model than the cheapest one does under the background model; otherwise both values stay 0.
  if (modelsSeparate || !(fgStrokeFgEnergyMax > fgStrokeBgEnergyMin)) return;
  // Plain quotients: a positive overlap over an empty range (every stroke
  // pixel at one foreground energy) is +inf and counts as a full overlap in
  // the decay bound; 0 / 0 (one stroke pixel) is NaN, which fails that test
  // as 0 would.
  const float overlap = std::min(fgStrokeBgEnergyMax, fgStrokeFgEnergyMax) - fgStrokeBgEnergyMin;
  // With background energies 4 to 12 and foreground energies 1 to 6, the overlap is 6 - 4 = 2,
  // giving 2 / 8 = 0.25 here and 2 / 5 = 0.4 for the other range.
  const float r1 = overlap / (fgStrokeBgEnergyMax - fgStrokeBgEnergyMin);
  const float r2 = overlap / (fgStrokeFgEnergyMax - fgStrokeFgEnergyMin);
  energyOverlapMin = std::min(r1, r2);
  energyOverlapMax = std::max(r1, r2);
}

}  // namespace kelto
