// The effect handler's whole-buffer side and its selection calls. The older
// whole-buffer adjustments of the retouch core object end here; the effects
// they name are not carried by this handler, so each answers that the
// effect is absent (E_NOTIMPL), never success. The store of effect objects
// by function identifier and version joins this class later.
#pragma once

#include <set>

#include "BufferDescriptors.h"
#include "SelectionTool.h"
#include "SettingRecords.h"
#include "TaskManager.h"
#include "VxResult.h"

class CWhiteBalanceSetting;
class CToneSetting;
class CToneLevelSetting;
class CClaritySetting;
class CHSVSetting;
class CCropRotateSetting;
class CNoiseSetting;
class CSharpenSetting;
class CVignetteSetting;
class CBWSetting;
class CSpotRemoveSetting;
class CRedEyeRecoverySetting;
struct SharpnessData;

class CEffectHandler : public CTaskManager {
 public:
  CEffectHandler() = default;
  // Frees the run outputs it made that nobody took.
  ~CEffectHandler() override;
  CEffectHandler(const CEffectHandler&) = delete;
  CEffectHandler& operator=(const CEffectHandler&) = delete;

  // The handler's task list over one buffer: S_OK when every task did its
  // work (an empty list too), S_FALSE at the first that did not. Output
  // memory it makes is its own: FreeRunBuffer gives it back.
  using CTaskManager::RunAllTask;
  HRESULT RunAllTask(tagPixelBuffer& input, tagPixelBuffer& output) override;
  // Frees the record's pixel memory when this handler made it, and clears
  // the pointer; memory of anybody else's is left alone.
  void FreeRunBuffer(tagPixelBuffer& buffer);

  HRESULT MaskEffect(tagPixelBuffer& input, tagPixelBuffer& output, tagMaskAdjustmentSetting* pMaskAdujstSetting,
                     tagBufferData* pMask, int nCount);
  HRESULT MaskEffectInPlace(tagPixelBuffer& buffer, tagMaskAdjustmentSetting* pMaskAdujstSetting,
                            tagBufferData* pMask, int nCount);

  HRESULT AddEffectInfo(tagEffectInfo& info) override;
  HRESULT ClearAllEffectInfo() override;
  HRESULT GetToneMappingInfo(tagToneMappingInfo* pMappingInfo);

