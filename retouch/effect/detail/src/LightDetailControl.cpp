/*
 * Builds the light detail mask and applies the fill light and recovery curves through it.
 * GenerateEffectData turns the setting and the levels of the light info into adjuster curves and
 * merges them. GetLumiGradientMask makes a luminance plane, compares it with three blurs of itself
 * and writes the mask; the gradient range must have been found before. SetLighting then maps the
 * pixels with the merged adjuster, the mask and the tables that the constructor filled.
 */
#include "retouch/effect/detail/LightDetailControl.h"

#include <cstring>
#include <new>

#include "LightDetailCommon.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

namespace lightdetail {

// Finds the first index whose value reaches nValue; the distribution has to rise for this to
// invert it. With {0, 3, 7}, 5 gives 2, and 9 gives 3, which is nCount and one past the last
// entry.
int GetIndexFromInvFunction(int nValue, const int* pnDistribution, int nCount) {
  _ChkPtrRtnEx_(pnDistribution, 0);
  for (int i = 0; i < nCount; ++i)
    if (pnDistribution[i] >= nValue) return i;
  return nCount;
}

int64_t AtLeastSquareFitting(const int* pmappingTable1, const int* pmappingTable2, int nFirst, int nLast) {
  if (!pmappingTable1) {
    DebugMsg("[Assert][_ChkPtrRtn_] pmappingTable1 is nullptr!");
    return static_cast<int64_t>(static_cast<int32_t>(E_POINTER));
  }
  if (!pmappingTable2) {
    DebugMsg("[Assert][_ChkPtrRtn_] pmappingTable2 is nullptr!");
    return static_cast<int64_t>(static_cast<int32_t>(E_POINTER));
  }
  int64_t sum = 0;
  for (int i = nFirst; i <= nLast; ++i) {
    // Each square is formed in 32 bits.
    const uint32_t d = static_cast<uint32_t>(pmappingTable1[i]) - static_cast<uint32_t>(pmappingTable2[i]);
    // Unsigned wrap-around keeps a small negative difference right: 3 - 5 wraps, yet its square in
    // 32 bits is 4.
    sum += static_cast<int32_t>(d * d);
  }
  return sum;
}

int WorkingBoundary() { return RetouchDebug::s_lEnableProPhotoRGB ? 65535 : 255; }
int WorkingCurveMode() { return RetouchDebug::s_lEnableProPhotoRGB ? C1SPLINE_STRATEGY : CARDINAL_STRATEGY; }

FloatPlane AllocAccumulator(int nWidth, int nHeight, bool bAligned, int& nStride) {
  // For aligned rows a width of 100 becomes 112 floats. Each row is then a multiple of 64 bytes,
  // which also meets aligned_alloc's rule that the size be a multiple of the alignment.
  nStride = bAligned ? (nWidth + 15) / 16 * 16 : nWidth;
  const size_t bytes = static_cast<size_t>(nStride) * static_cast<size_t>(nHeight) * sizeof(float);
  if (bytes == 0) return FloatPlane();
  void* p = bAligned ? std::aligned_alloc(16, bytes) : std::malloc(bytes);
  if (p) std::memset(p, 0, bytes);
  return FloatPlane(static_cast<float*>(p));
}

}  // namespace lightdetail

using namespace lightdetail;

// ---- shared by both versions ----

CLightDetailControlBase::CLightDetailControlBase()
    : CBaseEffect(1, 1), m_pnMaskMapping(new (std::nothrow) int[kTableSize]) {}

CLightDetailControlBase::~CLightDetailControlBase() = default;

bool CLightDetailControlBase::IsNoEffect(const tagToneSetting& setting) const {
  return CLightDetailSetting(setting).IsNoEffect();
}

HRESULT CLightDetailControlBase::m_fnMergeToneAdjusterLumi(CLightDetailData* pLightData) const {
  _ChkPtrRtn_(pLightData);
  // The codes are joined with OR: the sign bit survives, so the result is negative if either call
  // fails, though its value may be a mix of two codes. The strategy is initialised after both
  // adjusters were offered, even if one was refused.
  const HRESULT hr = pLightData->mainAdjuster.AddAdjuster(&pLightData->fillLightAdjuster, 0) |
                     pLightData->mainAdjuster.AddAdjuster(&pLightData->recoveryAdjuster, 1);
  pLightData->mainAdjuster.InitMappingStrategy();
  return hr;
}

int CLightDetailControlBase::GetIndexFromInvFunction(int nValue, const int* pnDistribution, int nCount) const {
  return lightdetail::GetIndexFromInvFunction(nValue, pnDistribution, nCount);
}

