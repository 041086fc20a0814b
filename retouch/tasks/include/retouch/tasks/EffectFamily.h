// One effect family's registration, declared beside the family's processors:
// for each (function identifier, effect version) it serves, the builder that
// turns a task record into settings, the effect class, and the processor of
// that version's host and OpenCL tables with what it is attached to; and the
// state the family keeps per image object. The record translation, the
// effect registry, the processor factory and the image object's state store
// read these through the family list (EffectFamilies.cpp); nothing else
// names a family's classes.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/tasks/FamilyState.h"
#include "retouch/tasks/ProcessorSite.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/tasks/TaskProcessor.h"

// A processor of one table: no maker means the table has no processor. The
// attach function gives the new processor its effect and links.
struct ProcessorEntry {
  CBaseTaskProcessor* (*pfnCreate)() = nullptr;  // null on allocation failure
  ProcessorAttach pfnAttach = &AttachEffect;
};

// The entry of a processor made by pfnCreate and attached by pfnAttach (to
// its effect alone unless named).
constexpr ProcessorEntry HostEntry(CBaseTaskProcessor* (*pfnCreate)(), ProcessorAttach pfnAttach = &AttachEffect) {
  return {pfnCreate, pfnAttach};
}

template <class T>
CBaseTaskProcessor* CreateProcessor() {
  return new (std::nothrow) T();
}

template <class T>
CBaseEffect* MakeEffect() {
  return new (std::nothrow) T();
}

// The entry of a masked processor of class T: attached to its effect and to
// the task's input masks.
template <class T>
constexpr ProcessorEntry MaskedEntry() {
  return {&CreateProcessor<T>, &Attach<TheEffect, InputMasks>};
}

// Appends the extra tasks of a record at once and returns the main one, or
// null. CSettingInfo arrives filled with the record's identifier, the
// row's version and the content type.
using TaskBuilder = std::shared_ptr<CBaseTaskInfo> (*)(const tagTaskInfo& record, CSettingInfo& info,
                                                       TaskInfoList& tasks, TaskInfoList& infoTasks);
using EffectMaker = CBaseEffect* (*)();

// The builders most rows use: the setting made from the record's own slot,
// with the setting information or without; a parameterless task of the
// record's identifier at a fixed version.
template <class TSetting, auto Slot>
std::shared_ptr<CBaseTaskInfo> BuildSetting(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<TSetting>(r.*Slot);
}
template <class TSetting, auto Slot>
std::shared_ptr<CBaseTaskInfo> BuildSettingWithInfo(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                                    TaskInfoList&) {
  return std::make_shared<TSetting>(r.*Slot, info);
}
template <EFFECT_VERSION eVersion>
std::shared_ptr<CBaseTaskInfo> BuildNoSetting(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CNoSettingTask>(static_cast<_FUNCTION_ID>(r.functionId), eVersion);
}

// One (identifier, version) of a family. A null builder leaves the record
// to the translation's E_NOTIMPL; a null effect maker makes no object for
// the pair (the handler records null); an entry without a maker leaves that
// table to the factory's not-found path.
struct FamilyRow {
  _FUNCTION_ID id = FUNCTION_ID_UNKNOWN;
  int nVersion = 0;
  TaskBuilder pfnBuild = nullptr;
  EffectMaker pfnEffect = nullptr;
  ProcessorEntry host;
  ProcessorEntry ocl;
  // True for a record that needs a family not built yet: the translation
  // answers E_NOTIMPL rather than render the record without that part.
  bool (*pfnNeedsUnbuilt)(const tagTaskInfo& record) = nullptr;
  const char* pszUnbuiltFamily = nullptr;  // the family such a record waits for
};

struct EffectFamily {
  const char* pszName;
  const FamilyRow* pRows;
  size_t nRows;
  // The kinds of state the family keeps per image object.
  const FamilyStateKey* const* pStates = nullptr;
  size_t nStates = 0;
  // The family's front and tail steps, when it has some.
  const FamilySteps* pSteps = nullptr;
};

template <size_t N>
constexpr EffectFamily MakeFamily(const char* pszName, const FamilyRow (&rows)[N]) {
  return EffectFamily{pszName, rows, N};
}
template <size_t N, size_t S>
constexpr EffectFamily MakeFamily(const char* pszName, const FamilyRow (&rows)[N],
                                  const FamilyStateKey* const (&states)[S]) {
  return EffectFamily{pszName, rows, N, states, S};
}
template <size_t N>
constexpr EffectFamily MakeFamily(const char* pszName, const FamilyRow (&rows)[N], const FamilySteps& steps) {
  return EffectFamily{pszName, rows, N, nullptr, 0, &steps};
}
template <size_t N, size_t S>
constexpr EffectFamily MakeFamily(const char* pszName, const FamilyRow (&rows)[N],
                                  const FamilyStateKey* const (&states)[S], const FamilySteps& steps) {
  return EffectFamily{pszName, rows, N, states, S, &steps};
}

// The families the core carries (EffectFamilies.cpp: one line each).
const EffectFamily* const* EffectFamilies(size_t& nCount);

// The row of (identifier, version) over every family, or null.
const FamilyRow* FindFamilyRow(_FUNCTION_ID id, int nVersion);

// Makes the state of every family's keys in an image object's store.
HRESULT CreateFamilyStates(CFamilyStateStore& store);

// Pairs the translation accepts whose classes are not built yet, with the
// family that will build them; the family table test holds them to the
// descriptors and prints them.
struct AwaitedRow {
  _FUNCTION_ID id;
  unsigned nVersions;  // bit v set for effect version v
  const char* pszFamily;
};
const AwaitedRow* AwaitedRows(size_t& nCount);
