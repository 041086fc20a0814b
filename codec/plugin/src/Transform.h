// Stretching and rotation of pixel records.
#pragma once

#include "PixelLayout.h"
#include "codec/VxImageCodec.h"

namespace vxcodec {

// The pixels a record describes, checked: an address, a supported bytes per
// pixel, a positive size, a stride that holds a row (0 means packed) and a
// byte size that holds every row. False otherwise.
bool FrameOfRecord(const tagImageData& record, Frame* frame);

// Resamples all of `source` into all of `target` (same layout) with a
// quality number of tagStretchParam. 0, E_INVALIDARG or E_FAIL.
HRESULT ResizeFrame(const Frame& source, const Frame& target, int quality);

HRESULT StretchRecord(const tagImageData* source, tagImageData* target,
                      const tagStretchParam* param);
HRESULT RotateRecord(const tagImageData* source, tagImageData* target, int orientation);
HRESULT RotateRecordByAngle(const tagImageData* source, tagImageData* target, double angle);

}  // namespace vxcodec
