/*
 * Shifts colour temperature and tint inside masks, with one setting and one 3x3 matrix for each
 * mask. The setting list class carries the settings to and from the flat task record. Run checks
 * the input, takes gamma tables where needed, builds the matrices and passes one parameter block
 * to a pixel routine. ProPhoto input is adjusted on its stored values; other input is decoded to
 * linear light, adjusted and encoded again. The gamma tables are shared between calls on one
 * effect, so they sit behind a lock and are handed out as shared pointers.
 */
#include "retouch/effect/masks/MaskWhiteBalanceAdjuster.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "retouch/effect/colour/ColorTemperature4.h"
#include "retouch/effect/colour/WhiteBalanceSetting.h"
#include "retouch/effect/masks/MaskPixel.h"
#include "retouch/effect/base/MaskSettingList.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/RGBColorContext.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/masks/MasksSettingFields.h"

// --- The setting lists -------------------------------------------------------

CMaskWBSettingArray::CMaskWBSettingArray() {
  eFunctionID = FUNCTION_SET_WB_MASK;
  nSettingID = kSettingID;
}

CMaskWBSettingArray::CMaskWBSettingArray(const tagMaskWBSettingArray& record) : CMaskWBSettingArray() {
  MaskSettingList::Read(*this, vecWBMaskSetting, record.wbSettingArray, record.nMaskType, record.nMaskID,
                          record.nCount);
}

// A null source leaves just the setting class filled in here. The ids come from the source and not
// from this class's constants, so a copy keeps what its source carried.
CMaskWBSettingArray::CMaskWBSettingArray(const CMaskWBSettingArray* pMaskWB) {
  eSettingClass = SETTING_CLASS_MASK_ARRAY;
  _ChkPtrLogVoid_(pMaskWB);
  if (!pMaskWB) return;
  eFunctionID = pMaskWB->eFunctionID;
  nSettingID = pMaskWB->nSettingID;
  eEffectVersion = pMaskWB->eEffectVersion;
  m_vecMaskType = pMaskWB->m_vecMaskType;
  m_vecMaskID = pMaskWB->m_vecMaskID;
  vecWBMaskSetting = pMaskWB->vecWBMaskSetting;
}

CBaseTaskInfo* CMaskWBSettingArray::DeepCopy() const { return CopySetting(*this); }

// The setting id is compared before the downcast, because any task can arrive through the base
// pointer and the cast is valid only for this class.
bool CMaskWBSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->eEffectVersion != eEffectVersion ||
      pOther->nSettingID != kSettingID)
    return false;
  const auto& other = static_cast<const CMaskWBSettingArray*>(pOther)->vecWBMaskSetting;
  return MaskSettingList::SameEntries(other, vecWBMaskSetting,
                                      [](const MaskWBSetting& a, const MaskWBSetting& b) { return SameValues(a, b); });
}

HRESULT CMaskWBSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  tagMaskWBSettingArray& r = taskInfo.tagMaskWBSettingArray;
  MaskSettingList::Write(*this, vecWBMaskSetting, r.wbSettingArray, r.nMaskType, r.nMaskID, r.nCount);
  return S_OK;
}

// --- The effect --------------------------------------------------------------

namespace {

constexpr int kMinTemperature = 2000, kMaxTemperature = 50000, kMaxTint = 300;

bool InRange(const MaskWBSetting& s) {
  return s.nTemperature >= kMinTemperature && s.nTemperature <= kMaxTemperature && s.nTint >= -kMaxTint &&
         s.nTint <= kMaxTint;
}

// The weight of mask i at a pixel, or 0 for a mask that cannot weight one.
int MaskWeight(const MaskWBParam& p, int i, int nRow, int nColumn) {
  const tagBufferData& mask = p.pMaskArray[i];
  const int nBytes = p.pnMBytePerPixel[i];
  // No pixels, no value size or no full value: nothing to read or weigh by.
  if (!mask.pBuffer || nBytes <= 0 || mask.nChannelBoundary <= 0) return 0;
  return MaskSampleAt(mask, nBytes, nRow, nColumn);
}

// What both stripe routines need, in the order they check it.
HRESULT CheckStripe(const PIXEL* pSrcBGR, const PIXEL* pDstBGR, const MaskWBParam* pParam) {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam);
  const int* pnMBytePerPixel = pParam->pnMBytePerPixel;
  const tagBufferData* pMaskArray = pParam->pMaskArray;
  const MaskWBMatrix* pMaskWBMatrix = pParam->pMaskWBMatrix;
  _ChkPtrRtn_(pnMBytePerPixel);
  _ChkPtrRtn_(pMaskArray);
  _ChkPtrRtn_(pMaskWBMatrix);
  return S_OK;
}

}  // namespace

