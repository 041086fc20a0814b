// A write to a peer that went away (the display server's socket, a pipe whose
// reader ended) raises SIGPIPE on the writing thread, and its default action
// ends the process. The script interpreter ignores the signal, but a native
// host need not: the platform's writers to such peers hold it off on their
// own thread for the scope of a `QuietPipe`, and the write answers EPIPE,
// which the caller already handles as a lost peer. Header-only, so every
// stand-in that talks to a server uses this one without a link of its own.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace vxplatform {

class QuietPipe {
 public:
  QuietPipe() {
    const sigset_t pipe = PipeSet();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    m_bBlocked = !sigismember(&before, SIGPIPE);
    if (m_bBlocked) {
      sigset_t pending;
      sigemptyset(&pending);
      m_bWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    }
  }

  // A SIGPIPE raised in the scope is taken off before the signal is let
  // through again; one that was waiting before the scope is left to the
  // thread, as it would have been without it.
  ~QuietPipe() {
    if (!m_bBlocked) return;
    const sigset_t pipe = PipeSet();
    if (!m_bWasPending) {
      const timespec now{0, 0};
      while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  }

  QuietPipe(const QuietPipe&) = delete;
  QuietPipe& operator=(const QuietPipe&) = delete;

 private:
  static sigset_t PipeSet() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    return pipe;
  }

  bool m_bBlocked = false;     // this scope blocked it (it was not before)
  bool m_bWasPending = false;  // one was waiting already when the scope began
};

}  // namespace vxplatform
