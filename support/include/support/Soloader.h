// The plug-in loader and the "where is my own file" helpers. Each module or
// plug-in carries its own copy, so "own folder" is the folder of the library
// whose code runs, not of the program.
#pragma once

#include <string>
#include <vector>

// The plug-in protocol: C entry points found by name.
extern "C" {
typedef int (*VxCreateInstanceFn)(void** ppInstance);
typedef void* (*VxQueryInterfaceFn)(const char* szInterface, void* pInstance);
typedef int (*VxDeleteInstanceFn)(void** ppInstance);
}

namespace MacUtil {

// Looks for a plug-in in, in order: the working folder, its "Kernel/Photo/",
// the own folder, and the own folder's "../Kernel/Photo/". Opens the first
// file that exists, has the plug-in create its object, hands out interfaces
// by name, and deletes the object and closes the library when destroyed.
class Soloader {
 public:
  enum { kNotFound = 0, kError = 1, kLoaded = 2 };

  Soloader();
  ~Soloader();
  Soloader(const Soloader&) = delete;
  Soloader& operator=(const Soloader&) = delete;

  // 2 loaded, 1 found but not loadable or no object made (later folders are
  // not tried), 0 found nowhere. `szName` may hold relative folders.
  int Load(const char* szName);
  // The plug-in's answer for the interface name, or null; valid for as long
  // as the loader lives.
  void* Query(const char* szInterface);

  // Folder of the library file holding this code; empty when unknown.
  static std::string GetCallerDirectory();

  // The file primitives under Load, for loaders that open one exact path:
  // the library at `szPath` opened local and lazy (null when it does not
  // open), the entry `szName` of an open library (null for a null handle or
  // a missing entry), and the close of a handle, which is then null (a null
  // handle is left alone).
  static void* OpenFile(const char* szPath);
  static void* Entry(void* hLib, const char* szName);
  static void CloseFile(void*& hLib);

  const std::vector<std::string>& SearchPath() const { return m_vecSearchPath; }

 private:
  void m_fnRelease();

  void* m_hLib;
  void* m_pInstance;
  std::vector<std::string> m_vecSearchPath;  // each ends with "/"
};

}  // namespace MacUtil

// Folder of the library file holding this code; empty when unknown.
std::string m_fnGetModulePath();
