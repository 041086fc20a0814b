// The LZ4 block form of a stored mask, apart from the script layer.
#pragma once

#include <cstdint>

namespace selkit {

// Encodes the nBytes of pMask as one block into pBlock (room for
// nCapacity bytes, LZ4_compressBound of nBytes at most needed); the
// block's length, or 0 when it cannot be made.
int EncodeMaskBlock(const unsigned char* pMask, int64_t nBytes, char* pBlock, int64_t nCapacity);

// Decodes the block of nSource bytes into the nBytes of pMask, reading and
// writing nothing outside either; true only when the block fills the mask
// exactly.
bool DecodeMaskBlock(const char* pSource, int64_t nSource, unsigned char* pMask, int64_t nBytes);

}  // namespace selkit
