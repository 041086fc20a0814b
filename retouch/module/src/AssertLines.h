// The retouch module's "[Assert]" lines, written to standard output whether
// or not the debug log is on.
#pragma once

#include <cstdio>

#include "support/DebugLog.h"

// A null pointer that ends the call: "[Assert]FUNCTION : file: , Null
// Pointer : <name>".
#define VX_NULL_LINE(name) \
  (std::printf("[Assert]FUNCTION : %s , Null Pointer : %s\n", "file: ", name), std::fflush(stdout))

// A callee's failure: "[Assert] <call> , Error! hr=<code>".
#define VX_ASSERT_LINE(call, hr) \
  (std::printf("[Assert] %s , Error! hr=%x\n", call, static_cast<unsigned>(hr)), std::fflush(stdout))

// A converter's first step: a null parameter ends it with E_POINTER.
#define VX_CHECK_PARAMETER(p)         \
  do {                                \
    if (!(p)) {                       \
      VX_NULL_LINE("pPyoParameter"); \
      return E_POINTER;               \
    }                                 \
  } while (0)
