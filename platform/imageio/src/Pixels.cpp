// Layout checks and the one pixel converter that drawing, wrapping and PNG
// output share: every pixel goes through premultiplied RGBA in [0, 1]
// (between 8-bit layouts, through tables of that conversion's bytes).
#include "platform/ImageRecords.h"
#include "PixelAccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vximageio {
namespace {

// The largest pixel memory an image or context may own.
constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 31;

}  // namespace

bool IsSupportedLayout(const PixelLayout& l) {
  if (l.width <= 0 || l.height <= 0) return false;
  const uint32_t alpha = l.bitmapInfo & kAlphaInfoMask;
  const uint32_t order = l.bitmapInfo & kByteOrderMask;
  if (alpha < kAlphaPremultipliedLast || alpha > kAlphaNoneSkipFirst) return false;
  if ((l.bitmapInfo & ~(kAlphaInfoMask | kByteOrderMask)) != 0) return false;
  if (l.bitsPerComponent == 8) {
    if (l.bitsPerPixel != 32 || (order != kByteOrderDefault && order != kByteOrder32Little)) return false;
  } else if (l.bitsPerComponent == 16) {
    if (l.bitsPerPixel != 64 || order != kByteOrderDefault) return false;
  } else {
    return false;
  }
  const uint64_t minRow = uint64_t(l.width) * uint64_t(l.bitsPerPixel / 8);
  if (l.bytesPerRow <= 0 || uint64_t(l.bytesPerRow) < minRow) return false;
  return uint64_t(l.bytesPerRow) * uint64_t(l.height) <= kMaxPixelBytes;
}

PixelAccess::PixelAccess(const PixelLayout& layout) : layout_(layout) {
  const uint32_t alpha = layout.bitmapInfo & kAlphaInfoMask;
  const bool alphaFirst =
      alpha == kAlphaPremultipliedFirst || alpha == kAlphaFirst || alpha == kAlphaNoneSkipFirst;
  premultiplied_ = alpha == kAlphaPremultipliedLast || alpha == kAlphaPremultipliedFirst;
  opaque_ = alpha == kAlphaNoneSkipLast || alpha == kAlphaNoneSkipFirst;
  // Component slots in logical order, then reversed for little-endian words.
  static const int kLast[4] = {0, 1, 2, 3};   // R G B A
  static const int kFirst[4] = {1, 2, 3, 0};  // A R G B
  const int* slot = alphaFirst ? kFirst : kLast;
  const bool reversed = (layout.bitmapInfo & kByteOrderMask) == kByteOrder32Little;
  for (int c = 0; c < 4; ++c) slot_[c] = reversed ? 3 - slot[c] : slot[c];
  wide_ = layout.bitsPerComponent == 16;
  max_ = wide_ ? 65535.0 : 255.0;
}

double PixelAccess::Component(const uint8_t* pixel, int c) const {
  if (wide_) {
    uint16_t v;
    std::memcpy(&v, pixel + 2 * slot_[c], sizeof v);
    return v / max_;
  }
  return pixel[slot_[c]] / max_;
}

void PixelAccess::SetComponent(uint8_t* pixel, int c, double v) const {
  const double scaled = std::lround(std::clamp(v, 0.0, 1.0) * max_);
  if (wide_) {
    const auto u = static_cast<uint16_t>(scaled);
    std::memcpy(pixel + 2 * slot_[c], &u, sizeof u);
  } else {
    pixel[slot_[c]] = static_cast<uint8_t>(scaled);
  }
}

Rgba PixelAccess::Read(const uint8_t* rows, int32_t x, int32_t y) const {
  const uint8_t* p = rows + int64_t(y) * layout_.bytesPerRow + int64_t(x) * (layout_.bitsPerPixel / 8);
  Rgba v{Component(p, 0), Component(p, 1), Component(p, 2), opaque_ ? 1.0 : Component(p, 3)};
  if (!premultiplied_ && !opaque_) {
    v.r *= v.a;
    v.g *= v.a;
    v.b *= v.a;
  }
  return v;
}

void PixelAccess::Write(uint8_t* rows, int32_t x, int32_t y, const Rgba& v) const {
  uint8_t* p = rows + int64_t(y) * layout_.bytesPerRow + int64_t(x) * (layout_.bitsPerPixel / 8);
  double r = v.r, g = v.g, b = v.b;
  if (!premultiplied_ && !opaque_) {
    // Straight alpha: undo the multiplication; nothing to recover at alpha 0.
    const double inv = v.a > 0 ? 1.0 / v.a : 0.0;
    r *= inv;
    g *= inv;
    b *= inv;
  }
  SetComponent(p, 0, r);
  SetComponent(p, 1, g);
  SetComponent(p, 2, b);
  SetComponent(p, 3, opaque_ ? 1.0 : v.a);
}

