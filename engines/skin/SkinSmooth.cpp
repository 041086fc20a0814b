// The skin smoothing of the prepared face: the filtered face mixed back
// through the weight map by a strength from the level, a light whitening
// after it, and the changed rectangle; and the same core without the
// whitening for one-key beautify.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engutil/BasicClass/ImagePrimitiveCalls.h"
#include "skin/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

namespace {

// The whitening that follows a smoothing of any non-zero level.
constexpr int kSmoothWhiteningLevel = 15;

bool InsideImage(const QvRect& r, const QvImage* image) {
  return image != nullptr && r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
         int64_t(r.x) + r.width <= image->width && int64_t(r.y) + r.height <= image->height;
}

bool SameSize(const QvImage* a, const QvImage* b) {
  return a != nullptr && b != nullptr && a->width == b->width && a->height == b->height;
}

FY_Rect ToFYRect(const QvRect& r) { return FY_Rect{r.x, r.y, r.x + r.width, r.y + r.height}; }

// The checks of the engine's intake (InputFYImageToQvImage), with only
// `rect` (inside the image, or empty) converted: the smoothing reads nothing
// else of its working images, and a whole photo is many times the face.
bool IntakeRect(FY_Image image, QvImage* target, const QvRect& rect) {
  if (target == nullptr || image.format != 0 || image.width <= 0 || image.height <= 0) return false;
  if (image.width != target->width || image.height != target->height) return false;
  if (image.p_data == nullptr || target->imageData == nullptr || target->depth != 8 || target->channels != 4)
    return false;
  if (int64_t(image.stride & ~1) < int64_t(image.width) * 8) return false;
  if (rect.width <= 0 || rect.height <= 0) return true;
  SkinBeautify::ConvertProPhotoRGBBGRA64ToSRGBBGRA32(
      image.p_data + int64_t(image.stride & ~1) * rect.y + 8 * int64_t(rect.x),
      target->imageData + int64_t(target->rowStride) * rect.y + 4 * int64_t(rect.x), rect.width, rect.height,
      image.stride, target->rowStride);
  return true;
}

}  // namespace

int SkinSmoothStrength(int level) {
  if (level < 0 || level > 100) return -1;
  if (level == 0) return 0;
  // nearbyint rounds halves to even in the default rounding mode.
  const double e = std::nearbyint(100.0 * std::pow(double(level) / 100.0, 0.5145731728297582));
  return int(e * 0.8);
}

bool SkinBeautify::SmoothWorkImages(QvImage* source, QvImage* destination, int strength, bool refresh) {
  const QvRect rect = m_skin_map_rect;
  if (!InsideImage(rect, source) || !SameSize(source, destination) || m_skin_probability_map == nullptr ||
      m_skin_binary_map == nullptr)
    return false;
  engutil::qvSetImageROI(source, rect);
  engutil::qvSetImageROI(destination, rect);
  bool ok = [&] {
    BilateralSmoothImage(source, destination, refresh);
    if (m_smooth_failed) return false;
    if (!SameSize(m_smooth_blend_map, m_skin_binary_map)) {
      engutil::qvReleaseImage(&m_smooth_blend_map);
      m_smooth_blend_map =
          engutil::qvCreateImage({m_skin_binary_map->width, m_skin_binary_map->height}, 8, 1);
      // A half-made map must not serve the next call.
      if (m_smooth_blend_map == nullptr ||
          !ComputeWeightedBlendingMap(m_skin_probability_map, m_smooth_blend_map)) {
        engutil::qvReleaseImage(&m_smooth_blend_map);
        return false;
      }
    }
    // The map covers the work rectangle one to one.
    if (m_smooth_blend_map->width < rect.width || m_smooth_blend_map->height < rect.height) return false;
    MultiThreadWeightedBlending(source, m_smooth_blend_map, destination, strength);
    return true;
  }();
  engutil::qvResetImageROI(source);
  engutil::qvResetImageROI(destination);
  return ok;
}

void SkinBeautify::WriteSmoothResult(const QvImage* result, FY_Image source, FY_Image destination,
                                     const QvRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const size_t n = size_t(rect.width);
  std::vector<uint16_t> wideSource(n * 4), wideResult(n * 4);
  std::vector<unsigned char> narrowSource(n * 4);
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    // The source row is read whole before the destination row is written:
    // the two may be one buffer.
    const auto* src = reinterpret_cast<const uint16_t*>(source.p_data + int64_t(source.stride & ~1) * y) +
                      4 * int64_t(rect.x);
    std::memcpy(wideSource.data(), src, n * 4 * sizeof(uint16_t));
    ConvertProPhotoRGBBGRA64ToSRGBBGRA32(reinterpret_cast<const unsigned char*>(wideSource.data()),
                                         narrowSource.data(), rect.width, 1, 0, 0);
    const unsigned char* narrow = result->imageData + int64_t(result->rowStride) * y + 4 * int64_t(rect.x);
    ConvertSRGBBGRA32ToProPhotoRGBBGRA64(narrow, reinterpret_cast<unsigned char*>(wideResult.data()), rect.width, 1,
                                         0, 0);
    auto* dst = reinterpret_cast<uint16_t*>(destination.p_data + int64_t(destination.stride & ~1) * y) +
                4 * int64_t(rect.x);
    for (size_t x = 0; x < n; ++x) {
      // Unchanged pixels keep the caller's own 16 bits.
      const bool same = std::memcmp(narrow + 4 * x, &narrowSource[4 * x], 3) == 0;
      std::memcpy(dst + 4 * x, (same ? wideSource.data() : wideResult.data()) + 4 * x, 3 * sizeof(uint16_t));
    }
  }
}

