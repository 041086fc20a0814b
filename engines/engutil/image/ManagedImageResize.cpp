// The resize of an image's region of interest into another's (ManagedImage.h).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "platform/ImagePrimitives.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/image/ManagedImage.h"

namespace engutil {
// Scales the region of interest of one image into that of another with the Ipp square-pixel
// resize. ippiResize derives factors and shifts from the two regions, gets a work buffer of the
// size the library reports, and packs everything into one ResizeCall. The depth then fixes the
// sample type, and ResizeBy picks the form for the channel count.
inline namespace VX_ENGUTIL_NS {
namespace managed {

namespace {

// The arguments of one square-pixel resize, and the form for its channels.
struct ResizeCall {
  const QvImage* src;
  QvImage* dst;
  IppiRect from, to;
  double xFactor, yFactor, xShift, yShift;
  int interpolation;
  Ipp8u* buffer;
};

template <class T>
using ResizeForm = IppStatus (*)(const T*, IppiSize, int, IppiRect, T*, int, IppiRect, double, double, double,
                                 double, int, Ipp8u*);

// The resize's status; no error for channel counts without a form, which
// resize nothing.
template <class T>
IppStatus ResizeBy(const ResizeCall& c, ResizeForm<T> one, ResizeForm<T> three, ResizeForm<T> four) {
  ResizeForm<T> form = nullptr;
  if (c.src->channels == 1) form = one;
  if (c.src->channels == 3) form = three;
  if (c.src->channels == 4) form = four;
  if (!form) return ippStsNoErr;
  // Both pointers are the images' first pixels, not the regions' corners. The rectangles carry the
  // offsets, so adding a roi offset here would apply it twice.
  return form(reinterpret_cast<const T*>(c.src->imageData), IppiSize{c.src->width, c.src->height}, c.src->rowStride, c.from,
       reinterpret_cast<T*>(c.dst->imageData), c.dst->rowStride, c.to, c.xFactor, c.yFactor, c.xShift, c.yShift,
       c.interpolation, c.buffer);
}

struct FreeSystemBuffer {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

int ippiResize(const QvImage* src, QvImage* dst, int interpolation) {
  if (!src || !dst || src->depth != dst->depth || src->channels != dst->channels) return -1;
  const IppiRect from{src->roi.x, src->roi.y, src->roi.width, src->roi.height};
  const IppiRect to{dst->roi.x, dst->roi.y, dst->roi.width, dst->roi.height};
  const double xFactor = double(to.width) / from.width;
  const double yFactor = double(to.height) / from.height;
  // The shift puts the source region's left edge on the target's: from x 10, width 100 to x 20,
  // width 50 gives factor 0.5 and shift 20 - 5 = 15, so column 10 goes to 0.5 * 10 + 15 = 20.
  const double xShift = to.x - xFactor * from.x;
  const double yShift = to.y - yFactor * from.y;
  int bufferSize = 0;
  if (ippiResizeGetBufSize(from, to, src->channels, interpolation, &bufferSize) != ippStsNoErr) return 0;
  // A reported size of 0 still asks for one byte, so neither allocator gets an empty request.
  const uint64_t bufferBytes = uint64_t(bufferSize > 0 ? bufferSize : 1);
  Ipp8u* buffer = nullptr;
  // Both owners sit at function scope because the buffer must outlive the branch that fills it and
  // last through the resize.
  std::unique_ptr<void, FreeSystemBuffer> systemBuffer;
  std::optional<AutoAlignedMallocByManager<Ipp8u>> managerBuffer;
  if constexpr (settings::kManagedResizeSystemBuffer) {
    void* raw = nullptr;
    if (posix_memalign(&raw, 32, size_t(bufferBytes)) != 0) throw std::bad_alloc();
    systemBuffer.reset(raw);
    buffer = static_cast<Ipp8u*>(raw);
  } else {
    managerBuffer.emplace(buffer, bufferBytes);
  }
  const ResizeCall call{src, dst, from, to, xFactor, yFactor, xShift, yShift, interpolation, buffer};
  // Keeps this value when the depth is neither 8 nor 16, so such a pair answers 0 with the
  // destination untouched.
  IppStatus status = ippStsNoErr;
  if (src->depth == 8)
    status = ResizeBy<Ipp8u>(call, ippiResizeSqrPixel_8u_C1R, ippiResizeSqrPixel_8u_C3R, ippiResizeSqrPixel_8u_AC4R);
  if (src->depth == 16) {
    if constexpr (settings::kManagedResizeSystemBuffer)
      status = ResizeBy<Ipp16u>(call, nullptr, nullptr, ippiResizeSqrPixel_16u_AC4R);
    else
      status = ResizeBy<Ipp16u>(call, ippiResizeSqrPixel_16u_C1R, ippiResizeSqrPixel_16u_C3R,
                                ippiResizeSqrPixel_16u_AC4R);
  }
  // A resize that fails inside answers as the refusals above do.
  return status >= ippStsNoErr ? 0 : -1;
}

}  // namespace managed
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
