// The photo engines' denoise and HDR interfaces, as the effects call them
// (the one declaration lives with the engines).
#pragma once

#include "photo/include/IDenoise.h"
#include "photo/include/IHdr.h"

// Pixel format code of every picture the effects hand over: BGRA, 16 bits
// per channel.
inline constexpr int kDenoiseFormatBGRA64 = 1;
