// Skin whitening of the prepared face: the luma of the skin inside the skin
// maps' rectangle lifted by an amount that depends on how bright the skin
// already is, faded at the skin's edge by the face mask and, in the band
// above the eyes, held back for pixels darker than the skin (brows); and the
// blend toward a light tone on the workers.
//
// The lift is written back into the caller's 16-bit destination only where
// it changed a pixel: everything else keeps its 16-bit value, so that the
// 8-bit working copy never quantises skin that was not whitened.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

namespace {

constexpr int kMaxWhitenedLuma = 240;

bool IsMapOf(const QvImage* map, const QvRect& r) {
  return map != nullptr && map->imageData != nullptr && map->channels == 1 && map->width == r.width &&
         map->height == r.height;
}

bool Inside(const QvRect& r, const QvImage* image) {
  return image != nullptr && image->imageData != nullptr && r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
         int64_t(r.x) + r.width <= image->width && int64_t(r.y) + r.height <= image->height;
}

}  // namespace

HRESULT SkinBeautify::SkinWhitening(FY_Image source, FY_Image destination, FY_Rect& modified, int strength) {
  try {
    if (!m_beautify_ready || strength < 0 || strength > 100) return E_FAIL;
    // The maps describe the image the face was prepared from; another size
    // would whiten pixels they do not describe.
    if (source.width != m_prepared_size.width || source.height != m_prepared_size.height) return E_FAIL;
    const QvRect r = m_skin_map_rect;
    // Maps missing or of another size than their rectangle would be read
    // past their rows; without destination pixels the result has nowhere
    // to go.
    if (!IsMapOf(m_skin_binary_map, r) || !IsMapOf(m_face_mask, r) || !IsMapOf(m_whitening_map, r)) return E_FAIL;
    if (destination.p_data == nullptr) return E_FAIL;

    // The whitening reads and writes nothing of the two working images
    // outside r.
    if (!InputWorkingRect(source, destination, r)) return E_FAIL;
    return WhitenWorkRect(destination, modified, strength, nullptr, nullptr);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT SkinBeautify::WhitenWorkRect(FY_Image destination, FY_Rect& modified, int strength, const QvImage* narrow,
                                     QvImage* out) {
  try {
    if (!m_beautify_ready || strength < 0 || strength > 100 || destination.p_data == nullptr) return E_FAIL;
    const QvRect r = m_skin_map_rect;
    if (!IsMapOf(m_skin_binary_map, r) || !IsMapOf(m_face_mask, r) || !IsMapOf(m_whitening_map, r)) return E_FAIL;
    engutil::QvImagePtr lifted(engutil::qvCreateImage({r.width, r.height}, 8, 1));
    if (!lifted || !DoSkinWhitening(r, strength, lifted.get(), narrow, out)) return E_FAIL;

    // The lifted pixels back into the caller's destination, its alpha kept
    // (rows on the workers).
    const QvImage* whitened = out != nullptr ? out : m_dst_image;
    const int64_t x0 = out != nullptr ? 0 : r.x, y0 = out != nullptr ? 0 : r.y;
    ForRowBands(r.height, kConversionBandRows, [&](int32_t top, int32_t rows) {
      std::vector<uint16_t> row(size_t(r.width) * 4);
      for (int y = top; y < top + rows; ++y) {
        const uint8_t* changed = lifted->imageData + int64_t(lifted->rowStride) * y;
        if (std::find(changed, changed + r.width, uint8_t(255)) == changed + r.width) continue;
        const unsigned char* narrowRow = whitened->imageData + int64_t(whitened->rowStride) * (y0 + y) + 4 * x0;
        ConvertSRGBBGRA32ToProPhotoRGBBGRA64(narrowRow, reinterpret_cast<unsigned char*>(row.data()), r.width, 1, 0,
                                             0);
        uint16_t* wide =
            reinterpret_cast<uint16_t*>(destination.p_data + int64_t(destination.stride & ~1) * (r.y + y)) +
            4 * int64_t(r.x);
        for (int x = 0; x < r.width; ++x)
          if (changed[x] == 255) std::memcpy(wide + 4 * x, &row[size_t(x) * 4], 3 * sizeof(uint16_t));
      }
    });
    modified = FY_Rect{r.x, r.y, r.x + r.width, r.y + r.height};
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

bool SkinBeautify::DoSkinWhitening(const QvRect& r, int strength, QvImage* lifted, const QvImage* narrow,
                                   QvImage* out) {
  auto ofRect = [&](const QvImage* image) {
    return image->imageData != nullptr && image->channels == 4 && image->width == r.width && image->height == r.height;
  };
  if ((narrow != nullptr ? !ofRect(narrow) : !Inside(r, m_src_image)) ||
      (out != nullptr ? !ofRect(out) : !Inside(r, m_dst_image)) || !IsMapOf(m_skin_binary_map, r) ||
      !IsMapOf(m_face_mask, r) || !IsMapOf(m_whitening_map, r) || (lifted != nullptr && !IsMapOf(lifted, r)))
    return false;
  // Every sample of the scratch is written before it is read.
  if (m_whitening_scratch == nullptr || m_whitening_scratch->width != r.width ||
      m_whitening_scratch->height != r.height) {
    engutil::qvReleaseImage(&m_whitening_scratch);
    m_whitening_scratch = engutil::qvCreateImage({r.width, r.height}, 8, 4);
  }
  QvImage* const T = m_whitening_scratch;
  if (T == nullptr) return false;
  int converted = 0;
  if (narrow != nullptr) {
    converted = BGRAToYCbCr(narrow, T);
  } else {
    engutil::qvSetImageROI(m_src_image, r);
    converted = BGRAToYCbCr(m_src_image, T);
    engutil::qvResetImageROI(m_src_image);
  }
  if (converted != 0) return false;

  // The skin's luma statistics, each band's sums kept at its first row
  // (exact integers, so the order of the bands does not matter).
  struct Sums {
    int64_t n = 0, sum = 0, squares = 0;
  };
  std::vector<Sums> bands(size_t(r.height));
  ForRowBands(r.height, kConversionBandRows, [&](int32_t top, int32_t rows) {
    Sums s;
    for (int y = top; y < top + rows; ++y) {
      const uint8_t* skin = m_skin_binary_map->imageData + int64_t(m_skin_binary_map->rowStride) * y;
      const uint8_t* p = T->imageData + int64_t(T->rowStride) * y;
      for (int x = 0; x < r.width; ++x)
        if (skin[x] == 255) {
          const int Y = p[4 * x];
          ++s.n, s.sum += Y, s.squares += Y * Y;
        }
    }
    bands[size_t(top)] = s;
  });
  int64_t n = 0, sum = 0, sumSquares = 0;
  for (const Sums& s : bands) n += s.n, sum += s.sum, sumSquares += s.squares;
  float mean = 128.0f, sd = 10.0f;
  if (n > 0) {
    const double m = double(sum) / double(n);
    mean = float(m);
    // A flat skin's variance can round below 0: its root would be NaN and
    // no pixel would compare with the threshold.
    sd = float(std::sqrt(std::max(0.0, double(sumSquares) / double(n) - m * m)));
  }
  const float base = mean < 100.0f ? mean * 0.5f : (mean < 200.0f ? (200.0f - mean) * 0.5f : 0.0f);
  const float D = float(strength) * 0.01f * base;
  const float threshold = std::nearbyint(mean - 2.0f * sd);
  const float spread = 2.0f * sd;

  // Each pixel on its own: rows on the workers (once only: a pixel is
  // lifted in place).
  const bool liftedAll = ForRowBands(r.height, kConversionBandRows, [&](int32_t top, int32_t rows) {
    for (int y = top; y < top + rows; ++y) {
      const uint8_t* mask = m_face_mask->imageData + int64_t(m_face_mask->rowStride) * y;
      const uint8_t* band = m_whitening_map->imageData + int64_t(m_whitening_map->rowStride) * y;
      uint8_t* p = T->imageData + int64_t(T->rowStride) * y;
      uint8_t* out = lifted != nullptr ? lifted->imageData + int64_t(lifted->rowStride) * y : nullptr;
      for (int x = 0; x < r.width; ++x, p += 4) {
        if (out != nullptr) out[x] = 0;
        if (mask[x] == 0) continue;
        const int Y = p[0];
        const float w = m_normalize_byte_table[mask[x]];
        const float plain = std::nearbyint(m_darkness_weight_table[Y] * D * w);
        float gain = plain;
        if (band[x] != 0) {
          const float g =
              float(Y) > threshold && spread > 0.0f ? std::min(1.0f, (float(Y) - threshold) / spread) : 0.0f;
          const float b = float(band[x]) / 255.0f;
          gain = std::trunc(std::nearbyint(w * D * g) * b + plain * (1.0f - b));
        }
        const int whitened = std::min(Y + int(gain), kMaxWhitenedLuma);
        if (whitened != Y) {
          p[0] = uint8_t(whitened);
          if (out != nullptr) out[x] = 255;
        }
      }
    }
  }, false);
  if (!liftedAll) return false;

  if (out != nullptr) return YCbCrToBGRA(T, out) == 0;
  engutil::qvSetImageROI(m_dst_image, r);
  const int back = YCbCrToBGRA(T, m_dst_image);
  engutil::qvResetImageROI(m_dst_image);
  return back == 0;
}

void SkinBeautify::MultiThreadWhiteningBlending(const QvImage* reference, const QvImage* mask, QvImage* target,
                                                float strength) {
  // A missing image, or a mask or target of another form than the
  // reference's, would be read through null or past its pixels.
  if (reference == nullptr || mask == nullptr || target == nullptr || mask->channels != 1) return;
  const engutil::QvROIInfo m = engutil::qvGetROIInfo(mask);
  const engutil::QvROIInfo t = engutil::qvGetROIInfo(target);
  if (m.data == nullptr || t.data == nullptr || reference->channels < 3 || target->channels != reference->channels)
    return;
  // The reference gives the size; neither region is read beyond its end.
  const int width = std::min({reference->width, m.width, t.width});
  const int height = std::min({reference->height, m.height, t.height});
  if (width <= 0 || height <= 0) return;
  const SB_TParam_WhiteningBlending whole{strength, reference->channels, reference->imageData, reference->rowStride,
                                          m.data,   m.rowStride,         t.data,                t.rowStride,
                                          width,    height};
  // A band whose worker failed may be half done; the blend is not
  // idempotent, so it is left rather than run a second time.
  RunRowBands(
      GetMultiThreadCount(height, 150), kTaskWhiteningBlending, height, whole,
      [&](SB_TParam_WhiteningBlending& band, int32_t top, int32_t rows) {
        band.mask = m.data + int64_t(m.rowStride) * top;
        band.target = t.data + int64_t(t.rowStride) * top;
        band.height = rows;
      },
      [this](SB_TParam_WhiteningBlending* band) { Proc_WhiteningBlending(band); }, false);
}

void SkinBeautify::Proc_WhiteningBlending(SB_TParam_WhiteningBlending* p) {
  for (int y = 0; y < p->height; ++y) {
    const uint8_t* mask = p->mask + int64_t(p->maskStep) * y;
    uint8_t* c = p->target + int64_t(p->targetStep) * y;
    for (int x = 0; x < p->width; ++x, c += p->pixelStep) {
      if (mask[x] == 0) continue;
      const float t = float(mask[x]) / 255.0f * p->strength, u = 1.0f - t;
      c[0] = uint8_t(std::clamp(std::nearbyint(float(c[0]) * u + 200.0f * t), 0.0f, 255.0f));
      c[1] = uint8_t(std::clamp(std::nearbyint(200.0f * t + float(c[1]) * u), 0.0f, 255.0f));
      c[2] = uint8_t(std::clamp(std::nearbyint(255.0f * t + u * float(c[2])), 0.0f, 255.0f));
    }
  }
}

}  // namespace VX_SKIN_NS
}  // namespace skin
