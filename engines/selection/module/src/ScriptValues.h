// What the module's operations share of script values and new buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "SelectData.h"

typedef struct _object PyObject;
class IBufferAllocator;

namespace selkit {

// Byte count w·h·b of a buffer the module is asked to make, or -1 when a
// dimension is 0 or less or the count passes 2^31 - 1 (the allocator takes
// 32-bit sizes and would be asked for a wrapped one).
int64_t CheckedBufferBytes(int nWidth, int nHeight, int nBytesPerPixel);

// The runs of a script list of 3-tuples of 16-bit integers; an item that
// does not parse stays (0, 0, 0). Interpreter lock held. False only when
// the list cannot be read or the array cannot be had.
bool ParseRuns(PyObject* pPyoLines, std::vector<tagSelectionLine>& lines);

// A new interleaved buffer from the allocator (zero-filled), or null with
// the allocator's code in hr. Sizes must have passed CheckedBufferBytes.
CQELImageBuffer* NewBuffer(IBufferAllocator* pAllocator, int nWidth, int nHeight, int nBytesPerPixel, HRESULT& hr);

// Frees an array the object owns (its bytes come from std::malloc) and
// forgets it.
void FreeArray(tagSelectData& data);
// Gives back the reference the object holds on a buffer, if any, and
// forgets the buffer.
void ReleaseHeld(CQELImageBuffer*& pBuffer);

// A built script value, or None in place of one that could not be built
// (its error cleared: operations answer failures with None, never raise).
PyObject* ValueOrNone(PyObject* pValue);

}  // namespace selkit
