// The four-pixel form of the camera-profile mapping. It blends the eight
// cells around each colour with plain trilinear weights in single
// precision and rounds to nearest; unlike the plain form it has no
// identity-cell rule, and a grey takes hue 0 from the four-pixel
// conversion. The last pixels of a row that do not fill four go through the
// plain steps at this form's grid steps.
#include <smmintrin.h>

#include <algorithm>

#include "retouch/effect/base/QuadRows.h"
#include "retouch/effect/geometry/CameraCorrect.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"

namespace {

struct alignas(16) Lanes {
  int32_t v[4];
};

// Lane-wise hue and saturation-scale of one corner of the grid cube.
struct Corner {
  __m128 shift, scale;
};

__m128 Lerp(__m128 a, __m128 b, __m128 w) {
  return _mm_add_ps(_mm_mul_ps(a, _mm_sub_ps(_mm_set1_ps(1.0f), w)), _mm_mul_ps(b, w));
}

// q reduced onto the n hue points, at most n - 1.
__m128i WrapHue(__m128i t, __m128 q, int n) {
  const __m128i wraps = _mm_cvttps_epi32(_mm_div_ps(q, _mm_set1_ps(float(n))));
  return _mm_min_epi32(_mm_sub_epi32(t, _mm_mullo_epi32(_mm_set1_epi32(n), wraps)), _mm_set1_epi32(n - 1));
}

}  // namespace

