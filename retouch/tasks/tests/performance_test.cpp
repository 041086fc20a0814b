// The performance store: arming, the 64-character name field, and the one
// detection record that survives cleaning.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "retouch/tasks/RenderTimings.h"

namespace {

// Drives a store that takes records between Arm and Disarm and files them under the pair of
// numbers given to Arm. A push or a clean outside that span fails, while reading by the same pair
// still works after Disarm. Pushes may come from several threads at once.
TEST(PerformanceCenter, PushesOnlyWhileArmedAndBoundsNames) {
  CPerformanceCenter store;
  EXPECT_EQ(store.PushPerformanceData(PERF_LEVEL_TASK_APPLY, "Tone", 0.5, false), E_FAIL);
  // Starts at 99 so that the 0 must have been written by the query.
  uint32_t count = 99;
  EXPECT_EQ(store.QueryPerformanceDataSize(1, 2, count), S_OK);
  EXPECT_EQ(count, 0u);

  store.Arm(1, 2);
  // 64 characters fill the name field with no room for a terminator; one more is refused, not cut.
  const std::string exact(64, 'x');
  EXPECT_EQ(store.PushPerformanceData(PERF_LEVEL_TASK_APPLY, exact, 0.25, false), S_OK);
  EXPECT_EQ(store.PushPerformanceData(PERF_LEVEL_TASK_APPLY, exact + "y", 0.25, false), E_INVALIDARG);
  store.Disarm();
  std::vector<_PERF> records;
  store.GetPerformanceData(1, 2, records);
  ASSERT_EQ(records.size(), 1u);
  // The explicit length is needed because a full field has no terminating zero to stop at.
  EXPECT_EQ(std::string(records[0].pPerfName, 64), exact);
  EXPECT_EQ(records[0].dPerfTime, 0.25);
  EXPECT_EQ(records[0].ePerfLavel, PERF_LEVEL_TASK_APPLY);

  // No data exists for 7, 7, so the caller's three records must stay as they are.
  std::vector<_PERF> untouched(3);
  store.GetPerformanceData(7, 7, untouched);
  EXPECT_EQ(untouched.size(), 3u);
}

TEST(PerformanceCenter, CleaningKeepsTheNewestDetectionOnceKept) {
  CPerformanceCenter store;
  store.Arm(1, 1);
  store.PushPerformanceData(PERF_LEVEL_TASK_APPLY, "Tone", 1, false);
  EXPECT_EQ(store.CleanEffectPerfData(), S_OK);  // before any detection: emptied
  uint32_t count = 0;
  store.QueryPerformanceDataSize(1, 1, count);
  EXPECT_EQ(count, 0u);

  // Three records go in; cleaning drops the first detection and the apply record and leaves the
  // second detection.
  store.PushPerformanceData(PERF_LEVEL_TASK_DETECTION, "Detect Auto Tone", 1, true);
  store.PushPerformanceData(PERF_LEVEL_TASK_DETECTION, "Detect Auto WB", 2, true);
  store.PushPerformanceData(PERF_LEVEL_TASK_APPLY, "Tone", 3, false);
  EXPECT_EQ(store.CleanEffectPerfData(), S_OK);
  std::vector<_PERF> records;
  store.GetPerformanceData(1, 1, records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_STREQ(records[0].pPerfName, "Detect Auto WB");
  store.Disarm();
  EXPECT_EQ(store.CleanEffectPerfData(), E_FAIL);
}

TEST(PerformanceCenter, ConcurrentPushesAppendWholeRecords) {
  CPerformanceCenter store;
  store.Arm(3, 4);
  std::vector<std::thread> threads;
  // Eight threads of 100 pushes give 800; a lost append would show as a smaller count.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&store] {
      for (int i = 0; i < 100; ++i) store.PushPerformanceData(PERF_LEVEL_TASK_APPLY, "Block", i, false);
    });
  // Joining first makes sure that all pushes are finished before the count is read.
  for (auto& thread : threads) thread.join();
  uint32_t count = 0;
  store.QueryPerformanceDataSize(3, 4, count);
  EXPECT_EQ(count, 800u);
}

}  // namespace
