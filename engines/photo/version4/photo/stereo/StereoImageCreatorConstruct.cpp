// The version-4 view creator's construction, row buffers and dedicated
// workers: none at construction, T made by the first Initialize, each job
// handed out as one round.
#include "photo/stereo/StereoImageCreator.h"

#include <new>

#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

StereoImageCreator::StereoImageCreator() = default;

StereoImageCreator::~StereoImageCreator() {
  // The threads end before their rows go.
  m_workers.Close();
  FreeRowBuffers();
}

void StereoImageCreator::InitialThread() {
  if (m_nThreadCount != 0) return;
  m_workers.Make(
      engutil::g_cpu_count.GetSuggestedThreadNumber(),
      [this](ThreadParam& p, int32_t i) {
        p.index = i;
        p.owner = this;
      },
      [](ThreadParam& p) { StereoImageCreatorMultiCore(&p); });
  m_nThreadCount = m_workers.Count();
}

void StereoImageCreator::SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }

void StereoImageCreator::GenerateStereoImage(AmbrelImage& first, AmbrelImage& second, bool cropped) {
  if (!m_pImageInfo || m_nThreadCount == 0) return;
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    m_workers[i].firstView = &first;
    m_workers[i].secondView = &second;
    m_workers[i].cropped = cropped;
  }
  // A job that failed otherwise than for memory (a worker without its
  // thread) leaves rows undone: the caller sees it as a resource failure.
  if (!m_workers.RunRound()) throw std::bad_alloc();
}

void* StereoImageCreator::StereoImageCreatorMultiCore(void* param) {
  if (!param) return nullptr;
  ThreadParam& item = *static_cast<ThreadParam*>(param);
  item.owner->RunRows(item);
  return nullptr;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
