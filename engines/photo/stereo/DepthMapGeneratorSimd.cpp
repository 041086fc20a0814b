/*
 * Does the pixel arithmetic of the depth map, one row per call, on buffers the caller owns and
 * with no state kept between calls. A row function asks Vector whether the SSE2 form may run; that
 * form handles groups of 16 pixels and answers the column where it stopped, and the plain loop
 * carries on from there, so both must give the same bytes. The right-hand dilation runs the other
 * way, from the right end towards column 1. The two Sobel passes meet through the smooth and diff
 * rows, and FiveSumMeanRow takes five rows made by FiveColumnSumRow.
 */
#include "photo/stereo/DepthMapGeneratorSimd.h"

#include <algorithm>
#include <cstdlib>

#include "engutil/host/CpuCount.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// The pixels of the plain forms; the vector forms finish their rows with
// them.

inline uint8_t FusePixel(int32_t g, int32_t f, int32_t s, int32_t l, const FuseRowTerms& t) {
  const float sm = float(s);
  // o falls from 1 where the subject map is 0 to 0 where it is 255. It fades the position part of
  // the local detail and takes the geometry weight down to its floor: with a geometryFloor of
  // 0.25, geometry counts in full at S = 0 and by a quarter at S = 255.
  const float o = (255.0f - sm) * (1.0f / 255.0f);
  const float a = (t.pos8 * o + t.floorPos) * t.localWeight;
  const float b = (o * (1.0f - t.geometryFloor) + t.geometryFloor) * t.geometryWeight;
  const float v = ((float(g) * b + sm * t.subjectWeight) + float(f) * t.focusWeight) + float(l - t.localOffset) * a;
  // The limits are tested before the conversion, because a float beyond the int32 range has no
  // defined integer value. A NaN fails v > 0 and gives 0.
  return v > 0.0f ? (v >= 255.0f ? 255 : uint8_t(int32_t(v))) : 0;
}

// Any term beyond +-65536 ends at the same 16-bit limit; bounding it first
// keeps the sum with the depth in range.
inline int32_t SlopeTerm(int32_t slope, float weight) {
  const float f = float(slope) * weight;
  if (!(f == f)) return 0;
  return int32_t(std::min(65536.0f, std::max(-65536.0f, f)));
}

inline uint8_t Clamp255(int32_t v) { return uint8_t(std::min(255, std::max(0, v))); }

// 13107 is 65536 / 5 rounded down, so the quotient lands just below the true mean and is then cut:
// five pixels of 100 sum to 500, and 500 x 13107 >> 16 is 99. The vector form uses the same
// constant; changing one alone would split the two forms.
inline uint8_t Div5(int32_t sum) { return uint8_t((sum * 13107) >> 16); }

// Keeps nine tenths of the depth on flat ground and gives back up to the last tenth as the
// gradient nears 255, since 0.00039215686 is about 0.1 / 255. Depth 100 becomes 90 at gradient 0
// and 95 at gradient 128.
inline uint8_t EdgePixel(int32_t d, int32_t g) {
  const float v = float(d) * 0.9f + float(d * g) * 0.00039215686f;
  return uint8_t(int32_t(std::min(v, 255.0f)));
}

#if defined(__SSE2__)

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// 16 bytes as four groups of four int32, lowest bytes first.
struct Quads {
  __m128i q[4];
  explicit Quads(__m128i bytes) {
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(bytes, z), hi = _mm_unpackhi_epi8(bytes, z);
    q[0] = _mm_unpacklo_epi16(lo, z);
    q[1] = _mm_unpackhi_epi16(lo, z);
    q[2] = _mm_unpacklo_epi16(hi, z);
    q[3] = _mm_unpackhi_epi16(hi, z);
  }
};

// Four groups of int32 (each within 0 ... 255) back to 16 bytes.
inline __m128i PackQuads(const __m128i* q) {
  return _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
}

