#include "retouch/effect/masks/MaskSkinToneAdjuster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "imaging/tone/CurveTableAdjuster.h"
#include "imaging/tone/ToneCurveStrategies.h"
#include "retouch/common/LABColorContext.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/masks/MasksSettingFields.h"
#include "retouch/effect/base/MaskSettingList.h"

namespace {

bool SameColour(const tagSkinToneSetting& r) {
  return r.srcRGB[0] == r.dstRGB[0] && r.srcRGB[1] == r.dstRGB[1] && r.srcRGB[2] == r.dstRGB[2];
}

// The colours and amounts both tasks take from a record; the amount is 0
// when the colour would not change.
void TakeColours(tagSkinToneSetting& to, const tagSkinToneSetting& from) {
  std::memcpy(to.srcRGB, from.srcRGB, sizeof(to.srcRGB));
  std::memcpy(to.dstRGB, from.dstRGB, sizeof(to.dstRGB));
  to.fThreshold = from.fThreshold;
  to.fAmount = SameColour(from) ? 0.0f : from.fAmount;
  to.fWarnth = from.fWarnth;
  to.fTint = from.fTint;
  to.fWhiten = from.fWhiten;
}

tagSkinToneSetting EmptyRecord() {
  tagSkinToneSetting r{};
  r.nMaskID = -1;
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// The analysis setting

CSkinToneInfoSetting::CSkinToneInfoSetting() {
  eFunctionID = FUNCTION_GET_SKINTONE_INFO;
  nSettingID = kSettingID;
  bInfoTask = true;
  m_skinToneSetting = EmptyRecord();
}

void CSkinToneInfoSetting::TakeRecord(const tagSkinToneSetting& record) {
  TakeColours(m_skinToneSetting, record);
  m_skinToneSetting.nDropperX = record.nDropperX;
  m_skinToneSetting.nDropperY = record.nDropperY;
}

void CSkinToneInfoSetting::CopyPreTasks(const TaskInfoList& tasks) {
  for (const auto& task : tasks) {
    if (!task) continue;
    std::shared_ptr<CBaseTaskInfo> copy(task->DeepCopy());
    if (copy) m_vecPreTasks.push_back(std::move(copy));
  }
}

CSkinToneInfoSetting::CSkinToneInfoSetting(const tagSkinToneSetting& record, const CSettingInfo& info)
    : CSkinToneInfoSetting() {
  eEffectVersion = info.eEffectVersion;
  TakeRecord(record);
  MaskSettingList::AppendKey(*this, record.nMaskType, record.nMaskID);
}

CSkinToneInfoSetting::CSkinToneInfoSetting(const TaskInfoList& tasks) : CSkinToneInfoSetting() {
  CopyPreTasks(tasks);
}

CSkinToneInfoSetting::CSkinToneInfoSetting(const CSkinToneInfoSetting* pSkinToneInfoSetting)
    : CSkinToneInfoSetting() {
  _ChkPtrLogVoid_(pSkinToneInfoSetting);
  if (!pSkinToneInfoSetting) return;
  TakeMaskSetting(*pSkinToneInfoSetting);
  bInfoTask = pSkinToneInfoSetting->bInfoTask;
  TakeRecord(pSkinToneInfoSetting->m_skinToneSetting);
  CopyPreTasks(pSkinToneInfoSetting->m_vecPreTasks);
}

CBaseTaskInfo* CSkinToneInfoSetting::DeepCopy() const { return CopySetting(*this); }

bool CSkinToneInfoSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->eEffectVersion != eEffectVersion ||
      pOther->nSettingID != kSettingID)
    return false;
  return SameValues(*this, *static_cast<const CSkinToneInfoSetting*>(pOther));
}

HRESULT CSkinToneInfoSetting::GetTrTaskInfo(tagTaskInfo&) { return E_INVALIDARG; }

HRESULT CSkinToneInfoSetting::Update(const CBaseEffectSetting* pOther) {
  return pOther && pOther->nSettingID == nSettingID ? S_OK : E_INVALIDARG;
}

HRESULT CSkinToneInfoSetting::UpdateTasks(const CBaseEffectSetting* pOther) { return Update(pOther); }

HRESULT CSkinToneInfoSetting::UpdateTasks(const TaskInfoList& tasks) {
  CopyPreTasks(tasks);
  return S_OK;
}

// ---------------------------------------------------------------------------
// The analysis result

CSkinToneInfoData::CSkinToneInfoData(int nWidth, int nHeight) {
  nSettingID = CSkinToneInfoSetting::kSettingID;
  mask.ePixelFormat = PIXEL_GRAY8;
  mask.nColorDepth = 8;
  mask.nChannelBoundary = 255;
  ResizeMask(nWidth, nHeight);
}

