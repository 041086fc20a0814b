// Timing records of a render. Kept apart from the task headers: the
// performance store's record type and the setting records' one share a name.
#pragma once

#include <string>

// Seconds of the monotonic clock.
double PipelineNow();
// Records one timing with the module-wide performance store.
void PushPipelinePerf(int nLevel, const std::string& label, double dSeconds);
