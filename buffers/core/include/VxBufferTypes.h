// Scalar types and result codes the buffer classes are declared with.
#pragma once

#include <cstdint>

#include "VxBaseTypes.h"  // BYTE, WCHAR

// The interface's own spelling of a 32-bit count (the same type as glibc's).
typedef unsigned int uint;

#ifndef VX_HRESULT_DEFINED
#define VX_HRESULT_DEFINED
typedef int32_t HRESULT;
#endif
#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80000008)
#endif
#ifndef E_POINTER
#define E_POINTER ((HRESULT)0x80004003)
#endif

#include "BufferAllocateType.h"
