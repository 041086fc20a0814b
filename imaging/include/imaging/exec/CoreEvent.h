// The retouch core's event. Unlike the module support library's event of the
// same name, the constructor's argument is the initial state, only
// ResetEvent clears it (a wait leaves it set), and Wait has no time limit.
// Every event of the core has one waiting thread at a time.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "imaging/exec/CoreMutex.h"

namespace vxretouch {

class KEvent {
 public:
  explicit KEvent(signed char bInitialState = 0);
  ~KEvent();
  KEvent(const KEvent&) = delete;
  KEvent& operator=(const KEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Sleeps until the event is set; the argument is not used (no time limit).
  void Wait(uint64_t ullMilliseconds = 0);

 private:
  signed char m_bSignaled;
  CRecursiveMutex m_mutex;
  pthread_cond_t m_cond;
};

}  // namespace vxretouch
