/*
 * Derives disparity limits from the parameters and synthesises the second view row by row.
 * CreateStereoImage runs Preprocess, then GenerateStereoImage, whose workers carry out RunRows.
 * There GenerateShiftMapRow turns a depth row into shifts, the converter enlarges the source row
 * four times, and the shifts pick pixels from it. Workers share the derived values and the
 * ImageInfo for reading and write their own buffers and rows, so Initialize and Preprocess must be
 * finished before a job starts.
 */
#include "photo/stereo/StereoImageCreator.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engutil/memory/MemoryManager.h"


namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Truncation toward zero into the int32 range; NaN gives 0. Converting a
// float outside the range (a convergence ratio of any value) is undefined.
int32_t SaturateToInt32(float v) {
  // NaN fails both range comparisons below and would reach the cast, so it is caught first.
  if (std::isnan(v)) return 0;
  // The bound is 2^31 because the largest int32 has no exact float; the nearest one is already out
  // of range.
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

int16_t SaturateToInt16(float v) {
  if (std::isnan(v)) return 0;
  return int16_t(std::max(-32768.0f, std::min(32767.0f, v)));
}

}  // namespace

void StereoImageCreator::FreeRowBuffers() {
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    ThreadParam& p = Worker(i);
    engutil::AlignedFreeByManager(p.upscaledRow);
    engutil::AlignedFreeByManager(p.shiftRow);
    p.upscaledRow = nullptr;
    p.shiftRow = nullptr;
  }
}

void StereoImageCreator::Initialize(ImageInfo* info) {
  // The pointer is kept and read again by RunRows, so the ImageInfo has to outlive the jobs.
  m_pImageInfo = info;
  const BYTEImage_RGB32& full = info->fullImage;
  m_nWidth = full.nWidth;
  m_nHeight = full.nHeight;
  m_nAlignedWidth = full.nAlignedWidth;
  m_nAlignedHeight = full.nAlignedHeight;
  // The workers, when this form makes them with the first picture.
  InitialThread();
  const int32_t pitch = full.nStride;
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    ThreadParam& p = Worker(i);
    engutil::AlignedFreeByManager(p.upscaledRow);
    // Cleared before the allocation below, which can throw; a later FreeRowBuffers then finds null
    // instead of a freed pointer.
    p.upscaledRow = nullptr;
    engutil::AlignedFreeByManager(p.shiftRow);
    p.shiftRow = nullptr;
    p.upscaledRow = static_cast<uint8_t*>(engutil::AlignedMallocByManager(uint64_t(pitch) * 4));
    p.shiftRow = static_cast<int16_t*>(engutil::AlignedMallocByManager(uint64_t(m_nAlignedWidth) * 2));
    // Lengths are in bytes here, since the four-byte form divides the source length by four
    // itself. The whole stride is enlarged, padding included.
    p.converter.SetLengths(pitch, pitch * 4);
  }
  m_bDerivedValid = false;
  // Recomputed here because Preprocess refreshes the maximum only when the strength differs from
  // the cached one; a new width alone would leave it stale.
  m_nMaxDisparity = ConvertSceneDepthStrengthToFactor(m_nCachedStrength);
}

void StereoImageCreator::SetParameter(AmbrelParameter parameter) {
  // `!=` is true for NaN on either side.
  if (parameter.nStereoStrength != m_parameter.nStereoStrength ||
      parameter.fConvergenceRatio != m_parameter.fConvergenceRatio)
    m_bDerivedValid = false;
  m_parameter = parameter;
}

// Two linear pieces that meet at 26 for strength 128: 64 gives 13, 255 gives 39, and negative
// strengths give 0.
int64_t StereoImageCreator::DisparityBase(int64_t strength) {
  if (strength <= 128) return std::max<int64_t>(0, strength * 26 / 128);
  return 26 + (strength - 128) * 14 / 128;
}

