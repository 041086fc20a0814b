// The skin smoothing of the prepared face: the filtered face mixed back
// through the weight map by a strength from the level, a light whitening
// after it, and the changed rectangle; and the same core without the
// whitening for one-key beautify. The working images cover the work
// rectangle alone and are kept through a preparation, so that a slider's
// calls convert, blend and write back that rectangle on the workers and
// touch no new memory.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

namespace {

// The whitening that follows a smoothing of any non-zero level.
constexpr int kSmoothWhiteningLevel = 15;

bool InsideImage(const QvRect& r, QvSize size) {
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && int64_t(r.x) + r.width <= size.width &&
         int64_t(r.y) + r.height <= size.height;
}

bool HasSize(const QvImage* image, const QvRect& r) {
  return image != nullptr && image->width == r.width && image->height == r.height;
}

FY_Rect ToFYRect(const QvRect& r) { return FY_Rect{r.x, r.y, r.x + r.width, r.y + r.height}; }

// The checks of the engine's intake (InputFYImageToQvImage) for an image of
// `size`.
bool Takes(FY_Image image, QvSize size) {
  return image.format == 0 && image.width > 0 && image.height > 0 && image.width == size.width &&
         image.height == size.height && image.p_data != nullptr &&
         int64_t(image.stride & ~1) >= int64_t(image.width) * 8;
}

// Pixel (x, y) of the caller's 16-bit image.
uint16_t* WidePixel(FY_Image image, int64_t x, int64_t y) {
  return reinterpret_cast<uint16_t*>(image.p_data + int64_t(image.stride & ~1) * y) + 4 * x;
}

}  // namespace

int SkinSmoothStrength(int level) {
  if (level < 0 || level > 100) return -1;
  if (level == 0) return 0;
  // nearbyint rounds halves to even in the default rounding mode.
  const double e = std::nearbyint(100.0 * std::pow(double(level) / 100.0, 0.5145731728297582));
  return int(e * 0.8);
}

bool SkinBeautify::SmoothWorkBuffers() {
  const QvRect& rect = m_skin_map_rect;
  if (HasSize(m_smooth_work_source, rect) && HasSize(m_smooth_work_target, rect)) return true;
  auto release = [this] {
    engutil::qvReleaseImage(&m_smooth_work_source);
    engutil::qvReleaseImage(&m_smooth_work_target);
  };
  release();
  m_smooth_work_source = engutil::qvCreateImage({rect.width, rect.height}, 8, 4);
  m_smooth_work_target = engutil::qvCreateImage({rect.width, rect.height}, 8, 4);
  if (m_smooth_work_source != nullptr && m_smooth_work_target != nullptr) return true;
  release();
  return false;
}

void SkinBeautify::ReleaseSmoothWorkBuffers() {
  engutil::qvReleaseImage(&m_smooth_work_source);
  engutil::qvReleaseImage(&m_smooth_work_target);
}

void SkinBeautify::IntakeWorkRect(FY_Image image, QvImage* target, const QvRect& rect) {
  ForRowBands(rect.height, kConversionBandRows, [&](int32_t top, int32_t rows) {
    ConvertProPhotoRGBBGRA64ToSRGBBGRA32(reinterpret_cast<const unsigned char*>(WidePixel(image, rect.x, rect.y + top)),
                                         target->imageData + int64_t(target->rowStride) * top, rect.width, rows,
                                         image.stride, target->rowStride);
  });
}