// Follows FusePixel operation by operation. Single-precision sums round at each step, so grouping
// the terms differently could move a result across a whole number and change the truncated byte.
int32_t FuseDepthRowSSE2(const uint8_t* G, const uint8_t* F, const uint8_t* Sj, const uint8_t* L, uint8_t* D,
                         int32_t width, const FuseRowTerms& t) {
  const __m128 k255 = _mm_set1_ps(255.0f), inv255 = _mm_set1_ps(1.0f / 255.0f), zero = _mm_setzero_ps();
  const __m128 pos8 = _mm_set1_ps(t.pos8), floorPos = _mm_set1_ps(t.floorPos);
  const __m128 wG = _mm_set1_ps(t.geometryWeight), wF = _mm_set1_ps(t.focusWeight);
  const __m128 wS = _mm_set1_ps(t.subjectWeight), wL = _mm_set1_ps(t.localWeight);
  const __m128 X = _mm_set1_ps(t.geometryFloor), oneMinusX = _mm_set1_ps(1.0f - t.geometryFloor);
  const __m128i c = _mm_set1_epi32(t.localOffset);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const Quads g(Load(G + x)), f(Load(F + x)), s(Load(Sj + x)), l(Load(L + x));
    __m128i out[4];
    for (int k = 0; k < 4; ++k) {
      const __m128 sm = _mm_cvtepi32_ps(s.q[k]);
      const __m128 o = _mm_mul_ps(_mm_sub_ps(k255, sm), inv255);
      const __m128 a = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(pos8, o), floorPos), wL);
      const __m128 b = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(o, oneMinusX), X), wG);
      __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(g.q[k]), b), _mm_mul_ps(sm, wS));
      v = _mm_add_ps(v, _mm_mul_ps(_mm_cvtepi32_ps(f.q[k]), wF));
      v = _mm_add_ps(v, _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(l.q[k], c)), a));
      // MAXPS answers its second operand for a NaN: NaN gives 0 as in the
      // plain pixel.
      v = _mm_min_ps(_mm_max_ps(v, zero), k255);
      out[k] = _mm_cvttps_epi32(v);
    }
    Store(D + x, PackQuads(out));
  }
  return x;
}

int32_t SlopeTermRowSSE2(const uint8_t* P, uint8_t* D, int32_t width, float weight, int32_t& lo, int32_t& hi) {
  const __m128 w = _mm_set1_ps(weight), top = _mm_set1_ps(65536.0f), bottom = _mm_set1_ps(-65536.0f);
  // The running limits enter as 16-bit lanes, so they are first brought into that range. Nothing
  // is lost, since the new values are held to the same range and the caller's own lo and hi are
  // compared again at the end.
  __m128i vlo = _mm_set1_epi16(int16_t(std::max(-32768, std::min(32767, lo))));
  __m128i vhi = _mm_set1_epi16(int16_t(std::max(-32768, std::min(32767, hi))));
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const Quads p(Load(P + x)), d(Load(D + x));
    __m128i v[4];
    for (int k = 0; k < 4; ++k) {
      __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(p.q[k]), w);
      // The ordered compare gives a zero mask for a NaN lane, which turns it into 0 as SlopeTerm
      // does. The bounds after it keep the conversion inside int32, where it would otherwise
      // answer the most negative integer.
      f = _mm_and_ps(f, _mm_cmpord_ps(f, f));
      f = _mm_min_ps(_mm_max_ps(f, bottom), top);
      v[k] = _mm_add_epi32(_mm_cvttps_epi32(f), d.q[k]);
    }
    // The saturating pack matches the plain loop's limit to -32768 ... 32767. The extremes are
    // taken here, before the cut to bytes, so they show the true spread: depth 200 with a term of
    // 100 records 300 and stores 255.
    const __m128i v0 = _mm_packs_epi32(v[0], v[1]), v1 = _mm_packs_epi32(v[2], v[3]);
    vlo = _mm_min_epi16(vlo, _mm_min_epi16(v0, v1));
    vhi = _mm_max_epi16(vhi, _mm_max_epi16(v0, v1));
    Store(D + x, _mm_packus_epi16(v0, v1));
  }
  if (x > 0) {
    alignas(16) int16_t l8[8], h8[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(l8), vlo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h8), vhi);
    lo = std::min(lo, int32_t(*std::min_element(l8, l8 + 8)));
    hi = std::max(hi, int32_t(*std::max_element(h8, h8 + 8)));
  }
  return x;
}

int32_t ShiftRowSSE2(uint8_t* D, int32_t width, int32_t shift) {
  // A magnitude of 255 already drives every byte to its limit. Without the bound, a shift of -256
  // would wrap to 0 in the byte and leave the row as it was.
  const __m128i k = _mm_set1_epi8(char(uint8_t(std::min(255, std::abs(shift)))));
  int32_t x = 0;
  if (shift >= 0)
    for (; x + 16 <= width; x += 16) Store(D + x, _mm_adds_epu8(Load(D + x), k));
  else
    for (; x + 16 <= width; x += 16) Store(D + x, _mm_subs_epu8(Load(D + x), k));
  return x;
}

