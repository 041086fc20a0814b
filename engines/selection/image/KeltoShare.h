// The selection engine's input converters: the caller's KT_Image as the
// engine's 8-bit images. Formats: 0 8-bit BGR, 1 8-bit BGRA, 2 16-bit BGRA
// (two little-endian bytes per channel). 8-bit sources are used through
// headers over the caller's pixels, which must stay alive and unchanged as
// long as the header is used (releasing the header frees only the header);
// 16-bit sources are copied. The images belong to the caller, who frees
// them with qvReleaseImage.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"
#include "selection/base/SelectionSettings.h"
#include "selection/include/KeltoInterfaces.h"

namespace VX_SELECTION_NS {

// The raw time-stamp counter, after a serialising instruction (monotonic
// nanoseconds where the processor has no such counter).
void ReadTSC(uint64_t& ticks);

using engutil::QvImage;

// Format 0: a header-only 8-bit 3-channel image of the source's size (its
// pixels attached by InputKTImageToAnalysisQvImage); formats 1 and 2: a new
// 8-bit 3-channel image with its own pixels; any other format, a size
// without pixels or no memory: null.
QvImage* CreateAnalysisQvImage(const KT_Image& src);
// Fills the image CreateAnalysisQvImage made for the same source: format 0
// attaches the caller's pixels and stride, formats 1 and 2 convert to BGR.
// False for null pixels or image, another format, an image of another size
// or layout, or a stride below one row of the source (width x channels x
// bytes per channel, and never below the format's own pixel size).
bool InputKTImageToAnalysisQvImage(const KT_Image& src, QvImage* dst);
// Sets out to null, then: format 0 a 3-channel and format 1 a 4-channel
// header over the caller's pixels; format 2 a new image of the high bytes,
// 1 channel of alpha with alphaPlane, else 3 channels of BGR. False (out
// null) for a size of 0 or less, null pixels, another format, a stride as
// above too short, or an image that cannot be made.
bool InputKTImageTo8BitQvImage(const KT_Image& src, QvImage*& out, bool alphaPlane);

// Bytes of one pixel of an interleaved format (0: 3, 1: 4, 2: 8); 0 for an
// unknown one.
int64_t FormatPixelBytes(int format);

// The engines' memory rule over a picture of width x height: whether the
// caller's pixels a call reads (`callerBytes` a pixel) and the buffers it
// makes over the picture (`ownBytes` a pixel) fit the machine's memory. A
// call refuses an answer of false with E_OUTOFMEMORY before it sizes
// anything.
bool PictureFits(int64_t width, int64_t height, uint64_t callerBytes, uint64_t ownBytes);

}  // namespace VX_SELECTION_NS
