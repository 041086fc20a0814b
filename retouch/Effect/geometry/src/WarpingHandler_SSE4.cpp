// The warp application two pixels at a time in single precision; built with
// SSE4.1 and reached only after the run-time check.
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "CubicPair.h"
#include "WarpApply.h"
#include "retouch/Effect/geometry/WarpingHandler.h"
#include "retouch/common/ImageInterpolation.h"
#include "retouch/common/RetouchAssert.h"

namespace {

inline __m128 PixelLanes(const PIXEL* p) {
  // Loads exactly the 8 bytes of four channels. The zero extension keeps values above 32767
  // positive, and a float holds every 16-bit value exactly.
  return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// The Hermite basis at t in every lane, as the per-channel sampler forms it.
struct Basis {
  __m128 h00, h10, h01, h11;
  // h00 and h01 sum to 1 by construction. At t = 0 only h00 is non-zero, so a whole-number
  // position returns its source sample; at t = 0.5 the weights h00, h10, h01, h11 are 0.5, 0.125,
  // 0.5 and -0.125.
  explicit Basis(float fT) {
    const __m128 t = _mm_set1_ps(fT), t2 = _mm_mul_ps(t, t), t3 = _mm_mul_ps(t2, t), two = _mm_set1_ps(2);
    h01 = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(3), t2), _mm_mul_ps(two, t3));
    h00 = _mm_sub_ps(_mm_set1_ps(1), h01);
    h10 = _mm_add_ps(_mm_sub_ps(t3, _mm_mul_ps(two, t2)), t);
    h11 = _mm_sub_ps(t3, t2);
  }
};

// The cardinal spline through p0..p3 at the basis' t, e half the tension.
inline __m128 Cardinal(const Basis& h, __m128 e, __m128 p0, __m128 p1, __m128 p2, __m128 p3) {
  // The result runs from p1 to p2; p0 and p3 only shape the slopes. At t = 0.5 and e = 0.25, the
  // samples 100, 0, 0, 100 give -6.25, so the curve can leave the range of its inputs.
  __m128 v = _mm_mul_ps(h.h00, p1);
  v = _mm_add_ps(v, _mm_mul_ps(h.h10, _mm_mul_ps(e, _mm_sub_ps(p2, p0))));
  v = _mm_add_ps(v, _mm_mul_ps(h.h01, p2));
  return _mm_add_ps(v, _mm_mul_ps(h.h11, _mm_mul_ps(e, _mm_sub_ps(p3, p1))));
}

// One pixel inside the cubic domain: the four rows across, then down.
void CubicPixel(const PIXEL* pSrc, int nStride, float x, float y, __m128 e, PIXEL* pDst) {
  // Truncation equals floor only because the caller guarantees x and y of at least 1. The 4 x 4
  // window then starts one row and one column before (ix, iy).
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  const Basis across(x - static_cast<float>(ix)), down(y - static_cast<float>(iy));
  const PIXEL* base = pSrc + static_cast<int64_t>(iy - 1) * nStride + static_cast<int64_t>(ix - 1) * 4;
  __m128 rows[4];
  for (int r = 0; r < 4; ++r) {
    const PIXEL* q = base + static_cast<int64_t>(r) * nStride;
    rows[r] = Cardinal(across, e, PixelLanes(q), PixelLanes(q + 4), PixelLanes(q + 8), PixelLanes(q + 12));
  }
  // Overshoot has to be clamped before the integer conversion, or the narrowing to 16 bits would
  // wrap it. The conversion itself drops the fraction and does not round.
  const __m128 v = _mm_min_ps(_mm_max_ps(Cardinal(down, e, rows[0], rows[1], rows[2], rows[3]), _mm_setzero_ps()),
                              _mm_set1_ps(65535.0f));
  const __m128i n = _mm_cvttps_epi32(v);
  alignas(16) int32_t c[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), n);
  // The fourth lane was interpolated too but is not stored; the caller supplies channel 3.
  pDst[0] = static_cast<PIXEL>(c[0]);
  pDst[1] = static_cast<PIXEL>(c[1]);
  pDst[2] = static_cast<PIXEL>(c[2]);
}

// Keeps the window from ix - 1 to ix + 2 inside the image: with w = 10, x stays below 8, so ix is
// at most 7 and the last column read is 9. A NaN fails the comparisons and goes to the per-channel
// sampler.
bool InCubicDomain(float x, float y, int w, int h) { return x >= 1 && x < w - 2 && y >= 1 && y < h - 2; }

}  // namespace