CSkinToneInfoData::~CSkinToneInfoData() { std::free(mask.pBuffer); }

HRESULT CSkinToneInfoData::ResizeMask(int nWidth, int nHeight) {
  std::free(mask.pBuffer);
  mask.nWidth = std::max(0, nWidth);
  mask.nHeight = std::max(0, nHeight);
  mask.nStride = (mask.nWidth + 3) & ~3;
  const size_t bytes = static_cast<size_t>(mask.nStride) * static_cast<size_t>(mask.nHeight);
  mask.pBuffer = static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1));
  if (mask.pBuffer) return S_OK;
  mask.nWidth = mask.nHeight = mask.nStride = 0;
  return E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------
// The effect setting

CSkinToneSetting::CSkinToneSetting() {
  eFunctionID = FUNCTION_SET_SKINTONE;
  nSettingID = kSettingID;
  m_skinToneSetting = EmptyRecord();
}

CSkinToneSetting::CSkinToneSetting(const tagSkinToneSetting& record, const CSettingInfo& info)
    : CSkinToneSetting() {
  eEffectVersion = info.eEffectVersion;
  TakeColours(m_skinToneSetting, record);
  m_skinToneSetting.bShowMask = record.bShowMask;
}

CSkinToneSetting::CSkinToneSetting(const CSkinToneSetting* pSkinToneSetting) : CSkinToneSetting() {
  _ChkPtrLogVoid_(pSkinToneSetting);
  if (!pSkinToneSetting) return;
  eFunctionID = pSkinToneSetting->eFunctionID;
  nSettingID = pSkinToneSetting->nSettingID;
  eEffectVersion = pSkinToneSetting->eEffectVersion;
  m_skinToneSetting = pSkinToneSetting->m_skinToneSetting;
}

CBaseTaskInfo* CSkinToneSetting::DeepCopy() const { return CopySetting(*this); }

bool CSkinToneSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a setting of this class is read as one: another class's task has
  // other fields where the colours would be read. Every value the pixels
  // depend on is compared, not the amount alone: a new target colour,
  // threshold or preview switch at the same amount would otherwise read as
  // no change and leave the tiles rendered with the old one.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  return SameValues(*this, *static_cast<const CSkinToneSetting*>(pOther));
}

HRESULT CSkinToneSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  taskInfo.tagSkinToneSetting = m_skinToneSetting;
  return S_OK;
}

HRESULT CSkinToneSetting::Update(const CBaseEffectSetting* pOther) {
  return pOther && pOther->nSettingID == nSettingID ? S_OK : E_INVALIDARG;
}

// ---------------------------------------------------------------------------
// The effect

namespace {

float LightPercent(int L) { return static_cast<float>(L * (1.0 / 65536) * 100); }
float APercent(int a) { return a >= 0 ? a / 95175.0f * 100 : a / 122350.0f * 100; }
float BPercent(int b) { return b >= 0 ? b / 112986.0f * 100 : b / 112930.0f * 100; }

void LabOf(const unsigned short* rgb, int32_t* lab) {
  const PIXEL c[3] = {rgb[0], rgb[1], rgb[2]};
  WorkingSpaceLAB().FastRGB48toLAB(c, lab);
}

struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};

// Round by adding a half in double and truncating, as the tables expect.
int RoundHalf(double v) { return static_cast<int>(v + 0.5); }

}  // namespace

bool CMaskSkinToneAdjuster::IsNoEffect(const CSkinToneSetting& setting) {
  const tagSkinToneSetting& s = setting.m_skinToneSetting;
  if (s.bShowMask) return false;
  if (s.fThreshold == 0) return true;
  return s.fAmount == 0 && s.fWarnth == 0 && s.fTint == 0 && s.fWhiten == 0;
}

HRESULT CMaskSkinToneAdjuster::SkinToneLAB_Acceleator_ROIProc(const PIXEL* pSrcBGR, int* pDstBGR, const void*,
                                                              const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                              int nSrcStride, int nDstStride, int nSrcStep,
                                                              int nDstStep) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  const CLABColorContext& lab = WorkingSpaceLAB();
  ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                     [&lab](const PIXEL* s, int* d) {
                       const PIXEL rgb[3] = {s[2], s[1], s[0]};
                       lab.FastRGB48toLAB(rgb, d);
                     });
  return S_OK;
}