int32_t FiveRowMeanRowSSE2(const uint8_t* const* r, uint8_t* out, int32_t width) {
  // Five bytes sum to at most 1275, well inside 16 bits, and the high half of the 16 x 16 product
  // is the >> 16 of Div5. A group's five loads precede its store, which is what allows out to be
  // one of the inputs.
  const __m128i z = _mm_setzero_si128(), k = _mm_set1_epi16(13107);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i lo = z, hi = z;
    for (int i = 0; i < 5; ++i) {
      const __m128i v = Load(r[i] + x);
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, z));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, z));
    }
    Store(out + x, _mm_packus_epi16(_mm_mulhi_epu16(lo, k), _mm_mulhi_epu16(hi, k)));
  }
  return x;
}

int32_t RaiseRowSSE2(uint8_t* d, const uint8_t* a, const uint8_t* b, int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) Store(d + x, _mm_max_epu8(Load(d + x), _mm_max_epu8(Load(a + x), Load(b + x))));
  return x;
}

// Columns 1 ... while the right neighbour's group is inside the row.
int32_t SobelHorizontalRowSSE2(const uint8_t* y, int16_t* smooth, int16_t* diff, int32_t width) {
  const __m128i z = _mm_setzero_si128();
  int32_t x = 1;
  // The right neighbours are read up to column x + 16, hence 17 and not 16; starting at 1 keeps
  // the left load inside the row. With width 34 the groups start at 1 and 17, and column 33 is
  // left.
  for (; x + 17 <= width; x += 16) {
    const __m128i l = Load(y + x - 1), c = Load(y + x), r = Load(y + x + 1);
    for (int h = 0; h < 2; ++h) {
      const __m128i l16 = h ? _mm_unpackhi_epi8(l, z) : _mm_unpacklo_epi8(l, z);
      const __m128i c16 = h ? _mm_unpackhi_epi8(c, z) : _mm_unpacklo_epi8(c, z);
      const __m128i r16 = h ? _mm_unpackhi_epi8(r, z) : _mm_unpacklo_epi8(r, z);
      Store(smooth + x + 8 * h, _mm_add_epi16(_mm_add_epi16(l16, r16), _mm_add_epi16(c16, c16)));
      Store(diff + x + 8 * h, _mm_sub_epi16(l16, r16));
    }
  }
  return x;
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

int32_t SobelVerticalRowSSE2(const int16_t* su, const int16_t* sd, const int16_t* du, const int16_t* dc,
                             const int16_t* dd, uint8_t* g, int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i m[2];
    for (int h = 0; h < 2; ++h) {
      const int32_t i = x + 8 * h;
      const __m128i c = Load(dc + i);
      // gx and gy each reach at most 4 x 255 = 1020 in size, so their sum fits 16 bits and the
      // final pack limits it to 255.
      const __m128i gx = _mm_add_epi16(_mm_add_epi16(Load(du + i), Load(dd + i)), _mm_add_epi16(c, c));
      m[h] = _mm_adds_epi16(Abs16(gx), Abs16(_mm_sub_epi16(Load(su + i), Load(sd + i))));
    }
    Store(g + x, _mm_packus_epi16(m[0], m[1]));
  }
  return x;
}

int32_t EdgeRefineRowSSE2(uint8_t* D, const uint8_t* G, int32_t width) {
  const __m128i z = _mm_setzero_si128();
  const __m128 k09 = _mm_set1_ps(0.9f), kg = _mm_set1_ps(0.00039215686f), k255 = _mm_set1_ps(255.0f);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i d = Load(D + x), g = Load(G + x);
    __m128i out[4];
    for (int h = 0; h < 2; ++h) {
      const __m128i d16 = h ? _mm_unpackhi_epi8(d, z) : _mm_unpacklo_epi8(d, z);
      const __m128i g16 = h ? _mm_unpackhi_epi8(g, z) : _mm_unpacklo_epi8(g, z);
      // d g <= 65025: exact in the low 16 bits, read unsigned.
      const __m128i p16 = _mm_mullo_epi16(d16, g16);
      for (int q = 0; q < 2; ++q) {
        const __m128i d32 = q ? _mm_unpackhi_epi16(d16, z) : _mm_unpacklo_epi16(d16, z);
        const __m128i p32 = q ? _mm_unpackhi_epi16(p16, z) : _mm_unpacklo_epi16(p16, z);
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(d32), k09), _mm_mul_ps(_mm_cvtepi32_ps(p32), kg));
        out[2 * h + q] = _mm_cvttps_epi32(_mm_min_ps(v, k255));
      }
    }
    Store(D + x, PackQuads(out));
  }
  return x;
}

