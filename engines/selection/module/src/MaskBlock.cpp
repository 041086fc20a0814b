/*
 * Wraps LZ4 block compression for masks, checking 64-bit sizes before they are narrowed to the
 * library's int parameters.
 */
#include "MaskBlock.h"

#include <lz4.h>

#include <climits>

namespace selkit {

int EncodeMaskBlock(const unsigned char* pMask, int64_t nBytes, char* pBlock, int64_t nCapacity) {
  if (nBytes <= 0 || nBytes > LZ4_MAX_INPUT_SIZE || nCapacity <= 0) return 0;
  const int nBlock = LZ4_compress_default(reinterpret_cast<const char*>(pMask), pBlock, int(nBytes),
                                          int(nCapacity > INT_MAX ? INT_MAX : nCapacity));
  return nBlock > 0 ? nBlock : 0;
}

bool DecodeMaskBlock(const char* pSource, int64_t nSource, unsigned char* pMask, int64_t nBytes) {
  if (nSource < 0 || nSource > INT_MAX || nBytes < 0 || nBytes > INT_MAX) return false;
  // LZ4 answers a negative number for a malformed block and a smaller count for a short one, so
  // the comparison below rejects both.
  const int nDecoded = LZ4_decompress_safe(pSource, reinterpret_cast<char*>(pMask), int(nSource), int(nBytes));
  return nDecoded == nBytes;
}

}  // namespace selkit
