/*
 * Holds the blur-mask settings, one for a single mask and one for a list, and the effect that
 * applies them. The settings are read from flat records, copied, compared and written back into a
 * task record. CBlurControl works in two steps: GetBlur fills a separate buffer with a blurred
 * copy of the picture, and ApplyBlur then mixes that buffer with the input, weighted by the mask.
 * The blur buffer must therefore be filled before ApplyBlur is called. The neighbour size tells
 * how many pixels around a region the blur can draw on.
 */
#include "retouch/effect/masks/MaskBlurAdjuster.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "retouch/effect/base/MaskSettingList.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/effect/masks/MaskPixel.h"
#include "retouch/effect/masks/MaskStripes.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/masks/MasksSettingFields.h"

// ---------------------------------------------------------------------------
// The settings

CMaskBlurSetting::CMaskBlurSetting() {
  eFunctionID = FUNCTION_SET_BLUR_MASK;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_3;
}

// Delegates to the default constructor first, so the function, setting and version IDs are in
// place before the record's values are taken.
CMaskBlurSetting::CMaskBlurSetting(const MaskBlurSetting& record) : CMaskBlurSetting() {
  TakeRecord(*this, record);
  // The converter gets a local copy, so the const record keeps the type it came with. Type and ID
  // are pushed as a pair, and GetTrTaskInfo reads them back from index 0.
  int nType = record.nMaskType;
  m_fnConvertMaskType(nType);
  m_vecMaskType.push_back(nType);
  m_vecMaskID.push_back(record.nMaskID);
}

CMaskBlurSetting::CMaskBlurSetting(const CMaskBlurSetting* pMaskBlur) {
  _ChkPtrLogVoid_(pMaskBlur);
  // This return keeps the two copy calls below from dereferencing null.
  if (!pMaskBlur) return;
  TakeMaskSetting(*pMaskBlur);
  CopyValues(*this, *pMaskBlur);
}

CBaseTaskInfo* CMaskBlurSetting::DeepCopy() const { return CopySetting(*this); }

bool CMaskBlurSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a setting of this class is read as one: another class's task has
  // other fields where the level would be read.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  // The cast is valid only after the ID checks above, so they have to stay in front of it.
  return SameValues(*this, *static_cast<const CMaskBlurSetting*>(pOther));
}

HRESULT CMaskBlurSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  // A reference into the caller's task, so everything written through it lands in taskInfo
  // directly.
  MaskBlurSetting& record = taskInfo.MaskBlurSetting;
  PutRecord(*this, record);
  // A setting without a mask key has none to write: the record keeps its own.
  if (!m_vecMaskType.empty()) record.nMaskType = m_vecMaskType[0];
  if (!m_vecMaskID.empty()) record.nMaskID = m_vecMaskID[0];
  return S_OK;
}

CMaskBlurSettingArray::CMaskBlurSettingArray() {
  eFunctionID = FUNCTION_SET_MEAN_BLUR_MASK;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_7;
}

// The mask keys travel inside each entry here, not in separate arrays, so an entry is taken over
// whole.
CMaskBlurSettingArray::CMaskBlurSettingArray(const tagMaskBlurSettingArray& record) : CMaskBlurSettingArray() {
  MaskSettingList::Read(*this, vecMaskBlurSetting, record.maskBlurSetting, record.nCount,
                        MaskSettingList::KeysInEntry{}, [](const MaskBlurSetting& entry) { return entry; });
}

CMaskBlurSettingArray::CMaskBlurSettingArray(const CMaskBlurSettingArray* pMaskBlur) {
  _ChkPtrLogVoid_(pMaskBlur);
  if (!pMaskBlur) return;
  TakeMaskSetting(*pMaskBlur);
  vecMaskBlurSetting = pMaskBlur->vecMaskBlurSetting;
}

CBaseTaskInfo* CMaskBlurSettingArray::DeepCopy() const { return CopySetting(*this); }

bool CMaskBlurSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  // As for the single setting: another class's task holds no list here.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  const auto& other = static_cast<const CMaskBlurSettingArray*>(pOther)->vecMaskBlurSetting;
  // Besides what SameEntries compares itself, two entries differ only by their level; the
  // comparison is exact, so a NaN level makes a list unequal even to its own copy.
  return MaskSettingList::SameEntries(other, vecMaskBlurSetting,
                                      [](const auto& a, const auto& b) { return a.dBlurLevel == b.dBlurLevel; });
}

