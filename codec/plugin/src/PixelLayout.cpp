#include "PixelLayout.h"

#include <cstring>

namespace vxcodec {

bool LayoutForBytesPerPixel(int bytesPerPixel, PixelLayout* layout) {
  switch (bytesPerPixel) {
    case 1: *layout = {1, 1}; return true;
    case 3: *layout = {3, 1}; return true;
    case 4: *layout = {4, 1}; return true;
    case 6: *layout = {3, 2}; return true;
    case 8: *layout = {4, 2}; return true;
    default: return false;
  }
}

namespace {

template <typename T> struct SampleMax;
template <> struct SampleMax<uint8_t> { static constexpr uint32_t value = 255; };
template <> struct SampleMax<uint16_t> { static constexpr uint32_t value = 65535; };

template <typename S, typename D>
inline D Rescale(uint32_t v) {
  if (sizeof(S) == sizeof(D)) return static_cast<D>(v);
  if (sizeof(S) == 1) return static_cast<D>(v * 257u);
  return static_cast<D>((v * 255u + 32767u) / 65535u);
}

template <typename S, int SC, typename D, int DC>
void ConvertTyped(const S* src, D* dst, int width, bool swapRB) {
  const int bi = swapRB ? 2 : 0, ri = swapRB ? 0 : 2;
  for (int x = 0; x < width; ++x, src += SC, dst += DC) {
    uint32_t b, g, r, a;
    if (SC <= 2) {
      b = g = r = src[0];
      a = SC == 2 ? src[1] : SampleMax<S>::value;
    } else {
      b = src[bi];
      g = src[1];
      r = src[ri];
      a = SC == 4 ? src[3] : SampleMax<S>::value;
    }
    if (DC <= 2) {
      const uint32_t y = SC <= 2 ? g : (r * 299u + g * 587u + b * 114u + 500u) / 1000u;
      dst[0] = Rescale<S, D>(y);
      if (DC == 2) dst[1] = Rescale<S, D>(a);
    } else {
      dst[0] = Rescale<S, D>(b);
      dst[1] = Rescale<S, D>(g);
      dst[2] = Rescale<S, D>(r);
      if (DC == 4) dst[3] = Rescale<S, D>(a);
    }
  }
}

template <typename S, int SC, typename D>
void DispatchDst(const S* src, void* dst, int dc, int width, bool swapRB) {
  D* d = static_cast<D*>(dst);
  switch (dc) {
    case 1: ConvertTyped<S, SC, D, 1>(src, d, width, swapRB); break;
    case 2: ConvertTyped<S, SC, D, 2>(src, d, width, swapRB); break;
    case 3: ConvertTyped<S, SC, D, 3>(src, d, width, swapRB); break;
    case 4: ConvertTyped<S, SC, D, 4>(src, d, width, swapRB); break;
  }
}

template <typename S, int SC>
void DispatchDstType(const S* src, void* dst, const PixelLayout& to, int width, bool swapRB) {
  if (to.sampleBytes == 1)
    DispatchDst<S, SC, uint8_t>(src, dst, to.channels, width, swapRB);
  else
    DispatchDst<S, SC, uint16_t>(src, dst, to.channels, width, swapRB);
}

template <typename S>
void DispatchSrc(const void* src, int sc, void* dst, const PixelLayout& to, int width,
                 bool swapRB) {
  const S* s = static_cast<const S*>(src);
  switch (sc) {
    case 1: DispatchDstType<S, 1>(s, dst, to, width, swapRB); break;
    case 2: DispatchDstType<S, 2>(s, dst, to, width, swapRB); break;
    case 3: DispatchDstType<S, 3>(s, dst, to, width, swapRB); break;
    case 4: DispatchDstType<S, 4>(s, dst, to, width, swapRB); break;
  }
}

}  // namespace

void ConvertRow(const void* src, const PixelLayout& from, void* dst, const PixelLayout& to,
                int width, bool swapRB) {
  if (from == to && (!swapRB || from.channels <= 2)) {
    std::memcpy(dst, src, static_cast<size_t>(width) * from.BytesPerPixel());
    return;
  }
  if (from.sampleBytes == 1)
    DispatchSrc<uint8_t>(src, from.channels, dst, to, width, swapRB);
  else
    DispatchSrc<uint16_t>(src, from.channels, dst, to, width, swapRB);
}

}  // namespace vxcodec
