// The block component modes over arrays, compiled for SSE4.1: call only
// after vxsys::CpuAllows(kSSE41). Pixels are 3 bytes, B, G, R.
#pragma once

#include <cstddef>
#include <cstdint>

namespace componentprobe {

// f = the mode's block colour of s over d for count pixels (a multiple of
// 8); false for a mode that is not a component mode.
bool BlockColours(int mode, const uint8_t* s, const uint8_t* d, size_t count, uint8_t* f);

// Luminance, chroma and hue of 8 pixels in the block arithmetic.
void BlockOperations(const uint8_t* px, int* luminance, int* chroma, int* hue);

}  // namespace componentprobe