// The columns whose whole window lies inside the row; answers the first
// column left for the plain loop (the caller has done the left edge).
int32_t FiveColumnSumRowSSE2(const uint8_t* row, int16_t* out, int32_t width, int32_t first, int32_t x) {
  const __m128i z = _mm_setzero_si128();
  // The fifth load reaches column x + first + 19, which must lie in the row, and x + first must
  // not be negative. With width 40 and first = -2 the groups start at 2 and 18, leaving columns 34
  // to 39.
  for (; x + first + 4 + 16 <= width; x += 16) {
    __m128i lo = z, hi = z;
    for (int k = 0; k < 5; ++k) {
      const __m128i v = Load(row + x + first + k);
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, z));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, z));
    }
    Store(out + x, lo);
    Store(out + x + 8, hi);
  }
  return x;
}

int32_t FiveSumMeanRowSSE2(const int16_t* const* s, uint8_t* out, int32_t width, bool raise) {
  // 2622 is 65536 / 25 rounded up, so a flat window keeps its level: 25 pixels of 100 sum to 2500,
  // and 2500 x 2622 >> 16 is 100. The largest sum, 6375, fits a signed 16-bit lane and gives 255.
  const __m128i k = _mm_set1_epi16(2622);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i m[2];
    for (int h = 0; h < 2; ++h) {
      __m128i t = Load(s[0] + x + 8 * h);
      for (int i = 1; i < 5; ++i) t = _mm_add_epi16(t, Load(s[i] + x + 8 * h));
      m[h] = _mm_mulhi_epu16(t, k);
    }
    __m128i v = _mm_packus_epi16(m[0], m[1]);
    if (raise) v = _mm_max_epu8(v, Load(out + x));
    Store(out + x, v);
  }
  return x;
}

// Groups from the right end down, each read before it is written, so every
// position sees the values from before the repetition; answers the first
// position done.
int32_t DilateRightRowSSE2(uint8_t* row, int32_t width) {
  int32_t x = width;
  // x stays at least 1 because the group also loads the byte at x - 1. With width 40 the groups
  // start at 24 and 8, and columns 7 to 1 are left to the plain loop.
  while (x - 16 >= 1) {
    x -= 16;
    Store(row + x, _mm_max_epu8(Load(row + x), Load(row + x - 1)));
  }
  return x;
}

#endif

// A build without SSE2 answers false even for kVector, so asking for the vector form there gives
// the plain one.
inline bool Vector(RowForm form) {
#if defined(__SSE2__)
  return form == RowForm::kVector;
#else
  (void)form;
  return false;
#endif
}

}  // namespace

RowForm DepthRowForm() { return engutil::g_cpu_count.HasSSE2() ? RowForm::kVector : RowForm::kPlain; }

void FuseDepthRow(const uint8_t* geometry, const uint8_t* focus, const uint8_t* subject, const uint8_t* local,
                  uint8_t* depth, int32_t width, const FuseRowTerms& terms, RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (Vector(form)) x = FuseDepthRowSSE2(geometry, focus, subject, local, depth, width, terms);
#endif
  for (; x < width; ++x) depth[x] = FusePixel(geometry[x], focus[x], subject[x], local[x], terms);
}

void SlopeTermRow(const uint8_t* slope, uint8_t* depth, int32_t width, float weight, int32_t& lo, int32_t& hi,
                  RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (Vector(form)) x = SlopeTermRowSSE2(slope, depth, width, weight, lo, hi);
#endif
  for (; x < width; ++x) {
    // The 16-bit limit mirrors the saturating pack of the vector form; without it lo and hi could
    // differ between the forms under a very large weight.
    const int32_t v = std::min(32767, std::max(-32768, int32_t(depth[x]) + SlopeTerm(slope[x], weight)));
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    depth[x] = Clamp255(v);
  }
}

void ShiftRow(uint8_t* depth, int32_t width, int32_t shift, RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (Vector(form)) x = ShiftRowSSE2(depth, width, shift);
#endif
  for (; x < width; ++x) depth[x] = Clamp255(int32_t(depth[x]) + shift);
}

