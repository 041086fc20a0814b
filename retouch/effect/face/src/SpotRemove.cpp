/*
 * Covers a round spot with pixels from another position, either as a feathered copy or as a heal
 * that rebuilds the patch from the source's gradients before the same blend. Patches travel as
 * square buffers of four samples per pixel: the size methods give their value counts, GetSpot,
 * GetHealSrcSpot and GenerateHealMask fill them, and Clone or Heal consume them. Two radii run
 * through the code, the total one that bounds the blend and the extended one that gives healing
 * its margin. DetectSpot chooses a source position, and PasteSpotBuffer copies a finished area
 * between pictures.
 */
#include "retouch/effect/face/SpotRemove.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "retouch/common/CSRMatrix.h"
#include "retouch/common/ImageGradient.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/face/FaceSettingFields.h"

namespace {

// Largest radius a patch may have: (2R + 1)^2 * 4 values must fit 32 bits.
constexpr unsigned kMaxPatchRadius = 4096;

// Odd by design, so a patch has a centre pixel: a half size of 3 gives 7. The 64-bit result lets
// callers square it.
int64_t Side(int nHalf) { return 2 * int64_t(nHalf) + 1; }

// Releases a calloc block on every way out of a scope; free accepts null, so a failed allocation
// needs no special case. Copying one would free the block twice.
struct Freed {
  void* p;
  ~Freed() { std::free(p); }
};

// Asks for at least one value, since calloc may return null for zero and callers read null as out
// of memory.
PIXEL* ZeroedValues(int64_t n) { return static_cast<PIXEL*>(std::calloc(size_t(n > 0 ? n : 1), sizeof(PIXEL))); }

// Copies a square around (cx, cy), row by row. With bClamp a position past the border repeats the
// nearest edge pixel: x = 102 in a picture 100 wide reads column 99. Without it such a position
// becomes four zeros, which m_fnBlend takes as a sign to skip.
void ReadPatch(const tagPixelBuffer& picture, int cx, int cy, int nHalf, bool bClamp, PIXEL* pDst) {
  const int64_t side = Side(nHalf);
  for (int64_t dy = -nHalf; dy <= nHalf; ++dy)
    for (int64_t dx = -nHalf; dx <= nHalf; ++dx) {
      int64_t x = cx + dx, y = cy + dy;
      PIXEL* out = pDst + ((nHalf + dy) * side + (nHalf + dx)) * 4;
      if (bClamp) {
        x = std::min<int64_t>(std::max<int64_t>(x, 0), picture.nWidth - 1);
        y = std::min<int64_t>(std::max<int64_t>(y, 0), picture.nHeight - 1);
      } else if (x < 0 || y < 0 || x >= picture.nWidth || y >= picture.nHeight) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      const PIXEL* in = picture.pBuffer + y * picture.nStride + x * 4;
      out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = in[3];
    }
}

HRESULT CheckedRead(const tagPixelBuffer& pixelBufferSrc, int cx, int cy, int nHalf, bool bClamp, PIXEL* pDst) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pDst);
  ReadPatch(pixelBufferSrc, cx, cy, nHalf, bClamp, pDst);
  return S_OK;
}

HRESULT SizeOf(int nHalf, int nChannels, int& nSize) {
  // The cast turns a negative half size into a huge one, so a single test refuses both ends. At
  // the limit of 4096 the side is 8193 and four channels make 268500996 values, well within an
  // int. nSize is not written on failure.
  if (static_cast<unsigned>(nHalf) > kMaxPatchRadius) return E_INVALIDARG;
  nSize = static_cast<int>(Side(nHalf) * Side(nHalf) * nChannels);
  return S_OK;
}

long long Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// ---------------------------------------------------------------------------
// The setting

void CopySpotValues(tagSpotRemoveSetting& dst, const tagSpotRemoveSetting& src) { CopyValues(dst, src); }

bool SameSpotValues(const tagSpotRemoveSetting& a, const tagSpotRemoveSetting& b) { return SameValues(a, b); }

CSpotRemoveSetting::CSpotRemoveSetting() {
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_3;
}

