#include "ShadowBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vxdraw {

namespace {

// The Gaussian's plane starts and ends its rows on multiples of this many
// canvas columns (or at the canvas's right edge), where the plane of the
// whole canvas has them: the filter's vector loops then take every column
// in the same lanes and give it the very sums they gave it there.
constexpr int kColumnStep = 64;

uint8_t AlphaAt(const uint8_t* row, int x) {
  uint32_t px;
  std::memcpy(&px, row + static_cast<size_t>(x) * 4, 4);
  return static_cast<uint8_t>(px >> 24);
}

struct Plane {
  const uint8_t* data;
  int stride;
  const uint8_t* Row(int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
};

Plane PlaneOf(cairo_surface_t* surface) {
  return Plane{cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface)};
}

uint8_t* MaskRow(cairo_surface_t* mask, int y) {
  return cairo_image_surface_get_data(mask) + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(mask);
}

// The layer's alpha into `out`, a plane of `box` (rows `pitch` values apart)
// that is zero wherever the layer has no pixel.
template <class T>
void LayerAlpha(const Plane& layer, const PixelBox& layerBox, const PixelBox& box, T* out, size_t pitch) {
  for (int y = 0; y < layerBox.height; ++y) {
    const uint8_t* src = layer.Row(y);
    T* dst = out + static_cast<size_t>(layerBox.y - box.y + y) * pitch + (layerBox.x - box.x);
    for (int x = 0; x < layerBox.width; ++x) dst[x] = static_cast<T>(AlphaAt(src, x));
  }
}

void Gaussian(const Plane& layer, const PixelBox& layerBox, cairo_surface_t* mask, const PixelBox& maskBox,
              int canvasWidth, double sigma) {
  const int half = ShadowReach(sigma);
  PixelBox plane = maskBox;
  plane.x = maskBox.x / kColumnStep * kColumnStep;
  const int right = std::min(canvasWidth, (maskBox.x + maskBox.width + kColumnStep - 1) / kColumnStep * kColumnStep);
  plane.width = right - plane.x;
  const size_t count = static_cast<size_t>(plane.width) * static_cast<size_t>(plane.height);
  std::vector<float> in(count, 0.0f);
  std::unique_ptr<float[]> out(new float[count]);
  LayerAlpha(layer, layerBox, plane, in.data(), static_cast<size_t>(plane.width));
  // The kernel as single precision has it; beyond the plane (beyond the
  // canvas, or past the shadow's reach) the alpha is zero.
  const float single = static_cast<float>(sigma);
  const cv::Mat kernel = cv::getGaussianKernel(2 * half + 1, single > 0.0f ? double(single) : 0.0, CV_32F);
  const cv::Mat src(plane.height, plane.width, CV_32F, in.data());
  cv::Mat dst(plane.height, plane.width, CV_32F, out.get());
  cv::sepFilter2D(src, dst, CV_32F, kernel, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
  for (int y = 0; y < maskBox.height; ++y)
    MaskBytes(out.get() + static_cast<size_t>(y) * plane.width + (maskBox.x - plane.x), MaskRow(mask, y),
              static_cast<size_t>(maskBox.width));
}

// Each pixel the rounded mean of the canvas pixels among its 3 × 3.
void Box(const Plane& layer, const PixelBox& layerBox, cairo_surface_t* mask, const PixelBox& maskBox,
         int canvasWidth, int canvasHeight) {
  const PixelBox around = maskBox.Grown(1, canvasWidth, canvasHeight);
  const size_t pitch = static_cast<size_t>(around.width);
  std::vector<uint8_t> alpha(pitch * static_cast<size_t>(around.height), 0);
  LayerAlpha(layer, layerBox, around, alpha.data(), pitch);
  for (int y = 0; y < maskBox.height; ++y) {
    const int cy = maskBox.y + y;
    const int y0 = std::max(cy - 1, around.y), y1 = std::min(cy + 1, around.y + around.height - 1);
    uint8_t* dst = MaskRow(mask, y);
    for (int x = 0; x < maskBox.width; ++x) {
      const int cx = maskBox.x + x;
      const int x0 = std::max(cx - 1, around.x), x1 = std::min(cx + 1, around.x + around.width - 1);
      unsigned sum = 0;
      for (int yy = y0; yy <= y1; ++yy) {
        const uint8_t* row = &alpha[static_cast<size_t>(yy - around.y) * pitch];
        for (int xx = x0; xx <= x1; ++xx) sum += row[xx - around.x];
      }
      const unsigned n = static_cast<unsigned>((y1 - y0 + 1) * (x1 - x0 + 1));
      dst[x] = static_cast<uint8_t>((sum + n / 2) / n);
    }
  }
}

}  // namespace

PixelBox PixelBox::Grown(int by, int canvasWidth, int canvasHeight) const {
  const int64_t x0 = std::max<int64_t>(0, int64_t(x) - by), y0 = std::max<int64_t>(0, int64_t(y) - by);
  const int64_t x1 = std::min<int64_t>(canvasWidth, int64_t(x) + width + by);
  const int64_t y1 = std::min<int64_t>(canvasHeight, int64_t(y) + height + by);
  PixelBox grown;
  grown.x = static_cast<int>(x0);
  grown.y = static_cast<int>(y0);
  grown.width = static_cast<int>(std::max<int64_t>(0, x1 - x0));
  grown.height = static_cast<int>(std::max<int64_t>(0, y1 - y0));
  return grown;
}

int ShadowReach(double sigma) {
  if (sigma < 0) return 1;
  if (!(sigma > 0) || !std::isfinite(sigma)) return 0;
  return static_cast<int>(std::min(std::ceil(3 * sigma), 4096.0));
}

bool ShadowMask(cairo_surface_t* layer, const PixelBox& layerBox, cairo_surface_t* mask, const PixelBox& maskBox,
                int canvasWidth, int canvasHeight, double sigma) {
  cairo_surface_flush(layer);
  cairo_surface_flush(mask);
  const Plane source = PlaneOf(layer);
  try {
    if (sigma < 0) {
      Box(source, layerBox, mask, maskBox, canvasWidth, canvasHeight);
    } else if (ShadowReach(sigma) > 0) {
      Gaussian(source, layerBox, mask, maskBox, canvasWidth, sigma);
    } else {
      for (int y = 0; y < maskBox.height; ++y) std::memset(MaskRow(mask, y), 0, static_cast<size_t>(maskBox.width));
      for (int y = 0; y < layerBox.height; ++y) {
        uint8_t* dst = MaskRow(mask, layerBox.y - maskBox.y + y) + (layerBox.x - maskBox.x);
        const uint8_t* src = source.Row(y);
        for (int x = 0; x < layerBox.width; ++x) dst[x] = AlphaAt(src, x);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const cv::Exception&) {
    return false;
  }
  cairo_surface_mark_dirty(mask);
  return true;
}

void MaskBytesPlain(const float* in, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    float v = in[i];
    v = v > 0.0f ? v : 0.0f;  // not-a-number too
    v = v < 255.0f ? v : 255.0f;
    out[i] = static_cast<uint8_t>(std::nearbyint(v));
  }
}

void MaskBytes(const float* in, uint8_t* out, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // maxps answers its second operand where the first is not a number; the
  // conversion rounds halves to even, as nearbyint does in the default mode.
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
  for (; i + 16 <= count; i += 16) {
    __m128i q[4];
    for (int k = 0; k < 4; ++k)
      q[k] = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i + 4 * k), zero), top));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
  }
#endif
  MaskBytesPlain(in + i, out + i, count - i);
}

}  // namespace vxdraw
