#include "RefusedThreads.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

namespace {

std::atomic<bool> g_refuse{false};

struct Log {
  std::mutex mutex;
  std::condition_variable entered;
  std::deque<refusedthreads::StartedThread> threads;  // a deque: entries stay put
};

// Never destroyed: threads may still end after the program's statics go.
Log& TheLog() {
  static Log* log = new Log;
  return *log;
}

struct Trampoline {
  void* (*start)(void*);
  void* arg;
  refusedthreads::StartedThread* record;
};

void* RunLogged(void* p) {
  const Trampoline t = *static_cast<Trampoline*>(p);
  delete static_cast<Trampoline*>(p);
  Log& log = TheLog();
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    t.record->bEntered = true;
  }
  log.entered.notify_all();
  void* result = t.start(t.arg);
  std::lock_guard<std::mutex> lock(log.mutex);
  t.record->bReturned = true;
  return result;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  if (g_refuse) return EAGAIN;
  Log& log = TheLog();
  // The record is made under the lock that every later write takes, and
  // its thread id written before the creator can join it.
  std::unique_lock<std::mutex> lock(log.mutex);
  log.threads.emplace_back();
  refusedthreads::StartedThread* record = &log.threads.back();
  Trampoline* t = new (std::nothrow) Trampoline{start, arg, record};
  if (!t) {
    log.threads.pop_back();
    return EAGAIN;
  }
  pthread_t id{};
  const int rc = real(&id, attr, &RunLogged, t);
  if (rc != 0) {
    delete t;
    log.threads.pop_back();
    return rc;
  }
  record->id = id;
  *thread = id;
  return 0;
}

extern "C" int pthread_join(pthread_t thread, void** result) {
  using Real = int (*)(pthread_t, void**);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_join"));
  const int rc = real(thread, result);
  if (rc != 0) return rc;
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  // Ids are reused once joined: the latest unjoined start of this id is it.
  for (auto it = log.threads.rbegin(); it != log.threads.rend(); ++it) {
    if (!it->bJoined && pthread_equal(it->id, thread)) {
      it->bJoined = true;
      break;
    }
  }
  return 0;
}

namespace refusedthreads {

Refusing::Refusing() { g_refuse = true; }
Refusing::~Refusing() { g_refuse = false; }

size_t StartedCount() {
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  return log.threads.size();
}

std::vector<StartedThread> StartedSince(size_t mark) {
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  if (mark >= log.threads.size()) return {};
  return std::vector<StartedThread>(log.threads.begin() + static_cast<std::ptrdiff_t>(mark), log.threads.end());
}

bool WaitUntilEntered(size_t mark, int seconds) {
  Log& log = TheLog();
  std::unique_lock<std::mutex> lock(log.mutex);
  return log.entered.wait_for(lock, std::chrono::seconds(seconds), [&] {
    for (size_t i = mark; i < log.threads.size(); ++i)
      if (!log.threads[i].bEntered) return false;
    return true;
  });
}

}  // namespace refusedthreads
