// The debugger operations every engine's form shares: the planes' release
// and the grey rendering of one plane.
#include "photo/denoise/DenoiseDebugger.h"

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

DenoiseDebugger::~DenoiseDebugger() {
  for (uint8_t*& p : m_pDifference) {
    engutil::g_memory_manager.AlignedFree(p);
    p = nullptr;
  }
}

void DenoiseDebugger::ConvertYToRGB32(const unsigned char* source, unsigned char* output, int width, int height,
                                      int sourceStride, int outputStride) {
  for (int y = 0; y < height; ++y) {
    const unsigned char* s = source + int64_t(y) * sourceStride;
    unsigned char* d = output + int64_t(y) * outputStride;
    for (int x = 0; x < width; ++x) d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = s[x];
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