// A failed allocation leaves a null pointer instead of throwing, so the methods that need these
// objects check them first. The context is linear because it is given values that the decode table
// has already made linear.
template <class TTemperature, bool bStriped>
MaskWhiteBalanceEffect<TTemperature, bStriped>::MaskWhiteBalanceEffect()
    : CBaseEffect(1, 1),
      m_pRGBColorContext(new (std::nothrow) CSRGBColorContext(GAMMA_LINEAR)),
      m_pColorTemperature(new (std::nothrow) TTemperature()) {}

template <class TTemperature, bool bStriped>
MaskWhiteBalanceEffect<TTemperature, bStriped>::~MaskWhiteBalanceEffect() = default;

// One setting out of range makes the whole list count as having no effect, even when its
// neighbours would change pixels. Otherwise each target must equal its own white point. An empty
// list also answers true, as all_of holds for no elements.
template <class TTemperature, bool bStriped>
bool MaskWhiteBalanceEffect<TTemperature, bStriped>::IsNoEffect(const std::vector<MaskWBSetting>& settings) {
  if (!std::all_of(settings.begin(), settings.end(), &InRange)) return true;
  return std::all_of(settings.begin(), settings.end(), [](const MaskWBSetting& s) {
    return s.nTemperature == s.nWhitePointTemperature && s.nTint == s.nWhitePointTint;
  });
}

template <class TTemperature, bool bStriped>
std::shared_ptr<const MaskWBGammaTables> MaskWhiteBalanceEffect<TTemperature, bStriped>::GammaTables() const {
  std::lock_guard<std::mutex> lock(m_gammaLock);
  return m_pGamma;
}

template <class TTemperature, bool bStriped>
HRESULT MaskWhiteBalanceEffect<TTemperature, bStriped>::m_fnGenerateGammaLUT(int nChannelBoundary) {
  std::shared_ptr<const MaskWBGammaTables> unused;
  return AcquireGammaTables(nChannelBoundary, unused);
}

// Lookup and build happen under one lock, so no thread sees half-filled tables. Published tables
// are not edited: another boundary gets a new object, and holders of the old one keep it alive
// through their shared pointer.
template <class TTemperature, bool bStriped>
HRESULT MaskWhiteBalanceEffect<TTemperature, bStriped>::AcquireGammaTables(
    int nChannelBoundary, std::shared_ptr<const MaskWBGammaTables>& pTables) {
  std::lock_guard<std::mutex> lock(m_gammaLock);
  pTables = m_pGamma;
  if (m_pGamma && m_pGamma->nBoundary == nChannelBoundary) return S_OK;
  pTables.reset();
  // Gamma tables of boundary + 1 entries need a boundary of at least 1.
  if (nChannelBoundary <= 0) return E_INVALIDARG;
  // The old tables are dropped before the new ones are allocated. If that allocation fails,
  // nothing is kept and the next call builds again.
  m_pGamma.reset();
  auto tables = std::make_shared<MaskWBGammaTables>();
  // Encoding takes its input in tenths of a level, which keeps dark tones apart where the curve is
  // steep. With B = 255 the encode table has 2551 entries and the decode table 256.
  const int B = nChannelBoundary, nFine = 10 * B;
  try {
    tables->encode.resize(size_t(nFine) + 1);
    tables->decode.resize(size_t(B) + 1);
  } catch (const std::bad_alloc&) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] m_pnGammaEncodeLUT is nullptr!");
    return E_OUTOFMEMORY;
  }
  // Maps a linear value in tenths to an encoded value in tenths, rounded. The exponent is 1 /
  // 2.22, the inverse of the decode curve below, so with B = 255 entry 0 holds 0 and entry 2550
  // holds 2550.
  for (int i = 0; i <= nFine; ++i)
    tables->encode[i] = static_cast<int>(std::pow(double(i) / nFine, 0.4504504504504504) * B * 10 + 0.5);
  for (int i = 0; i <= B; ++i) tables->decode[i] = std::pow(double(i) / B, 2.22) * B;
  tables->nBoundary = B;
  m_pGamma = std::move(tables);
  pTables = m_pGamma;
  return S_OK;
}