int32_t StereoImageCreator::ConvertSceneDepthStrengthToFactor(int32_t strength) const {
  // 64 bits and at most the width: strengths far beyond 255 would overflow.
  const int64_t d = DisparityBase(strength) * m_nWidth / 720;
  return int32_t(std::max<int64_t>(0, std::min<int64_t>(d, m_nWidth)));
}

// The order matters: the offset is a share of the maximum, and the border is the larger of the
// two. A maximum of 69 with ratio 0.99 gives offset 68 and border 69.
void StereoImageCreator::Preprocess() {
  if (m_bDerivedValid) return;
  if (m_parameter.nStereoStrength != m_nCachedStrength) {
    m_nCachedStrength = m_parameter.nStereoStrength;
    m_nMaxDisparity = ConvertSceneDepthStrengthToFactor(m_nCachedStrength);
  }
  m_nDisparityOffset = SaturateToInt32(float(m_nMaxDisparity) * m_parameter.fConvergenceRatio);
  // Bands of at most (width - 1) / 2 leave a cropped view at least one
  // pixel wide.
  m_nBorder = std::min(std::max(m_nMaxDisparity, m_nDisparityOffset), std::max(0, (m_nWidth - 1) / 2));
  m_bDerivedValid = true;
}

void StereoImageCreator::CreateStereoImage(AmbrelImage& first, AmbrelImage& second, bool cropped) {
  Preprocess();
  GenerateStereoImage(first, second, cropped);
  if (cropped) {
    // Only the width shrinks, and only after the rows are written; the stride stays, so the
    // narrower rows still lie at the full pitch.
    first.nWidth -= 2 * m_nBorder;
    second.nWidth -= 2 * m_nBorder;
  }
}

// Moves each source column left by its disparity h = depth * maximum / 255 - offset and stores -4h
// at the place it lands. With maximum 69 and offset 34, depth 255 gives h = 35: column x lands at
// x - 35 with entry -140, and sampling there reads 4 * (x - 35) + 140 = 4x, the same pixel.
void StereoImageCreator::GenerateShiftMapRow(int16_t* shift, const uint8_t* depth, engutil::RowForm form) const {
  const int32_t w = m_nWidth;
  for (int32_t t = 0; t < w; ++t) shift[t] = kHole;
  const float a = float(m_nMaxDisparity) / 255.0f;
  const float o = float(m_nDisparityOffset);
  // From this column on, even the nearest depth does not land left of the row.
  const int64_t start = std::max<int64_t>(int64_t(m_nMaxDisparity) - m_nDisparityOffset, 0);
  const int32_t end = w - m_nBorder;
  int64_t x = start;
  // Eight depths a step, written in column order as the plain loop does.
  // Offsets this small keep every h well inside the conversions' range.
  if (form == engutil::RowForm::kVector && m_nDisparityOffset > -(1 << 20) && m_nDisparityOffset < (1 << 20)) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 va = _mm_set1_ps(a), vo = _mm_set1_ps(o), bias = _mm_set1_ps(0.875f), four = _mm_set1_ps(4.0f);
    alignas(16) int32_t k[8];
    alignas(16) int16_t s[8];
    for (; x + 8 <= end; x += 8) {
      const __m128i d16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(depth + x)), zero);
      const __m128 d0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(d16, zero));
      const __m128 d1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(d16, zero));
      const __m128 h0 = _mm_sub_ps(_mm_mul_ps(d0, va), vo);
      const __m128 h1 = _mm_sub_ps(_mm_mul_ps(d1, va), vo);
      // Truncates toward zero, as the cast in SaturateToInt32 does.
      _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_cvttps_epi32(_mm_add_ps(h0, bias)));
      _mm_store_si128(reinterpret_cast<__m128i*>(k + 4), _mm_cvttps_epi32(_mm_add_ps(h1, bias)));
      // Rounded to nearest, ties to even (the default mode), negated, then
      // limited to 16 bits.
      const __m128i r0 = _mm_sub_epi32(zero, _mm_cvtps_epi32(_mm_mul_ps(h0, four)));
      const __m128i r1 = _mm_sub_epi32(zero, _mm_cvtps_epi32(_mm_mul_ps(h1, four)));
      _mm_store_si128(reinterpret_cast<__m128i*>(s), _mm_packs_epi32(r0, r1));
      // When two columns land on one target, the one further right wins, so this order must not
      // change.
      for (int32_t j = 0; j < 8; ++j) {
        const int64_t target = x + j - k[j];
        if (target >= 0 && target < w) shift[target] = s[j];
      }
    }
  }
  // Takes the columns that the vector loop left, or the whole range in the plain form.
  for (; x < end; ++x) {
    const float h = float(depth[x]) * a - o;
    const int64_t target = x - int64_t(SaturateToInt32(h + 0.875f));
    // Entries outside the row are not written.
    if (target < 0 || target >= w) continue;
    shift[target] = SaturateToInt16(-std::nearbyint(4.0f * h));
  }
  // Going left to right lets a gap of any length take the last shift before it. Holes ahead of the
  // first arrival stay and are drawn as zero pixels.
  for (int32_t t = 1; t < end; ++t)
    if (shift[t] == kHole) shift[t] = shift[t - 1];
}

