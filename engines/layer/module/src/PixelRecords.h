// The pixels behind the buffer records a script hands the module. A record
// only describes its pixels (nHeight rows nStride bytes apart from pBuffer),
// and the engine trusts it; where pBuffer is an array this module made and
// knows the length of (a FloatArray), the record is held to that length
// before the engine reads a byte.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace canvas {

// The bytes from pBuffer on that the engine may touch for the record: its
// rows, nStride bytes apart, the last one at least nWidth pixels of
// nChannelNumber samples (two bytes each at 16 bits). 0 for a record of no
// rows or no columns; -1 for rows that run backwards (a negative stride);
// the largest 64-bit value for a reach beyond it.
int64_t RecordReach(const Dorvik::BufferData& record);

// Whether the record stays within `bytes` bytes from its pBuffer.
bool RecordFits(const Dorvik::BufferData& record, int64_t bytes);

// The length in bytes of the array this module made that starts at p (a
// live FloatArray), or -1 when p starts none.
int64_t KnownPixelBytes(const void* p);

// E_INVALIDARG when a given record's pixels are an array this module knows
// and the record reaches past its end; S_OK otherwise (null records and
// pixels of other origin are left to the engine).
HRESULT CheckKnownPixels(std::initializer_list<const Dorvik::BufferData*> records);

}  // namespace canvas
