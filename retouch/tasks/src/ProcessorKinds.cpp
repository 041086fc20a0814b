/*
 * Runs the setup and execution of effect, analysis and detection tasks on either a whole buffer or
 * one region of it. An empty rectangle means the whole buffer throughout. The base class holds the
 * shared paths, which cut views, convert the colour space and time the work; the processor kinds
 * differ in whether they convert the task, its data or its results to the region before or after
 * calling them.
 */
#include "retouch/tasks/ProcessorKinds.h"
#include "TaskHelpers.h"

#include <memory>

namespace {

bool Failed(HRESULT hr) { return hr < 0; }
bool Succeeded(HRESULT hr) { return hr >= 0; }

// Runs one step and, when asked, stores its elapsed seconds (also after a
// failure).
template <typename Step>
HRESULT Timed(double* pdExeTime, Step step) {
  // The clock is read only when a time is wanted, and only the step itself is measured.
  const double start = pdExeTime ? taskhelpers::MonotonicSeconds() : 0.0;
  const HRESULT hr = step();
  if (pdExeTime) *pdExeTime = taskhelpers::MonotonicSeconds() - start;
  return hr;
}

// A failed conversion of host pixels fails the task: the effect would
// otherwise work on pixels that are not in the colour space it assumes and
// the block would be reported done. A view with no host pixels (device memory
// only) has nothing to convert on this side.
HRESULT ConversionResult(HRESULT hr, const tagPixelBuffer& buffer) {
  // A failure code with a null pBuffer becomes S_OK, and so does a positive success code; only a
  // failure with host pixels present gets through.
  return Failed(hr) && buffer.pBuffer ? hr : S_OK;
}

// Owns the task copy that a conversion stores in p and deletes it on every return path. If no
// conversion ran, p is still null and the delete does nothing.
struct TaskCopy {
  CBaseTaskInfo* p = nullptr;
  ~TaskCopy() { delete p; }
};

}  // namespace

// ---------------------------------------------------------------------------
// The shared paths

HRESULT CBaseTaskProcessor::RunOnViews(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                       BaseTaskData* pTaskData, tagPixelBuffer& input,
                                       tagPixelBuffer& output, double* pdExeTime) {
  // Without a region the caller's buffers go straight to the task and no views are made.
  if (IsEmptyVxRect(rect))
    return Timed(pdExeTime, [&] { return m_fnProcessTask(pTaskInfo, pTaskData, input, output); });
  tagPixelBuffer viewIn, viewOut;
  m_fnROI_ConvertPixelBuffer(rect, input, viewIn, 4);
  // When both buffers share their pixels, one view serves as input and output, so the task still
  // sees equal buffers and can tell that it works in place.
  if (input.pBuffer == output.pBuffer)
    return Timed(pdExeTime, [&] { return m_fnProcessTask(pTaskInfo, pTaskData, viewIn, viewIn); });
  m_fnROI_ConvertPixelBuffer(rect, output, viewOut, 4);
  return Timed(pdExeTime, [&] { return m_fnProcessTask(pTaskInfo, pTaskData, viewIn, viewOut); });
}

// pTaskInfo is used for the whole buffer and pRegionTask for a region, so pRegionTask may be null
// when rect is empty. Only the input is cut to the region; the output is passed on whole.
HRESULT CBaseTaskProcessor::MeasureOnView(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                          const CBaseTaskInfo* pRegionTask, BaseTaskData* pTaskData,
                                          tagPixelBuffer& input, tagPixelBuffer& output,
                                          double* pdExeTime) {
  if (IsEmptyVxRect(rect)) {
    // The conversion happens outside the timed step, so its cost is not in pdExeTime. If it fails,
    // the task does not run and pdExeTime is not written.
    const HRESULT hr = ConversionResult(m_fnColorSpace_ConvertPixelBuffer(input, GetInputColorSpace()), input);
    if (Failed(hr)) return hr;
    return Timed(pdExeTime, [&] { return m_fnProcessTask(pTaskInfo, pTaskData, input, output); });
  }
  tagPixelBuffer view;
  const HRESULT hr =
      ConversionResult(m_fnColorSpace_ConvertPixelBufferROI(rect, input, view, GetInputColorSpace()), view);
  if (Failed(hr)) return hr;
  return Timed(pdExeTime, [&] { return m_fnProcessTask(pRegionTask, pTaskData, view, output); });
}

// Both branches keep one order: convert to the input colour space, reallocate, then prepare.
// m_fnPrepareTask therefore gets the buffer as the first two steps left it, and it is not reached
// after a failed conversion.
HRESULT CBaseTaskProcessor::PrepareInInputSpace(const ImageSourceInfo& source, const tagVxRECT& rect,
                                                const CBaseTaskInfo* pTaskInfo, tagPixelBuffer& input,
                                                BaseTaskData** ppTaskData) {
  // Describes the source and the region, and is filled before the pixels are touched.
  PrepareInfo prepare;
  m_fnGeneratePrepareInfo(source, rect, prepare);
  if (IsEmptyVxRect(rect)) {
    const HRESULT hr = ConversionResult(m_fnColorSpace_ConvertPixelBuffer(input, GetInputColorSpace()), input);
    if (Failed(hr)) return hr;
    m_fnReallocateBuffer(input);
    return m_fnPrepareTask(prepare, pTaskInfo, input, ppTaskData);
  }
  tagPixelBuffer view;
  const HRESULT hr =
      ConversionResult(m_fnColorSpace_ConvertPixelBufferROI(rect, input, view, GetInputColorSpace()), view);
  if (Failed(hr)) return hr;
  m_fnReallocateBuffer(view);
  return m_fnPrepareTask(prepare, pTaskInfo, view, ppTaskData);
}