CSpotRemoveSetting::CSpotRemoveSetting(const tagSpotRemoveSetting& setting, const CSettingInfo& info)
    : CSpotRemoveSetting() {
  TakeRecord(*this, setting);
  // Set after the delegated constructor so that info's version replaces its default.
  eFunctionID = info.eFunctionID;
  eEffectVersion = info.eEffectVersion;
}

CSpotRemoveSetting::CSpotRemoveSetting(const tagSpotRemoveSetting& setting) : CSpotRemoveSetting() {
  TakeRecord(*this, setting);
}

CSpotRemoveSetting::CSpotRemoveSetting(const CSpotRemoveSetting* pSpotSetting) : CSpotRemoveSetting() {
  if (!pSpotSetting) {
    // A null source gives a default setting whose setting id is cleared.
    nSettingID = 0;
    DebugMsg("[Assert][_ChkPtrRtnVoid_] pSpotSetting is nullptr!");
    return;
  }
  eFunctionID = pSpotSetting->eFunctionID;
  nSettingID = pSpotSetting->nSettingID;
  eEffectVersion = pSpotSetting->eEffectVersion;
  CopyValues(*this, *pSpotSetting);
}

CBaseTaskInfo* CSpotRemoveSetting::DeepCopy() const { return CopySetting(*this); }

bool CSpotRemoveSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* p = dynamic_cast<const CSpotRemoveSetting*>(pOther);
  return p && p->eFunctionID == eFunctionID && SameValues(*this, *p);
}

HRESULT CSpotRemoveSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagSpotRemoveSetting);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Sizes and regions

HRESULT CSpotRemove::GetProcessMemSize(const tagSpotRemoveSetting& s, int& nSize) const {
  return SizeOf(SpotTotalRadius(s), 4, nSize);
}

HRESULT CSpotRemove::GetExtendMemSize(const tagSpotRemoveSetting& s, int& nSize) const {
  return SizeOf(SpotExtendRadius(s), 4, nSize);
}

HRESULT CSpotRemove::GetMaskMemSize(const tagSpotRemoveSetting& s, int& nSize) const {
  // The mask has one value per pixel, where the patches have four.
  return SizeOf(SpotExtendRadius(s), 1, nSize);
}

HRESULT CSpotRemove::SpotSettingToVxRECT(tagSpotRemoveSetting s, tagVxRECT& rectSrc, tagVxRECT& rectDst) const {
  // The copy needs just the blended disc, while healing also needs the ring of surroundings up to
  // the extended radius.
  const int a = s.nStyle == SPOT_CLONE ? SpotTotalRadius(s) : SpotExtendRadius(s);
  // Right and bottom are exclusive: centre 50 with a = 10 spans 40 to 61, which is 21 wide and
  // equals Side(10). The rectangles are not clipped and may start below zero, and PasteSpotBuffer
  // refuses those that leave the picture.
  rectSrc = tagVxRECT{int64_t(s.nSrcX) - a, int64_t(s.nSrcY) - a, int64_t(s.nSrcX) + a + 1, int64_t(s.nSrcY) + a + 1};
  rectDst = tagVxRECT{int64_t(s.nDstX) - a, int64_t(s.nDstY) - a, int64_t(s.nDstX) + a + 1, int64_t(s.nDstY) + a + 1};
  return S_OK;
}

