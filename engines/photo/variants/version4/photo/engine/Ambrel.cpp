#include "photo/engine/Ambrel.h"

#include <pthread.h>

#include <cassert>
#include <initializer_list>
#include <new>
#include <stdexcept>

#include "photo/engine/AmbrelObject.h"
#include "engutil/host/CpuCount.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

Ambrel::Ambrel(void*, HRESULT*) {
  for (PCritSec* lock : {&m_csStereoSource, &m_csStereoStart, &m_csStereoStop, &m_csStereoResult, &m_csStereoState})
    MakeRecursive(*lock);
  for (PCritSec* lock : {&m_csDenoiseSource, &m_csDenoiseStart, &m_csDenoiseStop, &m_csDenoiseOutput,
                         &m_csDenoiseRelease, &m_csDenoiseParameter, &m_csDenoiseRun, &m_csDenoiseProbe,
                         &m_csDenoiseFlag})
    MakeRecursive(*lock);
  m_bStereoSourceSet = false;
  m_pStereoThreadParam = this;
  // Without its workers no run could ever end.
  if (m_StereoThread.CreateThread_Run(&Ambrel::Thread_Stereo, &m_pStereoThreadParam) != 0)
    throw std::runtime_error("the stereo worker did not start");
  m_bDenoiseSourceSet = false;
  m_pDenoiseThreadParam = this;
  if (m_DenoiseThread.CreateThread_Run(&Ambrel::Thread_Denoise, &m_pDenoiseThreadParam) != 0)
    throw std::runtime_error("the denoise worker did not start");
  m_bDenoiseParameterValid = true;
  AmbrelLog("Ambrel::Ambrel (%d threads)", engutil::g_cpu_count.GetSuggestedThreadNumber());
}

Ambrel::~Ambrel() {
#ifndef NDEBUG
  // No operation may be in progress on another thread (caller contract).
  for (PCritSec* lock : {&m_csStereoSource, &m_csStereoStart, &m_csStereoStop, &m_csStereoResult,
                         &m_csDenoiseSource, &m_csDenoiseStart, &m_csDenoiseStop, &m_csDenoiseOutput,
                         &m_csDenoiseRelease, &m_csDenoiseParameter, &m_csDenoiseRun, &m_csDenoiseProbe}) {
    PAutoTryLock idle(*lock);
    assert(idle.IsLocked() && "an engine operation is in progress at DeleteInstance");
  }
#endif
  // The workers go first, the stereo one then the denoise one: each uses
  // its manager until it is joined.
  m_StereoThread.CloseThread();
  m_DenoiseThread.CloseThread();
  AmbrelLog("Ambrel::~Ambrel");
}

void* Ambrel::QueryInterfaceFor(const VxInterfaceId& iid) {
  if (IsAnyOf(iid, {&IID_IAMBREL, &IID_IAMBREL2})) return static_cast<IAmbrel2*>(this);
  if (IsEqualInterfaceId(iid, IID_IAMBRELINTERNAL_V4)) return static_cast<IAmbrelInternalV4*>(this);
  if (IsAnyOf(iid, {&IID_IDENOISE, &IID_IDENOISE2})) {
    // A denoise interface is asked for whenever the engine is lent out: a
    // new lease starts with its values taken again. The core's loader lends
    // its pooled engines render after render, so a value refused in one
    // render would otherwise leave every later render that engine serves
    // black.
    m_bDenoiseParameterValid = true;
    return static_cast<IDenoise2*>(this);
  }
  if (IsEqualInterfaceId(iid, IID_ICLONE)) return static_cast<IClone*>(this);
  if (IsEqualInterfaceId(iid, IID_IFILL)) return static_cast<IFill*>(this);
  if (IsEqualInterfaceId(iid, IID_IHDR)) return static_cast<IHdr*>(this);
  return nullptr;
}

void* Ambrel::Thread_Denoise(void* param) {
  if (!param) return nullptr;
  Ambrel* self = *static_cast<Ambrel**>(param);
  if (!self) return nullptr;
  // The shared worker loop: a run that throws still sets the done event,
  // and the stop flag is looked at again after each run.
  return RunStereoThread(self->m_DenoiseThread, self->m_DenoiseManager);
}

void* Ambrel::Thread_Stereo(void* param) {
  if (!param) return nullptr;
  Ambrel* self = *static_cast<Ambrel**>(param);
  if (!self) return nullptr;
  return RunStereoThread(self->m_StereoThread, self->m_StereoManager);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
