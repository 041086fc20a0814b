// The block-parallel driver's construction, worker set-up and phase
// hand-off: work items of the engine's pool, made with the object, one
// phase run per item.
#include "photo/detection/GraphCut/MaxFlowMultiThreadProcessor.h"

#include <memory>

#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

MaxFlowMultiThreadProcessor::MaxFlowMultiThreadProcessor() { InitialThread(); }

void MaxFlowMultiThreadProcessor::InitialThread() {
  if (m_nThreadCount != 0) return;
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  auto params = std::make_unique<MaxFlowThreadParam[]>(size_t(count));
  auto shells = std::make_unique<PThreadControlShell[]>(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    params[i].nIndex = i;
    params[i].pProcessor = this;
    shells[i].CreateThread_Run(&MaxFlowMultiThreadProcessor::GraphMultiCore, &params[i]);
  }
  m_pThreadParams = std::move(params);
  m_pThreadShells = std::move(shells);
  m_nThreadCount = count;
}

void MaxFlowMultiThreadProcessor::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadShells[i].SetThreadPool(pool);
}

void MaxFlowMultiThreadProcessor::Initialize(Node* nodes, int width, int height) { InitializeGrid(nodes, width, height); }

void MaxFlowMultiThreadProcessor::RunPhase(int32_t phase) {
  m_nPhase = phase;
  // A worker the pool refused or handed back unrun is run here: it takes
  // whatever blocks or boundaries are left.
  ForkJoinShares(m_pThreadShells.get(), m_nThreadCount,
                 [this](int32_t i) { GraphMultiCore(&m_pThreadParams[i]); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
