// Square erosion and dilation of 8-bit planes as every morphology step of
// the selection engine takes them. The engine's build of the library's safe
// morphology refuses a region narrower or lower than the kernel and leaves
// the destination unwritten; a caller would then go on with whatever the
// destination held. Here such a region is worked with the morphology tool's
// clipped windows (maximum or minimum over the part of the k x k window
// inside the region), which is what the replicated border gives, so the
// destination is always defined when 0 is returned.
#pragma once

#include "platform/ImagePrimitives.h"

namespace kelto {

// k x k square of ones centred on the pixel, k odd and positive; source and
// destination are distinct planes with rows of at least `roi.width` bytes. 0 on success; -1 with the
// destination unwritten for a null plane, an empty region, a bad k, or
// memory that cannot be had.
int tq_SafeDilate(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, int k);
int tq_SafeErode(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, int k);

}  // namespace kelto
