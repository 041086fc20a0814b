// Per-thread state that an object keeps on behalf of the threads calling it
// (each thread's last output) has to go when the thread does: a front end's
// pool of short-lived workers would otherwise leave one entry per worker it
// ever ran. Objects that keep such state listen here for thread ends.
#pragma once

#include <cstdint>

namespace retouch_module {

// A number per thread, never reused (thread identifiers are).
uint64_t ThreadKey();

class ThreadEndListener {
 public:
  // Runs on the ending thread, after its thread_locals have gone, with the
  // listeners' list locked: it may not listen or stop listening itself.
  virtual void ThreadEnded(uint64_t nKey) = 0;

 protected:
  ~ThreadEndListener() = default;
};

// A listener is told of the end of each thread that called TellThisThreadsEnd,
// from its Listen to its StopListening; StopListening waits for a telling
// that runs on another thread, so the listener may go once it returns.
void Listen(ThreadEndListener* pListener);
void StopListening(ThreadEndListener* pListener);

// The listeners are told when the calling thread ends (once, however often
// this is called). A thread that never ends (the main thread, which ends
// with the process) tells nobody.
void TellThisThreadsEnd();

}  // namespace retouch_module
