#include "photo/frame/ThreadTool.h"

#include <cerrno>
#include <new>

namespace photo {
inline namespace VX_PHOTO_NS {

// ---- events ----

PEvent* CreateEvent(void* attributes, bool manualReset, bool initialState, void* name) {
  return engutil::CreatePEvent(manualReset, initialState);
}

void CloseHandle(PEvent* event) { engutil::ClosePEvent(event); }
void SetEvent(PEvent* event) { engutil::SetPEvent(event); }
void ResetEvent(PEvent* event) { engutil::ResetPEvent(event); }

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

PThreadControl::PThreadControl()
    : m_hStartEvent(CreateEvent(nullptr, false, false, nullptr)),
      m_hDoneEvent(CreateEvent(nullptr, false, false, nullptr)),
      m_bExit(false),
      m_hThread(),
      m_bThreadCreated(false) {}

PThreadControl::~PThreadControl() {
  CloseThread();
  CloseHandle(m_hStartEvent);
  CloseHandle(m_hDoneEvent);
}

void* PThreadControl::ThreadEntry(void* param) {
  PThreadControl* self = static_cast<PThreadControl*>(param);
  const WorkOutcome escaped = engutil::RunHandedWork(0, [self] { self->m_pFunction(self->m_pParam); });
  if (self->m_bExit) return nullptr;  // closed: the one way the loop should end
  // The function threw out of its loop or left it unasked, maybe within a
  // round: that round, and every later one, is answered as failed by the
  // thread itself until it is closed.
  self->SetRoundOutcome(escaped.bFailed ? escaped : WorkOutcome{true, false});
  SetEvent(self->m_hDoneEvent);
  for (;;) {
    WaitForPEvent(self->m_hStartEvent, -1);
    if (self->m_bExit) return nullptr;
    self->SetRoundOutcome(WorkOutcome{true, false});
    SetEvent(self->m_hDoneEvent);
  }
}

int PThreadControl::CreateThread_Run(PThreadFunction function, void* param) {
  CloseThread();
  if (!m_hStartEvent || !m_hDoneEvent) return ENOMEM;  // the thread would wait on nothing
  m_bExit = false;
  m_pFunction = function;
  m_pParam = param;
  const int rc = pthread_create(&m_hThread, nullptr, &PThreadControl::ThreadEntry, this);
  m_bThreadCreated = rc == 0;
  return rc;
}

void PThreadControl::CloseThread() {
  if (!m_bThreadCreated) return;
  m_bExit = true;
  ResetEvent(m_hDoneEvent);
  SetEvent(m_hStartEvent);
  pthread_join(m_hThread, nullptr);
  m_bExit = false;
  ResetEvent(m_hStartEvent);
  ResetEvent(m_hDoneEvent);
  m_bThreadCreated = false;
}

void PThreadControl::StartRound() {
  m_nRoundContext = engutil::GetWorkContext();
  SetEvent(m_hStartEvent);
}

int PThreadControl::WaitRound(int32_t ms) {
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

void PThreadControl::SetRoundOutcome(const WorkOutcome& outcome) {
  m_nRoundOutcome = outcome.bAllocationFailed ? 2 : outcome.bFailed ? 1 : 0;
}

WorkOutcome PThreadControl::RoundOutcome() const {
  const int outcome = m_nRoundOutcome;
  return WorkOutcome{outcome != 0, outcome == 2};
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