HRESULT CMaskBlurSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  tagMaskBlurSettingArray& record = taskInfo.tagMaskBlurSettingArray;
  // The callback sets just the level and the two mask keys of an output entry.
  MaskSettingList::Write(*this, vecMaskBlurSetting, record.maskBlurSetting, record.nCount,
                         MaskSettingList::KeysInEntry{}, [](const MaskBlurSetting& entry, MaskBlurSetting& out) {
                           out.dBlurLevel = entry.dBlurLevel;
                           out.nMaskType = entry.nMaskType;
                           out.nMaskID = entry.nMaskID;
                         });
  return S_OK;
}

// ---------------------------------------------------------------------------
// The effect

namespace {

// The reach of one box pass; levels that are not above 0 (NaN among them)
// reach nothing. A reach beyond the picture's longer side blurs no more
// than that side does (the box pass lowers any radius the window cannot
// hold), so huge levels and infinity stop there.
int RadiusOf(int nWidth, int nHeight, double dLevel) {
  if (!(dLevel > 0.0)) return 0;
  // The 0 in the list keeps negative sizes from producing a negative radius.
  const int nLongest = std::max({nWidth, nHeight, 0});
  // Level 100 stands for one percent of the longer side. For 4000 x 3000 at level 50 this is 40 *
  // 0.5 + 0.5 = 20.5, cut to 20.
  const double dRadius = nLongest / 100.0 * (dLevel / 100.0) + 0.5;
  // The comparison is made in double before the cast, because casting infinity or a huge value to
  // int is undefined. A NaN, from an empty picture with an infinite level, also fails it and
  // yields nLongest, which is 0.
  return dRadius < nLongest ? static_cast<int>(dRadius) : nLongest;
}

}  // namespace

// The strategy is owned through a raw pointer and deleted in the destructor.
CBlurControl::CBlurControl() : m_pBlurStrategy(new CFastBlurStrategy()) {}

CBlurControl::~CBlurControl() { delete m_pBlurStrategy; }

// Written as a negated comparison so that NaN counts as no effect, in line with RadiusOf. A small
// positive level counts as an effect even where its radius rounds to 0, such as level 10 on a
// 100-pixel picture.
bool CBlurControl::IsNoEffect(const CMaskBlurSetting& setting) { return !(setting.dBlurLevel > 0.0); }

// One entry with a level above 0 is enough to need the effect; an empty list has none.
bool CBlurControl::IsNoEffect(const CMaskBlurSettingArray& setting) {
  for (const MaskBlurSetting& entry : setting.vecMaskBlurSetting)
    if (entry.dBlurLevel > 0.0) return false;
  return true;
}

int CBlurControl::GetRadiusSize(int nWidth, int nHeight, double dLevel) { return RadiusOf(nWidth, nHeight, dLevel); }

// The two box passes each reach the radius.
int CBlurControl::GetNeighborSize(int nWidth, int nHeight, const CMaskBlurSetting& setting) {
  return 2 * RadiusOf(nWidth, nHeight, setting.dBlurLevel);
}

// Takes the widest entry and not the sum. Levels 20 and 50 on a 4000-pixel side have radii 8 and
// 20, so the result is 40.
int CBlurControl::GetNeighborSize(int nWidth, int nHeight, const CMaskBlurSettingArray& setting) {
  int nLargest = 0;
  for (const MaskBlurSetting& entry : setting.vecMaskBlurSetting)
    nLargest = std::max(nLargest, RadiusOf(nWidth, nHeight, entry.dBlurLevel));
  return 2 * nLargest;
}

HRESULT CBlurControl::GetBlur(const tagPixelBuffer& input, const CMaskBlurSetting& setting, tagPixelBuffer& blur,
                              int nImageWidth, int nImageHeight) const {
  tagPixelBuffer& pixelBufferBlur = blur;
  _ChkPtrRtn_(pixelBufferBlur.pBuffer);
  // The radius comes from the full image size and not from the input's own, so a tile is blurred
  // as strongly as the whole picture would be. The cast is needed because the static helper takes
  // its object as a plain void pointer.
  return m_fnGetFastBlur(input, RadiusOf(nImageWidth, nImageHeight, setting.dBlurLevel), blur,
                         const_cast<CBlurControl*>(this));
}