HRESULT CSpotRemove::SpotSettingToDetectRegion(int nWidth, int nHeight, const tagSpotRemoveSetting& s,
                                               tagVxRECT& rect) const {
  // DetectSpot shifts its patch by less than 2 * nRadius and reads one total radius further, which
  // this margin covers as long as the total radius is not below nRadius.
  const int64_t d = 4 * int64_t(SpotTotalRadius(s));
  // Clamps to the width itself, not to width - 1. Target 100 with radius 20 in a width of 150
  // gives 20 to 150; a spot far off to the side collapses to an empty region.
  auto clampTo = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  rect.left = clampTo(s.nDstX - d, nWidth);
  rect.top = clampTo(s.nDstY - d, nHeight);
  rect.right = clampTo(s.nDstX + d, nWidth);
  rect.bottom = clampTo(s.nDstY + d, nHeight);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Patches

HRESULT CSpotRemove::GetSpot(const tagPixelBuffer& pixelBufferSrc, const tagSpotRemoveSetting& s, int cx, int cy,
                             PIXEL* pDst, bool bExtend) const {
  const int nHalf = bExtend ? SpotExtendRadius(s) : SpotTotalRadius(s);
  // A clone must not smear edge pixels, so it reads zeros outside the picture; other styles repeat
  // the edge to keep the patch filled.
  return CheckedRead(pixelBufferSrc, cx, cy, nHalf, s.nStyle != SPOT_CLONE, pDst);
}

HRESULT CSpotRemove::GetHealSrcSpot(const tagPixelBuffer& pixelBufferSrc, const tagPixelBuffer&,
                                    const tagSpotRemoveSetting& s, PIXEL* pDst, bool bExtend) const {
  const int nHalf = bExtend ? SpotExtendRadius(s) : SpotTotalRadius(s);
  // Clamps whatever the style is, so the patch has no zero border that would show up as a strong
  // gradient. The unnamed second buffer is not used.
  return CheckedRead(pixelBufferSrc, s.nSrcX, s.nSrcY, nHalf, true, pDst);
}

HRESULT CSpotRemove::GenerateHealMask(const tagSpotRemoveSetting& s, PIXEL* pHealMask, int nSrcWidth,
                                      int nSrcHeight, int nDstWidth, int nDstHeight) const {
  _ChkPtrRtn_(pHealMask);
  // The mask covers the extended square, in the same row order as the extended patches; out
  // advances in the loop header, so the continue statements below still move it on.
  const int R = SpotTotalRadius(s), E = SpotExtendRadius(s);
  PIXEL* out = pHealMask;
  for (int64_t dy = -E; dy <= E; ++dy)
    for (int64_t dx = -E; dx <= E; ++dx, ++out) {
      const int64_t x = s.nDstX + dx, y = s.nDstY + dy;
      const bool bDstOutside = x < 0 || x >= nDstWidth || y < 0 || y >= nDstHeight;
      if (bDstOutside) {
        *out = SPOT_HEAL_OUTSIDE;
        continue;
      }
      // Positions between the total and the extended radius are known surroundings. With R = 5 the
      // offset (3, 4) passes on to the source test, and (4, 4) at 5.66 is fixed.
      if (std::sqrt(double(dx * dx + dy * dy)) > R) {
        *out = SPOT_HEAL_FIXED;
        continue;
      }
      // Past the source picture GetHealSrcSpot has nothing but repeated edge pixels, so such a
      // position is marked fixed instead of unknown.
      const int64_t sx = s.nSrcX + dx, sy = s.nSrcY + dy;
      *out = (sx >= 0 && sx < nSrcWidth && sy >= 0 && sy < nSrcHeight) ? SPOT_HEAL_UNKNOWN : SPOT_HEAL_FIXED;
    }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Clone and the feathered blend

HRESULT CSpotRemove::m_fnBlend(tagPixelBuffer& pixelBufferDst, const PIXEL* pPatch, int nHalf,
                               const tagSpotRemoveSetting& s) const {
  // The blend covers the total radius while the patch may be larger, as in Heal. nHalf locates the
  // patch's centre and must be at least R.
  const int R = SpotTotalRadius(s);
  // The ramp begins one pixel inside nRadius, and w grows by that same pixel so that the slope
  // still fits.
  const double rIn = s.nRadius > 1 ? s.nRadius - 1 : s.nRadius;
  const double w = s.nRadius > 1 ? s.nFeather + 1.0 : s.nFeather;
  const double a0 = s.nOpacity / 100.0;
  const int64_t side = Side(nHalf);
  for (int64_t dy = -R; dy <= R; ++dy)
    for (int64_t dx = -R; dx <= R; ++dx) {
      const double d = std::sqrt(double(dx * dx + dy * dy));
      if (!(d < R)) continue;
      const int64_t x = s.nDstX + dx, y = s.nDstY + dy;
      if (x < 0 || y < 0 || x >= pixelBufferDst.nWidth || y >= pixelBufferDst.nHeight) continue;
      const PIXEL* p = pPatch + ((nHalf + dy) * side + (nHalf + dx)) * 4;
      // Zeros mark what a clone read found outside its picture.
      if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) continue;
      // With nRadius 10, nFeather 3, R 13 and opacity 80, rIn is 9 and w is 4: alpha is 0.8 up to
      // d = 9, 0.4 at d = 11, and runs out at R.
      const double alpha = d < rIn ? a0 : a0 * (R - d) / w;
      PIXEL* q = pixelBufferDst.pBuffer + y * pixelBufferDst.nStride + x * 4;
      // The fourth sample is blended like the others. The 0.5 rounds: 200 over 100 at alpha 0.4
      // gives 140.5, stored as 140.
      for (int k = 0; k < 4; ++k) q[k] = static_cast<PIXEL>(p[k] * alpha + q[k] * (1.0 - alpha) + 0.5);
    }
  return S_OK;
}

// pSrc has to be a patch of the total radius, as GetSpot reads it with bExtend false; an extended
// patch would be indexed with the wrong side length.
HRESULT CSpotRemove::Clone(tagPixelBuffer& pixelBufferDst, const PIXEL* pSrc, const tagSpotRemoveSetting& s) const {
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pSrc);
  // Through the cast a negative opacity fails this test as well.
  if (static_cast<unsigned>(s.nOpacity) > 100) return E_INVALIDARG;
  if (SpotTotalRadius(s) <= 0) {
    DebugMsg("Clone Error : Incorrect Radius");
    return E_INVALIDARG;
  }
  DebugMsg("CSpotRemove : m_fnClone SrcX(%d) SrcY(%d) DstX(%d) DstY(%d) Radius(%d) Opacity(%d) Feather(%d)", s.nSrcX,
           s.nSrcY, s.nDstX, s.nDstY, s.nRadius, s.nOpacity, s.nFeather);
  return m_fnBlend(pixelBufferDst, pSrc, SpotTotalRadius(s), s);
}

