// Fill, difference and valid convolution of one-channel float planes.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "PlaneLoops.h"
#include "RowAt.h"

extern "C" {

// The size is checked first, since the row length in bytes handed to the plane check is derived
// from it.
IppStatus ippiSet_32f_C1R(Ipp32f value, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  if (const IppStatus st = imageprims::CheckSize(roiSize); st != ippStsNoErr) return st;
  if (const IppStatus st = imageprims::CheckPlane(pDst, dstStep, int64_t(roiSize.width) * int64_t(sizeof(Ipp32f)));
      st != ippStsNoErr)
    return st;
  // Filling row by row leaves any padding between the rows untouched.
  for (int y = 0; y < roiSize.height; ++y) std::fill_n(imageprims::RowAt(pDst, dstStep, y), roiSize.width, value);
  return ippStsNoErr;
}

// The order of the operands matters: the lambda returns its second argument minus its first, so 5
// and 8 give 3.
IppStatus ippiSub_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step, Ipp32f* pDst,
                          int dstStep, IppiSize roiSize) {
  return imageprims::Binary(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize,
                            [](Ipp32f a, Ipp32f b) { return b - a; });
}

// Produces only the outputs for which the whole kernel lies inside the source: a 640x480 source
// and a 5x3 kernel give 636x478. The destination must not overlap the source, whose rows are read
// again for later outputs.
IppStatus ippiConvValid_32f_C1R(const Ipp32f* pSrc1, int src1Step, IppiSize src1Size, const Ipp32f* pSrc2,
                                int src2Step, IppiSize src2Size, Ipp32f* pDst, int dstStep) {
  if (!pSrc1 || !pSrc2 || !pDst) return ippStsNullPtrErr;
  for (const IppiSize size : {src1Size, src2Size})
    if (const IppStatus st = imageprims::CheckSize(size); st != ippStsNoErr) return st;
  // Keeps n and rows at 1 or more; the two operands are not swapped when the second is the larger.
  if (src2Size.width > src1Size.width || src2Size.height > src1Size.height) return ippStsSizeErr;
  const int kw = src2Size.width, kh = src2Size.height;
  const int n = src1Size.width - kw + 1, rows = src1Size.height - kh + 1;
  for (const IppStatus st : {imageprims::CheckPlane(pSrc1, src1Step, int64_t(src1Size.width) * int64_t(sizeof(Ipp32f))),
                             imageprims::CheckPlane(pSrc2, src2Step, int64_t(kw) * int64_t(sizeof(Ipp32f))),
                             imageprims::CheckPlane(pDst, dstStep, int64_t(n) * int64_t(sizeof(Ipp32f)))})
    if (st != ippStsNoErr) return st;

  // The kernel turned half a turn, row-major, so tap (j, k) multiplies
  // source sample (x + k, y + j).
  std::vector<Ipp32f> taps;
  // Running out of memory becomes a status, as an exception must not reach C callers. Nothing has
  // been written to pDst by then.
  try {
    taps.resize(size_t(kw) * size_t(kh));
  } catch (const std::bad_alloc&) {
    return ippStsNoMemErr;
  }
  // A one-row kernel of 1, 2, 3 is stored as 3, 2, 1, so the first output is 3 x s[0] + 2 x s[1] +
  // 1 x s[2].
  for (int j = 0; j < kh; ++j) {
    const Ipp32f* row = imageprims::RowAt(pSrc2, src2Step, kh - 1 - j);
    for (int k = 0; k < kw; ++k) taps[size_t(j) * size_t(kw) + size_t(k)] = row[kw - 1 - k];
  }
  // Twenty-four neighbouring outputs are summed at a time in registers (six
  // sums in flight, so that the adds do not wait on each other), then eight,
  // tap by tap in the stated order; the remaining columns of a row take the
  // same sums one at a time.
  for (int y = 0; y < rows; ++y) {
    Ipp32f* o = imageprims::RowAt(pDst, dstStep, y);
    int x = 0;
    // The furthest sample read is x + (kw - 1) + 23, which the loop condition keeps within the
    // source row. With n = 45 this loop does 24 columns, the next one 16 and the last 5.
    for (; x + 24 <= n; x += 24) {
      __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0;
      for (int j = 0; j < kh; ++j) {
        const Ipp32f* s = imageprims::RowAt(pSrc1, src1Step, int64_t(y) + j) + x;
        const Ipp32f* t = taps.data() + size_t(j) * size_t(kw);
        for (int k = 0; k < kw; ++k) {
          // One tap is spread over four lanes, each lane being a different output column; the
          // kernel is never summed across lanes.
          const __m128 w = _mm_set1_ps(t[k]);
          a0 = _mm_add_ps(a0, _mm_mul_ps(w, _mm_loadu_ps(s + k)));
          a1 = _mm_add_ps(a1, _mm_mul_ps(w, _mm_loadu_ps(s + k + 4)));
          a2 = _mm_add_ps(a2, _mm_mul_ps(w, _mm_loadu_ps(s + k + 8)));
          a3 = _mm_add_ps(a3, _mm_mul_ps(w, _mm_loadu_ps(s + k + 12)));
          a4 = _mm_add_ps(a4, _mm_mul_ps(w, _mm_loadu_ps(s + k + 16)));
          a5 = _mm_add_ps(a5, _mm_mul_ps(w, _mm_loadu_ps(s + k + 20)));
        }
      }
      // Unaligned loads and stores are used throughout, so neither plane needs 16-byte alignment.
      _mm_storeu_ps(o + x, a0);
      _mm_storeu_ps(o + x + 4, a1);
      _mm_storeu_ps(o + x + 8, a2);
      _mm_storeu_ps(o + x + 12, a3);
      _mm_storeu_ps(o + x + 16, a4);
      _mm_storeu_ps(o + x + 20, a5);
    }
    // At most 23 columns are left here, so this runs no more than twice per row.
    for (; x + 8 <= n; x += 8) {
      __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
      for (int j = 0; j < kh; ++j) {
        const Ipp32f* s = imageprims::RowAt(pSrc1, src1Step, int64_t(y) + j) + x;
        const Ipp32f* t = taps.data() + size_t(j) * size_t(kw);
        for (int k = 0; k < kw; ++k) {
          const __m128 w = _mm_set1_ps(t[k]);
          lo = _mm_add_ps(lo, _mm_mul_ps(w, _mm_loadu_ps(s + k)));
          hi = _mm_add_ps(hi, _mm_mul_ps(w, _mm_loadu_ps(s + k + 4)));
        }
      }
      _mm_storeu_ps(o + x, lo);
      _mm_storeu_ps(o + x + 4, hi);
    }
    // Rows and taps are visited in the same order as above. Float sums depend on that order, so a
    // change to one loop belongs in all three.
    for (; x < n; ++x) {
      Ipp32f sum = 0.0f;
      for (int j = 0; j < kh; ++j) {
        const Ipp32f* s = imageprims::RowAt(pSrc1, src1Step, int64_t(y) + j) + x;
        const Ipp32f* t = taps.data() + size_t(j) * size_t(kw);
        for (int k = 0; k < kw; ++k) sum += t[k] * s[k];
      }
      o[x] = sum;
    }
  }
  return ippStsNoErr;
}

}  // extern "C"
