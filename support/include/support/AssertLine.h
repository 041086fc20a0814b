// The "[Assert]" lines of the script modules: written to standard output
// (and flushed) whether or not the debug log is on.
#pragma once

#include <cstdio>

#include "platform/VxResult.h"

// A pointer that ends the call was null: "[Assert]FUNCTION : file:  ,
// Null Pointer : <szName>", with a line end unless `bLineEnd` is false (the
// layer module's missing engine, whose line is left open).
inline void VxPrintNullPointer(const char* szName, bool bLineEnd = true) {
  std::printf("[Assert]FUNCTION : %s , Null Pointer : %s%s", "file: ", szName, bLineEnd ? "\n" : "");
  std::fflush(stdout);
}

// The same line without the newline, as the drawing plug-in and its module
// print it.
inline void VxPrintNullPointerNoNewline(const char* szName) {
  std::printf("[Assert]FUNCTION : %s , Null Pointer : %s", "file: ", szName);
  std::fflush(stdout);
}

// A call or step failed; `szCall` is its own text.
inline void VxPrintFailedCall(const char* szCall, HRESULT hr) {
  std::printf("[Assert] %s , Error! hr=%x\n", szCall, static_cast<unsigned>(hr));
  std::fflush(stdout);
}
