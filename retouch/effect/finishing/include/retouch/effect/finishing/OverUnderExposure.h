// Marks the clipped parts of a picture for display: pixels whose luminance
// is at or below the under-exposure threshold take one colour, at or above
// the over-exposure threshold another; the rest are copied.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "definitions/SettingRecords.h"
#include "platform/VxResult.h"

class COverUnderExposure {
 public:
  // The destination has the source's size and row length; it may be the
  // source itself.
  HRESULT GetOvUdExpsrImage(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                            const tagtOvUdExposureSetting& setting);
};