int64_t CLightDetailControlBase::m_fnAtLeastSquareFitting(const int* pmappingTable1, const int* pmappingTable2,
                                                           int nFirst, int nLast) const {
  return AtLeastSquareFitting(pmappingTable1, pmappingTable2, nFirst, nLast);
}

// The data is checked by a dynamic cast as well, the setting only by its ID. pLight is set on
// success alone, so callers must look at the code before using it.
HRESULT CLightDetailControlBase::LightDataOf(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData,
                                             const CLightDetailSetting*& pLight, CLightDetailData*& pLightData) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  pLightData = dynamic_cast<CLightDetailData*>(pEffectData);
  if (pSetting->nSettingID != CLightDetailSetting::kSettingID ||
      pEffectData->nSettingID != CLightDetailSetting::kSettingID || !pLightData)
    return E_INVALIDARG;
  pLight = static_cast<const CLightDetailSetting*>(pSetting);
  return S_OK;
}

HRESULT CLightDetailControlBase::OpenMaskCall(const tagPixelBuffer& pixelBufferSrc,
                                              const tagPixelBuffer& pixelBufferMask, float fGradientMax,
                                              float fGradientMin, LuminancePlane& plane) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferMask.pBuffer);
  // Without the analysis there is no divisor for the mask.
  if (fGradientMax == kUnsetMax || fGradientMin == kUnsetMin) return E_INVALIDARG;
  return CreateLuminancePlane(pixelBufferSrc, pixelBufferMask, plane);
}

int CLightDetailControlBase::NeighborSizeOf(const CLightDetailSetting& setting, int nVersionSize) {
  DebugMsg("CLightDetailControl GetNeighborSize fResizeRatio  = %f ", setting.fResizeRatio);
  const int nNeighborSize = NeedsNoBorder(setting.nFillLight, setting.nRecovery) ? 0 : nVersionSize;
  DebugMsg("CLightDetailControl GetNeighborSize nNeighborSize  = %d ", nNeighborSize);
  return nNeighborSize;
}

// The plane copies the mask's size and stride, since GetGradientMask passes one stride to the blur
// for both planes. Depth and boundary come from the source.
HRESULT CLightDetailControlBase::CreateLuminancePlane(const tagPixelBuffer& pixelBufferSrc,
                                                      const tagPixelBuffer& pixelBufferMask, LuminancePlane& blur) {
  blur.buffer = pixelBufferMask;
  blur.buffer.pBuffer = nullptr;
  blur.buffer.pOclMem = nullptr;
  const HRESULT hr = CreatePixelBuffer(blur.buffer.nWidth, blur.buffer.nHeight, blur.buffer.nStride,
                                       pixelBufferSrc.nColorDepth, pixelBufferSrc.nChannelBoundary, blur.buffer);
  if (hr < 0) {
    DebugMsg(
        "[Assert] CreatePixelBuffer( blur.nWidth, blur.nHeight, blur.nStride, pixelBufferSrc.nColorDepth, "
        "blur.nChannelBoundary, blur ) , Error! (No return) hr=%x",
        hr);
    return hr;
  }
  // The owner frees the pixels when the LuminancePlane goes, so buffer.pBuffer must not be used
  // beyond that.
  blur.owner = std::unique_ptr<PIXEL, void (*)(void*)>(blur.buffer.pBuffer, &std::free);
  blur.buffer.nChannelNumber = pixelBufferMask.nChannelNumber;
  return S_OK;
}

// ---- version 3 ----

CLightDetailControl::CLightDetailControl()
    : m_pdLogTable(new (std::nothrow) double[kTableSize]),
      m_pdExpTable(new (std::nothrow) double[kTableSize]),
      m_pdSigmoidTable(new (std::nothrow) double[kTableSize]) {
  double* pLog = m_pdLogTable.get();
  // Entry i holds log(i + 1), so luminance 0 reads 0 and not minus infinity. The mask table and
  // this one are filled together or not at all, and GetGradientMask refuses to run when either is
  // null.
  FillTables(m_pnMaskMapping.get(), pLog != nullptr, [pLog](int i) { pLog[i] = std::log(i + 1.0); });
  // Runs from 1 at entry 0 to 65536 at entry 65535, the same range whose logarithms the log table
  // holds.
  if (m_pdExpTable)
    for (int i = 0; i < kTableSize; ++i) m_pdExpTable[i] = std::exp(i / 65535.0 * std::log(65536.0));
  // A falling curve: about 0.993 at entry 0, 0.5 at 32768 and about 0.007 at the end.
  if (m_pdSigmoidTable)
    for (int i = 0; i < kTableSize; ++i)
      m_pdSigmoidTable[i] = 1 - 1 / (1 + std::exp(-10 * (i / 65536.0 - 0.5)));
}

CLightDetailControl::~CLightDetailControl() = default;

