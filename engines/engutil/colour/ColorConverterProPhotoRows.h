// The instruction-set forms of the ProPhoto row conversions
// (ColorConverterProPhoto_AVX2.cpp), called only by ColorConverter.cpp after
// its processor check, and open to the tests. Eight pixels a group; the
// bytes of ColorConverter's one-pixel formulas; the tables must be filled.
#pragma once

#include <cstdint>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// `groups` groups of eight BGR24 pixels from `src` into BGRA64 (alpha
// 65535) at `dst`: reads 24 bytes and writes 64 a group.
void SRGBGroupsToProPhotoAvx2(const uint8_t* src, uint16_t* dst, int groups);
// `groups` groups of eight BGRA64 pixels from `src` into BGR24 at `dst`:
// reads 64 bytes and writes 24 a group.
void ProPhotoGroupsToSRGBAvx2(const uint16_t* src, uint8_t* dst, int groups);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
