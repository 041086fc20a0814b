// The histogram feature selector: responses and loss of a separating
// feature, the bin grouping, degenerate value ranges, ties between workers,
// and the same answer for any number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/HostInfo.h"
#include "faceswap/models/smile/training/HistogramFeatureSelector.h"

namespace {

using yoska::HistogramFeatureSelectInfo;
using yoska::HistogramFeatureSelector;

// Runs the histogram feature selector on small hand-made value tables whose best feature, bin
// responses and loss can be worked out on paper. A Search holds features, labels, weights and
// mask; its Run lays the features out with ValueTable and passes them to the selector. The number
// of workers comes from a host setting, which WorkerCountScope replaces through this variable and
// SelectorWorkersSetting. A scope must therefore be open before the selector is made.
int32_t g_selectorWorkers = 1;

bool SelectorWorkersSetting(const char* name, int32_t* value) {
  // Only the processor count is answered here; for other names the reader returns false and leaves
  // `value` unwritten.
  if (std::strcmp(name, "machdep.cpu.thread_count") != 0) return false;
  *value = g_selectorWorkers;
  return true;
}

// Selectors made in its scope see `workers` processors.
struct WorkerCountScope {
  explicit WorkerCountScope(int32_t workers) {
    g_selectorWorkers = workers;
    previous = vxsys::SetHostSettingReader(&SelectorWorkersSetting);
  }
  // Puts the former reader back even when a failed ASSERT leaves the test early. Selectors
  // declared after the scope are destroyed before this runs.
  ~WorkerCountScope() { vxsys::SetHostSettingReader(previous); }
  vxsys::HostSettingReader previous;
};

// The value table of features[f][k] (feature f on sample k).
std::vector<uint8_t> ValueTable(const std::vector<std::vector<float>>& features) {
  const size_t n = features.empty() ? 0 : features[0].size();
  // Each feature takes 8 * n bytes: n sample numbers of 4 bytes in ascending order of value, then
  // n floats of 4 bytes in sample order. Values {1.0, 0.0} give the numbers 1, 0 followed by 1.0,
  // 0.0.
  std::vector<uint8_t> table(features.size() * 8 * n);
  for (size_t f = 0; f < features.size(); ++f) {
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps samples of equal value in sample order, so the same features give the
    // same table each time.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return features[f][size_t(a)] < features[f][size_t(b)]; });
    std::memcpy(table.data() + f * 8 * n, order.data(), 4 * n);
    std::memcpy(table.data() + f * 8 * n + 4 * n, features[f].data(), 4 * n);
  }
  return table;
}

struct Search {
  std::vector<std::vector<float>> features;
  std::vector<int32_t> labels;
  std::vector<double> weights;
  std::vector<int32_t> mask;

