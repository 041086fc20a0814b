/*
 * Builds a tile's light mask from local contrast and applies it through tone curves.
 * GenerateEffectData comes first: it turns the setting and the image analysis into adjusters and
 * saturation tables kept in the effect data. For each tile, GetLumiGradientMask then extracts
 * luminance, compares it in the logarithm with three blurs of growing radius, and scales the sum
 * into the mask, which SetLighting uses with that same effect data. The pixel steps have a plain
 * and an SSE4 routine, each run either in column stripes or once over the whole region. The lookup
 * tables are filled in the constructor and only read by the pixel routines, so stripes can share
 * them.
 */
#include "retouch/effect/detail/LightDetailControl4.h"

#include <cstring>
#include <new>

#include "../LightDetailCommon.h"
#include "LightDetail4Jobs.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"

// Allocation does not throw: a table that could not be had stays null, and the constructor has no
// way to report it. Methods that need a table therefore test its pointer first and return an
// error.
CLightDetailControl4::CLightDetailControl4()
    : m_pfLogTable(new (std::nothrow) float[lightdetail::kTableSize]),
      m_pnMappingTable(new (std::nothrow) int[lightdetail::kTableSize]) {
  float* pLog = m_pfLogTable.get();
  // Entry i holds log(i + 1), so black gives log 1 = 0 instead of minus infinity, and entry 255
  // gives log 256, about 5.55. The flag tells FillTables whether there is a log table, because the
  // lambda writes through pLog without a test.
  lightdetail::FillTables(m_pnMaskMapping.get(), pLog != nullptr,
                          [pLog](int i) { pLog[i] = static_cast<float>(std::log(i + 1.0)); });
}

CLightDetailControl4::~CLightDetailControl4() = default;

// ---- effect data ----

HRESULT CLightDetailControl4::GenerateEffectData(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  const CLightDetailSetting* pLight = nullptr;
  CLightDetailData* pLightData = nullptr;
  DebugMsg("[CLightDetailControl] GenerateEffectData start");
  // A setting or data of another kind is refused without a line of its own.
  const HRESULT hrData = LightDataOf(pSetting, pEffectData, pLight, pLightData);
  // Leaving here keeps the adjusters in the effect data as they were, since the first of them is
  // set further down.
  if (hrData < 0) return hrData;
  const int B = lightdetail::WorkingBoundary(), eMode = lightdetail::WorkingCurveMode();
  const tagLightInfo& info = pLightData->lightInfo;
  CLightDetailData& d = *pLightData;
  d.mainAdjuster.SetBoundary(B);
  d.mainAdjuster.SetMinMaxBoundary(0, B, 0, B);
  // The version-4 analysis writes one value to all three channels.
  d.fillLightAdjuster.SetBoundary(B);
  d.fillLightAdjuster.SetCurveStrategy(eMode);
  d.fillLightAdjuster.SetFillLight(pLight->nFillLight, info.nFnv00[0], info.nFnv100[0], info.HistogramGrey8BitCU,
                                   HISTOGRAM_SIZE, info.valleys);
  d.recoveryAdjuster.SetBoundary(B);
  d.recoveryAdjuster.SetCurveStrategy(eMode);
  d.recoveryAdjuster.SetRecovery(pLight->nRecovery, info.nFnv00[0], info.nFnv100[0], info.HistogramGrey8BitCU,
                                 HISTOGRAM_SIZE, info.valleys);
  // The saturation curves depend on B and not on the slider values, so one build serves later
  // calls on the same data object. The flag is set last: a return for the null table leaves it at
  // 0, and the next call tries again.
  if (!d.bTablesBuilt) {
    _ChkPtrRtn_(m_pnMappingTable);
    // The pivots follow the working boundary; the curves stay on 0 .. 65535.
    const auto at = [B](double f) { return static_cast<int>(f * B + 0.5); };
    // The middle pivot lies at (0.8 B, 0.2 B). With B = 65535 that is (52428, 13107), well below
    // the diagonal, so middle values are pulled down while 0 and B stay fixed. The added 0.5
    // rounds to nearest before the cast cuts off the fraction.
    const int mapX[3] = {0, static_cast<int>(0.3 * B + 0.5 * B + 0.5), B};
    const int mapY[3] = {0, static_cast<int>(-0.3 * B + 0.5 * B + 0.5), B};
    // These pivots form an S around the midpoint: a quarter of B maps to a tenth, a half stays a
    // half, and three quarters map to nine tenths.
    const int weightX[5] = {0, at(0.25), at(0.5), at(0.75), B};
    const int weightY[5] = {0, at(0.1), at(0.5), at(0.9), B};
    int n = 0;
    d.satMappingCurve.SetCurveStrategy(CARDINAL_STRATEGY);
    d.satMappingCurve.SetBoundary(65535);
    d.satMappingCurve.SetPivotPoint(mapX, mapY, 3);
    // Both curves are written to the same scratch table. The mapping curve must be handed to
    // mainAdjuster before the second GetMappingTable call replaces it with the weighting curve.
    d.satMappingCurve.GetMappingTable(m_pnMappingTable.get(), n);
    d.mainAdjuster.SetSatMappingTable(m_pnMappingTable.get(), n + 1);
    d.satWeightingCurve.SetCurveStrategy(CARDINAL_STRATEGY);
    d.satWeightingCurve.SetBoundary(65535);
    d.satWeightingCurve.SetPivotPoint(weightX, weightY, 5);
    d.satWeightingCurve.GetMappingTable(m_pnMappingTable.get(), n);
    d.mainAdjuster.SetSatWeightingTable(m_pnMappingTable.get(), n + 1);
    d.bTablesBuilt = 1;
  }
  // Runs on each successful call, even when the saturation tables are reused, and must follow the
  // fill light and recovery settings above so that it sees their new values.
  m_fnMergeToneAdjusterLumi(pLightData);
  DebugMsg("[CLightDetailControl] GenerateEffectData end");
  return S_OK;
}

