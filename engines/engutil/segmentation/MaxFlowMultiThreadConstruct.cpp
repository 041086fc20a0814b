// The block-parallel driver's construction, worker set-up and phase
// hand-off, on the workers of the form the settings choose
// (SegmentationWorkers.h): one phase run per worker.
#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"

#include "engutil/segmentation/SegmentationSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

MaxFlowMultiThreadProcessor::MaxFlowMultiThreadProcessor() {
  if constexpr (!decltype(m_workers)::kMadeOnFirstInitialize) InitialThread();
}

MaxFlowMultiThreadProcessor::~MaxFlowMultiThreadProcessor() { m_workers.Close(); }

void MaxFlowMultiThreadProcessor::InitialThread() {
  if (m_nThreadCount != 0) return;
  m_workers.Make(SegmentationThreadCount(), &MaxFlowMultiThreadProcessor::GraphMultiCore,
                 [this](MaxFlowThreadParam& p, int32_t i) {
                   p.nIndex = i;
                   p.pProcessor = this;
                 });
  m_nThreadCount = m_workers.Count();
}

void MaxFlowMultiThreadProcessor::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_workers.SetThreadPool(pool);
}

void MaxFlowMultiThreadProcessor::Initialize(Node* nodes, int width, int height) {
  if constexpr (decltype(m_workers)::kMadeOnFirstInitialize) InitialThread();
  InitializeGrid(nodes, width, height);
}

void MaxFlowMultiThreadProcessor::RunPhase(int32_t phase) {
  m_nPhase = phase;
  // A worker the pool refused or handed back unrun is run here: it takes
  // whatever blocks or boundaries are left.
  m_workers.Run([this](int32_t i) { GraphMultiCore(&m_workers[i]); });
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
