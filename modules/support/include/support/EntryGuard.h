// The one guard for entry points from another library and for the top of
// thread functions: the body runs, and whatever it throws is caught, written
// to the debug log with the entry's name and answered with a code.
#pragma once

#include <exception>
#include <new>

#include "support/DebugLog.h"
#include "platform/VxResult.h"

namespace vxsupport {

// What an entry answers when its body throws.
template <typename R>
struct EntryAnswers {
  R outOfMemory;
  R failure;
};

// `function` is the entry's __func__; the body returns the entry's answer.
template <typename R, typename F>
R GuardEntry(const char* function, const EntryAnswers<R>& answers, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    dprintf("[%s] out of memory", function);
    return answers.outOfMemory;
  } catch (const std::exception& e) {
    dprintf("[%s] failed: %s", function, e.what());
    return answers.failure;
  } catch (...) {
    dprintf("[%s] failed", function);
    return answers.failure;
  }
}

template <typename F>
HRESULT GuardEntry(const char* function, F&& body) noexcept {
  return GuardEntry(function, EntryAnswers<HRESULT>{E_OUTOFMEMORY, E_FAIL}, body);
}

}  // namespace vxsupport