HRESULT CLightDetailControl::GenerateEffectData(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  const CLightDetailSetting* pLight = nullptr;
  CLightDetailData* pLightData = nullptr;
  DebugMsg("[CLightDetailControl] GenerateEffectData start");
  // A setting or data of another kind is refused without a line of its own.
  const HRESULT hrData = LightDataOf(pSetting, pEffectData, pLight, pLightData);
  if (hrData < 0) return hrData;
  const int B = WorkingBoundary(), eMode = WorkingCurveMode();
  const tagLightInfo& info = pLightData->lightInfo;
  // The adjusters' own answers are not examined: one that refuses keeps its
  // previous curve.
  pLightData->mainAdjuster.SetBoundary(B);
  pLightData->fillLightAdjuster.SetBoundary(B);
  pLightData->fillLightAdjuster.SetCurveStrategy(eMode);
  // Boundary and curve strategy are set before the amount. The two adjusters differ in their
  // lowest level: fill light starts from nFnv02, recovery from nFnv00.
  pLightData->fillLightAdjuster.SetFillLight(pLight->nFillLight, TripleLevel(info.nFnv02), TripleLevel(info.nFnv25),
                                             TripleLevel(info.nFnv50), TripleLevel(info.nFnv75),
                                             TripleLevel(info.nFnv100));
  pLightData->recoveryAdjuster.SetBoundary(B);
  pLightData->recoveryAdjuster.SetCurveStrategy(eMode);
  pLightData->recoveryAdjuster.SetRecovery(pLight->nRecovery, TripleLevel(info.nFnv00), TripleLevel(info.nFnv25),
                                           TripleLevel(info.nFnv50), TripleLevel(info.nFnv75),
                                           TripleLevel(info.nFnv100));
  m_fnMergeToneAdjusterLumi(pLightData);
  DebugMsg("[CLightDetailControl] GenerateEffectData end");
  return S_OK;
}

HRESULT CLightDetailControl::GetLuminance(const tagPixelBuffer& pixelBufferSrc,
                                          tagPixelBuffer& pixelBufferLumi) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferLumi.pBuffer);
  _ChkPtrRtn_(m_pnMaskMapping);
  // The smaller of both sizes is used, so neither plane is overrun when they differ.
  const tagVxRECT rect{0, 0, std::min(pixelBufferSrc.nWidth, pixelBufferLumi.nWidth),
                       std::min(pixelBufferSrc.nHeight, pixelBufferLumi.nHeight)};
  PlainLuminanceRegion(pixelBufferSrc.pBuffer, pixelBufferSrc.nStride, pixelBufferLumi.pBuffer,
                       pixelBufferLumi.nStride, rect, pixelBufferSrc.nChannelBoundary, m_pnMaskMapping.get());
  return S_OK;
}

// Each pixel's log luminance is compared with that of its blurs at three radii, and the mask plane
// serves as the blur's target until the real mask replaces it. A pixel at 99 whose blurs all give
// 199 accumulates log(100) - log(200) = -0.693. With a divisor of -1.386 and a boundary of 255
// that is half the range, so the mask table is read at 128.
HRESULT CLightDetailControl::GetGradientMask(const tagPixelBuffer& pixelBufferLumi, int nOriWidth, int nOriHeight,
                                             tagPixelBuffer& pixelBufferMask, float& fGradientMax,
                                             float& fGradientMin, signed char bUseRange) const {
  _ChkPtrRtn_(pixelBufferLumi.pBuffer);
  _ChkPtrRtn_(pixelBufferMask.pBuffer);
  _ChkPtrRtn_(m_pdLogTable);
  _ChkPtrRtn_(m_pnMaskMapping);
  const int nBoundary = pixelBufferLumi.nChannelBoundary;
  float fDivisor = 0;
  // When the range is used, a minimum of 0 or above is refused, before anything is allocated.
  if (!DivisorOf(bUseRange, fGradientMin, nBoundary, fDivisor)) return E_INVALIDARG;
  const int nLongest = std::max(nOriWidth, nOriHeight);
  // The division truncates before the factor: 4000 gives 4000 / 1024 * 3 = 9, hence radii 9, 18
  // and 27. GetNeighborSize is matched to the largest of them, so change both together.
  const int r0 = nLongest < 1024 ? 3 : nLongest / 1024 * 3;
  const int w = pixelBufferLumi.nWidth, h = pixelBufferLumi.nHeight;
  int nAccStride = 0;
  FloatPlane acc = AllocAccumulator(w, h, false, nAccStride);
  if (!acc) return E_FAIL;
  const tagVxRECT rect{0, 0, w, h};
  const double* pLog = m_pdLogTable.get();
  CFastBlurStrategy meanBlur;
  HRESULT hr = S_OK;
  for (int k = 1; k <= 3; ++k) {
    const int nRaduis = k * r0;
    hr = meanBlur.BlurLuminance(pixelBufferLumi.pBuffer, pixelBufferMask.pBuffer, w, h, pixelBufferLumi.nStride,
                                nRaduis, 0);
    if (hr != S_OK) {
      if (hr < 0)
        DebugMsg(
            "[Assert] meanBlur.BlurLuminance( pixelBufferLumi.pBuffer, pixelBufferMask.pBuffer, "
            "pixelBufferLumi.nWidth, pixelBufferLumi.nHeight, pixelBufferLumi.nStride, nRaduis ) , Error! (No "
            "return) hr=%x",
            hr);
      break;
    }
    // The difference is negative where the pixel is darker than its blur, the one case ApplyRegion
    // does not set to t = 0. Adding a third per pass makes the sum a mean.
    AccumulateRegion(pixelBufferLumi.pBuffer, pixelBufferLumi.nStride, pixelBufferMask.pBuffer,
                     pixelBufferMask.nStride, acc.get(), nAccStride, rect, [pLog](float a, PIXEL l, PIXEL b) {
                       return static_cast<float>(a + (pLog[l] - pLog[b]) / 3);
                     });
  }
  // Without bUseRange the caller's range is widened to the values met, so it must hold usable
  // start values; with it the range is left alone.
  if (hr == S_OK)
    ApplyRegion(acc.get(), nAccStride, pixelBufferMask.pBuffer, pixelBufferMask.nStride, rect, nBoundary, fDivisor,
                m_pnMaskMapping.get(), bUseRange ? nullptr : &fGradientMax, bUseRange ? nullptr : &fGradientMin);
  return hr;
}

