// The version-4 engine object: one object answering six interfaces, each a
// sub-object of its own (IAmbrel2 is the object's start). Denoise runs on a
// dedicated denoise worker of the instance: a run is requested by
// StartDenoiseProcessing, DoDenoise or GetDenoiseImage, and the last two
// wait for it. Eight denoise locks, tried rather than waited for, keep the
// denoise operations apart (AmbrelDenoise.cpp).
//
// Stereo runs on a dedicated stereo worker of the instance, as in the
// later versions (photo/engine/AmbrelStereo.cpp), its manager on threads of
// its own: the instance hands no pool to it. Single-image HDR runs on the
// version-4 manager and its own pool; clone and object removal on the
// version-4 clone manager (AmbrelClone.cpp); fill on the version-4 fill
// manager and its own pool (AmbrelFill.cpp).
//
// This header differs from the shared photo/engine/Ambrel.h in its
// interfaces (the version-4 internal layout, IClone, IFill), its denoise
// worker and locks, and its managers; the declarations every version shares
// are fragments included inside the class body (photo/engine/
// AmbrelStereo*.inc, AmbrelHdrSlots.inc).
//
// No exception leaves an operation: std::bad_alloc becomes E_OUTOFMEMORY,
// anything else E_FAIL. No call may be in progress on another thread when
// the object is destroyed.
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/clone/CloneManager.h"
#include "photo/denoise/DenoiseManager.h"
#include "photo/fill/FillManager.h"
#include "photo/engine/StereoThread.h"
#include "photo/hdr/HDRInternalParameterV4.h"
#include "photo/hdr/HDRManagerV4.h"
#include "photo/include/IAmbrel.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IClone.h"
#include "photo/include/IDenoise.h"
#include "photo/include/IFill.h"
#include "photo/include/IHdr.h"
#include "photo/include/StereoRecords.h"
#include "photo/stereo/StereoManager.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"
#include "platform/VxInterfaceId.h"

// The multi-image HDR tuning of the internal interface: its one operation
// takes and ignores it, so no field is read.
struct MultipleHDRInternalParameter {};

namespace photo {
inline namespace VX_PHOTO_NS {

// The empty, non-public first base of the engine object.
class CUnknown {};

class Ambrel final : CUnknown,
                     public IAmbrel2,
                     public IAmbrelInternalV4,
                     public IDenoise2,
                     public IClone,
                     public IFill,
                     public IHdr {
 public:
  // Both arguments are ignored. Throws when a member cannot be built or a
  // worker cannot start; what was built is torn down.
  Ambrel(void* pOuter, HRESULT* phr);
  ~Ambrel();
  Ambrel(const Ambrel&) = delete;
  Ambrel& operator=(const Ambrel&) = delete;

  // The class's own factory (photo/engine/AmbrelEntry.cpp).
  static Ambrel* CreateInstance(void* pOuter, HRESULT* phr);
  // The sub-object answering `iid`, or null for an identifier this version
  // does not know. IID_IDENOISE and IID_IDENOISE2 start a new denoise lease.
  void* QueryInterfaceFor(const VxInterfaceId& iid);
  HRESULT NonDelegatingQueryInterface(const VxInterfaceId& iid, void** ppv);
  // The denoise worker's body; `param` is the address of the worker's
  // argument (a pointer to the object). Null ends at once.
  static void* Thread_Denoise(void* param);
  // The stereo worker's body, started the same way with the stereo
  // worker's argument.
  static void* Thread_Stereo(void* param);
  // Both E_NOTIMPL (no interface of this version reaches them).
  HRESULT SetAmbrelThreadPriority(int32_t nPriority);
  HRESULT SetAmbrelThreadAffinityMask(uint64_t nMask);

#include "photo/engine/AmbrelStereoSlots.inc"

  // IAmbrelInternal (version-4 layout).
#include "photo/engine/AmbrelStereoInternalSlots.inc"
  HRESULT SetDenoiseInternalParameter(::DenoiseInternalParameterV4 parameter) override;
  HRESULT SetDenoiseDebugImage(DenoiseImage image) override;
  HRESULT GetDenoiseDebugImage(DenoiseImage& image, ::DenoiseDebugImage eImage) override;
  HRESULT GetDenoiseHistogram(float* pHistogram, TqRect region) override;
  HRESULT GetMultiScaleStrength(float& fLumaHighband, float& fChromaHighband, float& fLumaLowerband,
                                float& fChromaLowerband) override;
  HRESULT GetWienerMaskStrength(int32_t& nStrength) override;
  HRESULT GetUnitSize(int32_t& nSize) override;
  HRESULT StartDenoiseProcessing() override;
  HRESULT StopDenoiseProcessing() override;
  HRESULT SetFillInternalParameter(FillInternalParameterV4 parameter) override;
  HRESULT GetExecutionTime(int32_t* p1, int32_t* p2, int32_t* p3) override;
  HRESULT SetCloneInternalParameter(CloneInternalParameter parameter) override;
  HRESULT SetHDRInternalParameter(HDRInternalParameterV4 parameter) override;
  HRESULT SetHDRMultipleImage(HDRImage* pImages, int32_t nCount) override;
  HRESULT GetHDRMergeImage(HDRImage& image) override;
  HRESULT SetMultipleHDRInternalParameter(MultipleHDRInternalParameter parameter) override;

  // IDenoise, IDenoise2.
  HRESULT SetDenoiseImage(DenoiseImage image) override;
  HRESULT DoDenoise() override;
  HRESULT GetDenoiseImage(DenoiseImage& image) override;
  HRESULT SetDenoiseLumaStrength(int32_t nPercent) override;
  HRESULT SetDenoiseChromaStrength(int32_t nPercent) override;
  HRESULT SetDenoiseLumaDetail(int32_t nPercent) override;
  HRESULT SetDenoiseChromaDetail(int32_t nPercent) override;
  HRESULT SetDenoiseMaxMemoryUsageMB(int32_t nMegabytes) override;
  HRESULT ReleaseBuffer() override;
  HRESULT SetDenoiseLumaContrast(int32_t nPercent) override;
  HRESULT GetDenoiseAutoParameter(DenoiseImage image, DenoiseAutoParameter& parameter) override;
  HRESULT GetDenoiseAutoParameterChunk(DenoiseImageChunk image, DenoiseAutoParameter& parameter) override;
  HRESULT SetDenoiseImageChunk(DenoiseImageChunk image) override;
  HRESULT SetDenoiseImageOverlapSize(int32_t nPixels) override;

  // IClone.
  HRESULT SetImageSize(int32_t nWidth, int32_t nHeight) override;
  HRESULT ReleaseCloneBuffer() override;
  HRESULT SetObjectRemovalImage(CloneImage image) override;
  HRESULT SetObjectRemovalMask(CloneMask mask) override;
  HRESULT GetObjectRemovalImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) override;
  HRESULT SetCloneImage(CloneImage source, CloneMask target) override;
  HRESULT GetCloneImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) override;

