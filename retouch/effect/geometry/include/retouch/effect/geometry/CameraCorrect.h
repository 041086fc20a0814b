// Camera-profile correction: a hue x saturation x value grid of cells, each
// turning the hue and scaling the saturation of the colours near it, and a
// value curve of black point and contrast. The setting owns its copy of the
// profile; the effect maps the working picture through it in the fast HSV
// scales (hue in hundredths of a degree, saturation and value 0 .. 32640).
#pragma once

#include <cstdint>
#include <memory>

#include "definitions/CameraCorrectSettings.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/geometry/CameraCorrectData.h"
#include "imaging/common/RegionRect.h"

class CCameraCorrectTable : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 16;
  // The most cells a profile may have, the bound the script module applies
  // too: it keeps the allocation size far from overflow.
  static constexpr int64_t kMaxCells = int64_t(1) << 24;

  CCameraCorrectTable();
  // A failed copy of the record's cells leaves the setting without a table,
  // which makes it a task without effect.
  CCameraCorrectTable(const tagCameraCorrectTable& record, const CSettingInfo& info);
  // Null gives a default setting of version 3.
  explicit CCameraCorrectTable(const CCameraCorrectTable* pCorrectTable);
  CCameraCorrectTable(const CCameraCorrectTable&) = delete;
  CCameraCorrectTable& operator=(const CCameraCorrectTable&) = delete;

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // Lends the setting's own cells to the record; the setting keeps them.
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;

  // Replaces the cells by a copy of nHue x nSat x nVal cells of tmpTable.
  // Null keeps the old table (E_POINTER); otherwise the old one goes first,
  // and a zero count (E_FAIL), a negative count or more than kMaxCells
  // cells (E_INVALIDARG) leave none.
  HRESULT CopyTable(const tagCameraCorrectSetting* tmpTable, int nHue, int nSat, int nVal);
  HRESULT FreeTable();
  int64_t CellCount() const { return int64_t(nHueDivisions) * nSatDivisions * nValDivisions; }

  int nHueDivisions = 0;
  int nSatDivisions = 0;
  int nValDivisions = 0;
  int nBlacks = 0;
  int nContrast = 0;
  std::unique_ptr<tagCameraCorrectSetting[]> pTable;
};

// One cell's effect; (0, 1, 1) changes nothing.
struct CameraProfileMap {
  int nHueShift = 0;
  double dSatScale = 1.0;
  double dValScale = 1.0;
  bool IsIdentity() const { return nHueShift == 0 && dSatScale == 1.0 && dValScale == 1.0; }
};

// What the stripes of one mapping share, read-only.
struct CameraCorrectParam {
  const CCameraCorrectTable* pCorrectTable = nullptr;
  const int32_t* pValueMappingTable = nullptr;
};

class CCameraCorrect : public CBaseEffect {
 public:
  CCameraCorrect() : CBaseEffect(1, 1) {}

  // No grid (all three counts 0) or no cells; the value curve alone is not
  // an effect.
  bool IsNoEffect(const CCameraCorrectTable& setting) const;
  // The value table of the black point and contrast into the data record.
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);
  // contrast(black point(x)) into the merged adjuster, whatever it held; the
  // version-9 record's form serves CCameraCorrect9.
  HRESULT m_fnMergeRGBAdjuster(CCameraCorrectData* pCorrectData);
  HRESULT m_fnMergeRGBAdjuster(CCameraCorrectData9* pCorrectData);
  // Every pixel of the source through the grid and the value table into
  // the destination (alpha untouched): in column stripes while the stripe
  // switch is on, in four-pixel steps where SSE4.1 is enabled.
  HRESULT ApplyCameraCorrectMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                    const CCameraCorrectTable* pCorrectTable, CCameraCorrectData* pCorrectData) const;

  // One stripe, plain and four-pixel forms.
  HRESULT ApplyCameraCorrectMapping_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                        const CameraCorrectParam* pParam, const tagVxRECT& rcSrc,
                                                        const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                        int nSrcChannels, int nDstChannels) const;
  HRESULT ApplyCameraCorrectMapping_SSE41_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                              const CameraCorrectParam* pParam,
                                                              const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                              int nSrcStride, int nDstStride, int nSrcChannels,
                                                              int nDstChannels) const;

  // One pixel's H, S and V in place, the levels being the grid steps.
  HRESULT m_fnApplyTable(int& H, int& S, int& V, const CCameraCorrectTable* pCorrectTable,
                         const int32_t* pValueMappingTable, double dHueLevel, double dSatLevel,
                         double dValLevel) const;
  HRESULT m_fnGetMap(int nHue, int nSat, int nVal, int h, int s, int v, const CCameraCorrectTable* pCorrectTable,
                     CameraProfileMap& map) const;
  // a x wa + b x wb, except that an identity cell gives the other one whole.
  void m_fnInterpolate(const CameraProfileMap& a, const CameraProfileMap& b, double wa, double wb,
                       CameraProfileMap& result) const;

 protected:
  template <class TData>
  HRESULT Generate(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);
  HRESULT Apply(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                const CCameraCorrectTable* pCorrectTable, const int32_t* pValueMappingTable) const;
  // The checks of both stripe routines: the record, its cells, the
  // buffers, then the counts (E_INVALIDARG below 1).
  static HRESULT CheckStripe(const PIXEL* pSrc, const PIXEL* pDst, const CameraCorrectParam* pParam);
  // The plain per-pixel walk of a stripe over the given grid steps; a failed
  // table step is logged with the caller's spelling of it.
  HRESULT MapStripe(const PIXEL* pSrc, PIXEL* pDst, const CameraCorrectParam& param, const tagVxRECT& rcSrc,
                    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels,
                    double dHueLevel, double dSatLevel, double dValLevel, const char* szApplyTable) const;
};
