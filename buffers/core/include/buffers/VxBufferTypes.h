// Scalar types and result codes the buffer classes are declared with.
#pragma once

#include <cstdint>

#include "definitions/VxBaseTypes.h"  // BYTE, WCHAR

// The interface's own spelling of a 32-bit count (the same type as glibc's).
typedef unsigned int uint;

#include "platform/VxResult.h"

#include "buffers/BufferAllocateType.h"
