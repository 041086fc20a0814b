// The mask tools of the engine object: region thickness, hole filling,
// opening and closing by window sums over integral images, feathering, the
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

#include "engutil/BasicClass/QvImageDraw.h"
#include "engutil/FarynShare.h"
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

// The byte loops of the separable window rule, each on its own pointers so
// that they run on vectors: o[i] = min or max(o[i], t[i]); and the first
// step's levels, 255 where a pixel counts (erosion: 255; dilation: not 0).
void FoldRow(unsigned char* __restrict o, const unsigned char* __restrict t, int n, bool erode) {
  if (erode)
    for (int i = 0; i < n; ++i) o[i] = std::min(o[i], t[i]);
  else
    for (int i = 0; i < n; ++i) o[i] = std::max(o[i], t[i]);
}
void CountingLevels(unsigned char* __restrict o, const unsigned char* __restrict t, int n, bool erode) {
  if (erode)
    for (int i = 0; i < n; ++i) o[i] = t[i] == 255 ? 255 : 0;
  else
    for (int i = 0; i < n; ++i) o[i] = t[i] != 0 ? 255 : 0;
}

size_t Align16(size_t n) { return (n + 15) & ~size_t(15); }

}  // namespace

int SkinBeautify::ComputeRegionThickness(const QvImage* mask) {
  if (!IsByteMask(mask)) return 0;
  const int w = mask->width, h = mask->height;
  std::unique_ptr<uint16_t[]> map(new (std::nothrow) uint16_t[size_t(w) * size_t(h)]);
  if (!map) return 0;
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
  if (!IsByteMask(mask)) return false;
  const IppiSize size{mask->width, mask->height};
  const bool filled = FillFromBorder(mask, [&](int x, int y) {
    IppiConnectedComp region{};
    return ippiFloodFill_4Con_8u_C1IR(mask->imageData, mask->rowStride, size, IppiPoint{x, y}, kBorderMark, &region,
                                      ippBuffer) == ippStsNoErr;
  });
  if (!filled) {
    UndoBorderMarks(mask);
    return false;
  }
  ippiThreshold_LTVal_8u_C1IR(mask->imageData, mask->rowStride, size, 1, 255);
  ippiThreshold_LTVal_8u_C1IR(mask->imageData, mask->rowStride, size, 254, 0);
  return true;
}

bool SkinBeautify::FillHoleBinaryBySBFloodFill(QvImage* mask, SBFloodFillTool& tool) {
  if (!IsByteMask(mask) || !tool.initialized() || tool.width() != mask->width || tool.height() != mask->height)
    return false;
  SBConnectedComponent scratch;
  const bool filled = FillFromBorder(mask, [&](int x, int y) {
    return tool.FloodFill_4Connect(mask->imageData, mask->rowStride, QvPoint{x, y}, kBorderMark, scratch);
  });
  if (!filled) {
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
  if (mask == nullptr || size.width <= 0 || size.height <= 0 || stride < size.width || k <= 1) return;
  const int W = size.width, H = size.height;
  // The window of (x, y) spans x - d ... x + k - 1 - d and the same rows (d
  // for an odd window; an even one reaches one further after), the image's
  // edge pixels standing in for what lies outside. The rule is separable:
  // a window holds only 255 where each of its rows' windows does, and some
  // non-zero where one of them does, so each step is a pass along the rows
  // and one down the columns.
  const int d = (k - 1) / 2;
  const size_t plane = size_t(W) * size_t(H);
  unsigned char* block = m_work_buffer.Reserve(2 * plane);
  if (block == nullptr) return;
  unsigned char* a = block;
  unsigned char* b = block + plane;
  // Opening erodes first (255 only where every pixel is 255), closing
  // dilates first (255 where any pixel is not 0); the passes after the
  // first read 0 and 255 only. Along a row: the first step's levels go into
  // the row of `levels` first; the ends, whose windows leave the row, one
  // pixel at a time, the rest a window offset at a time.
  const auto across = [&](const unsigned char* src, int64_t srcStep, unsigned char* dst, bool erode,
                          unsigned char* levels) {
    ForRowBands(H, 100, [&, src, srcStep, dst, erode, levels](int32_t top, int32_t rows) {
      const int width = W, window = k, before = d;
      const int inFirst = std::min(before, width), inEnd = std::max(inFirst, width - (window - 1 - before));
      for (int32_t y = top; y < top + rows; ++y) {
        const unsigned char* row = src + srcStep * y;
        unsigned char* o = dst + int64_t(width) * y;
        if (levels) {
          unsigned char* l = levels + int64_t(width) * y;
          CountingLevels(l, row, width, erode);
          row = l;
        }
        for (int x = 0; x < width; x = x + 1 == inFirst ? std::max(inEnd, x + 1) : x + 1) {
          unsigned char r = row[std::clamp(x - before, 0, width - 1)];
          for (int j = 1; j < window; ++j) {
            const unsigned char v = row[std::clamp(x - before + j, 0, width - 1)];
            r = erode ? std::min(r, v) : std::max(r, v);
          }
          o[x] = r;
        }
        if (inEnd <= inFirst) continue;
        std::memcpy(o + inFirst, row + inFirst - before, size_t(inEnd - inFirst));
        for (int j = 1; j < window; ++j) FoldRow(o + inFirst, row + inFirst - before + j, inEnd - inFirst, erode);
      }
    });
  };
  const auto down = [&](const unsigned char* src, unsigned char* dst, int64_t dstStep, bool erode) {
    ForRowBands(H, 100, [&, src, dst, dstStep, erode](int32_t top, int32_t rows) {
      const int width = W, height = H, window = k, before = d;
      for (int32_t y = top; y < top + rows; ++y) {
        unsigned char* o = dst + dstStep * y;
        std::memcpy(o, src + int64_t(width) * std::clamp(y - before, 0, height - 1), size_t(width));
        for (int j = 1; j < window; ++j)
          FoldRow(o, src + int64_t(width) * std::clamp(y - before + j, 0, height - 1), width, erode);
      }
    });
  };
  // a: the levels, then the first step along the rows into b; b down the
  // columns into a; a along the rows into b; b down into the mask.
  across(mask, stride, b, opening, a);
  down(b, a, W, opening);
  across(a, W, b, !opening, nullptr);
  down(b, mask, stride, !opening);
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
