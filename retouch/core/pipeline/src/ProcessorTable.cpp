// The rows of the processor registry: which class serves an identifier in
// which table, what its Init receives and which link it gets. One block of
// rows per processor family.
#include "AnalysisProcessors.h"
#include "BrushPointProcessor.h"
#include "CropRotateProcessor.h"
#include "MaskToneProcessors.h"
#include "TaskProcessorFactory.h"
#include "ToneProcessors.h"

namespace {

constexpr int kCpu3 = TableCode(PROCESSOR_TABLE_CPU, 3);
constexpr int kOcl3 = TableCode(PROCESSOR_TABLE_OCL, 3);
constexpr int kCpu4 = TableCode(PROCESSOR_TABLE_CPU, 4);
constexpr int kOcl4 = TableCode(PROCESSOR_TABLE_OCL, 4);
constexpr int kCpu6 = TableCode(PROCESSOR_TABLE_CPU, 6);
constexpr int kOcl6 = TableCode(PROCESSOR_TABLE_OCL, 6);
constexpr int kCpu8 = TableCode(PROCESSOR_TABLE_CPU, 8);
constexpr int kOcl8 = TableCode(PROCESSOR_TABLE_OCL, 8);
constexpr int kCpu9 = TableCode(PROCESSOR_TABLE_CPU, 9);
constexpr int kOcl9 = TableCode(PROCESSOR_TABLE_OCL, 9);

const ProcessorRow kRows[] = {
    // Analysis: the output buffer (host and OpenCL), the histogram getters.
    {FUNCTION_GET_BUFFER, kCpu3, {&CreateProcessor<CGetOutputBuffer>, PROCESSOR_INIT_NONE}},
    {FUNCTION_GET_BUFFER, kOcl3, {&CreateProcessor<CGetOutputBuffer>, PROCESSOR_INIT_NONE}},
    {FUNCTION_GET_HISTOGRAM, kCpu3, {&CreateProcessor<CGetHistogram>, PROCESSOR_INIT_IMAGE_ANALYZER}},
    {FUNCTION_GET_LEVEL_HISTOGRAM, kCpu3, {&CreateProcessor<CGetHistogram>, PROCESSOR_INIT_IMAGE_ANALYZER}},
    {FUNCTION_GET_LEVEL_RGB_HISTOGRAM, kCpu3, {&CreateProcessor<CGetHistogram>, PROCESSOR_INIT_IMAGE_ANALYZER}},
    {FUNCTION_GET_TONECURVE_HISTOGRAM, kCpu3, {&CreateProcessor<CGetHistogram>, PROCESSOR_INIT_IMAGE_ANALYZER}},
    {FUNCTION_GET_TONECURVE_RGB_HISTOGRAM, kCpu3, {&CreateProcessor<CGetHistogram>, PROCESSOR_INIT_IMAGE_ANALYZER}},
    // Geometry: crop and rotate serves every version from the version-3 table.
    {FUNCTION_SET_CROPROTATE, kCpu3, {&CreateProcessor<CSetCropRotate>, PROCESSOR_INIT_EFFECT}},
    // Tone: the curve of whites, blacks, brightness and contrast in its three
    // generations, versions 6 and 8 also on the device; levels, curves and
    // split tone serve every version from the version-3 table.
    {FUNCTION_SET_TONE, kCpu3, {&CreateProcessor<CSetTone>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_TONE, kCpu4, {&CreateProcessor<CSetTone>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_TONE, kCpu6, {&CreateProcessor<CSetTone6>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_TONE, kCpu8, {&CreateProcessor<CSetTone8>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_TONE, kOcl6, {&CreateProcessor<CSetTone6OCL>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_TONE, kOcl8, {&CreateProcessor<CSetTone8OCL>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_LEVEL, kCpu3, {&CreateProcessor<CSetLevel>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_LEVEL_RGB, kCpu3, {&CreateProcessor<CSetLevelRGB>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_TONECURVE, kCpu3, {&CreateProcessor<CSetToneCurve>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_TONECURVE_RGB, kCpu3, {&CreateProcessor<CSetToneCurveRGB>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_SPLITTONE, kCpu3, {&CreateProcessor<CSetSplitToneEffect>, PROCESSOR_INIT_EFFECT}},
    // Tone: the light analysis for fill light and recovery; version 4 runs
    // on the host in the device table too.
    {FUNCTION_GET_LIGHTING_INFO, kCpu3, {&CreateProcessor<CInternalToneInfo>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_GET_LIGHTING_INFO, kCpu4, {&CreateProcessor<CInternalToneInfo4>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_GET_LIGHTING_INFO, kOcl4, {&CreateProcessor<CInternalToneInfo4>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_GET_LIGHTING_INFO, kCpu8, {&CreateProcessor<CInternalToneInfo8>, PROCESSOR_INIT_EFFECT}},
    // Masked tone: exposure through masks (versions 3, 6 and 8, the later
    // two with OpenCL twins), the camera-correction exposure on the same
    // effects (versions 8 and 9), tone, dodge and burn, teeth.
    {FUNCTION_SET_EXPOSURE_MASK, kCpu3, {&CreateProcessor<CSetExposureMask>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}},
    {FUNCTION_SET_EXPOSURE_MASK, kCpu6, {&CreateProcessor<CSetExposureMask6>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}},
    {FUNCTION_SET_EXPOSURE_MASK, kOcl6, {&CreateProcessor<CSetExposureMask6OCL>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}},
    {FUNCTION_SET_EXPOSURE_MASK, kCpu8, {&CreateProcessor<CSetExposureMask8>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}},
    {FUNCTION_SET_EXPOSURE_MASK, kOcl8, {&CreateProcessor<CSetExposureMask8OCL>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}},
    {FUNCTION_SET_CAMERACORRECT_EXPOSURE, kCpu8, {&CreateProcessor<CSetCameraCorrectExp>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_CAMERACORRECT_EXPOSURE, kOcl8, {&CreateProcessor<CSetCameraCorrectExpOCL>, PROCESSOR_INIT_EFFECT}},
    {FUNCTION_SET_CAMERACORRECT_EXPOSURE, kCpu9, {&CreateProcessor<CSetCameraCorrectExp9>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}},
    {FUNCTION_SET_CAMERACORRECT_EXPOSURE, kOcl9, {&CreateProcessor<CSetCameraCorrectExp9OCL>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}},
    {FUNCTION_SET_TONE_MASK, kCpu3, {&CreateProcessor<CSetToneMask>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}},
    {FUNCTION_SET_TONE_MASK, kCpu4, {&CreateProcessor<CSetToneMask>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}},
    {FUNCTION_SET_DODGEBURN_MASK, kCpu3, {&CreateProcessor<CSetDodgeBurnMask>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}},
    {FUNCTION_SET_WHITENTOOTH_MASK, kCpu3, {&CreateProcessor<CSetWhitenToothMask>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}},
    // Brush masks: the queued brush points become stamps before the blocks.
    {FUNCTION_SET_ADD_BRUSH_POINT, kCpu3, {&CreateProcessor<CSetAddBrushPoint>, PROCESSOR_INIT_NONE}},
};

}  // namespace

const ProcessorRow* BuiltInProcessorRows(size_t& nCount) {
  nCount = sizeof(kRows) / sizeof(kRows[0]);
  return kRows;
}