// Copies the scratch table, which after a build in GenerateEffectData holds the weighting curve,
// the last one written. The caller's buffer must have room for kTableSize entries; nCount is
// output only and is not read as a capacity.
HRESULT CLightDetailControl4::GetMappingTable(int* pnMappingTable, int& nCount) const {
  _ChkPtrRtn_(pnMappingTable);
  _ChkPtrRtn_(m_pnMappingTable);
  std::memcpy(pnMappingTable, m_pnMappingTable.get(), lightdetail::kTableSize * sizeof(int));
  nCount = lightdetail::kTableSize;
  return S_OK;
}

// ---- luminance ----

HRESULT CLightDetailControl4::GetLuminance_Accelerator_ROIProc(const PIXEL* pSrcBuffer, PIXEL* pDstBuffer,
                                                               const LumiParam& param, const tagVxRECT& rect) const {
  _ChkPtrRtn_(pSrcBuffer);
  _ChkPtrRtn_(pDstBuffer);
  _ChkPtrRtn_(m_pnMaskMapping);
  // The rectangle limits the work to one stripe, or spans the whole region in block form. Each
  // plane is stepped with its own stride, so their row paddings may differ.
  lightdetail::PlainLuminanceRegion(pSrcBuffer, param.nSrcStride, pDstBuffer, param.nLumiStride, rect, param.nBoundary,
                                    m_pnMaskMapping.get());
  return S_OK;
}

// Common body of the four public luminance methods, which differ only in the routine and the form
// they ask for. A stripe job keeps just the address of param, so param has to live until RunLight
// returns.
HRESULT CLightDetailControl4::Luminance(const tagPixelBuffer& src, tagPixelBuffer& lumi, bool bSSE41,
                                        Form form) const {
  _ChkPtrRtn_(src.pBuffer);
  _ChkPtrRtn_(lumi.pBuffer);
  _ChkPtrRtn_(m_pnMaskMapping);
  const LumiParam param{src.nStride, lumi.nStride, src.nChannelBoundary};
  const auto fnRoutine = bSSE41 ? &CLightDetailControl4::GetLuminance_SSE4_Accelerator_ROIProc
                                : &CLightDetailControl4::GetLuminance_Accelerator_ROIProc;
  // The region is the overlap of both planes: a source 100 wide with a luminance plane 96 wide
  // gives 96 columns, so neither buffer is overrun.
  return lightdetail::RunLight<PIXEL, PIXEL, LumiParam>(
      this, fnRoutine, src.pBuffer, lumi.pBuffer, std::min(src.nWidth, lumi.nWidth),
      std::min(src.nHeight, lumi.nHeight), param, form == Form::kStripes);
}

