// The engine file's three exports. Until the engine object is built they
// make nothing: CreateInstance stores null, which every loader takes for
// "no engine".
#include <type_traits>

#include "VxExport.h"
#include "photo/frame/EngineSettings.h"
#include "photo/include/AmbrelExports.h"

extern "C" {

VX_EXPORT void CreateInstance(IAmbrel2** ppInstance) {
  if (ppInstance) *ppInstance = nullptr;
}

VX_EXPORT void* QueryInterface(const VxInterfaceId* pIID, void* pInstance) {
  (void)pIID;
  (void)pInstance;
  return nullptr;
}

VX_EXPORT void DeleteInstance(IAmbrel2** ppInstance) {
  if (ppInstance) *ppInstance = nullptr;
}

}  // extern "C"

// The exports must keep the loaders' types.
static_assert(std::is_same_v<decltype(&CreateInstance), AmbrelCreateInstanceFn>, "CreateInstance's type");
static_assert(std::is_same_v<decltype(&QueryInterface), AmbrelQueryInterfaceFn>, "QueryInterface's type");
static_assert(std::is_same_v<decltype(&DeleteInstance), AmbrelDeleteInstanceFn>, "DeleteInstance's type");
