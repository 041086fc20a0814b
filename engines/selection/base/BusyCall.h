// One call at a time on an engine object. The object's images and buffers
// belong to the call that holds its busy lock; a call arriving on another
// thread meanwhile is refused at once with E_FAIL, the engines' answer for
// a busy object, and touches nothing (no call waits, so two callers never
// wait for each other). The lock is plain: the object's own steps never
// go through a slot that takes it again.
#pragma once

#include "engutil/threads/PThreadTool.h"
#include "platform/VxBusyGuard.h"
#include "platform/VxEntryGuard.h"
#include "platform/VxResult.h"
#include "selection/base/SelectionSettings.h"

namespace VX_SELECTION_NS {

// body()'s result; what it throws ends as E_OUTOFMEMORY (std::bad_alloc)
// or E_FAIL.
template <class Body>
HRESULT GuardedCall(Body&& body) noexcept {
  return vxplatform::GuardCall(vxplatform::GuardAnswers<HRESULT>{E_OUTOFMEMORY, E_FAIL}, body);
}

// body() run as GuardedCall runs it while this call holds `busy`; E_FAIL
// without running it when another call holds it.
template <class Body>
HRESULT BusyCall(engutil::PCritSec& busy, Body&& body) noexcept {
  return GuardedCall([&]() -> HRESULT { return vxplatform::BusyCall(busy, E_FAIL, body); });
}

}  // namespace VX_SELECTION_NS
