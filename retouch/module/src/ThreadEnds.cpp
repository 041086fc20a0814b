#include "ThreadEnds.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace retouch_module {
namespace {

std::mutex& ListenersLock() {
  // Made once and never freed: it outlives every thread's end.
  static std::mutex* const s_pLock = [] {
    auto* pLock = new std::mutex();
    // A fork keeps only the thread that called it: a lock that another
    // thread held then (telling its end) starts free in the child.
    pthread_atfork(nullptr, nullptr, [] { new (&ListenersLock()) std::mutex(); });
    return pLock;
  }();
  return *s_pLock;
}

std::vector<ThreadEndListener*>& Listeners() {
  static auto* s_pListeners = new std::vector<ThreadEndListener*>();
  return *s_pListeners;
}

void TellEnd(void* pValue) {
  const uint64_t nKey = uint64_t(reinterpret_cast<uintptr_t>(pValue));
  std::lock_guard<std::mutex> lock(ListenersLock());
  for (ThreadEndListener* pListener : Listeners()) pListener->ThreadEnded(nKey);
}

// A thread key rather than a thread_local with a destructor: the module is
// a library opened at run time, and the key's destructor runs for threads
// of any origin (the interpreter's, a plug-in's pool).
struct EndKey {
  pthread_key_t key;
  bool bMade;
  EndKey() : bMade(pthread_key_create(&key, &TellEnd) == 0) {}
};

const EndKey& TheEndKey() {
  static const EndKey s_key;
  return s_key;
}

}  // namespace

uint64_t ThreadKey() {
  static std::atomic<uint64_t> s_next{1};
  thread_local const uint64_t t_key = s_next.fetch_add(1, std::memory_order_relaxed);
  return t_key;
}

void Listen(ThreadEndListener* pListener) {
  std::lock_guard<std::mutex> lock(ListenersLock());
  Listeners().push_back(pListener);
}

void StopListening(ThreadEndListener* pListener) {
  std::lock_guard<std::mutex> lock(ListenersLock());
  auto& listeners = Listeners();
  listeners.erase(std::remove(listeners.begin(), listeners.end(), pListener), listeners.end());
}

void TellThisThreadsEnd() {
  const EndKey& end = TheEndKey();
  if (end.bMade && !pthread_getspecific(end.key))
    pthread_setspecific(end.key, reinterpret_cast<void*>(uintptr_t(ThreadKey())));
}

}  // namespace retouch_module
