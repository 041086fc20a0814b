/*
 * Filters a plane with a forward and a backward second-order recursion whose outputs are added,
 * first along rows and then down columns. Initialize turns sigma and order into one set of
 * coefficients that both directions share, so the cost per sample does not depend on sigma. The
 * horizontal pass writes to the temporary plane and the vertical pass brings the result back. Both
 * passes extend the edge samples outwards by starting from the recursion's steady state.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/smoothing/FastBilateralFilter.h"
#include "engutil/smoothing/SmoothingBuffers.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

GaussianRecursive::~GaussianRecursive() { Uninitialize(); }

void GaussianRecursive::Initialize(float sigma, int32_t order, int32_t width_, int32_t height_, int32_t stride_) {
  width = width_;
  height = height_;
  stride = stride_;
  Uninitialize();
  tempImage = AllocateSmoothingFloats(int64_t(height) * stride);
  // The row buffers hold one value per column for the backward vertical sweep.
  rowBufferA = AllocateSmoothingFloats(stride);
  rowBufferB = AllocateSmoothingFloats(stride);

  // The lower limit on sigma keeps the division finite and alpha at 16.95 or less.
  alpha = 1.695f / std::max(0.1f, sigma);
  ema = std::exp(-alpha);
  ema2 = std::exp(-2.0f * alpha);
  // With these two, 1 + b1 + b2 equals (1 - ema)^2, the divisor of the steady-state gains below.
  b1 = -2.0f * ema;
  b2 = ema2;
  switch (order) {
    case 0: {
      // This k makes the four coefficients add up to (1 - ema)^2, so coefp + coefn is 1 and a flat
      // plane keeps its value.
      const float k = (1.0f - ema) * (1.0f - ema) / (1.0f + 2.0f * alpha * ema - ema2);
      a0 = k;
      a1 = k * (alpha - 1.0f) * ema;
      a2 = k * (alpha + 1.0f) * ema;
      a3 = -k * ema2;
      break;
    }
    case 1: {
      // Here coefp comes to 1 and coefn to -1: the two sweeps cancel on flat input, leaving the
      // difference between the two sides.
      const float k = (1.0f - ema) * (1.0f - ema) / ema;
      a0 = k * ema;
      a1 = 0.0f;
      a2 = -a0;
      a3 = 0.0f;
      break;
    }
    case 2: {
      const float e = std::exp(-alpha);
      const float kn = -2.0f * (((e - 3.0f) * e + 3.0f) * e - 1.0f) / (((3.0f + e) * e + 3.0f) * e + 1.0f);
      // This k makes a0 + a1 + a2 + a3 zero, so the second derivative of a flat plane vanishes.
      const float k = -(ema2 - 1.0f) / (2.0f * alpha * ema);
      a0 = kn;
      a1 = -kn * (1.0f + k * alpha) * ema;
      a2 = kn * (1.0f - k * alpha) * ema;
      a3 = -kn * ema2;
      break;
    }
    default:
      a0 = a1 = a2 = a3 = 0.0f;
      break;
  }
  // For a constant input x the forward sweep settles at coefp * x and the backward one at coefn *
  // x. Both passes start from these values, which avoids a transient at the edges.
  coefp = (a0 + a1) / (1.0f + b1 + b2);
  coefn = (a2 + a3) / (1.0f + b1 + b2);
}

void GaussianRecursive::Process(float* image) {
  if (!image || !tempImage) return;
  GaussianRecursiveX(tempImage, image);
  GaussianRecursiveY(image, tempImage);
}

void GaussianRecursive::GaussianRecursiveX(float* destination, const float* source) const {
  if (!destination || !source || width < 1) return;
  for (int64_t y = 0; y < height; ++y) {
    const float* x = source + y * stride;
    float* d = destination + y * stride;
    // Forward, the samples before the line taken as its first one.
    float xm1 = x[0], ym1 = coefp * x[0], ym2 = ym1;
    for (int32_t i = 0; i < width; ++i) {
      const float yi = a0 * x[i] + a1 * xm1 - b1 * ym1 - b2 * ym2;
      xm1 = x[i];
      ym2 = ym1;
      ym1 = yi;
      d[i] = yi;
    }
    // Backward, the samples after it taken as its last one.
    float xp1 = x[width - 1], xp2 = xp1, zp1 = coefn * x[width - 1], zp2 = zp1;
    for (int32_t i = width - 1; i >= 0; --i) {
      // The backward sweep reads the samples after i but not x[i] itself, so the centre sample
      // counts once, through a0 in the forward sweep. It needs the unfiltered source, hence the
      // distinct planes.
      const float zi = a2 * xp1 + a3 * xp2 - b1 * zp1 - b2 * zp2;
      xp2 = xp1;
      xp1 = x[i];
      zp2 = zp1;
      zp1 = zi;
      d[i] += zi;
    }
  }
}

void GaussianRecursive::GaussianRecursiveY(float* destination, const float* source) {
  if (!destination || !source || width < 1 || height < 1) return;
  const auto row = [&](auto* plane, int64_t y) { return plane + y * stride; };
  // The code below addresses rows 0, 1, n - 2 and n - 1 directly, so it needs at least two rows.
  if (height < 2) {
    std::memcpy(destination, source, size_t(width) * sizeof(float));
    return;
  }
  if (!rowBufferA || !rowBufferB) return;
  const int64_t n = height;
  // Forward, row by row over every column; rows 0 and 1 with the start
  // values written out.
  {
    const float* x0 = row(source, 0);
    const float* x1 = row(source, 1);
    float* y0 = row(destination, 0);
    float* y1 = row(destination, 1);
    for (int32_t c = 0; c < width; ++c) {
      const float start = coefp * x0[c];
      y0[c] = a0 * x0[c] + a1 * x0[c] - b1 * start - b2 * start;
      y1[c] = a0 * x1[c] + a1 * x0[c] - b1 * y0[c] - b2 * start;
    }
    // The two previous outputs are still in the destination, so the forward sweep needs no row
    // buffers.
    for (int64_t i = 2; i < n; ++i) {
      const float* x = row(source, i);
      const float* xm1 = row(source, i - 1);
      const float* ym1 = row(destination, i - 1);
      const float* ym2 = row(destination, i - 2);
      float* yi = row(destination, i);
      for (int32_t c = 0; c < width; ++c) yi[c] = a0 * x[c] + a1 * xm1[c] - b1 * ym1[c] - b2 * ym2[c];
    }
  }
  // Backward: z(i + 1) in rowBufferA, z(i + 2) in rowBufferB; the last two
  // rows with the start values written out.
  {
    // The destination now holds forward results that the backward values are added to, so the
    // backward history has to be kept apart.
    float* zp1 = rowBufferA;
    float* zp2 = rowBufferB;
    const float* xl = row(source, n - 1);
    float* dl = row(destination, n - 1);
    float* dl2 = row(destination, n - 2);
    for (int32_t c = 0; c < width; ++c) {
      const float start = coefn * xl[c];
      const float zl = a2 * xl[c] + a3 * xl[c] - b1 * start - b2 * start;
      // For row n - 2 the next sample is the last row and the one after lies past the edge, so
      // both terms use xl.
      const float zl2 = a2 * xl[c] + a3 * xl[c] - b1 * zl - b2 * start;
      dl[c] += zl;
      dl2[c] += zl2;
      zp1[c] = zl2;
      zp2[c] = zl;
    }
    // With two rows this loop does not run, as the start values have covered both.
    for (int64_t i = n - 3; i >= 0; --i) {
      const float* xp1 = row(source, i + 1);
      const float* xp2 = row(source, i + 2);
      float* d = row(destination, i);
      for (int32_t c = 0; c < width; ++c) {
        const float zi = a2 * xp1[c] + a3 * xp2[c] - b1 * zp1[c] - b2 * zp2[c];
        // The shift must come before zp1 is overwritten, or z(i + 1) would be lost for the next
        // row up.
        zp2[c] = zp1[c];
        zp1[c] = zi;
        d[c] += zi;
      }
    }
  }
}

void GaussianRecursive::Uninitialize() {
  ReleaseSmoothingBuffer(tempImage);
  ReleaseSmoothingBuffer(rowBufferA);
  ReleaseSmoothingBuffer(rowBufferB);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
