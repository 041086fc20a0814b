#include "ShadowBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/ImagePrimitives.h"

namespace vxdraw {

bool GaussianShadowMask(cairo_surface_t* layer, cairo_surface_t* mask, double sigma) {
  cairo_surface_flush(layer);
  const int w = cairo_image_surface_get_width(layer), h = cairo_image_surface_get_height(layer);
  if (w <= 0 || h <= 0 || w != cairo_image_surface_get_width(mask) || h != cairo_image_surface_get_height(mask))
    return false;
  const uint8_t* src = cairo_image_surface_get_data(layer);
  const int srcStride = cairo_image_surface_get_stride(layer);
  uint8_t* dst = cairo_image_surface_get_data(mask);
  const int dstStride = cairo_image_surface_get_stride(mask);
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<Ipp8u> alpha;
  std::vector<Ipp32f> in, out;
  try {
    alpha.resize(count);
    in.resize(count);
    out.resize(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t px;
      std::memcpy(&px, src + static_cast<size_t>(y) * srcStride + static_cast<size_t>(x) * 4, 4);
      alpha[static_cast<size_t>(y) * w + x] = static_cast<Ipp8u>(px >> 24);
    }
  }
  const IppiSize roi{w, h};
  const int step = w * static_cast<int>(sizeof(Ipp32f));
  if (sigma > 0 && std::isfinite(sigma)) {
    // Three sigmas each side, at most what the image holds.
    const double half = std::min(std::ceil(3 * sigma), 4096.0);
    const Ipp32u kernel = static_cast<Ipp32u>(2 * half + 1);
    int bufferSize = 0;
    std::vector<Ipp8u> buffer;
    if (ippiConvert_8u32f_C1R(alpha.data(), w, in.data(), step, roi) != ippStsNoErr ||
        ippiFilterGaussGetBufferSize_32f_C1R(roi, kernel, &bufferSize) != ippStsNoErr)
      return false;
    try {
      buffer.resize(static_cast<size_t>(bufferSize));
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (ippiFilterGaussBorder_32f_C1R(in.data(), step, out.data(), step, roi, kernel, static_cast<Ipp32f>(sigma),
                                      ippBorderConst, 0.0f, buffer.data()) != ippStsNoErr ||
        ippiConvert_32f8u_C1RSfs(out.data(), step, alpha.data(), w, roi, ippRndNear, 0) != ippStsNoErr)
      return false;
  }
  for (int y = 0; y < h; ++y) std::memcpy(dst + static_cast<size_t>(y) * dstStride, &alpha[static_cast<size_t>(y) * w], w);
  cairo_surface_mark_dirty(mask);
  return true;
}

}  // namespace vxdraw
