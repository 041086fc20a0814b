// The retouch core object: the one object of the plug-in VxImageRetouch.
// It owns the images callers register (a table of master images, each with
// its output buffers), the effect handler they share, the image analyser,
// the selection tools and the per-object configuration, and, through the
// per-owner holders, its thread pools and engine loaders.
//
// Each interface is reached through its own base sub-object, which the
// exported QueryInterface hands out. The instance lock (recursive) is held by
// image registration and release, run preparation, the whole of every
// render, the detections but the spot-source one, and the pixel-information
// calls; every other call takes no lock, so a cancel from another thread
// reaches a running render. The image table has a lock of its own, held only
// for a look-up or a change: every call works on a shared reference to its
// master image, so a release on another thread never frees an image under a
// call that uses it.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "retouch/tasks/BufferControl.h"
#include "retouch/effect/colour/ColorTemperature.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/interface/ImageRetouchInterfaces.h"
#include "retouch/pipeline/MasterImage.h"
#include "retouch/pipeline/PipelineServices.h"
#include "retouch/pipeline/ImageAnalyzer.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/interface/SelectionHandler.h"

typedef wchar_t TCHAR;

// The calling thread's OpenCL configuration: the "EnableOCL" switch and the
// OpenCL property write the object that the holder gives the thread.
struct RetouchConfig {
  bool bEnableOCL = false;
};

namespace vxretouch {
using RetouchConfigHolder = RetouchHolder<RetouchConfig>;
extern RetouchConfigHolder& g_RetouchConfig;  // never destroyed, as the holders (RetouchHolders.h)
}  // namespace vxretouch

class CUnknown {};

