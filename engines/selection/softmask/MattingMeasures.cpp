// The measures that score a foreground/background colour pair for an
// unknown pixel of the matting. Colour differences and dot products are
// integers on 8-bit channels; only the ratios are single precision.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

// Per-channel central differences, the neighbours clamped into the image.
void GradientAt(const QvImage* image, int x, int y, int* gx, int* gy) {
  // At a border the missing neighbour is the pixel itself, which leaves a one-sided difference.
  // Differences are not halved, so they range from -255 to 255.
  const int W = image->width, H = image->height;
  const uint8_t* right = MattingPixel(image, std::min(x + 1, W - 1), y);
  const uint8_t* left = MattingPixel(image, std::max(x - 1, 0), y);
  const uint8_t* down = MattingPixel(image, x, std::min(y + 1, H - 1));
  const uint8_t* up = MattingPixel(image, x, std::max(y - 1, 0));
  for (int c = 0; c < 3; ++c) {
    gx[c] = int(right[c]) - int(left[c]);
    gy[c] = int(down[c]) - int(up[c]);
  }
}

}  // namespace

// e(I) = sum over the channels of (I - C)^2, C the composite of (F, B) at
// I's own estimated alpha.
int SoftMasking::CompositeError(const uint8_t* I, const uint8_t* F, const uint8_t* B) {
  // Using the pixel's own best alpha leaves only the part of the colour that no mix of F and B can
  // reach.
  const float alpha = EstimateAlpha(I, F, B);
  int error = 0;
  for (int c = 0; c < 3; ++c) {
    // With F = (200, 200, 200), B = (100, 100, 100) and I = (150, 160, 140), alpha is 0.5 and the
    // composite 150 per channel, so the error is 0 + 100 + 100 = 200.
    const float composite = float(B[c]) + float(int(F[c]) - int(B[c])) * alpha;
    const int value = std::clamp(RoundHalfAway(composite), 0, 255);
    const int d = int(I[c]) - value;
    error += d * d;
  }
  return error;
}

float SoftMasking::EstimateAlpha(const uint8_t* I, const uint8_t* F, const uint8_t* B) {
  int num = 0, den = 0;
  for (int c = 0; c < 3; ++c) {
    const int fb = int(F[c]) - int(B[c]);
    num += (int(I[c]) - int(B[c])) * fb;
    den += fb * fb;
  }
  // Equal colours define no line; 0 stands for pure background and avoids the division by zero.
  if (den == 0) return 0.0f;
  return std::max(0.0f, std::min(1.0f, float(num) / float(den)));
}

float SoftMasking::get_averaged_chromatic_distortion(const QvImage* image, const QvPoint& point, const uint8_t* F,
                                                     const uint8_t* B) {
  // The centre counts whatever its error; a neighbour only when its own
  // best mix explains it to within 300.
  int sum = CompositeError(MattingPixel(image, point.x, point.y), F, B);
  // Starting at 1 for the centre also keeps the division below from meeting zero.
  int count = 1;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int x = point.x + dx, y = point.y + dy;
      if (x < 0 || y < 0 || x >= image->width || y >= image->height) continue;
      const int e = CompositeError(MattingPixel(image, x, y), F, B);
      // A neighbour that the pair cannot explain probably shows other colours, so it is left out
      // and does not spoil the score.
      if (e <= 300) {
        sum += e;
        ++count;
      }
    }
  }
  // Errors of 200 at the centre and 100 at one accepted neighbour average to 150, giving about
  // 12.25 / 255 = 0.048. Smaller is better, and the value can exceed 1, since three channels add
  // up.
  return std::sqrt(float(sum) / float(count)) / 255.0f;
}

float SoftMasking::get_averaged_chromatic_distortion(const QvPoint& point, const uint8_t* F, const uint8_t* B) const {
  return get_averaged_chromatic_distortion(m_pWorkImage, point, F, B);
}

float SoftMasking::EvaluateFBPair(const QvImage*, const QvImage* sampleImage, const QvImage*, const float&,
                                  const UnknownPixel& pixel, const QvPoint& foreground, const QvPoint& background,
                                  float) const {
  // Two coordinate systems meet here: the pixel's position belongs to the work image, the two
  // sample points to the sample image. The distance between them does not enter the score.
  return get_averaged_chromatic_distortion({pixel.x, pixel.y}, MattingPixel(sampleImage, foreground.x, foreground.y),
                                           MattingPixel(sampleImage, background.x, background.y));
}

float SoftMasking::EvaluateFBPairOnlyColor(const UnknownPixel& pixel, const uint8_t* F, const uint8_t* B) const {
  return get_averaged_chromatic_distortion({pixel.x, pixel.y}, F, B);
}

float SoftMasking::get_foreground_probability(const QvImage* image, const UnknownPixel& pixel, const uint8_t* F,
                                              const uint8_t* B, float pf) {
  const float alpha = EstimateAlpha(MattingPixel(image, pixel.x, pixel.y), F, B);
  // Maps alpha 0 ... 1 onto pf ... 1 - pf: with pf = 0.1, alpha 0 gives 0.1, alpha 0.5 gives 0.5
  // and alpha 1 gives 0.9.
  return pf + (1.0f - 2.0f * pf) * alpha;
}

float SoftMasking::get_foreground_probability(const UnknownPixel& pixel, const uint8_t* F, const uint8_t* B,
                                              float pf) const {
  return get_foreground_probability(m_pWorkImage, pixel, F, B, pf);
}

