/*
 * Builds and tears down the layer engine and passes simple requests on to its tools. A forwarding
 * call takes the engine's busy lock, answers E_FAIL if another thread holds it, checks its
 * required pointers and returns the tool's own result. The tools share one worker pool and refer
 * to each other by address, so construction order matters. The shape tool stands apart: it is made
 * on first use and deleted by hand. Timing and scratch memory are helpers for the larger
 * operations.
 */
#include "layer/engine/DorvikEngine.h"

#include <new>

#include "layer/base/DorvikDebug.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace {

// A reference the caller made from a null pointer on its side of the
// boundary (the volatile keeps the test from being folded away).
template <class T>
bool IsNullReference(T& reference) {
  const void* volatile address = &reference;
  return address == nullptr;
}

}  // namespace

// Atomic because m_csBusy belongs to one engine and cannot guard counters that engines on
// different threads share.
std::atomic<uint32_t> CDorvik::m_DorvikInstanceTotal{0};
std::atomic<uint32_t> CDorvik::m_DorvikInstanceCount{0};

// ---- the timed frame ----

CTimedFrame::CTimedFrame(bool enabled, CPerformanceCenter& store, EFFECT_ID effect, const char* label)
    : m_bEnabled(enabled), m_store(store), m_effect(effect), m_label(label) {
  // The flag is the frame's own copy, so Finish makes the same choice as the constructor even if
  // the engine's setting changes in between.
  if (!m_bEnabled) return;
  m_store.CleanEffectPerfData(m_effect);
  m_timer.Start();
}

// A frame dropped without Finish, as on a failed operation, adds no record, and the effect's
// earlier ones are already cleared.
void CTimedFrame::Finish() {
  if (!m_bEnabled) return;
  // Stopped before the message is written, so that logging is not counted in the measured time.
  m_timer.Stop();
  const double seconds = m_timer.ElapsedSeconds();
  DebugMsg("%s: %f ", m_label, seconds);
  m_store.PushPerformanceData(m_effect, PERF_LEVEL_EFFECT_APPLY, m_label, seconds);
}

// ---- construction and destruction ----

CDorvik::CDorvik()
    : m_nInstance(m_DorvikInstanceTotal.fetch_add(1) + 1),
      m_ThreadPool(),
      m_MergeTool(&m_ThreadPool),
      m_BlendTool(&m_ThreadPool),
      m_GradientTool(),
      m_BrushTool(&m_ThreadPool, &m_BlendTool),
      m_FillTool(&m_ThreadPool),
      m_pShapeTool(nullptr),
      m_TransformTool(&m_ThreadPool),
      m_MaskTool(&m_ThreadPool),
      m_Text(m_nInstance, &m_BlendTool, &m_MaskTool),
      m_TextEditor(m_nInstance, &m_Text, &m_csBusy),
      m_LayerStylesTool(&m_ThreadPool, &m_BlendTool, &m_MaskTool, &m_TransformTool),
      m_bEnablePerf(false),
      m_PerfCenter(),
      m_Scratch1(),
      m_Scratch2() {
  m_DorvikInstanceCount.fetch_add(1);
  // The tools already hold the pool's address from the initialiser list; an engine therefore must
  // stay where it was built, which the deleted copy operations help to ensure.
  m_ThreadPool.Initialize(4);
  // Below level 5 the tools keep the setting they were constructed with. The shape tool does not
  // exist yet and the gradient tool is given no switch here.
  if (GetSSEInfo() >= 5) {
    m_BlendTool.EnableSSE4(1);
    m_BrushTool.EnableSSE4(1);
    m_FillTool.EnableSSE4(1);
    m_MaskTool.EnableSSE4(1);
    m_TransformTool.EnableSSE4(1);
    m_LayerStylesTool.EnableSSE4(1);
  }
}