HRESULT CLightDetailControl::GetLumiGradientMask(const tagPixelBuffer& pixelBufferSrc, const CLightDetailSetting&,
                                                 int nOriWidth, int nOriHeight, tagPixelBuffer& pixelBufferMask,
                                                 float fGradientMax, float fGradientMin) const {
  LuminancePlane plane;
  HRESULT hr = OpenMaskCall(pixelBufferSrc, pixelBufferMask, fGradientMax, fGradientMin, plane);
  if (hr < 0) return hr;
  tagPixelBuffer& blur = plane.buffer;
  // A failed step ends the call: a mask left half made (the blurred
  // luminance) must not be applied.
  hr = GetLuminance(pixelBufferSrc, blur);
  if (hr < 0) {
    DebugMsg("[Assert] GetLuminance(pixelBufferSrc, blur) , Error! (No return) hr=%x", hr);
    return hr;
  }
  // The final 1 makes the given minimum the divisor, so calls with the same light info are scaled
  // alike whatever values their own pixels reach.
  hr = GetGradientMask(blur, nOriWidth, nOriHeight, pixelBufferMask, fGradientMax, fGradientMin, 1);
  if (hr < 0)
    DebugMsg(
        "[Assert] GetGradientMask(blur, nOriWidth, nOriHeight, pixelBufferMask, fGradientMax, fGradientMin, TRUE) , "
        "Error! (No return) hr=%x",
        hr);
  return hr;
}

// Three times the r0 of GetGradientMask, which is its widest radius: 9 below 1024, 27 for 4000.
int CLightDetailControl::GetNeighborSize(const CLightDetailSetting& setting, int nWidth, int nHeight) const {
  const int m = std::max(nWidth, nHeight);
  return NeighborSizeOf(setting, m < 1024 ? 9 : m / 1024 * 9);
}

HRESULT CLightDetailControl::SetLighting(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                         const tagPixelBuffer& pixelBufferMask, CLightDetailData* pLightData) const {
  // The lambda captures by reference, so it may be called only while SetLighting is running.
  return LightWithMask(pixelBufferMask.pBuffer, pLightData, [&] {
    return ApplyToneMappingMask(pixelBufferSrc, pixelBufferDst, pixelBufferMask, pLightData);
  });
}

HRESULT CLightDetailControl::ApplyToneMappingMask(const tagPixelBuffer& pixelBufferSrc,
                                                  tagPixelBuffer& pixelBufferDst,
                                                  const tagPixelBuffer& pixelBufferMask,
                                                  CLightDetailData* pLightData) const {
  _ChkPtrRtn_(pLightData);
  const tagLightInfo& info = pLightData->lightInfo;
  // The gradients go in as minimum, then maximum, the reverse of their order in the mask methods.
  return pLightData->mainAdjuster.ApplyMapping_Luminance(
      pixelBufferSrc, pixelBufferDst, info.nFnv00, info.nFnv02, info.nFnv100, info.fMinGradient, info.fMaxGradient,
      pixelBufferMask, m_pdLogTable.get(), m_pdExpTable.get(), m_pdSigmoidTable.get());
}