void FiveRowMeanRow(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3, const uint8_t* r4,
                    uint8_t* out, int32_t width, RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  const uint8_t* rows[5] = {r0, r1, r2, r3, r4};
  if (Vector(form)) x = FiveRowMeanRowSSE2(rows, out, width);
#endif
  for (; x < width; ++x) out[x] = Div5(r0[x] + r1[x] + r2[x] + r3[x] + r4[x]);
}

void RaiseRow(uint8_t* d, const uint8_t* a, const uint8_t* b, int32_t width, RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (Vector(form)) x = RaiseRowSSE2(d, a, b, width);
#endif
  for (; x < width; ++x) d[x] = std::max(d[x], std::max(a[x], b[x]));
}

void SobelHorizontalRow(const uint8_t* y, int16_t* smooth, int16_t* diff, int32_t width, RowForm form) {
  auto pixel = [&](int32_t x) {
    const int32_t l = y[x == 0 ? 0 : x - 1], c = y[x], r = y[x + 1 < width ? x + 1 : width - 1];
    smooth[x] = int16_t(l + 2 * c + r);
    diff[x] = int16_t(l - r);
  };
  // Column 0 is written before any loop test, so an empty row must leave here.
  if (width <= 0) return;
  pixel(0);
  int32_t x = 1;
#if defined(__SSE2__)
  if (Vector(form)) x = SobelHorizontalRowSSE2(y, smooth, diff, width);
#endif
  for (; x < width; ++x) pixel(x);
}

void SobelVerticalRow(const int16_t* smoothUp, const int16_t* smoothDown, const int16_t* diffUp, const int16_t* diff,
                      const int16_t* diffDown, uint8_t* g, int32_t width, RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (Vector(form)) x = SobelVerticalRowSSE2(smoothUp, smoothDown, diffUp, diff, diffDown, g, width);
#endif
  for (; x < width; ++x) {
    const int32_t gx = diffUp[x] + 2 * diff[x] + diffDown[x];
    const int32_t gy = std::abs(smoothUp[x] - smoothDown[x]);
    g[x] = uint8_t(std::min(255, std::abs(gx) + gy));
  }
}

void EdgeRefineRow(uint8_t* depth, const uint8_t* gradient, int32_t width, RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (Vector(form)) x = EdgeRefineRowSSE2(depth, gradient, width);
#endif
  for (; x < width; ++x) depth[x] = EdgePixel(depth[x], gradient[x]);
}

void FiveColumnSumRow(const uint8_t* row, int16_t* out, int32_t width, int32_t first, RowForm form) {
  auto pixel = [&](int32_t x) {
    int32_t t = 0;
    for (int32_t k = first; k < first + 5; ++k) t += row[std::min(width - 1, std::max(0, x + k))];
    out[x] = int16_t(t);
  };
  int32_t x = 0;
  // The left columns whose window starts before the row, two for first = -2 and none for first =
  // 0, go first because the vector loop loads from x + first without clamping. In column 0 the
  // window then reads columns 0, 0, 0, 1 and 2.
  for (; x < std::min(width, -first); ++x) pixel(x);
#if defined(__SSE2__)
  if (Vector(form)) x = FiveColumnSumRowSSE2(row, out, width, first, x);
#endif
  for (; x < width; ++x) pixel(x);
}

void FiveSumMeanRow(const int16_t* s0, const int16_t* s1, const int16_t* s2, const int16_t* s3, const int16_t* s4,
                    uint8_t* out, int32_t width, bool raise, RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  const int16_t* sums[5] = {s0, s1, s2, s3, s4};
  if (Vector(form)) x = FiveSumMeanRowSSE2(sums, out, width, raise);
#endif
  for (; x < width; ++x) {
    const int32_t m = Clamp255(((s0[x] + s1[x] + s2[x] + s3[x] + s4[x]) * 2622) >> 16);
    out[x] = uint8_t(raise ? std::max(int32_t(out[x]), m) : m);
  }
}

void DilateRightRow(uint8_t* row, int32_t width, RowForm form) {
  int32_t x = width;
#if defined(__SSE2__)
  if (Vector(form)) x = DilateRightRowSSE2(row, width);
#endif
  // Goes on leftwards from the first position the vector form finished. In descending order row[i
  // - 1] still holds its old value; ascending order would carry one high value across the rest of
  // the row in a single call. Column 0 has no left neighbour and stays.
  for (int32_t i = std::min(x, width) - 1; i >= 1; --i) row[i] = std::max(row[i], row[i - 1]);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
