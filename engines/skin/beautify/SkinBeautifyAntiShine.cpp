// Anti-shine of the prepared face: the skin maps' rectangle of the caller's
// 16-bit image into broadcast-safe planes, the luma above a threshold taken
// from the skin's own statistics darkened toward it and pulled toward the
// skin colour, weighted by the feathered face skin, and the planes back
// into the destination with the source's alpha.
//
// Only m_skin_map_rect is ever written. The caller's images are checked
// against it, not only against each other: a picture smaller than the one
// the face was prepared from would put the rectangle outside it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

namespace {

constexpr HRESULT kRefused = HRESULT(0x80000008);
// Mean and deviation when the mask holds no skin: 16384 + 10.
constexpr float kThresholdWithoutSkin = 16394.0f;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<int16_t, FreeDeleter>;

// The three planes of a call and the source's alpha of the rectangle,
// which is kept aside before the back conversion overwrites it: source and
// destination may be the same pixels.
struct ShinePlanes {
  Block y, cb, cr, alpha;
  int32_t step = 0;  // elements
};

bool AllocatePlanes(ShinePlanes& planes, const QvRect& r) {
  planes.step = (r.width + 15) & ~15;
  const size_t bytes = size_t(planes.step) * size_t(r.height) * sizeof(int16_t);
  for (Block* b : {&planes.y, &planes.cb, &planes.cr, &planes.alpha}) {
    void* p = nullptr;
    const int code = posix_memalign(&p, 16, bytes);
    if (code != 0) {
      std::printf("memory alloc fail: %d\n", code);
      return false;
    }
    b->reset(static_cast<int16_t*>(p));
  }
  return true;
}

bool IsMapOf(const QvImage* map, const QvRect& r) {
  return map != nullptr && map->imageData != nullptr && map->channels == 1 && map->depth == 8 &&
         map->width == r.width && map->height == r.height;
}

bool InsideImage(const QvRect& r, int32_t width, int32_t height) {
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && int64_t(r.x) + r.width <= width &&
         int64_t(r.y) + r.height <= height;
}

bool StrideHolds(int32_t stride, int32_t width) { return int64_t(stride) >= 8 * int64_t(width); }

uint16_t* AlphaRow(ShinePlanes& planes, int r) {
  return reinterpret_cast<uint16_t*>(planes.alpha.get()) + int64_t(planes.step) * r;
}

// The rectangle's alpha of rows addressed by `row(r)` into the planes' or
// back out of them.
template <class Row>
void SaveAlpha(ShinePlanes& planes, const QvRect& r, Row row) {
  for (int i = 0; i < r.height; ++i) {
    const uint16_t* src = reinterpret_cast<const uint16_t*>(row(i)) + 4 * int64_t(r.x);
    uint16_t* a = AlphaRow(planes, i);
    for (int c = 0; c < r.width; ++c) a[c] = src[4 * c + 3];
  }
}

template <class Row>
void RestoreAlpha(ShinePlanes& planes, const QvRect& r, Row row) {
  for (int i = 0; i < r.height; ++i) {
    uint16_t* dst = reinterpret_cast<uint16_t*>(row(i)) + 4 * int64_t(r.x);
    const uint16_t* a = AlphaRow(planes, i);
    for (int c = 0; c < r.width; ++c) dst[4 * c + 3] = a[c];
  }
}

int16_t TruncSat16(float v) {
  // NaN would only come from a NaN skin colour; it counts as 0.
  if (!(v > -32768.0f)) return v != v ? 0 : int16_t(-32768);
  if (v >= 32767.0f) return 32767;
  return int16_t(v);
}

}  // namespace

float SkinBeautify::ComputeShineThreshold(const int16_t* yPlane, int planeStep) const {
  const QvRect& r = m_skin_map_rect;
  int64_t n = 0;
  double sum = 0.0, sumSquares = 0.0;
  for (int i = 0; i < r.height; ++i) {
    const uint8_t* skin = m_skin_region_mask->imageData + int64_t(m_skin_region_mask->rowStride) * i;
    const int16_t* y = yPlane + int64_t(planeStep) * i;
    // Four partial single-precision sums a row; rows are added in double
    // so that a large face does not lose the variance to rounding.
    float s[4] = {}, q[4] = {};
    int c = 0;
    for (; c + 4 <= r.width; c += 4)
      for (int k = 0; k < 4; ++k)
        if (skin[c + k] > 128) {
          const float v = y[c + k];
          s[k] += v, q[k] += v * v, ++n;
        }
    for (; c < r.width; ++c)
      if (skin[c] > 128) {
        const float v = y[c];
        s[0] += v, q[0] += v * v, ++n;
      }
    sum += double((s[0] + s[1]) + (s[2] + s[3]));
    sumSquares += double((q[0] + q[1]) + (q[2] + q[3]));
  }
  if (n == 0) return kThresholdWithoutSkin;
  const float mean = float(sum / double(n));
  // Flat skin can leave the single-precision difference just below 0.
  const float variance = std::max(0.0f, float(sumSquares / double(n)) - mean * mean);
  return mean + std::sqrt(variance);
}

