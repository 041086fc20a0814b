/*
 * Changes local contrast by pushing each colour channel away from a blurred copy of the image, or
 * towards it for a negative strength, weighted by the channel's own tone. A caller first fills a
 * blur buffer through GetBlur, which goes by a function pointer to one of the static blur routines
 * and from there to the one blur strategy the object owns. It then passes source and blur to
 * SetClarity, which splits the work into stripes. The blur radius comes from the original image's
 * size, not the tile's, so that tiles of one image are blurred alike.
 */
#include "retouch/effect/detail/ClarityAdjuster.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/detail/DetailSettingFields.h"

#include "ClarityTables.inc"

// ---------------------------------------------------------------- setting

CClaritySetting::CClaritySetting() {
  eFunctionID = FUNCTION_SET_CLARITY;
  nSettingID = kSettingID;
}

CClaritySetting::CClaritySetting(const tagClaritySetting& setting) : CClaritySetting() {
  TakeRecord(*this, setting);
}

// The delegated constructor runs first, so a null source still leaves a clarity setting with its
// function and setting IDs in place.
CClaritySetting::CClaritySetting(const CClaritySetting* pClarity) : CClaritySetting() {
  _ChkPtrRtnVoid_(pClarity);
  CopyValues(*this, *pClarity);
  eEffectVersion = pClarity->eEffectVersion;
}

CBaseTaskInfo* CClaritySetting::DeepCopy() const { return CopySetting(*this); }

// A null pointer or a setting of another class fails the cast and compares as unequal.
bool CClaritySetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* pClarity = dynamic_cast<const CClaritySetting*>(pOther);
  return pClarity && pClarity->eFunctionID == eFunctionID && SameValues(*this, *pClarity);
}

HRESULT CClaritySetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagClaritySetting);
  return S_OK;
}

// ---------------------------------------------------------------- effect

CClarityAdjuster::CClarityAdjuster()
    : CBaseEffect(1, 1), m_pBlurStrategy(new (std::nothrow) CFastBlurStrategy), m_pfnGetBlur(&m_fnGetFastBlur) {
  // Both allocations here are non-throwing, so construction succeeds even without memory;
  // SetClarity and the blur routines test the pointers later and return an error instead.
  m_fProPhotoRGBMidToneTable = new (std::nothrow) float[kProPhotoTableSize];
  if (m_fProPhotoRGBMidToneTable) {
    for (int i = 0; i < kProPhotoTableSize; ++i)
      m_fProPhotoRGBMidToneTable[i] = static_cast<float>(s_nProPhotoRGBMidToneTable[i] / 255.0);
  }
}

CClarityAdjuster::~CClarityAdjuster() {
  // The strategy is owned and freed with delete, so one put in its place must come from new.
  delete m_pBlurStrategy;
  delete[] m_fProPhotoRGBMidToneTable;
}

// A 4000 by 3000 image gives 3000 / 64 = 46; an image with a side under 64 gives 0.
int CClarityAdjuster::BlurRadius(int nWidth, int nHeight) { return std::max(0, std::min(nWidth, nHeight) / 64); }

int CClarityAdjuster::GetNeighborSize(int nWidth, int nHeight) const {
  return m_nBlurMode == 4 ? 0 : BlurRadius(nWidth, nHeight);
}

// The blur routines are static to fit a plain function pointer, so the object travels along as the
// context argument.
HRESULT CClarityAdjuster::GetBlur(const tagPixelBuffer& src, int nOriWidth, int nOriHeight, tagPixelBuffer& blur) {
  _ChkPtrRtn_(m_pfnGetBlur);
  return m_pfnGetBlur(src, nOriWidth, nOriHeight, blur, this);
}

