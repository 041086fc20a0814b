// The view creator's construction, row buffers and workers: work items
// made with the creator, each job handed out as one share a worker on the
// engine's pool; or version 4's dedicated workers, made by the first
// Initialize, each job handed out as one round.
#include "photo/stereo/StereoImageCreator.h"

#include <algorithm>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

StereoImageCreator::StereoImageCreator() {
  if constexpr (!Workers::kMadeOnFirstInitialize) InitialThread();
}

StereoImageCreator::~StereoImageCreator() {
  if constexpr (Workers::kMadeOnFirstInitialize) {
    // The threads end before their rows go.
    m_workers.Close();
    FreeRowBuffers();
  } else {
    FreeRowBuffers();
    // Idle shells go first: none of them reads its record any more.
    m_workers.Close();
  }
}

void StereoImageCreator::InitialThread() {
  if (m_nThreadCount != 0) return;
  const int32_t suggested = engutil::g_cpu_count.GetSuggestedThreadNumber();
  m_workers.Make(Workers::kMadeOnFirstInitialize ? suggested : std::max(1, suggested),
                 &StereoImageCreator::StereoImageCreatorMultiCore, [this](ThreadParam& p, int32_t i) {
                   p.index = i;
                   p.owner = this;
                 });
  m_nThreadCount = m_workers.Count();
}

void StereoImageCreator::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_workers.SetThreadPool(pool);
}

void StereoImageCreator::GenerateStereoImage(AmbrelImage& first, AmbrelImage& second, bool cropped) {
  if (!m_pImageInfo || m_nThreadCount == 0) return;
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    m_workers[i].firstView = &first;
    m_workers[i].secondView = &second;
    m_workers[i].cropped = cropped;
  }
  // A dedicated worker's job that failed otherwise than for memory (a
  // worker without its thread) leaves rows undone: the caller sees it as a
  // resource failure.
  m_workers.Run([this](int32_t i) { RunRows(m_workers[i]); });
}

void* StereoImageCreator::StereoImageCreatorMultiCore(void* param) {
  if (!param) return nullptr;
  ThreadParam& item = *static_cast<ThreadParam*>(param);
  item.owner->RunRows(item);
  return nullptr;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