// ---------------------------------------------------------------------------
// Heal

HRESULT CSpotRemove::m_fnGetCoarseSpots(const PIXEL* pSpotSrc, const PIXEL* pHealTar, const PIXEL* pHealMask,
                                        int nExtend, PIXEL* pSpotSrcSub, PIXEL* pHealTarSub, PIXEL* pHealMaskSub,
                                        int nCoarse) const {
  _ChkPtrRtn_(pSpotSrc);
  _ChkPtrRtn_(pHealTar);
  _ChkPtrRtn_(pHealMask);
  _ChkPtrRtn_(pSpotSrcSub);
  _ChkPtrRtn_(pHealTarSub);
  _ChkPtrRtn_(pHealMaskSub);
  const int64_t side = Side(nExtend), n = Side(nCoarse);
  for (int64_t r = 0; r < n; ++r)
    for (int64_t c = 0; c < n; ++c) {
      // Takes every fourth pixel instead of a mean, which keeps the mask's labels intact. For
      // nExtend 10 and nCoarse 3 the column c = 6 would read 24 in a patch 21 wide; it is skipped
      // and keeps the zeros it was allocated with.
      const int64_t fx = 4 * c, fy = 4 * r;
      if (fx >= side || fy >= side) continue;
      const int64_t f = fy * side + fx, k = r * n + c;
      for (int ch = 0; ch < 4; ++ch) {
        pSpotSrcSub[k * 4 + ch] = pSpotSrc[f * 4 + ch];
        pHealTarSub[k * 4 + ch] = pHealTar[f * 4 + ch];
      }
      pHealMaskSub[k] = pHealMask[f];
    }
  return S_OK;
}

