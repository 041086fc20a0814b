// The one guard of every entry from another library and of every thread
// function's top: the body runs, and whatever it throws is caught and
// answered with a value of the entry's own kind (a result code, a status),
// so that nothing is thrown across the boundary. Header-only: every layer
// may use it without a link of its own.
#pragma once

#include <exception>
#include <new>

namespace vxplatform {

// What an entry answers when its body throws: `outOfMemory` for a failed
// allocation, `failure` for anything else.
template <typename R>
struct GuardAnswers {
  R outOfMemory;
  R failure;
};

// Stands for "no hook": the answer stays as chosen.
struct KeepGuardAnswer {
  template <typename R>
  R operator()(const std::exception*, R answer) const noexcept {
    return answer;
  }
};

// `body()` returns the entry's answer. When it throws, `hook(thrown, answer)`
// is told what was thrown (null for a throw of no std::exception kind) and
// the answer chosen by kind; what it returns is the entry's answer, so it may
// log and may refine the answer (a library's own exception that reports an
// allocation failure, say). The hook runs inside the handler and must not
// throw.
template <typename R, typename Body, typename Hook = KeepGuardAnswer>
R GuardCall(const GuardAnswers<R>& answers, Body&& body, Hook&& hook = Hook()) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc& e) {
    return hook(static_cast<const std::exception*>(&e), answers.outOfMemory);
  } catch (const std::exception& e) {
    return hook(&e, answers.failure);
  } catch (...) {
    return hook(static_cast<const std::exception*>(nullptr), answers.failure);
  }
}

}  // namespace vxplatform