// Runs two box passes of the same radius through a temporary buffer, which weights near pixels
// more than far ones, as a single box does not. The loops follow the input's size, so blur needs
// at least as many rows and a stride that holds the input's row.
HRESULT CBlurControl::m_fnGetFastBlur(const tagPixelBuffer& input, int nRadius, tagPixelBuffer& blur, void* pBlurIn) {
  CBlurControl* pBlur = static_cast<CBlurControl*>(pBlurIn);
  _ChkPtrRtn_(pBlur);
  _ChkPtrRtn_(pBlur->m_pBlurStrategy);
  // Laid out with blur's stride so that the second pass can use one stride for both sides.
  // Negative sizes count as 0, and the extra element keeps the request from being empty.
  PIXEL* pTempBlur =
      new (std::nothrow) PIXEL[static_cast<size_t>(blur.nHeight > 0 ? blur.nHeight : 0) *
                                   static_cast<size_t>(blur.nStride > 0 ? blur.nStride : 0) +
                               1]();
  _ChkPtrRtnNoMemory_(pTempBlur);
  CBlurStrategy* pStrategy = pBlur->m_pBlurStrategy;
  HRESULT hr = pStrategy->BlurARGB(input.pBuffer, pTempBlur, input.nWidth, input.nHeight, input.nStride,
                                   blur.nStride, nRadius, 0);
  if (hr >= 0)
    hr = pStrategy->BlurARGB(pTempBlur, blur.pBuffer, input.nWidth, input.nHeight, blur.nStride, blur.nStride,
                             nRadius, 0);
  // Reached whether the passes succeeded or not, since a failure is carried in hr instead of
  // returned early.
  delete[] pTempBlur;
  return hr;
}

// Splits the picture into three packed planes whose row length is the picture width, not its
// stride. Each plane must hold width times height values.
HRESULT CBlurControl::m_fnRGBtoLuminanceSpace(const tagPixelBuffer& input, PIXEL* pHue, PIXEL* pSaturation,
                                              PIXEL* pValue) {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(pHue);
  _ChkPtrRtn_(pSaturation);
  _ChkPtrRtn_(pValue);
  const int w = std::max(input.nWidth, 0), h = std::max(input.nHeight, 0);
  for (int y = 0; y < h; ++y) {
    const PIXEL* p = input.pBuffer + static_cast<ptrdiff_t>(y) * input.nStride;
    for (int x = 0; x < w; ++x, p += 4) {
      // A grey pixel leaves its hue as given: 0.
      uint32_t hue = 0, sat = 0, val = 0;
      FastRGB48toHSV(p[2], p[1], p[0], hue, sat, val);  // blue, green, red in memory
      const size_t i = static_cast<size_t>(y) * w + x;
      pHue[i] = static_cast<PIXEL>(hue);
      pSaturation[i] = static_cast<PIXEL>(sat);
      pValue[i] = static_cast<PIXEL>(val);
    }
  }
  return S_OK;
}

// The reverse of the split. The planes are indexed with the output's width, so output must be as
// wide as the picture the planes were made from.
HRESULT CBlurControl::m_fnLuminanceSpacetoRGB(const PIXEL* pHue, const PIXEL* pSaturation, const PIXEL* pValue,
                                              tagPixelBuffer& output) {
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(pHue);
  _ChkPtrRtn_(pSaturation);
  _ChkPtrRtn_(pValue);
  const int w = std::max(output.nWidth, 0), h = std::max(output.nHeight, 0);
  for (int y = 0; y < h; ++y) {
    PIXEL* p = output.pBuffer + static_cast<ptrdiff_t>(y) * output.nStride;
    for (int x = 0; x < w; ++x, p += 4) {
      const size_t i = static_cast<size_t>(y) * w + x;
      // Only the three colours are written; the fourth channel keeps what the output already held.
      FastHSVtoRGB48(pHue[i], pSaturation[i], pValue[i], p[2], p[1], p[0]);
    }
  }
  return S_OK;
}

// Blurs only the value plane and joins it again with the untouched hue and saturation, so
// brightness is smoothed while the colour of each pixel keeps its hue.
HRESULT CBlurControl::m_fnGetGaussianBlur(const tagPixelBuffer& input, double dSigma, tagPixelBuffer& blur,
                                          void* pBlurIn) {
  CBlurControl* pBlur = static_cast<CBlurControl*>(pBlurIn);
  _ChkPtrRtn_(pBlur);
  _ChkPtrRtn_(pBlur->m_pBlurStrategy);
  const int w = std::max(input.nWidth, 0), h = std::max(input.nHeight, 0);
  // The extra element makes an empty picture allocate something as well, so a null pointer means
  // lack of memory and nothing else.
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) + 1;
  // Smart pointers free the planes on each of the returns below.
  std::unique_ptr<PIXEL[]> hue(new (std::nothrow) PIXEL[n]()), sat(new (std::nothrow) PIXEL[n]()),
      val(new (std::nothrow) PIXEL[n]()), blurred(new (std::nothrow) PIXEL[n]());
  if (!hue || !sat || !val || !blurred) return E_OUTOFMEMORY;
  HRESULT hr = m_fnRGBtoLuminanceSpace(input, hue.get(), sat.get(), val.get());
  if (hr < 0) return hr;
  tBlurParam param{};
  param.nType = 1;
  param.fRadius = static_cast<float>(dSigma);
  param.fSigma = -1.0f;
  pBlur->m_pBlurStrategy->SetParameter(&param);
  // A radius beyond the plane blurs no more than the plane's extent does;
  // a sigma that is not a number has none.
  const double extent = std::max(w, h);
  // The limit is applied in double before the cast: a sigma of 1e12 on an 800 x 600 plane gives
  // 800. The fraction is dropped, so 2.9 gives 2.
  const int nRadius = dSigma > 0 ? static_cast<int>(std::min(dSigma, extent)) : 0;
  hr = pBlur->m_pBlurStrategy->BlurLuminance(val.get(), blurred.get(), w, h, w, nRadius, 0);
  if (hr < 0) return hr;
  const HRESULT hrJoin = m_fnLuminanceSpacetoRGB(hue.get(), sat.get(), blurred.get(), blur);
  return hrJoin < 0 ? hrJoin : hr;
}