HRESULT CMaskSkinToneAdjuster::TransferRGBToLAB(const tagPixelBuffer& input, tagIntPixelBuffer& lab) const {
  DebugMsg("CMaskSkinToneAdjuster::TransferRGBToLAB");
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(lab.pBuffer);
  // A smaller LAB buffer would be written past its end.
  if (lab.nWidth < input.nWidth || lab.nHeight < input.nHeight) return E_INVALIDARG;
  using Job = StripeJob<CMaskSkinToneAdjuster, void, false, PIXEL, int>;
  RunStripesOrInline(
      [&] {
        Job job(this, &CMaskSkinToneAdjuster::SkinToneLAB_Acceleator_ROIProc, input.pBuffer, lab.pBuffer,
                input.nStride, lab.nStride, input.nChannelNumber, 3, input.nWidth, input.nHeight, nullptr);
        return RunStripeJob(job);
      },
      [&] {
        const tagVxRECT rc{0, 0, input.nWidth, input.nHeight};
        return SkinToneLAB_Acceleator_ROIProc(input.pBuffer, lab.pBuffer, nullptr, rc, rc, input.nStride,
                                              lab.nStride, input.nChannelNumber, 3);
      });
  return S_OK;
}

HRESULT CMaskSkinToneAdjuster::GenMaskSkinTone_Acceleator_ROIProc(const int* pSrcLAB, unsigned char* pDstBGR,
                                                                  const tGenMaskSkinToneParam* pParam,
                                                                  const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                  int nSrcStride, int nDstStride, int nSrcStep,
                                                                  int nDstStep) const {
  _ChkPtrRtn_(pSrcLAB);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam);
  const float* fpLightArray = pParam->fpLightArray;
  _ChkPtrRtn_(fpLightArray);
  const tGenMaskSkinToneParam& p = *pParam;
  const int L0 = p.nDropperL, a0 = p.nDropperA, b0 = p.nDropperB;
  const int nLast = p.nLightArrayLength - 1;
  ForEachStripePixel(pSrcLAB, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                     [&](const int* s, unsigned char* d) {
                       const int L = s[0], a = s[1], b = s[2];
                       if (L < p.fLowLight || L > p.fHighLight || a < -6117 || b < -5646) {
                         *d = 0;
                         return;
                       }
                       // A range of 0 (a tolerance too small to widen it) lets only
                       // the dropper's own lightness in: the fall-off's first entry.
                       const float fIndex = p.fLightRange > 0 ? std::abs(L - L0) / p.fLightRange * nLast : 0.0f;
                       const float f = fpLightArray[static_cast<int>(fIndex)] / 100;
                       float ac, bc;
                       if (L > L0) {
                         ac = a0 * f;
                         bc = b0 * f;
                       } else {
                         ac = a0 + (1 - f) * a0;
                         bc = b0 + (1 - f) * b0;
                       }
                       const float da = (a - ac) / 190350, db = (b - bc) / 225972;
                       const float Q = (p.K2 * da + p.K3 * db) * da + (p.K3 * da + p.K1 * db) * db;
                       const int v = Q < 1 ? static_cast<int>(std::sqrt(1 - Q) * p.nMaskBoundary) : 0;
                       *d = static_cast<unsigned char>(v);
                     });
  return S_OK;
}

