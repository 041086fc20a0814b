// The version-5 engine object: one object answering seven interfaces, each
// a sub-object of its own (the exported QueryInterface hands out their
// addresses; IAmbrel2 is the object's start). It owns the worker pool that
// every manager shares, the dedicated stereo worker, the locks that refuse
// overlapping stereo and denoise calls, and one manager per feature
// (stereo, denoise, fill, clone, single-image and multi-frame HDR). The
// object lives from CreateInstance to DeleteInstance; AddRef and Release
// count nothing.
//
// The operations this version shares with version 6 are the method files
// of photo/frame; this folder holds the class, its construction, lookup and
// exports, and its own forms of the denoise image calls, the fill mask and
// fill results, and the single-image HDR calls.
//
// No exception leaves an operation: std::bad_alloc becomes E_OUTOFMEMORY,
// anything else E_FAIL.
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/clone/CloneManager.h"
#include "photo/denoise/DenoiseManagerV2.h"
#include "photo/fill/FillManager.h"
#include "photo/frame/EngineSettings.h"
#include "photo/engine/StereoThread.h"
#include "photo/frame/ThreadTool.h"
#include "photo/hdr/HDRManager.h"
#include "photo/hdr/MultiFrameHDRManager.h"
#include "photo/include/IAmbrel.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IClone.h"
#include "photo/include/IDenoise.h"
#include "photo/include/IFill.h"
#include "photo/include/IHdr.h"
#include "photo/stereo/StereoManager.h"
#include "platform/VxInterfaceId.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The empty, non-public first base of the engine object.
class CUnknown {};