// Solves for a patch that has the source's gradients but fits the target's surroundings: gradients
// of pSrc under the mask, then their divergence, which goes to the solver with pTar and pPredict.
HRESULT CSpotRemove::m_fnGenerateHealResult(const PIXEL* pSrc, const PIXEL* pMask, PIXEL* pTar, PIXEL* pPredict,
                                            int nHalf, int nBoundary, int nMode, int nPredictRadius) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pTar);
  const int c = static_cast<int>(Side(nHalf));
  const size_t n = size_t(c) * size_t(c) * 4;
  std::vector<int32_t> gx, gy, div;
  // Turns a failed allocation into a result code, so no exception leaves the method.
  try {
    gx.assign(n, 0);
    gy.assign(n, 0);
    div.assign(n, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  _ChkHrRtn_(Gradient(pSrc, pMask, 4, c, c, gx.data(), gy.data()));
  _ChkHrRtn_(Divergent(pMask, gx.data(), gy.data(), 4, c, c, div.data()));
  CCSRMatrix solver;
  return solver.Solver(pMask, div.data(), 4, c, c, nBoundary, pTar, pPredict, nPredictRadius, nMode);
}

// Heals in two passes, a quarter-size solve first and the full-size one after it, then blends
// pHealTar into the picture. The patches and the mask must have the extended radius. pHealTar is
// also the working buffer, so its content does not survive the call.
HRESULT CSpotRemove::Heal(tagPixelBuffer& pixelBufferDst, const PIXEL* pSpotSrc, PIXEL* pHealTar,
                          const PIXEL* pHealMask, const tagSpotRemoveSetting& s) const {
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  if (static_cast<unsigned>(s.nOpacity) > 100) return E_INVALIDARG;
  const auto start = std::chrono::steady_clock::now();
  if (SpotTotalRadius(s) <= 0) {
    DebugMsg("Heal Error : Incorrect Radius");
    return E_INVALIDARG;
  }
  DebugMsg("CSpotRemove : m_fnHeal SrcX(%d) SrcY(%d) DstX(%d) DstY(%d) Radius(%d) Opacity(%d) Feather(%d)", s.nSrcX,
           s.nSrcY, s.nDstX, s.nDstY, s.nRadius, s.nOpacity, s.nFeather);
  int nExtendMemSize = 0;
  const HRESULT hrSize = GetExtendMemSize(s, nExtendMemSize);
  if (hrSize < 0) {
    DebugMsg("[Assert] GetExtendMemSize(spotRemoveSetting, nExtendMemSize) , Error! hr=%x",
             static_cast<unsigned>(hrSize));
    return hrSize;
  }
  const int E = SpotExtendRadius(s);
  // Rounds a quarter of the radius: 10 gives 3, and so a coarse side of 7.
  const int Ec = static_cast<int>(E * 0.25 + 0.5);
  const int64_t coarseSide = Side(Ec);
  Freed predict{ZeroedValues(nExtendMemSize)};
  Freed srcSub{ZeroedValues(coarseSide * coarseSide * 4)};
  Freed tarSub{ZeroedValues(coarseSide * coarseSide * 4)};
  Freed maskSub{ZeroedValues(coarseSide * coarseSide)};
  if (!predict.p || !srcSub.p || !tarSub.p || !maskSub.p) return E_OUTOFMEMORY;
  auto* pPredict = static_cast<PIXEL*>(predict.p);
  // Starts the prediction from the picture's own pixels around the spot, read before the blend
  // changes them.
  ReadPatch(pixelBufferDst, s.nDstX, s.nDstY, E, s.nStyle != SPOT_CLONE, pPredict);

  auto* pSrcSub = static_cast<PIXEL*>(srcSub.p);
  auto* pTarSub = static_cast<PIXEL*>(tarSub.p);
  auto* pMaskSub = static_cast<PIXEL*>(maskSub.p);
  const int nBoundary = pixelBufferDst.nChannelBoundary;
  HRESULT hr = m_fnGetCoarseSpots(pSpotSrc, pHealTar, pHealMask, E, pSrcSub, pTarSub, pMaskSub, Ec);
  // The same pPredict goes through both solves, so the second gets whatever the coarse one left
  // there. It has full size in both, hence E as the last argument even where the patch radius is
  // Ec.
  if (hr >= 0) hr |= m_fnGenerateHealResult(pSrcSub, pMaskSub, pTarSub, pPredict, Ec, nBoundary, 1, E);
  if (hr >= 0) hr |= m_fnGenerateHealResult(pSpotSrc, pHealMask, pHealTar, pPredict, E, nBoundary, 0, E);
  // The results were combined with |=, so a success code other than S_OK from either solve stays
  // in hr. The blend is then skipped and the picture remains as it was.
  if (hr == S_OK) hr = m_fnBlend(pixelBufferDst, pHealTar, E, s);
  DebugMsg("CSpotRemove : m_fnHeal End Time Consumption : %d ms", static_cast<int>(Ms(start)));
  return hr;
}

// ---------------------------------------------------------------------------
// Detection

HRESULT CSpotRemove::m_fnGetTexture(const PIXEL* pSrc, int nSide, int nBoundary, int* pDst) const {
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pSrc);
  // The mean takes in the fourth sample too; i is the row and j the column.
  auto mean = [&](int64_t i, int64_t j) {
    const PIXEL* p = pSrc + (i * nSide + j) * 4;
    return (int(p[0]) + p[1] + p[2] + p[3]) / 4;
  };
  for (int64_t i = 0; i < nSide; ++i)
    for (int64_t j = 0; j < nSide; ++j) {
      // Texture here is the spread of the means over a pixel and its upper and left neighbours:
      // 10, 12, 30 and 11 give 20. The pixel itself always counts, so the first one, which has no
      // neighbours, gets 0.
      int hi = 0, lo = nBoundary;
      for (int64_t di = -1; di <= 0; ++di)
        for (int64_t dj = -1; dj <= 0; ++dj) {
          if (i + di < 0 || j + dj < 0) continue;
          const int m = mean(i + di, j + dj);
          hi = std::max(hi, m);
          lo = std::min(lo, m);
        }
      pDst[i * nSide + j] = hi - lo;
    }
  return S_OK;
}

