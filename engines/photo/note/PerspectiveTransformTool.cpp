/*
 * Computes a perspective transform from four point pairs and resamples a picture through such a
 * transform with bilinear weights. The warps walk over the destination: for each row
 * BilinearInitialize turns pixel positions into source columns, rows and fixed-point weights, and
 * the blend then reads four source neighbours per pixel. The transform given to a warp must
 * therefore lead from destination to source. Weights of zero are the signal between the two steps
 * that a pixel lies outside the source. The four-channel warp does the same arithmetic as the
 * general one in SSE2 lanes.
 */
#include "photo/note/PerspectiveTransformTool.h"

#include <emmintrin.h>

#include <cmath>

#include "engutil/numerics/LapackCalls.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// The one interpolation value the warps accept; with another they return kBadInterpolation before
// touching the destination.
constexpr int kInterpolationBilinear = 2;
constexpr int kBadInterpolation = -9999;

// One row's sampling tables, reused for every row of a call.
struct RowTables {
  // Weights come in pairs, hence twice the count.
  explicit RowTables(int32_t count)
      : columnsHolder(columns, uint64_t(count)),
        rowsHolder(rows, uint64_t(count)),
        xHolder(xWeights, uint64_t(count) * 2),
        yHolder(yWeights, uint64_t(count) * 2) {}
  // The pointers must stay declared ahead of the holders. Members are initialised in declaration
  // order, so with the holders first these null initialisers would wipe the addresses the holders
  // had just stored.
  int32_t* columns = nullptr;
  int32_t* rows = nullptr;
  uint16_t* xWeights = nullptr;
  uint16_t* yWeights = nullptr;
  engutil::AutoAlignedMallocByManager<int32_t> columnsHolder;
  engutil::AutoAlignedMallocByManager<int32_t> rowsHolder;
  engutil::AutoAlignedMallocByManager<uint16_t> xHolder;
  engutil::AutoAlignedMallocByManager<uint16_t> yHolder;
};

// A pixel outside the source has all four weights 0; its bytes are 0 and
// its neighbours are not read (a source one pixel wide has none).
inline bool Outside(const uint16_t* xWeights, const uint16_t* yWeights, int32_t i) {
  // A pixel inside cannot be mistaken for one outside, since each of its weight pairs adds up to
  // 16384.
  return (xWeights[2 * i] | xWeights[2 * i + 1] | yWeights[2 * i] | yWeights[2 * i + 1]) == 0;
}

// The four blended channels of table entry i, as 32-bit lanes.
inline __m128i BlendPixel4(const uint8_t* base, int32_t stride, const RowTables& t, int32_t i) {
  if (Outside(t.xWeights, t.yWeights, i)) return _mm_setzero_si128();
  const uint8_t* p = base + ptrdiff_t(t.rows[i]) * stride + ptrdiff_t(t.columns[i]) * 4;
  const __m128i zero = _mm_setzero_si128();
  int32_t wx, wy;
  // Copies a weight pair as one 32-bit word, the first weight in the low half, to match the order
  // of the byte pairs below.
  __builtin_memcpy(&wx, t.xWeights + 2 * i, 4);
  __builtin_memcpy(&wy, t.yWeights + 2 * i, 4);
  const __m128i weightsX = _mm_set1_epi32(wx);
  const __m128i weightsY = _mm_set1_epi32(wy);
  const __m128i round8 = _mm_set1_epi32(128);
  // (left c, right c) byte pairs widened to 16 bits, then one multiply-add.
  const __m128i upper = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  // Each load takes 8 bytes, two adjacent pixels, so column + 1 and row + 1 must exist in the
  // source. The inside test in BilinearInitialize ensures this with its strict upper limits.
  const __m128i lower = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride));
  const __m128i upperPairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(upper, _mm_srli_si128(upper, 4)), zero);
  const __m128i lowerPairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(lower, _mm_srli_si128(lower, 4)), zero);
  // The weights have 14 fractional bits, of which 8 are dropped here and the other 20 of 28 after
  // the vertical step. A value of 255 gives (255 * 16384 + 128) >> 8 = 16320, which still fits a
  // signed 16-bit lane.
  const __m128i top = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(upperPairs, weightsX), round8), 8);
  const __m128i bottom = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(lowerPairs, weightsX), round8), 8);
  // top and bottom are at most 16320: (top c, bottom c) pairs in 16 bits.
  const __m128i packed = _mm_packs_epi32(top, bottom);
  const __m128i pairs = _mm_unpacklo_epi16(packed, _mm_srli_si128(packed, 8));
  // Adding 524288, half of 1 << 20, rounds to nearest: 16320 in both rows comes back as 255.
  return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weightsY), _mm_set1_epi32(524288)), 20);
}

}  // namespace

