// One object's thread of one kind (`Kind`: the drive monitor, the content
// enumeration) that script calls on several threads start, stop and end,
// taking turns under one mutex. A thread is assigned only where none runs;
// a stopped one is moved to a list, and each is joined by the one caller
// that takes it out, after the mutex is released and with the interpreter
// lock given up (the thread may be waiting for it to deliver an event).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support/PyCallback.h"

template <class Kind>
class ThreadTurns {
 public:
  ThreadTurns() = default;
  ThreadTurns(const ThreadTurns&) = delete;
  ThreadTurns& operator=(const ThreadTurns&) = delete;

  // Guards everything below but Join, and whatever the owner keeps beside
  // the thread (a run number, a busy flag).
  std::mutex& Mutex() { return m_mutex; }

  // The caller holds the mutex in all of these.
  // Whether a thread was started and not stopped since.
  bool Running() const { return m_running.joinable(); }
  // Whether the owner's end has begun: it starts none any more.
  bool Ended() const { return m_bEnded; }
  void End() { m_bEnded = true; }
  // Starts `body` as the running thread (none runs); throws as std::thread.
  template <class Body>
  void Start(Body body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_running = std::thread([body = std::move(body), done]() mutable {
      t_inside = true;
      body();
      done->store(true);
    });
    m_runningDone = std::move(done);
  }
  // The running thread, if any, goes to the stopped ones.
  void Stop() {
    if (!m_running.joinable()) return;
    m_stopped.push_back(std::move(m_running));
    m_stoppedDone.push_back(std::move(m_runningDone));
  }
  // The stopped threads the caller is to join once it has released the
  // mutex: every one with `bAll` (the owner's end), else none on a thread
  // of this kind, of any object (two such threads, each stopping the
  // other's object from a callable, would wait for each other); the next
  // caller elsewhere takes them.
  std::vector<std::thread> Take(bool bAll) {
    std::vector<std::thread> taken;
    if (bAll || !t_inside) {
      taken.swap(m_stopped);
      m_stoppedDone.clear();
    }
    return taken;
  }
  // The stopped threads whose body has returned (joining them does not
  // wait for their work), on the same terms as Take(false).
  std::vector<std::thread> TakeFinished() {
    std::vector<std::thread> taken;
    if (t_inside) return taken;
    for (size_t i = 0; i < m_stopped.size();) {
      if (m_stoppedDone[i]->load()) {
        taken.push_back(std::move(m_stopped[i]));
        m_stopped.erase(m_stopped.begin() + static_cast<std::ptrdiff_t>(i));
        m_stoppedDone.erase(m_stoppedDone.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    return taken;
  }

  // Joins what Take gave, the mutex released.
  static void Join(std::vector<std::thread>& taken) {
    if (taken.empty()) return;
    PyAutoUnlock unlock;
    for (std::thread& thread : taken) thread.join();
    taken.clear();
  }

 private:
  std::mutex m_mutex;
  std::thread m_running;
  std::shared_ptr<std::atomic<bool>> m_runningDone;
  // Beside each stopped thread: whether its body has returned.
  std::vector<std::thread> m_stopped;
  std::vector<std::shared_ptr<std::atomic<bool>>> m_stoppedDone;
  bool m_bEnded = false;
  static inline thread_local bool t_inside = false;
};