HRESULT CClarityAdjuster::m_fnGetFastBlur(const tagPixelBuffer& src, int nOriWidth, int nOriHeight,
                                          tagPixelBuffer& blur, void* pContext) {
  auto* pClarity = static_cast<CClarityAdjuster*>(pContext);
  _ChkPtrRtn_(pClarity);
  _ChkPtrRtn_(pClarity->m_pBlurStrategy);
  auto* pFast = dynamic_cast<CFastBlurStrategy*>(pClarity->m_pBlurStrategy);
  // BlurARGB is called on the concrete fast strategy, whereas the other two routines need only
  // BlurLuminance from the base; with another strategy installed this routine cannot run.
  if (!pFast) return E_NOTIMPL;
  return pFast->BlurARGB(src.pBuffer, blur.pBuffer, src.nWidth, src.nHeight, src.nStride, blur.nStride,
                         BlurRadius(nOriWidth, nOriHeight), 0, pClarity->m_pSubSumCache,
                         pClarity->m_eBlurProcState);
}

namespace {

// Three planes of w x h samples for the lightness blurs.
struct LuminancePlanes {
  // Allocation does not throw, so Made() must be tested before any plane is used.
  explicit LuminancePlanes(size_t n)
      : luminance(new (std::nothrow) unsigned short[n]()), chroma1(new (std::nothrow) unsigned short[n]()),
        chroma2(new (std::nothrow) unsigned short[n]()), blurred(new (std::nothrow) unsigned short[n]()) {}
  bool Made() const { return luminance && chroma1 && chroma2 && blurred; }
  std::unique_ptr<unsigned short[]> luminance, chroma1, chroma2, blurred;
};

}  // namespace

// Fills dense planes, w samples per row without padding, from BGRA pixels whose rows step by
// nStride samples. Only the low eight bits of each channel are used, so the values must lie in
// 0..255.
HRESULT CClarityAdjuster::m_fnRGBtoLuminanceSpace(const tagPixelBuffer& pixelBufferSrc, unsigned short* pLuminance,
                                                  unsigned short* pChroma1, unsigned short* pChroma2) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pLuminance);
  _ChkPtrRtn_(pChroma1);
  _ChkPtrRtn_(pChroma2);
  const int w = std::max(pixelBufferSrc.nWidth, 0), h = std::max(pixelBufferSrc.nHeight, 0);
  for (int y = 0; y < h; ++y) {
    const PIXEL* p = pixelBufferSrc.pBuffer + static_cast<ptrdiff_t>(y) * pixelBufferSrc.nStride;
    for (int x = 0; x < w; ++x, p += 4) {
      int32_t hue = 0, sat = 0, light = 0;
      FastRGB24toHSL(static_cast<BYTE>(p[2]), static_cast<BYTE>(p[1]), static_cast<BYTE>(p[0]), hue, sat, light);
      const size_t i = static_cast<size_t>(y) * w + x;
      pChroma1[i] = static_cast<unsigned short>(hue);
      pChroma2[i] = static_cast<unsigned short>(sat);
      pLuminance[i] = static_cast<unsigned short>(light);
    }
  }
  return S_OK;
}

