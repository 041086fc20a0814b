// Spot removal: one round spot is repaired by cloning a source disc onto it
// with a feathered edge, or healed (the source's texture with the colours of
// the spot's surroundings, a Poisson reconstruction at quarter and full
// resolution) and then blended in the same way. Detection proposes a source
// centre for a spot.
//
// Patches are squares of (2h + 1)^2 pixels around a centre, row-major, four
// 16-bit values a pixel; a mask patch has one value a pixel. The effect keeps
// no state: calls for different spots may run at once as long as their
// destination pictures do not overlap.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "definitions/SharedConstants.h"
#include "definitions/RetouchSettings.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"
#include "platform/VxResult.h"

// Heal mask codes.
enum SPOT_HEAL_CODE : unsigned short {
  SPOT_HEAL_FIXED = 0,    // keeps its target value, a boundary value of the solve
  SPOT_HEAL_UNKNOWN = 1,  // solved
  SPOT_HEAL_OUTSIDE = 2,  // the destination lies outside the picture: ignored
};

class CSpotRemoveSetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 53;

  CSpotRemoveSetting();
  CSpotRemoveSetting(const tagSpotRemoveSetting& setting, const CSettingInfo& info);
  explicit CSpotRemoveSetting(const tagSpotRemoveSetting& setting);
  explicit CSpotRemoveSetting(const CSpotRemoveSetting* pSpotSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseTaskInfo::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  // Only the eight values count; bReserved stays zero.
  tagSpotRemoveSetting m_Setting{};
};

// Copies the eight values of a spot record (not bReserved).
void CopySpotValues(tagSpotRemoveSetting& dst, const tagSpotRemoveSetting& src);
bool SameSpotValues(const tagSpotRemoveSetting& a, const tagSpotRemoveSetting& b);

// The radii of a spot: total R = radius + feather, extended E = R + 2. The
// sum is formed in 64 bits and held where E still fits an int; a spot that
// large is refused by the patch sizes anyway.
inline int SpotTotalRadius(const tagSpotRemoveSetting& s) {
  return static_cast<int>(std::clamp<int64_t>(int64_t(s.nRadius) + s.nFeather, INT_MIN, INT_MAX - 2));
}
inline int SpotExtendRadius(const tagSpotRemoveSetting& s) { return SpotTotalRadius(s) + 2; }

class CSpotRemove : public CBaseEffect {
 public:
  CSpotRemove() : CBaseEffect(1, 1) {}

  // Patch sizes in 16-bit values; radii outside 0..4096 are refused.
  HRESULT GetProcessMemSize(const tagSpotRemoveSetting& s, int& nSize) const;
  HRESULT GetExtendMemSize(const tagSpotRemoveSetting& s, int& nSize) const;
  HRESULT GetMaskMemSize(const tagSpotRemoveSetting& s, int& nSize) const;

  // The source and destination squares (half size R for clone, R + 2 else),
  // not clipped.
  HRESULT SpotSettingToVxRECT(tagSpotRemoveSetting s, tagVxRECT& rectSrc, tagVxRECT& rectDst) const;
  // The region detection reads: 4R around the destination, each side clamped
  // to the picture on its own.
  HRESULT SpotSettingToDetectRegion(int nWidth, int nHeight, const tagSpotRemoveSetting& s,
                                    tagVxRECT& rect) const;

  // A patch of half size E (bExtend) or R around (cx, cy). Clone reads zeros
  // outside the picture; every other style repeats the edge pixels.
  HRESULT GetSpot(const tagPixelBuffer& pixelBufferSrc, const tagSpotRemoveSetting& s, int cx, int cy,
                  PIXEL* pDst, bool bExtend = false) const;
  // The source disc of a heal: around (nSrcX, nSrcY), edge pixels repeated.
  HRESULT GetHealSrcSpot(const tagPixelBuffer& pixelBufferSrc, const tagPixelBuffer& pixelBufferDst,
                         const tagSpotRemoveSetting& s, PIXEL* pDst, bool bExtend) const;
  HRESULT GenerateHealMask(const tagSpotRemoveSetting& s, PIXEL* pHealMask, int nSrcWidth, int nSrcHeight,
                           int nDstWidth, int nDstHeight) const;

  // pSrc is a clone patch of half size R.
  HRESULT Clone(tagPixelBuffer& pixelBufferDst, const PIXEL* pSrc, const tagSpotRemoveSetting& s) const;
  // Patches of half size E; pHealTar receives the solution.
  HRESULT Heal(tagPixelBuffer& pixelBufferDst, const PIXEL* pSpotSrc, PIXEL* pHealTar, const PIXEL* pHealMask,
               const tagSpotRemoveSetting& s) const;

  // Writes the best source centre found around the destination into nSrcX, nSrcY.
  HRESULT DetectSpot(const tagPixelBuffer& pixelBuffer, tagSpotRemoveSetting& s) const;

  // Copies blue, green and red of the disc of a processed region: nDstX and
  // nDstY are relative to the rectangles' top-left corner.
  HRESULT PasteSpotBuffer(tagPixelBuffer& spotDstBuffer, const tagPixelBuffer& spotSrcBuffer,
                          tagSpotRemoveSetting s, const tagVxRECT& rectDst, const tagVxRECT& rectSrc) const;

 private:
  HRESULT m_fnBlend(tagPixelBuffer& pixelBufferDst, const PIXEL* pPatch, int nHalf,
                    const tagSpotRemoveSetting& s) const;
  HRESULT m_fnGetCoarseSpots(const PIXEL* pSpotSrc, const PIXEL* pHealTar, const PIXEL* pHealMask, int nExtend,
                             PIXEL* pSpotSrcSub, PIXEL* pHealTarSub, PIXEL* pHealMaskSub, int nCoarse) const;
  HRESULT m_fnGenerateHealResult(const PIXEL* pSrc, const PIXEL* pMask, PIXEL* pTar, PIXEL* pPredict, int nHalf,
                                 int nBoundary, int nMode, int nPredictRadius) const;
  HRESULT m_fnGetTexture(const PIXEL* pSrc, int nSide, int nBoundary, int* pDst) const;
};
