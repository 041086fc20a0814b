// Small pictures for the denoise manager's tests: 8-bit BGRA (pixel format
// 0) with a clean form and a noisy one, and the full-range YCbCr and PSNR
// they are judged by.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "photo/include/DenoiseRecords.h"

namespace v4test {

inline uint8_t Clamp8(double v) { return uint8_t(std::clamp(std::lround(v), 0l, 255l)); }

// Y, Cb, Cr of one BGRA pixel (full-range BT.601).
inline std::array<double, 3> ToYCbCr(const uint8_t* bgra) {
  const double b = bgra[0], g = bgra[1], r = bgra[2];
  return {0.299 * r + 0.587 * g + 0.114 * b, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
          128 + 0.5 * r - 0.418688 * g - 0.081312 * b};
}

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> clean, bytes;
  std::vector<uint8_t*> rows;

  const uint8_t* Pixel(int32_t x, int32_t y) const { return bytes.data() + (size_t(y) * width + x) * 4; }
  DenoiseImage Record() const {
    DenoiseImage image;
    image.width = width;
    image.height = height;
    image.stride = width * 4;
    image.pixel_format = 0;
    image.buffer = const_cast<uint8_t*>(bytes.data());
    return image;
  }
  DenoiseImageChunk ChunkRecord() const {
    DenoiseImageChunk chunk;
    chunk.width = width;
    chunk.height = height;
    chunk.pixel_format = 0;
    chunk.rows = const_cast<uint8_t**>(rows.data());
    return chunk;
  }

  // A smooth colour gradient, each channel with Gaussian noise of sigma.
  static Picture Noisy(int32_t width, int32_t height, double sigma, unsigned seed) {
    Picture p = Sized(width, height);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* c = p.clean.data() + (size_t(y) * width + x) * 4;
        c[0] = Clamp8(60 + 120.0 * x / width);
        c[1] = Clamp8(70 + 110.0 * y / height);
        c[2] = Clamp8(190 - 100.0 * (x + y) / (width + height));
        c[3] = 255;
        uint8_t* n = p.bytes.data() + (c - p.clean.data());
        for (int k = 0; k < 3; ++k) n[k] = Clamp8(c[k] + noise(random));
        n[3] = 255;
      }
    return p;
  }

  // Luma noise of sigma on a luma gradient, with chroma that changes sign
  // every column (Cb) and every row (Cr).
  static Picture ChromaStripes(int32_t width, int32_t height, double sigma, unsigned seed) {
    Picture p = Sized(width, height);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const double cb = x % 2 ? 25 : -25, cr = y % 2 ? 25 : -25;
        const double luma = 80 + 90.0 * x / width;
        for (int pass = 0; pass < 2; ++pass) {
          const double Y = luma + (pass ? noise(random) : 0.0);
          uint8_t* o = (pass ? p.bytes : p.clean).data() + (size_t(y) * width + x) * 4;
          o[0] = Clamp8(Y + 1.772 * cb);
          o[1] = Clamp8(Y - 0.344136 * cb - 0.714136 * cr);
          o[2] = Clamp8(Y + 1.402 * cr);
          o[3] = 255;
        }
      }
    return p;
  }

 private:
  static Picture Sized(int32_t width, int32_t height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.clean.assign(size_t(width) * height * 4, 0);
    p.bytes = p.clean;
    for (int32_t y = 0; y < height; ++y) p.rows.push_back(p.bytes.data() + size_t(y) * width * 4);
    return p;
  }
};

// Root mean square of the luma against the clean picture's.
inline double LumaErrorAgainstClean(const Picture& p, const uint8_t* bgra) {
  double sum = 0;
  const size_t n = size_t(p.width) * p.height;
  for (size_t i = 0; i < n; ++i) {
    const double d = ToYCbCr(bgra + i * 4)[0] - ToYCbCr(p.clean.data() + i * 4)[0];
    sum += d * d;
  }
  return std::sqrt(sum / double(n));
}

// PSNR of B, G and R against the clean picture, dB.
inline double Psnr(const Picture& p, const uint8_t* bgra) {
  double sum = 0;
  const size_t n = size_t(p.width) * p.height;
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      const double d = double(bgra[i * 4 + k]) - p.clean[i * 4 + k];
      sum += d * d;
    }
  return 10.0 * std::log10(255.0 * 255.0 / std::max(sum / double(n * 3), 1e-12));
}

}  // namespace v4test
