#include "MaskBlock.h"

#include <lz4.h>

#include <climits>

namespace selkit {

bool DecodeMaskBlock(const char* pSource, int64_t nSource, unsigned char* pMask, int64_t nBytes) {
  if (nSource < 0 || nSource > INT_MAX || nBytes < 0 || nBytes > INT_MAX) return false;
  const int nDecoded = LZ4_decompress_safe(pSource, reinterpret_cast<char*>(pMask), int(nSource), int(nBytes));
  return nDecoded == nBytes;
}

}  // namespace selkit
