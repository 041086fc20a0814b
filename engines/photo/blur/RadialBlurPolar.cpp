// Circular and zoom blur: the polar grid, the resampling into the polar
// picture (stages 1 and 6), the Set and Get forms and the resampling of the
// blurred polar picture back into the caller's rectangle (stages 5 and 7).
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

#include "photo/blur/RadialBlurManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// 2 pi as the single-precision value the grid and the angles are built on.
constexpr float kPolarTwoPi = 6.2831855f;
constexpr int32_t kCircular = 1, kZoom = 2;

// Lowers *slot to v. Several workers lower the same zoom entry at once; the
// entry ends as the minimum over all of them.
inline void AtomicLower(int32_t* slot, int32_t v) {
  int32_t current = __atomic_load_n(slot, __ATOMIC_RELAXED);
  while (v < current &&
         !__atomic_compare_exchange_n(slot, &current, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
}

// The bilinear blend of four pixels, (1 - fx)(1 - fy) p00 + fx (1 - fy) p10
// + (1 - fx) fy p01 + fx fy p11 in single precision and in that order, each
// channel rounded half to even and mapped through the table.
inline void Bilinear4(const uint16_t* p00, const uint16_t* p10, const uint16_t* p01, const uint16_t* p11, float fx,
                      float fy, const uint16_t* table, uint16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const uint16_t* p) {
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero));
  };
  const float gx = 1.0f - fx, gy = 1.0f - fy;
  __m128 v = _mm_mul_ps(_mm_set1_ps(gx * gy), load(p00));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(fx * gy), load(p10)));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(gx * fy), load(p01)));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(fx * fy), load(p11)));
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_cvtps_epi32(v));
  for (int ch = 0; ch < 4; ++ch) out[ch] = table[std::clamp<int32_t>(lanes[ch], 0, 65535)];
}

// The source pixel rows of a whole or a chunked Set.
struct WholeSource {
  const uint8_t* data;
  int64_t stride;
  const uint16_t* Row(int32_t y) const { return reinterpret_cast<const uint16_t*>(data + int64_t(y) * stride); }
};
struct ChunkSource {
  uint8_t* const* rows;
  const uint16_t* Row(int32_t y) const { return reinterpret_cast<const uint16_t*>(rows[y]); }
};

// `BilinearFromCartesian4Channel`: the source at (x, y), clamped into the
// picture, through the pre-gamma table.
template <typename Source>
inline void BilinearFromCartesian4Channel(const Source& src, int32_t w, int32_t h, float x, float y,
                                          const uint16_t* table, uint16_t* out) {
  x = std::clamp(x, 0.0f, float(w - 1));
  y = std::clamp(y, 0.0f, float(h - 1));
  const int32_t tx = int32_t(x), ty = int32_t(y);
  const int32_t x0 = std::min(tx, w - 1), x1 = std::min(tx + 1, w - 1);
  const int32_t y0 = std::min(ty, h - 1), y1 = std::min(ty + 1, h - 1);
  const uint16_t* r0 = src.Row(y0);
  const uint16_t* r1 = src.Row(y1);
  Bilinear4(r0 + size_t(x0) * 4, r0 + size_t(x1) * 4, r1 + size_t(x0) * 4, r1 + size_t(x1) * 4, x - float(x0),
            y - float(y0), table, out);
}

// `BilinearFromPolar4Channel`: the blurred polar picture at (row, column),
// through the post-gamma table. The reads stay inside the picture.
inline void BilinearFromPolar4Channel(uint8_t* const* rows, int32_t nRows, int32_t nCols, float row, float col,
                                      const uint16_t* table, uint16_t* out) {
  const int32_t r0 = std::clamp(int32_t(row), 0, nRows - 2), c0 = std::clamp(int32_t(col), 0, nCols - 2);
  const uint16_t* a = reinterpret_cast<const uint16_t*>(rows[r0]) + size_t(c0) * 4;
  const uint16_t* b = reinterpret_cast<const uint16_t*>(rows[r0 + 1]) + size_t(c0) * 4;
  Bilinear4(a, a + 4, b, b + 4, col - float(c0), row - float(r0), table, out);
}

// Row bytes of a polar picture must fit the record's 32-bit stride.
constexpr int64_t kMaxPolarColumns = std::numeric_limits<int32_t>::max() / 8 - 1;

void MallocPolarImageBuffer(RadialBlurManager::ChunkImage& image, int32_t nCols, int32_t nRows) {
  if (!image.Allocate(nCols, nRows)) throw std::bad_alloc();
}

}  // namespace

// ---- the grid ----