// Adds up the squared colour change along the segment at probes m_nSampleSearchSteps apart. Edges
// crossed raise the sum, and it is not divided by the number of probes.
float SoftMasking::get_geodesic_distance(const QvImage* image, const QvPoint& from, const QvPoint& to) const {
  const float theta = std::atan2(float(to.y - from.y), float(to.x - from.x));
  const float c = std::cos(theta), s = std::sin(theta);
  const float step = float(m_nSampleSearchSteps);
  // A probe spacing of 0 would never leave the start point.
  if (!(step > 0.0f)) return 0.0f;
  // Dividing the horizontal extent by the horizontal part of a step counts the steps: an offset of
  // (30, 40) with step 5 has length 50 and cosine 0.6, so about 10.
  const float probes = std::floor(float(to.x - from.x) / (c * step));
  // NaN or negative: no probe; the probes never pass the segment's end.
  if (!(probes >= 0.0f) || probes > float(image->width) + float(image->height)) return 0.0f;
  const int n = int(probes) + 1;
  float energy = 0.0f;
  for (int i = 0; i < n; ++i) {
    // Rounding may land just outside the image, so the probe is clamped before pixels are read.
    const int qx = std::clamp(RoundHalfAway(float(from.x) + c * step * float(i)), 0, image->width - 1);
    const int qy = std::clamp(RoundHalfAway(float(from.y) + s * step * float(i)), 0, image->height - 1);
    int gx[3], gy[3];
    GradientAt(image, qx, qy, gx, gy);
    for (int k = 0; k < 3; ++k) {
      const float along = float(gx[k]) * c + float(gy[k]) * s;
      energy += along * along;
    }
  }
  return energy;
}

// Compares the cheapest path to a foreground sample with the cheapest to a background sample.
// Costs of 1 and 3 give 3 / 4 = 0.75, so a value near 1 means closer to the foreground.
float SoftMasking::get_background_distance_ratio(const QvImage* image, const float& scale, const UnknownPixel& pixel,
                                                 const SampleList& foreground, const SampleList& background) const {
  const QvPoint q{int(std::floor(float(pixel.x) * scale)), int(std::floor(float(pixel.y) * scale))};
  auto least = [&](const SampleList& samples) {
    float best = FLT_MAX;
    for (const MattingSample& sample : samples)
      best = std::min(best, get_geodesic_distance(image, q, {sample.x, sample.y}));
    return best;
  };
  const float ef = least(foreground), eb = least(background);
  // Two free paths favour neither side, and 0 / 0 would be NaN.
  if (ef == 0.0f && eb == 0.0f) return 0.5f;
  return eb / (ef + eb);
}

// Mean squared difference of a block's grey values from the centre pixel, not from their mean,
// times 3. The tables make the cost independent of the radius.
float SoftMasking::get_block_variance(const QvImage* gray, const int32_t* integral, const int32_t* sqIntegral,
                                      const QvPoint& p, int radius) const {
  // The upper bounds are exclusive and may equal the image size, so the tables need one row and
  // column more than the image. In a corner, radius 2 leaves 3 x 3 pixels.
  const int x0 = std::max(p.x - radius, 0), x1 = std::min(p.x + radius + 1, gray->width);
  const int y0 = std::max(p.y - radius, 0), y1 = std::min(p.y + radius + 1, gray->height);
  const int64_t n = int64_t(x1 - x0) * int64_t(y1 - y0);
  if (n <= 0) return 0.0f;
  const size_t w = size_t(m_nIntegralWidth);
  auto at = [&](const int32_t* table, int x, int y) { return uint32_t(table[size_t(y) * w + size_t(x)]); };
  // The 32-bit tables wrap on large images; a box sum taken modulo 2^32 is
  // still exact, for a box's true sum is far below 2^32.
  auto box = [&](const int32_t* table) {
    return int64_t(uint32_t(at(table, x1, y1) - at(table, x0, y1) - at(table, x1, y0) + at(table, x0, y0)));
  };
  const int64_t s1 = box(integral), s2 = box(sqIntegral);
  const int64_t g = gray->imageData[size_t(p.y) * size_t(gray->rowStride) + size_t(p.x)];
  // Expands the sum of (v - g)^2 into table sums. A centre of 10 with eight neighbours of 12 has n
  // = 9, s1 = 106 and s2 = 1252, so 900 - 2120 + 1252 = 32; times 3 and divided by 9 that is about
  // 10.7.
  const int64_t numerator = 3 * (g * g * n - 2 * g * s1 + s2);
  return float(numerator) / float(n);
}

void SoftMasking::get_image_gradient(const QvImage* image, const QvPoint& point, int16_t* gx, int16_t* gy) {
  int x[3], y[3];
  GradientAt(image, point.x, point.y, x, y);
  for (int c = 0; c < 3; ++c) {
    // The differences lie within -255 ... 255, so narrowing to 16 bits loses nothing.
    gx[c] = int16_t(x[c]);
    gy[c] = int16_t(y[c]);
  }
}

float SoftMasking::image_distance(const QvPoint& p, const QvPoint& q, bool root) {
  const float dx = float(p.x - q.x), dy = float(p.y - q.y);
  const float d = dx * dx + dy * dy;
  // The squared distance is enough for comparing and saves the root.
  return root ? float(std::sqrt(double(d))) : d;
}

float SoftMasking::compute_sample_pair_measure(const uint8_t* F, const uint8_t* B, float a, float b, float c,
                                               float d) {
  // Colours this close make alpha unstable, so the pair gets the worst score and loses any search
  // for a minimum.
  if (MattingColorL1(F, B) < 60) return FLT_MAX;
  // The powers set the weights: halving d divides the result by 16, halving a by 8, b by 4 and c
  // by 2. A single factor of 0 makes the whole measure 0.
  return a * a * a * b * b * c * d * d * d * d;
}

}  // namespace VX_SELECTION_NS
