// The mask tools of the engine object: region thickness, hole filling,
// opening and closing by separable window passes, feathering, the
// face skin mask and the person region.
//
// Integral images hold their sums modulo 2^32 (the imageprims convention):
// an image above about 8.4 million 255 pixels passes 2^31, yet every window
// sum taken as an unsigned difference is exact, since no window reaches
// 2^32.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <emmintrin.h>

#include "engutil/draw/QvImageDraw.h"
#include "engutil/image/FarynShare.h"
#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

namespace {

constexpr uint8_t kBorderMark = 128;

bool IsByteMask(const QvImage* mask) {
  return mask != nullptr && mask->imageData != nullptr && mask->channels == 1 && mask->depth == 8 &&
         mask->width > 0 && mask->height > 0 && mask->rowStride >= mask->width;
}

// The box of a quad filled with 0, clipped to the map.
void ClearQuadBox(QvImage* map, const QvPoint quad[4]) {
  QvPoint2D32f corners[4];
  for (int i = 0; i < 4; ++i) corners[i] = qvPoint2D32f(quad[i]);
  const QvRect r = engutil::QuadPointsToBoundRect(corners);
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  const int x1 = std::min(r.x + r.width, map->width), y1 = std::min(r.y + r.height, map->height);
  for (int y = y0; y < y1; ++y)
    if (x1 > x0) std::memset(map->imageData + int64_t(map->rowStride) * y + x0, 0, size_t(x1 - x0));
}

// Seeds `fill(x, y)` at every border pixel that is still 0 when reached:
// the top row, the bottom row, the left column, the right column. Stops at
// the first failed fill.
template <class Fill>
bool FillFromBorder(QvImage* mask, Fill fill) {
  const int w = mask->width, h = mask->height;
  auto at = [&](int x, int y) -> uint8_t& { return mask->imageData[int64_t(mask->rowStride) * y + x]; };
  for (int x = 0; x < w; ++x)
    if (at(x, 0) == 0 && !fill(x, 0)) return false;
  for (int x = 0; x < w; ++x)
    if (at(x, h - 1) == 0 && !fill(x, h - 1)) return false;
  for (int y = 0; y < h; ++y)
    if (at(0, y) == 0 && !fill(0, y)) return false;
  for (int y = 0; y < h; ++y)
    if (at(w - 1, y) == 0 && !fill(w - 1, y)) return false;
  return true;
}

// After a failed fill: the marks written so far back to 0.
void UndoBorderMarks(QvImage* mask) {
  for (int y = 0; y < mask->height; ++y) {
    uint8_t* row = mask->imageData + int64_t(mask->rowStride) * y;
    for (int x = 0; x < mask->width; ++x)
      if (row[x] == kBorderMark) row[x] = 0;
  }
}

// The window rule over rows [0, height) of one band. Every field is copied
// out first: the byte stores could otherwise alias the record and the
// table, and keep the loop from running on vectors.
void BinaryMorphRows(const SB_TParam_BinaryMorph& p) {
  const int64_t step = p.integralStep, k = p.k;
  const uint32_t target = uint32_t(p.target);
  const uint8_t equal = p.valueIfEqual, otherwise = p.valueOtherwise;
  const int32_t width = p.width, height = p.height;
  const int32_t* const integral = p.integral;
  unsigned char* const dst = p.dst;
  const int64_t dstStep = p.dstStep;
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* __restrict top = reinterpret_cast<const uint32_t*>(integral + step * y);
    const uint32_t* __restrict bottom = reinterpret_cast<const uint32_t*>(integral + step * (y + k));
    unsigned char* __restrict out = dst + dstStep * y;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t sum = top[x] + bottom[x + k] - top[x + k] - bottom[x];
      out[x] = sum == target ? equal : otherwise;
    }
  }
}

// The separable window rule on 16 bytes at a time. A row's window of k
// bytes is a ladder: the minima (erosion) or maxima (dilation) of 2, then
// 4, ... neighbours, up to the largest power of two p <= k, then one step
// that joins two windows of p, k - p apart. Every buffer these loops run
// over has kSlack bytes after its last valid byte: the blocks past the
// valid length read and write garbage there that no later step uses.
namespace windowpass {

constexpr int kSlack = 64;
constexpr int kStripRows = 32;   // output rows a band makes at a time
constexpr int kTileBytes = 512;  // columns the ladder down the rows takes at a time

inline __m128i Join(__m128i a, __m128i b, bool erode) { return erode ? _mm_min_epu8(a, b) : _mm_max_epu8(a, b); }
inline __m128i Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// 255 where a pixel counts (erosion: 255; dilation: not 0), else 0.
inline __m128i Level(__m128i v, bool erode) {
  const __m128i ones = _mm_set1_epi8(char(-1));
  return erode ? _mm_cmpeq_epi8(v, ones) : _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), ones);
}
inline unsigned char Level(unsigned char v, bool erode) { return (erode ? v == 255 : v != 0) ? 255 : 0; }

