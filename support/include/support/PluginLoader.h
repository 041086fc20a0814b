// The plug-in loader, one interface for every deliverable that opens a
// plug-in. Each module or plug-in carries its own copy, so "own folder" is
// the folder of the library whose code runs, not of the program.
//
// Soloader opens a plug-in of the instance protocol (CreateInstance,
// QueryInterface, DeleteInstance) from a search path. The typed loader
// below it opens one library at an exact path, with its factory and release
// entry points found by name as the caller's function types, on the same
// file primitives (Soloader::OpenFile, Entry, CloseFile). Its caller keeps
// the handle and the entries in its own members, and gives the lines that
// each failed step writes and the log they go to, so every loader reports
// in its own words. A plug-in's own typed loader (its file name and entry
// names) is declared once, in its family's include folder.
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
  // The library at `szPath` when the process has it open already (one more
  // reference, for CloseFile), else null; nothing is loaded.
  static void* OpenIfLoaded(const char* szPath);
  // Keeps the library at `szPath`, when the process has it open, mapped until
  // the process ends; false when it is not open.
  static bool KeepLoaded(const char* szPath);

  // Keeps the library this loader opened mapped until the process ends
  // (what it loads and sets up is then loaded once a process); false when
  // none is open. The object is still deleted with the loader.
  bool KeepLoadedForGood() const;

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

namespace MacUtil {

// Where a load stopped.
enum class PluginStep { kLoaded, kNoLibrary, kNoFactory, kNoRelease };

// The library and the names of its two entries.
struct PluginSpec {
  const char* szPath;
  const char* szFactory;
  const char* szRelease;
};

// The caller's line for each failed step and its log; a null line or a null
// log writes nothing. The log is given the library's path as well, for a
// line that names it with "%s".
struct PluginLines {
  void (*pfnLog)(const char* szLine, const char* szPath);
  const char* szNoLibrary;
  const char* szNoFactory;
  const char* szNoRelease;

  void Write(const char* szLine, const char* szPath) const {
    if (pfnLog && szLine) pfnLog(szLine, szPath);
  }
};

// The entry `szName` of `hLib` as the function type `Fn`; null for a null
// handle or a missing entry.
template <class Fn>
Fn PluginEntry(void* hLib, const char* szName) {
  return reinterpret_cast<Fn>(Soloader::Entry(hLib, szName));
}

// Opens `szPath` into `hLib` unless a handle is held already; false, with
// the no-library line, when it does not open.
inline bool OpenPlugin(const char* szPath, void*& hLib, const PluginLines& lines) {
  if (!hLib) hLib = Soloader::OpenFile(szPath);
  if (hLib) return true;
  lines.Write(lines.szNoLibrary, szPath);
  return false;
}

// Opens the library unless `hLib` holds one and finds its factory. A failed
// step writes its line; a handle, once open, is kept.
template <class CreateFn>
PluginStep LoadPlugin(const PluginSpec& spec, const PluginLines& lines, void*& hLib, CreateFn& pfnCreate) {
  if (!OpenPlugin(spec.szPath, hLib, lines)) return PluginStep::kNoLibrary;
  pfnCreate = PluginEntry<CreateFn>(hLib, spec.szFactory);
  if (pfnCreate) return PluginStep::kLoaded;
  lines.Write(lines.szNoFactory, spec.szPath);
  return PluginStep::kNoFactory;
}

// The same, and then the release entry; the release slot is not touched
// when the load stops before it.
template <class CreateFn, class ReleaseFn>
PluginStep LoadPlugin(const PluginSpec& spec, const PluginLines& lines, void*& hLib, CreateFn& pfnCreate,
                      ReleaseFn& pfnRelease) {
  const PluginStep step = LoadPlugin(spec, lines, hLib, pfnCreate);
  if (step != PluginStep::kLoaded) return step;
  pfnRelease = PluginEntry<ReleaseFn>(hLib, spec.szRelease);
  if (pfnRelease) return PluginStep::kLoaded;
  lines.Write(lines.szNoRelease, spec.szPath);
  return PluginStep::kNoRelease;
}

// Closes `hLib` unless it is null, and nulls it.
inline void ClosePlugin(void*& hLib) { Soloader::CloseFile(hLib); }

}  // namespace MacUtil