bool SkinBeautify::SmoothWorkImages(QvImage* source, QvImage* destination, int strength, bool refresh) {
  const QvRect rect = m_skin_map_rect;
  if (!HasSize(source, rect) || !HasSize(destination, rect) || m_skin_probability_map == nullptr ||
      m_skin_binary_map == nullptr)
    return false;
  engutil::qvResetImageROI(source);
  engutil::qvResetImageROI(destination);
  BilateralSmoothImage(source, destination, refresh);
  if (m_smooth_failed) return false;
  if (!HasSize(m_smooth_blend_map, QvRect{0, 0, m_skin_binary_map->width, m_skin_binary_map->height})) {
    engutil::qvReleaseImage(&m_smooth_blend_map);
    m_smooth_blend_map = engutil::qvCreateImage({m_skin_binary_map->width, m_skin_binary_map->height}, 8, 1);
    // A half-made map must not serve the next call.
    if (m_smooth_blend_map == nullptr || !ComputeWeightedBlendingMap(m_skin_probability_map, m_smooth_blend_map)) {
      engutil::qvReleaseImage(&m_smooth_blend_map);
      return false;
    }
  }
  // The map covers the work rectangle one to one.
  if (m_smooth_blend_map->width < rect.width || m_smooth_blend_map->height < rect.height) return false;
  MultiThreadWeightedBlending(source, m_smooth_blend_map, destination, strength);
  return true;
}

void SkinBeautify::WriteSmoothResult(const QvImage* narrowSource, const QvImage* result, FY_Image source,
                                     FY_Image destination, const QvRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const size_t n = size_t(rect.width);
  ForRowBands(rect.height, kConversionBandRows, [&](int32_t top, int32_t rows) {
    // Made before any row is written: a band run again after a failed
    // worker finds its rows as they were.
    std::vector<uint16_t> wideSource(n * 4);
    for (int y = top; y < top + rows; ++y) {
      // The source row is read whole before the destination row is written:
      // the two may be one buffer.
      std::memcpy(wideSource.data(), WidePixel(source, rect.x, rect.y + y), n * 4 * sizeof(uint16_t));
      const unsigned char* narrow = result->imageData + int64_t(result->rowStride) * y;
      const unsigned char* was = narrowSource->imageData + int64_t(narrowSource->rowStride) * y;
      uint16_t* dst = WidePixel(destination, rect.x, rect.y + y);
      for (size_t x = 0; x < n; ++x) {
        // All four channels are written back, the blended alpha as 257 A.
        // A pixel the blend left as the source had it (every pixel at
        // level 0) is the caller's own 16-bit source pixel: its round trip
        // through the 8-bit working form would lose the low bits of a pixel
        // the smoothing did not change. A changed pixel is converted as the
        // row converter converts it (the engine's construction filled its
        // tables).
        const unsigned char* p = narrow + 4 * x;
        if (std::memcmp(p, was + 4 * x, 4) == 0) {
          std::memcpy(dst + 4 * x, wideSource.data() + 4 * x, 4 * sizeof(uint16_t));
        } else {
          uint16_t converted[3];
          engutil::ColorConverter::SRGBToProPhotoPixel(p[0], p[1], p[2], converted);
          std::memcpy(dst + 4 * x, converted, sizeof converted);
          dst[4 * x + 3] = uint16_t(257 * p[3]);
        }
      }
    }
  });
}

bool SkinBeautify::DoSmoothImage(FY_Image source, FY_Image destination, FY_Rect& modified, int level,
                                 bool refresh) {
  try {
    if (!m_beautify_ready || m_construction_failed) return false;
    const int strength = SkinSmoothStrength(level);
    if (strength < 0) return false;
    const QvSize size{source.width, source.height};
    if (size.width != m_prepared_size.width || size.height != m_prepared_size.height ||
        destination.width != source.width || destination.height != source.height)
      return false;
    const QvRect work = m_skin_map_rect;
    if (!Takes(source, size) || !Takes(destination, size) || !InsideImage(work, size) || !SmoothWorkBuffers())
      return false;
    QvImage* S = m_smooth_work_source;
    QvImage* D = m_smooth_work_target;
    // The destination is checked but not converted: the filter writes
    // every sample of D before the blend reads it.
    IntakeWorkRect(source, S, work);
    if (!SmoothWorkImages(S, D, strength, refresh)) return false;
    WriteSmoothResult(S, D, source, destination, work);
    modified = ToFYRect(work);
    return true;
  } catch (...) {
    return false;
  }
}

