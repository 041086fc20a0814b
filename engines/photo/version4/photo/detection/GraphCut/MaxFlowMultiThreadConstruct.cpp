// The version-4 block-parallel driver's construction, workers and phase
// hand-off: no thread until the first Initialize, which makes one dedicated
// worker per suggested thread for the object's life; a phase sets m_nPhase
// and runs one round of every worker.
#include <new>

#include "photo/detection/GraphCut/MaxFlowMultiThreadProcessor.h"
#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

MaxFlowMultiThreadProcessor::~MaxFlowMultiThreadProcessor() {
  // The threads end before the grid and the records they read go.
  m_workers.Close();
}

void MaxFlowMultiThreadProcessor::InitialThread() {
  if (m_nThreadCount != 0) return;
  m_workers.Make(
      engutil::g_cpu_count.GetSuggestedThreadNumber(),
      [this](MaxFlowThreadParam& p, int32_t i) {
        p.nIndex = i;
        p.pProcessor = this;
      },
      [](MaxFlowThreadParam& p) { GraphMultiCore(&p); });
  m_nThreadCount = m_workers.Count();
}

void MaxFlowMultiThreadProcessor::Initialize(Node* nodes, int width, int height) {
  InitialThread();
  InitializeGrid(nodes, width, height);
}

void MaxFlowMultiThreadProcessor::RunPhase(int32_t phase) {
  m_nPhase = phase;
  // A worker without its thread leaves blocks or boundaries undone: the
  // caller sees it as a resource failure.
  if (!m_workers.RunRound()) throw std::bad_alloc();
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
