// A black-and-white helper by a luminance setting. The task list's
// black-and-white mixer belongs to the colour effects; this class only
// checks its buffers.
#pragma once

#include "definitions/ColorMixSettings.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/colour/HSVColorControl.h"

class CBlackWhite : public CBaseEffect {
 public:
  // Leaves both buffers as they are.
  HRESULT SetBlackWhite(const tagPixelBuffer& input, tagPixelBuffer& output,
                        const tagBWLuminanceSetting& setting) const;

 private:
  CHSVColorControl m_HSVColorControl;
};
