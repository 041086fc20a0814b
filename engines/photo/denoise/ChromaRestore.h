// How much of the chroma detail that the half-size chroma pass removed is
// given back: the resize-difference plane (full-size chroma minus its down-
// and up-scaled copy) becomes the amount the grid denoiser adds to the
// upscaled chroma, by one of four methods steered by a strength from 0 to
// 255 in which 128 gives nothing back (or the median of the difference
// only) and 255 the most.
//
// Fixed point with a 7-bit factor (128 = 1.0), derived in float once per
// call: k(x) is the integer nearest to x, halves to even; >> 7 and >> 8
// are arithmetic shifts of 32-bit products. Results are saturated to the
// 16-bit range, which changes nothing while |k| <= 128 (every strength 1
// ... 255); outside it a wrapped low half would turn the sign over.
//
// Planes are signed 16-bit with strides in samples; the edge map of method
// 4 is 8-bit at the same stride. No state: any number of threads may call
// at once on different planes. Temporaries come from engutil::g_memory_manager; a
// failed allocation throws std::bad_alloc.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

enum ResizeDiffRestoreMethod : int32_t {
  RESIZE_DIFF_RESTORE_NONE = 0,
  RESIZE_DIFF_RESTORE_ORIGINAL_BLEND = 1,
  RESIZE_DIFF_RESTORE_MEDIAN_BLEND = 2,
  RESIZE_DIFF_RESTORE_STRENGTH_ADAPTIVE = 3,
  RESIZE_DIFF_RESTORE_EDGE_ADAPTIVE = 4,
};

class ChromaRestore {
 public:
  ChromaRestore() {}
  ~ChromaRestore() {}

  // Output from difference by `method` (difference may be output); method
  // 0, and any value past 4, leaves output untouched. edgeMap is read by
  // method 4 only.
  static void ProcessResizeDifference(const int16_t* difference, int16_t* output, int width, int height, int stride,
                                      ResizeDiffRestoreMethod method, int strength, const uint8_t* edgeMap);

  // With k = k((s - 128) / 127 x 128):
  // 1: (k d) >> 7, s taken as at least 128.
  static void RestoreByOriginalBlend(const int16_t* difference, int16_t* output, int width, int height, int stride,
                                     int strength);
  // 2: m the 3 x 3 median of d; m at s = 128, (s m) >> 7 below,
  // ((128 - k) m + k d + 64) >> 7 above.
  static void RestoreByMedianBlend(const int16_t* difference, int16_t* output, int width, int height, int stride,
                                   int strength);
  // 3: w = min(|d|, 512) x 256 / 512, (k ((d w) >> 8) + 64) >> 7: small
  // differences (mostly noise) come back less than large ones. Below 128, k
  // is negative.
  static void RestoreByStrengthAdaptive(const int16_t* difference, int16_t* output, int width, int height,
                                        int stride, int strength);
  // 4: (k ((d e) >> 8) + 64) >> 7, e the edge-map byte.
  static void RestoreByEdgeAdaptive(const int16_t* difference, const uint8_t* edgeMap, int16_t* output, int width,
                                    int height, int stride, int strength);

  // 3 x 3 median, borders replicated; destination may be source.
  static void MedianFilterImage(const int16_t* source, int16_t* destination, int width, int height, int stride);
  // ((128 - b) first + b second + 64) >> 7, b = k(128 weight).
  static void BlendImage(const int16_t* first, const int16_t* second, int16_t* output, int width, int height,
                         int stride, float weight);
  // (k(128 weight) source) >> 7.
  static void BlendImage(const int16_t* source, int16_t* output, int width, int height, int stride, float weight);
  // The border of a padded plane by edge replication (FilterUtility's
  // DualPadImageShort rule).
  static void DualPadImage(int16_t* buffer, int width, int height, int stride, int pad);

  // k((s - 128) / 127 x 128).
  static int StrengthFactor(int strength);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