template <class TTemperature, bool bStriped>
HRESULT MaskWhiteBalanceEffect<TTemperature, bStriped>::m_fnGenerateTransformMatrix(const MaskWBSetting& mask,
                                                                                    MaskWBMatrix& matrix,
                                                                                    COLOR_SPACE eSpace) const {
  _ChkPtrRtn_(m_pColorTemperature);
  if (!InRange(mask)) return E_INVALIDARG;
  CWhiteBalanceSetting setting;
  setting.nWhitePointTemperature = mask.nWhitePointTemperature;
  setting.nWhitePointTint = mask.nWhitePointTint;
  setting.nTemperature = mask.nTemperature;
  setting.nTint = mask.nTint;
  if (eSpace != ROMMRGB_SPACE) return m_pColorTemperature->GenerateTransformMatrix(setting, matrix.m);
  // The branch is settled at compile time, so for each temperature class just the call with its
  // own argument list is compiled.
  if constexpr (std::is_same_v<TTemperature, CColorTemperature4>)
    return m_pColorTemperature->GenerateTransformMatrixProPhotoRGB(setting, matrix.m, true);
  else
    return m_pColorTemperature->GenerateTransformMatrixProPhotoRGB(setting, matrix.m);
}

template <class TTemperature, bool bStriped>
HRESULT MaskWhiteBalanceEffect<TTemperature, bStriped>::AdjustMaskWhiteBalance(
    const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData* pMaskArray,
    const std::vector<MaskWBSetting>& vecWBMaskSetting) {
  return Run(input, output, pMaskArray, vecWBMaskSetting, input.eColorSpace == ROMMRGB_SPACE);
}

