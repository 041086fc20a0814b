#include "support/KThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>

#include "support/EntryGuard.h"
#include "platform/HostInfo.h"

namespace {

constexpr unsigned long kInfinite = ULONG_MAX;

// Per carrier, like everything in this library.
std::atomic<int32_t> g_nNumOfProcessors{0};
std::atomic<uint32_t> g_timebaseNumer{0};
std::atomic<uint32_t> g_timebaseDenom{0};

// The KThread whose body runs on this thread, if any.
thread_local const KThread* t_pCurrentWorker = nullptr;
// Set when that KThread's body closed its own handle: the owner may then
// destroy the object before the body has returned.
thread_local bool t_bClosedItself = false;

int32_t HostValue(const char* name) {
  int32_t value = 0;
  return vxsys::ReadHostSetting(name, &value) ? value : 0;
}

}  // namespace

// ---- KCritSec, KAutoLock ----

namespace {

void InitRecursive(pthread_mutex_t& mutex) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

}  // namespace

KCritSec::KCritSec() { InitRecursive(m_mutex); }

KCritSec::~KCritSec() { pthread_mutex_destroy(&m_mutex); }

namespace {

// Whether a held mutex's holder is a thread of another process: in a
// forked child, a lock that a thread other than the forking one held at the
// fork has a holder that never runs here and never lets it go.
bool HeldByAnotherProcess(pthread_mutex_t& mutex) {
#if defined(__GLIBC__) && defined(__linux__)
  const int nOwner = __atomic_load_n(&mutex.__data.__owner, __ATOMIC_RELAXED);
  if (nOwner <= 0) return false;
  return syscall(SYS_tgkill, getpid(), nOwner, 0) != 0 && errno == ESRCH;
#else
  (void)mutex;
  return false;
#endif
}

}  // namespace

// A lock held at a fork by a thread the child has not is taken over at the
// child's first use: it is made anew, unlocked (what it guarded stays as
// that thread left it).
int KCritSec::Lock() {
  const int nTried = pthread_mutex_trylock(&m_mutex);
  if (nTried != EBUSY) return nTried;
  if (HeldByAnotherProcess(m_mutex)) {
    // One thread takes it over; another that found it so meanwhile finds
    // it held by that thread, of this process, and waits as for any holder.
    static std::mutex s_takeOver;
    const std::lock_guard<std::mutex> hold(s_takeOver);
    if (HeldByAnotherProcess(m_mutex)) {
      InitRecursive(m_mutex);
      return pthread_mutex_lock(&m_mutex);
    }
  }
  return pthread_mutex_lock(&m_mutex);
}

int KCritSec::Unlock() { return pthread_mutex_unlock(&m_mutex); }

// A guard made over no lock guards nothing: locking through the null
// pointer would crash the caller.
KAutoLock::KAutoLock(KCritSec* pLock) : m_pLock(pLock) {
  if (m_pLock) m_pLock->Lock();
}

KAutoLock::~KAutoLock() {
  if (m_pLock) m_pLock->Unlock();
}

// ---- KEvent ----

