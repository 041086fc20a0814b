// The version-5 engine object: one object answering seven interfaces, each
// a sub-object of its own (the exported QueryInterface hands out their
// addresses; IAmbrel2 is the object's start). It owns the worker pool that
// every manager shares, the dedicated stereo worker, the locks that refuse
// overlapping stereo and denoise calls, and one manager per feature
// (stereo, denoise, fill, clone, single-image and multi-frame HDR). The
// object lives from CreateInstance to DeleteInstance; AddRef and Release
// count nothing.
//
// This header differs from the shared photo/engine/Ambrel.h in what the
// object derives from (the version-5 internal interface, IFill4, no INote
// or IBlur) and in having none of version 6's own slots and managers; the
// declarations both share are fragments included inside the class body
// (photo/engine/AmbrelV5*.inc, AmbrelStereo*.inc, AmbrelHdrSlots.inc,
// AmbrelMultiFrameSlots.inc).
// The operations this version shares with version 6 are the method files
// of photo/engine; this folder holds the class, its construction, lookup
// and exports, and its own forms of the denoise image calls, the fill mask
// and fill results, and the single-image HDR calls.
//
// No exception leaves an operation: std::bad_alloc becomes E_OUTOFMEMORY,
// anything else E_FAIL.
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/clone/CloneManager.h"
#include "photo/denoisemanager/DenoiseManagerV2.h"
#include "photo/fill/FillManager.h"
#include "photo/engine/StereoThread.h"
#include "photo/hdr/EngineHDRManager.h"
#include "photo/hdr/EngineMultiFrameHDRManager.h"
#include "photo/include/IAmbrel.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IClone.h"
#include "photo/include/IDenoise.h"
#include "photo/include/IFill.h"
#include "photo/include/IHdr.h"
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
                     public IAmbrelInternalV5,
                     public IDenoise2,
                     public IClone2,
                     public IFill4,
                     public IHdr,
                     public IMultiFrameHdr {
 public:
#include "photo/engine/AmbrelV5Slots.inc"

  // IHdr, IMultiFrameHdr, IAmbrelInternal.
#include "photo/engine/AmbrelHdrSlots.inc"
#include "photo/engine/AmbrelMultiFrameSlots.inc"
#include "photo/engine/AmbrelV5InternalSlots.inc"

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
};

// The exports' work: a new engine stored through the place (null when none
// could be made; a null place does nothing); the interface of an instance;
// a non-null instance destroyed and the place set to null.
void AmbrelCreateInstance(IAmbrel2** ppInstance);
void* AmbrelQueryInterface(const VxInterfaceId* pIID, void* pInstance);
void AmbrelDeleteInstance(IAmbrel2** ppInstance);

}  // namespace VX_PHOTO_NS
}  // namespace photo
