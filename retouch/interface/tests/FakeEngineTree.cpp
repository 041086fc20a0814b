/*
 * Redirects the module path shared by the whole process to a temporary folder, then inspects the
 * fake engines loaded from there. Construction saves the old path and destruction restores it, so
 * overlapping trees must end in reverse order. The queries open a copy with RTLD_NOLOAD, which
 * finds a library already in memory and never loads one, so asking does not change what is loaded.
 */
#include "FakeEngineTree.h"

#include <dlfcn.h>

#include "retouch/common/RetouchModuleInfo.h"

FakeEngineTree::FakeEngineTree() : m_wstrSaved(RetouchModuleInfo::s_wstrModulePath) {
  const std::string path = m_dir.path() + "/";
  RetouchModuleInfo::s_wstrModulePath = std::wstring(path.begin(), path.end());
}

FakeEngineTree::~FakeEngineTree() { RetouchModuleInfo::s_wstrModulePath = m_wstrSaved; }

void FakeEngineTree::Place(const std::string& from, const std::string& name) {
  vxtest::CopyFile(from, m_dir / name);
}

bool FakeEngineTree::Loaded(const std::string& name) const {
  void* hLibrary = dlopen(PathOf(name).c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  // A successful RTLD_NOLOAD open still adds a reference; without this close the library would
  // stay loaded after its loader let go.
  if (hLibrary) dlclose(hLibrary);
  return hLibrary != nullptr;
}

int FakeEngineTree::Counter(const std::string& name, const char* pszSymbol) const {
  void* hLibrary = dlopen(PathOf(name).c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (!hLibrary) return -1;
  auto pfn = reinterpret_cast<int (*)()>(dlsym(hLibrary, pszSymbol));
  const int n = pfn ? pfn() : -1;
  dlclose(hLibrary);
  return n;
}

void FakeEngineTree::Call(const std::string& name, const char* pszSymbol) const {
  void* hLibrary = dlopen(PathOf(name).c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (!hLibrary) return;
  if (auto pfn = reinterpret_cast<void (*)()>(dlsym(hLibrary, pszSymbol))) pfn();
  dlclose(hLibrary);
}

std::string FakeEngineTree::Text(const std::string& name, const char* pszSymbol) const {
  void* hLibrary = dlopen(PathOf(name).c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (!hLibrary) return std::string();
  auto pfn = reinterpret_cast<const char* (*)()>(dlsym(hLibrary, pszSymbol));
  // Copied into a string before the close, since the returned pointer may lie in the library's own
  // memory.
  std::string text = pfn ? pfn() : "";
  dlclose(hLibrary);
  return text;
}