// Finds the matrix that takes each src point to its dst point. Its last element is fixed at 1,
// which leaves eight unknowns for the eight equations of four pairs. If the system cannot be
// solved the result is false and transform is left unwritten.
bool PerspectiveTransformTool::ClapackGetPerspectiveTransform(const double src[4][2], const double dst[4][2],
                                                              double transform[3][3]) {
  if (!src || !dst || !transform) return false;
  // Row i: (x, y, 1, 0, 0, 0, -x u, -y u) = u; row i + 4 the same for v.
  double a[8][8] = {};
  double b[8];
  for (int i = 0; i < 4; ++i) {
    const double x = src[i][0], y = src[i][1], u = dst[i][0], v = dst[i][1];
    // This is u * (g x + h y + 1) = a x + b y + c, with the terms in g and h moved to the left.
    const double rowU[8] = {x, y, 1, 0, 0, 0, -x * u, -y * u};
    const double rowV[8] = {0, 0, 0, x, y, 1, -x * v, -y * v};
    for (int c = 0; c < 8; ++c) {
      a[i][c] = rowU[c];
      a[i + 4][c] = rowV[c];
    }
    b[i] = u;
    b[i + 4] = v;
  }
  double columnMajor[64];
  // LAPACK stores matrices by column, so element (r, c) goes to index c * 8 + r.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) columnMajor[c * 8 + r] = a[r][c];
  double h[8];
  if (!engutil::clapackSolveSquareSystem(columnMajor, 8, b, h)) return false;
  for (int k = 0; k < 8; ++k) transform[k / 3][k % 3] = h[k];
  transform[2][2] = 1.0;
  return true;
}

// Gives the homogeneous position before the division by its third component. The sum is formed in
// double and rounded to float once at the end.
void PerspectiveTransformTool::TransformIntermediate(double x, double y, float out[3], const double transform[3][3]) {
  for (int r = 0; r < 3; ++r) out[r] = float(transform[r][0] * x + transform[r][1] * y + transform[r][2]);
}

