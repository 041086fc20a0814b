#include "RefusedThreads.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<bool> g_refuse{false};
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  if (g_refuse) return EAGAIN;
  return real(thread, attr, start, arg);
}

namespace refusedthreads {

Refusing::Refusing() { g_refuse = true; }
Refusing::~Refusing() { g_refuse = false; }

}  // namespace refusedthreads
