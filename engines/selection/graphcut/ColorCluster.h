// Colour clusters seeding the mixture colour models: an 8x8x8 histogram of
// B/32, G/32, R/32 turned into clusters (count, mean colour, channels 0..1
// in B, G, R order), merged down to the component count and then by
// chroma, and the 2-means split of one cluster's samples.
#pragma once

#include <cstdint>

namespace kelto {

struct ColorCluster {
  int32_t count;
  float mean[3];
  float sum[3];  // filled by SplitToTwoCluster only
};

class ColorClusterList {
 public:
  static constexpr int kBins = 8;

  ColorClusterList() = default;
  ColorClusterList(const ColorClusterList&) = delete;
  ColorClusterList& operator=(const ColorClusterList&) = delete;
  ~ColorClusterList();

  // Replaces the list by the clusters of the histogram and clears the bins
  // at or below 1 % of the largest in it; an empty histogram leaves the list
  // as it was. std::bad_alloc when the cluster array cannot be had.
  void HistogramToClusters(int32_t histogram[kBins][kBins][kBins]);
  // Nearest pairs merged until at most maxCount remain, then pairs of
  // similar chroma while their weighted distance is at most 5/128.
  void MergeClusters(int maxCount);
  void DbgDumpClusters(const char* title, int index, const char* path) const;

  int32_t count = 0;
  ColorCluster* clusters = nullptr;

 private:
  void Reallocate(int32_t entries);
  void MergePair(int32_t i, int32_t j);
};

// Squared Euclidean distance of two colours.
float SquaredDistance(const float* a, const float* b);
// The channel (0 B, 1 G, 2 R) whose value is strictly above both others,
// G before R; B otherwise.
int DominantChannel(const float* v);
// Squared mean distance weighted by how far the channel ratios spread: 0.5
// for colours that differ only in brightness, rising to 1 at a spread of
// 1.2. The same whichever cluster comes first.
float ChromaDistance(const ColorCluster& a, const ColorCluster& b);

// 2-means split of n samples along the channel of largest spread (stdDev:
// per channel over all samples). Fails when no mirrored pair of samples
// differs by more than that spread or a pass empties a cluster.
bool SplitToTwoCluster(const float* b, const float* g, const float* r, int n, const float* stdDev,
                       ColorCluster* pair, float (*pairStdDev)[3]);

}  // namespace kelto