HRESULT RadialBlurManager::ProcseeImageInfo(int32_t nWidth, int32_t nHeight, float fCenterX, float fCenterY,
                                            PolarGrid& grid) {
  // A centre that is not finite makes maxR a NaN or an infinity, whose
  // conversion to the grid's integer sizes is undefined.
  if (!std::isfinite(fCenterX) || !std::isfinite(fCenterY)) return E_FAIL;
  float farthest = 0;
  for (float x : {0.0f, float(nWidth - 1)})
    for (float y : {0.0f, float(nHeight - 1)}) {
      const float dx = x - fCenterX, dy = y - fCenterY;
      farthest = std::max(farthest, dx * dx + dy * dy);
    }
  const double maxR = std::ceil(double(std::sqrt(farthest)));
  // The grid grows with the centre's distance: a centre farther from the
  // picture than twice its diagonal would size the grid by the script's
  // value alone (a centre at 8000 took 170 MB for one render of a small
  // picture), which no render of the picture needs.
  const double diagonal = std::ceil(std::hypot(double(nWidth - 1), double(nHeight - 1)));
  if (!(maxR <= 2 * diagonal + 2)) return E_FAIL;
  const int64_t angles = std::max<int64_t>(1440, int64_t(nWidth) + int64_t(nHeight) - 2);
  // Rows longer than the owned picture's 32-bit stride can hold are a
  // picture that cannot be allocated.
  if (!(maxR + 2 <= double(kMaxPolarColumns)) || angles + 1 > kMaxPolarColumns) throw std::bad_alloc();
  grid.nMaxR = int32_t(maxR);
  grid.nAngles = int32_t(angles);
  grid.dStep = double(kPolarTwoPi) / double(angles);
  return S_OK;
}

float RadialBlurManager::CalculateAngleWithDiffXDiffY(float dx, float dy) {
  const float angle = std::atan2(dy, dx);
  return angle < 0 ? angle + kPolarTwoPi : angle;
}

float RadialBlurManager::CircularConvertedStrength(float fStrength) {
  return fStrength < 50 ? fStrength / 5.0f : (fStrength - 50.0f) / 2.5f + 10.0f;
}

float RadialBlurManager::ZoomFactor(float fStrength) { return 2.0f * fStrength / 100.0f; }

// ---- Set ----

template <typename Record>
HRESULT RadialBlurManager::SetPolar(Record& image, float fCenterX, float fCenterY, int32_t nKind) {
  constexpr bool chunk = std::is_same_v<Record, RadialBlurImageChunk>;
  ReleaseBuffer();
  ResetPreviousParameters();
  m_bPolarBlurred = false;
  if (!IsValidImage(image)) return E_FAIL;
  PolarGrid grid;
  if (ProcseeImageInfo(image.nWidth, image.nHeight, fCenterX, fCenterY, grid) != S_OK) return E_FAIL;
  if constexpr (chunk)
    m_SourceImageChunk = image;
  else
    m_SourceImage = image;
  m_nKind = nKind;
  m_grid = grid;
  m_nImageWidth = image.nWidth, m_nImageHeight = image.nHeight, m_nImageStride = image.nStride;
  m_fCenterX = fCenterX, m_fCenterY = fCenterY;
  m_nRadiusCount = grid.nMaxR + 1;
  m_dAngleStep = grid.dStep;
  const int32_t radii = grid.nMaxR + 2, angles = grid.nAngles;
  m_nPadCopies = (angles + 1) / 5;
  m_nPadReflections = 2;
  if (nKind == kCircular) {
    m_nPolarRows = angles, m_nPolarCols = radii;
    m_nBlurredPolarRows = angles + 1, m_nBlurredPolarCols = radii;
  } else {
    m_nPolarRows = radii, m_nPolarCols = angles;
    m_nBlurredPolarRows = radii, m_nBlurredPolarCols = angles + 1;
  }
  MallocPolarImageBuffer(m_PolarImage, m_nPolarCols, m_nPolarRows);
  MallocPolarImageBuffer(m_BlurredPolarImage, m_nBlurredPolarCols, m_nBlurredPolarRows);
  if (!m_LimitTable.Resize(size_t(angles))) throw std::bad_alloc();
  std::fill_n(m_LimitTable.Data(), size_t(angles), radii);
  m_cosTable.resize(size_t(angles));
  m_sinTable.resize(size_t(angles));
  for (int32_t k = 0; k < angles; ++k) {
    m_cosTable[size_t(k)] = std::cos(double(k) * grid.dStep);
    m_sinTable[size_t(k)] = std::sin(double(k) * grid.dStep);
  }
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    RadialBlurThreadParam& p = m_pThreadParam[i];
    if constexpr (chunk) {
      p.ppSrcRows = image.ppRows;
    } else {
      p.pSrcData = image.pData;
    }
    p.ppPolar = reinterpret_cast<uint16_t**>(m_PolarImage.ppRows);
  }
  RunStage(chunk ? kStageChunkToPolar : kStageToPolar, 0, m_nPolarRows);
  return S_OK;
}