HRESULT CLightDetailControl4::GetLuminance_Block(const tagPixelBuffer& pixelBufferSrc,
                                                 tagPixelBuffer& pixelBufferLumi) const {
  return Luminance(pixelBufferSrc, pixelBufferLumi, false, Form::kBlock);
}

HRESULT CLightDetailControl4::GetLuminance_Accelerator(const tagPixelBuffer& pixelBufferSrc,
                                                       tagPixelBuffer& pixelBufferLumi) const {
  return Luminance(pixelBufferSrc, pixelBufferLumi, false, Form::kStripes);
}

HRESULT CLightDetailControl4::GetLuminance_SSE4_Block(const tagPixelBuffer& pixelBufferSrc,
                                                      tagPixelBuffer& pixelBufferLumi) const {
  return Luminance(pixelBufferSrc, pixelBufferLumi, true, Form::kBlock);
}

HRESULT CLightDetailControl4::GetLuminance_SSE4_Accelerator(const tagPixelBuffer& pixelBufferSrc,
                                                            tagPixelBuffer& pixelBufferLumi) const {
  return Luminance(pixelBufferSrc, pixelBufferLumi, true, Form::kStripes);
}

// ---- gradient mask ----

int CLightDetailControl4::GetGradientRadiusSize(int nOriWidth, int nOriHeight, float fResizeRatio,
                                                int nPass) const {
  // The long side is first taken back to the size before resizing, so fResizeRatio must be above
  // zero. Example: 4096 x 3072 at ratio 0.5 gives 8192 / 1024 = 8, then 8 * 0.5 * 2 = 8, hence
  // radii 8, 16 and 24 for passes 1 to 3.
  float s = std::max(nOriHeight / fResizeRatio, nOriWidth / fResizeRatio) * 0.0009765625f;
  // The lower limit of 0.5 takes over for small pictures: 400 x 300 at ratio 1 gives 0.39, raised
  // to 0.5, so the radii are 1, 2 and 3.
  s = std::max(0.5f, s) * fResizeRatio * 2;
  // The radius is at least 1 even for a tiny ratio, and is rounded to nearest.
  return static_cast<int>(std::max(1.0f, nPass * s) + 0.5f);
}

HRESULT CLightDetailControl4::ApplyUnitMaskWeight_Accelerator_ROIProc(const PIXEL* pLumi, float* pMaskFloat,
                                                                      const WeightParam& param,
                                                                      const tagVxRECT& rect) const {
  _ChkPtrRtn_(pLumi);
  _ChkPtrRtn_(param.pBlur);
  _ChkPtrRtn_(pMaskFloat);
  _ChkPtrRtn_(m_pfLogTable);
  const float* pLog = m_pfLogTable.get();
  // Each pass adds a third of log(l + 1) - log(b + 1), so three passes sum to the mean log ratio
  // of pixel to surroundings. Luminance 199 over a blur of 99 adds 0.693 / 3 = 0.231; a pixel
  // equal to its blur adds nothing, and a darker one adds a negative amount.
  lightdetail::AccumulateRegion(pLumi, param.nLumiStride, param.pBlur, param.nBlurStride, pMaskFloat, param.nAccStride,
                                rect, [pLog](float a, PIXEL l, PIXEL b) { return a + (pLog[l] - pLog[b]) / 3.0f; });
  return S_OK;
}

HRESULT CLightDetailControl4::ApplyUnitGradientMask_Accelerator_ROIProc(const float* pMaskFloat, PIXEL* pMask,
                                                                        const ApplyParam& param,
                                                                        const tagVxRECT& rect) const {
  // This step overwrites the mask buffer, which until then holds the last blur, so it may only run
  // once the third accumulation is complete.
  _ChkPtrRtn_(pMaskFloat);
  _ChkPtrRtn_(pMask);
  _ChkPtrRtn_(m_pnMaskMapping);
  lightdetail::ApplyRegion(pMaskFloat, param.nAccStride, pMask, param.nMaskStride, rect, param.nBoundary, param.fMin,
                           m_pnMaskMapping.get());
  return S_OK;
}

