/*
 * Smooths skin under a mask by blending a picture with its own inverted high pass. Both routes
 * blur twice, narrow and then wide, take the inverted difference around 32768 and apply it through
 * VividValue, which lowers details brighter than their surroundings and lifts darker ones.
 * SkinSmooth does this for each colour channel in gamma-encoded values, scales the effect by mask
 * and amount, and holds back strong edges. SkinSmoothLAB works on L alone and lets the mask mix
 * old and new values. The gamma tables are built once in the constructor and are only read by the
 * stripe routines.
 */
#include "retouch/effect/masks/MaskSkinSmoothAdjuster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "retouch/common/BufferUtility.h"
#include "retouch/common/LABColorContext.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "retouch/effect/masks/MaskPixel.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/masks/MasksSettingFields.h"
#include "retouch/effect/base/MaskSettingList.h"

// ---------------------------------------------------------------------------
// The setting

CSkinSmoothSetting::CSkinSmoothSetting() {
  eFunctionID = FUNCTION_SET_SKINSMOOTH;
  nSettingID = kSettingID;
}

CSkinSmoothSetting::CSkinSmoothSetting(const tagSkinSmoothSetting& record) : CSkinSmoothSetting() {
  TakeRecord(*this, record);
  // The record carries a single mask key, which becomes one entry in each of the two key lists.
  MaskSettingList::AppendKey(*this, record.nMaskType, record.nMaskID);
}

// The default constructor runs first, so a null source still leaves a setting with this class's
// ids.
CSkinSmoothSetting::CSkinSmoothSetting(const CSkinSmoothSetting* pSkinSmoothSetting) : CSkinSmoothSetting() {
  _ChkPtrLogVoid_(pSkinSmoothSetting);
  if (!pSkinSmoothSetting) return;
  eFunctionID = pSkinSmoothSetting->eFunctionID;
  nSettingID = pSkinSmoothSetting->nSettingID;
  eEffectVersion = pSkinSmoothSetting->eEffectVersion;
  m_vecMaskType = pSkinSmoothSetting->m_vecMaskType;
  m_vecMaskID = pSkinSmoothSetting->m_vecMaskID;
  CopyValues(*this, *pSkinSmoothSetting);
}

CBaseTaskInfo* CSkinSmoothSetting::DeepCopy() const { return CopySetting(*this); }

bool CSkinSmoothSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // The ids must match before the cast below, because only then is pOther known to be a setting of
  // this class.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  const auto* p = static_cast<const CSkinSmoothSetting*>(pOther);
  return SameValues(*this, *p);
}

HRESULT CSkinSmoothSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  // The record has room for one mask key, so only the first entry of each list is written.
  tagSkinSmoothSetting& record = taskInfo.tagSkinSmoothSetting;
  PutRecord(*this, record);
  // A setting without a mask key has none to write: the record keeps its own.
  if (!m_vecMaskType.empty()) record.nMaskType = m_vecMaskType[0];
  if (!m_vecMaskID.empty()) record.nMaskID = m_vecMaskID[0];
  return S_OK;
}

// ---------------------------------------------------------------------------
// The effect

