// The host's image callbacks and their context, process-wide: stored by the
// engine's exports before an analysis starts, read by the photo loading on
// the analysis threads.
//
// The plain callback is used when it is set; otherwise the Ex callback with
// the context, when both are set; otherwise nothing is asked.
#pragma once

#include <cstdint>

#include "face/include/FaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

void SetHostImageSizeCallback(SV_FuncRequestImageSizeType callback);
void SetHostImageBufferCallback(SV_FuncRequestImageBufferType callback);
void SetHostCallbackContext(void* context);
void SetHostImageSizeCallbackEx(SV_FuncRequestImageSizeExType callback);
void SetHostImageBufferCallbackEx(SV_FuncRequestImageBufferExType callback);

// Whether a size callback can be reached (plain, or Ex with a context).
bool HostCanGiveImageSize();
// The chosen size callback's answer; 0 when none can be reached.
int32_t HostRequestImageSize(const char* path, uint32_t& width, uint32_t& height);
// The chosen pixel callback's answer; 0 when none can be reached (the
// buffer is then left as it is).
int32_t HostRequestImageBuffer(const char* path, unsigned char* buffer, uint32_t width, uint32_t height,
                               uint32_t stride);

}  // namespace VX_FACE_NS
}  // namespace face