// The levels of a mask row (exactly `width` bytes) into `padded` at offset
// `before`, its end pixels repeated `before` times to the left and `after`
// times to the right.
void PadRowLevels(const unsigned char* src, int width, int before, int after, bool erode, unsigned char* padded) {
  unsigned char* o = padded + before;
  int x = 0;
  for (; x + 16 <= width; x += 16) Store(o + x, Level(Load(src + x), erode));
  for (; x < width; ++x) o[x] = Level(src[x], erode);
  std::memset(padded, o[0], size_t(before));
  std::memset(o + width, o[width - 1], size_t(after));
}

// The k-wide windows of a padded row of width + k - 1 bytes, in place by
// the ladder; the last step writes dst[0 ... width) (dst has the slack).
void WindowAlongRow(unsigned char* p, int width, int k, bool erode, unsigned char* dst) {
  int valid = width + k - 1, span = 1;
  for (; 2 * span <= k; span *= 2) {
    for (int x = 0; x < valid - span; x += 16) Store(p + x, Join(Load(p + x), Load(p + x + span), erode));
    valid -= span;
  }
  const int gap = k - span;
  for (int x = 0; x < width; x += 16) Store(dst + x, Join(Load(p + x), Load(p + x + gap), erode));
}

// The k-tall windows down `rows + k - 1` source rows into `rows` target
// rows, columns [0, width), by the ladder in tiles of columns through
// `ladder` (rows + k rows of kTileBytes + kSlack). The sources have the
// slack; the targets get exactly `width` bytes.
void WindowDownRows(const unsigned char* const* src, int rows, unsigned char* const* dst, int width, int k,
                    bool erode, unsigned char* ladder) {
  constexpr int64_t step = kTileBytes + kSlack;
  for (int x0 = 0; x0 < width; x0 += kTileBytes) {
    const int w = std::min(kTileBytes, width - x0);
    int valid = rows + k - 2;
    for (int i = 0; i < valid; ++i) {
      unsigned char* t = ladder + step * i;
      const unsigned char* a = src[i] + x0;
      const unsigned char* b = src[i + 1] + x0;
      for (int x = 0; x < w; x += 16) Store(t + x, Join(Load(a + x), Load(b + x), erode));
    }
    int span = 2;
    for (; 2 * span <= k; span *= 2) {
      valid -= span;
      for (int i = 0; i < valid; ++i) {
        unsigned char* t = ladder + step * i;
        const unsigned char* b = t + step * span;
        for (int x = 0; x < w; x += 16) Store(t + x, Join(Load(t + x), Load(b + x), erode));
      }
    }
    const int64_t gap = step * (k - span);
    for (int i = 0; i < rows; ++i) {
      const unsigned char* t = ladder + step * i;
      unsigned char* o = dst[i] + x0;
      int x = 0;
      for (; x + 16 <= w; x += 16) Store(o + x, Join(Load(t + x), Load(t + gap + x), erode));
      for (; x < w; ++x) o[x] = erode ? std::min(t[x], t[gap + x]) : std::max(t[x], t[gap + x]);
    }
  }
}

}  // namespace windowpass

size_t Align16(size_t n) { return (n + 15) & ~size_t(15); }

}  // namespace

int SkinBeautify::ComputeRegionThickness(const QvImage* mask) {
  // Only an 8-bit one-channel mask with pixels can be read as one.
  if (!IsByteMask(mask)) return 0;
  const int w = mask->width, h = mask->height;
  std::unique_ptr<uint16_t[]> map(new (std::nothrow) uint16_t[size_t(w) * size_t(h)]);
  if (!map) return 0;  // no map to measure in: no thickness is claimed
  auto d = [&](int x, int y) -> uint16_t& { return map[size_t(y) * size_t(w) + size_t(x)]; };
  // Outside the image reads as 0.
  auto get = [&](int x, int y) -> int { return x < 0 || y < 0 || x >= w || y >= h ? 0 : d(x, y); };
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = mask->imageData + int64_t(mask->rowStride) * y;
    for (int x = 0; x < w; ++x) d(x, y) = row[x] == 255 ? 1 : 0;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (d(x, y) != 0)
        d(x, y) = uint16_t(std::min({get(x - 1, y - 1), get(x, y - 1), get(x + 1, y - 1), get(x - 1, y)}) + 1);
  int largest = 0;
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      if (d(x, y) == 0) continue;
      const int below = std::min({get(x + 1, y), get(x - 1, y + 1), get(x, y + 1), get(x + 1, y + 1)}) + 1;
      d(x, y) = uint16_t(std::min<int>(d(x, y), below));
      largest = std::max<int>(largest, d(x, y));
    }
  return largest;
}

