// One object's thread of one kind (`Kind`: the drive monitor, the content
// enumeration) that script calls on several threads start, stop and end,
// taking turns under one mutex. A thread is assigned only where none runs;
// a stopped one is moved to a list, and each is joined by the one caller
// that takes it out, after the mutex is released and with the interpreter
// lock given up (the thread may be waiting for it to deliver an event).
#pragma once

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
    m_running = std::thread([body = std::move(body)]() mutable {
      t_inside = true;
      body();
    });
  }
  // The running thread, if any, goes to the stopped ones.
  void Stop() {
    if (m_running.joinable()) m_stopped.push_back(std::move(m_running));
  }
  // The stopped threads the caller is to join once it has released the
  // mutex: every one with `bAll` (the owner's end), else none on a thread
  // of this kind, of any object (two such threads, each stopping the
  // other's object from a callable, would wait for each other); the next
  // caller elsewhere takes them.
  std::vector<std::thread> Take(bool bAll) {
    std::vector<std::thread> taken;
    if (bAll || !t_inside) taken.swap(m_stopped);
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
  std::vector<std::thread> m_stopped;
  bool m_bEnded = false;
  static inline thread_local bool t_inside = false;
};
