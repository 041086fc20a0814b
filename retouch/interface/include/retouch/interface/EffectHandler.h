// The retouch core object's store of effect objects, and its whole-buffer and
// selection calls. Task processors, queries and kernel-parameter calls ask
// for the effect object of a function identifier at an effect version; the
// handler makes it on the first request and hands the same object to every
// later caller until the effects are released. An effect whose class is not
// built has no row in the creation tables: its look-up answers null, never a
// stand-in. The older whole-buffer adjustments of the retouch core object end
// here too; the effects they name are not carried, so each answers that the
// effect is absent (E_NOTIMPL), never success.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/tasks/EffectProvider.h"
#include "retouch/effect/masks/SelectionTool.h"
#include "definitions/SettingRecords.h"
#include "retouch/tasks/TaskManager.h"
#include "definitions/FaceReshape.h"
#include "definitions/SharedConstants.h"
#include "platform/VxResult.h"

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


// One version's creation table: the new effect object of a function
// identifier, or null when the version has no class for it.
using EffectClassMaker = CBaseEffect* (*)(_FUNCTION_ID eFunctionID);
// The table of a version from 3 to 9, else null.
EffectClassMaker EffectClassTable(EFFECT_VERSION eEffectVersion);

class CEffectHandler : public CTaskManager, public IEffectProvider {
 public:
  CEffectHandler() = default;
  // Destroys the effect objects and frees the run outputs nobody took.
  ~CEffectHandler() override;
  CEffectHandler(const CEffectHandler&) = delete;
  CEffectHandler& operator=(const CEffectHandler&) = delete;

  // ---- the registry ----
  // The effect object of the pair (a CBaseEffect), made on the first request
  // and owned by the handler; null for a version outside 3 to 9 (nothing
  // recorded) or a pair without a class (recorded, so later requests answer
  // null at once). The look-up and the creation are one locked step: the
  // render, the queries and the kernel-parameter calls reach it from several
  // threads.
  void* GetEffectByID(_FUNCTION_ID eFunctionID, EFFECT_VERSION eEffectVersion) override;
  // Destroys every effect object; the next request makes a new one.
  HRESULT ReleaseEffects();
  // Lets the object-clone and lens-blur effects give back their engine
  // objects; E_POINTER while either effect is not built.
  HRESULT ReleaseResource();
  size_t GetEffectCount();

  // ---- queries ----
  HRESULT GetWarppedPointSetting(int nWidth, int nHeight, const tagLensCorrectSetting& setting, WarpStyle eStyle,
                                 tagWarppedPointSetting& point);
  HRESULT GetCropRegion(int nWidth, int nHeight, const tagLensCorrectSetting& setting, tagROI& rect);
  HRESULT GetPixelInfo(const PIXEL* RGB, int nChannelBoundary, COLOR_SPACE eColorSpace, tagPixelInfo* pPixelInfo);
  HRESULT GetToneCurveSplitInfo(const tagToneCurveSetting& setting, tagToneMappingInfo* pMappingInfo, int nIndex);
  HRESULT GetToneCurveInfo(const tagToneCurveRGBSetting& setting, tagToneMappingInfo* pMappingInfo);
  HRESULT QueryOriginalFeaturePoint(int nWidth, int nHeight, QueryOriFeaturePointSetting* pQOriFPtSetting);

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
  // MASK_LENSCORRECT is the handler's own (the lens-correction warp of the
  // first mask, pSetting a tagMaskCorrectSetting); the other operations are
  // the selection tool's.
  HRESULT SelectionMaskOperation(const tagBufferData& mask1, const tagBufferData& mask2, int nOperation,
                                 void* pSetting, tagBufferData& output);
  HRESULT SelectionGetMaskROI(const tagBufferData& mask, tagROI& roi);
  HRESULT SelectionLinePointHitTest(int nLength, tagSelectionLine* pslPath, int nX, int nY, bool& bHit);

 private:
  HRESULT m_fnRunAllTask(tagPixelBuffer& input, tagPixelBuffer& output);
  HRESULT m_fnCreateOutputPixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth,
                                      int nChannelBoundary, const RECT& rectROI, tagPixelBuffer& output);

  void m_fnDestroyEffects();

  std::mutex m_mutexRegistry;
  std::map<std::pair<int, int>, CBaseEffect*> m_mapEffects;
  CSelectionTool m_SelectionTool;
  std::set<PIXEL*> m_setOwnedBuffers;
};
