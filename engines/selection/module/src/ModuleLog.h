// The selection module's failure lines. They go to standard output whether
// or not the debug log is on; everything else the module says goes through
// dprintf (support/DebugLog.h) and appears only with the switch on.
#pragma once

#include <cstdio>

#include "platform/VxResult.h"
#include "support/AssertLine.h"
#include "support/DebugLog.h"

namespace selkit {

// A pointer that ends the call was null: "[Assert]FUNCTION : file:  ,
// Null Pointer : <szName>".
inline void PrintNullPointer(const char* szName) { VxPrintNullPointer(szName); }

// A callee failed; `szCall` is the call's own text.
inline void PrintFailedCall(const char* szCall, HRESULT hr) { VxPrintFailedCall(szCall, hr); }

// Runs `call` and, when it fails (a negative code), prints the failed-call
// line with the call's own text; gives the result either way.
#define SELKIT_CHECKED(call)                                         \
  [&]() {                                                            \
    const HRESULT hrChecked = (call);                                \
    if (hrChecked < 0) selkit::PrintFailedCall(#call, hrChecked);    \
    return hrChecked;                                                \
  }()

}  // namespace selkit
