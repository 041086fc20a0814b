// The two-pixel single-precision backward mapping. Only this file is built
// for SSE4.1; callers reach it after the run-time check.
#include <smmintrin.h>

#include "retouch/effect/geometry/LensCorrect.h"
#include "imaging/common/RetouchAssert.h"

HRESULT CLensCorrect::m_fnGetReferencePoint_Backward_2pix_SSE4(const float* mat, const float* dxy,
                                                               signed char bPerspective, signed char bDistortion,
                                                               const float* pfCenter, float* dMapXY,
                                                               const float* pfRadius, const float* pfInvRadius,
                                                               const float* pfCoef) const {
  _ChkPtrRtn_(mat);
  _ChkPtrRtn_(dxy);
  _ChkPtrRtn_(dMapXY);
  const __m128 input = _mm_loadu_ps(dxy);  // x0 y0 x1 y1
  __m128 p = input;
  if (bPerspective) {
    const __m128 xx = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 yy = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128 num = _mm_add_ps(_mm_add_ps(_mm_mul_ps(xx, _mm_loadu_ps(mat)), _mm_mul_ps(yy, _mm_loadu_ps(mat + 4))),
                                  _mm_loadu_ps(mat + 8));
    const __m128 den = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(xx, _mm_loadu_ps(mat + 12)), _mm_mul_ps(yy, _mm_loadu_ps(mat + 16))),
        _mm_loadu_ps(mat + 20));
    p = _mm_div_ps(num, den);
  }
  if (bDistortion) {
    const __m128 centre = _mm_loadu_ps(pfCenter);
    const __m128 n = _mm_mul_ps(_mm_sub_ps(p, centre), _mm_loadu_ps(pfInvRadius));
    const __m128 sq = _mm_mul_ps(n, n);
    const __m128 q = _mm_add_ps(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 3, 0, 1)));  // q0 q0 q1 q1
    const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(q, _mm_setzero_ps()), _mm_cmplt_ps(q, _mm_set1_ps(1.0000011f)));
    const __m128 r = _mm_sqrt_ps(q);
    const __m128 r2 = _mm_mul_ps(r, r);
    const __m128 s = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(pfCoef[0]), _mm_mul_ps(r2, r)), _mm_mul_ps(_mm_set1_ps(pfCoef[1]), r2)),
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(pfCoef[2]), r), _mm_set1_ps(pfCoef[3])));
    const __m128 mapped = _mm_add_ps(centre, _mm_mul_ps(_mm_mul_ps(n, s), _mm_loadu_ps(pfRadius)));
    p = _mm_blendv_ps(p, mapped, inside);
  }
  // A pixel with a coordinate that is not finite keeps both input values.
  __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(p, p), _mm_setzero_ps());
  finite = _mm_and_ps(finite, _mm_shuffle_ps(finite, finite, _MM_SHUFFLE(2, 3, 0, 1)));
  _mm_storeu_ps(dMapXY, _mm_blendv_ps(input, p, finite));
  return S_OK;
}

// ---------------------------------------------------------------------------
// The two-pixel renderer: geometry in single precision two pixels at a time,
// the automatic tables and the colour-fringe mappings in double precision.

#include <algorithm>
#include <cmath>

#include "CubicPair.h"
#include "retouch/common/ImageInterpolation.h"

namespace {

template <class T>
T ClampTo(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

HRESULT CLensCorrect::ApplyLensCorrect_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                          const AcceleratorLensCorrParams* pParams,
                                                          const tagVxRECT&, const tagVxRECT& rcDst, int,
                                                          int nDstStride, int, int) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParams);
  return m_fnPairRows<true>(pSrcBGR, pDstBGR, *pParams, rcDst, nDstStride);
}

HRESULT CLensCorrect::ApplyLensCorrectNoCA_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                              const AcceleratorLensCorrNoCAParams* pParams,
                                                              const tagVxRECT&, const tagVxRECT& rcDst, int,
                                                              int nDstStride, int, int) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParams);
  return m_fnPairRows<false>(pSrcBGR, pDstBGR, *pParams, rcDst, nDstStride);
}