HRESULT CMaskSkinToneAdjuster::GenerateSkinMask(const tagIntPixelBuffer& lab, const tagBufferData& mask,
                                                const CSkinToneInfoSetting& setting, int, int, int nDropperX,
                                                int nDropperY) {
  DebugMsg("CMaskSkinToneAdjuster::GenerateSkinMask");
  _ChkPtrRtn_(lab.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  // A smaller mask would be written past its end.
  if (mask.nWidth < lab.nWidth || mask.nHeight < lab.nHeight) return E_INVALIDARG;
  // 1. The dropper window's mean; a window wholly outside the image has no
  //    pixel and leaves the mean at black.
  int64_t sum[3] = {0, 0, 0};
  int64_t count = 0;
  // In 64 bits: the dropper may sit at either end of int.
  const int64_t x0 = std::max<int64_t>(0, int64_t(nDropperX) - 3);
  const int64_t x1 = std::min<int64_t>(lab.nWidth, int64_t(nDropperX) + 3);
  const int64_t y0 = std::max<int64_t>(0, int64_t(nDropperY) - 3);
  const int64_t y1 = std::min<int64_t>(lab.nHeight, int64_t(nDropperY) + 3);
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) {
      const int* p = lab.pBuffer + y * lab.nStride + 3 * x;
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
      ++count;
    }
  m_nDropperL = count ? static_cast<int>(sum[0] / count) : 0;
  m_nDropperA = count ? static_cast<int>(sum[1] / count) : 0;
  m_nDropperB = count ? static_cast<int>(sum[2] / count) : 0;

  // 2. No tolerance: the mask stays as it is.
  const float thr = setting.m_skinToneSetting.fThreshold;
  if (!(thr > 0)) return S_OK;

  // 3. The lightness range and the ellipse scale.
  const int L0 = m_nDropperL;
  const float D = static_cast<float>(std::max(std::abs(L0), std::abs(65535 - L0)));
  float R, k;
  if (thr < 25) {
    const float s = std::sqrt(thr / 25);
    R = D * 0.25f * s;
    k = s * 0.0625f;
  } else if (thr < 75) {
    R = D * ((thr - 25) / 50 * 0.75f + 0.25f);
    k = (thr / 100) * (thr / 100);
  } else {
    R = D;
    k = (thr / 100) * (thr / 100);
  }
  const float fLow = std::max(0.0f, L0 - R), fHigh = std::min(65535.0f, L0 + R);

  // 4. The colour ellipse, turned by 41 degrees.
  const float s1 = 0.45f * k, s2 = 0.225f * k;
  const float B0 = 1 / (s1 * s1), B1 = 1 / (s2 * s2);
  const double kCos2 = 0.5695865505906134, kSin2 = 0.43041344940938675, kSin82 = 0.9902680687104881;
  const float K1 = static_cast<float>(B0 * kCos2 + B1 * kSin2);
  const float K2 = static_cast<float>(B0 * kSin2 + B1 * kCos2);
  const float K3 = static_cast<float>((B1 - B0) * 0.5 * kSin82);

  // 5. The lightness fall-off: a quarter cosine from 100 to 2.
  float light[100];
  for (int i = 0; i < 100; ++i) {
    const float degrees = i * 90.0f / 100 + 90;
    light[i] = static_cast<float>(static_cast<int>(std::sin(degrees * 3.141592654 / 180) * 100 + 0.5));
  }

  // 6. The mask value of every pixel.
  const tGenMaskSkinToneParam param{mask.nChannelBoundary, light, 100, fLow, fHigh, R, K2, K3, K3, K1,
                                    m_nDropperL, m_nDropperA, m_nDropperB};
  using Job = StripeJob<CMaskSkinToneAdjuster, tGenMaskSkinToneParam, true, int, unsigned char>;
  RunStripesOrInline(
      [&] {
        Job job(this, &CMaskSkinToneAdjuster::GenMaskSkinTone_Acceleator_ROIProc, lab.pBuffer, mask.pBuffer,
                lab.nStride, mask.nStride, 3, 1, lab.nWidth, lab.nHeight, &param);
        return RunStripeJob(job);
      },
      [&] {
        const tagVxRECT rc{0, 0, lab.nWidth, lab.nHeight};
        return GenMaskSkinTone_Acceleator_ROIProc(lab.pBuffer, mask.pBuffer, &param, rc, rc, lab.nStride,
                                                  mask.nStride, 3, 1);
      });

  // 7. A box blur softens the edge.
  const size_t bytes = static_cast<size_t>(mask.nStride) * static_cast<size_t>(mask.nHeight);
  std::unique_ptr<BYTE, MallocFree> copy(static_cast<BYTE*>(std::malloc(bytes ? bytes : 1)));
  if (!copy) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pMaskCopy is nullptr!");
    return E_OUTOFMEMORY;
  }
  std::memcpy(copy.get(), mask.pBuffer, bytes);
  CFastBlurStrategy blur;
  blur.BlurAlpha(copy.get(), mask.pBuffer, mask.nWidth, mask.nHeight, mask.nStride, 5, 0);
  return S_OK;
}

HRESULT CMaskSkinToneAdjuster::m_fnGetPerferedColor(const CSkinToneInfoSetting* pSetting, const float* SrcMidtone,
                                                    float* DstMidtone) const {
  const CSkinToneInfoSetting* skinToneInfoSetting = pSetting;
  _ChkPtrRtn_(skinToneInfoSetting);
  _ChkPtrRtn_(SrcMidtone);
  _ChkPtrRtn_(DstMidtone);
  const tagSkinToneSetting& s = pSetting->m_skinToneSetting;
  DebugMsg("CMaskSkinToneAdjuster::m_fnGetPerferedColor amount=%f, warnth=%f, tint=%f, whiten=%f",
           static_cast<double>(s.fAmount), static_cast<double>(s.fWarnth), static_cast<double>(s.fTint),
           static_cast<double>(s.fWhiten));
  if (!(s.fAmount > 0)) {
    std::copy(SrcMidtone, SrcMidtone + 3, DstMidtone);
    return S_OK;
  }
  int32_t lab[3];
  LabOf(s.dstRGB, lab);
  DstMidtone[0] = LightPercent(lab[0]);
  DstMidtone[1] = APercent(lab[1]);
  DstMidtone[2] = BPercent(lab[2]);
  return S_OK;
}