// The members then go in reverse order: the scratch buffers (2, then 1),
// the timing store, the tools from the layer-styles tool back to the merge
// tool, and the pool last, which stops and joins its workers.
CDorvik::~CDorvik() {
  // A call still running on another thread ends first.
  { const std::lock_guard<std::recursive_mutex> wait(m_csBusy); }
  // A raw pointer is not cleaned up with the members, so the tool is deleted here, while the pool
  // it was given is still alive.
  if (m_pShapeTool) {
    m_pShapeTool->Uninitialize();
    delete m_pShapeTool;
    m_pShapeTool = nullptr;
  }
  m_DorvikInstanceCount.fetch_sub(1);
  m_Scratch2.Free();
  m_Scratch1.Free();
}

// A failure leaves the pointer null, so the next call tries again from the start. The unlocked
// test of the pointer relies on the caller holding m_csBusy.
CShapeTool* CDorvik::m_fnGetShapeTool() {
  if (m_pShapeTool) return m_pShapeTool;
  m_pShapeTool = new (std::nothrow) CShapeTool(m_nInstance, &m_ThreadPool);
  if (!m_pShapeTool) return nullptr;
  if (m_pShapeTool->Initialize() < 0) {
    // Uninitialize also runs after a failed Initialize, so it must cope with a tool that is only
    // partly set up.
    m_pShapeTool->Uninitialize();
    delete m_pShapeTool;
    m_pShapeTool = nullptr;
  }
  return m_pShapeTool;
}

HRESULT CDorvik::m_fnPrepareScratch(AutoBuffer<unsigned char>& buffer, uint64_t rows, uint64_t rowBytes) {
  // For example, 3 rows of 40 bytes ask for 120 bytes, while 2^33 rows of 2^31 bytes make 2^64,
  // which would wrap to 0. Such a size is refused before the buffer is touched.
  uint64_t bytes = 0;
  // A size that wraps would be a small buffer for a large picture.
  if (__builtin_mul_overflow(rows, rowBytes, &bytes) || bytes > SIZE_MAX) return E_OUTOFMEMORY;
  return buffer.Config(static_cast<size_t>(bytes), true, 1);
}

// ---- the forwarding operations ----

HRESULT CDorvik::FeatherMask(BufferData* pBufMask, FeatherParam* pParam) {
  // The guard lives until the return, so it covers the tool's work as well. It comes before the
  // pointer checks: a busy engine answers E_FAIL even to null arguments.
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufMask || !pParam) return E_POINTER;
  return m_MaskTool.Feather(pBufMask, pParam);
}

HRESULT CDorvik::MergeMask(BufferData* pBufMask, BufferData* pBufOther, SelectionMergeParam* pParam) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufMask || !pBufOther || !pParam) return E_POINTER;
  return m_MaskTool.Merge(pBufMask, pBufOther, pParam);
}

HRESULT CDorvik::InverseMask(BufferData* pBufMask) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufMask) return E_POINTER;
  return m_MaskTool.Inverse(pBufMask);
}

HRESULT CDorvik::Merge(BufferData* pBufIn, BufferData* pBufOut, MergeParam* pParam) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufIn || !pBufOut || !pParam) return E_POINTER;
  return m_MergeTool.Merge(pBufIn, pBufOut, pParam);
}

HRESULT CDorvik::SetBrushParam(BrushParam* pParam) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pParam) return E_POINTER;
  return m_BrushTool.SetBrushParam(pParam);
}

HRESULT CDorvik::QueryBrushPatterSize(int& nPatternSize, int nBrushSize, int nHardness) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (IsNullReference(nPatternSize)) return E_POINTER;
  return m_BrushTool.QueryBrushPatterSize(nPatternSize, nBrushSize, nHardness);
}

// BeginStroke, Draw and EndStroke work on the same brush tool, but the lock is released between
// them, so other operations can run in the middle of a stroke.
HRESULT CDorvik::BeginStroke(BufferData* pBufTarget, BufferData* pBufMask, Point pt) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  // A null mask is not refused here; it reaches the brush tool as it is.
  if (!pBufTarget) return E_POINTER;
  return m_BrushTool.BeginStroke(pBufTarget, pBufMask, pt);
}

