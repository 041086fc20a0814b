// The video-layout conversions of ColorConverter: YUY2 and NV12 repacking and
// the colour conversions that go through a temporary YUY2 image.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ImagePrimitives.h"
#include "engutil/BasicClass/ColorConverter.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

struct FreeMalloced {
  void operator()(uint8_t* p) const { std::free(p); }
};
using MallocedBytes = std::unique_ptr<uint8_t, FreeMalloced>;

// width x height YUY2 pixels (stride 2 x width), 16-byte aligned; null
// after the message when the allocator fails.
MallocedBytes AllocateYUY2(int width, int height) {
  void* p = nullptr;
  const size_t bytes = size_t{2} * static_cast<size_t>(width) * static_cast<size_t>(height);
  if (const int rc = posix_memalign(&p, 16, bytes); rc != 0) {
    std::printf("memory alloc fail: %d\n", rc);
    return nullptr;
  }
  return MallocedBytes(static_cast<uint8_t*>(p));
}

// Both images usable: pointers set, sizes positive, each stride at least
// its row's bytes.
bool Usable(const uint8_t* src, int64_t srcStep, int64_t srcRow, const uint8_t* dst, int64_t dstStep, int64_t dstRow,
            int width, int height) {
  return src && dst && width > 0 && height > 0 && srcStep >= srcRow * width && dstStep >= dstRow * width;
}

}  // namespace

void ColorConverter::YUY2ToNV12(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  if (!Usable(src, srcStep, 2, dst, dstStep, 1, width, height)) return;
  uint8_t* chroma = dst + int64_t{dstStep} * height;
  for (int r = 0; r + 1 < height; r += 2) {
    const uint8_t* s0 = src + int64_t{srcStep} * r;
    const uint8_t* s1 = s0 + srcStep;
    uint8_t* y0 = dst + int64_t{dstStep} * r;
    uint8_t* y1 = y0 + dstStep;
    uint8_t* c = chroma + int64_t{dstStep} * (r / 2);
    for (int x = 0; x + 1 < width; x += 2) {
      const uint8_t* a = s0 + 2 * int64_t{x};
      const uint8_t* b = s1 + 2 * int64_t{x};
      y0[x] = a[0];
      y0[x + 1] = a[2];
      y1[x] = b[0];
      y1[x + 1] = b[2];
      c[x] = static_cast<uint8_t>((a[1] + b[1]) >> 1);
      c[x + 1] = static_cast<uint8_t>((a[3] + b[3]) >> 1);
    }
  }
}

void ColorConverter::NV12ToYUY2(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  if (!Usable(src, srcStep, 1, dst, dstStep, 2, width, height)) return;
  const uint8_t* chroma = src + int64_t{srcStep} * height;
  for (int r = 0; r + 1 < height; r += 2) {
    const uint8_t* y0 = src + int64_t{srcStep} * r;
    const uint8_t* y1 = y0 + srcStep;
    const uint8_t* c = chroma + int64_t{srcStep} * (r / 2);
    uint8_t* d0 = dst + int64_t{dstStep} * r;
    uint8_t* d1 = d0 + dstStep;
    for (int x = 0; x + 1 < width; x += 2) {
      uint8_t* a = d0 + 2 * int64_t{x};
      uint8_t* b = d1 + 2 * int64_t{x};
      a[0] = y0[x];
      a[1] = c[x];
      a[2] = y0[x + 1];
      a[3] = c[x + 1];
      b[0] = y1[x];
      b[1] = c[x];
      b[2] = y1[x + 1];
      b[3] = c[x + 1];
    }
  }
}

int ColorConverter::BGR24ToYUY2(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  return ippiBGRToYCbCr422_8u_C3C2R(src, srcStep, dst, dstStep, IppiSize{width, height});
}

int ColorConverter::YUY2ToBGR24(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  return ippiYCbCr422ToBGR_8u_C2C3R(src, srcStep, dst, dstStep, IppiSize{width, height});
}

void ColorConverter::NV12ToBGR24(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  if (!Usable(src, srcStep, 1, dst, dstStep, 3, width, height)) return;
  // The temporary is one column wider for an odd width: the YUY2 converter
  // takes whole pairs only.
  const int pairsWidth = width + (width & 1);
  const int tempStep = 2 * pairsWidth;
  MallocedBytes temp = AllocateYUY2(pairsWidth, height);
  if (!temp) return;
  NV12ToYUY2(src, srcStep, temp.get(), tempStep, width, height);

  // What the blocks left out: the odd last column and row. Y comes from the
  // luminance plane, the chroma pair from the nearest block (128, 128 when
  // the image has no whole block); the padding column repeats the last.
  const uint8_t* chroma = src + int64_t{srcStep} * height;
  const int blocksX = width / 2, blocksY = height / 2;
  auto fill = [&](int x, int y) {
    uint8_t* t = temp.get() + int64_t{tempStep} * y + 2 * int64_t{x};
    t[0] = src[int64_t{srcStep} * y + std::min(x, width - 1)];
    uint8_t cb = 128, cr = 128;
    if (blocksX > 0 && blocksY > 0) {
      const uint8_t* c = chroma + int64_t{srcStep} * std::min(y / 2, blocksY - 1) + 2 * std::min(x / 2, blocksX - 1);
      cb = c[0];
      cr = c[1];
    }
    t[(x & 1) ? -1 : 1] = cb;
    t[(x & 1) ? 1 : 3] = cr;
  };
  for (int y = 0; y < height; ++y) {
    const bool lastOddRow = (height & 1) && y == height - 1;
    for (int x = lastOddRow ? 0 : 2 * blocksX; x < pairsWidth; ++x) fill(x, y);
  }

  const int evenWidth = width & ~1;
  if (evenWidth > 0)
    ippiYCbCr422ToBGR_8u_C2C3R(temp.get(), tempStep, dst, dstStep, IppiSize{evenWidth, height});
  if (width & 1) {
    // The last pair into a two-pixel column, its first pixel into the
    // destination's last column.
    std::unique_ptr<uint8_t[]> column(new uint8_t[size_t{6} * static_cast<size_t>(height)]);
    ippiYCbCr422ToBGR_8u_C2C3R(temp.get() + 2 * int64_t{evenWidth}, tempStep, column.get(), 6,
                               IppiSize{2, height});
    for (int y = 0; y < height; ++y)
      std::memcpy(dst + int64_t{dstStep} * y + 3 * int64_t{width - 1}, column.get() + 6 * int64_t{y}, 3);
  }
}

void ColorConverter::BGR24ToNV12(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  if (!Usable(src, srcStep, 3, dst, dstStep, 1, width, height)) return;
  MallocedBytes temp = AllocateYUY2(width, height);
  if (!temp) return;
  // The repacking reads whole blocks only: an odd last column is not
  // converted (the converter takes whole pairs), and an image one column
  // wide has nothing to repack.
  const int evenWidth = width & ~1;
  if (evenWidth == 0 ||
      ippiBGRToYCbCr422_8u_C3C2R(src, srcStep, temp.get(), 2 * width, IppiSize{evenWidth, height}) != ippStsNoErr)
    return;
  YUY2ToNV12(temp.get(), 2 * width, dst, dstStep, width, height);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