template <bool bCA>
HRESULT CLensCorrect::m_fnPairRows(const PIXEL* pSrc, PIXEL* pDst, const AcceleratorLensCorrParams& p,
                                   const tagVxRECT& rcDst, int nDstStride) const {
  const int W = p.nInputWidth, H = p.nInputHeight, S = p.nInputStride;
  const double cx = m_dCenterX, cy = m_dCenterY;
  const double inLeft = static_cast<double>(p.rectROIIn.left), inTop = static_cast<double>(p.rectROIIn.top);
  // A source outside the tile is grey. Its alpha is opaque in stripes and
  // in the inline loop without colour fringes (the pair sampler's own
  // fill); only the inline loop with colour fringes leaves it transparent.
  const PIXEL nFillAlpha = p.bInline && bCA ? 0 : 65535;
  const LensCorrectEffects& manual = p.manual;
  const LensAutoStages& automatic = p.automatic;

  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row) {
    PIXEL* pRow = pDst + row * nDstStride;
    const double y = static_cast<double>(p.rectROIOut.top + row);
    // Every pixel is mapped as one of the pair of image columns (2k, 2k + 1),
    // so that it comes out the same whichever tile or stripe it falls in; a
    // partner outside the part is mapped and not written.
    for (int64_t col = rcDst.left - ((p.rectROIOut.left + rcDst.left) & 1); col < rcDst.right; col += 2) {
      double pos[4] = {static_cast<double>(p.rectROIOut.left + col), y,
                       static_cast<double>(p.rectROIOut.left + col + 1), y};
      if (automatic.bDistortion) {
        for (int k = 0; k < 4; k += 2) {
          const double f = m_fnLookup(m_pdAutoDistortionTable, Radius(pos[k] - cx, pos[k + 1] - cy));
          pos[k] = cx + (pos[k] - cx) * f;
          pos[k + 1] = cy + (pos[k + 1] - cy) * f;
        }
      }
      float fIn[4], fG[4];
      for (int k = 0; k < 4; ++k) fIn[k] = static_cast<float>(pos[k]);
      m_fnGetReferencePoint_Backward_2pix_SSE4(p.pfInvProjMat, fIn, manual.bPerspective, manual.bDistortion,
                                               p.pfCenter, fG, p.pfRadius, p.pfInvRadius, p.pfCoef);
      // The radius of each green position, which the fringe tables and the
      // vignetting read.
      double rho[2];
      for (int k = 0; k < 2; ++k)
        rho[k] = Radius(static_cast<double>(fG[2 * k]) - cx, static_cast<double>(fG[2 * k + 1]) - cy);
      PIXEL pOut[8];
      bool bOutside[2];
      float fT[4];
      for (int k = 0; k < 2; ++k) {
        const float tx = fG[2 * k] - static_cast<float>(inLeft), ty = fG[2 * k + 1] - static_cast<float>(inTop);
        bOutside[k] = !(tx > -1.0f && tx < W && ty > -1.0f && ty < H);
        fT[2 * k] = ClampTo(tx, 0.0f, W - 1.0f);
        fT[2 * k + 1] = ClampTo(ty, 0.0f, H - 1.0f);
      }
      PIXEL alpha[2];
      for (int k = 0; k < 2; ++k) {
        const int ax = ClampTo(static_cast<int>(fG[2 * k] - static_cast<float>(inLeft) + 0.5f), 0, W - 1);
        const int ay = ClampTo(static_cast<int>(fG[2 * k + 1] - static_cast<float>(inTop) + 0.5f), 0, H - 1);
        alpha[k] = pSrc[static_cast<size_t>(ay) * S + 4 * static_cast<size_t>(ax) + 3];
      }
      if constexpr (!bCA) {
        cubicpair::BGRA16(pSrc, W, H, S, fT, pOut, 0.5f);
      } else {
        float fGreen[4] = {fG[0] - static_cast<float>(inLeft), fG[1] - static_cast<float>(inTop),
                           fG[2] - static_cast<float>(inLeft), fG[3] - static_cast<float>(inTop)};
        cubicpair::Channel16(pSrc + 1, W, H, 4, S, fGreen, pOut + 1, 0.5f);
        auto channel = [&](int c, const double* pTable, bool bAuto, bool bManual, const RadialSetting& radial) {
          float fC[4];
          for (int k = 0; k < 2; ++k) {
            const double gx = fG[2 * k], gy = fG[2 * k + 1];
            double px = gx, py = gy;
            if (bAuto) {
              const double f = m_fnLookup(pTable, rho[k]);
              px = cx + (px - cx) * f;
              py = cy + (py - cy) * f;
            }
            if (bManual) LensRadialWarp_Backward(radial, cx, cy, px, py);
            // Rounded in image coordinates: the shift to the tile is then
            // exact and the sample does not depend on where the tile lies.
            float tx = static_cast<float>(px) - static_cast<float>(inLeft);
            float ty = static_cast<float>(py) - static_cast<float>(inTop);
            if (bManual) {
              tx = ClampTo(tx, 0.0f, W - 1.0f);
              ty = ClampTo(ty, 0.0f, H - 1.0f);
            }
            fC[2 * k] = tx;
            fC[2 * k + 1] = ty;
          }
          cubicpair::Channel16(pSrc + c, W, H, 4, S, fC, pOut + c, 0.5f);
        };
        channel(0, m_pdAutoCABlueTable, automatic.bCABlue, manual.bCABlue, m_CABlueSetting);
        channel(2, m_pdAutoCARedTable, automatic.bCARed, manual.bCARed, m_CARedSetting);
      }
      for (int k = 0; k < 2; ++k) {
        PIXEL* q = pOut + 4 * k;
        if (bOutside[k]) {
          q[0] = q[1] = q[2] = 0x8000;
          q[3] = nFillAlpha;
          continue;
        }
        q[3] = alpha[k];
        const double gx = fG[2 * k], gy = fG[2 * k + 1];
        if (automatic.bVignette && gx >= 0 && gx < p.nImageWidth && gy >= 0 && gy < p.nImageHeight) {
          const double gain = m_fnLookup(m_pdVignetteTable, rho[k]);
          for (int c = 0; c < 3; ++c) q[c] = static_cast<PIXEL>(ClampTo(q[c] * gain, 0.0, 65535.0) + 0.5);
        }
      }
      for (int k = 0; k < 2; ++k)
        if (col + k >= rcDst.left && col + k < rcDst.right) std::copy_n(pOut + 4 * k, 4, pRow + 4 * (col + k));
    }
  }
  return S_OK;
}
