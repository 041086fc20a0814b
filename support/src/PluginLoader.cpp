#include "support/PluginLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>

namespace {

// POSIX dirname on a copy, without its shared result buffer.
std::string DirectoryOf(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  const size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  const size_t last = path.find_last_not_of('/', slash);
  return last == std::string::npos ? "/" : path.substr(0, last + 1);
}

// The folder of the file that holds `address`, or empty.
std::string FolderOfCode(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return std::string();
  return DirectoryOf(info.dli_fname);
}

}  // namespace

namespace MacUtil {

Soloader::Soloader() : m_hLib(nullptr), m_pInstance(nullptr) {
  char cwd[1024];
  // An unreadable working folder leaves the buffer unset: a path made from
  // it would be garbage, so the working folder is named relatively.
  const std::string work = getcwd(cwd, sizeof cwd) ? cwd : ".";
  const std::string own = GetCallerDirectory();
  m_vecSearchPath.push_back(work + "/");
  m_vecSearchPath.push_back(work + "/Kernel/Photo/");
  // Without an own folder these two would point at the file-system root, and
  // a library found there is code from outside the application tree.
  if (!own.empty()) {
    m_vecSearchPath.push_back(own + "/");
    m_vecSearchPath.push_back(own + "/../Kernel/Photo/");
  }
}

Soloader::~Soloader() { m_fnRelease(); }

void Soloader::m_fnRelease() {
  if (!m_hLib) return;
  if (m_pInstance) {
    if (auto destroy = reinterpret_cast<VxDeleteInstanceFn>(Entry(m_hLib, "DeleteInstance")))
      destroy(&m_pInstance);
    else
      printf("[ERROR] Can't locate DeleteInstance()");
    m_pInstance = nullptr;
  }
  CloseFile(m_hLib);
}

int Soloader::Load(const char* szName) {
  // A null name would be read by the path concatenation and crash the owner.
  if (!szName) return kNotFound;
  for (const std::string& folder : m_vecSearchPath) {
    const std::string path = folder + szName;
    if (access(path.c_str(), F_OK) != 0) continue;
    // One library per loader: a second load lets the first one go, or its
    // object and handle would be lost, never deleted nor closed.
    m_fnRelease();
    m_hLib = OpenFile(path.c_str());
    if (!m_hLib) {
      printf("[ERROR] Can't load so file %s", path.c_str());
      return kError;
    }
    auto create = reinterpret_cast<VxCreateInstanceFn>(Entry(m_hLib, "CreateInstance"));
    if (!create) {
      printf("[ERROR] Can't locate CreateInstance()");
      return kError;
    }
    create(&m_pInstance);
    if (!m_pInstance) {
      printf("[ERROR] fCreateInstance()");
      return kError;
    }
    return kLoaded;
  }
  return kNotFound;
}

void* Soloader::Query(const char* szInterface) {
  if (!m_hLib) return nullptr;
  auto query = reinterpret_cast<VxQueryInterfaceFn>(Entry(m_hLib, "QueryInterface"));
  if (!query) {
    printf("[ERROR] Can't locate QueryInterface()");
    return nullptr;
  }
  return query(szInterface, m_pInstance);
}

// dlopen of a null path answers the program's own handle, and dlsym on a null
// handle searches every loaded library: neither is the plug-in asked for.
void* Soloader::OpenFile(const char* szPath) { return szPath ? dlopen(szPath, RTLD_LOCAL | RTLD_LAZY) : nullptr; }

void* Soloader::Entry(void* hLib, const char* szName) { return hLib ? dlsym(hLib, szName) : nullptr; }

void* Soloader::OpenIfLoaded(const char* szPath) {
  return szPath ? dlopen(szPath, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD) : nullptr;
}

bool Soloader::KeepLoaded(const char* szPath) {
  void* hLib = szPath ? dlopen(szPath, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) : nullptr;
  if (!hLib) return false;
  dlclose(hLib);
  return true;
}

bool Soloader::KeepLoadedForGood() const {
  link_map* map = nullptr;
  if (!m_hLib || dlinfo(m_hLib, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return false;
  return KeepLoaded(map->l_name);
}

void Soloader::CloseFile(void*& hLib) {
  if (hLib) dlclose(hLib);
  hLib = nullptr;
}

std::string Soloader::GetCallerDirectory() {
  return FolderOfCode(reinterpret_cast<const void*>(&Soloader::GetCallerDirectory));
}

}  // namespace MacUtil

std::string m_fnGetModulePath() { return FolderOfCode(reinterpret_cast<const void*>(&m_fnGetModulePath)); }
