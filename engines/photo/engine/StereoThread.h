// The dedicated stereo worker that every engine facade runs: its control,
// whose two events are manual-reset, and its loop.
//
// States, read from the two events (the facade's operations also keep a
// source flag of their own):
//   idle      start reset, done set
//   running   start set,   done reset (or both reset while a run ends)
// A facade starts a run with ResetEvent(done) and StartRound(), and waits
// for it with WaitRound on the done event.
#pragma once

#include <new>

#include "photo/engine/StereoEvents.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class PThreadControl2 : public PThreadControl {
 public:
  // Start event manual-reset and clear, done event manual-reset and set.
  // std::bad_alloc when either event cannot be made.
  PThreadControl2() {
    CloseHandle(m_hStartEvent);
    CloseHandle(m_hDoneEvent);
    m_hStartEvent = CreateEvent(nullptr, true, false, nullptr);
    m_hDoneEvent = CreateEvent(nullptr, true, true, nullptr);
    if (!m_hStartEvent || !m_hDoneEvent) {
      CloseHandle(m_hStartEvent);
      CloseHandle(m_hDoneEvent);
      throw std::bad_alloc();
    }
  }
  ~PThreadControl2() override = default;

  // Whether a run was started and its done event not yet set.
  bool IsRunning() const { return IsSet(m_hStartEvent) || !IsSet(m_hDoneEvent); }

 private:
  static bool IsSet(PEvent* event) { return event->IsSet(); }
};

// The worker's body: one manager.StartProcess() per started run until the
// control is closed. What a run throws is kept in the round's outcome.
// After a run the start event is reset and the done event set; a close
// that came during the run set the start event once, which that reset
// clears, so the exit flag is looked at again before waiting.
template <typename Manager>
void* RunStereoThread(PThreadControl2& control, Manager& manager) {
  for (;;) {
    WaitForPEvent(control.m_hStartEvent, -1);
    if (control.m_bExit) return nullptr;
    control.ServeRound([&manager] { manager.StartProcess(); });
    ResetEvent(control.m_hStartEvent);
    SetEvent(control.m_hDoneEvent);
    if (control.m_bExit) return nullptr;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