bool SkinBeautify::FillHoleBinaryByIPPFloodFill(QvImage* mask, Ipp8u* ippBuffer) {
  // Only an 8-bit one-channel mask with pixels can be filled.
  if (!IsByteMask(mask)) return false;
  const IppiSize size{mask->width, mask->height};
  const bool filled = FillFromBorder(mask, [&](int x, int y) {
    IppiConnectedComp region{};
    return ippiFloodFill_4Con_8u_C1IR(mask->imageData, mask->rowStride, size, IppiPoint{x, y}, kBorderMark, &region,
                                      ippBuffer) == ippStsNoErr;
  });
  // A fill that stopped part way would map a half-marked background to
  // region: the marks are taken back and the mask stays as it was.
  if (!filled) {
    UndoBorderMarks(mask);
    return false;
  }
  ippiThreshold_LTVal_8u_C1IR(mask->imageData, mask->rowStride, size, 1, 255);
  ippiThreshold_LTVal_8u_C1IR(mask->imageData, mask->rowStride, size, 254, 0);
  return true;
}

bool SkinBeautify::FillHoleBinaryBySBFloodFill(QvImage* mask, SBFloodFillTool& tool) {
  // The tool fills only images of its own size.
  if (!IsByteMask(mask) || !tool.initialized() || tool.width() != mask->width || tool.height() != mask->height)
    return false;
  SBConnectedComponent scratch;
  const bool filled = FillFromBorder(mask, [&](int x, int y) {
    return tool.FloodFill_4Connect(mask->imageData, mask->rowStride, QvPoint{x, y}, kBorderMark, scratch);
  });
  if (!filled) {  // as above: never a half-marked background
    UndoBorderMarks(mask);
    return false;
  }
  for (int y = 0; y < mask->height; ++y) {
    uint8_t* row = mask->imageData + int64_t(mask->rowStride) * y;
    for (int x = 0; x < mask->width; ++x) row[x] = row[x] == kBorderMark ? 0 : 255;
  }
  return true;
}

void SkinBeautify::MultiThreadBinaryMorph(const int32_t* integral, int integralStep, unsigned char* dst,
                                          int dstStep, const IppiSize& size, int k, int target,
                                          uint8_t valueIfEqual, uint8_t valueOtherwise) {
  if (integral == nullptr || dst == nullptr || size.width <= 0 || size.height <= 0 || k < 1) return;
  const SB_TParam_BinaryMorph whole{integral, integralStep, dst,    dstStep,      size.width,
                                    size.height, k,          target, valueIfEqual, valueOtherwise};
  // The rule cannot fail; bands a failed worker may have left are done here.
  RunRowBands(
      GetMultiThreadCount(size.height, 100), kTaskBinaryMorph, size.height, whole,
      [&](SB_TParam_BinaryMorph& band, int32_t top, int32_t rows) {
        band.integral = integral + int64_t(integralStep) * top;
        band.dst = dst + int64_t(dstStep) * top;
        band.height = rows;
      },
      [this](SB_TParam_BinaryMorph* band) { Proc_BinaryMorph(band); }, true);
}

void SkinBeautify::Proc_BinaryMorph(SB_TParam_BinaryMorph* param) {
  if (param != nullptr && param->height > 0 && param->width > 0) BinaryMorphRows(*param);
}

