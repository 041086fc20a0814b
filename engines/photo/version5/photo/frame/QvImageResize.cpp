// The version-5 resize of an image's region of interest into another's:
// 8-bit images of one, three and four channels and 16-bit images of four
// (the fourth channel left as it was); every other kind answers 0 unwritten.
// The work buffer comes from the system, not the engine's manager.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "ImagePrimitives.h"
#include "photo/frame/QvImageUtil.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

struct FreeBuffer {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
using ResizeForm = IppStatus (*)(const T*, IppiSize, int, IppiRect, T*, int, IppiRect, double, double, double,
                                 double, int, Ipp8u*);

ResizeForm<Ipp8u> Form8(int channels) {
  switch (channels) {
    case 1:
      return ippiResizeSqrPixel_8u_C1R;
    case 3:
      return ippiResizeSqrPixel_8u_C3R;
    case 4:
      return ippiResizeSqrPixel_8u_AC4R;
    default:
      return nullptr;
  }
}

template <class T>
void Run(ResizeForm<T> form, const QvImage* src, QvImage* dst, IppiRect from, IppiRect to, double xFactor,
         double yFactor, int interpolation, Ipp8u* buffer) {
  const double xShift = to.x - xFactor * from.x;
  const double yShift = to.y - yFactor * from.y;
  form(reinterpret_cast<const T*>(src->imageData), IppiSize{src->width, src->height}, src->rowStride, from,
       reinterpret_cast<T*>(dst->imageData), dst->rowStride, to, xFactor, yFactor, xShift, yShift, interpolation,
       buffer);
}

}  // namespace

int ippiResize(const QvImage* src, QvImage* dst, int interpolation) {
  if (!src || !dst || src->depth != dst->depth || src->channels != dst->channels) return -1;
  const IppiRect from{src->roi.x, src->roi.y, src->roi.width, src->roi.height};
  const IppiRect to{dst->roi.x, dst->roi.y, dst->roi.width, dst->roi.height};
  const double xFactor = double(to.width) / from.width;
  const double yFactor = double(to.height) / from.height;
  int bufferSize = 0;
  if (ippiResizeGetBufSize(from, to, src->channels, interpolation, &bufferSize) != ippStsNoErr) return 0;
  void* raw = nullptr;
  if (posix_memalign(&raw, 32, size_t(bufferSize > 0 ? bufferSize : 1)) != 0) throw std::bad_alloc();
  const std::unique_ptr<void, FreeBuffer> hold(raw);
  Ipp8u* buffer = static_cast<Ipp8u*>(raw);
  if (src->depth == 8) {
    if (const ResizeForm<Ipp8u> form = Form8(src->channels))
      Run(form, src, dst, from, to, xFactor, yFactor, interpolation, buffer);
  } else if (src->depth == 16 && src->channels == 4) {
    Run<Ipp16u>(ippiResizeSqrPixel_16u_AC4R, src, dst, from, to, xFactor, yFactor, interpolation, buffer);
  }
  return 0;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
