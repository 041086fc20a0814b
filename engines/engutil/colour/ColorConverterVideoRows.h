// The instruction-set form of the video conversions' YUY2 into BGR24 row
// step (ColorConverterVideo_AVX2.cpp), called only by ColorConverterVideo.cpp
// after its processor check.
#pragma once

#include <cstdint>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// `groups` groups of sixteen pixels (Y0 Cb Y1 Cr eight times) from `src`
// into BGR24 at `dst`: the image primitive's bytes. Writes 48 bytes a group
// and two past the last, which the caller's row must hold.
void Yuy2GroupsToBgrAvx2(const uint8_t* src, uint8_t* dst, int groups);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
