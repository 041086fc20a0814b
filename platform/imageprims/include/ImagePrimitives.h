// Image and signal primitives used across the system. One library serves
// every deliverable; the call shapes are the ones the callers were written for.
#pragma once

#include <cstdint>

extern "C" {

typedef int IppStatus;
enum { ippStsNoErr = 0 };

// Chooses the best code path for this processor. Dispatch here happens per
// call, inside OpenCV and the compiler's own multiversioning, so there is
// nothing to choose up front.
IppStatus ippInit(void);

}  // extern "C"