namespace {

// Radius of the blur that softens the two-valued edge map, so that protection fades out around an
// edge and does not stop at a hard border.
constexpr int kPreserveBlurRadius = 5;

// One step over two planes of one size: stripes on the pool while the
// stripe switch is on, else the routine once over the whole region.
template <class TSrc, class TDst, class TParam, bool bNeedParam>
HRESULT RunPlanes(const CMaskSkinSmoothAdjuster* pEffect,
                  typename StripeJob<CMaskSkinSmoothAdjuster, TParam, bNeedParam, TSrc, TDst>::Routine fnRoutine,
                  const TSrc* pSrc, TDst* pDst, int nSrcStride, int nDstStride, int nSrcStep, int nDstStep,
                  int nWidth, int nHeight, const TParam* pParam) {
  return RunStripesOrInline(
      [&] {
        StripeJob<CMaskSkinSmoothAdjuster, TParam, bNeedParam, TSrc, TDst> job(
            pEffect, fnRoutine, pSrc, pDst, nSrcStride, nDstStride, nSrcStep, nDstStep, nWidth, nHeight, pParam);
        return RunStripeJob(job);
      },
      [&] {
        // Both regions start at 0, since pSrc and pDst already point at the first pixel to treat.
        // ViviBlendEachPlane relies on this when it finds its extra planes by row and column.
        const tagVxRECT rc{0, 0, nWidth, nHeight};
        return (pEffect->*fnRoutine)(pSrc, pDst, pParam, rc, rc, nSrcStride, nDstStride, nSrcStep, nDstStep);
      });
}

// A colour dodge above the middle, a colour burn below it.
inline uint32_t VividValue(uint32_t A, uint32_t w) {
  // Above the middle A is divided by what is left of w: A = 10000 with w = 49151 gives 10000 *
  // 65535 / 32768 = 19999. The largest product, 65535 * 65535, still fits 32 unsigned bits.
  if (w > 32768) {
    // Here the divisor below would be 0.
    if (w == 65535) return 65535;
    return std::min<uint32_t>(65535, A * 65535u / (2u * (65535u - w)));
  }
  // The burn would divide by 0 as well; its limit is black.
  if (w == 0) return 0;
  // The burn does the same to the distance from white: A = 50000 with w = 16384 gives c = 31069
  // and so 34466. At w = 32768 the result is within one level of A, so a flat area stays
  // practically as it is.
  const uint32_t c = (65535u - A) * 65535u / (2u * w);
  // A c above 65535 would wrap round in the unsigned subtraction and turn black into a bright
  // value.
  return c > 65535 ? 0 : 65535 - c;
}

// The planes come from malloc, so unique_ptr must release them with free and not with delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
std::unique_ptr<T, FreeDeleter> AllocPlane(size_t nElements) {
  // Malloc leaves the values unset and returns null on failure, so callers test the pointer, and
  // each plane has to be written before it is read.
  return std::unique_ptr<T, FreeDeleter>(static_cast<T*>(std::malloc(nElements * sizeof(T))));
}

// One Gaussian pass at a float radius; the strategy's deviation follows it.
HRESULT GaussAt(CGaussianBlurIppStrategy& blur, tBlurParam& param, const unsigned short* pSrc,
                unsigned short* pDst, int nWidth, int nHeight, int nStride, float fRadius) {
  // Strategy and parameter block are reused for both radii, so the radius must be set again before
  // each pass. The pass itself takes it as a whole number: 19.2 becomes 19.
  param.fRadius = fRadius;
  blur.SetParameter(&param);
  return blur.BlurLuminance(pSrc, pDst, nWidth, nHeight, nStride, static_cast<int>(fRadius + 0.5f), 0);
}

}  // namespace

// The tables are filled here because the smoothing methods are const and their stripes index them
// without a check.
CMaskSkinSmoothAdjuster::CMaskSkinSmoothAdjuster() : CBaseEffect(1, 1) { m_fnGenerateGammaTable(); }

HRESULT CMaskSkinSmoothAdjuster::m_fnGenerateGammaTable() {
  // One entry for each 16-bit value, so an unsigned short can index either table without a range
  // test.
  m_nGammaEncodeTable.assign(65536, 0);
  m_nGammaDecodeTable.assign(65536, 0);
  for (int i = 0; i < 65536; ++i) {
    // The two exponents, 1/1.8 and 1.8, undo each other, and 0 and 65535 map to themselves.
    // Encoding spreads the dark values: 1 becomes 138, and decoding 138 gives 1 again.
    m_nGammaEncodeTable[i] = static_cast<int>(std::pow(i / 65535.0, 0.5555555555555556) * 65535 + 0.5);
    m_nGammaDecodeTable[i] = static_cast<int>(std::pow(i / 65535.0, 1.8) * 65535 + 0.5);
  }
  return S_OK;
}

