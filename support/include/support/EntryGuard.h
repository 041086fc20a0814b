// The guard for entry points from another library and for the top of thread
// functions that keep a debug log: the body runs, and whatever it throws is
// caught, written to the debug log with the entry's name and answered with a
// code (the platform's guard, with the log as its hook).
#pragma once

#include <exception>
#include <new>

#include "support/DebugLog.h"
#include "platform/VxEntryGuard.h"
#include "platform/VxResult.h"

namespace vxsupport {

// What an entry answers when its body throws.
template <typename R>
using EntryAnswers = vxplatform::GuardAnswers<R>;

// `function` is the entry's __func__; the body returns the entry's answer.
template <typename R, typename F>
R GuardEntry(const char* function, const EntryAnswers<R>& answers, F&& body) noexcept {
  return vxplatform::GuardCall(answers, body, [function](const std::exception* thrown, R answer) noexcept {
    if (dynamic_cast<const std::bad_alloc*>(thrown))
      dprintf("[%s] out of memory", function);
    else if (thrown)
      dprintf("[%s] failed: %s", function, thrown->what());
    else
      dprintf("[%s] failed", function);
    return answer;
  });
}

template <typename F>
HRESULT GuardEntry(const char* function, F&& body) noexcept {
  return GuardEntry(function, EntryAnswers<HRESULT>{E_OUTOFMEMORY, E_FAIL}, body);
}

}  // namespace vxsupport