bool SkinBeautify::DoSmoothImage(FY_Image source, FY_Image destination, FY_Rect& modified, int level,
                                 bool refresh) {
  try {
    if (!m_beautify_ready || m_construction_failed) return false;
    const int strength = SkinSmoothStrength(level);
    if (strength < 0) return false;
    if (source.width != m_prepared_size.width || source.height != m_prepared_size.height ||
        destination.width != source.width || destination.height != source.height)
      return false;
    engutil::QvImagePtr S(engutil::qvCreateImage({source.width, source.height}, 8, 4));
    engutil::QvImagePtr D(engutil::qvCreateImage({source.width, source.height}, 8, 4));
    const QvRect work = InsideImage(m_skin_map_rect, S.get()) ? m_skin_map_rect : QvRect{};
    if (!S || !D || !IntakeRect(source, S.get(), work) || !IntakeRect(destination, D.get(), work)) return false;
    if (!SmoothWorkImages(S.get(), D.get(), strength, refresh)) return false;
    WriteSmoothResult(D.get(), source, destination, m_skin_map_rect);
    modified = ToFYRect(m_skin_map_rect);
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
    if (source.width <= 0 || source.height <= 0) return E_FAIL;
    const QvSize size{source.width, source.height};
    const bool prepared = size.width == m_prepared_size.width && size.height == m_prepared_size.height;
    const QvRect work = prepared ? m_skin_map_rect : QvRect{};
    engutil::QvImagePtr D(engutil::qvCreateImage(size, 8, 4));
    if (!D || !IntakeRect(destination, D.get(), InsideImage(work, D.get()) ? work : QvRect{})) return E_FAIL;
    engutil::QvImagePtr S(engutil::qvCreateImage(size, 8, 4));
    if (!S || !IntakeRect(source, S.get(), InsideImage(work, S.get()) ? work : QvRect{})) return E_FAIL;

    QvRect F{0, 0, 0, 0};
    FY_Rect R{0, 0, 0, 0};
    FY_Rect result = modified;
    if (prepared) {
      if (!SmoothWorkImages(S.get(), D.get(), strength, refresh)) return E_FAIL;
      F = m_skin_map_rect;
      engutil::ippiROICopy(D.get(), S.get(), F);
      R = ToFYRect(F);
      result = R;
      WriteSmoothResult(D.get(), source, destination, F);
    }

    if (level != 0) {
      // The whitening reads the smoothed source in the caller's 16-bit form.
      // Without memory for it the whitening is a failed pass: the smoothed
      // result already in the destination stands.
      const int wideStride = size.width * 8;
      // Every sample is written below: no clearing of a photo-sized block.
      std::unique_ptr<uint16_t[]> wide(new (std::nothrow) uint16_t[size_t(size.width) * size_t(size.height) * 4]);
      if (!wide) {
        modified = result;
        return S_OK;
      }
      // The caller's source with the smoothed face converted into it.
      for (int y = 0; y < size.height; ++y)
        std::memcpy(&wide[size_t(y) * size_t(size.width) * 4], source.p_data + int64_t(source.stride & ~1) * y,
                    size_t(size.width) * 8);
      if (F.width > 0 && F.height > 0)
        ConvertSRGBBGRA32ToProPhotoRGBBGRA64(S->imageData + int64_t(S->rowStride) * F.y + 4 * int64_t(F.x),
                                             reinterpret_cast<unsigned char*>(&wide[(size_t(F.y) * size_t(size.width) +
                                                                                    size_t(F.x)) * 4]),
                                             F.width, F.height, S->rowStride, wideStride);
      const FY_Image smoothed{size.width, size.height, wideStride, 0, reinterpret_cast<unsigned char*>(wide.get())};
      if (SkinWhitening(smoothed, destination, R, kSmoothWhiteningLevel) >= 0) {
        const QvRect W{R.left, R.top, R.right - R.left, R.bottom - R.top};
        const int64_t ux = std::min(F.x, W.x), uy = std::min(F.y, W.y);
        const int64_t uw = std::max<int64_t>(0, std::max<int64_t>(int64_t(F.x) + F.width, int64_t(W.x) + W.width) - ux);
        const int64_t uh =
            std::max<int64_t>(0, std::max<int64_t>(int64_t(F.y) + F.height, int64_t(W.y) + W.height) - uy);
        const QvRect U{int32_t(ux), int32_t(uy), int32_t(uw), int32_t(uh)};
        // Inside U but neither whitened nor smoothed: the caller's source.
        auto inside = [](const QvRect& r, int x, int y) {
          return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        };
        if (InsideImage(U, S.get()))
          for (int y = U.y; y < U.y + U.height; ++y) {
            const auto* from = reinterpret_cast<const uint16_t*>(source.p_data + int64_t(source.stride & ~1) * y);
            auto* to = reinterpret_cast<uint16_t*>(destination.p_data + int64_t(destination.stride & ~1) * y);
            for (int x = U.x; x < U.x + U.width; ++x)
              if (!inside(W, x, y) && !inside(F, x, y)) std::memmove(to + 4 * x, from + 4 * x, 3 * sizeof(uint16_t));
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