HRESULT CMaskSkinToneAdjuster::m_fnGetInverseMatrix(const double (*matrix)[2], double (*matrixInv)[2]) {
  _ChkPtrRtn_(matrix);
  _ChkPtrRtn_(matrixInv);
  const double d = matrix[0][0] * matrix[1][1] - matrix[0][1] * matrix[1][0];
  matrixInv[0][0] = matrix[1][1] / d;
  matrixInv[0][1] = -matrix[0][1] / d;
  matrixInv[1][0] = -matrix[1][0] / d;
  matrixInv[1][1] = matrix[0][0] / d;
  double largest = 0;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) largest = std::max(largest, std::fabs(matrixInv[r][c]));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) matrixInv[r][c] /= largest;
  return S_OK;
}

namespace {

// One table of a fresh curve of boundary 100 through the pivots; a curve that
// refuses its points leaves its identity table.
void CurveTable(int eCurve, const int* px, const int* py, const double* pSlope, int nCount, const char* szError,
                int* table) {
  CBasicAdjuster curve(eCurve, 0);
  curve.SetBoundary(100);
  const HRESULT hr = pSlope ? curve.SetPivotPointEx(px, py, pSlope, nCount) : curve.SetPivotPoint(px, py, nCount);
  if (hr < 0) DebugMsg("%s", szError);
  int nBoundary = 0;
  curve.GetMappingTable(table, nBoundary);
}

}  // namespace