// Size and row length come from the target, so it must have the width the planes were filled with
// and no more rows than they hold. The fourth sample of each pixel stays as it was.
HRESULT CClarityAdjuster::m_fnLuminanceSpacetoRGB(const unsigned short* pLuminance, const unsigned short* pChroma1,
                                                  const unsigned short* pChroma2, tagPixelBuffer& pixelBufferDst) {
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pLuminance);
  _ChkPtrRtn_(pChroma1);
  _ChkPtrRtn_(pChroma2);
  const int w = std::max(pixelBufferDst.nWidth, 0), h = std::max(pixelBufferDst.nHeight, 0);
  for (int y = 0; y < h; ++y) {
    PIXEL* p = pixelBufferDst.pBuffer + static_cast<ptrdiff_t>(y) * pixelBufferDst.nStride;
    for (int x = 0; x < w; ++x, p += 4) {
      const size_t i = static_cast<size_t>(y) * w + x;
      BYTE r = 0, g = 0, b = 0;
      FastHSLtoRGB24(pChroma1[i], pChroma2[i], pLuminance[i], r, g, b);
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
  return S_OK;
}

HRESULT CClarityAdjuster::m_fnGetGaussianBlur(const tagPixelBuffer& src, int nOriWidth, int nOriHeight,
                                              tagPixelBuffer& blur, void* pContext) {
  auto* pClarity = static_cast<CClarityAdjuster*>(pContext);
  _ChkPtrRtn_(pClarity);
  _ChkPtrRtn_(pClarity->m_pBlurStrategy);
  const int w = std::max(src.nWidth, 0), h = std::max(src.nHeight, 0);
  // The extra sample keeps the count above zero for an empty image.
  LuminancePlanes planes(static_cast<size_t>(w) * h + 1);
  if (!planes.Made()) return E_OUTOFMEMORY;
  HRESULT hr = m_fnRGBtoLuminanceSpace(src, planes.luminance.get(), planes.chroma1.get(), planes.chroma2.get());
  if (hr < 0) return hr;
  // Only the lightness is blurred; hue and saturation return unchanged from the source, so colours
  // do not bleed across edges.
  hr = pClarity->m_pBlurStrategy->BlurLuminance(planes.luminance.get(), planes.blurred.get(), w, h, w,
                                                BlurRadius(nOriWidth, nOriHeight), 0);
  if (hr < 0) return hr;
  return m_fnLuminanceSpacetoRGB(planes.blurred.get(), planes.chroma1.get(), planes.chroma2.get(), blur);
}

HRESULT CClarityAdjuster::m_fnGetBilateralBlur(const tagPixelBuffer& src, int, int, tagPixelBuffer& blur,
                                               void* pContext) {
  auto* pClarity = static_cast<CClarityAdjuster*>(pContext);
  _ChkPtrRtn_(pClarity);
  _ChkPtrRtn_(pClarity->m_pBlurStrategy);
  const int w = std::max(src.nWidth, 0), h = std::max(src.nHeight, 0);
  const size_t n = static_cast<size_t>(w) * h;
  LuminancePlanes planes(n + 1);
  if (!planes.Made()) return E_OUTOFMEMORY;
  HRESULT hr = m_fnRGBtoLuminanceSpace(src, planes.luminance.get(), planes.chroma1.get(), planes.chroma2.get());
  if (hr < 0) return hr;
  unsigned short* l = planes.luminance.get();
  // The lightness is rounded to 0..255 for this blur and scaled back afterwards, which leaves 256
  // distinct levels: 32766 becomes 128, and 128 returns as 32894.
  for (size_t i = 0; i < n; ++i) l[i] = static_cast<unsigned short>(std::trunc(l[i] * 255.0 / 65532.0 + 0.5));
  hr = pClarity->m_pBlurStrategy->BlurLuminance(l, planes.blurred.get(), w, h, w, 0, 0);
  if (hr < 0) return hr;
  unsigned short* b = planes.blurred.get();
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned short>(std::trunc(b[i] * 65532.0 / 255.0 + 0.5));
  return m_fnLuminanceSpacetoRGB(b, planes.chroma1.get(), planes.chroma2.get(), blur);
}

// Cuts nTotal rows into nCount bands, the last taking the remainder: 10 rows in 3 bands give 0..3,
// 3..6 and 6..10, each end exclusive. With more bands than rows the band height is 0, so the last
// band covers everything and the others are empty.
tagVxRECT GetROI(unsigned long nWidth, unsigned long nTotal, unsigned long nIndex, unsigned long nCount) {
  if (nCount == 0) return tagVxRECT{0, 0, static_cast<int64_t>(nWidth), static_cast<int64_t>(nTotal)};
  const unsigned long band = nTotal / nCount;
  const unsigned long first = std::min(nIndex * band, nTotal);
  unsigned long end = (nIndex + 1) * band;
  if (nIndex + 1 >= nCount || end > nTotal) end = nTotal;
  return tagVxRECT{0, static_cast<int64_t>(first), static_cast<int64_t>(nWidth), static_cast<int64_t>(end)};
}

// Returns the tone weight as 0..255. In the ROMM space it is 0 below 2600 and 255 from 13500 to
// 56699, and the table holds just the two slopes around that plateau.
int CClarityAdjuster::MidToneLevel(int u, COLOR_SPACE eSpace, int nBoundary) {
  if (eSpace == ROMMRGB_SPACE) {
    if (u < 2600) return 0;
    if (u <= 13499) return s_nProPhotoRGBMidToneTable[(u - 2600) / 32];
    if (u <= 56699) return 255;
    // The offset skips the 43200 values of the plateau, so the index carries on where the rising
    // slope stopped: 13499 and 56700 both give 340. The upper limit keeps large values inside the
    // table.
    return s_nProPhotoRGBMidToneTable[std::min((u - 45800) / 32, kProPhotoTableSize - 1)];
  }
  int index = u;
  // sRGB values index the table directly; others are scaled first, so 32768 with a boundary of
  // 65535 reads entry 127. A boundary of zero or less reads entry 0 instead of dividing by it.
  if (eSpace != sRGB_SPACE) index = nBoundary > 0 ? static_cast<int>(static_cast<int64_t>(u) * 255 / nBoundary) : 0;
  return s_nSRGBMidToneTable[std::clamp(index, 0, 255)];
}

// The working-space weights are those of the single-precision table the
// device form reads too.
double CClarityAdjuster::MidToneWeight(int u, COLOR_SPACE eSpace, int nBoundary) const {
  const double w = MidToneLevel(u, eSpace, nBoundary) / 255.0;
  return eSpace == ROMMRGB_SPACE ? static_cast<float>(w) : w;
}

// Handles one stripe. Each channel moves by its difference from the blur times strength and tone
// weight: 200 over a blur of 180 at strength 0.5 and full weight becomes 210, and at -0.5 it
// becomes 190.
HRESULT CClarityAdjuster::SetClarity_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const ClarityParam* pParam,
                                                         const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                         int nSrcStride, int nDstStride, int nSrcStep,
                                                         int nDstStep) const {
  if (!pParam->pBlur) {
    DebugMsg("[Assert][_ChkPtrRtn_] params->pBlurBufferData is nullptr!");
    return E_POINTER;
  }
  const tagPixelBuffer& blur = *pParam->pBlur;
  const int nBoundary = pParam->nChannelBoundary;
  const double k = pParam->dStrength;
  // The blurred buffer shares the source's coordinates.
  ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                     [&](int r, int c, const PIXEL* s, PIXEL* d) {
                       const PIXEL* b = blur.pBuffer + static_cast<int64_t>(r) * blur.nStride +
                                        static_cast<int64_t>(c) * blur.nChannelNumber;
                       // Just the three colour samples are written, so alpha must reach the target
                       // some other way.
                       for (int ch = 0; ch < 3; ++ch) {
                         const int u = s[ch];
                         const double v =
                             u + (u - static_cast<int>(b[ch])) * k * MidToneWeight(u, pParam->eColorSpace, nBoundary);
                         // Rounds to the nearest integer before clamping to 0..nBoundary; without
                         // the clamp, a strong edge would wrap around in the cast to PIXEL.
                         const double out = static_cast<double>(static_cast<int64_t>(v + 0.5));
                         d[ch] = static_cast<PIXEL>(out > nBoundary ? nBoundary : (out < 0 ? 0 : out));
                       }
                     });
  return S_OK;
}

HRESULT CClarityAdjuster::SetClarity(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                     const tagPixelBuffer& pixelBufferBlur, double dClarity) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pixelBufferBlur.pBuffer);
  _ChkPtrRtn_(m_fProPhotoRGBMidToneTable);
  // A clarity of 50 with a blur amount of 1 gives a strength of 0.5. The blur is held by pointer
  // and must outlive the stripes.
  const ClarityParam param{pixelBufferSrc.nChannelBoundary, pixelBufferSrc.eColorSpace,
                           dClarity / 100 * m_dBlurAmount, &pixelBufferBlur};
  // On this thread too the target's rows go by the target's own stride: the
  // source's would step a target with shorter rows past its end.
  return RunStripes<CClarityAdjuster, ClarityParam>(this, &CClarityAdjuster::SetClarity_Accelerator_ROIProc,
                                                    pixelBufferSrc, pixelBufferDst, &param);
}
