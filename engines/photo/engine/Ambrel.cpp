#include "photo/engine/Ambrel.h"

#include <pthread.h>

#include <new>
#include <stdexcept>

#include "engutil/core/Common.h"
#include "photo/engine/AmbrelObject.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

Ambrel::Ambrel(void*, HRESULT*)
    : m_CloneManager(m_nThreadAffinityMask),
      m_HDRManager(m_nThreadAffinityMask),
      m_BokehManager(static_cast<unsigned long>(m_nThreadAffinityMask)),
      m_RadialBlurManager(m_nThreadAffinityMask) {
  for (PCritSec* lock :
       {&m_csStereoSource, &m_csStereoStart, &m_csStereoStop, &m_csStereoResult, &m_csStereoState, &m_csDenoiseImage,
        &m_csDenoiseRun, &m_csDenoiseRelease, &m_csDenoiseParameter, &m_csDenoiseResult, &m_csDenoiseState})
    MakeRecursive(*lock);
  m_pStereoThreadParam = this;
  m_bStereoSourceSet = false;
  // Without its worker no stereo run could ever end.
  if (m_StereoThread.CreateThread_Run(&Ambrel::Thread_Stereo, m_pStereoThreadParam) != 0)
    throw std::runtime_error("the stereo worker did not start");
  m_bDenoiseSourceSet = false;
  m_bDenoiseParameterValid = true;
  InitializeThreadPool();
}

Ambrel::~Ambrel() {
  // The worker goes first: it uses the stereo manager until it is joined.
  m_StereoThread.CloseThread();
}

void* Ambrel::QueryInterfaceFor(const VxInterfaceId& iid) {
  const bool denoise = IsEqualInterfaceId(iid, IID_IDENOISE) || IsEqualInterfaceId(iid, IID_IDENOISE2);
  if (denoise) {
    // A denoise interface is asked for whenever the engine is lent out: a
    // new lease starts with its values taken again. The core's loader lends
    // its pooled engines render after render, so a value refused in one
    // render would otherwise leave every later render that engine serves
    // black.
    m_bDenoiseParameterValid = true;
    return static_cast<IDenoise2*>(this);
  }
  if (IsEqualInterfaceId(iid, IID_IAMBREL) || IsEqualInterfaceId(iid, IID_IAMBREL2))
    return static_cast<IAmbrel2*>(this);
  if (IsEqualInterfaceId(iid, IID_IAMBRELINTERNAL)) return static_cast<IAmbrelInternal*>(this);
  if (IsEqualInterfaceId(iid, IID_ICLONE) || IsEqualInterfaceId(iid, IID_ICLONE2)) return static_cast<IClone2*>(this);
  for (const VxInterfaceId* fill : {&IID_IFILL, &IID_IFILL2, &IID_IFILL3, &IID_IFILL4, &IID_IFILL5})
    if (IsEqualInterfaceId(iid, *fill)) return static_cast<IFill5*>(this);
  if (IsEqualInterfaceId(iid, IID_IHDR)) return static_cast<IHdr*>(this);
  if (IsEqualInterfaceId(iid, IID_IMULTIFRAMEHDR)) return static_cast<IMultiFrameHdr*>(this);
  if (IsEqualInterfaceId(iid, IID_INOTE)) return static_cast<INote*>(this);
  if (IsEqualInterfaceId(iid, IID_IBLUR)) return static_cast<IBlur*>(this);
  return nullptr;
}

void Ambrel::InitializeThreadPool() {
  StartFacadePool(m_ThreadPool, m_HDRManager, m_MultiFrameHDRManager, m_StereoManager, m_FillManager,
                  m_CloneManager, m_DenoiseManager, m_AutoNoteManager, m_SmartFocusManager, m_BokehManager,
                  m_FocusEffectManager, m_RadialBlurManager);
}

void* Ambrel::Thread_Stereo(void* param) {
  if (!param) return nullptr;
  Ambrel* self = static_cast<Ambrel*>(param);
  return RunStereoThread(self->m_StereoThread, self->m_StereoManager);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
