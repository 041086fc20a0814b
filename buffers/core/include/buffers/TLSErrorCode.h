// The per-thread last error of a script module.
#pragma once

#include <pthread.h>

#include "buffers/VxBufferTypes.h"

// The script record of one thread's code.
struct TLSErrorCode {
  HRESULT hr;
};

#ifndef SWIG
// One cell per thread, made by the thread's first store and freed by `Free`
// (or when the thread ends). A carrier keeps one instance for the life of
// its library, created when the library is loaded.
class VxThreadLastError {
 public:
  VxThreadLastError();
  ~VxThreadLastError();
  VxThreadLastError(const VxThreadLastError&) = delete;
  VxThreadLastError& operator=(const VxThreadLastError&) = delete;

  // 0, or E_POINTER when the cell cannot be made (the module then prints
  // its "[Assert]" line).
  HRESULT Set(HRESULT hr);
  // The calling thread's code; 0 when it has none.
  HRESULT Get() const;
  // Frees the calling thread's cell.
  void Free();

 private:
  pthread_key_t m_key;
  bool m_bHasKey;
};
#endif  // SWIG
