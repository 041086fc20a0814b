// The title engine's factories under their C names, among each module's own
// sources (the engine source set's objects are taken only when referenced).
#include "CJexTitle2.h"

extern "C" __attribute__((visibility("default"))) IJex_Title2* GetTitleHost() { return VxNewTitleHost(); }

extern "C" __attribute__((visibility("default"))) HRESULT ReleaseTitleHost(IJex_Title2* pTitle) {
  return VxReleaseTitleHost(pTitle);
}
