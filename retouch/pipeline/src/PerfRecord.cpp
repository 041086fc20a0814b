/*
 * Reads the monotonic clock as seconds and passes measured durations to the performance store,
 * doing nothing when there is no store.
 */
#include "PerfRecord.h"

#include <time.h>

#include "retouch/tasks/RenderTimings.h"

double PipelineNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void PushPipelinePerf(int nLevel, const std::string& label, double dSeconds) {
  if (g_PerformanceCenterPtr)
    g_PerformanceCenterPtr->PushPerformanceData(static_cast<PerfDataLevel>(nLevel), label, dSeconds, false);
}
