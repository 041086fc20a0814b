// The retouch core's event, the platform's event under the core's names.
// Unlike the module support library's event of the same name, the
// constructor's argument is the initial state, only ResetEvent clears it (a
// wait leaves it set), and Wait has no time limit. Every event of the core
// has one waiting thread at a time.
#pragma once

#include <cstdint>

#include "imaging/exec/CoreMutex.h"
#include "platform/VxEvent.h"

namespace vxretouch {

class KEvent {
 public:
  explicit KEvent(signed char bInitialState = 0) : m_event(true, bInitialState != 0) {}
  KEvent(const KEvent&) = delete;
  KEvent& operator=(const KEvent&) = delete;

  void SetEvent() { m_event.Set(); }
  void ResetEvent() { m_event.Reset(); }
  // Sleeps until the event is set; the argument is not used (no time limit).
  void Wait(uint64_t = 0) { m_event.WaitUntil(nullptr); }

 private:
  vxplatform::Event m_event;
};

}  // namespace vxretouch