// Derives both blur radii from the shorter side of the picture, so the effect keeps its proportion
// at different sizes; nDetail moves only the narrow one.
HRESULT CMaskSkinSmoothAdjuster::m_fnGetRadius(int nWidth, int nHeight, int nDetail, float& fRadius,
                                               float& fDRadius) {
  fRadius = 0.0f;
  fDRadius = 0.0f;
  // The unsigned cast turns a negative detail into a huge number, so one comparison refuses both
  // ends. The radii are then left at 0.
  if (static_cast<unsigned>(nDetail) > 100u) return E_INVALIDARG;
  const float m = static_cast<float>(std::min(nWidth, nHeight));
  // This comes to a fortieth of the shorter side: 768 gives 19.2.
  fRadius = (m * 0.03125f) * 0.8f;
  // The divisor grows from 4 and reaches its limit of 8 at a shorter side of 768.
  const float fDivisor = std::min(8.0f, (m / 768.0f) * 4.0f + 4.0f);
  // Detail moves the radius in a straight line from 1 at 0 to the full value at 100. For a side of
  // 768 the full value is 24 / 8 = 3, so a detail of 50 gives 2.
  fDRadius = static_cast<float>(nDetail) / 100.0f * ((m * 0.03125f) / fDivisor - 1.0f) + 1.0f;
  return S_OK;
}

int CMaskSkinSmoothAdjuster::GetNeighborSize(int nWidth, int nHeight, const CSkinSmoothSetting& setting) {
  float fRadius = 0, fDRadius = 0;
  // A detail out of range still yields a margin of 1.
  if (m_fnGetRadius(nWidth, nHeight, setting.m_nDetail, fRadius, fDRadius) != S_OK) return 1;
  // The wider radius plus 1, rounded: 19.2 gives 20.
  return static_cast<int>(std::max(fDRadius, fRadius) + 1.0f + 0.5f);
}