void SkinBeautify::BinaryImageMorphing(unsigned char* mask, int stride, const IppiSize& size, int k, bool opening) {
  using namespace windowpass;
  if (mask == nullptr || size.width <= 0 || size.height <= 0 || stride < size.width || k <= 1) return;
  const int W = size.width, H = size.height;
  // A window of twice the longer side reaches every pixel from every pixel,
  // as any wider one does: the scratch below grows with the window.
  k = std::min(k, 2 * std::max(W, H));
  // The window of (x, y) spans x - d ... x + k - 1 - d and the same rows (d
  // for an odd window; an even one reaches one further after), the image's
  // edge pixels standing in for what lies outside; the second step's
  // windows read the first step's picture with its own edge pixels
  // repeated. The rule is separable: a window holds only 255 where each of
  // its rows' windows does, and some non-zero where one of them does.
  // Opening erodes first (255 only where every pixel is 255), closing
  // dilates first (255 where any pixel is not 0); the passes after the
  // first read 0 and 255 only.
  //
  // Each band of rows streams down its rows in strips: a row along (a),
  // kept in ring `along`; a strip's first-step rows down the columns (b)
  // into `first`, each padded and along the row again (c) into ring
  // `second`; down the columns (d) into the mask. Output row y is written
  // once input rows up to y + 2 (k - 1 - d) are read, so within a band the
  // writes stay behind the reads; the rows above and below a band that
  // another band overwrites are copied aside before any band starts.
  const int d = (k - 1) / 2, after = k - 1 - d;
  const int haloAbove = 2 * d, haloBelow = 2 * after;
  const int64_t rowBytes = int64_t(W) + kSlack;
  const int64_t paddedBytes = int64_t(W) + k - 1 + kSlack;
  const int ringAlong = kStripRows + 2 * k - 2, firstRows = kStripRows + k - 1, ringSecond = kStripRows + k - 1;
  const int ladderRows = kStripRows + 2 * k;
  const int64_t pointerBytes = int64_t(sizeof(void*)) * (firstRows + k + firstRows);
  const int64_t bandBytes = (pointerBytes + paddedBytes + rowBytes * ringAlong + paddedBytes * firstRows +
                             rowBytes * ringSecond + int64_t(kTileBytes + kSlack) * ladderRows +
                             int64_t(W) * (haloAbove + haloBelow) + 63) &
                            ~int64_t(63);
  const int n = std::max(1, GetMultiThreadCount(H, 100));
  unsigned char* block = m_work_buffer.Reserve(size_t(bandBytes) * size_t(n) + sizeof(int32_t) * size_t(n + 1));
  if (block == nullptr) return;
  int32_t* const bounds = reinterpret_cast<int32_t*>(block + bandBytes * n);
  for (int i = 0; i <= n; ++i) bounds[i] = n > 1 ? BandBoundary(i, H, n) : (i == 0 ? 0 : H);
  struct Band {
    const unsigned char** sources;
    unsigned char** targets;
    unsigned char *padded, *along, *first, *second, *ladder, *halo;
  };
  const auto bandOf = [&](int i) {
    Band b;
    b.sources = reinterpret_cast<const unsigned char**>(block + bandBytes * i);
    b.targets = reinterpret_cast<unsigned char**>(block + bandBytes * i + int64_t(sizeof(void*)) * (firstRows + k));
    b.padded = block + bandBytes * i + pointerBytes;
    b.along = b.padded + paddedBytes;
    b.first = b.along + rowBytes * ringAlong;
    b.second = b.first + paddedBytes * firstRows;
    b.ladder = b.second + rowBytes * ringSecond;
    b.halo = b.ladder + int64_t(kTileBytes + kSlack) * ladderRows;
    return b;
  };
  const auto maskRow = [&](int y) { return mask + int64_t(stride) * y; };
  // The rows other bands overwrite: above, rows top - 2d ... top - 1 at
  // 0 ... 2d - 1; below, rows end ... at 2d on.
  for (int i = 0; n > 1 && i < n; ++i) {
    const Band b = bandOf(i);
    for (int y = std::max(0, bounds[i] - haloAbove); y < bounds[i]; ++y)
      std::memcpy(b.halo + int64_t(W) * (y - (bounds[i] - haloAbove)), maskRow(y), size_t(W));
    for (int y = bounds[i + 1]; y < std::min(H, bounds[i + 1] + haloBelow); ++y)
      std::memcpy(b.halo + int64_t(W) * (haloAbove + y - bounds[i + 1]), maskRow(y), size_t(W));
  }
  const bool firstErodes = opening;
  ForRowBands(
      H, 100,
      [&](int32_t top, int32_t rows) {
        // The band's slot; a band that is not one of the expected ones is
        // the whole picture on one thread, which reads no copied rows.
        int slot = 0;
        for (int i = 0; i < n; ++i)
          if (bounds[i] == top && bounds[i + 1] == top + rows) slot = i;
        const Band b = bandOf(slot);
        const int end = top + rows;
        const auto input = [&](int y) -> const unsigned char* {
          if (y >= top && y < end) return maskRow(y);
          return y < top ? b.halo + int64_t(W) * (y - (top - haloAbove)) : b.halo + int64_t(W) * (haloAbove + y - end);
        };
        const auto alongRow = [&](int y) { return b.along + rowBytes * (y % ringAlong); };
        const auto secondRow = [&](int y) { return b.second + rowBytes * (y % ringSecond); };
        const unsigned char** const sources = b.sources;
        unsigned char** const targets = b.targets;
        int alongDone = std::max(0, top - 2 * d), secondDone = std::max(0, top - d);
        for (int c0 = top; c0 < end; c0 += kStripRows) {
          const int c1 = std::min(end, c0 + kStripRows);
          // First-step rows [secondDone, need) and the rows along for them.
          const int need = std::min(H, c1 - d + k - 1);
          if (need > secondDone) {
            const int alongNeed = std::min(H, need - d + k - 1);
            for (; alongDone < alongNeed; ++alongDone) {
              PadRowLevels(input(alongDone), W, d, after, firstErodes, b.padded);
              WindowAlongRow(b.padded, W, k, firstErodes, alongRow(alongDone));
            }
            const int count = need - secondDone;
            for (int j = 0; j < count + k - 1; ++j)
              sources[j] = alongRow(std::clamp(secondDone - d + j, 0, H - 1));
            for (int j = 0; j < count; ++j) targets[j] = b.first + paddedBytes * j + d;
            WindowDownRows(sources, count, targets, W, k, firstErodes, b.ladder);
            for (int j = 0; j < count; ++j) {
              unsigned char* p = b.first + paddedBytes * j;
              std::memset(p, p[d], size_t(d));
              std::memset(p + d + W, p[d + W - 1], size_t(after));
              WindowAlongRow(p, W, k, !firstErodes, secondRow(secondDone + j));
            }
            secondDone = need;
          }
          const int count = c1 - c0;
          for (int j = 0; j < count + k - 1; ++j) sources[j] = secondRow(std::clamp(c0 - d + j, 0, H - 1));
          for (int j = 0; j < count; ++j) targets[j] = maskRow(c0 + j);
          WindowDownRows(sources, count, targets, W, k, !firstErodes, b.ladder);
        }
      },
      false);
}