HRESULT CMaskSkinToneAdjuster::GenerateTableInfo(const tagIntPixelBuffer& input,
                                                 const CSkinToneInfoSetting* skinToneInfoSetting,
                                                 CSkinToneInfoData* pInfoData) const {
  // 1. Inputs.
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(skinToneInfoSetting);
  _ChkPtrRtn_(pInfoData);
  DebugMsg("CMaskSkinToneAdjuster::GenerateTableInfo Start");
  const tagSkinToneSetting& s = skinToneInfoSetting->m_skinToneSetting;
  // 2. No destination colour.
  if (s.dstRGB[0] == 0 && s.dstRGB[1] == 0 && s.dstRGB[2] == 0) return E_FAIL;
  const tagBufferData& mask = pInfoData->mask;
  _ChkPtrRtn_(mask.pBuffer);

  // 3. The histogram over lightness, a and b bins, and the lightness counts.
  constexpr int kBins = 201;
  std::unique_ptr<int, MallocFree> pnArray(static_cast<int*>(std::calloc(101 * kBins * kBins, sizeof(int))));
  std::unique_ptr<int, MallocFree> pnCount(static_cast<int*>(std::calloc(101, sizeof(int))));
  if (!pnArray) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pnArray is nullptr!");
    return E_OUTOFMEMORY;
  }
  if (!pnCount) return E_OUTOFMEMORY;
  int* hist = pnArray.get();
  int* lightCount = pnCount.get();

  // 4. The skin pixels, binned; the working space's colours fill the bins'
  //    range exactly.
  const int nWidth = std::min(input.nWidth, mask.nWidth), nHeight = std::min(input.nHeight, mask.nHeight);
  for (int y = 0; y < nHeight; ++y) {
    const int* row = input.pBuffer + static_cast<int64_t>(y) * input.nStride;
    const BYTE* m = mask.pBuffer + static_cast<int64_t>(y) * mask.nStride;
    for (int x = 0; x < nWidth; ++x) {
      if (!m[x]) continue;
      const int L = row[3 * x], a = row[3 * x + 1], b = row[3 * x + 2];
      const int li = static_cast<int>(L / 655.35f);
      const float af = a >= 0 ? a / 951.75f : a / 1223.5f;
      const float bf = b >= 0 ? b / 1129.86f : b / 1129.3f;
      const int ai = static_cast<int>(100 + af + 0.5);
      const int bi = static_cast<int>(100 + bf + 0.5);
      ++hist[(static_cast<int64_t>(li) * kBins + ai) * kBins + bi];
      ++lightCount[li];
    }
  }

  // 5. The centre of each band of ten lightness percent.
  float aC[10], bC[10];
  for (int j = 0; j < 10; ++j) {
    float n = 0, sa = 0, sb = 0;
    for (int li = 10 * j; li < 10 * j + 10; ++li) {
      n += static_cast<float>(lightCount[li]);
      if (!lightCount[li]) continue;
      for (int ai = 0; ai < kBins; ++ai)
        for (int bi = 0; bi < kBins; ++bi) {
          const int c = hist[(static_cast<int64_t>(li) * kBins + ai) * kBins + bi];
          if (!c) continue;
          sa += static_cast<float>((ai - 101) * c);
          sb += static_cast<float>((bi - 101) * c);
        }
    }
    aC[j] = n > 0 ? sa / n : 0;
    bC[j] = n > 0 ? sb / n : 0;
  }

  // 6. The measured curves.
  int px[10], pyA[10], pyB[10];
  for (int j = 0; j < 10; ++j) {
    px[j] = 10 * j;
    pyA[j] = static_cast<int>(aC[j]);
    pyB[j] = static_cast<int>(bC[j]);
    DebugMsg("OriCenter nPivotX, nPivotY_A= %d, %d", px[j], pyA[j]);
    DebugMsg("OriCenter nPivotX, nPivotY_B= %d, %d", px[j], pyB[j]);
  }
  CurveTable(CUBICSPLINE_STRATEGY, px, pyA, nullptr, 10, "OriCenter nPivotX, nPivotY_A Error!!!",
             pInfoData->OriCenterTable_a);
  CurveTable(CUBICSPLINE_STRATEGY, px, pyB, nullptr, 10, "OriCenter nPivotX, nPivotY_B Error!!!",
             pInfoData->OriCenterTable_b);

  // 7. The dropper colour and the preferred one.
  DebugMsg("Original and Destination Color:(%d, %d, %d)-> (%d, %d, %d)", s.srcRGB[0], s.srcRGB[1], s.srcRGB[2],
           s.dstRGB[0], s.dstRGB[1], s.dstRGB[2]);
  float* src = pInfoData->SrcMidtone;
  float* dst = pInfoData->DstMidtone;
  src[0] = LightPercent(m_nDropperL);
  src[1] = APercent(m_nDropperA);
  src[2] = BPercent(m_nDropperB);
  DebugMsg("Dropper Color (%f, %f, %f)", static_cast<double>(src[0]), static_cast<double>(src[1]),
           static_cast<double>(src[2]));
  m_fnGetPerferedColor(skinToneInfoSetting, src, dst);
  DebugMsg("Original and Perfered Color: Midtone(%f, %f, %f)-> (%f, %f, %f)", static_cast<double>(src[0]),
           static_cast<double>(src[1]), static_cast<double>(src[2]), static_cast<double>(dst[0]),
           static_cast<double>(dst[1]), static_cast<double>(dst[2]));

  // 8. Band weights: the dropper's band takes the whole change.
  const int n = static_cast<int>(src[0] / 10);
  float W[10];
  for (int j = 0; j < 10; ++j) {
    if (j < n)
      W[j] = 1 - static_cast<float>(n - j) / n;
    else if (j == n)
      W[j] = 1;
    else
      W[j] = 1 - static_cast<float>(j - n) / (10 - n);
  }

  // 9 .. 11. The destination pivots, warmth and tint.
  int YA[10], YB[10];
  for (int j = 0; j < 10; ++j) {
    YA[j] = static_cast<int>((dst[1] - aC[j]) * W[j] + aC[j]);
    YB[j] = static_cast<int>((dst[2] - bC[j]) * W[j] + bC[j]);
  }
  if (s.fWarnth != 0) {
    const float w = s.fWarnth < 0 ? s.fWarnth / 2.5f : s.fWarnth / 10;
    for (int j = 0; j < 10; ++j) YB[j] = static_cast<int>(YB[j] + W[j] * w);
  }
  if (s.fTint != 0)
    for (int j = 0; j < 10; ++j) YA[j] = static_cast<int>(YA[j] + W[j] * s.fTint / 5);

  // 12. The lightness curve through the two midtones.
  int lx[3] = {0, RoundHalf(std::max(1.0f, src[0])), 100};
  int ly[3] = {0, RoundHalf(std::max(1.0f, dst[0])), 100};
  double slope[3] = {static_cast<double>(std::min(src[0], dst[0])) / std::max(src[0], dst[0]), 1.0,
                     static_cast<double>(100 - ly[1]) / (100 - lx[1])};

  // 13. Whitening lowers a and keeps the hue; a negative one also darkens.
  if (s.fWhiten != 0) {
    ly[2] = static_cast<int>(std::min(100.0f, 100 + s.fWhiten / 5));
    for (int j = 0; j < 10; ++j) {
      const float t = W[j] * std::fabs(s.fWhiten / 5) * std::sqrt(src[0] / 100);
      const float a = std::max(0.0f, YA[j] - t);
      const float r = YA[j] != 0 ? a / YA[j] : 0;
      YA[j] = static_cast<int>(a + 0.5);
      YB[j] = static_cast<int>(YB[j] * r + 0.5);
    }
  }

  // 14. The destination curves.
  for (int i = 0; i < 3; ++i)
    DebugMsg("DstCenter nPivotLX, nPivotY_L, dPivotLX_Slope= %d, %d, %f", lx[i], ly[i], slope[i]);
  for (int j = 0; j < 10; ++j) {
    DebugMsg("DstCenter nPivotX, nPivotY_A= %d, %d", px[j], YA[j]);
    DebugMsg("DstCenter nPivotX, nPivotY_B= %d, %d", px[j], YB[j]);
  }
  CurveTable(C1SPLINE_STRATEGY, lx, ly, slope, 3, "DstCenter nPivotLX, nPivotY_L, dPivotLX_Slope Error!!!",
             pInfoData->DstCenterTable_l);
  CurveTable(CUBICSPLINE_STRATEGY, px, YA, nullptr, 10, "DstCenter nPivotX, nPivotY_A Error!!!",
             pInfoData->DstCenterTable_a);
  CurveTable(CUBICSPLINE_STRATEGY, px, YB, nullptr, 10, "DstCenter nPivotX, nPivotY_B Error!!!",
             pInfoData->DstCenterTable_b);

  // 15.
  DebugMsg("CMaskSkinToneAdjuster::GenerateTableInfo End");
  return S_OK;
}