// ---------------------------------------------------------------------------
// Global effects

HRESULT CGlobalEffectTaskProcessor::SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input,
                                                  const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                                  BaseTaskData** ppTaskData) {
  return PrepareInInputSpace(source, rect, pTaskInfo, input, ppTaskData);
}

// Global tasks keep their settings for a region; it is the prepared data that is converted to it.
// pTaskData stays the caller's.
HRESULT CGlobalEffectTaskProcessor::DoTask(const ImageSourceInfo& source, const tagVxRECT& rect,
                                           const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                           tagPixelBuffer& input, tagPixelBuffer& output,
                                           double* pdExeTime) {
  BaseTaskData* converted = nullptr;
  // Deletes the converted data once the run is over. The conversion must therefore hand back a
  // separate object on success, never pTaskData itself.
  std::unique_ptr<BaseTaskData> ownConverted;
  BaseTaskData* data = pTaskData;
  // If the data cannot be converted, the run goes on with the original data instead of failing.
  if (!IsEmptyVxRect(rect) && Succeeded(m_fnROI_ConvertTaskData(rect, pTaskData, &converted))) {
    ownConverted.reset(converted);
    data = converted;
  }
  return RunOnViews(rect, pTaskInfo, data, input, output, pdExeTime);
}

// ---------------------------------------------------------------------------
// Local tools: they work on a copy of their task converted to the region (or
// the block, for an empty rectangle).

HRESULT CLocalEffectTaskProcessor::SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input,
                                                 const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                                 BaseTaskData** ppTaskData) {
  // For the whole buffer the setup uses the caller's task as it is, while DoTask converts it to
  // the block even then.
  if (IsEmptyVxRect(rect)) return PrepareInInputSpace(source, rect, pTaskInfo, input, ppTaskData);
  TaskCopy copy;
  // The copy lives only until this call returns, so the prepared data must not keep a pointer to
  // it.
  m_fnROI_ConvertTaskInfo(rect, pTaskInfo, copy.p);
  return PrepareInInputSpace(source, rect, copy.p, input, ppTaskData);
}

// The task is converted in both cases, so m_fnProcessTask receives the copy and not pTaskInfo. The
// prepared data is passed on unchanged.
HRESULT CLocalEffectTaskProcessor::DoTask(const ImageSourceInfo& source, const tagVxRECT& rect,
                                          const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                          tagPixelBuffer& input, tagPixelBuffer& output,
                                          double* pdExeTime) {
  TaskCopy copy;
  if (IsEmptyVxRect(rect))
    m_fnBlock_ConvertTaskInfo(source, pTaskInfo, copy.p);
  else
    m_fnROI_ConvertTaskInfo(rect, pTaskInfo, copy.p);
  return RunOnViews(rect, copy.p, pTaskData, input, output, pdExeTime);
}

// ---------------------------------------------------------------------------
// Analyses and detections: a region's task is a copy converted to it.

HRESULT CAnalyzeTaskProcessor::DoTask(const ImageSourceInfo& source, const tagVxRECT& rect,
                                      const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                      tagPixelBuffer& input, tagPixelBuffer& output, double* pdExeTime) {
  TaskCopy copy;
  // With an empty rectangle the copy stays null, which is fine because MeasureOnView then reads
  // only pTaskInfo.
  if (!IsEmptyVxRect(rect)) m_fnROI_ConvertTaskInfo(rect, pTaskInfo, copy.p);
  return MeasureOnView(rect, pTaskInfo, copy.p, pTaskData, input, output, pdExeTime);
}

// Works like an analysis, but after a successful run on a region the results need one more step,
// m_fnROI_ConvertOutputInfo, as they were found on the region's view.
HRESULT CDetectTaskProcessor::DoTask(const ImageSourceInfo& source, const tagVxRECT& rect,
                                     const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                     tagPixelBuffer& input, tagPixelBuffer& output, double* pdExeTime) {
  TaskCopy copy;
  if (!IsEmptyVxRect(rect)) m_fnROI_ConvertTaskInfo(rect, pTaskInfo, copy.p);
  const HRESULT hr = MeasureOnView(rect, pTaskInfo, copy.p, pTaskData, input, output, pdExeTime);
  // Results of a failed run are not converted, and a whole-buffer run needs no conversion.
  // Otherwise the outcome of the conversion becomes the outcome of the task.
  if (Failed(hr) || IsEmptyVxRect(rect)) return hr;
  return m_fnROI_ConvertOutputInfo(rect);
}

// The default answer is an all-zero region with success, whatever the source and the task are.
HRESULT CDetectTaskProcessor::GetDetectRegion(const ImageSourceInfo&, const CBaseTaskInfo*, tagROI& region) {
  region.nLeft = region.nTop = region.nWidth = region.nHeight = 0;
  region.fAngle = 0.0f;
  return S_OK;
}
