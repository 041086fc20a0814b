// The "[Assert]" lines of the script modules: written to standard output
// (and flushed) whether or not the debug log is on.
#pragma once

#include <cstdio>

#include "platform/VxResult.h"

// A pointer that ends the call was null: "[Assert]FUNCTION : file:  ,
// Null Pointer : <szName>".
inline void VxPrintNullPointer(const char* szName) {
  std::printf("[Assert]FUNCTION : %s , Null Pointer : %s\n", "file: ", szName);
  std::fflush(stdout);
}

// A call or step failed; `szCall` is its own text.
inline void VxPrintFailedCall(const char* szCall, HRESULT hr) {
  std::printf("[Assert] %s , Error! hr=%x\n", szCall, static_cast<unsigned>(hr));
  std::fflush(stdout);
}