HRESULT CLightDetailControl4::m_fnGetGradientMaskAPPLY(tagPixelBuffer& pixelBufferMask, const float* pMaskWeighting,
                                                       int nWidth, int nHeight, int nStride, int nBoundary,
                                                       float fMax, float fMin, float fBoundary,
                                                       signed char bUseRange) const {
  _ChkPtrRtn_(pMaskWeighting);
  _ChkPtrRtn_(pixelBufferMask.pBuffer);
  // Without a given range the limits are plus and minus log(fBoundary), about 11.09 for 65535,
  // close to the largest log ratio that two pixels can have.
  const float fLog = std::log(fBoundary);
  const ApplyParam param{nStride, pixelBufferMask.nStride, nBoundary, bUseRange ? fMax : fLog,
                         bUseRange ? fMin : -fLog};
  // The divisor must be strictly negative. Written as a negation, the test also refuses NaN, and
  // it refuses the zero that a boundary of 1 would give.
  if (!(param.fMin < 0)) return E_INVALIDARG;
  return lightdetail::RunLight<float, PIXEL, ApplyParam>(
      this, &CLightDetailControl4::ApplyUnitGradientMask_Accelerator_ROIProc, pMaskWeighting, pixelBufferMask.pBuffer,
      nWidth, nHeight, param, true);
}

