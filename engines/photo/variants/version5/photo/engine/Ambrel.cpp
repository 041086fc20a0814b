#include "photo/engine/Ambrel.h"

#include <pthread.h>

#include <new>
#include <stdexcept>

#include "photo/engine/AmbrelObject.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

Ambrel::Ambrel(void*, HRESULT*) {
  for (PCritSec* lock :
       {&m_csStereoSource, &m_csStereoStart, &m_csStereoStop, &m_csStereoResult, &m_csStereoState, &m_csDenoiseImage,
        &m_csDenoiseRun, &m_csDenoiseRelease, &m_csDenoiseParameter, &m_csDenoiseResult, &m_csDenoiseState})
    MakeRecursive(*lock);
  AmbrelLog("Ambrel::Ambrel");
  m_bStereoSourceSet = false;
  m_pStereoThreadParam = this;
  // Without its worker no stereo run could ever end.
  if (m_StereoThread.CreateThread_Run(&Ambrel::Thread_Stereo, &m_pStereoThreadParam) != 0)
    throw std::runtime_error("the stereo worker did not start");
  m_bDenoiseSourceSet = false;
  m_bDenoiseParameterValid = true;
  InitializeThreadPool();
}

Ambrel::~Ambrel() {
  // The worker goes first: it uses the stereo manager until it is joined.
  m_StereoThread.CloseThread();
  AmbrelLog("Ambrel::~Ambrel");
}

void* Ambrel::QueryInterfaceFor(const VxInterfaceId& iid) {
  if (IsAnyOf(iid, {&IID_IAMBREL, &IID_IAMBREL2})) return static_cast<IAmbrel2*>(this);
  if (IsEqualInterfaceId(iid, IID_IAMBRELINTERNAL_V5)) return static_cast<IAmbrelInternalV5*>(this);
  if (IsAnyOf(iid, {&IID_IDENOISE, &IID_IDENOISE2})) {
    // A denoise interface is asked for whenever the engine is lent out: a
    // new lease starts with its values taken again. The core's loader lends
    // its pooled engines render after render, so a value refused in one
    // render would otherwise leave every later render that engine serves
    // black.
    m_bDenoiseParameterValid = true;
    return static_cast<IDenoise2*>(this);
  }
  if (IsAnyOf(iid, {&IID_ICLONE, &IID_ICLONE2})) return static_cast<IClone2*>(this);
  if (IsAnyOf(iid, {&IID_IFILL, &IID_IFILL2, &IID_IFILL3, &IID_IFILL4})) return static_cast<IFill4*>(this);
  if (IsEqualInterfaceId(iid, IID_IHDR)) return static_cast<IHdr*>(this);
  if (IsEqualInterfaceId(iid, IID_IMULTIFRAMEHDR)) return static_cast<IMultiFrameHdr*>(this);
  return nullptr;
}

void Ambrel::InitializeThreadPool() {
  StartFacadePool(m_ThreadPool, m_HDRManager, m_MultiFrameHDRManager, m_StereoManager, m_FillManager,
                  m_CloneManager, m_DenoiseManager);
}

void* Ambrel::Thread_Stereo(void* param) {
  if (!param) return nullptr;
  Ambrel* self = *static_cast<Ambrel**>(param);
  if (!self) return nullptr;
  return RunStereoThread(self->m_StereoThread, self->m_StereoManager);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