// Fills the tables for count destination pixels of row y, starting at x0. Each call starts again
// from double precision, so the rounding errors of the float steps build up along one row but do
// not carry over to the next.
void PerspectiveTransformTool::BilinearInitialize(int32_t* columns, int32_t* rows, uint16_t* xWeights,
                                                  uint16_t* yWeights, int32_t x0, int32_t y, int32_t count,
                                                  const double transform[3][3], IppiSize srcSize) {
  // Four pixels a lane: the first four evaluated in double precision and
  // rounded, the following ones stepped by four times the first column.
  alignas(16) float u[4], v[4], w[4];
  for (int j = 0; j < 4; ++j) {
    float h[3];
    TransformIntermediate(double(x0 + j), double(y), h, transform);
    u[j] = h[0], v[j] = h[1], w[j] = h[2];
  }
  __m128 U = _mm_load_ps(u), V = _mm_load_ps(v), W = _mm_load_ps(w);
  const __m128 stepU = _mm_set1_ps(float(transform[0][0]) * 4.0f);
  const __m128 stepV = _mm_set1_ps(float(transform[1][0]) * 4.0f);
  const __m128 stepW = _mm_set1_ps(float(transform[2][0]) * 4.0f);
  const __m128 epsilon = _mm_set1_ps(1.1920929e-7f);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 zero = _mm_setzero_ps();
  const __m128 xLimit = _mm_set1_ps(float(srcSize.width - 1));
  const __m128 yLimit = _mm_set1_ps(float(srcSize.height - 1));
  const __m128 scale = _mm_set1_ps(16384.0f);
  const __m128i full = _mm_set1_epi32(16384);
  for (int32_t i = 0; i < count; i += 4) {
    // Where W is too close to zero the mask turns the quotient into 0, so no infinity or NaN from
    // the division reaches the integer conversion.
    const __m128 usable = _mm_cmpgt_ps(_mm_and_ps(W, absMask), epsilon);
    const __m128 sx = _mm_and_ps(_mm_div_ps(U, W), usable);
    const __m128 sy = _mm_and_ps(_mm_div_ps(V, W), usable);
    // The upper limits are strict because the blend also reads the next column and row. In a
    // source 100 wide, 98.9 is inside and 99 is not; a source one pixel wide has no inside at all.
    const __m128i inside = _mm_castps_si128(
        _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, zero), _mm_cmplt_ps(sx, xLimit)),
                   _mm_and_ps(_mm_cmpge_ps(sy, zero), _mm_cmplt_ps(sy, yLimit))));
    // Truncation equals rounding down here, as positions inside are not negative. Results for
    // positions outside are masked to 0 before they are stored.
    const __m128i column = _mm_cvttps_epi32(sx);
    const __m128i row = _mm_cvttps_epi32(sy);
    // The fraction in units of 1/16384: 10.25 gives column 10 and fx 4096, so the weights are
    // 12288 and 4096. A fraction just below 1 may round to 16384, and the pair then is 0 and
    // 16384.
    const __m128i fx = _mm_cvtps_epi32(_mm_mul_ps(_mm_sub_ps(sx, _mm_cvtepi32_ps(column)), scale));
    const __m128i fy = _mm_cvtps_epi32(_mm_mul_ps(_mm_sub_ps(sy, _mm_cvtepi32_ps(row)), scale));
    // (first, second) weights as one 32-bit word: the first in the low half.
    const __m128i wx = _mm_and_si128(_mm_or_si128(_mm_sub_epi32(full, fx), _mm_slli_epi32(fx, 16)), inside);
    const __m128i wy = _mm_and_si128(_mm_or_si128(_mm_sub_epi32(full, fy), _mm_slli_epi32(fy, 16)), inside);
    if (count - i >= 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + i), _mm_and_si128(column, inside));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + i), _mm_and_si128(row, inside));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(xWeights + 2 * i), wx);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(yWeights + 2 * i), wy);
    } else {
      // The last one to three entries go through local arrays, because a full store would run past
      // the end of the tables. A count of 10 has two full stores and leaves 2 entries.
      alignas(16) int32_t c[4], r[4], px[4], py[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm_and_si128(column, inside));
      _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm_and_si128(row, inside));
      _mm_store_si128(reinterpret_cast<__m128i*>(px), wx);
      _mm_store_si128(reinterpret_cast<__m128i*>(py), wy);
      for (int32_t j = 0; j < count - i; ++j) {
        columns[i + j] = c[j];
        rows[i + j] = r[j];
        __builtin_memcpy(xWeights + 2 * (i + j), &px[j], 4);
        __builtin_memcpy(yWeights + 2 * (i + j), &py[j], 4);
      }
    }
    U = _mm_add_ps(U, stepU);
    V = _mm_add_ps(V, stepV);
    W = _mm_add_ps(W, stepW);
  }
}