// Common body of the four gradient mask methods. The mask buffer has two roles: it receives the
// blurred luminance in each pass and the finished mask at the end, which saves a further plane but
// makes the order of steps binding.
HRESULT CLightDetailControl4::GradientMask(const tagPixelBuffer& lumi, float fResizeRatio, int nOriWidth,
                                           int nOriHeight, tagPixelBuffer& mask, float& fGradientMax,
                                           float& fGradientMin, signed char bUseRange, bool bSSE41,
                                           Form form) const {
  _ChkPtrRtn_(lumi.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  _ChkPtrRtn_(m_pfLogTable);
  _ChkPtrRtn_(m_pnMaskMapping);
  const int nBoundary = lumi.nChannelBoundary;
  float fDivisor = 0;
  // The divisor is tested before anything is allocated or blurred, so a bad range leaves the mask
  // buffer untouched.
  if (!lightdetail::DivisorOf(bUseRange, fGradientMin, nBoundary, fDivisor)) return E_INVALIDARG;
  DebugMsg("CLightDetailControl GetGradientMask nOriWidth, nOriHeight  = (%d, %d)", nOriWidth, nOriHeight);
  const int w = lumi.nWidth, h = lumi.nHeight;
  DebugMsg("CLightDetailControl GetGradientMask Block nWidth, nHeight  = (%d, %d)", w, h);
  int nAccStride = 0;
  // The sums rely on this plane starting at zero, because the first pass already adds to the old
  // value.
  lightdetail::FloatPlane acc = lightdetail::AllocAccumulator(w, h, bSSE41, nAccStride);
  if (!acc) return E_FAIL;
  const bool bStripes = form == Form::kStripes;
  // The blur input of the weighting step is the mask buffer itself. One record serves the three
  // passes, since only the contents of that buffer change between them.
  const WeightParam weight{lumi.nStride, mask.pBuffer, mask.nStride, nAccStride};
  const auto fnWeight = bSSE41 ? &CLightDetailControl4::ApplyUnitMaskWeight_SSE4_Accelerator_ROIProc
                               : &CLightDetailControl4::ApplyUnitMaskWeight_Accelerator_ROIProc;
  CFastBlurStrategy meanBlur;
  HRESULT hr = S_OK;
  // The factor of one third in the weighting routines belongs to this count of three; changing one
  // without the other would rescale the mask. Within a pass the blur must be finished before the
  // stripes read it.
  for (int k = 1; k <= 3; ++k) {
    const int nRadius = GetGradientRadiusSize(nOriWidth, nOriHeight, fResizeRatio, k);
    DebugMsg(bSSE41 ? "CLightDetailControl GetGradientMask_SSE4 radius size = %d"
                    : "CLightDetailControl GetGradientMask radius size = %d",
             nRadius);
    hr = bSSE41 ? meanBlur.BlurLuminance_SSE4(lumi.pBuffer, mask.pBuffer, w, h, lumi.nStride, nRadius, 0)
                : meanBlur.BlurLuminance(lumi.pBuffer, mask.pBuffer, w, h, lumi.nStride, nRadius, 0);
    // After a failure the mask holds a blur or part of one, so the loop ends, the final scaling is
    // skipped and the error goes to the caller.
    if (hr < 0) {
      DebugMsg(
          "[Assert] meanBlur.BlurLuminance( pixelBufferLumi.pBuffer, pixelBufferMask.pBuffer, "
          "pixelBufferLumi.nWidth, pixelBufferLumi.nHeight, pixelBufferLumi.nStride, nRaduis ) , Error! (No "
          "return) hr=%x",
          hr);
      break;
    }
    hr = lightdetail::RunLight<PIXEL, float, WeightParam>(this, fnWeight, lumi.pBuffer, acc.get(), w, h, weight,
                                                          bStripes);
    if (hr < 0) break;
  }
  if (hr >= 0) {
    // The striped form works out the divisor again from the range or the boundary, while the block
    // form uses fDivisor. When bUseRange is 0, only the block form hands ApplyRegion the addresses
    // of fGradientMax and fGradientMin; the striped form leaves both values unchanged.
    if (bStripes)
      hr = m_fnGetGradientMaskAPPLY(mask, acc.get(), w, h, nAccStride, nBoundary, fGradientMax, fGradientMin,
                                    static_cast<float>(nBoundary), bUseRange);
    else
      lightdetail::ApplyRegion(acc.get(), nAccStride, mask.pBuffer, mask.nStride, tagVxRECT{0, 0, w, h}, nBoundary,
                               fDivisor, m_pnMaskMapping.get(), bUseRange ? nullptr : &fGradientMax,
                               bUseRange ? nullptr : &fGradientMin);
  }
  return hr;
}

HRESULT CLightDetailControl4::GetGradientMask_Block(const tagPixelBuffer& pixelBufferLumi, float fResizeRatio,
                                                    int nOriWidth, int nOriHeight, tagPixelBuffer& pixelBufferMask,
                                                    float& fGradientMax, float& fGradientMin,
                                                    signed char bUseRange) const {
  return GradientMask(pixelBufferLumi, fResizeRatio, nOriWidth, nOriHeight, pixelBufferMask, fGradientMax,
                      fGradientMin, bUseRange, false, Form::kBlock);
}

HRESULT CLightDetailControl4::GetGradientMask_Accelerator(const tagPixelBuffer& pixelBufferLumi, float fResizeRatio,
                                                          int nOriWidth, int nOriHeight,
                                                          tagPixelBuffer& pixelBufferMask, float& fGradientMax,
                                                          float& fGradientMin, signed char bUseRange) const {
  return GradientMask(pixelBufferLumi, fResizeRatio, nOriWidth, nOriHeight, pixelBufferMask, fGradientMax,
                      fGradientMin, bUseRange, false, Form::kStripes);
}

HRESULT CLightDetailControl4::GetGradientMask_SSE4_Block(const tagPixelBuffer& pixelBufferLumi, float fResizeRatio,
                                                         int nOriWidth, int nOriHeight,
                                                         tagPixelBuffer& pixelBufferMask, float& fGradientMax,
                                                         float& fGradientMin, signed char bUseRange) const {
  return GradientMask(pixelBufferLumi, fResizeRatio, nOriWidth, nOriHeight, pixelBufferMask, fGradientMax,
                      fGradientMin, bUseRange, true, Form::kBlock);
}

HRESULT CLightDetailControl4::GetGradientMask_SSE4_Accelerator(const tagPixelBuffer& pixelBufferLumi,
                                                               float fResizeRatio, int nOriWidth, int nOriHeight,
                                                               tagPixelBuffer& pixelBufferMask, float& fGradientMax,
                                                               float& fGradientMin, signed char bUseRange) const {
  return GradientMask(pixelBufferLumi, fResizeRatio, nOriWidth, nOriHeight, pixelBufferMask, fGradientMax,
                      fGradientMin, bUseRange, true, Form::kStripes);
}

// ---- per tile ----

HRESULT CLightDetailControl4::GetLumiGradientMask(const tagPixelBuffer& pixelBufferSrc,
                                                  const CLightDetailSetting& lightSetting, int nOriWidth,
                                                  int nOriHeight, tagPixelBuffer& pixelBufferMask,
                                                  float fGradientMax, float fGradientMin) const {
  // The plane holds the tile's luminance and blur refers into it, so it must stay in scope until
  // both steps have ended.
  LuminancePlane plane;
  const HRESULT hr = OpenMaskCall(pixelBufferSrc, pixelBufferMask, fGradientMax, fGradientMin, plane);
  if (hr < 0) return hr;
  tagPixelBuffer& blur = plane.buffer;
  const bool bSSE41 = RetouchModuleInfo::UseSSE41();
  // Used for log text only: the first index is the SSE4.1 flag and the second the striped form, so
  // true and stripes give "_SSE4_Accelerator".
  const char* pszForm[2][2] = {{"_Block", "_Accelerator"}, {"_SSE4_Block", "_SSE4_Accelerator"}};
  // A failed step ends the call: a half-made mask (the blurred luminance)
  // must not be applied.
  const auto masks = [&](Form form) {
    const char* pszName = pszForm[bSSE41][form == Form::kStripes];
    // Despite its name, blur receives the unblurred luminance here; the blurred versions go to
    // pixelBufferMask.
    HRESULT hrStep = Luminance(pixelBufferSrc, blur, bSSE41, form);
    if (hrStep < 0) {
      DebugMsg("[Assert] GetLuminance%s(pixelBufferSrc, blur) , Error! (No return) hr=%x", pszName, hrStep);
      return hrStep;
    }
    // The 1 selects the range passed in, so tiles given the same fGradientMin are scaled alike. A
    // range taken from each tile would show as steps in brightness at tile borders.
    hrStep = GradientMask(blur, lightSetting.fResizeRatio, nOriWidth, nOriHeight, pixelBufferMask, fGradientMax,
                          fGradientMin, 1, bSSE41, form);
    if (hrStep < 0)
      DebugMsg(
          "[Assert] GetGradientMask%s(blur, lightSetting.fResizeRatio, nOriWidth, nOriHeight, pixelBufferMask, "
          "fGradientMax, fGradientMin, TRUE) , Error! (No return) hr=%x",
          pszName, hrStep);
    return hrStep;
  };
  // Each form does both steps again from the source, so neither depends on planes left by the
  // other.
  return RunStripesOrInline([&] { return masks(Form::kStripes); }, [&] { return masks(Form::kBlock); });
}

int CLightDetailControl4::GetNeighborSize(const CLightDetailSetting& setting, int nWidth, int nHeight) const {
  // Pass 3 has the largest radius, so a margin made for it also covers passes 1 and 2: 24 for
  // radii 8, 16 and 24. The width and height must be the picture size given to
  // GetLumiGradientMask, or the margin will not match the blur.
  return NeighborSizeOf(setting, GetGradientRadiusSize(nWidth, nHeight, setting.fResizeRatio, 3));
}

// ---- applying ----

HRESULT CLightDetailControl4::SetLighting(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                          const tagPixelBuffer& pixelBufferMask, CLightDetailData* pLightData) const {
  // The tone mapping is passed as a callable that refers to the arguments of this call, so it may
  // run only while SetLighting is active.
  return LightWithMask(pixelBufferMask.pBuffer, pLightData, [&] {
    return ApplyToneMappingMask(pixelBufferSrc, pixelBufferDst, pixelBufferMask, pLightData);
  });
}

HRESULT CLightDetailControl4::ApplyToneMappingMask(const tagPixelBuffer& pixelBufferSrc,
                                                   tagPixelBuffer& pixelBufferDst,
                                                   const tagPixelBuffer& pixelBufferMask,
                                                   CLightDetailData* pLightData) const {
  _ChkPtrRtn_(pLightData);
  // The minimum comes first here, whereas the mask methods take the maximum first, so the two are
  // easily swapped. The range has to be the one the mask was made with, because the mask values
  // were scaled by its minimum.
  return pLightData->mainAdjuster.ApplyMapping(pixelBufferSrc, pixelBufferDst, pLightData->lightInfo.fMinGradient,
                                               pLightData->lightInfo.fMaxGradient, pixelBufferMask);
}