HRESULT warpapply::CubicPairBGRA16_SSE4(const PIXEL* pSrc, int nWidth, int nHeight, int nStride, const float* fxy,
                                        PIXEL* pDst, float fTension) {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(fxy);
  if (!InCubicDomain(fxy[0], fxy[1], nWidth, nHeight) || !InCubicDomain(fxy[2], fxy[3], nWidth, nHeight))
    return Bicubic_BGRA16b_2pix_SSE4(pSrc, nWidth, nHeight, nStride, fxy, pDst, fTension);
  const __m128 e = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_set1_ps(fTension));
  CubicPixel(pSrc, nStride, fxy[0], fxy[1], e, pDst);
  CubicPixel(pSrc, nStride, fxy[2], fxy[3], e, pDst + 4);
  return S_OK;
}

namespace {

void CopyPixel(const PIXEL* pSourceBuf, int nSrcStride, int nSrcStep, int x, int y, PIXEL* pDst) {
  const PIXEL* s = pSourceBuf + static_cast<int64_t>(y) * nSrcStride + static_cast<int64_t>(x) * nSrcStep;
  std::copy(s, s + 4, pDst);
}

// Both pixels of a pair resampled at the single-precision positions fxy.
HRESULT ResamplePair(const PIXEL* pSourceBuf, int W, int H, int nSrcStride, int nSrcStep, const float* fxy,
                     PIXEL* pDst0, PIXEL* pDst1) {
  // Starting from zero gives the destination defined colours even if the sampler fails without
  // writing any.
  PIXEL colour[8] = {};
  const HRESULT hr = warpapply::CubicPairBGRA16_SSE4(pSourceBuf, W, H, nSrcStride, fxy, colour, 0.5f);
  PIXEL* dst[2] = {pDst0, pDst1};
  for (int k = 0; k < 2; ++k) {
    std::copy(colour + 4 * k, colour + 4 * k + 3, dst[k]);
    // Channel 3 is taken from the nearest source pixel, not interpolated. Adding 0.5 and
    // truncating rounds 10.5 up to 11, which relies on positions already clamped to between 0 and
    // the last column or row.
    const int ax = static_cast<int>(fxy[2 * k] + 0.5f), ay = static_cast<int>(fxy[2 * k + 1] + 0.5f);
    dst[k][3] = pSourceBuf[static_cast<int64_t>(ay) * nSrcStride + static_cast<int64_t>(ax) * nSrcStep + 3];
  }
  return hr;
}

}  // namespace