HRESULT CMaskSkinSmoothAdjuster::SkinSmooth(const tagPixelBuffer& input, tagPixelBuffer& output,
                                            const tagBufferData& mask, const CSkinSmoothSetting& setting,
                                            int nWidth, int nHeight) const {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);

  int nMaskBytes = 1;
  GetBytePerPixel(mask.ePixelFormat, nMaskBytes);

  // The region to smooth: the mask's own, widened by the neighbourhood.
  int64_t left = 0, top = 0, right = output.nWidth, bottom = output.nHeight;
  const RECT& roi = mask.rectROI;
  // A rectangle of zeros or one wholly outside the mask leaves the whole output as the region.
  if (roi.bottom > 0 && roi.right > 0 && roi.left < mask.nWidth && roi.top < mask.nHeight &&
      !(roi.left == 0 && roi.top == 0 && roi.right == 0 && roi.bottom == 0)) {
    // The margin gives the blurs real neighbours at the border of the mask's rectangle. It follows
    // the picture size passed in, as the radii do.
    const int u = GetNeighborSize(nWidth, nHeight, setting);
    left = std::max<int64_t>(0, roi.left - u);
    top = std::max<int64_t>(0, roi.top - u);
    right = std::min<int64_t>(mask.nWidth, roi.right + u);
    bottom = std::min<int64_t>(mask.nHeight, roi.bottom + u);
    DebugMsg("[CMaskSkinSmoothAdjuster::SkinSmooth] mask ROI: l(%d) t(%d) r(%d) b(%d)", static_cast<int>(left),
             static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom));
  }
  const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
  // An empty region has nothing to smooth; its planes would have no rows.
  if (w <= 0 || h <= 0) return S_OK;
  // Offsets into the pictures count PIXELs, while those into the mask count bytes, hence the
  // factor nMaskBytes.
  const PIXEL* pIn = input.pBuffer + top * input.nStride + left * input.nChannelNumber;
  PIXEL* pOut = output.pBuffer + top * output.nStride + left * output.nChannelNumber;
  const BYTE* pMask = mask.pBuffer + top * mask.nStride + left * nMaskBytes;

  // Rows are rounded up to a multiple of four elements: a width of 101 gives a stride of 104.
  const int nTmpStride = (w + 3) & ~3;
  const size_t nElements = static_cast<size_t>(nTmpStride) * h;
  auto tmp = AllocPlane<unsigned short>(nElements);
  auto edge = AllocPlane<unsigned short>(nElements);
  auto preserve = AllocPlane<unsigned char>(nElements);
  if (!tmp || !edge || !preserve) return E_OUTOFMEMORY;
  unsigned short* pTmpBuffer = tmp.get();
  unsigned short* pEdge = edge.get();
  // The byte edge map reuses the memory of the narrow blur. It may be written only once the high
  // pass has read that blur.
  unsigned char* pByteTmpBuffer = reinterpret_cast<unsigned char*>(pTmpBuffer);
  unsigned char* pPreserveEdge = preserve.get();

  float fRadius = 0, fDRadius = 0;
  // The radii follow nWidth and nHeight, not the region, so a part of a picture is smoothed like
  // the whole.
  m_fnGetRadius(nWidth, nHeight, setting.m_nDetail, fRadius, fDRadius);

  CGaussianBlurIppStrategy gaussianBlur;
  tBlurParam blurParam{};
  blurParam.nType = kBlurParamGaussian;
  blurParam.fRadius = 0.0f;
  blurParam.fSigma = -1.0f;

  // A negative amount has no real 1/2.2 power and one above 100 drives the
  // high pass beyond its range: both are held to the slider's range.
  const int nAmount = std::clamp(setting.m_nAmount, 0, 100);
  // The curve lifts small amounts: 50 becomes 73, while 0 and 100 stay.
  const int nAdjAmount = static_cast<int>(100 * std::pow(nAmount / 100.0, 0.45454545454545453) + 0.5);
  DebugMsg("[SkinSmooth] AdjAmount:(%d) Radius: (%f) DRadius: (%f)", nAdjAmount, fRadius, fDRadius);
  // Rounding and shift stand in for a division by the mask's range. An 8-bit mask with a boundary
  // of 255 gets 128 and 8, so a full sample at amount 73 gives (73 * 255 + 128) >> 8 = 73.
  const tAdjustEdgeParam adjust{nAdjAmount, (mask.nChannelBoundary + 1) >> 1,
                                mask.ePixelFormat == PIXEL_GRAY8 ? 8 : 12};

  HRESULT hr = S_OK;
  // Each round treats one channel and reuses the same three planes. A blur that fails in a later
  // round leaves the earlier channels already written to the output.
  for (int p = 0; p < 3; ++p) {
    RunPlanes<PIXEL, unsigned short, int, true>(this, &CMaskSkinSmoothAdjuster::GammaEncode_Accelerator_ROIProc,
                                                pIn, pEdge, input.nStride, nTmpStride, input.nChannelNumber, 1, w,
                                                h, &p);

    // The narrow blur removes the finest detail, so that grain and pores do not enter the high
    // pass.
    hr = GaussAt(gaussianBlur, blurParam, pEdge, pTmpBuffer, w, h, nTmpStride, fDRadius);
    if (hr < 0)
      DebugMsg("[Assert] gaussianBlur.BlurLuminance( pEdge, pTmpBuffer, nWidth, nHeight, nTmpStride, "
               "ROUNDF_INT( fDRadius ) ) , Error! (No return) hr=%x",
               static_cast<unsigned>(hr));
    // Any code but S_OK ends the loop and is returned, though only negative ones are logged.
    if (hr != S_OK) break;

    // The wide blur starts from the narrow one and overwrites the encoded channel in pEdge. The
    // final blend therefore encodes the channel afresh from pIn.
    hr = GaussAt(gaussianBlur, blurParam, pTmpBuffer, pEdge, w, h, nTmpStride, fRadius);
    if (hr < 0)
      DebugMsg("[Assert] gaussianBlur.BlurLuminance( pTmpBuffer, pEdge, nWidth, nHeight, nTmpStride, "
               "ROUNDF_INT( fRadius ) ) , Error! (No return) hr=%x",
               static_cast<unsigned>(hr));
    if (hr != S_OK) break;

    // Takes the narrow blur from pTmpBuffer and the wide one from pEdge, and leaves the inverted
    // high pass in pEdge.
    RunPlanes<unsigned short, unsigned short, void, false>(
        this, &CMaskSkinSmoothAdjuster::HighPassFilter_Accelerator_ROIProc, pTmpBuffer, pEdge, nTmpStride,
        nTmpStride, 1, 1, w, h, nullptr);
    // Must run before the mask scales pEdge: its thresholds are meant for the full high pass, and
    // a scaled one would look flat under a weak mask.
    RunPlanes<unsigned short, unsigned char, void, false>(
        this, &CMaskSkinSmoothAdjuster::PreserveEdge_Accelerator_ROIProc, pEdge, pByteTmpBuffer, nTmpStride,
        nTmpStride, 1, 1, w, h, nullptr);
    RunPlanes<unsigned char, unsigned short, tAdjustEdgeParam, true>(
        this, &CMaskSkinSmoothAdjuster::AdjustEdgeByMask_Accelerator_ROIProc, pMask, pEdge, mask.nStride,
        nTmpStride, nMaskBytes, 1, w, h, &adjust);

    CFastBlurStrategy fastBlur;
    // Softens the map into a plane of its own; the blend reads that plane.
    hr = fastBlur.BlurAlpha(pByteTmpBuffer, pPreserveEdge, w, h, nTmpStride, kPreserveBlurRadius, 0);
    if (hr < 0)
      DebugMsg("[Assert] fastBlur.BlurAlpha( pByteTmpBuffer, pPreserveEdge, nWidth, nHeight, nTmpStride, "
               "PRESERVE_BLUR_RADIUS ) , Error! (No return) hr=%x",
               static_cast<unsigned>(hr));
    if (hr != S_OK) break;

    // The blend takes two further planes, more than a source and a destination, so they travel in
    // the parameter with their own stride and step.
    const tApplyVividParam vivid{pEdge, pPreserveEdge, nTmpStride, 1, p};
    hr = RunPlanes<PIXEL, PIXEL, tApplyVividParam, true>(
        this, &CMaskSkinSmoothAdjuster::ViviBlendEachPlane_Accelerator_ROIProc, pIn, pOut, input.nStride,
        output.nStride, input.nChannelNumber, output.nChannelNumber, w, h, &vivid);
  }
  return hr;
}

