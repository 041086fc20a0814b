/*
 * Keeps timing records in lists keyed by effect, and turns clock ticks into seconds. Pushed
 * records pile up until a clean call drops them, and readers get copies. QueryPerfData is meant to
 * be called twice, first with null results for the count, then with an array of at least that many
 * entries and no push in between. The timer does not touch the lists: its constructor works out
 * the scale that ElapsedSeconds later applies.
 */
#include "layer/engine/PerformanceCenter.h"

#include <cstdio>

#include "platform/HostInfo.h"
#include "layer/base/DorvikDebug.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

HRESULT CPerformanceCenter::PushPerformanceData(uint32_t effect, uint32_t level,
                                                const std::string& name, double seconds) {
  // The index creates the effect's list on its first record.
  m_data[effect].push_back(PerfData{effect, level, name, seconds});
  return S_OK;
}

HRESULT CPerformanceCenter::CleanEffectPerfData(uint32_t effect) {
  auto it = m_data.find(effect);
  if (it != m_data.end()) it->second.clear();
  return S_OK;
}

HRESULT CPerformanceCenter::CleanAllEffectPerfData() {
  m_data.clear();
  return S_OK;
}

HRESULT CPerformanceCenter::GetPerformanceDataByID(uint32_t effect,
                                                   std::list<PerfData>& out) const {
  auto it = m_data.find(effect);
  // With no entry, out keeps its old contents; QueryPerfData passes a fresh list, so it then
  // copies nothing.
  if (it != m_data.end()) out = it->second;
  return S_OK;
}

HRESULT CPerformanceCenter::QueryPerformanceSizeByID(uint32_t effect, unsigned& count) const {
  auto it = m_data.find(effect);
  count = it == m_data.end() ? 0 : static_cast<unsigned>(it->second.size());
  return S_OK;
}

HRESULT CPerformanceCenter::QueryPerfData(EFFECT_ID effect, unsigned& count,
                                          PerfResult* results) const {
  if (!results) return QueryPerformanceSizeByID(static_cast<uint32_t>(effect), count);
  std::list<PerfData> records;
  GetPerformanceDataByID(static_cast<uint32_t>(effect), records);
  size_t i = 0;
  for (const PerfData& record : records) {
    PerfResult& out = results[i++];
    out.ePerfLevel = static_cast<PERF_LEVEL>(record.level);
    const char* name =
        record.name.size() >= sizeof(out.pPerfName) ? "Unknown - Too Long" : record.name.c_str();
    const int written = snprintf(out.pPerfName, sizeof(out.pPerfName), "%s", name);
    if (written < 0) {
      DebugMsg("Fail to fill performance data Err(%d)", written);
      return E_FAIL;
    }
    out.dPerfTime = record.seconds;
  }
  return S_OK;
}

TimerPerformanceCounter::TimerPerformanceCounter() {
  vxsys::Timebase base{1, 1};
  vxsys::GetTimebase(&base);
  // A zero denominator would break the division below, so a tick then counts as one nanosecond.
  if (base.denom == 0) base = {1, 1};
  m_numer = base.numer;
  m_denom = base.denom;
  // A timebase of 125/3 gives about 41.67e-9 seconds a tick.
  m_secondsPerTick = m_numer * 1e-9 / m_denom;
}

void TimerPerformanceCounter::Start() { m_start = vxsys::AbsoluteTime(); }
void TimerPerformanceCounter::Stop() { m_end = vxsys::AbsoluteTime(); }

double TimerPerformanceCounter::ElapsedSeconds() const {
  // The ticks are unsigned, so Stop must follow Start or the difference wraps to a huge time.
  return static_cast<double>(m_end - m_start) * m_secondsPerTick;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