template <class TTemperature, bool bStriped>
HRESULT MaskWhiteBalanceEffect<TTemperature, bStriped>::Run(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                            const tagBufferData* pMaskArray,
                                                            const std::vector<MaskWBSetting>& settings,
                                                            bool bProPhoto) {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  if (!bProPhoto) _ChkPtrRtn_(m_pRGBColorContext);
  _ChkPtrRtn_(pMaskArray);
  // The settings decide how many masks are read, so pMaskArray must hold at least this many
  // entries.
  const int n = static_cast<int>(settings.size());
  if (n <= 0) return E_INVALIDARG;
  for (int i = 0; i < n; ++i) {
    if (!pMaskArray[i].pBuffer) {
      DebugMsg("[Assert][_ChkPtrRtn_] pMaskArray[i].pBuffer is nullptr!");
      return E_POINTER;
    }
  }
  // This share keeps the tables alive until Run returns, even if another call replaces the kept
  // ones. For ProPhoto it stays null, and that routine does not read it.
  std::shared_ptr<const MaskWBGammaTables> gamma;
  if (!bProPhoto) {
    // The tables are taken with their build, so another block's depth
    // cannot swap them in between.
    const HRESULT hr = AcquireGammaTables(input.nChannelBoundary, gamma);
    if (hr < 0) {
      DebugMsg("[Assert] m_fnGenerateGammaLUT( input.nChannelBoundary ) , Error! hr=%x", static_cast<unsigned>(hr));
      return hr;
    }
  }
  std::vector<MaskWBMatrix> matrices(static_cast<size_t>(n));
  std::vector<int> bytes(static_cast<size_t>(n), 0);
  const COLOR_SPACE eSpace = bProPhoto ? ROMMRGB_SPACE : input.eColorSpace;
  for (int i = 0; i < n; ++i) {
    const HRESULT hr = m_fnGenerateTransformMatrix(settings[i], matrices[i], eSpace);
    if (hr < 0) return hr;
    // A format without a byte count leaves 0: such a mask weights nothing.
    if (GetBytePerPixel(pMaskArray[i].ePixelFormat, bytes[i]) < 0) bytes[i] = 0;
  }
  // The block only borrows: byte counts, matrices and tables are held by locals of Run, so the
  // pixel work must be finished before Run returns.
  MaskWBParam param;
  param.nMaskCount = n;
  param.nChannelBoundary = input.nChannelBoundary;
  param.pnMBytePerPixel = bytes.data();
  param.pMaskArray = pMaskArray;
  param.pMaskWBMatrix = matrices.data();
  param.pGamma = gamma.get();
  using Self = MaskWhiteBalanceEffect<TTemperature, bStriped>;
  const auto fn = bProPhoto ? &Self::AdjustMaskWhiteBalance_ProPhtoRGB_Acceleator_ROIProc
                            : &Self::AdjustMaskWhiteBalance_Acceleator_ROIProc;
  if constexpr (bStriped) {
    return RunStripes<Self, MaskWBParam>(this, fn, input, output, &param);
  } else {
    return (this->*fn)(input.pBuffer, output.pBuffer, &param, tagVxRECT{0, 0, input.nWidth, input.nHeight},
                       tagVxRECT{0, 0, output.nWidth, output.nHeight}, input.nStride, output.nStride,
                       input.nChannelNumber, output.nChannelNumber);
  }
}

template <class TTemperature, bool bStriped>
HRESULT MaskWhiteBalanceEffect<TTemperature, bStriped>::AdjustMaskWhiteBalance_Acceleator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const MaskWBParam* pParam, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  _ChkHrRtn_(CheckStripe(pSrcBGR, pDstBGR, pParam));
  const MaskWBGammaTables* pGamma = pParam->pGamma;
  const double* m_pdGammaDecodeLUT = pGamma ? pGamma->decode.data() : nullptr;
  const int* m_pnGammaEncodeLUT = pGamma ? pGamma->encode.data() : nullptr;
  _ChkPtrRtn_(m_pdGammaDecodeLUT);
  _ChkPtrRtn_(m_pnGammaEncodeLUT);
  _ChkPtrRtn_(m_pRGBColorContext);
  const CSRGBColorContext& context = *m_pRGBColorContext;
  if (rcSrc.left >= rcSrc.right || rcSrc.top >= rcSrc.bottom) return S_OK;
  const MaskWBParam& p = *pParam;
  const int B = p.nChannelBoundary;
  // Tables built for another boundary would be read past their end.
  if (B != pGamma->nBoundary) return E_INVALIDARG;
  return ForEachStripePixel(
      pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
      [&](int r, int c, const PIXEL* s, PIXEL* d) {
        // Pixels are stored blue first while the matrix works red first, so the order is turned
        // here and back on writing. A value above B is cut to B, as the decode table ends at that
        // index.
        const int P[3] = {std::min<int>(s[2], B), std::min<int>(s[1], B), std::min<int>(s[0], B)};
        const double lin[3] = {m_pdGammaDecodeLUT[P[0]], m_pdGammaDecodeLUT[P[1]], m_pdGammaDecodeLUT[P[2]]};
        double L = 0;
        static_cast<const CRGBColorContext&>(context).GetLuminance(lin, &L);
        // Each mask adds its shift as measured from the same unshifted lin, so overlapping masks
        // add up and none works on another's result.
        double delta[3] = {0, 0, 0};
        for (int i = 0; i < p.nMaskCount; ++i) {
          const int w = MaskWeight(p, i, r, c);
          if (w == 0) continue;
          const double(&M)[3][3] = p.pMaskWBMatrix[i].m;
          // The weight is divided by the mask's own boundary, which may differ from the picture's:
          // weight 51 of 255 applies a fifth of the shift.
          const double Bm = p.pMaskArray[i].nChannelBoundary;
          for (int k = 0; k < 3; ++k)
            delta[k] += w * ((M[k][0] * lin[0] + M[k][1] * lin[1] + M[k][2] * lin[2]) - lin[k]) / Bm;
        }
        int out[3];
        for (int k = 0; k < 3; ++k) {
          // Fades the shift out with luminance: at L = 0 it counts in full, at L = B the pixel
          // keeps its value. With B = 255, lin 100, shift 20 and L 51 the result is (120 * 204 +
          // 100 * 51) / 255 = 116. The clamp also keeps the table index below within 0 to 10 * B.
          const double v = std::clamp(((lin[k] + delta[k]) * (B - L) + lin[k] * L) / B, 0.0, double(B));
          // The table answers in tenths; adding 5 before the division rounds to the nearest level,
          // so 1284 becomes 128 and 1285 becomes 129.
          out[k] = (m_pnGammaEncodeLUT[static_cast<int>(v * 10 + 0.5)] + 5) / 10;
        }
        d[2] = PIXEL(out[0]), d[1] = PIXEL(out[1]), d[0] = PIXEL(out[2]);
      });
}