class Ambrel final : CUnknown,
                     public IAmbrel2,
                     public IAmbrelInternalV5,
                     public IDenoise2,
                     public IClone2,
                     public IFill4,
                     public IHdr,
                     public IMultiFrameHdr {
 public:
  // Both arguments are ignored. Throws when a member cannot be built or
  // the stereo worker cannot start; what was built is torn down.
  Ambrel(void* pOuter, HRESULT* phr);
  ~Ambrel();
  Ambrel(const Ambrel&) = delete;
  Ambrel& operator=(const Ambrel&) = delete;

  // The class's own factory (the exports do not use it): null for a null
  // result place; E_FAIL without SSE2, E_OUTOFMEMORY (or E_FAIL) when the
  // object cannot be made, both with null; null as well when the place
  // holds a negative result after construction.
  static Ambrel* CreateInstance(void* pOuter, HRESULT* phr);
  // The sub-object answering `iid`, or null for an identifier this version
  // does not know. IID_IDENOISE and IID_IDENOISE2 start a new denoise lease.
  void* QueryInterfaceFor(const VxInterfaceId& iid);
  // E_POINTER for a null place; S_OK with the sub-object for a known
  // identifier; E_NOTIMPL, the place untouched, for an unknown one.
  HRESULT NonDelegatingQueryInterface(const VxInterfaceId& iid, void** ppv);
  // Starts the pool's workers once and hands the pool to every manager.
  void InitializeThreadPool();
  // The stereo worker's body; `param` is the address of the facade's
  // stereo worker argument. Null ends at once.
  static void* Thread_Stereo(void* param);

  uint32_t AddRef() override;
  uint32_t Release() override;

  // IAmbrel, IAmbrel2.
  HRESULT SetStereoStrength(int32_t nStrength) override;
  HRESULT SetStereoTimeout(float fSeconds) override;
  HRESULT SetSourceImage(AmbrelImage image) override;
  HRESULT StartProcessing() override;
  HRESULT StopProcessing() override;
  HRESULT QueryProgress(int32_t& nPercent) override;
  HRESULT GetStereoImage(AmbrelImage& left, AmbrelImage& right) override;
  HRESULT SetAmbrelStereoMode(AmbrelStereoMode eMode) override;
  HRESULT GetAmbrelStereoMode(AmbrelStereoMode& eMode) override;

  // IDenoise, IDenoise2 (SetDenoiseLumaContrast further down).
  HRESULT SetDenoiseImage(DenoiseImage image) override;
  HRESULT DoDenoise() override;
  HRESULT GetDenoiseImage(DenoiseImage& image) override;
  HRESULT SetDenoiseLumaStrength(int32_t nPercent) override;
  HRESULT SetDenoiseChromaStrength(int32_t nPercent) override;
  HRESULT SetDenoiseLumaDetail(int32_t nPercent) override;
  HRESULT SetDenoiseChromaDetail(int32_t nPercent) override;
  HRESULT SetDenoiseMaxMemoryUsageMB(int32_t nMegabytes) override;
  HRESULT ReleaseBuffer() override;
  HRESULT GetDenoiseAutoParameter(DenoiseImage image, DenoiseAutoParameter& parameter) override;
  HRESULT GetDenoiseAutoParameterChunk(DenoiseImageChunk image, DenoiseAutoParameter& parameter) override;
  HRESULT SetDenoiseImageChunk(DenoiseImageChunk image) override;
  HRESULT SetDenoiseImageOverlapSize(int32_t nPixels) override;

  // IClone, IClone2.
  HRESULT SetImageSize(int32_t nWidth, int32_t nHeight) override;
  HRESULT ReleaseCloneBuffer() override;
  HRESULT SetObjectRemovalMask(CloneMask mask) override;
  HRESULT SetObjectRemovalImage(CloneImage image) override;
  HRESULT GetObjectRemovalImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) override;
  HRESULT SetCloneImage(CloneImage source, CloneMask target) override;
  HRESULT GetCloneImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) override;
  HRESULT SetObjectRemovalImagePlanar(CloneImagePlanarRGB image) override;
  HRESULT GetObjectRemovalImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask, CloneBlendingMode eMode) override;
  HRESULT SetCloneImagePlanar(CloneImagePlanarRGB source, CloneMask target) override;
  HRESULT GetCloneImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask, CloneBlendingMode eMode) override;

  // IFill to IFill4.
  HRESULT SetFillImage(FillImage image) override;
  HRESULT SetFillMask(FillMask mask) override;
  HRESULT GetFillImage(FillImage& image, int32_t nSeed, int32_t& nPixelBudget) override;
  HRESULT CancelFillProcess() override;
  HRESULT QueryFillProgress(int32_t& nPercent) override;
  HRESULT SetFillImageChunk(FillImageChunk image) override;
  HRESULT GetFillImageChunk(FillImageChunk& image, int32_t nSeed, int32_t& nPixelBudget) override;
  HRESULT QueryFillMaskStatus(FillMaskStatus& status) override;
  HRESULT SetFillThreadNumber(int32_t nThreads) override;
  // Both E_NOTIMPL; nothing changes.
  HRESULT SetAmbrelThreadPriority(int32_t nPriority) override;
  HRESULT SetAmbrelThreadAffinityMask(uint64_t nMask) override;

  // IHdr.
  HRESULT SetHDRImage(HDRImage image) override;
  HRESULT GetHDRImage(HDRImage& image) override;
  HRESULT QueryHDRNecessaryPaddingSize(int32_t* pPadding) override;
  HRESULT QueryHDRNecessaryPaddingSize(int32_t* pPadding, int32_t nWidth, int32_t nHeight) override;
  HRESULT SetHDRGlowStrength(int32_t nValue) override;
  HRESULT SetHDRGlowRadius(int32_t nValue) override;
  HRESULT SetHDRGlowBalance(int32_t nValue) override;
  HRESULT SetHDREdgeStrength(float fValue) override;
  HRESULT SetHDREdgeRadius(int32_t nValue) override;
  HRESULT SetHDREdgeBalance(int32_t nValue) override;
  HRESULT ReleaseHDRBuffers() override;

  // IMultiFrameHdr.
  HRESULT InitMultiFrameHDR(MultiFrameHDRInfo info) override;
  HRESULT SetMultiFrameHDRTempFolder(const char* pszFolder) override;
  HRESULT GetMultiFrameHDRSuggestedSetting(MultiFrameHDRSetting& setting) override;
  HRESULT QueryMultiFrameHDRValidImage(bool* pValid) override;
  HRESULT SetMultiFrameHDRSetting(MultiFrameHDRSetting setting) override;
  HRESULT GetMultiFrameHDRPreviewSize(int32_t& nWidth, int32_t& nHeight) override;
  HRESULT GetMultiFrameHDRPreviewResult(MultiFrameHDRImage& image) override;
  HRESULT GetMultiFrameHDRPreviewChunk(MultiFrameHDRImageChunk& image) override;
  HRESULT GetMultiFrameHDRProductionSize(int32_t& nWidth, int32_t& nHeight) override;
  HRESULT GetMultiFrameHDRProductionResult(MultiFrameHDRImage& image) override;
  HRESULT GetMultiFrameHDRProductionChunk(MultiFrameHDRImageChunk& image) override;
  HRESULT CancelMultiFrameHDRProcess() override;
  HRESULT QueryMultiFrameHDRProgress(int32_t& nPercent) override;
  HRESULT ReleaseMultiFrameHDRBuffers() override;

  // IAmbrelInternal: stereo.
  HRESULT SetStereoParameter(AmbrelParameter parameter) override;
  HRESULT GetStereoParameter(AmbrelParameter& parameter) override;
  HRESULT GetStereoBatchInfo(BatchInfo& info) override;
  HRESULT GetColorModelDebug(HistogramUnit** ppHistogram, int32_t* pCount, ColorModelDebugMode eMode) override;
  HRESULT GetSlopeInfo(int32_t** ppSlopes, int32_t* p1, int32_t* p2, int32_t* p3, int32_t* p4, int32_t* p5) override;
  HRESULT GetDepthCueBuffer(uint8_t** ppBuffer, int32_t* pWidth, int32_t* pHeight, DepthCueType eType) override;
  HRESULT GetFaceDetectionInfo(int32_t& nCount, TqRect* pFaces) override;
  HRESULT SetDenoiseLumaContrast(int32_t nPercent) override;
  // IAmbrelInternal: denoise.
  HRESULT SetDenoiseInternalParameter(DenoiseInternalParameter parameter) override;
  HRESULT SetDenoiseDebugImage(DenoiseImage image) override;
  HRESULT GetDenoiseDebugImage(DenoiseImage& image, DenoiseDebugImage eImage) override;
  HRESULT GetDenoiseHistogram(float* pHistogram, TqRect region) override;
  HRESULT GetMultiScaleStrength(float& fLumaHighband, float& fChromaHighband, float& fLumaLowerband,
                                float& fChromaLowerband) override;
  // IAmbrelInternal: fill, clone, HDR (the two multi-frame ones reach no
  // interface).
  HRESULT SetFillInternalParameter(FillInternalParameter parameter) override;
  HRESULT GetExecutionTime(int32_t* p1, int32_t* p2, int32_t* p3) override;
  HRESULT SetCloneInternalParameter(CloneInternalParameter parameter) override;
  HRESULT SetHDRInternalParameter(HDRInternalParameter parameter) override;
  virtual HRESULT SetMultiFrameHDRInternalParameter(MultiFrameHDRInternalParameter parameter);
  virtual HRESULT GetMultiFrameHDRBatchInfo(BatchInfo& info);

  // Percent to the manager's 0 ... 255: percent x 255 / 100 in single
  // precision, to the nearest integer (ties to even).
  static int32_t ConvertPercentageRangeTo255(int32_t nPercent);

  // Read by the tests of the facade: whether the current denoise lease
  // still takes its values.
  bool DenoiseParametersValid() const { return m_bDenoiseParameterValid.load(); }
  // Whether the stereo worker is being closed (set until it is joined).
  bool StereoWorkerClosing() const { return m_StereoThread.m_bExit.load(); }

 private:
  // The opening of the four worker operations: the "In" line, then E_FAIL
  // with its line when a lock was busy or, for `bNeedsSource`, no source
  // is set; else S_OK.
  HRESULT OpenStereoCall(const char* pszName, bool bLocksFree, bool bNeedsSource);
  // Starts one stereo run: the done event cleared, the start event set.
  void StartStereoRun();
  bool StereoSourceSet();
  // The denoise source setters' checks and locks around set(), which
  // answers whether the manager took the source; log lines under pszName
  // when given.
  template <typename Source, typename Set>
  HRESULT SetDenoiseSource(const char* pszName, const Source& source, Set&& set);
  // One of the five percent setters: its log lines, checks and locks.
  HRESULT SetDenoiseStrength(const char* pszName, const char* pszWhat, int32_t nPercent,
                             void (DenoiseManagerV2::*set)(int32_t));

  uint64_t m_nThreadAffinityMask = 0;
  PThreadPool m_ThreadPool;
  Ambrel* m_pStereoThreadParam = nullptr;
  PThreadControl2 m_StereoThread;
  PCritSec m_csStereoSource;
  PCritSec m_csStereoStart;
  PCritSec m_csStereoStop;
  PCritSec m_csStereoResult;
  bool m_bStereoSourceSet = false;  // guarded by m_csStereoState
  PCritSec m_csStereoState;         // also guards m_stStereoParameter
  AmbrelParameter m_stStereoParameter;
  StereoManager m_StereoManager;
  PCritSec m_csDenoiseImage;      // the source: held by the source setters
  PCritSec m_csDenoiseRun;        // the output: held by GetDenoiseImage
  PCritSec m_csDenoiseRelease;    // held by ReleaseBuffer
  PCritSec m_csDenoiseParameter;  // held by the parameter setters
  PCritSec m_csDenoiseResult;     // the probe: held while GetDenoiseImage probes
  bool m_bDenoiseSourceSet = false;  // guarded by m_csDenoiseState
  PCritSec m_csDenoiseState;
  // Held by the calls that run work on one manager, so that a second call
  // on another thread is refused (ExclusiveSlot) instead of sharing the
  // manager's buffers.
  PCritSec m_csHdrBusy;
  PCritSec m_csFillBusy;
  PCritSec m_csCloneBusy;
  PCritSec m_csMultiFrameBusy;
  DenoiseManagerV2 m_DenoiseManager;
  std::atomic<bool> m_bDenoiseParameterValid{true};
  FillManager m_FillManager;
  CloneManager m_CloneManager;
  HDRManager m_HDRManager;
  MultiFrameHDRManager m_MultiFrameHDRManager;
};

// The exports' work: a new engine stored through the place (null when none
// could be made; a null place does nothing); the interface of an instance;
// a non-null instance destroyed and the place set to null.
void AmbrelCreateInstance(IAmbrel2** ppInstance);
void* AmbrelQueryInterface(const VxInterfaceId* pIID, void* pInstance);
void AmbrelDeleteInstance(IAmbrel2** ppInstance);

}  // namespace VX_PHOTO_NS
}  // namespace photo
