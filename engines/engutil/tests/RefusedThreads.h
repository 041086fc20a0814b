// Threads the system refuses to start: a test program that links
// RefusedThreads.cpp puts its own pthread_create in front of the thread
// library's, refusing every start (EAGAIN) while a Refusing lives.
// Not for ThreadSanitizer programs, whose own pthread_create it would hide.
#pragma once

namespace refusedthreads {

struct Refusing {
  Refusing();
  ~Refusing();
  Refusing(const Refusing&) = delete;
  Refusing& operator=(const Refusing&) = delete;
};

}  // namespace refusedthreads