// The matrix is applied to the stored values, with no gamma tables and no fading by luminance, so
// the context and the tables may be null here.
template <class TTemperature, bool bStriped>
HRESULT MaskWhiteBalanceEffect<TTemperature, bStriped>::AdjustMaskWhiteBalance_ProPhtoRGB_Acceleator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const MaskWBParam* pParam, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  _ChkHrRtn_(CheckStripe(pSrcBGR, pDstBGR, pParam));
  if (rcSrc.left >= rcSrc.right || rcSrc.top >= rcSrc.bottom) return S_OK;
  const MaskWBParam& p = *pParam;
  const int B = p.nChannelBoundary;
  return ForEachStripePixel(
      pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
      [&](int r, int c, const PIXEL* s, PIXEL* d) {
        const int P[3] = {s[2], s[1], s[0]};
        int acc[3] = {0, 0, 0};
        for (int i = 0; i < p.nMaskCount; ++i) {
          const int w = MaskWeight(p, i, r, c);
          if (w == 0) continue;
          const double(&M)[3][3] = p.pMaskWBMatrix[i].m;
          // Adding half the boundary rounds a positive shift: with Bm = 255, weight 200 and a
          // shift of 10, (2000 + 128) / 255 gives 8, where 2000 / 255 would be cut to 7.
          const int Bm = p.pMaskArray[i].nChannelBoundary, half = (Bm + 1) >> 1;
          for (int k = 0; k < 3; ++k) {
            // The target is limited to 0..B before weighting, so a strong matrix cannot move a
            // partly masked pixel by more than its weight's share of the way to a valid value.
            const int t = std::clamp(static_cast<int>(M[k][0] * P[0] + M[k][1] * P[1] + M[k][2] * P[2] + 0.5), 0, B);
            // In 64 bits, so that masks deeper than 15 bits cannot overflow.
            acc[k] += static_cast<int>((int64_t(w) * (t - P[k]) + half) / Bm);
          }
        }
        // Overlapping masks can still add up past the range, so the sum is clamped once more
        // before it is narrowed to a pixel.
        d[2] = PIXEL(std::clamp(P[0] + acc[0], 0, B));
        d[1] = PIXEL(std::clamp(P[1] + acc[1], 0, B));
        d[0] = PIXEL(std::clamp(P[2] + acc[2], 0, B));
      });
}

// The template's bodies are in this source file, so other files can link only against the
// combinations instantiated here. Another temperature class needs its own line.
template class MaskWhiteBalanceEffect<CColorTemperature, false>;
template class MaskWhiteBalanceEffect<CColorTemperature4, true>;
