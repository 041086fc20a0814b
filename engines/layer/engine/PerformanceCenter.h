// The engine's timing records: one list per effect, holding the record of
// the last timed call of that effect, and the timer of one timed call. Used
// only from the thread that calls the engine, so there is no lock.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

struct PerfData {
  uint32_t effect = 0;
  uint32_t level = 0;
  std::string name;
  double seconds = 0;
};

class CPerformanceCenter {
 public:
  virtual ~CPerformanceCenter() = default;

  HRESULT PushPerformanceData(uint32_t effect, uint32_t level, const std::string& name,
                              double seconds);
  HRESULT CleanEffectPerfData(uint32_t effect);
  HRESULT CleanAllEffectPerfData();
  // Replaces `out` by a copy of the effect's list; unchanged when it has none.
  HRESULT GetPerformanceDataByID(uint32_t effect, std::list<PerfData>& out) const;
  HRESULT QueryPerformanceSizeByID(uint32_t effect, unsigned& count) const;

  // The engine's QueryPerfData: with `results` null, `count` becomes the
  // number of records; otherwise the records are copied into `results` (as
  // many as there are; `count` is neither read nor written), each name
  // formatted into the 256-byte field, names of 256 characters or more as
  // "Unknown - Too Long". E_FAIL after a debug line when a name cannot be
  // formatted; the entries before it stay filled.
  HRESULT QueryPerfData(EFFECT_ID effect, unsigned& count, PerfResult* results) const;

 private:
  std::map<uint32_t, std::list<PerfData>> m_data;
};

// The timer of one timed call: ticks of the system's monotonic clock.
class TimerPerformanceCounter {
 public:
  TimerPerformanceCounter();
  void Start();
  void Stop();
  // (end - start) x seconds per tick.
  double ElapsedSeconds() const;
  double SecondsPerTick() const { return m_secondsPerTick; }

 private:
  uint64_t m_start = 0;
  uint64_t m_end = 0;
  uint32_t m_numer = 1;
  uint32_t m_denom = 1;
  double m_secondsPerTick = 1e-9;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
