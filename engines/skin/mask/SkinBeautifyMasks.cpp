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

// The padded border of an interior (w x h at (left, top) of a pw x ph
// image) replicated from the interior's edge pixels.
void ReplicateBorder(unsigned char* padded, int64_t pw, int ph, int left, int top, int w, int h) {
  for (int y = top; y < top + h; ++y) {
    unsigned char* row = padded + pw * y;
    std::memset(row, row[left], size_t(left));
    std::memset(row + left + w, row[left + w - 1], size_t(pw - left - w));
  }
  for (int y = 0; y < top; ++y) std::memcpy(padded + pw * y, padded + pw * top, size_t(pw));
  for (int y = top + h; y < ph; ++y) std::memcpy(padded + pw * y, padded + pw * (top + h - 1), size_t(pw));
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
  // d before the image, k - 1 - d after it (d for an odd window; an even
  // window's last row and column of reads stay inside the padding).
  const int d = (k - 1) / 2;
  const int64_t wp = int64_t(W) + k - 1, hp = int64_t(H) + k - 1;
  if ((wp + 1) * 4 > INT_MAX || (hp + 1) > INT_MAX) return;
  const size_t plane = size_t(wp * hp);
  const size_t integralOffset = Align16(2 * plane);
  const size_t bytes = integralOffset + size_t((wp + 1) * (hp + 1)) * sizeof(int32_t);
  unsigned char* block = m_work_buffer.Reserve(bytes);
  if (block == nullptr) return;
  unsigned char* a = block;
  unsigned char* b = block + plane;
  int32_t* integral = reinterpret_cast<int32_t*>(block + integralOffset);
  const int padStep = int(wp), sumStep = int(wp + 1);
  const IppiSize padded{int(wp), int(hp)};
  const int full = 255 * k * k;

  ippiCopyReplicateBorder_8u_C1R(mask, stride, size, a, padStep, padded, d, d);
  ippiIntegral_8u32s_C1R(a, padStep, integral, sumStep * 4, padded, 0);
  // Opening erodes first, closing dilates first.
  if (opening)
    MultiThreadBinaryMorph(integral, sumStep, b + wp * d + d, padStep, size, k, full, 255, 0);
  else
    MultiThreadBinaryMorph(integral, sumStep, b + wp * d + d, padStep, size, k, 0, 0, 255);
  ReplicateBorder(b, wp, int(hp), d, d, W, H);
  ippiIntegral_8u32s_C1R(b, padStep, integral, sumStep * 4, padded, 0);
  if (opening)
    MultiThreadBinaryMorph(integral, sumStep, mask, stride, size, k, 0, 0, 255);
  else
    MultiThreadBinaryMorph(integral, sumStep, mask, stride, size, k, full, 255, 0);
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
