// The analysis tasks: the output buffer (host and OpenCL), the histogram
// getters, and the parameterless requests whose processors come with other
// families (the targeted-adjustment maps).
#include "retouch/tasks/AnalysisProcessors.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/Effect/finishing/HistogramCounter.h"
#include "retouch/tasks/OutputBufferSetting.h"

namespace {

constexpr ProcessorEntry kOutputBuffer{&CreateProcessor<CGetOutputBuffer>, &Attach<Nothing>};
constexpr ProcessorEntry kHistogram{&CreateProcessor<CGetHistogram>, &Attach<TheHistogramEngine>};
constexpr TaskBuilder kBuildHistogram =
    &BuildSettingWithInfo<CHistogramSetting, &tagTaskInfo::tagOutputHistogramSetting>;

const FamilyRow kRows[] = {
    {FUNCTION_GET_BUFFER, 3, &BuildSetting<COutputBufferSetting, &tagTaskInfo::tagOutputBufferSetting>, nullptr,
     kOutputBuffer, kOutputBuffer},
    {FUNCTION_GET_HISTOGRAM, 3, kBuildHistogram, nullptr, kHistogram, {}},
    {FUNCTION_GET_LEVEL_HISTOGRAM, 3, kBuildHistogram, nullptr, kHistogram, {}},
    {FUNCTION_GET_LEVEL_RGB_HISTOGRAM, 3, kBuildHistogram, nullptr, kHistogram, {}},
    {FUNCTION_GET_TONECURVE_HISTOGRAM, 3, kBuildHistogram, nullptr, kHistogram, {}},
    {FUNCTION_GET_TONECURVE_RGB_HISTOGRAM, 3, kBuildHistogram, nullptr, kHistogram, {}},
    {FUNCTION_GET_HSL_TAT_MAP, 3, &BuildNoSetting<EFFECT_VERSION_3>, nullptr, {}, {}},
    {FUNCTION_GET_TONECURVE_TAT_MAP, 3, &BuildNoSetting<EFFECT_VERSION_3>, nullptr, {}, {}},
};

// The answers of every family's detections.
const FamilyStateKey* const kStates[] = {&kDetectResults.key};

}  // namespace

extern const EffectFamily kAnalysisFamily = MakeFamily("analysis", kRows, kStates);
