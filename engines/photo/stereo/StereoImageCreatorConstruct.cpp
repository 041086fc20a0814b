// The view creator's construction, row buffers and workers: work items
// made with the creator, each job handed out as one share a worker on the
// engine's pool.
#include "photo/stereo/StereoImageCreator.h"

#include <algorithm>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

StereoImageCreator::StereoImageCreator() { InitialThread(); }

StereoImageCreator::~StereoImageCreator() {
  FreeRowBuffers();
  // Idle shells go first: none of them reads its record any more.
  m_pShells.reset();
  m_pThreadParams.reset();
}

void StereoImageCreator::InitialThread() {
  if (m_nThreadCount != 0) return;
  const int32_t count = std::max(1, engutil::g_cpu_count.GetSuggestedThreadNumber());
  MakeWorkers(count, &StereoImageCreator::StereoImageCreatorMultiCore,
              [this](ThreadParam& p, int32_t i) {
                p.index = i;
                p.owner = this;
              },
              m_pThreadParams, m_pShells);
  m_nThreadCount = count;
  if (m_pThreadPool)
    for (int32_t i = 0; i < m_nThreadCount; ++i) m_pShells[i].SetThreadPool(m_pThreadPool);
}

void StereoImageCreator::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pShells[i].SetThreadPool(pool);
}

void StereoImageCreator::GenerateStereoImage(AmbrelImage& first, AmbrelImage& second, bool cropped) {
  if (!m_pImageInfo || m_nThreadCount == 0) return;
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    m_pThreadParams[i].firstView = &first;
    m_pThreadParams[i].secondView = &second;
    m_pThreadParams[i].cropped = cropped;
  }
  ForkJoinShares(m_pShells.get(), m_nThreadCount, [this](int32_t i) { RunRows(m_pThreadParams[i]); });
}

void* StereoImageCreator::StereoImageCreatorMultiCore(void* param) {
  if (!param) return nullptr;
  ThreadParam& item = *static_cast<ThreadParam*>(param);
  item.owner->RunRows(item);
  return nullptr;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
