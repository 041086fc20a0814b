// Processors by function identifier and effect version. The version tables
// are data: each processor family registers its classes under (identifier,
// table code), table code = kind x 256 + effect version (kind 1 the
// processor cores, 2 OpenCL). An identifier no table knows takes the
// not-found path (E_INVALIDARG); there are no stand-ins.
#pragma once

#include "BaseTaskInfo.h"
#include "TaskProcessor.h"

class CTaskProcessorFactory {
 public:
  virtual ~CTaskProcessorFactory() = default;
  virtual HRESULT GetTaskProcesor(const std::shared_ptr<CBaseTaskInfo>& pTaskInfo,
                                  CBaseTaskProcessor** ppProcessor) = 0;
};

// What a new processor's Init receives.
enum PROCESSOR_INIT : int {
  PROCESSOR_INIT_EFFECT = 0,          // the effect handler's effect of the table's version
  PROCESSOR_INIT_NONE = 1,            // null
  PROCESSOR_INIT_IMAGE_ANALYZER = 2,  // the image analyser's histogram engine
};

// The link a new processor receives.
enum PROCESSOR_LINK : int {
  PROCESSOR_LINK_NONE = 0,
  PROCESSOR_LINK_INPUT_MASK_DATA = 1,    // LinkInputData(mask data)
  PROCESSOR_LINK_INPUT_EFFECT_INFO = 2,  // LinkInputData(pool's effect-information data)
  PROCESSOR_LINK_OUTPUT_IMAGE_CACHE = 3, // LinkOutputData(image-cache manager)
  PROCESSOR_LINK_OUTPUT_DETECT_RESULT = 4, // LinkOutputData(the image's result record of the identifier)
};

struct ProcessorEntry {
  CBaseTaskProcessor* (*pfnCreate)() = nullptr;  // null on allocation failure
  int eInit = PROCESSOR_INIT_EFFECT;
  int eLink = PROCESSOR_LINK_NONE;
};

template <class T>
CBaseTaskProcessor* CreateProcessor() {
  return new (std::nothrow) T();
}

enum : int {
  PROCESSOR_TABLE_CPU = 1,
  PROCESSOR_TABLE_OCL = 2,
};
constexpr int TableCode(int nKind, int nVersion) { return nKind * 256 + nVersion; }
// The twelve tables: CPU versions 3 to 9, OpenCL versions 3, 4, 6, 8, 9.
bool IsProcessorTable(int nTableCode);

class CTaskProcessorTable {
 public:
  // E_INVALIDARG for a code that names no table or an entry without a maker;
  // a second registration of a pair replaces the first.
  static HRESULT Register(_FUNCTION_ID id, int nTableCode, const ProcessorEntry& entry);
  static HRESULT Unregister(_FUNCTION_ID id, int nTableCode);
  static bool Find(_FUNCTION_ID id, int nTableCode, ProcessorEntry& entry);
  // Puts the built-in rows (the families' and the pipeline's own) back over
  // whatever replaced them.
  static HRESULT RegisterBuiltIn();
};

// The processors the core carries, one row per (identifier, table); the
// registry starts with them, and each family adds its rows here.
struct ProcessorRow {
  _FUNCTION_ID id;
  int nTableCode;
  ProcessorEntry entry;
};
const ProcessorRow* BuiltInProcessorRows(size_t& nCount);
// The pipeline's own steps (the snapshot writer), registered beside the
// families' rows at start and by RegisterBuiltIn.
const ProcessorRow* PipelineProcessorRows(size_t& nCount);