// Looks for the position whose texture is closest to the spot's and stores it as the source.
// Texture, not colour, is compared.
HRESULT CSpotRemove::DetectSpot(const tagPixelBuffer& pixelBuffer, tagSpotRemoveSetting& s) const {
  const int R = SpotTotalRadius(s);
  if (R <= 0) return E_FAIL;
  // Beyond this the patch sizes overflow their 32-bit counts.
  if (static_cast<unsigned>(R) > kMaxPatchRadius) return E_INVALIDARG;
  const int c = static_cast<int>(Side(R));
  const int64_t cc = int64_t(c) * c;
  Freed dst{ZeroedValues(cc * 4)}, cand{ZeroedValues(cc * 4)};
  Freed texDst{std::calloc(size_t(cc), sizeof(int))}, texCand{std::calloc(size_t(cc), sizeof(int))};
  auto* pDst = static_cast<PIXEL*>(dst.p);
  auto* pCand = static_cast<PIXEL*>(cand.p);
  auto* pTexDst = static_cast<int*>(texDst.p);
  auto* pTexCand = static_cast<int*>(texCand.p);
  const int B = pixelBuffer.nChannelBoundary;
  const int x0 = s.nDstX, y0 = s.nDstY;
  GetSpot(pixelBuffer, s, x0, y0, pDst, false);
  int bestX = x0, bestY = y0;
  // If the target patch or a texture buffer could not be allocated, the search is left out and the
  // source equals the destination.
  if (pTexDst && pTexCand && m_fnGetTexture(pDst, c, B, pTexDst) == S_OK) {
    // Larger spots are searched in strides of one radius to save work. With R 13 and nRadius 10
    // the limit is 20, so there is a single ring of 8 positions.
    const int step = R > 4 ? R : 1;
    const int64_t limit = 2 * int64_t(s.nRadius);
    // An upper bound for the sum: c * c differences of at most B, squared.
    float best = float(c) * float(c) * float(B) * float(B);
    auto score = [&](int x, int y) {
      GetSpot(pixelBuffer, s, x, y, pCand, false);
      m_fnGetTexture(pCand, c, B, pTexCand);
      float sum = 0.0f;
      for (int64_t i = 0; i < cc; ++i) {
        const int64_t d = int64_t(pTexDst[i]) - pTexCand[i];
        sum += float(d * d);
      }
      // The strict comparison keeps the earlier of two equal candidates, which is the one on the
      // inner ring.
      if (sum < best && sum > -1.0f) {
        best = sum;
        bestX = x;
        bestY = y;
      }
    };
    // Walks square rings outward, 8 * k positions each. Ring 0 is left out because the spot would
    // match itself perfectly.
    for (int64_t k = 1; k * step < limit; ++k) {
      const int ks = static_cast<int>(k * step);
      // Starts one step below the upper right corner, goes down to the lower right, then left, up
      // and back right, so the corner itself comes last and no position is scored twice.
      int x = x0 + ks, y = y0 - ks + step;
      score(x, y);
      for (int64_t i = 0; i < 2 * k - 1; ++i) score(x, y += step);
      for (int64_t i = 0; i < 2 * k; ++i) score(x -= step, y);
      for (int64_t i = 0; i < 2 * k; ++i) score(x, y -= step);
      for (int64_t i = 0; i < 2 * k; ++i) score(x += step, y);
    }
  }
  s.nSrcX = bestX;
  s.nSrcY = bestY;
  DebugMsg("DetectSpot DstX(%d) DstY(%d) nRadius(%d) nFeather(%d) nSrcX(%d) nSrcY(%d)", s.nDstX, s.nDstY, s.nRadius,
           s.nFeather, s.nSrcX, s.nSrcY);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Pasting processed regions

HRESULT CSpotRemove::PasteSpotBuffer(tagPixelBuffer& spotDstBuffer, const tagPixelBuffer& spotSrcBuffer,
                                     tagSpotRemoveSetting s, const tagVxRECT& rectDst, const tagVxRECT& rectSrc) const {
  _ChkPtrRtn_(spotSrcBuffer.pBuffer);
  _ChkPtrRtn_(spotDstBuffer.pBuffer);
  // Only the sizes have to agree; the two rectangles may lie at different positions.
  const int64_t w = rectSrc.right - rectSrc.left, h = rectSrc.bottom - rectSrc.top;
  if (w != rectDst.right - rectDst.left || h != rectDst.bottom - rectDst.top) {
    DebugMsg("[PasteSpotBuffer] src: (%d, %d, %d, %d) (%d X %d)", int(rectSrc.left), int(rectSrc.top),
             int(rectSrc.right), int(rectSrc.bottom), int(w), int(h));
    DebugMsg("[PasteSpotBuffer] dst: (%d, %d, %d, %d) (%d X %d)", int(rectDst.left), int(rectDst.top),
             int(rectDst.right), int(rectDst.bottom), int(rectDst.right - rectDst.left),
             int(rectDst.bottom - rectDst.top));
    return E_INVALIDARG;
  }
  if (w <= 0 || h <= 0) return S_OK;
  // A rectangle reaching past either picture would read or write outside it.
  auto inside = [](const tagVxRECT& r, const tagPixelBuffer& b) {
    return r.left >= 0 && r.top >= 0 && r.right <= b.nWidth && r.bottom <= b.nHeight;
  };
  if (!inside(rectSrc, spotSrcBuffer) || !inside(rectDst, spotDstBuffer)) return E_INVALIDARG;
  // The same choice of radius as in SpotSettingToVxRECT.
  const double rho = s.nStyle == SPOT_CLONE ? SpotTotalRadius(s) : SpotExtendRadius(s);
  for (int64_t i = 0; i < h; ++i)
    for (int64_t j = 0; j < w; ++j) {
      // i and j count from the rectangle's corner, so nDstX and nDstY must be relative to it as
      // well: for a centre at 50 and a rectangle starting at 40, nDstX is 10.
      const double di = double(i - s.nDstY), dj = double(j - s.nDstX);
      if (!(std::sqrt(di * di + dj * dj) < rho)) continue;
      const PIXEL* p = spotSrcBuffer.pBuffer + (rectSrc.top + i) * spotSrcBuffer.nStride + (rectSrc.left + j) * 4;
      PIXEL* q = spotDstBuffer.pBuffer + (rectDst.top + i) * spotDstBuffer.nStride + (rectDst.left + j) * 4;
      // The target keeps its fourth sample.
      q[0] = p[0], q[1] = p[1], q[2] = p[2];
    }
  return S_OK;
}