HRESULT RadialBlurManager::SetCircularBlurImage(RadialBlurImage& image, float fCenterX, float fCenterY) {
  return SetPolar(image, fCenterX, fCenterY, kCircular);
}

HRESULT RadialBlurManager::SetCircularBlurImageChunk(RadialBlurImageChunk& image, float fCenterX, float fCenterY) {
  return SetPolar(image, fCenterX, fCenterY, kCircular);
}

HRESULT RadialBlurManager::SetZoomBlurImage(RadialBlurImage& image, float fCenterX, float fCenterY) {
  return SetPolar(image, fCenterX, fCenterY, kZoom);
}

HRESULT RadialBlurManager::SetZoomBlurImageChunk(RadialBlurImageChunk& image, float fCenterX, float fCenterY) {
  return SetPolar(image, fCenterX, fCenterY, kZoom);
}

// Stages 1 and 6: one band of polar rows. Circular rows are angles, zoom
// rows radii; every sample is written, those outside the picture with
// edge-clamped values until padding.
void RadialBlurManager::PolarFromCartesian(const RadialBlurThreadParam& p, bool bChunk) {
  const int32_t w = m_nImageWidth, h = m_nImageHeight;
  const float lastX = float(w - 1), lastY = float(h - 1);
  const double cx = m_fCenterX, cy = m_fCenterY;
  const uint16_t* table = mp_pre_gamma_correction_array().data();
  int32_t* limit = m_LimitTable.Data();
  auto run = [&](const auto& src) {
    auto sample = [&](int32_t k, int32_t r, uint16_t* out, bool& outside) {
      const float x = float(cx + double(r) * m_cosTable[size_t(k)]);
      const float y = float(cy + double(r) * m_sinTable[size_t(k)]);
      outside = x < 0 || x > lastX || y < 0 || y > lastY;
      BilinearFromCartesian4Channel(src, w, h, x, y, table, out);
    };
    for (int32_t row = p.nStartRow; row < p.nEndRow; ++row) {
      uint16_t* out = p.ppPolar[row];
      bool outside = false;
      if (m_nKind == kCircular) {
        int32_t lowest = std::numeric_limits<int32_t>::max();
        for (int32_t r = 0; r < m_nPolarCols; ++r) {
          sample(row, r, out + size_t(r) * 4, outside);
          if (outside) lowest = std::min(lowest, r);
        }
        AtomicLower(limit + row, lowest);
      } else {
        for (int32_t k = 0; k < m_nPolarCols; ++k) {
          sample(k, row, out + size_t(k) * 4, outside);
          if (outside) AtomicLower(limit + k, row);
        }
      }
    }
  };
  if (bChunk)
    run(ChunkSource{p.ppSrcRows});
  else
    run(WholeSource{p.pSrcData, m_nImageStride});
}

// ---- Get ----

