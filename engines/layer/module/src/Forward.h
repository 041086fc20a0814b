// How every method of the layer object reaches the engine: one call on an
// interface that may be missing, with the interpreter lock given up only for
// the duration of that call when the method says so.
#pragma once

#include <initializer_list>
#include <utility>

#include "PixelRecords.h"
#include "support/PyCallback.h"

namespace canvas {

// The methods' lock column: the lock given up around the engine call, or kept.
constexpr bool kReleased = true;
constexpr bool kHeld = false;

// A null interface answers `fail` (E_FAIL, None, false, 0, as the method
// says) without calling. Otherwise `call(pInterface)` runs, inside a
// PyAutoUnlock scope exactly around it when `bReleased`, and its answer is
// returned unchanged. Script values are read before and built after.
template <class Interface, class Result, class Call>
Result Forward(Interface* pInterface, Result fail, bool bReleased, Call&& call) {
  if (!pInterface) return fail;
  if (bReleased) {
    PyAutoUnlock unlock;
    return std::forward<Call>(call)(pInterface);
  }
  return std::forward<Call>(call)(pInterface);
}

// Forward for a call on buffer records: a null interface answers E_FAIL;
// then records that reach past an array this module knows are refused
// (CheckKnownPixels) before the engine sees them.
template <class Interface, class Call>
HRESULT ForwardPixels(Interface* pInterface, bool bReleased,
                      std::initializer_list<const Dorvik::BufferData*> records, Call&& call) {
  if (!pInterface) return E_FAIL;
  const HRESULT hr = CheckKnownPixels(records);
  if (hr < 0) return hr;
  return Forward(pInterface, E_FAIL, bReleased, std::forward<Call>(call));
}

}  // namespace canvas
