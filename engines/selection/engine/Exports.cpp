// The selection engine's factory and its two exports.
#include <new>

#include "selection/magicselect/MagicSelection.h"
#include "selection/wand/MagicWand.h"
#include "selection/postprocess/PostProcessing.h"
#include "selection/lasso/SmartLasso.h"
#include "selection/softmask/SoftMasking.h"
#include "selection/include/KeltoExports.h"
#ifdef VX_KELTO_THROWING_PROBE
#include "selection/tests/KeltoProbe.h"
#endif

namespace kelto {

// The module handle a host that calls the entry hands in; nothing here
// reads it back.
void* g_hModule = nullptr;

int DllMain(void* hModule);
int DllMain(void* hModule) {
  g_hModule = hModule;
  return 1;
}

namespace {

// One object, allocated without throwing on exhaustion, as its primary
// interface. A constructor that throws has its memory freed by the
// placement form of new; the exception stops at the C entry point, which
// reports no object: a C caller in another library cannot catch it, and an
// exception crossing that boundary would end the process.
template <class Interface, class Object>
void* Make() {
  return static_cast<Interface*>(new (std::nothrow) Object);
}

void* MakeFor(const VxInterfaceId& iid) {
  if (IsEqualInterfaceId(iid, IID_SMART_LASSO)) return Make<ISmartLasso, SmartLasso>();
  if (IsEqualInterfaceId(iid, IID_MAGIC_SELECTION)) return Make<IMagicSelection, MagicSelection>();
  if (IsEqualInterfaceId(iid, IID_SOFT_MASKING)) return Make<ISoftMasking, SoftMasking>();
  if (IsEqualInterfaceId(iid, IID_POST_PROCESSING)) return Make<IPostProcessing, PostProcessing>();
  if (IsEqualInterfaceId(iid, IID_MAGIC_WAND)) return Make<IMagicWand, MagicWand>();
#ifdef VX_KELTO_THROWING_PROBE
  if (IsEqualInterfaceId(iid, IID_KELTO_THROWING_PROBE)) return Make<IKeltoBase, ThrowingProbe>();
#endif
  return nullptr;
}

}  // namespace
}  // namespace kelto

extern "C" {

__attribute__((visibility("default"))) HRESULT CreateKeltoObject(const VxInterfaceId& iid, void** out) {
  if (!out) return E_OUTOFMEMORY;
  *out = nullptr;
  try {
    *out = kelto::MakeFor(iid);
  } catch (...) {
    *out = nullptr;
  }
  return *out ? S_OK : E_OUTOFMEMORY;
}

__attribute__((visibility("default"))) HRESULT ReleaseKeltoObject(IKeltoBase** pp) {
  if (pp && *pp) {
    delete *pp;
    *pp = nullptr;
  }
  return 0;
}

}  // extern "C"
