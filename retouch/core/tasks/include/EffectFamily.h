// One effect family's registration, declared beside the family's processors:
// for each (function identifier, effect version) it serves, the builder that
// turns a task record into settings, the effect class, and the processor of
// that version's host and OpenCL tables. The record translation, the effect
// registry and the processor factory read these rows through the family
// list (EffectFamilies.cpp); nothing else names a family's classes.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "retouch/Effect/base/BaseEffect.h"
#include "retouch/Effect/base/BaseTaskInfo.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/tasks/TaskProcessor.h"

// What a new processor's Init receives.
enum PROCESSOR_INIT : int {
  PROCESSOR_INIT_EFFECT = 0,          // the effect handler's effect of the table's version
  PROCESSOR_INIT_NONE = 1,            // null
  PROCESSOR_INIT_IMAGE_ANALYZER = 2,  // the image analyser's histogram engine
  PROCESSOR_INIT_WARPING_HANDLER = 3, // the image's warping handler
  PROCESSOR_INIT_RED_EYE_DETECTOR = 4, // the image analyser's red-eye detector
  PROCESSOR_INIT_NOISE_REMOVE = 5,    // the image's own denoise object
};

// The link a new processor receives.
enum PROCESSOR_LINK : int {
  PROCESSOR_LINK_NONE = 0,
  PROCESSOR_LINK_INPUT_MASK_DATA = 1,    // LinkInputData(mask data)
  PROCESSOR_LINK_INPUT_EFFECT_INFO = 2,  // LinkInputData(pool's effect-information data)
  PROCESSOR_LINK_OUTPUT_IMAGE_CACHE = 3, // LinkOutputData(image-cache manager)
  PROCESSOR_LINK_OUTPUT_DETECT_RESULT = 4, // LinkOutputData(the image's result record of the identifier)
  PROCESSOR_LINK_OUTPUT_VIGNETTE_MASK = 5, // LinkOutputData(the image's drawn vignette shape)
  PROCESSOR_LINK_INPUT_VIGNETTE_MASK = 6,  // LinkInputData(the same record)
  PROCESSOR_LINK_OUTPUT_SHARPNESS_INFO = 7,  // LinkOutputData(the image's sharpening statistics)
  PROCESSOR_LINK_INPUT_SHARPNESS_INFO = 8,   // LinkInputData(the same record)
  PROCESSOR_LINK_INPUT_SPOT_PATCHES = 9,     // LinkInputData(the image's generated spots, a CSpotPatchSource)
  PROCESSOR_LINK_INPUT_SPOT_PIXELS = 10,     // LinkInputData(the same spots as pixels, a CSpotPixelSource)
  PROCESSOR_LINK_INPUT_OBJECT_PATCHES = 11,  // LinkInputData(the image's generated objects, a CObjectPatchSource)
  PROCESSOR_LINK_INPUT_MASK_INFO = 12,       // LinkInputData(the image's MaskInfoLink of the identifier and table)
  PROCESSOR_LINK_OUTPUT_CORRECTION_HANDLER = 13,  // LinkOutputData(the image's correction handler)
  // LinkInputData(the effect-data pool): for information data made after the
  // processor may already exist, looked up at each use.
  PROCESSOR_LINK_INPUT_EFFECT_POOL = 20,
};

// A processor of one table: no maker means the table has no processor.
struct ProcessorEntry {
  CBaseTaskProcessor* (*pfnCreate)() = nullptr;  // null on allocation failure
  int eInit = PROCESSOR_INIT_EFFECT;
  int eLink = PROCESSOR_LINK_NONE;
};

template <class T>
CBaseTaskProcessor* CreateProcessor() {
  return new (std::nothrow) T();
}

template <class T>
CBaseEffect* MakeEffect() {
  return new (std::nothrow) T();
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
};

template <size_t N>
constexpr EffectFamily MakeFamily(const char* pszName, const FamilyRow (&rows)[N]) {
  return EffectFamily{pszName, rows, N};
}

// The families the core carries (EffectFamilies.cpp: one line each).
const EffectFamily* const* EffectFamilies(size_t& nCount);

// The row of (identifier, version) over every family, or null.
const FamilyRow* FindFamilyRow(_FUNCTION_ID id, int nVersion);

// Pairs the translation accepts whose classes are not built yet, with the
// family that will build them; the family table test holds them to the
// descriptors and prints them.
struct AwaitedRow {
  _FUNCTION_ID id;
  unsigned nVersions;  // bit v set for effect version v
  const char* pszFamily;
};
const AwaitedRow* AwaitedRows(size_t& nCount);
