// The finished map rendered at a frame's exposure, and the preferred
// luminosity of the fusion.
#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "photo/hdr/multiframe/RadianceRecover.h"

namespace photo {
// Renders the RGBE map as 16-bit planes at a chosen frame's exposure and derives a preferred
// luminosity per pixel from the same map. Both paths work in natural logs, where a sample is the
// sum of a mantissa and an exponent table entry and a change of exposure is an addition. Rendering
// looks levels up in an inverted camera curve that each worker builds for itself.
// GetPreviewLuminosity must run before SetPreferredLuminosity, because it sets the centre and the
// scale used there.
inline namespace VX_PHOTO_NS {

namespace {

constexpr float kTopIndex = float(RadianceRecover::kRenderTableSize - 1);

// clamp(value, 0, 1) with a NaN taken as 0.
inline float UnitClamp(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

}  // namespace

// Inverts the curve of plane 0, which then serves all three output planes. Index 0 stands for the
// curve's first point and the last index for its end, evenly spaced in log exposure; entries are
// levels in steps of 1/256. On false, neither the table nor the scale has been written.
bool RadianceRecover::BuildRenderTable(uint16_t* table, float& scale) const {
  const float* c = inverseCameraCurve[0];
  const float span = c[kLevels - 1] - c[0];
  const float d = float(kRenderTableSize - 1) / span;
  // A flat, falling or unreadable curve has no inverse.
  if (!(span > 0.0f) || !(d > 0.0f) || !std::isfinite(d)) return false;
  int32_t previous = 0;
  for (int i = 1; i < kLevels; ++i) {
    // A point the curve cannot place (NaN) sits at 0.
    const float position = std::nearbyint((c[i] - c[0]) * d);
    // The limit comes before the cast, since converting a float beyond the integer range is
    // undefined.
    const int32_t next = position > 0.0f ? int32_t(std::min(position, kTopIndex)) : 0;
    const int32_t base = 256 * (i - 1);
    // Spreads 256 steps evenly between two neighbouring curve points: for i = 3 from index 10 to
    // 14 the entries are 512, 576, 640 and 704. Points on the same index skip the loop, so there
    // is no division by zero. Where the curve dips, the walk steps back and later segments
    // overwrite earlier ones, which still leaves no gap.
    for (int32_t j = previous; j < next; ++j) table[j] = uint16_t(base + (256 * (j - previous)) / (next - previous));
    previous = next;
  }
  // Fills from the last point's index to the end, so the brightest exposures get the top level.
  for (int32_t j = previous; j < kRenderTableSize; ++j) table[j] = kTopRenderLevel;
  scale = d;
  return true;
}

void RadianceRecover::GenerateOutputMultithread(MHDRImagePlanar* output, int32_t frameIndex) {
  for (int32_t k = 0; k < threadCount; ++k) {
    threadParams[k].output = output;
    threadParams[k].frameIndex = frameIndex;
  }
  RunWorkers(kCommandRender);
}

void RadianceRecover::GenerateOutput(MHDRImagePlanar* output, int32_t frameIndex, int32_t first, int32_t end) {
  // A worker without rows returns before building the table.
  if (first >= end) return;
  uint16_t table[kRenderTableSize];
  float d = 0.0f;
  const bool invertible = BuildRenderTable(table, d);
  // Adding this to a log radiance gives the distance above the curve's first point. With a first
  // point of -5 and exposure 1, a log radiance of -2 lies 3 above it, at index 3 * d.
  const float shift = std::log(exposures[frameIndex]) - inverseCameraCurve[0][0];
  // RGBE planes red, green, blue; output planes blue, green, red.
  constexpr int kTarget[3] = {2, 1, 0};
  const __m128 zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(kTopIndex);
  const __m128 shiftLanes = _mm_set1_ps(shift);
  const __m128 scaleLanes = _mm_set1_ps(d);
  for (int32_t y = first; y < end; ++y) {
    const int64_t row = int64_t(y) * stride;
    const uint8_t* exponent = rgbePlanes[3] + row;
    for (int c = 0; c < 3; ++c) {
      const uint8_t* mantissa = rgbePlanes[c] + row;
      // The output stride counts bytes, so it is applied before the cast to 16-bit samples.
      auto* out = reinterpret_cast<uint16_t*>(output->planes[kTarget[c]] + int64_t(y) * output->stride);
      if (!invertible) {
        // Every exposure above the curve's first point is the top level.
        for (int32_t x = 0; x < width; ++x)
          out[x] = mantissaLogTable[mantissa[x]] + exponentLogTable[exponent[x]] + shift > 0.0f ? kTopRenderLevel : 0;
        continue;
      }
      int32_t x = 0;
      // _mm_store_si128 requires 16-byte alignment.
      alignas(16) int32_t index[4];
      for (; x + 4 <= width; x += 4) {
        const __m128 logExposure =
            _mm_setr_ps(mantissaLogTable[mantissa[x]] + exponentLogTable[exponent[x]],
                        mantissaLogTable[mantissa[x + 1]] + exponentLogTable[exponent[x + 1]],
                        mantissaLogTable[mantissa[x + 2]] + exponentLogTable[exponent[x + 2]],
                        mantissaLogTable[mantissa[x + 3]] + exponentLogTable[exponent[x + 3]]);
        // A NaN lane ends at 0 (the maximum takes its second operand).
        const __m128 q = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_add_ps(logExposure, shiftLanes), scaleLanes), zero), top);
        // Under the default rounding mode this rounds to nearest even, as nearbyint does for the
        // leftover pixels, so a value's rounding does not depend on its column.
        _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvtps_epi32(q));
        for (int i = 0; i < 4; ++i) out[x + i] = table[index[i]];
      }
      // Handles the last pixels, up to three, of a width that is not a multiple of four. A NaN
      // fails the comparison and ends at index 0, as in the lanes above.
      for (; x < width; ++x) {
        const float q = (mantissaLogTable[mantissa[x]] + exponentLogTable[exponent[x]] + shift) * d;
        out[x] = table[int32_t(std::nearbyint(q > 0.0f ? std::min(q, kTopIndex) : 0.0f))];
      }
    }
  }
}

