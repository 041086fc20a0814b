// The rows of the processor registry: the pipeline's brush step, then every
// family's descriptor rows, each under the host or OpenCL table of its
// version. The snapshot writer's row sits beside its class
// (PipelineProcessorRows).
#include "retouch/tasks/LocalProcessors.h"
#include "retouch/pipeline/TaskProcessorFactory.h"

namespace {

constexpr int kCpu3 = TableCode(PROCESSOR_TABLE_CPU, 3);

// Steps of the render itself rather than of an effect family.
const ProcessorRow kPipelineRows[] = {
    // Brush masks: the queued brush points become stamps before the blocks.
    {FUNCTION_SET_ADD_BRUSH_POINT, kCpu3,
     {&CreateProcessor<CSetAddBrushPoint>, &Attach<Nothing, InputSpotPixels>}},
};

std::vector<ProcessorRow> CollectRows() {
  std::vector<ProcessorRow> rows(std::begin(kPipelineRows), std::end(kPipelineRows));
  size_t nFamilies = 0;
  const EffectFamily* const* families = EffectFamilies(nFamilies);
  for (size_t f = 0; f < nFamilies; ++f) {
    for (size_t i = 0; i < families[f]->nRows; ++i) {
      const FamilyRow& row = families[f]->pRows[i];
      if (row.host.pfnCreate) rows.push_back({row.id, TableCode(PROCESSOR_TABLE_CPU, row.nVersion), row.host});
      if (row.ocl.pfnCreate) rows.push_back({row.id, TableCode(PROCESSOR_TABLE_OCL, row.nVersion), row.ocl});
    }
  }
  return rows;
}

}  // namespace

const std::vector<ProcessorRow>& BuiltInProcessorRows() {
  static const std::vector<ProcessorRow> rows = CollectRows();
  return rows;
}
