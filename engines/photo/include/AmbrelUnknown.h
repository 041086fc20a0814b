// What every photo-engine interface begins with, and the plain types its
// operations share.
//
// An interface is a table of function pointers: slot 0 AddRef, slot 1
// Release, then its own operations in the order declared. Records passed by
// value and by reference are different calls at the machine level, so every
// declaration takes its records exactly as the engines do; the interface
// tests call the slots by position to hold the order. The engine object
// lives from the exported CreateInstance to DeleteInstance: AddRef and
// Release count nothing and answer 0, and no interface offers a query
// (interfaces come only from the exported QueryInterface).
#pragma once

#include <cstdint>

#include "platform/VxRect.h"
#include "platform/VxResult.h"

// The engines' IUnknown, under its own name: the retouch core has an IUnknown
// of its own with another return type, and both are seen by the effects.
class IAmbrelUnknown {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IAmbrelUnknown() = default;
};