int CMaskSkinToneAdjuster::m_fnGetMaskWeighting(const tagBufferData* pMask, int nStep, float x, float y) const {
  // Without a mask there is nothing to read: no weight.
  if (!pMask || !pMask->pBuffer) return 0;
  const int W = pMask->nWidth, H = pMask->nHeight;
  const int x0 = static_cast<int>(std::min(static_cast<float>(W - 1), x));
  const int x1 = std::min(W - 1, x0 + 1);
  const int y0 = static_cast<int>(std::min(static_cast<float>(H - 1), y));
  const int y1 = std::min(H - 1, y0 + 1);
  const int fx = static_cast<int>((x - x0) * 256), fy = static_cast<int>((y - y0) * 256);
  auto m = [&](int cx, int cy) {
    return static_cast<int>(pMask->pBuffer[static_cast<int64_t>(cy) * pMask->nStride +
                                           static_cast<int64_t>(cx) * nStep]);
  };
  return ((256 - fy) * (m(x0, y0) * (256 - fx) + m(x1, y0) * fx) + fy * (m(x0, y1) * (256 - fx) + m(x1, y1) * fx)) /
         65536;
}

HRESULT CMaskSkinToneAdjuster::AdjustMaskSkinTone_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                                     const tAdjustMaskSkinToneParam* pParam,
                                                                     const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                     int nSrcStride, int nDstStride, int nSrcStep,
                                                                     int nDstStep) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam);
  const tagBufferData* pMaskArray = pParam->pMaskArray;
  const int* pOriCenterTable_a = pParam->pOriCenterTable_a;
  const int* pOriCenterTable_b = pParam->pOriCenterTable_b;
  const int* pDstCenterTable_l = pParam->pDstCenterTable_l;
  const int* pDstCenterTable_a = pParam->pDstCenterTable_a;
  const int* pDstCenterTable_b = pParam->pDstCenterTable_b;
  _ChkPtrRtn_(pMaskArray);
  _ChkPtrRtn_(pOriCenterTable_a);
  _ChkPtrRtn_(pOriCenterTable_b);
  _ChkPtrRtn_(pDstCenterTable_l);
  _ChkPtrRtn_(pDstCenterTable_a);
  _ChkPtrRtn_(pDstCenterTable_b);
  const tAdjustMaskSkinToneParam& p = *pParam;
  const float take = p.fAmount * p.fLightFactor;
  const float keep = (1 - p.fLightFactor) * p.fAmount + (1 - p.fAmount);
  const float u = p.fUnit;
  const float fBoundary = static_cast<float>(pMaskArray->nChannelBoundary);
  const CLABColorContext& lab = WorkingSpaceLAB();
  ForEachStripePixel(
      pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
      [&](int row, int column, const PIXEL* s, PIXEL* d) {
        const float x = static_cast<float>(p.nLeft + column) * p.fMaskScale;
        const float y = static_cast<float>(p.nTop + row) * p.fMaskScale;
        const float w = m_fnGetMaskWeighting(pMaskArray, 1, x, y) / fBoundary;
        if (!(w > 0)) return;
        const PIXEL rgb[3] = {s[2], s[1], s[0]};
        int32_t LAB[3];
        lab.FastRGB48toLAB(rgb, LAB);
        const int L = LAB[0], a = LAB[1], b = LAB[2];
        const int i = static_cast<int>(L / u);
        const int Lt = static_cast<unsigned short>(static_cast<int>(pDstCenterTable_l[i] * u + 0.5));
        int32_t out[3];
        out[0] = static_cast<unsigned short>(static_cast<int>((Lt - L) * w + L + 0.5));
        const int da = RoundHalf(pDstCenterTable_a[i] * 951.75f) - RoundHalf(pOriCenterTable_a[i] * 951.75f);
        const int db = RoundHalf(pDstCenterTable_b[i] * 1129.86f) - RoundHalf(pOriCenterTable_b[i] * 1129.86f);
        out[1] = static_cast<int>(a + da * w + 0.5);
        out[2] = static_cast<int>(b + db * w + 0.5);
        PIXEL shifted[3];
        lab.FastLABtoRGB48(out, shifted);
        d[0] = static_cast<PIXEL>(static_cast<int>(s[0] * keep + shifted[2] * take));
        d[1] = static_cast<PIXEL>(static_cast<int>(s[1] * keep + shifted[1] * take));
        d[2] = static_cast<PIXEL>(static_cast<int>(s[2] * keep + shifted[0] * take));
      });
  return S_OK;
}

