// The colour model of the boundary evaluator: a histogram of the colours of
// one block over three planes, each plane quantised in steps of Step (so
// (256 / Step)^3 cells; 512 for the step 32 every user takes), reduced to a
// few merged dominant colours with their pixel counts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A histogram cell or a merged colour; ordered by its count alone.
struct BoundaryHistogramUnit {
  int32_t nCount;
  int32_t nColor0;
  int32_t nColor1;
  int32_t nColor2;
  bool operator<(const BoundaryHistogramUnit& other) const { return nCount < other.nCount; }
};

template <int Step>
class BoundaryModel {
  static_assert(Step > 0 && (Step & (Step - 1)) == 0 && Step <= 128, "a power-of-two step below 256");

 public:
  static constexpr int kLevels = 256 / Step;
  static constexpr int kBins = kLevels * kLevels * kLevels;
  static constexpr int kShift = __builtin_ctz(Step);
  // Colours within this L1 distance of a seed merge into it.
  static constexpr int kMergeDistance = 32;

  BoundaryModel() = default;
  BoundaryModel(const BoundaryModel&) = delete;
  BoundaryModel& operator=(const BoundaryModel&) = delete;

  // Only the most colours to keep has effect (callers pass 0, 16, 5).
  // std::bad_alloc when the arrays cannot be had.
  void Initialize(int32_t, int32_t, int32_t maxColorNumber) {
    nBinNumber = kBins;
    nMaxColorNumber = std::max(maxColorNumber, 0);
    pBinCount.reset(new int32_t[kBins]);
    pBinSum0.reset(new int64_t[kBins]);
    pBinSum1.reset(new int64_t[kBins]);
    pBinSum2.reset(new int64_t[kBins]);
    pDominateColors.reset(new BoundaryHistogramUnit[size_t(nMaxColorNumber)]);
    std::memset(pDominateColors.get(), 0, sizeof(BoundaryHistogramUnit) * size_t(nMaxColorNumber));
    nColorNumber = 0;
    Clear();
  }

  void Clear() {
    std::memset(pBinCount.get(), 0, sizeof(int32_t) * kBins);
    std::memset(pBinSum0.get(), 0, sizeof(int64_t) * kBins);
    std::memset(pBinSum1.get(), 0, sizeof(int64_t) * kBins);
    std::memset(pBinSum2.get(), 0, sizeof(int64_t) * kBins);
  }

  static int Cell(int c0, int c1, int c2) {
    return (c0 >> kShift) * kLevels * kLevels + (c1 >> kShift) * kLevels + (c2 >> kShift);
  }

  void Add(uint8_t c0, uint8_t c1, uint8_t c2) {
    const int cell = Cell(c0, c1, c2);
    ++pBinCount[cell];
    pBinSum0[cell] += c0;
    pBinSum1[cell] += c1;
    pBinSum2[cell] += c2;
  }

  // Writes at most nMaxColorNumber merged colours, largest first, into
  // `out` and their number into `count`; 1 when there were any, 0 (count
  // untouched) for an empty histogram. The colours come from this model's
  // sums; the counts from `binCount`.
  int GetMergedDominateColors(BoundaryHistogramUnit* out, int32_t& count, const int32_t* binCount) const {
    std::memset(out, 0, sizeof(BoundaryHistogramUnit) * size_t(nMaxColorNumber));
    BoundaryHistogramUnit units[kBins];
    bool anySum = false;
    for (int i = 0; i < kBins && !anySum; ++i) anySum = pBinSum0[i] != 0 || pBinSum1[i] != 0 || pBinSum2[i] != 0;
    int n = 0;
    for (int i = 0; i < kBins; ++i) {
      const int32_t c = binCount[i];
      if (c <= 0) continue;
      if (anySum)
        units[n++] = {c, int32_t(pBinSum0[i] / c), int32_t(pBinSum1[i] / c), int32_t(pBinSum2[i] / c)};
      else  // every pixel was 0 on every plane: the cells' centres
        units[n++] = {c, Centre(i / (kLevels * kLevels)), Centre(i / kLevels), Centre(i)};
    }
    if (n == 0) return 0;

    // Cells of at most a fortieth of the largest one are noise.
    std::sort(units, units + n);
    int first = DropSmall(units, 0, n, 40);

    BoundaryHistogramUnit merged[kBins];
    int m = 0;
    while (first < n) {
      const BoundaryHistogramUnit seed = units[n - 1];
      int64_t total = 0, s0 = 0, s1 = 0, s2 = 0;
      for (int i = first; i < n; ++i) {
        BoundaryHistogramUnit& u = units[i];
        if (std::abs(u.nColor0 - seed.nColor0) + std::abs(u.nColor1 - seed.nColor1) +
                std::abs(u.nColor2 - seed.nColor2) >
            kMergeDistance)
          continue;
        total += u.nCount;
        s0 += int64_t(u.nCount) * u.nColor0;
        s1 += int64_t(u.nCount) * u.nColor1;
        s2 += int64_t(u.nCount) * u.nColor2;
        u.nCount = 0;
      }
      merged[m++] = {int32_t(total), int32_t(s0 / total), int32_t(s1 / total), int32_t(s2 / total)};
      std::sort(units + first, units + n);
      while (first < n && units[first].nCount == 0) ++first;
    }

    // Merged colours of at most a twentieth of the largest one go too.
    std::sort(merged, merged + m);
    const int kept = DropSmall(merged, 0, m, 20);
    int copied = 0;
    for (int i = m - 1; i >= kept && copied < nMaxColorNumber; --i) out[copied++] = merged[i];
    count = copied;
    return 1;
  }

  int32_t nBinNumber = 0;
  int32_t nMaxColorNumber = 0;
  int32_t nColorNumber = 0;
  std::unique_ptr<int32_t[]> pBinCount;
  std::unique_ptr<int64_t[]> pBinSum0;
  std::unique_ptr<int64_t[]> pBinSum1;
  std::unique_ptr<int64_t[]> pBinSum2;
  std::unique_ptr<BoundaryHistogramUnit[]> pDominateColors;

 private:
  // The centre of level `index` modulo the level count.
  static int32_t Centre(int index) { return (index % kLevels) * Step + Step / 2; }
  // The first index of the ascending units [first, n) whose count is above
  // the largest count / divisor.
  static int DropSmall(const BoundaryHistogramUnit* units, int first, int n, int32_t divisor) {
    const int32_t limit = units[n - 1].nCount / divisor;
    while (first < n && limit >= units[first].nCount) ++first;
    return first;
  }
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