HRESULT SkinBeautify::SkinSmooth(FY_Image source, FY_Image destination, FY_Rect& modified, int level,
                                 bool refresh) {
  try {
    if (!m_beautify_ready || m_construction_failed) return E_FAIL;
    // A level outside 0 ... 100 has no strength (its power is not a number).
    const int strength = SkinSmoothStrength(level);
    if (strength < 0) return E_FAIL;
    // An empty photo has no working image to make, as the intake refuses it.
    if (source.width <= 0 || source.height <= 0) return E_FAIL;
    const QvSize size{source.width, source.height};
    if (!Takes(destination, size) || !Takes(source, size)) return E_FAIL;
    const bool prepared = size.width == m_prepared_size.width && size.height == m_prepared_size.height;

    QvRect F{0, 0, 0, 0};
    FY_Rect R{0, 0, 0, 0};
    FY_Rect result = modified;
    // A picture of another size than the prepared one is neither smoothed
    // nor whitened (the maps do not describe it).
    if (!prepared) {
      modified = result;
      return S_OK;
    }
    const QvRect work = m_skin_map_rect;
    // A work rectangle outside the picture would be read past its rows;
    // working images that cannot be had leave nothing smoothed.
    if (!InsideImage(work, size) || !SmoothWorkBuffers()) return E_FAIL;
    QvImage* S = m_smooth_work_source;
    QvImage* D = m_smooth_work_target;
    // As in DoSmoothImage, the destination is not converted.
    IntakeWorkRect(source, S, work);
    if (!SmoothWorkImages(S, D, strength, refresh)) return E_FAIL;
    F = work;
    WriteSmoothResult(S, D, source, destination, F);
    R = ToFYRect(F);
    result = R;

    // The whitening reads the smoothed face in 8 bits, which is the 8-bit
    // form of the 16 bits written above (the two row conversions give back
    // every 8-bit colour), and writes its 8-bit result over the source's
    // 8-bit form, which is not read again.
    if (level != 0) {
      if (WhitenWorkRect(destination, R, kSmoothWhiteningLevel, D, S) >= 0) {
        const QvRect W{R.left, R.top, R.right - R.left, R.bottom - R.top};
        const int64_t ux = std::min(F.x, W.x), uy = std::min(F.y, W.y);
        const int64_t uw = std::max<int64_t>(0, std::max<int64_t>(int64_t(F.x) + F.width, int64_t(W.x) + W.width) - ux);
        const int64_t uh =
            std::max<int64_t>(0, std::max<int64_t>(int64_t(F.y) + F.height, int64_t(W.y) + W.height) - uy);
        const QvRect U{int32_t(ux), int32_t(uy), int32_t(uw), int32_t(uh)};
        // Inside U but neither whitened nor smoothed: the caller's source,
        // its own 16 bits as at the write-back above.
        // A row's runs inside W or F are stepped over whole.
        auto run = [](const QvRect& r, int y, int& begin, int& end) {
          const bool in = r.width > 0 && r.height > 0 && y >= r.y && y < r.y + r.height;
          begin = in ? r.x : 0;
          end = in ? r.x + r.width : 0;
        };
        if (InsideImage(U, size))
          for (int y = U.y; y < U.y + U.height; ++y) {
            int fb, fe, wb, we;
            run(F, y, fb, fe);
            run(W, y, wb, we);
            for (int x = U.x; x < U.x + U.width; ++x) {
              if (x >= fb && x < fe) {
                x = fe - 1;
              } else if (x >= wb && x < we) {
                x = we - 1;
              } else {
                std::memmove(WidePixel(destination, x, y), WidePixel(source, x, y), 4 * sizeof(uint16_t));
              }
            }
          }
        result = ToFYRect(U);
      }
    }
    modified = result;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace VX_SKIN_NS
}  // namespace skin
