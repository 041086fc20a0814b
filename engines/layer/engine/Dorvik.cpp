// The layer engine file's three exports.
#include <cstring>
#include <new>

#include "layer/engine/DorvikEngine.h"

using Dorvik::CDorvik;

extern "C" {

// Stores a new engine, or null when it cannot be made (a constructor that
// throws has its memory freed by the placement form of new, and the
// exception stops here). The result is S_OK or E_OUTOFMEMORY because the
// plug-in protocol's entry types return one (support/PluginLoader.h); the
// loader judges by the stored pointer alone. A null address is answered
// E_POINTER: storing through it would end the loading process, and there is
// no pointer to leave null.
__attribute__((visibility("default"))) int CreateInstance(void** ppInstance) {
  if (!ppInstance) return E_POINTER;
  *ppInstance = nullptr;
  try {
    *ppInstance = static_cast<IDorvik2*>(new (std::nothrow) CDorvik());
  } catch (...) {
    *ppInstance = nullptr;
  }
  return *ppInstance ? S_OK : E_OUTOFMEMORY;
}

// Exact names only, byte for byte.
__attribute__((visibility("default"))) void* QueryInterface(const char* szInterface, void* pInstance) {
  if (!szInterface || !pInstance) return nullptr;
  auto* engine = static_cast<CDorvik*>(static_cast<IDorvik2*>(pInstance));
  if (std::strcmp(szInterface, "IDorvik") == 0 || std::strcmp(szInterface, "IDorvik2") == 0)
    return static_cast<IDorvik2*>(engine);
  if (std::strcmp(szInterface, "ITextEditor") == 0 || std::strcmp(szInterface, "ITextEditor2") == 0)
    return static_cast<ITextEditor2*>(engine->TextEditor());
  return nullptr;
}

// Gives the engine back through its virtual destructor and stores null; a
// null pointer is left alone. A null address is left alone too, since
// reading through it would end the process; the S_OK is the loader's entry
// type (support/PluginLoader.h), which never reads it.
__attribute__((visibility("default"))) int DeleteInstance(void** ppInstance) {
  if (!ppInstance || !*ppInstance) return S_OK;
  delete static_cast<CDorvik*>(static_cast<IDorvik2*>(*ppInstance));
  *ppInstance = nullptr;
  return S_OK;
}

}  // extern "C"
