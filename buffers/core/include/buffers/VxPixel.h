// One RGB pixel of 16-bit channel values (0..65535) held in 32-bit fields:
// the triple a colour transform takes and gives beside its two profiles.
#pragma once

#include <cstdint>

struct VxPixel {
  uint32_t nRed = 0;
  uint32_t nGreen = 0;
  uint32_t nBlue = 0;
};