HRESULT CMaskSkinToneAdjuster::SkinToneLAB(const tagPixelBuffer& input, tagPixelBuffer& output,
                                           const CSkinToneInfoData& pInfo, const CSkinToneSetting& setting,
                                           int nImageWidth, int, const tagVxRECT& rect) const {
  DebugMsg("CMaskSkinToneAdjuster::SkinToneLAB");
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(pInfo.mask.pBuffer);
  const tagSkinToneSetting& s = setting.m_skinToneSetting;
  // 2. The strength falls from 0.75 to 0.4 as the target gets up to a fifth
  //    lighter than the skin.
  int32_t lab[3];
  LabOf(s.dstRGB, lab);
  const double r = LightPercent(lab[0]) / static_cast<double>(pInfo.SrcMidtone[0]);
  float c = 0.75f;
  if (r > 1 && r < 1.2)
    c = static_cast<float>(0.75 + (r - 1) / 0.2 * -0.35);
  else if (r >= 1.2)
    c = 0.4f;
  // 3 .. 4.
  tAdjustMaskSkinToneParam param{};
  param.nPercent = 100;
  param.nImageWidth = nImageWidth;
  param.nLeft = static_cast<int>(rect.left);
  param.nTop = static_cast<int>(rect.top);
  param.pOriCenterTable_a = pInfo.OriCenterTable_a;
  param.pOriCenterTable_b = pInfo.OriCenterTable_b;
  param.pDstCenterTable_l = pInfo.DstCenterTable_l;
  param.pDstCenterTable_a = pInfo.DstCenterTable_a;
  param.pDstCenterTable_b = pInfo.DstCenterTable_b;
  param.pMaskArray = &pInfo.mask;
  param.fLightFactor = c;
  param.fAmount = s.fAmount / 100;
  param.fMaskScale = nImageWidth > 0 ? static_cast<float>(pInfo.mask.nWidth) / nImageWidth : 0.0f;
  // The lightness percent of the fast LAB: its L runs to 65535 whatever the
  // tile's range.
  param.fUnit = 65535 / 100.0f;
  RunStripes(this, &CMaskSkinToneAdjuster::AdjustMaskSkinTone_Acceleator_ROIProc, input, output, &param);
  return S_OK;
}

HRESULT CMaskSkinToneAdjuster::ShowMask(const tagPixelBuffer& input, tagPixelBuffer& output,
                                        const tagBufferData& mask, int nImageWidth, int,
                                        const tagVxRECT& rect) const {
  DebugMsg("CMaskSkinToneAdjuster::ShowMask");
  _ChkPtrRtn_(mask.pBuffer);
  // The preview writes every row of the output: without pixels it would
  // write through null.
  _ChkPtrRtn_(output.pBuffer);
  const float scale = nImageWidth > 0 ? static_cast<float>(mask.nWidth) / nImageWidth : 0.0f;
  const float fMask = static_cast<float>(mask.nChannelBoundary);
  const float fRange = static_cast<float>(input.nChannelBoundary);
  for (int row = 0; row < input.nHeight; ++row) {
    PIXEL* d = output.pBuffer + static_cast<int64_t>(row) * input.nStride;
    for (int column = 0; column < input.nWidth; ++column, d += 4) {
      const int v = m_fnGetMaskWeighting(&mask, 1, static_cast<float>(rect.left + column) * scale,
                                         static_cast<float>(rect.top + row) * scale);
      d[3] = static_cast<PIXEL>(static_cast<int>(v / fMask * fRange + 0.5));
    }
  }
  return S_OK;
}