bool KEvent::Wait(unsigned long nMilliseconds) {
  if (nMilliseconds == kInfinite) return m_event.WaitUntil(nullptr) == 0;
  if (nMilliseconds == 0) nMilliseconds = 1;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(nMilliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(nMilliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return m_event.WaitUntil(&deadline) == 0;
}

// ---- KThread ----

KThread::KThread() : m_evRequest(true), m_evReply(false), m_nRequest(0), m_nReply(0) {}

KThread::~KThread() { Close(); }

bool KThread::Create() {
  KAutoLock hold(&m_csThread);
  if (m_pThread) return false;
  {
    KAutoLock state(&m_csWorker);
    m_bWorkerEnded = false;
    m_bAwaitingReply = false;
  }
  // A request or reply left over from the previous thread would be taken by
  // the new one as its own first round trip.
  m_evRequest.Reset();
  m_evReply.Reset();
  m_pThread = std::make_unique<pthread_t>();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
  const int rc = pthread_create(m_pThread.get(), &attr, &KThread::InitialThreadProc, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    m_pThread.reset();
    return false;
  }
  return true;
}

void KThread::Close() {
  KAutoLock hold(&m_csThread);
  if (!m_pThread) return;
  if (t_pCurrentWorker == this) {
    // The worker closing itself cannot wait for its own end.
    pthread_detach(*m_pThread);
    t_bClosedItself = true;
  } else {
    pthread_join(*m_pThread, nullptr);
  }
  m_pThread.reset();
}

bool KThread::ThreadExists() {
  KAutoLock hold(&m_csThread);
  return m_pThread != nullptr;
}

unsigned long KThread::CallWorker(unsigned long nRequest) {
  // Checked before the lock: a round trip of another caller may hold it,
  // waiting for this very thread.
  if (t_pCurrentWorker == this) return kInfinite;
  KAutoLock hold(&m_csThread);
  if (!m_pThread) return kInfinite;
  {
    // A body that has returned would never answer.
    KAutoLock state(&m_csWorker);
    if (m_bWorkerEnded) return kInfinite;
    m_nRequest = nRequest;
    m_bAwaitingReply = true;
    m_evRequest.Set();
  }
  m_evReply.Wait(kInfinite);
  return m_nReply;
}

unsigned long KThread::GetRequest() {
  m_evRequest.Wait(kInfinite);
  m_evRequest.Reset();
  return m_nRequest;
}

bool KThread::CheckRequest(unsigned long* pnRequest) {
  if (!m_evRequest.Check()) return false;
  // A worker that only asks whether a request waits passes no slot; writing
  // through it would crash the worker.
  if (pnRequest) *pnRequest = m_nRequest;
  return true;
}

void KThread::Reply(unsigned long nReply) {
  {
    KAutoLock state(&m_csWorker);
    m_bAwaitingReply = false;
  }
  m_nReply = nReply;
  m_evRequest.Reset();
  m_evReply.Set();
}

void* KThread::InitialThreadProc(void* pObject) {
  auto* self = static_cast<KThread*>(pObject);
  t_pCurrentWorker = self;
  // Nothing may escape a thread function.
  const unsigned long result = vxsupport::GuardEntry(
      __func__, vxsupport::EntryAnswers<unsigned long>{kInfinite, kInfinite},
      [&] { return self->WorkerProc(); });
  // A worker that closed itself may already have lost its object.
  if (!t_bClosedItself) self->m_fnWorkerEnded();
  return reinterpret_cast<void*>(result);
}

void KThread::m_fnWorkerEnded() {
  KAutoLock state(&m_csWorker);
  m_bWorkerEnded = true;
  if (m_bAwaitingReply) {
    m_bAwaitingReply = false;
    m_nReply = kInfinite;
    m_evRequest.Reset();
    m_evReply.Set();
  }
}

// ---- processor and timing probes ----

int GetSSEInfo() {
  static const char* const kChain[] = {
      "hw.optional.sse",   "hw.optional.sse2",   "hw.optional.sse3", "hw.optional.supplementalsse3",
      "hw.optional.sse4_1", "hw.optional.sse4_2",
  };
  int level = 0;
  for (const char* name : kChain) {
    if (HostValue(name) == 0) break;
    ++level;
  }
  return level;
}

int GetNumOfProcessors() {
  const int32_t cached = g_nNumOfProcessors.load(std::memory_order_relaxed);
  if (cached > 0) return cached;
  const int32_t n = HostValue("hw.ncpu");
  g_nNumOfProcessors.store(n, std::memory_order_relaxed);
  return n;
}

void PerfProfiler::StartCounter() { m_nStartTime = vxsys::AbsoluteTime(); }

double PerfProfiler::EndCounter() {
  const uint64_t now = vxsys::AbsoluteTime();
  if (g_timebaseDenom.load(std::memory_order_relaxed) == 0) {
    vxsys::Timebase info{};
    vxsys::GetTimebase(&info);
    g_timebaseNumer.store(info.numer, std::memory_order_relaxed);
    g_timebaseDenom.store(info.denom, std::memory_order_relaxed);
  }
  const uint64_t numer = g_timebaseNumer.load(std::memory_order_relaxed);
  const uint64_t denom = g_timebaseDenom.load(std::memory_order_relaxed);
  // A time base the host could not give has a zero denominator: dividing
  // by it would end the process.
  const uint64_t nanoseconds = denom ? (now - m_nStartTime) * numer / denom : 0;
  return static_cast<double>(nanoseconds) * 0.000001;
}
