/*
 * Sharpens a luma plane in place by adding back a scaled difference between each pixel and its 3 x
 * 3 blur. SetDenoiseImage must run first: it records the size and stride and makes the one buffer
 * that later calls share. Both sharpening paths start with SumRows, which takes the horizontal
 * sums of the whole unchanged plane, so rows altered later never feed into a neighbour's blur.
 * Both finish row by row in ApplyRow and differ in the gain they hand it.
 */
#include "photo/denoise/Sharpen.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

inline int16_t SaturateGain(int64_t m) { return int16_t(std::clamp<int64_t>(m, -32768, 32767)); }

// Rows 1 .. H - 2 of the plane from their blur rows and gains: gain(x) gives
// the signed 16-bit gain of column x of the row. Eight pixels at a time in
// 16-bit lanes (the high half of the 16 x 16-bit product), the rest one by
// one with the same arithmetic.
template <typename Gain>
void ApplyRow(uint8_t* row, const int16_t* blur, int width, Gain gain) {
  int x = 0;
  alignas(16) int16_t m[8];
  for (; x + 8 <= width; x += 8) {
    for (int i = 0; i < 8; ++i) m[i] = gain(x + i);
    const __m128i zero = _mm_setzero_si128();
    const __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)), zero);
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blur + x));
    // With luma 50, 100, 100 across each of three rows, the middle pixel has blur 4 * 350 + 8 =
    // 1408 and g = 1600 - 1408 = 192; a gain of 3200 adds 614400 >> 16 = 9, giving 109.
    const __m128i g = _mm_subs_epi16(_mm_slli_epi16(y, 4), b);
    const __m128i d = _mm_mulhi_epi16(g, _mm_load_si128(reinterpret_cast<const __m128i*>(m)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(_mm_adds_epi16(y, d), zero));
  }
  for (; x < width; ++x) {
    const int g = std::clamp(16 * int(row[x]) - int(blur[x]), -32768, 32767);
    row[x] = uint8_t(std::clamp(int(row[x]) + ((g * int(gain(x))) >> 16), 0, 255));
  }
}

}  // namespace

Sharpen::~Sharpen() { engutil::g_memory_manager.AlignedFree(m_pSumBuffer); }

void Sharpen::SetDenoiseParameter(DenoiseParameter parameter) { m_denoiseParameter = parameter; }

void Sharpen::SetDenoiseImage(DenoiseImageYUV image) {
  m_nWidth = image.nWidth;
  m_nHeight = image.nHeight;
  m_nStride = image.nStride;
  engutil::g_memory_manager.AlignedFree(m_pSumBuffer);
  m_pSumBuffer = nullptr;
  // SumRows and both sharpening paths work out this same rounded width as their row pitch, so all
  // four places must change together.
  const size_t w8 = size_t((std::max(m_nWidth, 0) + 7) & ~7);
  const size_t bytes = w8 * size_t(std::max(m_nHeight, 0) + 2) * sizeof(int16_t);
  m_pSumBuffer = static_cast<int16_t*>(engutil::g_memory_manager.AlignedMalloc(std::max<size_t>(bytes, 1), 32));
  if (!m_pSumBuffer) throw std::bad_alloc();
}

int Sharpen::GetDenoiseImage(DenoiseImageYUV& image) {
  const DenoiseInternalParameter& q = m_denoiseParameter.internalParameter;
  const int a = q.nSharpenStrength;
  if (a <= 0) return 1;
  if (q.nSharpenMode == 0) SharpenImage(image.pY, a);
  else if (q.nSharpenMode == 1) AdaptiveSharpenImage(image.pY, a);
  return 1;
}

bool Sharpen::SumRows(const uint8_t* pY) {
  const int W = m_nWidth, H = m_nHeight;
  if (!pY || !m_pSumBuffer || W < 1 || H < 3) return false;
  const ptrdiff_t w8 = (W + 7) & ~7;
  for (int k = 0; k < H; ++k) {
    const uint8_t* y = pY + ptrdiff_t(k) * m_nStride;
    int16_t* s = m_pSumBuffer + (k + 1) * w8;
    for (int x = 0; x < W; ++x) s[x] = int16_t(y[std::max(x - 1, 0)] + 2 * y[x] + y[std::min(x + 1, W - 1)]);
  }
  return true;
}

void Sharpen::SharpenImage(uint8_t* pY, int nAmount) {
  if (!SumRows(pY)) return;
  const int W = m_nWidth, H = m_nHeight;
  const ptrdiff_t w8 = (W + 7) & ~7;
  const int16_t m = SaturateGain(int64_t(32) * nAmount);
  // Buffer row 0 is free: it takes the blur of the row being changed.
  int16_t* blur = m_pSumBuffer;
  // Because of the one-row shift, buffer rows y, y + 1 and y + 2 hold the sums of luma rows y - 1,
  // y and y + 1.
  for (int y = 1; y <= H - 2; ++y) {
    const int16_t* above = m_pSumBuffer + y * w8;
    for (int x = 0; x < W; ++x) blur[x] = int16_t(above[x] + 2 * above[x + w8] + above[x + 2 * w8] + 8);
    ApplyRow(pY + ptrdiff_t(y) * m_nStride, blur, W, [m](int) { return m; });
  }
}

void Sharpen::AdaptiveSharpenImage(uint8_t* pY, int nAmount) {
  if (nAmount < 1 || !SumRows(pY)) return;
  const int W = m_nWidth, H = m_nHeight;
  const ptrdiff_t w8 = (W + 7) & ~7;
  int16_t* buf = m_pSumBuffer;
  // Repeating the first and last sum rows gives luma rows 0 and H - 1 a blur too, which the gains
  // of rows 1 and H - 2 read.
  std::copy_n(buf + w8, W, buf);
  std::copy_n(buf + H * w8, W, buf + (H + 1) * w8);
  // Buffer row k becomes the blur of luma row k; row k + 1 onwards still
  // holds the sums it needs.
  for (int k = 0; k < H; ++k) {
    int16_t* b = buf + k * w8;
    for (int x = 0; x < W; ++x) b[x] = int16_t(b[x] + 2 * b[x + w8] + b[x + 2 * w8] + 8);
  }
  // Integer division: amounts 1 to 3 give a gain of 0 and leave the picture as it is.
  const int quarter = nAmount / 4;
  for (int y = 1; y <= H - 2; ++y) {
    const int16_t* above = buf + (y - 1) * w8;
    const int16_t* b = buf + y * w8;
    const int16_t* below = buf + (y + 1) * w8;
    auto gain = [=](int x) {
      const int across = std::abs(int(above[x]) - int(below[x]));
      const int along = std::abs(int(b[std::max(x - 1, 0)]) - int(b[std::min(x + 1, W - 1)]));
      const int G = std::max(across, along);
      // V is 128 for small differences, peaks at 256 when G is 256 and is back at 128 from G =
      // 384. An amount of 100 thus gives between 25 * 128 = 3200, the plain gain, and 25 * 256 =
      // 6400.
      const int V = std::max(256 - std::abs(256 - G), 128);
      return SaturateGain(int64_t(quarter) * V);
    };
    ApplyRow(pY + ptrdiff_t(y) * m_nStride, b, W, gain);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
