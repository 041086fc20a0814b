// What every version's engine object does alike at its edges: its own
// factory, the lookup with a result code, the counting that counts nothing,
// the thread settings it refuses, and the exports' work.
#include <new>

#include "photo/engine/Ambrel.h"
#include "engutil/host/CpuCount.h"
#include "platform/VxEntryGuard.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// What making the engine object answers when its construction throws.
const vxplatform::GuardAnswers<HRESULT> kMadeAnswers{E_OUTOFMEMORY, E_FAIL};

}  // namespace

Ambrel* Ambrel::CreateInstance(void* pOuter, HRESULT* phr) {
  if (!phr) return nullptr;
  if (!engutil::g_cpu_count.HasSSE2()) {
    *phr = E_FAIL;
    return nullptr;
  }
  Ambrel* object = nullptr;
  const HRESULT hrMade = vxplatform::GuardCall(kMadeAnswers, [&] {
    object = new Ambrel(pOuter, phr);
    return S_OK;
  });
  if (hrMade < 0) {
    *phr = hrMade;
    return nullptr;
  }
  if (*phr < 0) {
    delete object;
    return nullptr;
  }
  return object;
}

HRESULT Ambrel::NonDelegatingQueryInterface(const VxInterfaceId& iid, void** ppv) {
  if (!ppv) return E_POINTER;
  void* found = QueryInterfaceFor(iid);
  if (!found) return E_NOTIMPL;
  *ppv = found;
  return S_OK;
}

uint32_t Ambrel::AddRef() { return 0; }
uint32_t Ambrel::Release() { return 0; }

HRESULT Ambrel::SetAmbrelThreadPriority(int32_t) { return E_NOTIMPL; }
HRESULT Ambrel::SetAmbrelThreadAffinityMask(uint64_t) { return E_NOTIMPL; }

void AmbrelCreateInstance(IAmbrel2** ppInstance) {
  // No place to store the object in: nothing is made (it could never be
  // deleted).
  if (!ppInstance) return;
  // On a throw the members built so far are gone and the storage freed; no
  // half-built engine is handed out.
  *ppInstance = nullptr;
  vxplatform::GuardCall(kMadeAnswers, [ppInstance] {
    *ppInstance = new Ambrel(nullptr, nullptr);
    return S_OK;
  });
}

void* AmbrelQueryInterface(const VxInterfaceId* pIID, void* pInstance) {
  // A null identifier or instance would be read: answered as an unknown
  // identifier is, with a null pointer the callers test.
  if (!pIID || !pInstance) return nullptr;
  return static_cast<Ambrel*>(static_cast<IAmbrel2*>(pInstance))->QueryInterfaceFor(*pIID);
}

void AmbrelDeleteInstance(IAmbrel2** ppInstance) {
  if (!ppInstance || !*ppInstance) return;
  delete static_cast<Ambrel*>(*ppInstance);
  *ppInstance = nullptr;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