// Walks rectSrc in pairs. Each pixel is scaled into the field's coordinates, its displacement is
// looked up there, scaled back to image pixels and added to its own position. With frame.sx = 0.5,
// pixel x = 100 looks up X = 50, and a displacement of 3 there makes it read the source at 106.
HRESULT CWarpingHandler::ApplyWarp_SSE4_V2_Acceleator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, int nSrcWidth,
                                                              int nSrcHeight, const CWarpInfoData* pWarpInfoData,
                                                              const PIXEL* pSourceBuf, const tagVxRECT& rectSrc,
                                                              const tagVxRECT& rectDst, int nSrcStride,
                                                              int nDstStride, int nSrcStep, int nDstStep) const {
  HRESULT hr = warpapply::CheckStripe(pSrc, pDst, pSourceBuf, pWarpInfoData);
  if (hr < 0 || IsEmptyVxRect(rectSrc)) return hr;
  const warpapply::Frame frame(*pWarpInfoData, nSrcWidth, nSrcHeight);
  const float fMaxX = static_cast<float>(nSrcWidth - 1), fMaxY = static_cast<float>(nSrcHeight - 1);
  // A failing step does not stop the loop; the last failure is what the call returns.
  auto keep = [&](HRESULT hrStep) {
    if (hrStep < 0) hr = hrStep;
  };
  for (int y = static_cast<int>(rectSrc.top); y < rectSrc.bottom; ++y) {
    // Only the top left corner of rectDst is used; the extent comes from rectSrc.
    PIXEL* d = pDst + static_cast<int64_t>(rectDst.top + y - rectSrc.top) * nDstStride +
               static_cast<int64_t>(rectDst.left) * nDstStep;
    const double Y = y * frame.sy;
    int x = static_cast<int>(rectSrc.left);
    // The destination pointer moves in the loop header, so the continue statements below still
    // advance it.
    for (; x + 1 < rectSrc.right; x += 2, d += 2 * nDstStep) {
      const double X0 = x * frame.sx, X1 = (x + 1) * frame.sx;
      const warpapply::Field& f0 = frame.Choose(X0, Y);
      const warpapply::Field& f1 = frame.Choose(X1, Y);
      float fxy[4];
      // Comparing addresses tells whether both pixels fall in the same field. Only then can one
      // lookup serve the pair; otherwise each pixel reads its own field in double precision.
      if (&f0 == &f1) {
        float dxy[4] = {static_cast<float>(X0), static_cast<float>(Y), static_cast<float>(X1),
                        static_cast<float>(Y)};
        // dxy goes in as two positions and comes back as two displacements. S_FALSE means neither
        // pixel moves, so both are copied unfiltered with all four channels.
        if (m_fnBilinear_WarpVector_SSE4_2pix(f0.pVector, f0.nStride, f0.rect, dxy) == S_FALSE) {
          CopyPixel(pSourceBuf, nSrcStride, nSrcStep, x, y, d);
          CopyPixel(pSourceBuf, nSrcStride, nSrcStep, x + 1, y, d + nDstStep);
          continue;
        }
        fxy[0] = static_cast<float>(x + dxy[0] / frame.sx);
        fxy[1] = static_cast<float>(y + dxy[1] / frame.sy);
        fxy[2] = static_cast<float>(x + 1 + dxy[2] / frame.sx);
        fxy[3] = static_cast<float>(y + dxy[3] / frame.sy);
      } else {
        double dx0 = 0, dy0 = 0, dx1 = 0, dy1 = 0;
        warpapply::BilinearVector(X0, Y, f0.pVector, f0.nStride, f0.rect, dx0, dy0);
        warpapply::BilinearVector(X1, Y, f1.pVector, f1.nStride, f1.rect, dx1, dy1);
        fxy[0] = static_cast<float>(x + dx0 / frame.sx);
        fxy[1] = static_cast<float>(y + dy0 / frame.sy);
        fxy[2] = static_cast<float>(x + 1 + dx1 / frame.sx);
        fxy[3] = static_cast<float>(y + dy1 / frame.sy);
      }
      // Positions pushed outside the image land on its border, so the edge pixels repeat there.
      for (int k = 0; k < 4; k += 2) {
        fxy[k] = std::clamp(fxy[k], 0.0f, fMaxX);
        fxy[k + 1] = std::clamp(fxy[k + 1], 0.0f, fMaxY);
      }
      // The two separate lookups give no S_FALSE, so an unmoved pair is recognised here by its
      // final positions instead.
      if (&f0 != &f1 && fxy[0] == x && fxy[1] == y && fxy[2] == x + 1 && fxy[3] == y) {
        CopyPixel(pSourceBuf, nSrcStride, nSrcStep, x, y, d);
        CopyPixel(pSourceBuf, nSrcStride, nSrcStep, x + 1, y, d + nDstStep);
        continue;
      }
      keep(ResamplePair(pSourceBuf, nSrcWidth, nSrcHeight, nSrcStride, nSrcStep, fxy, d, d + nDstStep));
    }
    // An odd width leaves one pixel over: a row of 5 takes two pairs, then this single-pixel path.
    if (x < rectSrc.right)
      keep(warpapply::WarpPixel(frame, pSourceBuf, nSrcWidth, nSrcHeight, nSrcStride, nSrcStep, x, y, d));
  }
  return hr;
}

HRESULT CWarpingHandler::m_fnBilinear_WarpVector_SSE4_2pix(const WarpVector* pWarpVector, int nStride,
                                                           const tagVxRECT& rect, float* dxy) {
  _ChkPtrRtn_(pWarpVector);
  _ChkPtrRtn_(dxy);
  float d[4];
  warpapply::BilinearVector(dxy[0], dxy[1], pWarpVector, nStride, rect, d[0], d[1]);
  warpapply::BilinearVector(dxy[2], dxy[3], pWarpVector, nStride, rect, d[2], d[3]);
  // One non-zero component among the four is enough to report S_OK, so a still pixel beside a
  // moving one is resampled at its own position. On S_FALSE dxy keeps the positions it came with.
  if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f && d[3] == 0.0f) return S_FALSE;
  std::copy(d, d + 4, dxy);
  return S_OK;
}