  // A negative count stands for all features, because 0 is itself a case under test.
  HistogramFeatureSelectInfo Run(HistogramFeatureSelector& selector, int32_t count = -1) const {
    const std::vector<uint8_t> table = ValueTable(features);
    return selector.FindBestFeatureIndex(table.data(), count < 0 ? int32_t(features.size()) : count, labels,
                                         weights, mask);
  }
};

TEST(SmileSelector, SeparatingFeatureGivesSignedResponsesAndItsLoss) {
  const WorkerCountScope workers(2);
  HistogramFeatureSelector selector(64);
  const Search search{{{1.0f, 0.0f}}, {1, -1}, {0.5, 0.5}, {1, 1}};
  const HistogramFeatureSelectInfo best = search.Run(selector);
  EXPECT_EQ(best.featureIndex, 0);
  // Each sample adds weight * exp(-label * response). With responses 1 and -1 of the right sign
  // that is 0.5 / e + 0.5 / e = 1 / e, about 0.368.
  EXPECT_NEAR(best.error, std::exp(-1.0), 1e-6);
  ASSERT_EQ(best.binValues.size(), 64u);
  EXPECT_EQ(best.binValues.front(), -1.0f);
  EXPECT_EQ(best.binValues.back(), 1.0f);
  EXPECT_EQ(best.minBinValue, 0.0f);
  // The small addition keeps the largest value inside the last bin: 1.0 divided by this width is
  // about 63.997, so bin 63 and not 64.
  EXPECT_EQ(best.binInterval, (1.0f + 0.00005f) / 64.0f);
  // A masked sample counts for nothing: the positive alone fills its bin.
  const Search masked{{{1.0f, 0.0f}}, {1, -1}, {0.5, 0.5}, {1, 0}};
  const HistogramFeatureSelectInfo one = masked.Run(selector);
  EXPECT_NEAR(one.error, 0.5 * std::exp(-1.0), 1e-6);
  // Without the masked negative the lowest bin holds no weight, and its response is 0 instead of
  // -1.
  EXPECT_EQ(one.binValues.front(), 0.0f);
}

TEST(SmileSelector, EvenlySpreadSamplesFormEightGroupsOfEightBins) {
  const WorkerCountScope workers(1);
  HistogramFeatureSelector selector(64);
  const int32_t n = 800;
  Search search;
  search.features.assign(1, std::vector<float>(n));
  // In the first hundred samples 7 of every 8 are positive, in the last hundred none, so the
  // responses fall from about 0.75 to -1.
  for (int32_t k = 0; k < n; ++k) {
    search.features[0][size_t(k)] = float(k);
    // Positives thin out from group to group, so every group answers
    // differently.
    search.labels.push_back(k % 8 < 7 - k / 100 ? 1 : -1);
  }
  search.weights.assign(n, 1.0 / n);
  search.mask.assign(n, 1);

  const std::vector<uint8_t> table = ValueTable(search.features);
  // Reads the one feature's block by the layout of ValueTable: sample numbers first, values from
  // byte 4 * n on.
  const auto* order = reinterpret_cast<const int32_t*>(table.data());
  const auto* values = reinterpret_cast<const float*>(table.data() + 4 * n);
  const float width = (float(n - 1) + 0.00005f) / 64.0f;
  std::vector<float> mapper;
  selector.GenerateLutMapper(values, order, order[0], n, width, mapper);
  ASSERT_EQ(mapper.size(), 64u);
  for (int32_t g = 0; g < 8; ++g) {
    // The mapper holds an upper value limit for each bin, and the eight bins of a group share the
    // limit of their group.
    for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(mapper[size_t(8 * g + i)], mapper[size_t(8 * g)]) << g;
    if (g > 0) {
      EXPECT_GT(mapper[size_t(8 * g)], mapper[size_t(8 * g - 1)]);
    }
    // The first group has no limit below it; -1 lies under the smallest value 0, so that sample is
    // counted too.
    const float low = g == 0 ? -1.0f : mapper[size_t(8 * g - 1)];
    const auto inGroup = std::count_if(search.features[0].begin(), search.features[0].end(),
                                       [&](float v) { return v > low && v <= mapper[size_t(8 * g)]; });
    EXPECT_NEAR(double(inGroup), 100.0, 2.0) << g;
  }

  const HistogramFeatureSelectInfo best = search.Run(selector);
  ASSERT_EQ(best.binValues.size(), 64u);
  for (int32_t g = 0; g < 8; ++g) {
    for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(best.binValues[size_t(8 * g + i)], best.binValues[size_t(8 * g)]);
    if (g > 0) {
      EXPECT_NE(best.binValues[size_t(8 * g)], best.binValues[size_t(8 * g - 8)]);
    }
  }
}

TEST(SmileSelector, EqualValuesFillBinZeroAndLeaveTheRestSilent) {
  const WorkerCountScope workers(1);
  HistogramFeatureSelector selector(64);
  const Search search{{std::vector<float>(10, 5.0f)}, {1, 1, 1, -1, -1, -1, -1, -1, -1, -1},
                      std::vector<double>(10, 0.1), std::vector<int32_t>(10, 1)};
  const HistogramFeatureSelectInfo best = search.Run(selector);
  EXPECT_EQ(best.minBinValue, 5.0f);
  // The range is 0 here, and only the added 0.00005 keeps the bin width from being zero.
  EXPECT_NEAR(best.binInterval, 0.00005 / 64, 1e-8);
  ASSERT_EQ(best.binValues.size(), 64u);
  // All ten samples share bin 0: the positives weigh 0.3 and the negatives 0.7, so the response is
  // (0.3 - 0.7) / 1.0 = -0.4.
  EXPECT_NEAR(best.binValues[0], -0.4f, 1e-6);
  for (size_t b = 1; b < 64; ++b) EXPECT_EQ(best.binValues[b], 0.0f) << b;
}

TEST(SmileSelector, TiesAndDegenerateCalls) {
  // Features 0 and 3 separate alike; 1 and 2 not at all. With four
  // workers they lie on workers 0 and 3.
  const WorkerCountScope workers(4);
  HistogramFeatureSelector selector(16);
  ASSERT_EQ(selector.ThreadCount(), 4);
  const std::vector<float> separating{0.0f, 1.0f, 2.0f, 3.0f};
  const std::vector<float> flat(4, 7.0f);
  const Search search{{separating, flat, flat, separating}, {-1, -1, 1, 1}, std::vector<double>(4, 0.25),
                      std::vector<int32_t>(4, 1)};
  // Both separating features have the same loss, and the lower index must win whichever worker
  // finishes first.
  EXPECT_EQ(search.Run(selector).featureIndex, 0);

  HistogramFeatureSelectInfo reset;
  reset.Reset();
  // With no feature to look at, the result must equal a freshly reset one: index -1, the starting
  // error and no bins.
  const HistogramFeatureSelectInfo none = search.Run(selector, 0);
  EXPECT_EQ(none.featureIndex, -1);
  EXPECT_EQ(none.error, reset.error);
  EXPECT_TRUE(none.binValues.empty());
  // Fewer than 8 bins cannot be grouped.
  HistogramFeatureSelector narrow(4);
  EXPECT_EQ(search.Run(narrow).featureIndex, -1);
}

TEST(SmileSelector, AnyWorkerCountFindsTheSameFeature) {
  Search search;
  const int32_t n = 60, features = 21;
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same samples on
  // every run and platform.
  uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 8) & 0xFFFF;
  };
  for (int32_t k = 0; k < n; ++k) search.labels.push_back(k % 3 == 0 ? 1 : -1);
  search.weights.assign(n, 1.0 / n);
  search.mask.assign(n, 1);
  search.mask[5] = 0;
  search.features.assign(features, std::vector<float>(n));
  // Values run from 0 to 96, and positives get 9 more, so the features separate only weakly and
  // their losses lie close together.
  for (auto& f : search.features)
    for (int32_t k = 0; k < n; ++k) f[size_t(k)] = float(next() % 97) + (search.labels[size_t(k)] > 0 ? 9.0f : 0.0f);

  std::vector<HistogramFeatureSelectInfo> results;
  // 21 features do not divide evenly among 8 workers, so the uneven split is covered as well.
  for (const int32_t count : {1, 8}) {
    const WorkerCountScope workers(count);
    HistogramFeatureSelector selector(32);
    EXPECT_EQ(selector.ThreadCount(), count);
    results.push_back(search.Run(selector));
    // A second search on the sleeping workers answers alike.
    EXPECT_EQ(search.Run(selector).featureIndex, results.back().featureIndex);
  }
  EXPECT_GE(results[0].featureIndex, 0);
  EXPECT_EQ(results[0].featureIndex, results[1].featureIndex);
  // Compared exactly and not with a tolerance: the split among workers must not change even the
  // last bit of the loss.
  EXPECT_EQ(results[0].error, results[1].error);
  EXPECT_EQ(results[0].binValues, results[1].binValues);
}

}  // namespace
