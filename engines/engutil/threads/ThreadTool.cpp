#include "engutil/threads/ThreadTool.h"

#include <cerrno>
#include <new>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// ---- results ----

void WorkResults::Record(int waitResult, const WorkOutcome& outcome) {
  if (waitResult == 0) return;
  m_bFailed = true;
  // Only a wait that saw the piece complete may read its record.
  if (waitResult == -1 && outcome.bAllocationFailed) m_bAllocationFailed = true;
}

bool WorkResults::Answer() const {
  if (m_bAllocationFailed) throw std::bad_alloc();
  return !m_bFailed;
}

bool ForkJoin(PThreadControlShell* shells, int32_t count) {
  for (int32_t i = 0; i < count; ++i) shells[i].SignalBegin();
  WorkResults results;
  for (int32_t i = 0; i < count; ++i) results.Record(shells[i].WaitComplete(-1), shells[i]);
  return results.Answer();
}

// ---- PThreadControl ----

RoundThread::RoundThread()
    : m_hStartEvent(CreatePEvent(false, false)),
      m_hDoneEvent(CreatePEvent(false, false)),
      m_bExit(false),
      m_hThread(),
      m_bThreadCreated(false) {}

RoundThread::~RoundThread() {
  CloseThread();
  ClosePEvent(m_hStartEvent);
  ClosePEvent(m_hDoneEvent);
}

void* RoundThread::ThreadEntry(void* param) {
  RoundThread* self = static_cast<RoundThread*>(param);
  const WorkOutcome escaped = RunHandedWork(0, [self] { self->m_pFunction(self->m_pParam); });
  if (self->m_bExit) return nullptr;  // closed: the one way the loop should end
  // The function threw out of its loop or left it unasked, maybe within a
  // round: that round, and every later one, is answered as failed by the
  // thread itself until it is closed.
  self->SetRoundOutcome(escaped.bFailed ? escaped : WorkOutcome{true, false});
  SetPEvent(self->m_hDoneEvent);
  for (;;) {
    WaitForPEvent(self->m_hStartEvent, -1);
    if (self->m_bExit) return nullptr;
    self->SetRoundOutcome(WorkOutcome{true, false});
    SetPEvent(self->m_hDoneEvent);
  }
}

int RoundThread::CreateThread_Run(PThreadFunction function, void* param) {
  CloseThread();
  // Events the constructor could not make would be waited on and set
  // through null by the thread.
  if (!m_hStartEvent || !m_hDoneEvent) return ENOMEM;
  m_bExit = false;
  m_pFunction = function;
  m_pParam = param;
  const int rc = pthread_create(&m_hThread, nullptr, &RoundThread::ThreadEntry, this);
  m_bThreadCreated = rc == 0;
  return rc;
}

void RoundThread::CloseThread() {
  if (!m_bThreadCreated) return;
  m_bExit = true;
  ResetPEvent(m_hDoneEvent);
  SetPEvent(m_hStartEvent);
  pthread_join(m_hThread, nullptr);
  m_bExit = false;
  ResetPEvent(m_hStartEvent);
  ResetPEvent(m_hDoneEvent);
  m_bThreadCreated = false;
}

void RoundThread::StartRound() {
  m_nRoundContext = GetWorkContext();
  SetPEvent(m_hStartEvent);
}

int RoundThread::WaitRound(int32_t ms) {
  // Without a thread no round can end: a wait without limit would be for
  // ever.
  if (!m_bThreadCreated) {
    SetRoundOutcome(WorkOutcome{true, false});
    return -1;
  }
  const int result = WaitForPEvent(m_hDoneEvent, ms);
  if (result != 0) return result;
  return RoundOutcome().bFailed ? -1 : 0;
}

void RoundThread::SetRoundOutcome(const WorkOutcome& outcome) {
  m_nRoundOutcome = outcome.bAllocationFailed ? 2 : outcome.bFailed ? 1 : 0;
}

WorkOutcome RoundThread::RoundOutcome() const {
  const int outcome = m_nRoundOutcome;
  return WorkOutcome{outcome != 0, outcome == 2};
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
