// The version-6 engine object: one object answering nine interfaces, each
// a sub-object of its own (the exported QueryInterface hands out their
// addresses; IAmbrel2 is the object's start). It owns the worker pool that
// every manager shares, the dedicated stereo worker, the locks that refuse
// overlapping stereo and denoise calls, and one manager per feature. The
// object lives from CreateInstance to DeleteInstance; AddRef and Release
// count nothing.
//
// The declarations it shares with version 5 (photo/engine/AmbrelV5*.inc,
// AmbrelMultiFrameSlots.inc) and with every version (AmbrelStereo*.inc,
// AmbrelHdrSlots.inc) are fragments included inside the class body; this
// header adds what only version 6 answers and owns.
//
// No exception leaves an operation: std::bad_alloc becomes E_OUTOFMEMORY,
// anything else E_FAIL.
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/blur/BokehManager.h"
#include "photo/blur/FocusEffectManager.h"
#include "photo/blur/RadialBlurManager.h"
#include "photo/clone/CloneManager.h"
#include "photo/denoisemanager/DenoiseManagerV2.h"
#include "photo/detection/SmartFocusManager.h"
#include "photo/fill/FillManager.h"
#include "photo/engine/StereoThread.h"
#include "photo/hdr/EngineHDRManager.h"
#include "photo/hdr/EngineMultiFrameHDRManager.h"
#include "photo/include/IAmbrel.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IBlur.h"
#include "photo/include/IClone.h"
#include "photo/include/IDenoise.h"
#include "photo/include/IFill.h"
#include "photo/include/IHdr.h"
#include "photo/include/INote.h"
#include "photo/note/AutoNoteManager.h"
#include "photo/stereo/StereoManager.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"
#include "platform/VxInterfaceId.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The empty, non-public first base of the engine object.
class CUnknown {};

class Ambrel final : CUnknown,
                     public IAmbrel2,
                     public IAmbrelInternal,
                     public IDenoise2,
                     public IClone2,
                     public IFill5,
                     public IHdr,
                     public IMultiFrameHdr,
                     public INote,
                     public IBlur {
 public:
#include "photo/engine/AmbrelV5Slots.inc"
  // IFill5.
  HRESULT SetProtectedRectangle(RECT* pRects, int32_t nCount) override;

  // IHdr, IMultiFrameHdr.
#include "photo/engine/AmbrelHdrSlots.inc"
#include "photo/engine/AmbrelMultiFrameSlots.inc"

  // INote.
  HRESULT SetAutoNoteImage(AutoNoteImage image) override;
  HRESULT GetAutoNoteCorners(int32_t nMethod, AutoNoteCorners& corners) override;
  HRESULT SetAutoNoteCorners(AutoNoteCorners corners, int32_t& nWidth, int32_t& nHeight) override;
  HRESULT GetAutoNoteImage(AutoNoteImage& image, AutoNoteEnhanceParameter parameter) override;
  HRESULT ReleaseAutoNoteBuffers() override;

  // IBlur, and the two two-float motion setters no interface reaches.
  HRESULT SetBokehImage(BokehImage image) override;
  HRESULT GetBokehImage(BokehImage image, BokehProcessMode eMode, BokehShape eShape, int32_t nStrength) override;
  HRESULT SetBokehImageChunk(BokehImageChunk image) override;
  HRESULT GetBokehImageChunk(BokehImageChunk image, BokehProcessMode eMode, BokehShape eShape,
                             int32_t nStrength) override;
  HRESULT ReleaseBokehBuffers() override;
  HRESULT GetCircleFocusWeightImage(FocusWeightImage image, int32_t nReferenceWidth, int32_t nReferenceHeight,
                                    const CircleFocusParameter& parameter) override;
  HRESULT GetLinearFocusWeightImage(FocusWeightImage image, int32_t nReferenceWidth, int32_t nReferenceHeight,
                                    const LinearFocusParameter& parameter) override;
  HRESULT ReleaseFocusEffectBuffers() override;
  HRESULT SetCircularBlurImage(RadialBlurImage image, float fCenterX, float fCenterY) override;
  HRESULT SetCircularBlurImageChunk(RadialBlurImageChunk image, float fCenterX, float fCenterY) override;
  HRESULT GetCircularBlurImage(RadialBlurImage image, float fStrength, float fBlurDirection) override;
  HRESULT GetCircularBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fBlurDirection) override;
  HRESULT SetZoomBlurImage(RadialBlurImage image, float fCenterX, float fCenterY) override;
  HRESULT SetZoomBlurImageChunk(RadialBlurImageChunk image, float fCenterX, float fCenterY) override;
  HRESULT GetZoomBlurImage(RadialBlurImage image, float fStrength, float fBlurDirection) override;
  HRESULT GetZoomBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fBlurDirection) override;
  HRESULT SetMotionBlurImage(RadialBlurImage image, uint32_t nLength, float fDirection) override;
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk image, uint32_t nLength, float fDirection) override;
  virtual HRESULT SetMotionBlurImage(RadialBlurImage image, float fStrength, float fDirection);
  virtual HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fDirection);
  HRESULT SetMotionBlurImage(RadialBlurImage image, float fStrength, float fDirection, int32_t nWholeWidth,
                             int32_t nWholeHeight) override;
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fDirection, int32_t nWholeWidth,
                                  int32_t nWholeHeight) override;
  HRESULT GetMotionBlurImage(RadialBlurImage image) override;
  HRESULT GetMotionBlurImageChunk(RadialBlurImageChunk image) override;
  HRESULT ReleaseRadialBlurBuffers() override;

  // IAmbrelInternal: those of version 5, then document capture, smart
  // focus, blur switches.
#include "photo/engine/AmbrelV5InternalSlots.inc"
  HRESULT SetAutoNoteInternalParameter(AutoNoteInternalParameter parameter) override;
  HRESULT GetAutoNoteDebugImage(AutoNoteImage& image, AutoNoteDebugMode eMode) override;
  HRESULT SetSmartFocusImage(SmartFocusImage image, SmartFocusMask mask) override;
  HRESULT GetSmartFocusMask(SmartFocusMask& mask) override;
  HRESULT SetBokehEnableNewAlgorithm(bool bEnable) override;
  HRESULT SetRadialBlurEnableBrightness(bool bEnable) override;

  // Percent to the manager's 0 ... 255: percent x 255 / 100 in single
  // precision, to the nearest integer (ties to even).
  static int32_t ConvertPercentageRangeTo255(int32_t nPercent);

  // Read by the tests of the facade: whether the current denoise lease
  // still takes its values.
  bool DenoiseParametersValid() const { return m_bDenoiseParameterValid.load(); }
  // Whether the stereo worker is being closed (set until it is joined).
  bool StereoWorkerClosing() const { return m_StereoThread.m_bExit.load(); }

 private:
#include "photo/engine/AmbrelV5Members.inc"
#include "photo/engine/AmbrelV5Managers.inc"
  AutoNoteManager m_AutoNoteManager;
  SmartFocusManager m_SmartFocusManager;
  BokehManager m_BokehManager;
  FocusEffectManager m_FocusEffectManager;
  RadialBlurManager m_RadialBlurManager;
};

// The exports' work: a new engine stored through the place (null when none
// could be made; a null place does nothing); the interface of an instance;
// a non-null instance destroyed and the place set to null.
void AmbrelCreateInstance(IAmbrel2** ppInstance);
void* AmbrelQueryInterface(const VxInterfaceId* pIID, void* pInstance);
void AmbrelDeleteInstance(IAmbrel2** ppInstance);

}  // namespace VX_PHOTO_NS
}  // namespace photo
