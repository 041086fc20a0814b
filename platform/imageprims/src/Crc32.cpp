// CRC-32 over zlib: the standard polynomial, with the running value passed in
// and out so that a caller can chain it over several blocks.
#include <zlib.h>

#include "platform/ImagePrimitives.h"

extern "C" IppStatus ippsCRC32_8u(const Ipp8u* pSrc, int len, Ipp32u* pCRC32) {
  if (!pCRC32 || (!pSrc && len > 0)) return ippStsNullPtrErr;
  if (len < 0) return ippStsSizeErr;
  *pCRC32 = static_cast<Ipp32u>(crc32(*pCRC32, pSrc, static_cast<uInt>(len)));
  return ippStsNoErr;
}