void SkinBeautify::BinaryImageToSkinFeatherImage(unsigned char* mask, int stride, const IppiSize& size,
                                                 int erodeRadius, int blurRadius) {
  if (mask == nullptr || size.width <= 0 || size.height <= 0 || stride < size.width) return;
  const int e = std::max(erodeRadius, 0), r = std::max(blurRadius, 0);
  if (e == 0 && r == 0) return;
  // The erosion's centred windows reach e beyond the image and the average
  // r: the padding covers both.
  const int pad = std::max(e, r);
  const int W = size.width, H = size.height;
  const int64_t wp = int64_t(W) + 2 * int64_t(pad), hp = int64_t(H) + 2 * int64_t(pad);
  if ((wp + 1) * 4 > INT_MAX || (hp + 1) > INT_MAX) return;
  const size_t plane = size_t(wp * hp);
  const size_t integralOffset = Align16(plane);
  const size_t bytes = integralOffset + size_t((wp + 1) * (hp + 1)) * sizeof(int32_t);
  unsigned char* padded = m_work_buffer.Reserve(bytes);
  if (padded == nullptr) return;
  int32_t* integral = reinterpret_cast<int32_t*>(padded + integralOffset);
  const int padStep = int(wp), sumStep = int(wp + 1);
  unsigned char* interior = padded + wp * pad + pad;

  if (e >= 1) {
    const IppiSize whole{int(wp), int(hp)};
    ippiCopyReplicateBorder_8u_C1R(mask, stride, size, padded, padStep, whole, pad, pad);
    ippiIntegral_8u32s_C1R(padded, padStep, integral, sumStep * 4, whole, 0);
    std::memset(padded, 0, plane);
    const int k = 2 * e + 1;
    const int32_t* corner = integral + int64_t(sumStep) * (pad - e) + (pad - e);
    MultiThreadBinaryMorph(corner, sumStep, interior, padStep, size, k, 255 * k * k, 255, 0);
  } else {
    std::memset(padded, 0, plane);
    for (int y = 0; y < H; ++y) std::memcpy(interior + wp * y, mask + int64_t(stride) * y, size_t(W));
  }
  m_box_filter.FilterBox(interior, padStep, mask, stride, W, H, r, integral);
}