HRESULT CMaskSkinSmoothAdjuster::SkinSmoothLAB(const tagPixelBuffer& input, tagPixelBuffer& output,
                                               const tagBufferData& mask, const CSkinSmoothSetting& setting,
                                               int nWidth, int nHeight) const {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  // The whole output is treated here; the mask's rectROI is not consulted. The setting contributes
  // only its detail, so the strength comes from the mask alone.
  const int w = output.nWidth, h = output.nHeight;
  // As above: an empty tile has no planes to make.
  if (w <= 0 || h <= 0) return S_OK;
  const int64_t nTmpStride = (w + 3) & ~3;
  const size_t nElements = static_cast<size_t>(nTmpStride) * h;
  auto L = AllocPlane<unsigned short>(nElements);
  auto A = AllocPlane<int32_t>(nElements);
  auto B = AllocPlane<int32_t>(nElements);
  auto narrow = AllocPlane<unsigned short>(nElements);
  auto highPass = AllocPlane<unsigned short>(nElements);
  if (!L || !A || !B || !narrow || !highPass) return E_OUTOFMEMORY;

  const CLABColorContext& lab = WorkingSpaceLAB();
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const PIXEL* s = input.pBuffer + y * input.nStride + x * input.nChannelNumber;
      // The converter takes red first, while pixels store blue first.
      const PIXEL rgb[3] = {s[2], s[1], s[0]};
      int32_t v[3] = {};
      lab.FastRGB48toLAB(rgb, v);
      const int64_t i = y * nTmpStride + x;
      // L is kept in 16 bits for the blurs, whereas the other two components need signed 32-bit
      // planes.
      L.get()[i] = static_cast<unsigned short>(v[0]);
      A.get()[i] = v[1];
      B.get()[i] = v[2];
    }

  float fRadius = 0, fDRadius = 0;
  m_fnGetRadius(nWidth, nHeight, setting.m_nDetail, fRadius, fDRadius);
  DebugMsg("[SkinSmooth] Radius: (%f) DRadius: (%f)", fRadius, fDRadius);
  CGaussianBlurIppStrategy gaussianBlur;
  tBlurParam blurParam{};
  blurParam.nType = kBlurParamGaussian;
  blurParam.fSigma = -1.0f;
  const int nStride = static_cast<int>(nTmpStride);
  // A failed blur leaves its plane unwritten: nothing is blended from it.
  HRESULT hr = GaussAt(gaussianBlur, blurParam, L.get(), narrow.get(), w, h, nStride, fDRadius);
  // The second blur reads the result of the first, so it runs only if that one succeeded.
  if (hr == S_OK) hr = GaussAt(gaussianBlur, blurParam, narrow.get(), highPass.get(), w, h, nStride, fRadius);
  if (hr != S_OK) return hr;
  for (size_t i = 0; i < nElements; ++i) {
    // The same arithmetic as HighPassFilter_Accelerator_ROIProc, and the two should stay alike.
    // The loop covers whole strides, padding included.
    const int t = std::clamp(static_cast<int>(narrow.get()[i]) - static_cast<int>(highPass.get()[i]) + 32768, 0,
                             65535);
    highPass.get()[i] = static_cast<unsigned short>(65535 - t);
  }
  // The narrow blur is not needed past this point, so its memory is given back before the blend.
  narrow.reset();

  int nMaskBytes = 1;
  GetBytePerPixel(mask.ePixelFormat, nMaskBytes);
  // Half of the mask's range, so that the shift below rounds to nearest.
  const int64_t nRound = (mask.nChannelBoundary + 1) >> 1;
  const int nShift = mask.ePixelFormat == PIXEL_GRAY8 ? 8 : 12;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int64_t i = y * nTmpStride + x;
      const int64_t l = L.get()[i];
      const int64_t v = VividValue(static_cast<uint32_t>(l), highPass.get()[i]);
      const int64_t m = MaskSampleAt(mask, nMaskBytes, y, x);
      // The mask sample weighs new against old L. With a boundary of 4096 and a shift of 12, v =
      // 20000, l = 12000 and m = 1024 give 14000. The other two components pass through unchanged,
      // so smoothing acts on lightness and not on colour.
      const int32_t out[3] = {
          static_cast<unsigned short>((v * m + nRound + l * (mask.nChannelBoundary - m)) >> nShift),
          A.get()[i], B.get()[i]};
      PIXEL rgb[3] = {};
      lab.FastLABtoRGB48(out, rgb);
      PIXEL* d = output.pBuffer + static_cast<int64_t>(y) * output.nStride +
                 static_cast<int64_t>(x) * output.nChannelNumber;
      d[2] = rgb[0];
      d[1] = rgb[1];
      d[0] = rgb[2];
    }
  return S_OK;
}

