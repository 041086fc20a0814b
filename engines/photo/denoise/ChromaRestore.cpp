#include "photo/denoise/ChromaRestore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "photo/denoise/FilterUtility.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Every strength from 1 to 255 and every blend weight from 0 to 1 keeps the
// results inside 16 bits. One outside them (strength 0 gives a factor of
// -129) can pass the range; it is held at the range's end, where its low
// 16 bits would flip its sign.
inline int16_t Saturate(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

int Nearest(float x) { return int(std::nearbyint(x)); }

// output = f(difference sample, row, column) over the plane, row by row;
// each row is read before it is written, so output may be the difference.
template <class F>
void MapPlane(const int16_t* difference, int16_t* output, int width, int height, int stride, F f) {
  for (int64_t y = 0; y < height; ++y) {
    const int16_t* d = difference + y * stride;
    int16_t* o = output + y * stride;
    for (int x = 0; x < width; ++x) o[x] = Saturate(f(int32_t(d[x]), y, x));
  }
}

}  // namespace

int ChromaRestore::StrengthFactor(int strength) { return Nearest(float(strength - 128) / 127.0f * 128.0f); }

void ChromaRestore::ProcessResizeDifference(const int16_t* difference, int16_t* output, int width, int height,
                                            int stride, ResizeDiffRestoreMethod method, int strength,
                                            const uint8_t* edgeMap) {
  switch (method) {
    case RESIZE_DIFF_RESTORE_ORIGINAL_BLEND:
      RestoreByOriginalBlend(difference, output, width, height, stride, strength);
      return;
    case RESIZE_DIFF_RESTORE_MEDIAN_BLEND:
      RestoreByMedianBlend(difference, output, width, height, stride, strength);
      return;
    case RESIZE_DIFF_RESTORE_STRENGTH_ADAPTIVE:
      RestoreByStrengthAdaptive(difference, output, width, height, stride, strength);
      return;
    case RESIZE_DIFF_RESTORE_EDGE_ADAPTIVE:
      RestoreByEdgeAdaptive(difference, edgeMap, output, width, height, stride, strength);
      return;
    case RESIZE_DIFF_RESTORE_NONE:
      return;
  }
}

void ChromaRestore::RestoreByOriginalBlend(const int16_t* difference, int16_t* output, int width, int height,
                                           int stride, int strength) {
  const int32_t k = StrengthFactor(std::max(strength, 128));
  MapPlane(difference, output, width, height, stride, [k](int32_t d, int64_t, int) { return (k * d) >> 7; });
}

void ChromaRestore::RestoreByMedianBlend(const int16_t* difference, int16_t* output, int width, int height,
                                         int stride, int strength) {
  // An empty plane has no median to take: its padded copy would have no
  // edge sample to repeat.
  if (width <= 0 || height <= 0) return;
  int16_t* median = nullptr;
  engutil::AutoAlignedMallocByManager<int16_t> hold(median, uint64_t(height) * uint64_t(stride));
  MedianFilterImage(difference, median, width, height, stride);
  const int32_t s = strength;
  const int32_t k = StrengthFactor(strength);
  const auto m = [&](int64_t y, int x) { return int32_t(median[y * stride + x]); };
  if (s == 128)
    MapPlane(difference, output, width, height, stride, [&](int32_t, int64_t y, int x) { return m(y, x); });
  else if (s < 128)
    MapPlane(difference, output, width, height, stride, [&](int32_t, int64_t y, int x) { return (s * m(y, x)) >> 7; });
  else
    MapPlane(difference, output, width, height, stride,
             [&](int32_t d, int64_t y, int x) { return ((128 - k) * m(y, x) + k * d + 64) >> 7; });
}

void ChromaRestore::RestoreByStrengthAdaptive(const int16_t* difference, int16_t* output, int width, int height,
                                              int stride, int strength) {
  const int32_t k = StrengthFactor(strength);
  MapPlane(difference, output, width, height, stride, [k](int32_t d, int64_t, int) {
    const int32_t w = (std::min(std::abs(d), 512) * 256) / 512;
    return (k * ((d * w) >> 8) + 64) >> 7;
  });
}

void ChromaRestore::RestoreByEdgeAdaptive(const int16_t* difference, const uint8_t* edgeMap, int16_t* output,
                                          int width, int height, int stride, int strength) {
  const int32_t k = StrengthFactor(strength);
  MapPlane(difference, output, width, height, stride, [&](int32_t d, int64_t y, int x) {
    const int32_t e = edgeMap[y * stride + x];
    return (k * ((d * e) >> 8) + 64) >> 7;
  });
}

void ChromaRestore::MedianFilterImage(const int16_t* source, int16_t* destination, int width, int height,
                                      int stride) {
  // The filter works on a padded copy, so destination may be source.
  FilterUtility::MedianFilter(source, destination, width, height, stride, stride, 1);
}

void ChromaRestore::BlendImage(const int16_t* first, const int16_t* second, int16_t* output, int width, int height,
                               int stride, float weight) {
  const int32_t b = Nearest(128.0f * weight);
  MapPlane(first, output, width, height, stride, [&](int32_t f, int64_t y, int x) {
    return ((128 - b) * f + b * int32_t(second[y * stride + x]) + 64) >> 7;
  });
}

void ChromaRestore::BlendImage(const int16_t* source, int16_t* output, int width, int height, int stride,
                               float weight) {
  const int32_t b = Nearest(128.0f * weight);
  MapPlane(source, output, width, height, stride, [b](int32_t s, int64_t, int) { return (b * s) >> 7; });
}

void ChromaRestore::DualPadImage(int16_t* buffer, int width, int height, int stride, int pad) {
  FilterUtility::DualPadImageShort(buffer, width, height, stride, pad);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