  // IFill.
  HRESULT SetFillImage(FillImage image) override;
  HRESULT SetFillMask(FillMask mask) override;
  HRESULT GetFillImage(FillImage& image, int32_t nSeed, int32_t& nPixelBudget) override;
  HRESULT CancelFillProcess() override;
  HRESULT QueryFillProgress(int32_t& nPercent) override;

  // IHdr.
#include "photo/engine/AmbrelHdrSlots.inc"

  // Percent to the denoiser's 0 ... 255: percent x 255 / 100 in single
  // precision, to the nearest integer (ties to even).
  static int32_t ConvertPercentageRangeTo255(int32_t nPercent);
  // The fill manager's yes or no as a result code: S_OK; E_OUTOFMEMORY
  // when it failed having suggested a size; else E_INVALIDARG.
  static HRESULT FillResult(bool bFilled, int32_t nSuggestedSize);

  // Read by the tests: whether the current denoise lease still takes its
  // values, and whether the denoise worker is idle.
  bool DenoiseParametersValid() const { return m_bDenoiseParameterValid.load(); }
  bool DenoiseWorkerIdle() const { return !m_DenoiseThread.IsRunning(); }
  // Whether the denoise worker is being closed (set until it is joined).
  bool DenoiseWorkerClosing() const { return m_DenoiseThread.m_bExit.load(); }
  DenoiseManager& Denoiser() { return m_DenoiseManager; }
  // Whether the stereo worker is idle, and whether it is being closed.
  bool StereoWorkerIdle() const { return !m_StereoThread.IsRunning(); }
  bool StereoWorkerClosing() const { return m_StereoThread.m_bExit.load(); }

 private:
  // The denoise worker: a run requested when it is idle (done reset, start
  // set), and the wait for the run's done event.
  bool RequestDenoiseRun();
  void WaitDenoiseRun();
  bool DenoiseSourceSet();
  void SetDenoiseSourceSet(bool bSet);
  // The two source setters: checks, locks and the "In processing" refusal
  // around set(), which answers whether the denoiser took the source.
  template <typename Set>
  HRESULT SetDenoiseSource(const char* pszName, bool bValid, Set&& set);
  HRESULT SetDenoiseStrength(const char* pszName, int32_t nPercent, void (DenoiseManager::*set)(int32_t));
  // A value setter's protocol around set() (the value already checked).
  template <typename Set>
  HRESULT SetDenoiseSetting(const char* pszName, Set&& set);

#include "photo/engine/AmbrelStereoMembers.inc"
  Ambrel* m_pDenoiseThreadParam = nullptr;
  PThreadControl2 m_DenoiseThread;
  PCritSec m_csDenoiseSource;
  PCritSec m_csDenoiseStart;
  PCritSec m_csDenoiseStop;
  PCritSec m_csDenoiseOutput;
  PCritSec m_csDenoiseRelease;
  PCritSec m_csDenoiseParameter;
  PCritSec m_csDenoiseRun;
  PCritSec m_csDenoiseProbe;
  bool m_bDenoiseSourceSet = false;  // guarded by m_csDenoiseFlag
  PCritSec m_csDenoiseFlag;
  DenoiseManager m_DenoiseManager;
  std::atomic<bool> m_bDenoiseParameterValid{true};
  HDRManagerV4 m_HDRManager;
  CloneManager m_CloneManager;
  FillManager m_FillManager;
};

void AmbrelCreateInstance(IAmbrel2** ppInstance);
void* AmbrelQueryInterface(const VxInterfaceId* pIID, void* pInstance);
void AmbrelDeleteInstance(IAmbrel2** ppInstance);

}  // namespace VX_PHOTO_NS
}  // namespace photo
