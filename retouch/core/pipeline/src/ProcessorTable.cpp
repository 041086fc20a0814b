// The rows of the processor registry: which class serves an identifier in
// which table, what its Init receives and which link it gets. One block of
// rows per processor family.
#include "AnalysisProcessors.h"
#include "CropRotateProcessor.h"
#include "TaskProcessorFactory.h"

namespace {

constexpr int kCpu3 = TableCode(PROCESSOR_TABLE_CPU, 3);
constexpr int kOcl3 = TableCode(PROCESSOR_TABLE_OCL, 3);

const ProcessorRow kRows[] = {
    // Analysis: the output buffer (host and OpenCL), the histogram getters, the
    // snapshot writer.
    {FUNCTION_GET_BUFFER, kCpu3, {&CreateProcessor<CGetOutputBuffer>, PROCESSOR_INIT_NONE}},
    {FUNCTION_GET_BUFFER, kOcl3, {&CreateProcessor<CGetOutputBuffer>, PROCESSOR_INIT_NONE}},
    {FUNCTION_GET_HISTOGRAM, kCpu3, {&CreateProcessor<CGetHistogram>, PROCESSOR_INIT_IMAGE_ANALYZER}},
    {FUNCTION_GET_LEVEL_HISTOGRAM, kCpu3, {&CreateProcessor<CGetHistogram>, PROCESSOR_INIT_IMAGE_ANALYZER}},
    {FUNCTION_GET_LEVEL_RGB_HISTOGRAM, kCpu3, {&CreateProcessor<CGetHistogram>, PROCESSOR_INIT_IMAGE_ANALYZER}},
    {FUNCTION_GET_TONECURVE_HISTOGRAM, kCpu3, {&CreateProcessor<CGetHistogram>, PROCESSOR_INIT_IMAGE_ANALYZER}},
    {FUNCTION_GET_TONECURVE_RGB_HISTOGRAM, kCpu3, {&CreateProcessor<CGetHistogram>, PROCESSOR_INIT_IMAGE_ANALYZER}},
    {FUNCTION_INTERNAL_CACHE_BUFFER, kCpu3,
     {&CreateProcessor<CInternalCacheBuffer>, PROCESSOR_INIT_NONE, PROCESSOR_LINK_OUTPUT_IMAGE_CACHE}},
    // Geometry: crop and rotate serves every version from the version-3 table.
    {FUNCTION_SET_CROPROTATE, kCpu3, {&CreateProcessor<CSetCropRotate>, PROCESSOR_INIT_EFFECT}},
};

}  // namespace

const ProcessorRow* BuiltInProcessorRows(size_t& nCount) {
  nCount = sizeof(kRows) / sizeof(kRows[0]);
  return kRows;
}
