/*
 * Lays noise over an image, weighted by a mask, an amount and the brightness of the channel it
 * lands on. The data object first gets two lookup tables from InitEffectData; GenerateEffectData
 * then allocates a 16-bit texture, fills it with Gaussian noise and reshapes that through one of
 * the tables, so it fails when the tables have not been built. ApplyGrainMask gathers pointers,
 * steps and the amount in one record and passes it to the stripes, where a pixel moves by its
 * signed grain sample. The amount enters only in that last step, which is why tasks and data are
 * compared differently.
 */
#include "retouch/effect/finishing/Grain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/finishing/FinishingSettingFields.h"
#include "retouch/effect/base/MaskSettingList.h"

// ---------------------------------------------------------------------------
// The setting

CGrainSetting::CGrainSetting(const MaskGrainSetting& record, const CSettingInfo& info) {
  eFunctionID = info.eFunctionID;
  eEffectVersion = info.eEffectVersion;
  eContentType = CONTENT_TYPE_PICTURE;
  nSettingID = kSettingID;
  MaskSettingList::AppendKey(*this, record.nMaskType, record.nMaskID);
  TakeRecord(*this, record);
}

CGrainSetting::CGrainSetting(const CGrainSetting* pGrainSetting) {
  eSettingClass = SETTING_CLASS_MASK_ARRAY;
  _ChkPtrLogVoid_(pGrainSetting);
  // A null source leaves just the setting class assigned here: no IDs, values or mask lists are
  // taken over.
  if (!pGrainSetting) return;
  eFunctionID = pGrainSetting->eFunctionID;
  eEffectVersion = pGrainSetting->eEffectVersion;
  eContentType = pGrainSetting->eContentType;
  nSettingID = kSettingID;
  CopyValues(*this, *pGrainSetting);
  m_vecMaskType = pGrainSetting->m_vecMaskType;
  m_vecMaskID = pGrainSetting->m_vecMaskID;
}

CBaseTaskInfo* CGrainSetting::DeepCopy() const { return CopySetting(*this); }

namespace {

// Only a setting of this class is read as one: another class's task has
// other fields where the grain's values would be read.
const CGrainSetting* SameGrainClass(const CGrainSetting& self, const CBaseTaskInfo* pOther) {
  if (!pOther || pOther->eFunctionID != self.eFunctionID || pOther->nSettingID != CGrainSetting::kSettingID)
    return nullptr;
  // The cast checks nothing at run time; the function and setting ID tests above are what make it
  // valid.
  return static_cast<const CGrainSetting*>(pOther);
}

}  // namespace

// The amount takes part in the task comparison: a task compared equal is
// taken to give the cached result, and another amount gives another
// picture. The data comparison below leaves it out, so the texture is
// reused across amounts.
bool CGrainSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const CGrainSetting* p = SameGrainClass(*this, pOther);
  return p && SameValues(*this, *p);
}

bool CGrainSetting::IsEqual(const CBaseEffectSetting* pOther) const {
  const CGrainSetting* p = SameGrainClass(*this, pOther);
  return p && SameValues(*this, *p, true);
}

HRESULT CGrainSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  MaskGrainSetting& record = taskInfo.MaskGrainSetting;
  PutRecord(*this, record);
  // The record holds one mask type and one ID, so entries after the first are not reported. With
  // an empty list the field stays as PutRecord left it.
  if (!m_vecMaskType.empty()) record.nMaskType = m_vecMaskType[0];
  if (!m_vecMaskID.empty()) record.nMaskID = m_vecMaskID[0];
  return S_OK;
}

// ---------------------------------------------------------------------------
// The data

CGrainData::~CGrainData() {
  delete[] pToneWeightTable;
  delete[] pGrainAdjuestTable;
  FreeTexture();
}

// Clearing the pointer makes repeated calls harmless, and there are several: before a new texture,
// after a failed one and in the destructor. Width, height and stride keep their old values, so
// pBuffer alone tells whether a texture exists.
void CGrainData::FreeTexture() {
  std::free(pTexture.pBuffer);
  pTexture.pBuffer = nullptr;
}

// Two power branches meet at the pivot b, where both give b; d blends the curve with the identity
// (0 is all identity, 1 all curve), and the closing power carries b to c. Needs 0 < b < e, c > 0
// and b other than 1, whose logarithm would be a zero divisor.
double GetContrastCurve(double x, double b, double c, double d, double p, double e) {
  const double curve = x < b ? b * std::pow(x / b, p) : e - std::pow((e - x) / (e - b), p) * (e - b);
  const double base = (1 - d) * x + d * curve;
  return std::pow(base, std::log(c) / std::log(b));
}

