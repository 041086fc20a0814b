// The retouch core's interfaces as its callers see them. The script module
// calls IImageRetouch3 by slot position, so the order of the declarations
// below is the interface: never insert, remove or reorder a method.
//
// IUnknown here has no QueryInterface: interfaces are obtained only through
// the plug-in's exported QueryInterface. AddRef and Release answer 0 and do
// nothing; an object lives from CreateInstance to DeleteInstance.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "definitions/FaceReshape.h"
#include "definitions/Histogram.h"
#include "definitions/MaskInfoBase.h"
#include "definitions/RegionOfInterest.h"
#include "definitions/SharedConstants.h"
#include "definitions/FaceFeatures.h"
#include "retouch/vocabulary/FunctionId.h"
#include "retouch/interface/SelectionHandler.h"
#include "definitions/SettingRecords.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "platform/VxResult.h"

struct tagEffectInfo;
class IHistogramStrategy;

// The image's registration setting: only fScale is read.
struct ImageSetting {
  float fScale = 1.0f;
  BYTE bReserved[32] = {};
};

class IUnknown {
 public:
  virtual long AddRef() = 0;
  virtual long Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IBasicAdjustCtrl : public IUnknown {
 public:
  virtual HRESULT AdjustWhiteBalance(const tagBufferData& input, tagBufferData& output,
                                     const tagWBSetting& setting) = 0;
  virtual HRESULT RedEyeDetection(const tagBufferData& input, const tagRedEyeDetectionSetting& detection,
                                  tagRedEyeRecoverySetting& recovery) = 0;
  virtual HRESULT RedEyeRecovery(const tagBufferData& input, tagBufferData& output,
                                 tagRedEyeRecoverySetting& setting) = 0;
  virtual HRESULT AdjustToneSetting(const tagBufferData& input, tagBufferData& output,
                                    const tagToneSetting& setting) = 0;
  virtual HRESULT AdjustToneLevel(const tagBufferData& input, tagBufferData& output,
                                  const tagToneLevelSetting& setting, signed char bFlag) = 0;
  virtual HRESULT AdjustClarity(const tagBufferData& input, tagBufferData& output,
                                const tagClaritySetting& setting) = 0;
  virtual HRESULT AdjustHSLColor(const tagBufferData& input, tagBufferData& output,
                                 const tagHSLColorSetting& setting) = 0;
  virtual HRESULT CropRotate(const tagBufferData& input, tagBufferData& output,
                             const tagCropRotateSetting& setting) = 0;
  virtual HRESULT RemoveNoise(const tagBufferData& input, tagBufferData& output,
                              const tagDeNoiseSetting& setting) = 0;
  virtual HRESULT GetResizeSharpSetting(int nSrcWidth, int nSrcHeight, int nDstWidth, int nDstHeight,
                                        tagSharpenSetting& sharp) = 0;
  virtual HRESULT SetSharpeness(const tagBufferData& input, tagBufferData& output,
                                const tagSharpenSetting& setting, signed char bAuto) = 0;
  virtual HRESULT ApplyVignetteEffect(const tagBufferData& input, tagBufferData& output,
                                      const tagVignetteSetting& setting) = 0;
  virtual HRESULT SetBlackWhite(const tagBufferData& input, tagBufferData& output,
                                const tagBWLuminanceSetting& setting) = 0;
  virtual HRESULT SpotRemove(const tagBufferData& input, tagBufferData& output,
                             const tagSpotRemoveSetting& setting) = 0;
  virtual HRESULT SpotRemoveDetection(const tagBufferData& input, tagSpotRemoveSetting& setting) = 0;
  virtual HRESULT GetHistogram(const tagBufferData& input, const tagCropRotateSetting& crop,
                               tagHistogramDist* pDist) = 0;
  virtual HRESULT GetHistogramStrategy(IHistogramStrategy** ppStrategy) = 0;
  virtual HRESULT GetAutoToneSetting(const tagBufferData& input, tagToneSetting& setting) = 0;
  virtual HRESULT GetToneSettingInfo(tagToneSetting& setting) = 0;
  virtual HRESULT GetAutoWhiteBalance(const tagBufferData& input, double* pdTemperature, double* pdTint) = 0;
  virtual HRESULT WhiteBalanceEffect(const tagBufferData& input, tagBufferData& output,
                                     const tagWBSetting& setting) = 0;
  virtual HRESULT ToneEffect(const tagBufferData& input, tagBufferData& output, const tagToneSetting& setting) = 0;
  virtual HRESULT ClarityEffect(const tagBufferData& input, tagBufferData& output,
                                const tagClaritySetting& setting) = 0;
  virtual HRESULT LevelEffect(const tagBufferData& input, tagBufferData& output,
                              const tagToneLevelSetting& setting) = 0;
  virtual HRESULT VignetteEffect(const tagBufferData& input, tagBufferData& output,
                                 const tagVignetteSetting& setting) = 0;
  virtual HRESULT HSLColorEffect(const tagBufferData& input, tagBufferData& output,
                                 const tagHSLColorSetting& setting) = 0;
  virtual HRESULT BlackWhiteEffect(const tagBufferData& input, tagBufferData& output,
                                   const tagBWLuminanceSetting& setting) = 0;
  virtual HRESULT OvUdExpsrImage(const tagBufferData& input, tagBufferData& output,
                                 const tagtOvUdExposureSetting& setting) = 0;
  virtual HRESULT SharpnessEffect(const tagBufferData& input, tagBufferData& output,
                                  const tagSharpenSetting& setting, signed char bFlag) = 0;
  virtual HRESULT SpotRemoveEffect(const tagBufferData& input, tagBufferData& output,
                                   const tagSpotRemoveSetting& setting) = 0;
  virtual HRESULT RedEyeRecoveryEffect(const tagBufferData& input, tagBufferData& output,
                                       tagRedEyeRecoverySetting& setting) = 0;
  virtual HRESULT GradientEffect(const tagBufferData& input, tagBufferData& output,
                                 tagGradientSetting& setting) = 0;
  virtual HRESULT BrushEffect(const tagBufferData& input, tagBufferData& output, tagBrushSetting& setting,
                              tagBrushPointArray& points) = 0;
  virtual HRESULT GetToneMappingInfo(tagToneMappingInfo* pMappingInfo) = 0;
  virtual HRESULT GetToneCurveInfo(tagToneCurveRGBSetting curveSetting, tagToneMappingInfo* pMappingInfo) = 0;
  virtual HRESULT GetToneCurveSplitInfo(tagToneCurveSetting curveSetting, tagToneMappingInfo* pMappingInfo,
                                        int eChannel) = 0;
  virtual HRESULT GetDropperWhiteBalance(const double* dDropperRGB, double* dTemperatureVal, double* dTintVal,
                                         int nChannelBoundary) = 0;
  virtual HRESULT GetWhitePointValue(const double* dXYZ, double* pdTemperature, double* pdTint) = 0;
  virtual HRESULT GetOvUdExpsrImage(const tagBufferData& input, tagBufferData& output,
                                    const tagtOvUdExposureSetting& setting) = 0;
  virtual HRESULT GetPixelInfo(const tagBufferData& input, int x, int y, tagPixelInfo* pPixelInfo) = 0;
  virtual HRESULT SetImage(long lImageID, tagBufferData* pBufferData, ImageSetting setting) = 0;
  virtual HRESULT RegisterImageRatio(long lImageID, long lBufferID, float fRatio, tagBufferData& ratioBuffer) = 0;
  virtual HRESULT UnregisterImageRatio(long lImageID, long lBufferID) = 0;
  virtual HRESULT ReleaseImage(long lImageID) = 0;
  virtual HRESULT ReleaseAllImage() = 0;
  virtual HRESULT Detect_Redeye(long lImageID, long lBufferID, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT Detect_CloneHeal(long lImageID, long lBufferID, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT Detect_AutoTone(long lImageID, long lBufferID, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT Detect_AutoWB(long lImageID, long lBufferID, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT Detect_AutoDenoise(long lImageID, long lBufferID, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT Query_WBDropInfo(long lImageID, long lBufferID, int x, int y, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT Query_TATMapInfo(long lImageID, long lBufferID, int x, int y, tagPixelInfo& pixelInfo) = 0;
  virtual HRESULT Query_ToneTATMapInfo(long lImageID, long lBufferID, int x, int y, tagPixelInfo& pixelInfo) = 0;
  virtual HRESULT Query_AutoCropInfo(int nWidth, int nHeight, tagLensCorrectSetting setting, tagROI& rect) = 0;
  virtual HRESULT Query_WarppedPointSetting(int nWidth, int nHeight, tagLensCorrectSetting setting,
                                            WarpStyle eStyle, tagWarppedPointSetting& point) = 0;
  virtual HRESULT Query_PerformanceData(long lImageID, long lBufferID, unsigned int& nCount, _PERF* pRecords) = 0;
  virtual HRESULT Mesh_QueryMeshTable(long lImageID, MeshTable& table) = 0;
  virtual HRESULT Mesh_QueryValidMeshPoint(long lImageID, int nMeshID, int nRadius, tagMeshPoint& point) = 0;
  virtual HRESULT Mesh_IsEnableAddMeshPoint(long lImageID, int nMeshID, const tagMeshPoint& point, int nRadius,
                                            bool& bEnable) = 0;
  virtual HRESULT Image_StartRunAllTask(long lImageID, long lBufferID) = 0;
  virtual HRESULT Image_RunAllTask(long lImageID, long lBufferID, tagROI roi) = 0;
  virtual HRESULT Image_CancelRunAllTask(long lImageID, long lBufferID) = 0;
  virtual HRESULT Image_PushTask(long lImageID, long lBufferID, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT Image_PopTask(long lImageID, long lBufferID, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT Image_EraseTask(long lImageID, long lBufferID, unsigned int beginIndex,
                                  unsigned int endIndex) = 0;
  virtual HRESULT Image_ClearTask(long lImageID, long lBufferID) = 0;
  virtual HRESULT Image_GetTask(long lImageID, long lBufferID, unsigned int index, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT Image_AddEffectInfo(long lImageID, long lBufferID, tagEffectInfo& effectInfo) = 0;
  virtual HRESULT Image_AddEffectInfo(long lImageID, long lBufferID, BaseMaskInfo* pMaskInfo) = 0;
  virtual HRESULT Image_ClearAllEffectInfo(long lImageID, long lBufferID) = 0;
  virtual HRESULT Image_ClearEffectInfo(long lImageID, long lBufferID, _FUNCTION_ID effectID, void* pParam) = 0;
  virtual HRESULT ReleaseEffectResource() = 0;

 protected:
  ~IBasicAdjustCtrl() = default;
};

class IImageRetouchConfig : public IBasicAdjustCtrl {
 public:
  virtual HRESULT ConfigProperty(unsigned long ulPropertyID, unsigned long ulSize, void* pValue) = 0;

 protected:
  ~IImageRetouchConfig() = default;
};

class IMemoryChunkImageControl : public IImageRetouchConfig {
 public:
  virtual HRESULT SetImageChunk(long lImageID, tagBufferDataChunk* ppBufferData, ImageSetting setting) = 0;
  virtual HRESULT RegisterImageRatioChunk(long lImageID, long lBufferID, float fRatio,
                                          tagBufferDataChunk& ratioBufferChunk) = 0;
  virtual HRESULT GetOvUdExpsrImageChunk(const tagBufferDataChunk& input, tagBufferDataChunk& output,
                                         const tagtOvUdExposureSetting& setting) = 0;
  virtual HRESULT GetPixelInfoChunk(const tagBufferDataChunk& input, int x, int y, tagPixelInfo* pPixelInfo) = 0;

 protected:
  ~IMemoryChunkImageControl() = default;
};

class IOpenCLControl : public IMemoryChunkImageControl {
 public:
  virtual HRESULT GetDeviceCount(unsigned int& nCount) = 0;
  virtual HRESULT GetDeviceInfo(unsigned int nCount, tagoclDevInfo* poclDevInfo) = 0;
  virtual HRESULT SelectDevice(const tagoclDevInfo& devInfo) = 0;

 protected:
  ~IOpenCLControl() = default;
};

class IImageRetouch : public IOpenCLControl {
 public:
  virtual HRESULT RunAllTask(const tagBufferData& input, tagBufferData& output) = 0;
  virtual HRESULT PushTask(tagTaskInfo taskInfo) = 0;
  virtual HRESULT PopTask(tagTaskInfo& taskInfo) = 0;
  virtual HRESULT EraseTask(unsigned int beginIndex, unsigned int endIndex) = 0;
  virtual HRESULT ClearTask() = 0;
  virtual HRESULT GetTask(unsigned int index, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT AddEffectInfo(tagEffectInfo& effectInfo) = 0;
  virtual HRESULT ClearAllEffectInfo() = 0;

 protected:
  ~IImageRetouch() = default;
};

class IImageRetouch2 : public IImageRetouch {
 public:
  virtual HRESULT Image_ClearEffectInfo(long lImageID, long lBufferID, BaseMaskClearInfo* pMaskClearInfo) = 0;
  virtual HRESULT Query_FinalFeaturePoints(long lImageID, long lBufferID, FeaturePoints& points, int nMaskID) = 0;
  virtual HRESULT Query_OriginalFeaturePoint(int nWidth, int nHeight, QueryOriFeaturePointSetting* pSetting) = 0;
  virtual HRESULT ReleaseLensBlurBuffers(long lImageID, long lBufferID) = 0;
  virtual bool IsEffectModified(int* nEffectID_Ori, int* nEffectVer_Ori, int nCountOri, int* nEffectID_New,
                                int* nEffectVer_New, int nCountNew) = 0;
  virtual HRESULT Detect_AutoSaturation(long lImageID, long lBufferID, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT Detect_AutoSettings(long lImageID, long lBufferID, tagTaskInfo& taskInfo) = 0;

 protected:
  ~IImageRetouch2() = default;
};

class IImageRetouch3 : public IImageRetouch2 {
 public:
  virtual HRESULT Detect_AutoDefringe(long lImageID, long lBufferID, tagTaskInfo& taskInfo) = 0;
  virtual HRESULT Query_CropRotateSetting(long lImageID, long lBufferID, tagCropRotateSetting& cropSetting) = 0;

 protected:
  ~IImageRetouch3() = default;
};

class IImageRetouchEx : public IUnknown {
 public:
  virtual HRESULT QueryKernelParam(void*& pParam, _FUNCTION_ID eFunctionID, EFFECT_VERSION eVersion) = 0;
  virtual HRESULT SetKernelParam(void*& pParam, _FUNCTION_ID eFunctionID, EFFECT_VERSION eVersion) = 0;

 protected:
  ~IImageRetouchEx() = default;
};
