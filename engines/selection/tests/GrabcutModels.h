// Colour models and cluster lists made by hand for the grab-cut learning and
// weighting tests.
#pragma once

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "selection/graphcut/ColorCluster.h"
#include "selection/graphcut/GaussianMixture.h"
#include "selection/graphcut/BrushGrabcut.h"

namespace grabcuttest {

using Colour = std::array<float, 3>;

// Component k of `model` learnt from `samples` (each added once) and the
// model updated, so a component without samples has weight 0.
inline void Learn(kelto::GMM& model, const std::vector<std::vector<Colour>>& samples) {
  for (int32_t k = 0; k < model.count; ++k) model.components[k]->CleanSum();
  for (size_t k = 0; k < samples.size(); ++k)
    for (const Colour& c : samples[k]) model.components[k]->AddFeature(c.data());
  model.UpdateGmm();
}

// Component k holding `counts[k]` samples at `means[k]` (sample counts and
// means only, as the background adjustment reads them).
inline void SetCounts(kelto::GMM& model, const std::vector<int>& counts, const std::vector<Colour>& means) {
  for (size_t k = 0; k < counts.size(); ++k) {
    kelto::Gaussian& g = *model.components[k];
    g.sampleCount = counts[k];
    std::memcpy(g.mean, means[k].data(), sizeof(float) * 3);
  }
}

// A list of clusters {count, mean}.
inline void SetList(kelto::ColorClusterList& list, const std::vector<std::pair<int, Colour>>& clusters) {
  delete[] list.clusters;
  list.clusters = new kelto::ColorCluster[clusters.size() + 1]();
  list.count = int32_t(clusters.size());
  for (size_t i = 0; i < clusters.size(); ++i) {
    list.clusters[i].count = clusters[i].first;
    std::memcpy(list.clusters[i].mean, clusters[i].second.data(), sizeof(float) * 3);
  }
}

// Three components with random means, spreads and sample counts (some
// components empty, so invalid), the same for the same seed.
inline void RandomModel(kelto::GMM& model, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<std::vector<Colour>> samples(3);
  for (int k = 0; k < 3; ++k) {
    if (unit(rng) < 0.2f) continue;
    const Colour centre{unit(rng), unit(rng), unit(rng)};
    const float spread = 0.02f + 0.2f * unit(rng);
    const int n = 5 + int(unit(rng) * 30);
    for (int i = 0; i < n; ++i)
      samples[k].push_back(Colour{centre[0] + spread * (unit(rng) - 0.5f), centre[1] + spread * (unit(rng) - 0.5f),
                                  centre[2] + spread * (unit(rng) - 0.5f)});
  }
  Learn(model, samples);
}

}  // namespace grabcuttest