class CImageRetouch : public CUnknown,
                      public CBufferControl,
                      public CSelectionToolSlots,
                      public IImageRetouch3,
                      public IImageRetouchEx {
 public:
  // The three arguments are accepted and not kept.
  CImageRetouch(const TCHAR* szName, void* pReserved, const TCHAR* szModule);
  ~CImageRetouch() override;
  CImageRetouch(const CImageRetouch&) = delete;
  CImageRetouch& operator=(const CImageRetouch&) = delete;

  long AddRef() override { return 0; }
  long Release() override { return 0; }

  // ---- IImageRetouch3 in slot order, then IImageRetouchEx ----
  HRESULT AdjustWhiteBalance(const tagBufferData& input, tagBufferData& output, const tagWBSetting& setting) override;
  HRESULT RedEyeDetection(const tagBufferData& input, const tagRedEyeDetectionSetting& detection, tagRedEyeRecoverySetting& recovery) override;
  HRESULT RedEyeRecovery(const tagBufferData& input, tagBufferData& output, tagRedEyeRecoverySetting& setting) override;
  HRESULT AdjustToneSetting(const tagBufferData& input, tagBufferData& output, const tagToneSetting& setting) override;
  HRESULT AdjustToneLevel(const tagBufferData& input, tagBufferData& output, const tagToneLevelSetting& setting, signed char bFlag) override;
  HRESULT AdjustClarity(const tagBufferData& input, tagBufferData& output, const tagClaritySetting& setting) override;
  HRESULT AdjustHSLColor(const tagBufferData& input, tagBufferData& output, const tagHSLColorSetting& setting) override;
  HRESULT CropRotate(const tagBufferData& input, tagBufferData& output, const tagCropRotateSetting& setting) override;
  HRESULT RemoveNoise(const tagBufferData& input, tagBufferData& output, const tagDeNoiseSetting& setting) override;
  HRESULT GetResizeSharpSetting(int nSrcWidth, int nSrcHeight, int nDstWidth, int nDstHeight, tagSharpenSetting& sharp) override;
  HRESULT SetSharpeness(const tagBufferData& input, tagBufferData& output, const tagSharpenSetting& setting, signed char bAuto) override;
  HRESULT ApplyVignetteEffect(const tagBufferData& input, tagBufferData& output, const tagVignetteSetting& setting) override;
  HRESULT SetBlackWhite(const tagBufferData& input, tagBufferData& output, const tagBWLuminanceSetting& setting) override;
  HRESULT SpotRemove(const tagBufferData& input, tagBufferData& output, const tagSpotRemoveSetting& setting) override;
  HRESULT SpotRemoveDetection(const tagBufferData& input, tagSpotRemoveSetting& setting) override;
  HRESULT GetHistogram(const tagBufferData& input, const tagCropRotateSetting& crop, tagHistogramDist* pDist) override;
  HRESULT GetHistogramStrategy(IHistogramStrategy** ppStrategy) override;
  HRESULT GetAutoToneSetting(const tagBufferData& input, tagToneSetting& setting) override;
  HRESULT GetToneSettingInfo(tagToneSetting& setting) override;
  HRESULT GetAutoWhiteBalance(const tagBufferData& input, double* pdTemperature, double* pdTint) override;
  HRESULT WhiteBalanceEffect(const tagBufferData& input, tagBufferData& output, const tagWBSetting& setting) override;
  HRESULT ToneEffect(const tagBufferData& input, tagBufferData& output, const tagToneSetting& setting) override;
  HRESULT ClarityEffect(const tagBufferData& input, tagBufferData& output, const tagClaritySetting& setting) override;
  HRESULT LevelEffect(const tagBufferData& input, tagBufferData& output, const tagToneLevelSetting& setting) override;
  HRESULT VignetteEffect(const tagBufferData& input, tagBufferData& output, const tagVignetteSetting& setting) override;
  HRESULT HSLColorEffect(const tagBufferData& input, tagBufferData& output, const tagHSLColorSetting& setting) override;
  HRESULT BlackWhiteEffect(const tagBufferData& input, tagBufferData& output, const tagBWLuminanceSetting& setting) override;
  HRESULT OvUdExpsrImage(const tagBufferData& input, tagBufferData& output, const tagtOvUdExposureSetting& setting) override;
  HRESULT SharpnessEffect(const tagBufferData& input, tagBufferData& output, const tagSharpenSetting& setting, signed char bFlag) override;
  HRESULT SpotRemoveEffect(const tagBufferData& input, tagBufferData& output, const tagSpotRemoveSetting& setting) override;
  HRESULT RedEyeRecoveryEffect(const tagBufferData& input, tagBufferData& output, tagRedEyeRecoverySetting& setting) override;
  HRESULT GradientEffect(const tagBufferData& input, tagBufferData& output, tagGradientSetting& setting) override;
  HRESULT BrushEffect(const tagBufferData& input, tagBufferData& output, tagBrushSetting& setting, tagBrushPointArray& points) override;
  HRESULT GetToneMappingInfo(tagToneMappingInfo* pMappingInfo) override;
  HRESULT GetToneCurveInfo(tagToneCurveRGBSetting curveSetting, tagToneMappingInfo* pMappingInfo) override;
  HRESULT GetToneCurveSplitInfo(tagToneCurveSetting curveSetting, tagToneMappingInfo* pMappingInfo, int eChannel) override;
  HRESULT GetDropperWhiteBalance(const double* dDropperRGB, double* dTemperatureVal, double* dTintVal, int nChannelBoundary) override;
  HRESULT GetWhitePointValue(const double* dXYZ, double* pdTemperature, double* pdTint) override;
  HRESULT GetOvUdExpsrImage(const tagBufferData& input, tagBufferData& output, const tagtOvUdExposureSetting& setting) override;
  HRESULT GetPixelInfo(const tagBufferData& input, int x, int y, tagPixelInfo* pPixelInfo) override;
  HRESULT SetImage(long lImageID, tagBufferData* pBufferData, ImageSetting setting) override;
  HRESULT RegisterImageRatio(long lImageID, long lBufferID, float fRatio, tagBufferData& ratioBuffer) override;
  HRESULT UnregisterImageRatio(long lImageID, long lBufferID) override;
  HRESULT ReleaseImage(long lImageID) override;
  HRESULT ReleaseAllImage() override;
  HRESULT Detect_Redeye(long lImageID, long lBufferID, tagTaskInfo& taskInfo) override;
  HRESULT Detect_CloneHeal(long lImageID, long lBufferID, tagTaskInfo& taskInfo) override;
  HRESULT Detect_AutoTone(long lImageID, long lBufferID, tagTaskInfo& taskInfo) override;
  HRESULT Detect_AutoWB(long lImageID, long lBufferID, tagTaskInfo& taskInfo) override;
  HRESULT Detect_AutoDenoise(long lImageID, long lBufferID, tagTaskInfo& taskInfo) override;
  HRESULT Query_WBDropInfo(long lImageID, long lBufferID, int x, int y, tagTaskInfo& taskInfo) override;
  HRESULT Query_TATMapInfo(long lImageID, long lBufferID, int x, int y, tagPixelInfo& pixelInfo) override;
  HRESULT Query_ToneTATMapInfo(long lImageID, long lBufferID, int x, int y, tagPixelInfo& pixelInfo) override;
  HRESULT Query_AutoCropInfo(int nWidth, int nHeight, tagLensCorrectSetting setting, tagROI& rect) override;
  HRESULT Query_WarppedPointSetting(int nWidth, int nHeight, tagLensCorrectSetting setting, WarpStyle eStyle, tagWarppedPointSetting& point) override;
  HRESULT Query_PerformanceData(long lImageID, long lBufferID, unsigned int& nCount, _PERF* pRecords) override;
  HRESULT Mesh_QueryMeshTable(long lImageID, MeshTable& table) override;
  HRESULT Mesh_QueryValidMeshPoint(long lImageID, int nMeshID, int nRadius, tagMeshPoint& point) override;
  HRESULT Mesh_IsEnableAddMeshPoint(long lImageID, int nMeshID, const tagMeshPoint& point, int nRadius, bool& bEnable) override;
  HRESULT Image_StartRunAllTask(long lImageID, long lBufferID) override;
  HRESULT Image_RunAllTask(long lImageID, long lBufferID, tagROI roi) override;
  HRESULT Image_CancelRunAllTask(long lImageID, long lBufferID) override;
  HRESULT Image_PushTask(long lImageID, long lBufferID, tagTaskInfo& taskInfo) override;
  HRESULT Image_PopTask(long lImageID, long lBufferID, tagTaskInfo& taskInfo) override;
  HRESULT Image_EraseTask(long lImageID, long lBufferID, unsigned int beginIndex, unsigned int endIndex) override;
  HRESULT Image_ClearTask(long lImageID, long lBufferID) override;
  HRESULT Image_GetTask(long lImageID, long lBufferID, unsigned int index, tagTaskInfo& taskInfo) override;
  HRESULT Image_AddEffectInfo(long lImageID, long lBufferID, tagEffectInfo& effectInfo) override;
  HRESULT Image_AddEffectInfo(long lImageID, long lBufferID, BaseMaskInfo* pMaskInfo) override;
  HRESULT Image_ClearAllEffectInfo(long lImageID, long lBufferID) override;
  HRESULT Image_ClearEffectInfo(long lImageID, long lBufferID, _FUNCTION_ID effectID, void* pParam) override;
  HRESULT ReleaseEffectResource() override;
  HRESULT ConfigProperty(unsigned long ulPropertyID, unsigned long ulSize, void* pValue) override;
  HRESULT SetImageChunk(long lImageID, tagBufferDataChunk* ppBufferData, ImageSetting setting) override;
  HRESULT RegisterImageRatioChunk(long lImageID, long lBufferID, float fRatio, tagBufferDataChunk& ratioBufferChunk) override;
  HRESULT GetOvUdExpsrImageChunk(const tagBufferDataChunk& input, tagBufferDataChunk& output, const tagtOvUdExposureSetting& setting) override;
  HRESULT GetPixelInfoChunk(const tagBufferDataChunk& input, int x, int y, tagPixelInfo* pPixelInfo) override;
  HRESULT GetDeviceCount(unsigned int& nCount) override;
  HRESULT GetDeviceInfo(unsigned int nCount, tagoclDevInfo* poclDevInfo) override;
  HRESULT SelectDevice(const tagoclDevInfo& devInfo) override;
  HRESULT RunAllTask(const tagBufferData& input, tagBufferData& output) override;
  HRESULT PushTask(tagTaskInfo taskInfo) override;
  HRESULT PopTask(tagTaskInfo& taskInfo) override;
  HRESULT EraseTask(unsigned int beginIndex, unsigned int endIndex) override;
  HRESULT ClearTask() override;
  HRESULT GetTask(unsigned int index, tagTaskInfo& taskInfo) override;
  HRESULT AddEffectInfo(tagEffectInfo& effectInfo) override;
  HRESULT ClearAllEffectInfo() override;
  HRESULT Image_ClearEffectInfo(long lImageID, long lBufferID, BaseMaskClearInfo* pMaskClearInfo) override;
  HRESULT Query_FinalFeaturePoints(long lImageID, long lBufferID, FeaturePoints& points, int nMaskID) override;
  HRESULT Query_OriginalFeaturePoint(int nWidth, int nHeight, QueryOriFeaturePointSetting* pSetting) override;
  HRESULT ReleaseLensBlurBuffers(long lImageID, long lBufferID) override;
  bool IsEffectModified(int* nEffectID_Ori, int* nEffectVer_Ori, int nCountOri, int* nEffectID_New, int* nEffectVer_New, int nCountNew) override;
  HRESULT Detect_AutoSaturation(long lImageID, long lBufferID, tagTaskInfo& taskInfo) override;
  HRESULT Detect_AutoSettings(long lImageID, long lBufferID, tagTaskInfo& taskInfo) override;
  HRESULT Detect_AutoDefringe(long lImageID, long lBufferID, tagTaskInfo& taskInfo) override;
  HRESULT Query_CropRotateSetting(long lImageID, long lBufferID, tagCropRotateSetting& cropSetting) override;
  HRESULT QueryKernelParam(void*& pParam, _FUNCTION_ID eFunctionID, EFFECT_VERSION eVersion) override;
  HRESULT SetKernelParam(void*& pParam, _FUNCTION_ID eFunctionID, EFFECT_VERSION eVersion) override;

  // The chunked over/under-exposure image, outside the interface.
  HRESULT OvUdExpsrImage(const tagBufferDataChunk& input, tagBufferDataChunk& output,
                         const tagtOvUdExposureSetting& setting);

  // ---- state, for the object's own tests ----
  ImageRetouchSetting GetSetting() const;
  bool Is360Mode() const;
  bool IsInternalInPlace() const;
  CEffectHandler& GetEffectHandler() { return m_EffectHandler; }
  size_t GetImageCount();
  // The pipeline image behind an identifier, held by the caller; null when
  // the identifier is not set.
  std::shared_ptr<CMasterImage> GetMasterImage(long lImageID) { return m_fnFindImage(lImageID); }
  long long OwnerKey() const { return reinterpret_cast<long long>(this); }

  // The translation of a task record into task objects (the task list and
  // the information-task list); S_OK when a version knew the identifier.
  HRESULT m_fnSourceFilter(const tagTaskInfo& taskInfo, TaskInfoList& tasks, TaskInfoList& infoTasks);

 private:
  using MasterImagePtr = std::shared_ptr<CMasterImage>;

  MasterImagePtr m_fnFindImage(long lImageID);
  std::shared_ptr<CImage> m_fnFindBuffer(long lImageID, long lBufferID, MasterImagePtr& pMaster);
  // A buffer's image object held for one call, with its master image, whose
  // pools the object uses. Empty without either; the buffer's absence is
  // logged as "<pszCall> ID: (..) Buffer ID: (..) fail.." when pszCall is given.
  struct BufferRef {
    MasterImagePtr pMaster;
    std::shared_ptr<CImage> pImage;
    explicit operator bool() const { return pImage != nullptr; }
    CImage* operator->() const { return pImage.get(); }
  };
  BufferRef m_fnBufferFor(const char* pszCall, long lImageID, long lBufferID);
  template <typename Buffer>
  HRESULT m_fnSetImage(long lImageID, const Buffer* pBuffer, ImageSetting setting, bool bChunk);
  template <typename Buffer>
  HRESULT m_fnRegisterImageRatio(long lImageID, long lBufferID, float fRatio, Buffer& ratioBuffer, bool bChunk);
  void m_fnRegisterThread();
  HRESULT m_fnCreateResource();
  HRESULT m_fnReleaseResource();
  HRESULT m_fnGetModulePath();
  HRESULT m_fnReadRegisterKey();
  HRESULT m_fnUpdateOCLDevVersion();
  void m_fnSetOCL(bool bEnable);
  void m_fnConfigImages();

  // The whole-buffer frames.
  template <typename Work>
  HRESULT m_fnRegionFrame(const tagBufferData& input, tagBufferData& output, Work&& work);
  template <typename Work>
  HRESULT m_fnWholeFrame(const tagBufferData& input, tagBufferData& output, Work&& work);
  template <typename Work>
  HRESULT m_fnInputFrame(const tagBufferData& input, Work&& work);

  std::mutex m_mutexTable;
  std::map<long, MasterImagePtr> m_mapImage;
  CEffectHandler m_EffectHandler;
  CImageAnalyzer m_ImageAnalyzer;
  CSelectionHandler m_SelectionHandler;
  // Serves the whole-buffer white-balance queries.
  CColorTemperature m_ColorTemperature;
  bool m_bInternalInPlace = false;
  ImageRetouchSetting m_Setting;
  bool m_b360Mode = false;
  BYTE m_b360Reserved[32] = {};
  bool m_bOCLAcquired = false;
  // Renders, detections and configuration calls take turns under it.
  std::recursive_mutex m_mutexInstance;
  // The settings above, read by calls that do not take the instance lock
  // (task pushes, the whole-buffer frames).
  mutable std::mutex m_mutexSetting;
};