// Passes false for the alpha flag, so only the three colours are mixed.
HRESULT CBlurControl::ApplyBlur(const tagPixelBuffer& input, tagPixelBuffer& output, const tagPixelBuffer& blur,
                                tagBufferData& mask) const {
  return m_fnBlend(input, output, blur, mask, false);
}

HRESULT CBlurControl::m_fnBlend(const tagPixelBuffer& input, tagPixelBuffer& output, const tagPixelBuffer& blur,
                                tagBufferData& mask, bool bBlendAlpha) const {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(blur.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  BlurApplyParam param;
  // A format without a known size sets the byte count to 0, which the stripe method reads as a
  // weight of 0 everywhere: the result is then the input and not an error.
  if (GetBytePerPixel(mask.ePixelFormat, param.nMBytePerPixel) < 0) param.nMBytePerPixel = 0;
  param.nMaskBoundary = mask.nChannelBoundary;
  param.pMaskData = &mask;
  param.pBlurBuffer = &blur;
  param.bBlendAlpha = bBlendAlpha;
  return RunStripes<CBlurControl, BlurApplyParam>(this, &CBlurControl::ApplyBlur_Accelerator_ROIProc, input, output,
                                                  &param);
}

// Mixes one stripe. The mask and blur buffers come through param and are shared by all stripes,
// which only read them.
HRESULT CBlurControl::ApplyBlur_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const BlurApplyParam* param,
                                                    const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                                    int nDstStride, int nSrcStep, int nDstStep) const {
  // An empty stripe succeeds before the pointers are checked, so it may come without buffers.
  if (rcSrc.left >= rcSrc.right || rcSrc.top >= rcSrc.bottom) return S_OK;
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(param);
  const PIXEL* pBlurPtr = param->pBlurBuffer ? param->pBlurBuffer->pBuffer : nullptr;
  _ChkPtrRtn_(pBlurPtr);
  const BYTE* pMask = param->pMaskData ? static_cast<const BYTE*>(param->pMaskData->pBuffer) : nullptr;
  _ChkPtrRtn_(pMask);
  const tagPixelBuffer& blur = *param->pBlurBuffer;
  const tagBufferData& mask = *param->pMaskData;
  const int nBoundary = param->nMaskBoundary;
  // Without a byte count or a boundary the mask selects nothing.
  const bool bWeighted = param->nMBytePerPixel > 0 && nBoundary > 0;
  const int nChannels = param->bBlendAlpha ? 4 : 3;
  ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                     [&](int r, int c, const PIXEL* s, PIXEL* d) {
                       double a = 0.0;
                       // Samples above the boundary are cut to it, so the weight does not exceed
                       // 1. With a boundary of 200, a sample of 50 gives 0.25, and a blurred 1000
                       // over an input of 3000 becomes 250 + 2250 = 2500.
                       if (bWeighted)
                         a = std::min(MaskSampleAt(mask, param->nMBytePerPixel, r, c), nBoundary) /
                             static_cast<double>(nBoundary);
                       // The same r and c pick the mask sample and the blurred pixel, so both
                       // buffers have to line up with each other. The 64-bit product keeps large
                       // row offsets from overflowing.
                       const PIXEL* b = pBlurPtr + static_cast<int64_t>(r) * blur.nStride +
                                        static_cast<int64_t>(c) * blur.nChannelNumber;
                       for (int k = 0; k < nChannels; ++k)
                         d[k] = static_cast<PIXEL>(static_cast<int>(b[k] * a + s[k] * (1.0 - a) + 0.5));
                     });
  return S_OK;
}
