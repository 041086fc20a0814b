// The analysis tasks: the output buffer (host and OpenCL), the histogram
// getters (one of them also counts a render's finished output in its tail), and the parameterless requests whose processors come with other
// families (the targeted-adjustment maps).
#include "retouch/tasks/AnalysisProcessors.h"
#include "retouch/tasks/DetectionProcessors.h"
#include <algorithm>
#include <cstdlib>

#include "retouch/common/BufferUtility.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/effect/finishing/HistogramCounter.h"
#include "retouch/tasks/OutputBufferSetting.h"

namespace {

constexpr ProcessorEntry kOutputBuffer{&CreateProcessor<CGetOutputBuffer>, &Attach<Nothing>};
constexpr ProcessorEntry kHistogram{&CreateProcessor<CGetHistogram>, &Attach<TheHistogramEngine>};
constexpr TaskBuilder kBuildHistogram =
    &BuildSettingWithInfo<CHistogramSetting, &tagTaskInfo::tagOutputHistogramSetting>;

const FamilyRow kAnalysisRows[] = {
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
const FamilyStateKey* const kAnalysisStates[] = {&kDetectResults.key};

// The histogram task over a 16-bit copy of the tail's output; always S_OK,
// the histogram record tells whether it was filled.
HRESULT CountOutput(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>& task, TailFrame* pFrame) {
  const tagBufferDataChunk& input = pFrame->out;
  tagPixelBuffer work;
  work.nChannelNumber = 4;
  work.eColorSpace = input.eColorSpace;
  const size_t stride = static_cast<size_t>(std::max(input.nStride, 4 * input.nWidth));
  const size_t values = stride * static_cast<size_t>(std::max(input.nHeight, 0));
  work.pBuffer = values ? static_cast<PIXEL*>(std::malloc(values * sizeof(PIXEL))) : nullptr;
  if (!work.pBuffer) {
    DebugMsg("[Warning][m_fnCreatePixelBuffer] E_OUTOFMEMORY!");
    return S_OK;
  }
  if (BufferDataChunkPixelBuffer_Transform(input, work) >= 0) {
    work.eColorSpace = input.eColorSpace;
    TaskInfoList list;
    list.emplace_back(task->DeepCopy());
    ImageSourceInfo sourceInfo = site.Source();
    if (list.back()) site.RunTasks(work, list, sourceInfo);
  }
  std::free(work.pBuffer);
  return S_OK;
}

const TailStep kAnalysisTail[] = {{FUNCTION_GET_HISTOGRAM, 40, TAIL_STAGE_READ, &CountOutput}};
const FamilySteps kAnalysisSteps = MakeTailSteps(kAnalysisTail);

}  // namespace

extern const EffectFamily kAnalysisFamily = MakeFamily("analysis", kAnalysisRows, kAnalysisStates, kAnalysisSteps);
