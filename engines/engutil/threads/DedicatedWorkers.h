// The dedicated workers of one object (the version-4 photo engine's
// segmenter, block-parallel flow, detectors and stereo creator): made on the
// object's first Initialize and kept for its life, each parked on its start
// event between jobs.
//
// A job is handed out in one way: the owner sets its selector, then
// RunRound resets each done event and sets each start event in index order
// and waits without time-out for every done event in index order. A worker
// whose job throws still sets its done event (ServeRounds); once the last
// done event came, RunRound throws std::bad_alloc on the owner's thread when
// a job ran out of memory, and answers false when one failed otherwise.
// Destruction closes every thread before the records go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engutil/threads/ThreadTool.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

template <typename Record>
class DedicatedWorkers {
 public:
  DedicatedWorkers() = default;
  ~DedicatedWorkers() { Close(); }
  DedicatedWorkers(const DedicatedWorkers&) = delete;
  DedicatedWorkers& operator=(const DedicatedWorkers&) = delete;

  int32_t Count() const { return m_nCount; }
  Record& operator[](int32_t i) { return m_pSlots[i].record; }

  // Only while there are none: `count` records, `fill`(record, i) setting
  // each one's fields, and worker i running `serve`(record i) once a round.
  // Throws std::bad_alloc (nothing made then); a thread that cannot start
  // leaves its control without one, and every round then fails.
  template <typename Fill>
  void Make(int32_t count, Fill&& fill, std::function<void(Record&)> serve) {
    if (m_nCount != 0 || count <= 0) return;
    auto slots = std::make_unique<Slot[]>(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
      fill(slots[i].record, i);
      slots[i].serve = serve;
    }
    m_pSlots = std::move(slots);
    m_nCount = count;
    for (int32_t i = 0; i < count; ++i) m_pSlots[i].control.CreateThread_Run(&Loop, &m_pSlots[i]);
  }

  bool RunRound() {
    for (int32_t i = 0; i < m_nCount; ++i) {
      // A worker without its thread may lack its events too: its wait
      // answers the round failed.
      if (!m_pSlots[i].control.IsThreadCreated()) continue;
      ResetPEvent(m_pSlots[i].control.m_hDoneEvent);
      m_pSlots[i].control.StartRound();
    }
    WorkResults results;
    for (int32_t i = 0; i < m_nCount; ++i) {
      RoundThread& control = m_pSlots[i].control;
      // The outcome is read only once the wait saw the round end.
      const int wait = control.WaitRound(-1);
      results.Record(wait, control.RoundOutcome());
    }
    return results.Answer();
  }

  // Ends every thread, in index order; the records stay.
  void Close() {
    for (int32_t i = 0; i < m_nCount; ++i) m_pSlots[i].control.CloseThread();
  }

 private:
  struct Slot {
    Record record{};
    std::function<void(Record&)> serve;
    RoundThread control;
  };

  static void* Loop(void* slot) {
    Slot& s = *static_cast<Slot*>(slot);
    return ServeRounds(s.control, [&s] { s.serve(s.record); });
  }

  int32_t m_nCount = 0;
  std::unique_ptr<Slot[]> m_pSlots;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