HRESULT CGrainData::InitEffectData() {
  // Existing tables are kept and merely refilled, so a second call does not leak. Both are later
  // indexed by 16-bit values without a range check, so kTableSize has to cover 0 to 65535.
  if (!pToneWeightTable) pToneWeightTable = new (std::nothrow) double[kTableSize];
  _ChkPtrRtnEx_(pToneWeightTable, E_OUTOFMEMORY);
  if (!pGrainAdjuestTable) pGrainAdjuestTable = new (std::nothrow) double[kTableSize];
  _ChkPtrRtnEx_(pGrainAdjuestTable, E_OUTOFMEMORY);
  for (int v = 0; v < kTableSize; ++v) {
    // The power is taken in single precision.
    const float base = static_cast<float>(2.0 * v / 65535 - 1);
    // The weight is 0 at both ends and close to 1 over the middle: v = 0 gives base -1 and weight
    // 0, v = 16384 gives base about -0.5 and weight about 0.999, v = 3277 gives about 0.65. The
    // even power treats dark and bright alike.
    pToneWeightTable[v] = 1 - std::pow(base, 10.0f);
    // With b equal to c the closing power is 1, and with d = 1 only the curve counts. The exponent
    // 0.65 pulls values toward the middle: 16384 becomes about 20882 and 49152 about 44650, while
    // 0 and 65535 stay.
    pGrainAdjuestTable[v] = GetContrastCurve(v, 32768, 32768, 1, 0.65, 65535);
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// The generator

CGaussianRandomGenerator::CGaussianRandomGenerator(double dMean, double dSigma)
    : m_dMean(dMean), m_dSigma(dSigma), m_state{dMean, dSigma}, m_pState(&m_state) {}

// The result lies in [0, 1) as long as the engine delivers values below 2^48.
double CGaussianRandomGenerator::Uniform() {
  return static_cast<double>(m_engine()) / 281474976710656.0;  // 2^48
}

// The polar method: a point drawn inside the unit circle yields two independent normal values. One
// is returned, the other is kept for the next call, so every second call draws nothing from the
// engine.
double CGaussianRandomGenerator::NextRand() {
  if (!m_pState) return m_dMean;
  NormalState& state = *m_pState;
  if (state.bSaved) {
    state.bSaved = false;
    return state.dSaved * state.dSigma + state.dMean;
  }
  double x, y, r2;
  do {
    x = 2 * Uniform() - 1;
    y = 2 * Uniform() - 1;
    r2 = x * x + y * y;
  } while (r2 > 1 || r2 == 0);
  // The loop has ruled out r2 = 0, which would break both the logarithm and the division. For x =
  // y = 0.5, r2 is 0.5 and f about 1.665, so both values are about 0.833; with mean 0.5 and sigma
  // 1/9 the result is about 0.593.
  const double f = std::sqrt(-2 * std::log(r2) / r2);
  // Stored before scaling, since the branch above applies sigma and mean when it hands the value
  // out.
  state.dSaved = x * f;
  state.bSaved = true;
  return y * f * state.dSigma + state.dMean;
}

// ---------------------------------------------------------------------------
// The effect

HRESULT CGrain::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData, int nWidth,
                                   int nHeight, float fScale) const {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  auto* pGrainSetting = dynamic_cast<CGrainSetting*>(pSetting);
  auto* pGrainData = dynamic_cast<CGrainData*>(pEffectData);
  // Another class's data has no texture or tables to fill.
  if (!pGrainSetting || !pGrainData) return E_INVALIDARG;
  // The old texture goes before the new size is known, so each failure below leaves pBuffer null
  // and no old pixels under new dimensions.
  pGrainData->FreeTexture();
  pGrainData->fTextureScale = 0.7f;
  tagBufferData& texture = pGrainData->pTexture;
  // The products in single precision, the sum truncated toward zero.
  const float fWidth = static_cast<float>(nWidth) * pGrainData->fTextureScale * fScale;
  const float fHeight = static_cast<float>(nHeight) * pGrainData->fTextureScale * fScale;
  // Adding 0.5 rounds to the nearest size: 1000 x 500 at fScale 1 gives 700 x 350, but a width of
  // 1 at fScale 0.7 gives 0.49, hence 0, and is refused below.
  texture.nWidth = static_cast<int>(fWidth + 0.5);
  texture.nHeight = static_cast<int>(fHeight + 0.5);
  // The stride is in bytes, two per sample without padding; the row loops add it to a byte pointer
  // before casting.
  texture.nStride = 2 * texture.nWidth;
  texture.nColorDepth = 16;
  texture.nChannelBoundary = 65535;
  texture.ePixelFormat = PIXEL_GRAY16;
  texture.eColorSpace = MASK_SPACE;
  // An empty texture would leave every tile's resampling nothing to scale
  // from; a negative side would wrap the byte count.
  if (texture.nWidth <= 0 || texture.nHeight <= 0) return E_INVALIDARG;
  texture.pBuffer = static_cast<BYTE*>(
      std::malloc(static_cast<size_t>(texture.nStride) * static_cast<size_t>(texture.nHeight)));
  _ChkPtrRtnEx_(pGrainData->pTexture.pBuffer, E_OUTOFMEMORY);
  const HRESULT hr = m_fnComputeGrain(*pGrainSetting, *pGrainData);
  // A texture that was filled but not reshaped must not pass for a finished one.
  if (hr < 0) pGrainData->FreeTexture();
  return hr;
}

HRESULT CGrain::m_fnComputeGrain(const CGrainSetting& setting, CGrainData& grainData) const {
  _ChkPtrRtn_(grainData.pTexture.pBuffer);
  std::unique_ptr<CGaussianRandomGenerator> noise(new (std::nothrow) CGaussianRandomGenerator(0.5, 1.0 / 9));
  _ChkPtrRtnEx_(noise, E_OUTOFMEMORY);
  const tagBufferData& texture = grainData.pTexture;
  for (int y = 0; y < texture.nHeight; ++y) {
    auto* row = reinterpret_cast<unsigned short*>(texture.pBuffer + static_cast<size_t>(y) * texture.nStride);
    for (int x = 0; x < texture.nWidth; ++x) {
      double r;
      // Out-of-range draws are repeated, not clamped, as clamping would pile samples up at black
      // and white. The limits lie 4.5 sigma from the mean, so repeats are rare.
      do r = noise->NextRand();
      while (r < 0 || r > 1);
      row[x] = static_cast<unsigned short>(65535 * r);
    }
  }
  noise.reset();
  return m_fnAdjustGrain(setting, grainData);
}

// Works in place, so a second pass over the same texture would flatten the noise again. The
// setting is not read: the texture depends on size and noise alone.
HRESULT CGrain::m_fnAdjustGrain(const CGrainSetting&, CGrainData& grainData) const {
  _ChkPtrRtn_(grainData.pTexture.pBuffer);
  _ChkPtrRtn_(grainData.pGrainAdjuestTable);
  const tagBufferData& texture = grainData.pTexture;
  for (int y = 0; y < texture.nHeight; ++y) {
    auto* row = reinterpret_cast<unsigned short*>(texture.pBuffer + static_cast<size_t>(y) * texture.nStride);
    for (int x = 0; x < texture.nWidth; ++x)
      row[x] = static_cast<unsigned short>(grainData.pGrainAdjuestTable[row[x]]);
  }
  return S_OK;
}

namespace {

// Assembles a little-endian value byte by byte, which needs no alignment: the bytes 34 12 (hex)
// give 0x1234, and a single byte gives itself.
unsigned ReadValue(const BYTE* p, int nBytes) {
  unsigned v = 0;
  for (int i = nBytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// The grain samples come from bufGrain, not from the texture inside grainData, which supplies just
// the tone table here.
HRESULT CGrain::ApplyGrainMask(const tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut,
                               const tagBufferData& bufBrushMask, const tagBufferData& bufGrain, float fRatio,
                               const CGrainSetting& setting, const CGrainData& grainData, tagROI grainROI) const {
  const tagPixelBuffer& pixelBufferSrc = pixelBufferIn;
  tagPixelBuffer& pixelBufferDst = pixelBufferOut;
  const tagBufferData& effectMask = bufBrushMask;
  const tagBufferData& pBufGrain = bufGrain;
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(effectMask.pBuffer);
  _ChkPtrRtn_(grainData.pToneWeightTable);
  _ChkPtrRtn_(pBufGrain.pBuffer);
  GrainParam param;
  // A format without a pixel size would leave the mask and grain steps
  // unknown: its failure ends the call.
  HRESULT hr = GetBytePerPixel(effectMask.ePixelFormat, param.nMaskBytePerPixel);
  if (hr < 0) return hr;
  hr = GetBytePerPixel(bufGrain.ePixelFormat, param.nGrainBytePerPixel);
  if (hr < 0) return hr;
  // The record borrows these buffers and lives on this stack frame, so no stripe may still be
  // running once the call returns.
  param.pMask = effectMask.pBuffer;
  param.nMaskStride = effectMask.nStride;
  param.nMaskBoundary = effectMask.nChannelBoundary;
  param.nGrainStride = bufGrain.nStride;
  param.nGrainBoundary = bufGrain.nChannelBoundary;
  param.pToneWeightTable = grainData.pToneWeightTable;
  // Reduced-scale renders get weaker grain.
  param.dAmount = setting.dAmount / 100 * (fRatio != 1.0f ? 0.65 : 1.0);
  // Only the grain is shifted by the region; the mask is read from its own first sample. With
  // nLeft 10, nTop 2, two bytes per sample and a stride of 1400 the offset is 2820 bytes.
  param.pGrain = bufGrain.pBuffer + static_cast<ptrdiff_t>(grainROI.nLeft) * param.nGrainBytePerPixel +
                 static_cast<ptrdiff_t>(grainROI.nTop) * bufGrain.nStride;
  // The mask value is divided by its boundary: 0 would make every weight
  // infinite or not a number.
  if (param.nMaskBoundary <= 0) return E_INVALIDARG;
  // The grain stripes are rows; the pixels do not depend on the split.
  return RunStripes(this, &CGrain::ApplyGrainMask_Accelerator_ROIProc, pixelBufferIn, pixelBufferOut,
                    static_cast<const GrainParam*>(&param), false);
}

HRESULT CGrain::ApplyGrainMask_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const GrainParam* pParam,
                                                   const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                                   int nDstStride, int nSrcStep, int nDstStep) const {
  const PIXEL* pixelBufferSrc = pSrc;
  PIXEL* pixelBufferDst = pDst;
  _ChkPtrRtn_(pixelBufferSrc);
  _ChkPtrRtn_(pixelBufferDst);
  // The record holds the mask and grain pointers checked next.
  _ChkPtrRtn_(pParam);
  const BYTE* bufMask = pParam->pMask;
  const BYTE* bufGrain = pParam->pGrain;
  const double* pToneWeightTable = pParam->pToneWeightTable;
  _ChkPtrRtn_(bufMask);
  _ChkPtrRtn_(bufGrain);
  _ChkPtrRtn_(pToneWeightTable);
  if (IsEmptyVxRect(rcSrc)) return S_OK;
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [&](int r, int c, const PIXEL* s, PIXEL* d) {
                              const int n = static_cast<int>(ReadValue(bufGrain + static_cast<ptrdiff_t>(r) *
                                                                                      pParam->nGrainStride +
                                                                           static_cast<ptrdiff_t>(c) *
                                                                               pParam->nGrainBytePerPixel,
                                                                       pParam->nGrainBytePerPixel)) -
                                            32768;
                              // Neutral grain changes nothing, yet the channels must still be
                              // copied because the output can be another buffer.
                              if (n == 0) {
                                d[0] = s[0], d[1] = s[1], d[2] = s[2];
                                return;
                              }
                              const unsigned m = ReadValue(
                                  bufMask + static_cast<ptrdiff_t>(r) * pParam->nMaskStride +
                                      static_cast<ptrdiff_t>(c) * pParam->nMaskBytePerPixel,
                                  pParam->nMaskBytePerPixel);
                              // Mask 51 of 255 at an amount of 0.5 gives t = 0.1. A channel at
                              // 16384 under a grain sample of +1000 then rises by about 99.9 and
                              // is stored as 16483.
                              const double t = static_cast<double>(m) / pParam->nMaskBoundary * pParam->dAmount;
                              for (int ch = 0; ch < 3; ++ch) {
                                const PIXEL v = s[ch];
                                // The three channels share one grain sample, but each takes the
                                // tone weight of its own value; a channel at 0 or 65535 has weight
                                // 0 and stays put.
                                const double out = std::trunc(v + pToneWeightTable[v] * t * n);
                                // The clamp has to precede the cast: 60000 with n = 30000 and t =
                                // 1 reaches about 85280, which does not fit 16 bits.
                                d[ch] = static_cast<PIXEL>(out < 0 ? 0 : out > 65535 ? 65535 : out);
                              }
                            });
}