// Version for any number of interleaved channels. It returns 0 on success and also for an empty
// destination, and writes 0 to the pixels whose position falls outside the source.
int PerspectiveTransformTool::WarpPerspectiveBack(const uint8_t* pSrc, IppiSize srcSize, int32_t srcStride,
                                                  IppiRect srcRoi, uint8_t* pDst, int32_t dstStride, IppiRect dstRoi,
                                                  const double transform[3][3], int32_t interpolation,
                                                  int32_t channels) {
  if (interpolation != kInterpolationBilinear) return kBadInterpolation;
  // Nothing to write; a negative width would size the row tables from a
  // negative count.
  if (dstRoi.width <= 0 || dstRoi.height <= 0 || channels <= 0) return 0;
  RowTables t(dstRoi.width);
  // Source positions are counted from the corner of srcRoi, while the limits come from srcSize;
  // the width and height of srcRoi are not used.
  const uint8_t* srcBase = pSrc + ptrdiff_t(srcRoi.y) * srcStride + ptrdiff_t(srcRoi.x) * channels;
  uint8_t* dstBase = pDst + ptrdiff_t(dstRoi.y) * dstStride + ptrdiff_t(dstRoi.x) * channels;
  for (int32_t r = 0; r < dstRoi.height; ++r) {
    // The transform receives absolute destination coordinates, with the offset of dstRoi included,
    // to match the offset in dstBase.
    BilinearInitialize(t.columns, t.rows, t.xWeights, t.yWeights, dstRoi.x, dstRoi.y + r, dstRoi.width, transform,
                       srcSize);
    uint8_t* out = dstBase + ptrdiff_t(r) * dstStride;
    for (int32_t i = 0; i < dstRoi.width; ++i, out += channels) {
      if (Outside(t.xWeights, t.yWeights, i)) {
        for (int32_t c = 0; c < channels; ++c) out[c] = 0;
        continue;
      }
      const uint32_t wx0 = t.xWeights[2 * i], wx1 = t.xWeights[2 * i + 1];
      const uint32_t wy0 = t.yWeights[2 * i], wy1 = t.yWeights[2 * i + 1];
      const uint8_t* p0 = srcBase + ptrdiff_t(t.rows[i]) * srcStride + ptrdiff_t(t.columns[i]) * channels;
      const uint8_t* p1 = p0 + srcStride;
      for (int32_t c = 0; c < channels; ++c) {
        // The same steps and rounding as BlendPixel4, which keeps both warps equal for four
        // channels; the shifts and rounding constants have to change together.
        const uint32_t top = (p0[c] * wx0 + p0[c + channels] * wx1 + 128) >> 8;
        const uint32_t bottom = (p1[c] * wx0 + p1[c + channels] * wx1 + 128) >> 8;
        out[c] = uint8_t((top * wy0 + bottom * wy1 + 524288) >> 20);
      }
    }
  }
  return 0;
}

int PerspectiveTransformTool::WarpPerspectiveBack4Channels(const uint8_t* pSrc, IppiSize srcSize, int32_t srcStride,
                                                           IppiRect srcRoi, uint8_t* pDst, int32_t dstStride,
                                                           IppiRect dstRoi, const double transform[3][3],
                                                           int32_t interpolation) {
  if (interpolation != kInterpolationBilinear) return kBadInterpolation;
  // Nothing to write; a negative width would size the row tables from a
  // negative count.
  if (dstRoi.width <= 0 || dstRoi.height <= 0) return 0;
  RowTables t(dstRoi.width);
  const uint8_t* srcBase = pSrc + ptrdiff_t(srcRoi.y) * srcStride + ptrdiff_t(srcRoi.x) * 4;
  uint8_t* dstBase = pDst + ptrdiff_t(dstRoi.y) * dstStride + ptrdiff_t(dstRoi.x) * 4;
  for (int32_t r = 0; r < dstRoi.height; ++r) {
    BilinearInitialize(t.columns, t.rows, t.xWeights, t.yWeights, dstRoi.x, dstRoi.y + r, dstRoi.width, transform,
                       srcSize);
    uint8_t* out = dstBase + ptrdiff_t(r) * dstStride;
    int32_t i = 0;
    // Two pixels fill one 8-byte store. For a width of 5 the pairs start at 0 and 2, and pixel 4
    // is left over.
    for (; i + 1 < dstRoi.width; i += 2) {
      const __m128i two = _mm_packs_epi32(BlendPixel4(srcBase, srcStride, t, i), BlendPixel4(srcBase, srcStride, t, i + 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + ptrdiff_t(i) * 4), _mm_packus_epi16(two, two));
    }
    if (i < dstRoi.width) {
      const __m128i one = _mm_packs_epi32(BlendPixel4(srcBase, srcStride, t, i), _mm_setzero_si128());
      // The last pixel of an odd width is written as exactly 4 bytes; an 8-byte store would run
      // past the end of the destination row.
      const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(one, one));
      __builtin_memcpy(out + ptrdiff_t(i) * 4, &bytes, 4);
    }
  }
  return 0;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
