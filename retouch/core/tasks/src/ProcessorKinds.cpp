/*
 * Runs a task either over the whole image, when the rectangle is empty, or over one region of it.
 * The global and local kinds convert the input's colours in SetupTaskData, which also prepares the
 * task data that DoTask then takes, so their DoTask does no colour conversion. The analysis and
 * detection kinds convert at the start of DoTask instead. For a region the pixels are passed on as
 * views, and the setting or the task data as a converted copy that is freed when the call returns.
 * Only m_fnProcessTask itself is timed, not the conversions around it.
 */
#include "ProcessorKinds.h"

#include <time.h>

#include <memory>

namespace {

// The sign alone decides, so a positive code such as S_FALSE (1) counts as a success.
bool Failed(HRESULT hr) { return hr < 0; }
bool Succeeded(HRESULT hr) { return hr >= 0; }

// The monotonic clock does not jump when the wall clock is set, so a difference of two readings is
// a true duration. A reading of 12 s and 500000000 ns gives 12.5.
double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs one step and, when asked, stores its elapsed seconds (also after a
// failure).
template <typename Step>
HRESULT Timed(double* pdExeTime, Step step) {
  // With a null pdExeTime the clock is not read at all.
  const double start = pdExeTime ? MonotonicSeconds() : 0.0;
  const HRESULT hr = step();
  if (pdExeTime) *pdExeTime = MonotonicSeconds() - start;
  return hr;
}

// A failed conversion of host pixels fails the task; a view with no host
// pixels (device memory only) has nothing to convert on this side.
HRESULT ConversionResult(HRESULT hr, const tagPixelBuffer& buffer) {
  // The buffer comes in by reference and is read here, after the conversion in the first argument
  // has run, so a view filled by that conversion is judged by its final pBuffer. Every outcome but
  // a failure with host pixels becomes plain S_OK.
  return Failed(hr) && buffer.pBuffer ? hr : S_OK;
}

// Owns the setting copy that a convert call writes into p, and frees it on every way out, early
// error returns included. A p that was never filled stays null, which delete accepts.
struct TaskCopy {
  CBaseTaskInfo* p = nullptr;
  ~TaskCopy() { delete p; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Global effects

HRESULT CGlobalEffectTaskProcessor::SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input,
                                                  const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                                  BaseTaskData** ppTaskData) {
  PrepareInfo prepare;
  m_fnGeneratePrepareInfo(source, rect, prepare);
  if (IsEmptyVxRect(rect)) {
    // input itself is converted and reallocated here, so the caller's buffer description can
    // change with it.
    HRESULT hr = ConversionResult(m_fnColorSpace_ConvertPixelBuffer(input, GetInputColorSpace()), input);
    if (Failed(hr)) return hr;
    m_fnReallocateBuffer(input);
    return m_fnPrepareTask(prepare, pTaskInfo, input, ppTaskData);
  }
  // The setting goes on unconverted for a region; this kind converts its task data in DoTask
  // instead.
  tagPixelBuffer view;
  const HRESULT hr =
      ConversionResult(m_fnColorSpace_ConvertPixelBufferROI(rect, input, view, GetInputColorSpace()), view);
  if (Failed(hr)) return hr;
  m_fnReallocateBuffer(view);
  return m_fnPrepareTask(prepare, pTaskInfo, view, ppTaskData);
}

HRESULT CGlobalEffectTaskProcessor::DoTask(const ImageSourceInfo& source, const tagVxRECT& rect,
                                           const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                           tagPixelBuffer& input, tagPixelBuffer& output,
                                           double* pdExeTime) {
  if (IsEmptyVxRect(rect))
    return Timed(pdExeTime, [&] { return m_fnProcessTask(pTaskInfo, pTaskData, input, output); });
  BaseTaskData* converted = nullptr;
  std::unique_ptr<BaseTaskData> ownConverted;
  BaseTaskData* data = pTaskData;
  // A failed conversion is no error: the data made at setup is then used as it is. Only a
  // converted record is owned and deleted here, pTaskData stays the caller's.
  if (Succeeded(m_fnROI_ConvertTaskData(rect, pTaskData, &converted))) {
    ownConverted.reset(converted);
    data = converted;
  }
  // In-place work has to stay in place: one view serves as both input and output, so the processor
  // sees the same buffer twice, as it would for the whole image.
  if (input.pBuffer == output.pBuffer) {
    tagPixelBuffer view;
    m_fnROI_ConvertPixelBuffer(rect, input, view, 4);
    return Timed(pdExeTime, [&] { return m_fnProcessTask(pTaskInfo, data, view, view); });
  }
  tagPixelBuffer viewIn, viewOut;
  m_fnROI_ConvertPixelBuffer(rect, input, viewIn, 4);
  m_fnROI_ConvertPixelBuffer(rect, output, viewOut, 4);
  return Timed(pdExeTime, [&] { return m_fnProcessTask(pTaskInfo, data, viewIn, viewOut); });
}

// ---------------------------------------------------------------------------
// Local tools

HRESULT CLocalEffectTaskProcessor::SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input,
                                                 const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                                 BaseTaskData** ppTaskData) {
  PrepareInfo prepare;
  m_fnGeneratePrepareInfo(source, rect, prepare);
  if (IsEmptyVxRect(rect)) {
    HRESULT hr = ConversionResult(m_fnColorSpace_ConvertPixelBuffer(input, GetInputColorSpace()), input);
    if (Failed(hr)) return hr;
    m_fnReallocateBuffer(input);
    return m_fnPrepareTask(prepare, pTaskInfo, input, ppTaskData);
  }
  // The converted setting lives only until this method returns, so the prepared task data must not
  // keep a pointer to it. DoTask makes its own copy again.
  TaskCopy copy;
  m_fnROI_ConvertTaskInfo(rect, pTaskInfo, copy.p);
  tagPixelBuffer view;
  const HRESULT hr =
      ConversionResult(m_fnColorSpace_ConvertPixelBufferROI(rect, input, view, GetInputColorSpace()), view);
  if (Failed(hr)) return hr;
  m_fnReallocateBuffer(view);
  return m_fnPrepareTask(prepare, copy.p, view, ppTaskData);
}

HRESULT CLocalEffectTaskProcessor::DoTask(const ImageSourceInfo& source, const tagVxRECT& rect,
                                          const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                          tagPixelBuffer& input, tagPixelBuffer& output,
                                          double* pdExeTime) {
  // Declared before the branch so that it owns the copy of either path and outlives the timed
  // call. Here the setting is converted and pTaskData passed on untouched, the reverse of the
  // global kind.
  TaskCopy copy;
  if (IsEmptyVxRect(rect)) {
    // Even the whole-image run works on a converted copy, made by the block conversion from the
    // source's data.
    m_fnBlock_ConvertTaskInfo(source, pTaskInfo, copy.p);
    return Timed(pdExeTime, [&] { return m_fnProcessTask(copy.p, pTaskData, input, output); });
  }
  m_fnROI_ConvertTaskInfo(rect, pTaskInfo, copy.p);
  if (input.pBuffer == output.pBuffer) {
    tagPixelBuffer view;
    m_fnROI_ConvertPixelBuffer(rect, input, view, 4);
    return Timed(pdExeTime, [&] { return m_fnProcessTask(copy.p, pTaskData, view, view); });
  }
  tagPixelBuffer viewIn, viewOut;
  m_fnROI_ConvertPixelBuffer(rect, input, viewIn, 4);
  m_fnROI_ConvertPixelBuffer(rect, output, viewOut, 4);
  return Timed(pdExeTime, [&] { return m_fnProcessTask(copy.p, pTaskData, viewIn, viewOut); });
}

// ---------------------------------------------------------------------------
// Analyses and detections

HRESULT CAnalyzeTaskProcessor::DoTask(const ImageSourceInfo& source, const tagVxRECT& rect,
                                      const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                      tagPixelBuffer& input, tagPixelBuffer& output, double* pdExeTime) {
  if (IsEmptyVxRect(rect)) {
    // Converted before the timer starts, so a failed conversion returns without writing pdExeTime.
    const HRESULT hr = ConversionResult(m_fnColorSpace_ConvertPixelBuffer(input, GetInputColorSpace()), input);
    if (Failed(hr)) return hr;
    return Timed(pdExeTime, [&] { return m_fnProcessTask(pTaskInfo, pTaskData, input, output); });
  }
  TaskCopy copy;
  m_fnROI_ConvertTaskInfo(rect, pTaskInfo, copy.p);
  tagPixelBuffer view;
  const HRESULT hr =
      ConversionResult(m_fnColorSpace_ConvertPixelBufferROI(rect, input, view, GetInputColorSpace()), view);
  if (Failed(hr)) return hr;
  // output is handed over whole, with no region view made of it.
  return Timed(pdExeTime, [&] { return m_fnProcessTask(copy.p, pTaskData, view, output); });
}

HRESULT CDetectTaskProcessor::DoTask(const ImageSourceInfo& source, const tagVxRECT& rect,
                                     const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                     tagPixelBuffer& input, tagPixelBuffer& output, double* pdExeTime) {
  if (IsEmptyVxRect(rect)) {
    const HRESULT hr = ConversionResult(m_fnColorSpace_ConvertPixelBuffer(input, GetInputColorSpace()), input);
    if (Failed(hr)) return hr;
    return Timed(pdExeTime, [&] { return m_fnProcessTask(pTaskInfo, pTaskData, input, output); });
  }
  TaskCopy copy;
  m_fnROI_ConvertTaskInfo(rect, pTaskInfo, copy.p);
  tagPixelBuffer view;
  HRESULT hr =
      ConversionResult(m_fnColorSpace_ConvertPixelBufferROI(rect, input, view, GetInputColorSpace()), view);
  if (Failed(hr)) return hr;
  // The results of a region run are converted by m_fnROI_ConvertOutputInfo only once detection has
  // succeeded, and the answer of that step becomes the task's. The whole-image path returns
  // without it.
  hr = Timed(pdExeTime, [&] { return m_fnProcessTask(copy.p, pTaskData, view, output); });
  if (Failed(hr)) return hr;
  return m_fnROI_ConvertOutputInfo(rect);
}

// Answers an all-zero region with S_OK, whatever the source or the setting.
HRESULT CDetectTaskProcessor::GetDetectRegion(const ImageSourceInfo&, const CBaseTaskInfo*, tagROI& region) {
  region.nLeft = region.nTop = region.nWidth = region.nHeight = 0;
  region.fAngle = 0.0f;
  return S_OK;
}
