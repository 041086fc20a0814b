#include "photo/denoise/DenoiseDebugger.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "photo/denoise/DenoiseDifference.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void DenoiseDebugger::Initialize(int width, int height, int stride, RECT region) {
  m_nWidth = width;
  m_nHeight = height;
  m_nStride = stride;
  m_region = region;
  const uint64_t bytes = uint64_t(std::max(stride, 0)) * uint64_t(std::max(height, 0));
  for (uint8_t*& p : m_pDifference) {
    engutil::g_memory_manager.AlignedFree(p);
    p = nullptr;
    p = static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(std::max<uint64_t>(bytes, 1), 32));
    if (!p) throw std::bad_alloc();
  }
}

void DenoiseDebugger::Initialize(int width, int height, int stride) {
  Initialize(width, height, stride, RECT{0, 0, width, height});
}

void DenoiseDebugger::ProcessImage(const DenoiseImageDebug& before, const DenoiseImageDebug& after, int scale) {
  for (int k = 0; k < 3; ++k) {
    // A plane the caller did not give (or the debugger could not make) would
    // be read or written through null.
    if (!m_pDifference[k] || !before.plane[k] || !after.plane[k]) continue;
    GetDifference(m_pDifference[k], before.plane[k], after.plane[k], m_nWidth, m_nHeight, m_nStride, false, scale);
  }
}

void DenoiseDebugger::GetDifference(unsigned char* output, const unsigned char* first, const unsigned char* second,
                                    int width, int height, int stride, bool signedForm, int scale) {
  DifferenceRows(output, first, second, width, height, stride, signedForm, scale);
}

void DenoiseDebugger::GetDenoiseDebugImage(DenoiseImage& output, const DenoiseImageDebug& before,
                                           const DenoiseImageDebug& after, DenoiseDebugImage kind) const {
  for (int k = 0; k < 3; ++k)
    if (!before.plane[k] || !after.plane[k]) return;
  const RECT& r = m_region;
  if (!output.buffer || output.start_x > r.left || output.start_y > r.top || output.width < r.right ||
      output.height < r.bottom)
    return;
  // The output's own start is where it begins: a negative one would put the
  // region's pixels before the output rows. The region's size is read from
  // the planes' start, so it must fit in them.
  if (output.start_x < 0 || output.start_y < 0 || r.left < 0 || r.top < 0 || r.right <= r.left ||
      r.bottom <= r.top || r.right - r.left > m_nWidth || r.bottom - r.top > m_nHeight)
    return;
  const int32_t k = int32_t(kind);
  if (k < 0 || k >= kKindCount) return;
  const uint8_t* plane = k < 3 ? before.plane[k] : k < 6 ? after.plane[k - 3] : m_pDifference[k - 6];
  if (!plane) return;
  unsigned char* corner = output.buffer + (int64_t(r.left) - output.start_x) * 4 +
                          (int64_t(r.top) - output.start_y) * int64_t(output.stride);
  ConvertYToRGB32(plane, corner, int(r.right - r.left), int(r.bottom - r.top), m_nStride, output.stride);
}

void DenoiseDebugger::GetDenoiseHistogram(float* histogram, TqRect region, const DenoiseImageDebug& before,
                                          const DenoiseImageDebug& after) {
  // A missing histogram or luma plane would be written or read through null.
  if (!histogram) return;
  std::fill(histogram, histogram + 256, 0.0f);
  if (region.nLeft < 0 || region.nTop < 0 || region.nBottom > before.height || region.nRight > before.width) return;
  if (!before.plane[0] || !after.plane[0]) return;
  ChangeHistogram(histogram, region.nLeft, region.nTop, region.nRight, region.nBottom, before.plane[0], after.plane[0],
                  before.stride);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