template <typename Record>
HRESULT RadialBlurManager::GetPolar(Record& image, float fStrength, float fDirection, int32_t nKind) {
  constexpr bool chunk = std::is_same_v<Record, RadialBlurImageChunk>;
  const int32_t setWidth = chunk ? m_SourceImageChunk.nWidth : m_SourceImage.nWidth;
  const int32_t setHeight = chunk ? m_SourceImageChunk.nHeight : m_SourceImage.nHeight;
  if (!IsValidImage(image) || image.nWidth != setWidth || image.nHeight != setHeight) return E_FAIL;
  if (m_nKind != nKind || !m_PolarImage.ppRows || !m_BlurredPolarImage.ppRows || !m_LimitTable.Data()) return E_FAIL;
  if (image.nWidth != m_nImageWidth || image.nHeight != m_nImageHeight) return E_FAIL;
  // The rectangle may reach outside the picture (the polar reads are
  // clamped) or be empty; its edges and sizes must fit the 32-bit band rows
  // and row widths, which they would otherwise wrap, and the row offsets
  // with them.
  constexpr int64_t kEdge = std::numeric_limits<int32_t>::max() / 8;
  if (image.left < -kEdge || image.top < -kEdge || image.right > kEdge || image.bottom > kEdge ||
      image.right - image.left > kEdge || image.bottom - image.top > kEdge)
    return E_FAIL;
  // The result rows go at the record's own stride: rows packed at w x 8 in
  // a record that declares a larger stride would be read back sheared by
  // whoever reads the record, and a stride below w x 8 would overlap them.
  if constexpr (!chunk) {
    if (int64_t(image.nStride) < (image.right - image.left) * 8) return E_FAIL;
  }
  // A strength or direction that is not finite would reach the cache keys'
  // and the blur window's integer conversions, undefined for it.
  if (!std::isfinite(fStrength) || !std::isfinite(fDirection)) return E_FAIL;

  m_outLeft = image.left, m_outTop = image.top, m_outRight = image.right, m_outBottom = image.bottom;
  m_nOutWidth = int32_t(image.right - image.left);
  m_nOutHeight = int32_t(image.bottom - image.top);
  m_nOutWidthBytes = m_nOutWidth * 8;

  // The cache keys: the converted strength and the direction, rounded half
  // to even (kept inside 32 bits for strengths no caller passes).
  auto key = [](double v) {
    return int32_t(std::clamp(std::nearbyint(v), double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
  };
  const int32_t strengthKey =
      nKind == kCircular ? key(CircularConvertedStrength(fStrength)) : key(2.0 * double(fStrength));
  const bool changed = IsNeedToReBlur(strengthKey, key(fDirection));
  if (changed || !m_bPolarBlurred) BlurPolar(fStrength, fDirection);

  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    RadialBlurThreadParam& p = m_pThreadParam[i];
    if constexpr (chunk) {
      p.ppDstRows = image.ppRows;
    } else {
      p.pDstData = image.pData;
    }
  }
  m_nJobOutStride = chunk ? 0 : image.nStride;
  RunStage(chunk ? kStagePolarToChunk : kStagePolarToImage, int32_t(image.top), m_nOutHeight);
  return S_OK;
}

HRESULT RadialBlurManager::GetCircularBlurImage(RadialBlurImage& image, float fStrength, float fDirection) {
  return GetPolar(image, fStrength, fDirection, kCircular);
}

HRESULT RadialBlurManager::GetCircularBlurImageChunk(RadialBlurImageChunk& image, float fStrength,
                                                     float fDirection) {
  return GetPolar(image, fStrength, fDirection, kCircular);
}

HRESULT RadialBlurManager::GetZoomBlurImage(RadialBlurImage& image, float fStrength, float fDirection) {
  return GetPolar(image, fStrength, fDirection, kZoom);
}

HRESULT RadialBlurManager::GetZoomBlurImageChunk(RadialBlurImageChunk& image, float fStrength, float fDirection) {
  return GetPolar(image, fStrength, fDirection, kZoom);
}

// Stages 5 and 7: one band of rectangle rows, `PolarToCartesian`.
void RadialBlurManager::PolarToCartesian(const RadialBlurThreadParam& p, bool bChunk) {
  const float cx = m_fCenterX, cy = m_fCenterY;
  const double step = m_dAngleStep;
  const int32_t angles = m_grid.nAngles;
  const uint16_t* table = mp_post_gamma_correction_array().data();
  uint8_t* const* polar = m_BlurredPolarImage.ppRows;
  const int32_t rows = m_nBlurredPolarRows, cols = m_nBlurredPolarCols;
  const bool circular = m_nKind == kCircular;
  for (int32_t y = p.nStartRow; y < p.nEndRow; ++y) {
    uint8_t* line = bChunk ? p.ppDstRows[y - m_outTop] : p.pDstData + (int64_t(y) - m_outTop) * m_nJobOutStride;
    uint16_t* out = reinterpret_cast<uint16_t*>(line);
    const float dy = float(y) - cy;
    // The polar positions of a run of pixels first, each pair of rows it
    // reads fetched ahead: neighbouring pixels far from the centre read
    // polar rows far apart.
    constexpr int32_t kRun = 64;
    float rowAt[kRun], colAt[kRun];
    for (int64_t x0 = m_outLeft; x0 < m_outRight; x0 += kRun) {
      const int32_t n = int32_t(std::min<int64_t>(kRun, m_outRight - x0));
      for (int32_t j = 0; j < n; ++j) {
        const float dx = float(x0 + j) - cx;
        float a = float(double(CalculateAngleWithDiffXDiffY(dx, dy)) / step);
        if (a >= float(angles)) a = 0;
        const float radius = std::sqrt(dx * dx + dy * dy);
        rowAt[j] = circular ? a : radius;
        colAt[j] = circular ? radius : a;
        const int32_t r0 = std::clamp(int32_t(rowAt[j]), 0, rows - 2), c0 = std::clamp(int32_t(colAt[j]), 0, cols - 2);
        _mm_prefetch(reinterpret_cast<const char*>(polar[r0] + size_t(c0) * 8), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(polar[r0 + 1] + size_t(c0) * 8), _MM_HINT_T0);
      }
      for (int32_t j = 0; j < n; ++j, out += 4) BilinearFromPolar4Channel(polar, rows, cols, rowAt[j], colAt[j], table, out);
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