void StereoImageCreator::RunRows(ThreadParam& item) {
  const ImageInfo& info = *m_pImageInfo;
  const int32_t w = m_nWidth, border = m_nBorder;
  // Sampling positions stay on the row's own pixels.
  const int64_t lastPosition = 4 * int64_t(std::max(0, w - 1));
  // Viewed as whole pixels, so an index into the enlarged row is a position in quarter pixels.
  const uint32_t* enlarged = reinterpret_cast<const uint32_t*>(item.upscaledRow);
  for (int32_t y = item.index; y < m_nHeight; y += m_nThreadCount) {
    GenerateShiftMapRow(item.shiftRow, info.fullMap.pData + int64_t(y) * info.fullMap.nStride);
    const uint8_t* src = info.fullImage.pData + int64_t(y) * info.fullImage.nStride;
    item.converter.BilinearUpscaling4XRGB32(src, item.upscaledRow);
    uint8_t* firstRow = item.firstView->pData + int64_t(y) * item.firstView->nStride;
    uint8_t* secondRow = item.secondView->pData + int64_t(y) * item.secondView->nStride;
    const auto sample = [&](int32_t t) -> uint32_t {
      const int16_t s = item.shiftRow[t];
      if (s == kHole) return 0;
      const int64_t pos = std::max<int64_t>(0, std::min<int64_t>(4 * int64_t(t) - s, lastPosition));
      return enlarged[pos];
    };
    if (!item.cropped) {
      for (int32_t t = 0; t < w; ++t) {
        const uint32_t v = sample(t);
        std::memcpy(secondRow + 4 * int64_t(t), &v, 4);
      }
      std::memcpy(firstRow, src, size_t(w) * 4);
      // The bands are cleared after the pixels are written, because both copies above cover the
      // full width.
      std::memset(secondRow, 0, size_t(border) * 4);
      std::memset(secondRow + 4 * int64_t(w - border), 0, size_t(border) * 4);
      std::memset(firstRow, 0, size_t(border) * 4);
      std::memset(firstRow + 4 * int64_t(w - border), 0, size_t(border) * 4);
    } else if (border < w - border) {
      // Column 0 of a cropped view is source column `border`; width 1920 with border 69 leaves
      // 1782 columns.
      const int32_t narrow = w - 2 * border;
      for (int32_t t = 0; t < narrow; ++t) {
        const uint32_t v = sample(border + t);
        std::memcpy(secondRow + 4 * int64_t(t), &v, 4);
      }
      std::memcpy(firstRow, src + 4 * int64_t(border), size_t(narrow) * 4);
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
