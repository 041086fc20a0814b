#include "FailingNew.h"

#include <cstdlib>
#include <new>

namespace failnew {
namespace {

thread_local int t_left = -1;  // calls before the failing one; -1: none fails
thread_local bool t_failed = false;

bool TakeCall() {
  if (t_left < 0) return false;
  if (t_left-- == 0) {
    t_failed = true;
    return true;
  }
  return false;
}

}  // namespace

void FailAfter(int calls) {
  t_failed = false;
  t_left = calls;
}
void FailNone() { t_left = -1; }
bool Failed() { return t_failed; }

}  // namespace failnew

// Replaced over malloc and free as one family (the compiler, seeing
// allocations inlined from the library end in free, cannot tell that they
// pair).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (failnew::TakeCall()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return ::operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