void SkinBeautify::RemoveShine(int16_t* yPlane, int16_t* cbPlane, int16_t* crPlane, int planeStep,
                               int strength) const {
  const QvRect& r = m_skin_map_rect;
  const float T = ComputeShineThreshold(yPlane, planeStep);
  const float J = 32768.0f - T;
  const float k = float(strength) * 0.003f;
  const float U = k / J;
  const float skinY = m_skin_y * 128.0f, skinCb = m_skin_cb * 128.0f, skinCr = m_skin_cr * 128.0f;
  for (int i = 0; i < r.height; ++i) {
    const uint8_t* feather = m_face_feather_map->imageData + int64_t(m_face_feather_map->rowStride) * i;
    const int64_t o = int64_t(planeStep) * i;
    int16_t* y = yPlane + o;
    int16_t* cb = cbPlane + o;
    int16_t* cr = crPlane + o;
    for (int c = 0; c < r.width; ++c) {
      const float Y = y[c];
      if (feather[c] == 0 || !(Y > T)) continue;
      const float w = m_normalize_byte_table[feather[c]];
      const float d = J > 0.0f ? (Y - T) * U : 0.0f;
      const float Y1 = Y - d * Y * w;
      const float R = std::nearbyint(std::max(Y1, T));
      const float f = J > 0.0f ? (R - T) / J : 1.0f;
      const float q = w * k * f;
      // A strength far above 100 drives q past 1: the blend leaves the
      // 16-bit range and is saturated rather than wrapped.
      y[c] = TruncSat16(skinY * q + R * (1.0f - q));
      cb[c] = TruncSat16(skinCb * q + float(cb[c]) * (1.0f - q));
      cr[c] = TruncSat16(skinCr * q + float(cr[c]) * (1.0f - q));
    }
  }
}

HRESULT SkinBeautify::AntiShine(FY_Image source, FY_Image destination, FY_Rect& modified, int strength) {
  try {
    if (!m_beautify_ready || source.p_data == nullptr || destination.p_data == nullptr ||
        source.width != destination.width || source.height != destination.height)
      return kRefused;
    const QvRect r = m_skin_map_rect;
    // A rectangle outside the picture, rows shorter than 8 bytes a pixel or
    // maps of another size would be read or written past their ends.
    if (!InsideImage(r, source.width, source.height) || !StrideHolds(source.stride, source.width) ||
        !StrideHolds(destination.stride, destination.width) || !IsMapOf(m_skin_region_mask, r) ||
        !IsMapOf(m_face_feather_map, r))
      return kRefused;

    // The destination's view is kept until the next operation or the
    // release; the source's lives for the call.
    engutil::qvReleaseImage(&m_src_image);
    engutil::qvReleaseImage(&m_dst_image);
    QvImage* view = engutil::qvCreateImageHeader({destination.width, destination.height}, 16, 4);
    if (view == nullptr || engutil::qvSetImageData(view, destination.p_data, destination.stride) != 0) {
      engutil::qvReleaseImageHeader(&view);
      return kRefused;
    }
    m_dst_image = view;
    QvImage* sourceView = engutil::qvCreateImageHeader({source.width, source.height}, 16, 4);
    if (sourceView == nullptr || engutil::qvSetImageData(sourceView, source.p_data, source.stride) != 0) {
      engutil::qvReleaseImageHeader(&sourceView);
      return kRefused;
    }
    const std::unique_ptr<QvImage*, void (*)(QvImage**)> sourceGuard(&sourceView, engutil::qvReleaseImageHeader);

    ShinePlanes planes;
    if (!AllocatePlanes(planes, r)) return kRefused;
    MultiThreadProPhotoBGRAToYCbCr(source.p_data, source.stride, planes.y.get(), planes.cb.get(), planes.cr.get(),
                                   planes.step, r);
    SaveAlpha(planes, r, [&](int i) { return source.p_data + (int64_t(r.y) + i) * source.stride; });
    RemoveShine(planes.y.get(), planes.cb.get(), planes.cr.get(), planes.step, strength);
    MultiThreadYCbCrToProPhotoBGRA(destination.p_data, destination.stride, planes.y.get(), planes.cb.get(),
                                   planes.cr.get(), planes.step, r);
    RestoreAlpha(planes, r, [&](int i) { return destination.p_data + (int64_t(r.y) + i) * destination.stride; });
    modified = FY_Rect{r.x, r.y, r.x + r.width, r.y + r.height};
    return S_OK;
  } catch (...) {
    return kRefused;
  }
}

HRESULT SkinBeautify::AntiShineImageChunk(FY_ImageChunk source, FY_ImageChunk destination, FY_Rect& modified,
                                          int strength) {
  try {
    if (!m_beautify_ready || source.p_rows == nullptr || destination.p_rows == nullptr ||
        source.width != destination.width || source.height != destination.height)
      return kRefused;
    const QvRect r = m_skin_map_rect;
    // As above; a row of the rectangle without its pointer has no pixels.
    if (!InsideImage(r, source.width, source.height) || !IsMapOf(m_skin_region_mask, r) ||
        !IsMapOf(m_face_feather_map, r))
      return kRefused;
    for (int i = r.y; i < r.y + r.height; ++i)
      if (source.p_rows[i] == nullptr || destination.p_rows[i] == nullptr) return kRefused;

    ShinePlanes planes;
    if (!AllocatePlanes(planes, r)) return kRefused;
    MultiThreadProPhotoBGRAChunkToYCbCr(source.p_rows, planes.y.get(), planes.cb.get(), planes.cr.get(), planes.step,
                                        r);
    SaveAlpha(planes, r, [&](int i) { return source.p_rows[r.y + i]; });
    RemoveShine(planes.y.get(), planes.cb.get(), planes.cr.get(), planes.step, strength);
    MultiThreadYCbCrToProPhotoBGRAChunk(destination.p_rows, planes.y.get(), planes.cb.get(), planes.cr.get(),
                                        planes.step, r);
    RestoreAlpha(planes, r, [&](int i) { return destination.p_rows[r.y + i]; });
    modified = FY_Rect{r.x, r.y, r.x + r.width, r.y + r.height};
    return S_OK;
  } catch (...) {
    return kRefused;
  }
}

}  // namespace VX_SKIN_NS
}  // namespace skin
