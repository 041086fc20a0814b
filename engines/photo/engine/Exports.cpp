// The engine file's three exports, and nothing else: the engine object
// behind them is photo/engine/Ambrel.h. No exception leaves them.
#include <type_traits>

#include "photo/base/EngineSettings.h"
#include "platform/VxExport.h"
#include "photo/engine/Ambrel.h"
#include "photo/include/AmbrelExports.h"

extern "C" {

VX_EXPORT void CreateInstance(IAmbrel2** ppInstance) { photo::AmbrelCreateInstance(ppInstance); }

VX_EXPORT void* QueryInterface(const VxInterfaceId* pIID, void* pInstance) {
  return photo::AmbrelQueryInterface(pIID, pInstance);
}

VX_EXPORT void DeleteInstance(IAmbrel2** ppInstance) { photo::AmbrelDeleteInstance(ppInstance); }

}  // extern "C"

// The exports must keep the loaders' types.
static_assert(std::is_same_v<decltype(&CreateInstance), AmbrelCreateInstanceFn>, "CreateInstance's type");
static_assert(std::is_same_v<decltype(&QueryInterface), AmbrelQueryInterfaceFn>, "QueryInterface's type");
static_assert(std::is_same_v<decltype(&DeleteInstance), AmbrelDeleteInstanceFn>, "DeleteInstance's type");
