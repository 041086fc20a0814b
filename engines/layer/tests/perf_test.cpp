/*
 * Checks that performance records are kept per effect and can be queried, copied and cleared, and
 * that a timer measures a short sleep in seconds. A caller first queries with a null array to
 * learn the count, then passes an array with room for that many records. Clearing an effect before
 * pushing its new record is what leaves just the latest call.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <string>

#include "layer/engine/PerformanceCenter.h"

using namespace Dorvik;

namespace {

TEST(LayerPerformanceCenter, LastCallOfAnEffectIsKept) {
  CPerformanceCenter center;
  unsigned count = 99;
  EXPECT_EQ(center.QueryPerfData(EFFECT_ID_BLEND, count, nullptr), S_OK);
  EXPECT_EQ(count, 0u);

  center.CleanEffectPerfData(EFFECT_ID_BLEND);
  center.PushPerformanceData(EFFECT_ID_BLEND, PERF_LEVEL_EFFECT_APPLY, "Blend", 0.5);
  center.CleanEffectPerfData(EFFECT_ID_BLEND);
  center.PushPerformanceData(EFFECT_ID_BLEND, PERF_LEVEL_EFFECT_APPLY, "BlendWithStyle", 0.25);
  center.PushPerformanceData(EFFECT_ID_SHAPE, PERF_LEVEL_EFFECT_APPLY, "Shape", 1.0);
  EXPECT_EQ(center.QueryPerfData(EFFECT_ID_BLEND, count, nullptr), S_OK);
  ASSERT_EQ(count, 1u);
  PerfResult result[1];
  // With an array given, the count is neither updated nor used as a limit: it says 7 and one
  // record is written.
  unsigned untouched = 7;
  EXPECT_EQ(center.QueryPerfData(EFFECT_ID_BLEND, untouched, result), S_OK);
  EXPECT_EQ(untouched, 7u);
  EXPECT_STREQ(result[0].pPerfName, "BlendWithStyle");
  EXPECT_EQ(result[0].dPerfTime, 0.25);
  EXPECT_EQ(result[0].ePerfLevel, PERF_LEVEL_EFFECT_APPLY);

  std::list<PerfData> copy{PerfData{}};
  center.GetPerformanceDataByID(EFFECT_ID_FILL, copy);  // none: unchanged
  EXPECT_EQ(copy.size(), 1u);
  center.CleanAllEffectPerfData();
  center.QueryPerformanceSizeByID(EFFECT_ID_SHAPE, count);
  EXPECT_EQ(count, 0u);
}

TEST(LayerPerformanceCenter, NamesFitTheField) {
  CPerformanceCenter center;
  // 255 characters and the terminator fill 256 bytes. One character more and the name is replaced
  // whole, not cut short, while its time is kept.
  center.PushPerformanceData(EFFECT_ID_TEXT, PERF_LEVEL_EFFECT_APPLY, std::string(255, 'a'), 1);
  center.PushPerformanceData(EFFECT_ID_TEXT, PERF_LEVEL_EFFECT_APPLY, std::string(256, 'b'), 2);
  PerfResult results[2];
  unsigned count = 0;
  ASSERT_EQ(center.QueryPerfData(EFFECT_ID_TEXT, count, results), S_OK);
  EXPECT_EQ(std::string(results[0].pPerfName), std::string(255, 'a'));
  EXPECT_STREQ(results[1].pPerfName, "Unknown - Too Long");
  EXPECT_EQ(results[1].dPerfTime, 2);
}

TEST(LayerPerformanceCenter, NoRecordsWritesNothing) {
  CPerformanceCenter center;
  PerfResult result;
  // A pattern in the result shows that a query without records leaves it alone.
  std::memset(&result, 0x5A, sizeof(result));
  unsigned count = 3;
  EXPECT_EQ(center.QueryPerfData(EFFECT_ID_FILL, count, &result), S_OK);
  EXPECT_EQ(static_cast<unsigned char>(result.pPerfName[0]), 0x5A);
  EXPECT_EQ(count, 3u);
}

TEST(LayerPerformanceCenter, TimerMeasuresSeconds) {
  TimerPerformanceCounter timer;
  EXPECT_GT(timer.SecondsPerTick(), 0);
  timer.Start();
  timespec pause{0, 10 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  timer.Stop();
  // The pause is 10 ms; the lower bound allows for clock granularity, and the upper one catches a
  // wrong unit.
  EXPECT_GE(timer.ElapsedSeconds(), 0.009);
  EXPECT_LE(timer.ElapsedSeconds(), 0.1);
}

}  // namespace