HRESULT CMaskSkinSmoothAdjuster::GammaEncode_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst,
                                                                 const int* pPlane, const tagVxRECT& rcSrc,
                                                                 const tagVxRECT& rcDst, int nSrcStride,
                                                                 int nDstStride, int nSrcStep, int nDstStep) const {
  if (IsEmptyVxRect(rcSrc)) return S_OK;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pPlane);
  const int p = *pPlane;
  const int* table = m_nGammaEncodeTable.data();
  // The source step spans a whole pixel and p picks the channel in it, so an interleaved picture
  // becomes a single plane.
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [&](const unsigned short* s, unsigned short* d) {
                              *d = static_cast<unsigned short>(table[s[p]]);
                            });
}

HRESULT CMaskSkinSmoothAdjuster::HighPassFilter_Accelerator_ROIProc(const unsigned short* pSrc,
                                                                    unsigned short* pDst, const void*,
                                                                    const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                    int nSrcStride, int nDstStride, int nSrcStep,
                                                                    int nDstStep) const {
  if (IsEmptyVxRect(rcSrc)) return S_OK;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // The destination is also an input: on entry it holds the wide blur, and each value is replaced
  // by the result.
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [](const unsigned short* s, unsigned short* d) {
                              // Equal blurs give 32767, next to the middle. A narrow 30000 over a
                              // wide 28000 gives 34768, inverted to 30767: a spot brighter than
                              // its surroundings lands below the middle, so the blend darkens it.
                              const int t = std::clamp(static_cast<int>(*s) - static_cast<int>(*d) + 32768, 0,
                                                       65535);
                              *d = static_cast<unsigned short>(65535 - t);
                            });
}

