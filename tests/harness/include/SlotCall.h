// Calls an interface's operation by its position in the table, as a caller
// across the module boundary does: a plain function pointer taking the
// object's address first, records by value as copies, references as
// addresses.
#pragma once

#include "platform/VxResult.h"

template <class Interface>
void* const* TableOf(Interface* object) {
  return *reinterpret_cast<void* const* const*>(object);
}

// Calls slot `slot` of `object`'s table as `Result (*)(void*, Args...)`.
template <class Result = HRESULT, class Interface, class... Args>
Result CallSlot(Interface* object, int slot, Args... args) {
  using Fn = Result (*)(void*, Args...);
  return reinterpret_cast<Fn>(TableOf(object)[slot])(object, args...);
}
