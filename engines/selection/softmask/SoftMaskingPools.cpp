// Soft masking's initialisation workers: one band of rows each for the
// trimap fill and the alpha refinement. A worker writes only the rows of its
// band, so the bands need no lock; the calling thread waits for them all.
#include <new>

#include "engutil/core/Common.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

// The rule of task 4 or 5 over one band; any other task does nothing.
void RunInitTask(int32_t task, TParam_Initialize* param) {
  // A slot without its record has no band to work.
  if (!param) return;
  if (task == TASK_FILL_TRIMAP_BY_STROKE_AND_ALPHA)
    SoftMasking::Proc_FillTrimapByStrokeAndAlpha(param);
  else if (task == TASK_REFINE_ALPHA_BY_STROKE)
    SoftMasking::Proc_RefineAlphaByStroke(param);
}

// The owner of the band records, from the engine's block allocator.
struct BandRecords {
  explicit BandRecords(int count)
      : p(static_cast<TParam_Initialize*>(engutil::tq_GetMem1D(int32_t(sizeof(TParam_Initialize)), count))) {}
  ~BandRecords() { engutil::tq_FreeMem(p); }
  BandRecords(const BandRecords&) = delete;
  BandRecords& operator=(const BandRecords&) = delete;
  TParam_Initialize* p;
};

}  // namespace

std::pair<int, int> SoftMasking::InitBand(int rows, int index, int count) {
  // No bands asked for is one band (no division by 0).
  if (count < 1) count = 1;
  const int base = rows / count, extra = rows % count;
  const int first = index * base + (index < extra ? index : extra);
  return {first, base + (index < extra ? 1 : 0)};
}

void SoftMasking::Proc_FillTrimapByStrokeAndAlpha(TParam_Initialize* p) {
  // A record without its value set would be read through null.
  if (!p || !p->pValues) return;
  FillTrimapWithStrokeAndAlpha(p->pStrokeMap, *p->pValues, p->pAlpha, p->pTrimap, {p->x, p->y, p->width, p->height});
}

void SoftMasking::Proc_RefineAlphaByStroke(TParam_Initialize* p) {
  // A record without its value set would be read through null.
  if (!p || !p->pValues) return;
  RefineAlphaByStrokeMask(p->pStrokeMap, *p->pValues, p->pAlpha, {p->x, p->y, p->width, p->height});
}

void SoftMasking::DoInitializeTask(const ThreadTaskType& task, QvImage* strokeMap, QvImage* trimap, QvImage* alpha,
                                   const StrokeValueSet* values, const QvSize& size) {
  const int n = m_nThreadCount < 1 ? 1 : m_nThreadCount;
  const BandRecords bands(n);
  if (!bands.p || !m_pInitThreads || !m_pInitParams) {
    // Nothing to hand out with: the whole image as one band, here.
    TParam_Initialize whole{0, 0, size.width, size.height, strokeMap, alpha, trimap, values};
    RunInitTask(task, &whole);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const std::pair<int, int> rows = InitBand(size.height, i, n);
    bands.p[i] = {0, rows.first, size.width, rows.second, strokeMap, alpha, trimap, values};
  }
  // A worker whose thread is not running gets no start: its band runs here,
  // so that no wait is made for a cycle that cannot come.
  for (int i = 0; i < n; ++i) {
    if (!m_pInitThreads[i].m_bThreadCreated) continue;
    m_pInitParams[i].nTask = task;
    m_pInitParams[i].pParam = &bands.p[i];
    m_pInitThreads[i].SignalStart();
  }
  for (int i = 0; i < n; ++i)
    if (!m_pInitThreads[i].m_bThreadCreated) RunInitTask(task, &bands.p[i]);
  for (int i = 0; i < n; ++i) {
    if (!m_pInitThreads[i].m_bThreadCreated) continue;
    // A failed cycle is run again here: both rules only read their inputs
    // and set each pixel of the band afresh, so a second pass is exact.
    if (m_pInitThreads[i].WaitCycleComplete() != 0) RunInitTask(task, &bands.p[i]);
    m_pInitParams[i].nTask = TASK_NONE;
    m_pInitParams[i].pParam = nullptr;
  }
}

void* SoftMasking::Thread_Initialize(void* param) {
  auto* slot = static_cast<InitWorkerSlot*>(param);
  PThreadControl& control = slot->pOwner->m_pInitThreads[slot->nIndex];
  // What a cycle throws completes it as failed (the control's own catch),
  // and the caller then runs the band itself.
  while (control.WaitForStart()) {
    RunInitTask(slot->nTask, slot->pParam);
    control.SignalComplete();
  }
  return nullptr;
}

bool SoftMasking::InitInitializeThreads() {
  UnInitInitializeThreads();
  const int n = m_nThreadCount < 1 ? 1 : m_nThreadCount;
  m_pInitThreads = new (std::nothrow) PThreadControl[size_t(n)];
  m_pInitParams = new (std::nothrow) InitWorkerSlot[size_t(n)];
  if (!m_pInitThreads || !m_pInitParams) {
    delete[] m_pInitThreads;
    delete[] m_pInitParams;
    m_pInitThreads = nullptr;
    m_pInitParams = nullptr;
    return false;
  }
  for (int i = 0; i < n; ++i) {
    m_pInitParams[i].nIndex = i;
    m_pInitParams[i].pOwner = this;
    // A thread the system refuses leaves its control without a thread
    // (m_bThreadCreated false), and its bands run on the calling thread.
    m_pInitThreads[i].CreateThreadRun(&SoftMasking::Thread_Initialize, &m_pInitParams[i]);
  }
  return true;
}

void SoftMasking::UnInitInitializeThreads() {
  if (m_pInitThreads && m_pInitParams) {
    const int n = m_nThreadCount < 1 ? 1 : m_nThreadCount;
    for (int i = 0; i < n; ++i) m_pInitThreads[i].CloseThread();
  }
  delete[] m_pInitThreads;
  delete[] m_pInitParams;
  m_pInitThreads = nullptr;
  m_pInitParams = nullptr;
}

}  // namespace VX_SELECTION_NS