bool SkinBeautify::FeatherMask(const unsigned char* src, int srcStride, unsigned char* dst, int dstStride,
                               const IppiSize& size, int radius) {
  if (src == nullptr || dst == nullptr || size.width < 1 || size.height < 1) return true;
  const int W = size.width, H = size.height;
  if (radius <= 0) {
    for (int y = 0; y < H; ++y) std::memmove(dst + int64_t(dstStride) * y, src + int64_t(srcStride) * y, size_t(W));
    return true;
  }
  const int64_t wp = int64_t(W) + 2 * int64_t(radius), hp = int64_t(H) + 2 * int64_t(radius);
  if (wp > INT_MAX || hp > INT_MAX || 2 * int64_t(radius) + 1 > INT_MAX) return false;
  unsigned char* padded = m_work_buffer.Reserve(size_t(wp * hp));
  if (padded == nullptr) return false;
  std::memset(padded, 0, size_t(wp * hp));
  unsigned char* interior = padded + wp * radius + radius;
  for (int y = 0; y < H; ++y) std::memcpy(interior + wp * y, src + int64_t(srcStride) * y, size_t(W));
  const int k = 2 * radius + 1;
  ippiFilterBox_8u_C1R(interior, int(wp), dst, dstStride, size, IppiSize{k, k}, IppiPoint{radius, radius});
  return true;
}

bool SkinBeautify::DrawAndFillOutline(QvImage* map, const QvPoint* polygon, int count) {
  if (!IsByteMask(map)) return false;
  for (int y = 0; y < map->height; ++y) std::memset(map->imageData + int64_t(map->rowStride) * y, 0, size_t(map->width));
  for (int i = 0; i + 1 < count; ++i) engutil::qvLine(map, polygon[i], polygon[i + 1], 255);
  // Ten, not nine: the seed sits a little toward the contour's first point.
  QvPoint seed{0, 0};
  for (int i = 0; i < 9; ++i) seed = seed + m_face_contour_polygon[i];
  seed = seed / 10;
  const IppiSize size{map->width, map->height};
  int bufferBytes = 0;
  ippiFloodFillGetSize(size, &bufferBytes);
  Ipp8u* buffer = static_cast<Ipp8u*>(std::malloc(size_t(std::max(bufferBytes, 1))));
  if (buffer == nullptr) return false;
  IppiConnectedComp region{};
  const IppStatus filled =
      ippiFloodFill_4Con_8u_C1IR(map->imageData, map->rowStride, size, IppiPoint{seed.x, seed.y}, 255, &region, buffer);
  std::free(buffer);
  return filled != ippStsNoMemErr;
}

bool SkinBeautify::DrawFaceSkinMask(QvImage* map) {
  if (!DrawAndFillOutline(map, m_face_contour_polygon, 10)) return false;
  ClearQuadBox(map, m_mouth_quad);
  ClearQuadBox(map, m_left_eye_quad);
  ClearQuadBox(map, m_right_eye_quad);
  return true;
}

void SkinBeautify::ComputeFaceSkinMask(QvImage* map, const QvRect&, const SB_FaceAlignData&) {
  DrawFaceSkinMask(map);
}

QvRect SkinBeautify::GetPersonRegion(const QvRect& reference, const SB_FaceAlignData& landmarks,
                                     const QvSize& bounds) const {
  int left = INT_MAX, right = INT_MIN;
  for (int i = 29; i <= 32; ++i)
    left = std::min(left, RoundSaturated(double(landmarks.points[i].x - float(reference.x))));
  for (int i = 33; i <= 36; ++i)
    right = std::max(right, RoundSaturated(double(landmarks.points[i].x - float(reference.x))));
  const QvRect& face = m_active_face_rect;
  int top = std::max(0, int(int64_t(face.y) - face.height / 3 - reference.y));
  int bottom = std::min(reference.height, top + RoundSaturated(2.5 * face.height));
  const int maxX = std::max(bounds.width - 1, 0), maxY = std::max(bounds.height - 1, 0);
  left = std::clamp(left, 0, maxX);
  right = std::clamp(right, 0, maxX);
  top = std::clamp(top, 0, maxY);
  bottom = std::clamp(bottom, 0, maxY);
  return QvRect{left, top, right - left, bottom - top};
}

}  // namespace VX_SKIN_NS
}  // namespace skin
