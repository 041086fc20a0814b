// The image's drawn vignette shape, shared by the internal vignette-mask
// task (which draws it) and the vignette task (which reads it per block).
#pragma once

#include <memory>

#include "definitions/BufferDescriptors.h"
#include "retouch/effect/vignette/VignetteSetting.h"

struct VignetteMaskData {
  tagBufferData vignetteGDIMask;
  std::unique_ptr<BYTE[]> pixels;  // vignetteGDIMask's memory
  int nImgWidth = 0;
  int nImgHeight = 0;
  CVignetteSetting vignetteSetting;  // the values the shape was drawn for
  bool bDrawn = false;               // false until a draw succeeded
};