namespace {

// How a layout's fourth component is read and written; every layout of a
// kind converts a pixel's values the same way, whatever its byte order.
enum AlphaKind { kPremultipliedKind, kStraightKind, kOpaqueKind, kAlphaKinds };

AlphaKind KindOf(uint32_t bitmapInfo) {
  const uint32_t alpha = bitmapInfo & kAlphaInfoMask;
  if (alpha == kAlphaLast || alpha == kAlphaFirst) return kStraightKind;
  if (alpha == kAlphaNoneSkipLast || alpha == kAlphaNoneSkipFirst) return kOpaqueKind;
  return kPremultipliedKind;
}

// Every 8-bit result of the per-pixel conversion between two kinds: a
// colour component depends only on its own value and the pixel's alpha (an
// opaque source's rows are all alike), the written alpha only on the alpha.
// Filled by that conversion itself, so the two give the same bytes.
struct ByteTables {
  uint8_t colour[256][256];  // [source alpha][source component]
  uint8_t alpha[256];
};

const ByteTables& TablesFor(AlphaKind from, AlphaKind to) {
  static ByteTables tables[kAlphaKinds][kAlphaKinds];
  static std::once_flag filled[kAlphaKinds][kAlphaKinds];
  static const uint32_t kInfo[kAlphaKinds] = {kAlphaPremultipliedLast, kAlphaLast, kAlphaNoneSkipLast};
  ByteTables& t = tables[from][to];
  std::call_once(filled[from][to], [&] {
    const PixelLayout in{1, 1, 8, 32, 4, kInfo[from]}, out{1, 1, 8, 32, 4, kInfo[to]};
    const PixelAccess reader(in), writer(out);
    for (int a = 0; a < 256; ++a) {
      for (int c = 0; c < 256; ++c) {
        const uint8_t pixel[4] = {uint8_t(c), uint8_t(c), uint8_t(c), uint8_t(a)};
        uint8_t written[4];
        writer.Write(written, 0, 0, reader.Read(pixel, 0, 0));
        t.colour[a][c] = written[0];
        t.alpha[a] = written[3];
      }
    }
  });
  return t;
}

// Below this many pixels a first conversion between two kinds is cheaper
// pixel by pixel than filling its tables (65,536 pixels' worth of work).
constexpr int64_t kTablePixels = 16384;

void ConvertBytes(const PixelLayout& from, const uint8_t* src, const PixelLayout& to, uint8_t* dst, int32_t w,
                  int32_t h) {
  const ByteTables& t = TablesFor(KindOf(from.bitmapInfo), KindOf(to.bitmapInfo));
  const PixelAccess in(from), out(to);
  const int sr = in.Slot(0), sg = in.Slot(1), sb = in.Slot(2), sa = in.Slot(3);
  const int dr = out.Slot(0), dg = out.Slot(1), db = out.Slot(2), da = out.Slot(3);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = src + int64_t(y) * from.bytesPerRow;
    uint8_t* q = dst + int64_t(y) * to.bytesPerRow;
    for (int32_t x = 0; x < w; ++x, p += 4, q += 4) {
      // All four read before any is written: the buffers may be one.
      const uint8_t a = p[sa], r = p[sr], g = p[sg], b = p[sb];
      const uint8_t* row = t.colour[a];
      q[dr] = row[r];
      q[dg] = row[g];
      q[db] = row[b];
      q[da] = t.alpha[a];
    }
  }
}

}  // namespace

void ConvertPixelsEach(const PixelLayout& from, const uint8_t* src, const PixelLayout& to, uint8_t* dst) {
  const PixelAccess in(from), out(to);
  const int32_t w = std::min(from.width, to.width);
  const int32_t h = std::min(from.height, to.height);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) out.Write(dst, x, y, in.Read(src, x, y));
  }
}

void ConvertPixels(const PixelLayout& from, const uint8_t* src, const PixelLayout& to, uint8_t* dst) {
  const int32_t w = std::min(from.width, to.width);
  const int32_t h = std::min(from.height, to.height);
  if (from.bitsPerComponent == 8 && to.bitsPerComponent == 8 && w > 0 && h > 0 && int64_t(w) * h >= kTablePixels) {
    ConvertBytes(from, src, to, dst, w, h);
    return;
  }
  ConvertPixelsEach(from, src, to, dst);
}

ImageRef CreateImage(const PixelLayout& layout, const void* pixels) {
  if (!pixels || !IsSupportedLayout(layout)) return nullptr;
  auto image = std::make_shared<Image>();
  image->layout = layout;
  const auto* p = static_cast<const uint8_t*>(pixels);
  image->pixels.assign(p, p + uint64_t(layout.bytesPerRow) * uint64_t(layout.height));
  return image;
}

ContextRef CreateBitmapContext(int32_t width, int32_t height, int32_t bitsPerComponent,
                               int32_t bytesPerRow, uint32_t bitmapInfo) {
  PixelLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bitsPerComponent = bitsPerComponent;
  layout.bitsPerPixel = bitsPerComponent * 4;
  layout.bytesPerRow = bytesPerRow;
  layout.bitmapInfo = bitmapInfo;
  const uint32_t alpha = bitmapInfo & kAlphaInfoMask;
  if (alpha == kAlphaLast || alpha == kAlphaFirst) return nullptr;  // drawing needs premultiplied
  if (bitsPerComponent == 16 && alpha != kAlphaPremultipliedLast && alpha != kAlphaNoneSkipLast)
    return nullptr;
  if (!IsSupportedLayout(layout)) return nullptr;
  auto context = std::make_shared<BitmapContext>();
  context->layout = layout;
  context->pixels.assign(uint64_t(bytesPerRow) * uint64_t(height), 0);
  return context;
}

void DrawImage(BitmapContext& context, const Image& image) {
  if (!IsSupportedLayout(image.layout) || !IsSupportedLayout(context.layout)) return;
  ConvertPixels(image.layout, image.pixels.data(), context.layout, context.pixels.data());
}

ImageRef CreateImageFromContext(const BitmapContext& context) {
  return CreateImage(context.layout, context.pixels.data());
}

}  // namespace vximageio