HRESULT CCameraCorrect::ApplyCameraCorrectMapping_SSE41_Accelerator_ROIProc(
    const PIXEL* pSrc, PIXEL* pDst, const CameraCorrectParam* pParam, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkHrRtn_(CheckStripe(pSrc, pDst, pParam));
  const CCameraCorrectTable* pCorrectTable = pParam->pCorrectTable;
  const int32_t* pValueMappingTable = pParam->pValueMappingTable;
  _ChkPtrRtn_(pValueMappingTable);
  const int nHue = pCorrectTable->nHueDivisions, nSat = pCorrectTable->nSatDivisions,
            nVal = pCorrectTable->nValDivisions;
  // The four-pixel conversions read and write packed four-channel pixels.
  if (nSrcChannels != 4 || nDstChannels != 4)
    return ApplyCameraCorrectMapping_Accelerator_ROIProc(pSrc, pDst, pParam, rcSrc, rcDst, nSrcStride, nDstStride,
                                                         nSrcChannels, nDstChannels);
  const float fHueLevel = 36000.0f / float(nHue), fSatLevel = 32640.0f / float(nSat),
              fValLevel = 32640.0f / float(nVal);
  const tagCameraCorrectSetting* cells = pCorrectTable->pTable.get();
  const __m128i lastSat = _mm_set1_epi32(nSat - 1), lastVal = _mm_set1_epi32(nVal - 1), one = _mm_set1_epi32(1);
  return ForEachQuad(
      pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride,
      [&](const PIXEL* s, PIXEL* d) {
        __m128i vH, vS, vV;
        FastRGB48toHSV_SSE41(s, vH, vS, vV);
        const __m128 qh = _mm_div_ps(_mm_cvtepi32_ps(vH), _mm_set1_ps(fHueLevel));
        const __m128 qs = _mm_div_ps(_mm_cvtepi32_ps(vS), _mm_set1_ps(fSatLevel));
        const __m128 qv = _mm_div_ps(_mm_cvtepi32_ps(vV), _mm_set1_ps(fValLevel));
        const __m128i th = _mm_cvttps_epi32(qh), ts = _mm_cvttps_epi32(qs), tv = _mm_cvttps_epi32(qv);
        const __m128i hLo = WrapHue(th, qh, nHue);
        const __m128i hNext = _mm_add_epi32(hLo, one);
        const __m128i hHi = WrapHue(hNext, _mm_cvtepi32_ps(hNext), nHue);
        // The lower saturation corner is raised to 1, but never past the
        // last saturation point: a one-point grid has no cell 1.
        const __m128i sLo = _mm_min_epi32(_mm_max_epi32(_mm_min_epi32(ts, lastSat), one), lastSat);
        const __m128i sHi = _mm_min_epi32(_mm_add_epi32(ts, one), lastSat);
        const __m128i vLo = _mm_min_epi32(tv, lastVal);
        const __m128i vHi = _mm_min_epi32(_mm_add_epi32(tv, one), lastVal);
        Lanes H[2], S[2], Vi[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(H[0].v), hLo);
        _mm_store_si128(reinterpret_cast<__m128i*>(H[1].v), hHi);
        _mm_store_si128(reinterpret_cast<__m128i*>(S[0].v), sLo);
        _mm_store_si128(reinterpret_cast<__m128i*>(S[1].v), sHi);
        _mm_store_si128(reinterpret_cast<__m128i*>(Vi[0].v), vLo);
        _mm_store_si128(reinterpret_cast<__m128i*>(Vi[1].v), vHi);
        Corner corner[2][2][2];
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
              alignas(16) float shift[4], scale[4];
              for (int lane = 0; lane < 4; ++lane) {
                const tagCameraCorrectSetting& c =
                    cells[(int64_t(H[i].v[lane]) * nSat + S[j].v[lane]) * nVal + Vi[k].v[lane]];
                shift[lane] = float(c.nHueShift);
                scale[lane] = float(c.dSatScale);
              }
              corner[i][j][k] = {_mm_load_ps(shift), _mm_load_ps(scale)};
            }
        const __m128 fv = _mm_sub_ps(qv, _mm_cvtepi32_ps(vLo));
        const __m128 fs = _mm_sub_ps(qs, _mm_cvtepi32_ps(sLo));
        const __m128 fh = _mm_sub_ps(qh, _mm_cvtepi32_ps(hLo));
        Corner bySat[2];
        for (int i = 0; i < 2; ++i) {
          Corner byValue[2];
          for (int j = 0; j < 2; ++j)
            byValue[j] = {Lerp(corner[i][j][0].shift, corner[i][j][1].shift, fv),
                          Lerp(corner[i][j][0].scale, corner[i][j][1].scale, fv)};
          bySat[i] = {Lerp(byValue[0].shift, byValue[1].shift, fs), Lerp(byValue[0].scale, byValue[1].scale, fs)};
        }
        const __m128 shift = Lerp(bySat[0].shift, bySat[1].shift, fh);
        const __m128 scale = Lerp(bySat[0].scale, bySat[1].scale, fh);
        __m128i outH = _mm_add_epi32(vH, _mm_cvtps_epi32(shift));
        __m128i outS = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(vS), scale));
        Lanes V;
        _mm_store_si128(reinterpret_cast<__m128i*>(V.v), vV);
        for (int lane = 0; lane < 4; ++lane) V.v[lane] = pValueMappingTable[V.v[lane]];
        __m128i outV = _mm_load_si128(reinterpret_cast<const __m128i*>(V.v));
        const __m128i circle = _mm_set1_epi32(36000);
        const __m128i shifted = _mm_add_epi32(outH, circle);
        const __m128i turns = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(shifted), _mm_set1_ps(36000.0f)));
        outH = _mm_min_epi32(_mm_sub_epi32(shifted, _mm_mullo_epi32(circle, turns)), circle);
        const __m128i top = _mm_set1_epi32(32640), zero = _mm_setzero_si128();
        outS = _mm_max_epi32(_mm_min_epi32(outS, top), zero);
        outV = _mm_max_epi32(_mm_min_epi32(outV, top), zero);
        // The conversion writes 0 into alpha; the destination keeps its own.
        const PIXEL a[4] = {d[3], d[7], d[11], d[15]};
        FastHSVtoRGB48_SSE41(outH, outS, outV, d);
        d[3] = a[0], d[7] = a[1], d[11] = a[2], d[15] = a[3];
      },
      [&](const tagVxRECT& rcTailSrc, const tagVxRECT& rcTailDst) {
        return MapStripe(pSrc, pDst, *pParam, rcTailSrc, rcTailDst, nSrcStride, nDstStride, 4, 4, double(fHueLevel),
                         double(fSatLevel), double(fValLevel),
                         "m_fnApplyTable(H,S,V,pCorrectTable, pValueMappingTable,(double)fHueLevel,(double)fSatLevel,"
                         "(double)fValLevel)");
      });
}
