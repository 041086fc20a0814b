// Processors by function identifier and effect version. The version tables
// are data: each processor family registers its classes under (identifier,
// table code), table code = kind x 256 + effect version (kind 1 the
// processor cores, 2 OpenCL). An identifier no table knows takes the
// not-found path (E_INVALIDARG); there are no stand-ins.
#pragma once

#include <vector>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/TaskProcessor.h"
#include "retouch/tasks/TaskProcessorSource.h"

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

// The processors the core carries, one row per (identifier, table): the
// pipeline's brush step, then every family's descriptor rows. The registry
// starts with them and with the pipeline's own steps below.
struct ProcessorRow {
  _FUNCTION_ID id;
  int nTableCode;
  ProcessorEntry entry;
};
const std::vector<ProcessorRow>& BuiltInProcessorRows();
// The pipeline's own steps (the snapshot writer), registered beside the
// families' rows at start and by RegisterBuiltIn.
const ProcessorRow* PipelineProcessorRows(size_t& nCount);
