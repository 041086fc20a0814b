// The typed plug-in loader: one library opened at an exact path, with its
// factory and release entry points found by name as the caller's function
// types, on the loader's file primitives (Soloader::OpenFile, Entry,
// CloseFile). The caller keeps the handle and the entries in its own
// members, and gives the lines that each failed step writes and the log
// they go to, so every loader reports in its own words.
#pragma once

#include "support/Soloader.h"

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
