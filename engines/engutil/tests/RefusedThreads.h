// Threads the system refuses to start, and the threads a program starts: a
// test program that links RefusedThreads.cpp puts its own pthread_create and
// pthread_join in front of the thread library's. While a Refusing lives every
// start is refused (EAGAIN); otherwise each thread started is logged, with
// whether it entered its function, returned from it and was joined, so a
// test sees the threads of code it cannot reach (a plug-in opened with
// dlopen binds to the program's pair too when the program exports them).
// Not for ThreadSanitizer programs, whose own pthread_create it would hide.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <vector>

namespace refusedthreads {

struct Refusing {
  Refusing();
  ~Refusing();
  Refusing(const Refusing&) = delete;
  Refusing& operator=(const Refusing&) = delete;
};

// One thread started through the program's pthread_create.
struct StartedThread {
  pthread_t id{};
  bool bEntered = false;   // its function was called
  bool bReturned = false;  // its function returned
  bool bJoined = false;    // a pthread_join of it succeeded
};

// How many threads were started so far: a mark for StartedSince.
size_t StartedCount();
// The threads started after `mark`, in the order of their starts.
std::vector<StartedThread> StartedSince(size_t mark);
// Waits until every thread started after `mark` has entered its function;
// false when one has not within `seconds`.
bool WaitUntilEntered(size_t mark, int seconds);

}  // namespace refusedthreads
