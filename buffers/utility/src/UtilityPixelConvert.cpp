/*
 * Reorders channels of interleaved pixels in place and moves samples between interleaved rows and
 * separate planes. The work is handed out in row bands, and a band touches only its own rows. A
 * sample is one byte for 3 and 4 bytes per pixel and two bytes for 6 and 8.
 */
#include "buffers/UtilityPixelConvert.h"

#include <cstring>

#include "pixels/RowBands.h"

namespace vxbu {
namespace {

template <typename Sample>
void SwapChannels02(const PixelView& v) {
  vxpx::ForEachRowBand(v.height, v.width * v.bpp, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* row = v.Row(y);
      for (int64_t x = 0; x < v.width; ++x) {
        Sample a, b;
        uint8_t* p = row + x * v.bpp;
        // The third sample starts two samples in: byte 2 for 8-bit pixels, byte 4 for 16-bit ones.
        // memcpy keeps this valid for rows not aligned for Sample.
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + 2 * sizeof(Sample), sizeof b);
        std::memcpy(p, &b, sizeof b);
        std::memcpy(p + 2 * sizeof(Sample), &a, sizeof a);
      }
    }
  });
}

// Moves samples between interleaved rows and planes; `toPlanes` picks the
// direction.
bool MovePlanes(const PixelView& v, uint8_t* const* planes, bool toPlanes) {
  if (!planes || (v.bpp != 3 && v.bpp != 4 && v.bpp != 6 && v.bpp != 8)) return false;
  const int sample = v.bpp >= 6 ? 2 : 1;
  const int channels = v.bpp / sample;
  for (int c = 0; c < channels; ++c)
    if (!planes[c]) return false;
  vxpx::ForEachRowBand(v.height, v.width * v.bpp, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* row = v.Row(y);
      for (int c = 0; c < channels; ++c) {
        // Planes have no row padding: at width 5 with 16-bit samples, row 1 starts at byte 10.
        uint8_t* plane = planes[c] + y * v.width * sample;
        for (int64_t x = 0; x < v.width; ++x) {
          uint8_t* interleaved = row + x * v.bpp + c * sample;
          if (toPlanes)
            std::memcpy(plane + x * sample, interleaved, size_t(sample));
          else
            std::memcpy(interleaved, plane + x * sample, size_t(sample));
        }
      }
    }
  });
  return true;
}

}  // namespace

bool SwapRedBlue(const PixelView& view) {
  // An empty view needs no pixel memory, but it still needs a bpp handled below.
  if (!view.HasPixels() && !view.Empty()) return false;
  switch (view.bpp) {
    case 3:
    case 4: SwapChannels02<uint8_t>(view); return true;
    case 6:
    case 8: SwapChannels02<uint16_t>(view); return true;
    default: return false;
  }
}

bool SplitPlanes(const PixelView& src, uint8_t* const* planes) { return MovePlanes(src, planes, true); }
bool JoinPlanes(uint8_t* const* planes, const PixelView& dst) { return MovePlanes(dst, planes, false); }

}  // namespace vxbu