HRESULT CMaskSkinSmoothAdjuster::PreserveEdge_Accelerator_ROIProc(const unsigned short* pSrc, unsigned char* pDst,
                                                                  const void*, const tagVxRECT& rcSrc,
                                                                  const tagVxRECT& rcDst, int nSrcStride,
                                                                  int nDstStride, int nSrcStep,
                                                                  int nDstStep) const {
  if (IsEmptyVxRect(rcSrc)) return S_OK;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // Values near the middle are flat skin and get 0, which means full smoothing. Stronger detail on
  // either side gets 128, by which the blend keeps about half of the original. Both limits belong
  // to the flat band.
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [](const unsigned short* s, unsigned char* d) {
                              *d = (*s >= 29491 && *s <= 36044) ? 0 : 128;
                            });
}

HRESULT CMaskSkinSmoothAdjuster::AdjustEdgeByMask_Accelerator_ROIProc(const unsigned char* pSrc,
                                                                      unsigned short* pDst,
                                                                      const tAdjustEdgeParam* pParam,
                                                                      const tagVxRECT& rcSrc,
                                                                      const tagVxRECT& rcDst, int nSrcStride,
                                                                      int nDstStride, int nSrcStep,
                                                                      int nDstStep) const {
  if (IsEmptyVxRect(rcSrc)) return S_OK;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pParam);
  const tAdjustEdgeParam a = *pParam;
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [&](const unsigned char* s, unsigned short* d) {
                              int m = 0;
                              // Puts the sample together from its bytes, lowest first: 0x34, 0x12
                              // becomes 0x1234. The source step doubles as the sample size, so the
                              // mask must have one channel.
                              for (int b = nSrcStep - 1; b >= 0; --b) m = (m << 8) | s[b];
                              // k is the percentage of the high pass that remains at this pixel,
                              // the amount weighted by the mask.
                              const int k = (a.nAdjAmount * m + a.nRound) >> a.nShift;
                              const int e = *d;
                              // Scales the distance from 32768, so k = 0 gives the middle, which
                              // the blend treats as no change. With k = 73, 30767 becomes 32768 -
                              // 1460 = 31308. The two branches keep the distance positive, so both
                              // sides round towards the middle.
                              const int v = e >= 32768 ? 32768 + (e - 32768) * k / 100
                                                       : 32768 - (32768 - e) * k / 100;
                              *d = static_cast<unsigned short>(v);
                            });
}

HRESULT CMaskSkinSmoothAdjuster::ViviBlendEachPlane_Accelerator_ROIProc(
    const unsigned short* pSrc, unsigned short* pDst, const tApplyVividParam* pParam, const tagVxRECT& rcSrc,
    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  if (IsEmptyVxRect(rcSrc)) return S_OK;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pParam);
  const unsigned short* pEdge = pParam->pEdge;
  const unsigned char* pPreserveEdge = pParam->pPreserveEdge;
  _ChkPtrRtn_(pEdge);
  _ChkPtrRtn_(pPreserveEdge);
  const int p = pParam->nPlane;
  const int64_t nTmpStride = pParam->nTmpStride, nTmpStep = pParam->nTmpStep;
  const int* encode = m_nGammaEncodeTable.data();
  const int* decode = m_nGammaDecodeTable.data();
  // Only d[p] is written, so three calls, one for each channel, make up the pixel, and further
  // channels keep what the output held.
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [&](int r, int c, const unsigned short* s, unsigned short* d) {
                              // Row and column count from the start of the region, where both
                              // extra planes begin as well.
                              const int64_t i = r * nTmpStride + c * nTmpStep;
                              const uint32_t A = static_cast<uint32_t>(encode[s[p]]) & 0xFFFF;
                              // The blend works on the encoded value because the high pass was
                              // made from encoded values.
                              const uint32_t v = VividValue(A, pEdge[i]);
                              const uint32_t e = pPreserveEdge[i];
                              // The edge weight e mixes the original back in: A = 40000, v = 38000
                              // and e = 64 give 38502. The weights add up to 255, so the quotient
                              // cannot exceed 65535 and stays a valid index for the decode table.
                              d[p] = static_cast<unsigned short>(decode[(A * e + (255 - e) * v + 128) / 255]);
                            });
}
