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

// 2-means split of n samples along the channel of largest spread (stdDev:
// per channel over all samples). Fails when no mirrored pair of samples
// differs by more than that spread or a pass empties a cluster.
bool SplitToTwoCluster(const float* b, const float* g, const float* r, int n, const float* stdDev,
                       ColorCluster* pair, float (*pairStdDev)[3]);

}  // namespace kelto