HRESULT CDorvik::Draw(Point pt, signed char bForce) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  return m_BrushTool.Draw(pt, bForce);
}

HRESULT CDorvik::EndStroke(Point*& pPoints, int& nCount) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  // This tests where the caller's pointer variable lives, not its value: a variable that holds
  // null passes.
  if (IsNullReference(pPoints) || IsNullReference(nCount)) return E_POINTER;
  return m_BrushTool.EndStroke(pPoints, nCount);
}

// The argument is ignored and no lock is taken, so this succeeds even while another operation
// runs.
HRESULT CDorvik::SetTransformSystem(signed char) { return S_OK; }

HRESULT CDorvik::Transform(BufferData* pBufOut, TransformToolParam* pParam) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pParam) return E_POINTER;
  // The source comes from the parameter record, and pBufOut goes to the tool unchecked.
  return m_TransformTool.Process(pParam->bufSrc, pBufOut, pParam->TransformMatrix);
}

// The matrix is changed in place through a bare pointer, so its length cannot be checked.
// DrawStroke, already holding the lock, calls the tool directly with its own array of 16 floats.
HRESULT CDorvik::UpdateTranslate(float* pMatrix, float dx, float dy) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pMatrix) return E_POINTER;
  return m_TransformTool.UpdateTranslate(pMatrix, dx, dy);
}

HRESULT CDorvik::UpdateRotate(float* pMatrix, float angle, float cx, float cy) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pMatrix) return E_POINTER;
  return m_TransformTool.UpdateRotate(pMatrix, angle, cx, cy);
}

HRESULT CDorvik::UpdateScale(float* pMatrix, float sx, float sy, float cx, float cy) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pMatrix) return E_POINTER;
  return m_TransformTool.UpdateScale(pMatrix, sx, sy, cx, cy);
}

// The corner arrays are the tool's to check (E_INVALIDARG).
HRESULT CDorvik::UpdateDeform(float* pMatrix, Point* pFrom, Point* pTo, int nCount) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pMatrix) return E_POINTER;
  return m_TransformTool.UpdateDeform(pMatrix, pFrom, pTo, nCount);
}

HRESULT CDorvik::UpdateBoundingBox(Rect& rect, float* pMatrix) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (IsNullReference(rect) || !pMatrix) return E_POINTER;
  return m_TransformTool.ComputeTransformBoundingBox(rect, pMatrix);
}

HRESULT CDorvik::UpdateTransformPoint(Point& pt, float* pMatrix) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (IsNullReference(pt) || !pMatrix) return E_POINTER;
  return m_TransformTool.UpdateTransformPoint(pt, pMatrix);
}

HRESULT CDorvik::QueryPerfData(EFFECT_ID effect, unsigned int& nCount, PerfResult* pResults) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (IsNullReference(nCount)) return E_POINTER;
  // A null pResults is passed on to the timing store; nCount is the one argument checked here.
  return m_PerfCenter.QueryPerfData(effect, nCount, pResults);
}

HRESULT CDorvik::SetEnablePerf(bool bEnable) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  // Timed operations read this under the same lock when they build their CTimedFrame, so a change
  // counts from the next operation. Records already stored are not cleared here.
  m_bEnablePerf = bEnable;
  return S_OK;
}

HRESULT CDorvik::ReleaseResource() {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  // The pointer is tested directly, since m_fnGetShapeTool would create a tool just to release its
  // resources. The tool itself stays for later use.
  if (m_pShapeTool) m_pShapeTool->ReleaseResource();
  // Object buffers point into this memory, so it may go only while no operation runs. The next
  // m_fnObjectBuffer call configures it again.
  m_Scratch1.Free();
  return S_OK;
}

// ---- operations with logic of their own, not built yet: E_NOTIMPL ----


}  // namespace VX_LAYER_NS
}  // namespace Dorvik