  // Effects not carried by this handler: E_NOTIMPL.
  HRESULT GetTemperatureEffectMatrix(const CWhiteBalanceSetting& setting, double dMatrix[3][3]);
  HRESULT AdjustWhiteBalance(tagPixelBuffer& input, tagPixelBuffer& output, CWhiteBalanceSetting& setting);
  HRESULT AdjustToneSetting(tagPixelBuffer& input, tagPixelBuffer& output, CToneSetting& setting);
  HRESULT AdjustToneLevel(tagPixelBuffer& input, tagPixelBuffer& output, CToneLevelSetting& setting);
  HRESULT AdjustClarity(tagPixelBuffer& input, tagPixelBuffer& output, CClaritySetting& setting);
  HRESULT AdjustHSLColor(tagPixelBuffer& input, tagPixelBuffer& output, CHSVSetting& setting);
  HRESULT CropRotate(tagPixelBuffer& input, tagPixelBuffer& output, CCropRotateSetting& setting);
  HRESULT RemoveNoise(tagPixelBuffer& input, tagPixelBuffer& output, CNoiseSetting& setting);
  HRESULT GetResizeSharpSetting(int nSrcWidth, int nSrcHeight, int nDstWidth, int nDstHeight,
                                tagSharpenSetting& sharp);
  HRESULT SetSharpeness(tagPixelBuffer& input, tagPixelBuffer& output, CSharpenSetting& setting, bool bAuto);
  HRESULT CreateSharpnessMask(tagPixelBuffer& input, CSharpenSetting& setting, SharpnessData& data);
  HRESULT GetSharpnessMask(tagPixelBuffer& input, CSharpenSetting& setting, SharpnessData& data);
  HRESULT SharpnessEffect(tagPixelBuffer& input, tagPixelBuffer& output, CSharpenSetting& setting,
                          SharpnessData& data);
  HRESULT SharpnessEffectInPlace(tagPixelBuffer& buffer, CSharpenSetting& setting, SharpnessData& data);
  HRESULT ApplyVignetteEffect(tagPixelBuffer& input, tagPixelBuffer& output, CVignetteSetting& setting);
  HRESULT SetBlackWhite(tagPixelBuffer& input, tagPixelBuffer& output, CBWSetting& setting);
  HRESULT SpotRemove(tagPixelBuffer& input, tagPixelBuffer& output, CSpotRemoveSetting& setting);
  HRESULT SpotRemoveDetection(tagPixelBuffer& input, CSpotRemoveSetting& setting);
  HRESULT GetToneSettingInfo(tagToneSetting& setting);
  HRESULT GetAutoToneSetting(tagPixelBuffer& input, tagToneSetting& setting);
  HRESULT WhiteBalanceEffect(tagPixelBuffer& input, tagPixelBuffer& output, CWhiteBalanceSetting& setting,
                             double dMatrix[3][3]);
  HRESULT WhiteBalanceEffectInPlace(tagPixelBuffer& buffer, CWhiteBalanceSetting& setting, double dMatrix[3][3]);
  HRESULT ToneEffect(tagPixelBuffer& input, tagPixelBuffer& output, CToneSetting& setting);
  HRESULT ToneEffectInPlace(tagPixelBuffer& buffer, CToneSetting& setting);
  HRESULT CreateClarityMask(tagPixelBuffer& input, tagPixelBuffer& work, tagPixelBuffer& mask);
  HRESULT GetClarityMask(tagPixelBuffer& work, int nWidth, int nHeight, tagPixelBuffer& mask);
  HRESULT ClarityEffect(tagPixelBuffer& input, tagPixelBuffer& output, tagPixelBuffer& mask,
                        CClaritySetting& setting);
  HRESULT ClarityEffectInPlace(tagPixelBuffer& buffer, tagPixelBuffer& mask, CClaritySetting& setting);
  HRESULT LevelEffect(tagPixelBuffer& input, tagPixelBuffer& output, CToneLevelSetting& setting);
  HRESULT LevelEffectInPlace(tagPixelBuffer& buffer, CToneLevelSetting& setting);
  HRESULT GetVignetteMask(int nWidth, int nHeight, tagPixelBuffer& mask, CVignetteSetting& setting);
  HRESULT VignetteEffect(tagPixelBuffer& input, tagPixelBuffer& output, tagPixelBuffer& mask,
                         CVignetteSetting& setting);
  HRESULT VignetteEffectInPlace(tagPixelBuffer& buffer, tagPixelBuffer& mask, CVignetteSetting& setting);
  HRESULT HSLColorEffect(tagPixelBuffer& input, tagPixelBuffer& output, CHSVSetting& setting);
  HRESULT HSLColorEffectInPlace(tagPixelBuffer& buffer, CHSVSetting& setting);
  HRESULT BlackWhiteEffect(tagPixelBuffer& input, tagPixelBuffer& output, tagBWLuminanceSetting& setting);
  HRESULT BlackWhiteEffectInPlace(tagPixelBuffer& buffer, tagBWLuminanceSetting& setting);
  HRESULT GetGradientMask(tagPixelBuffer& input, tagGradientMaskSetting* pSettings, int nCount,
                          tagBufferData* pMasks);
  HRESULT GetBrushMask(tagPixelBuffer& input, int* pMaskID, int nCount, tagBufferData* pMasks);
  // The red-eye recovery effect is not carried either: it answers its
  // absence rather than success for work it did not do.
  HRESULT RedEyeRecovery(tagPixelBuffer& input, tagPixelBuffer& output, CRedEyeRecoverySetting& setting);
  HRESULT RedEyeRecoveryEffect(tagPixelBuffer& input, tagPixelBuffer& output, CRedEyeRecoverySetting& setting);
  HRESULT RedEyeRecoveryEffectInPlace(tagPixelBuffer& buffer, CRedEyeRecoverySetting& setting);

  // The selection-tool interface's mask and outline calls.
  HRESULT SelectionMaskToPoint(const tagBufferData& mask, int& nLength);
  HRESULT SelectionGetSelectionLinePoint(tagSelectionLine* pslPath);
  HRESULT SelectionPointToMask(int nLength, tagSelectionLine* pslPath, tagBufferData& mask, bool bInverse);
  HRESULT SelectionCombineChannel(const tagBufferData& inputBGR, const tagBufferData& inputAlpha,
                                  tagBufferData& output);
  // MASK_LENSCORRECT is the handler's own (the lens-correction warp, not
  // carried yet: E_NOTIMPL); the other operations are the selection tool's.
  HRESULT SelectionMaskOperation(const tagBufferData& mask1, const tagBufferData& mask2, int nOperation,
                                 void* pSetting, tagBufferData& output);
  HRESULT SelectionGetMaskROI(const tagBufferData& mask, tagROI& roi);
  HRESULT SelectionLinePointHitTest(int nLength, tagSelectionLine* pslPath, int nX, int nY, bool& bHit);

 private:
  HRESULT m_fnRunAllTask(tagPixelBuffer& input, tagPixelBuffer& output);
  HRESULT m_fnCreateOutputPixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth,
                                      int nChannelBoundary, const RECT& rectROI, tagPixelBuffer& output);

  CSelectionTool m_SelectionTool;
  std::set<PIXEL*> m_setOwnedBuffers;
};