// A NaN minimum also fails the comparison and is replaced, so the result never falls below about
// -87.3.
float RadianceRecover::LogMinRadiance() const {
  // Zero (a pixel no frame reached) or an unset extreme would make it infinite.
  return std::log(minRadiance > FLT_MIN ? minRadiance : FLT_MIN);
}

// The weights add up to 1, so the result is the weighted mean of the three log channels, measured
// from lnMin. Channels 2, 3 and 4 above the minimum give 0.598 + 1.761 + 0.456 = 2.815.
float RadianceRecover::LogLuminance(int64_t offset, float lnMin) const {
  const float delta = exponentLogTable[rgbePlanes[3][offset]] - lnMin;
  return 0.299f * (mantissaLogTable[rgbePlanes[0][offset]] + delta) +
         0.587f * (mantissaLogTable[rgbePlanes[1][offset]] + delta) +
         0.114f * (mantissaLogTable[rgbePlanes[2][offset]] + delta);
}

void RadianceRecover::GetPreviewLuminosity() {
  const float p = std::pow(float(setting.detail[0]) / 100.0f, 1.1f);
  const float lnMin = LogMinRadiance();
  const float lnMax = std::log(maxRadiance);
  if (!internalParameter.previewLuminosityMode) {
    previewLuminosity = p;
  } else {
    // Double precision keeps small terms from being lost in the sum of a large picture.
    double sum = 0.0;
    float lowest = FLT_MAX;
    float highest = -FLT_MAX;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const float l = LogLuminance(int64_t(y) * stride + x, lnMin);
        sum += l;
        lowest = std::min(lowest, l);
        highest = std::max(highest, l);
      }
    const double pixels = double(width) * double(height);
    // A map of one log luminance (or none) sits in the middle.
    float t = 0.5f;
    if (highest > lowest && pixels > 0.0) {
      const float mean = float(sum / pixels);
      // Halves the distance of the mean from the middle of the range, so a mean at 0.9 gives 0.7
      // and t stays between about 0.25 and 0.75.
      t = ((mean - lowest) / (highest - lowest) - 0.5f) * 0.5f + 0.5f;
    }
    // An overlay blend of the setting with the picture's own brightness: t = 0.5 leaves p
    // unchanged, while p = 0.8 with t = 0.7 gives 1 - 2 * 0.2 * 0.3 = 0.88.
    previewLuminosity = UnitClamp(p >= 0.5f ? 1.0f - 2.0f * (1.0f - p) * (1.0f - t) : 2.0f * p * t);
  }
  const float k = std::clamp(1.0f - float(setting.detail[1]) / 100.0f, 0.0f, 1.0f);
  const float range = lnMax - lnMin;
  // The floor on the range avoids dividing by zero for a flat map, and also catches a negative or
  // NaN range. A detail[1] of 25 over a range of 6 gives 2 * 0.75 / 6 = 0.25.
  luminosityScale = 2.0f * k / (range > 0x1p-23f ? range : 0x1p-23f);
}

// The first pass stores raw log luminance in the caller's buffer, because the mean must be known
// before any value can be finished; the second rewrites it in place. The step counts floats, not
// bytes.
void RadianceRecover::SetPreferredLuminosity(float* values, int32_t step) {
  // Both passes use the caller's pitch, so that no row leaves its buffer.
  const float lnMin = LogMinRadiance();
  float sum = 0.0f;
  for (int32_t y = 0; y < height; ++y) {
    float* row = values + int64_t(y) * step;
    for (int32_t x = 0; x < width; ++x) {
      row[x] = LogLuminance(int64_t(y) * stride + x, lnMin);
      sum += row[x];
    }
  }
  // With no pixels this is 0 / 0, but then the loop below has nothing to write.
  const float mean = sum / (float(width) * float(height));
  for (int32_t y = 0; y < height; ++y) {
    float* row = values + int64_t(y) * step;
    // A pixel at the mean gets previewLuminosity itself. With scale 0.25 and centre 0.5, one log
    // unit above the mean gives 0.75 and three units are cut to 1.
    for (int32_t x = 0; x < width; ++x) row[x] = UnitClamp((row[x] - mean) * luminosityScale + previewLuminosity);
  }
}

// The caller's array must hold frameCount values. In logarithmic form, exposures 1 and 4 become 0
// and 1.386.
void RadianceRecover::ConstructExposureTimeList(float* values, bool logarithmic) const {
  for (int32_t i = 0; i < frameCount; ++i) values[i] = logarithmic ? std::log(exposures[i]) : exposures[i];
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
