#include "photo/colour/ColorConvert.h"

#include <algorithm>

#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

ColorConvert::ColorConvert() {
  MakeWorkers(engutil::g_cpu_count.GetSuggestedThreadNumber());
  ColorTables::Fill();
  m_fDecodeScale = 131071.0f;
}

ColorConvert::~ColorConvert() = default;

// Both arrays are made before either is replaced, so a failed allocation
// leaves the old ones in place.
void ColorConvert::MakeWorkers(int32_t count) {
  std::unique_ptr<ColorConvertThreadParam[]> params(new ColorConvertThreadParam[count]);
  std::unique_ptr<PThreadControlShell[]> shells(new PThreadControlShell[count]);
  for (int32_t i = 0; i < count; ++i) {
    params[i].nThreadIndex = i;
    params[i].pColorConvert = this;
    shells[i].CreateThread_Run(&ColorConvert::ColorConvertMultiCore, &params[i]);
  }
  m_pThreadShell.reset();  // the old shells end (their private workers joined) before their records go
  m_pThreadParam = std::move(params);
  m_pThreadShell = std::move(shells);
  m_nThreadNumber = count;
  m_nUsedThreadNumber = count;
}

ColorConvert* ColorConvert::InitialThread() {
  MakeWorkers(engutil::g_cpu_count.GetSuggestedThreadNumber());
  return this;
}

// Every shell made gets the pool; the suggested thread number may have
// changed since they were made.
void ColorConvert::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

void ColorConvert::SetUsedThreadNumber(int n) { m_nUsedThreadNumber = std::clamp<int32_t>(n, 1, m_nThreadNumber); }

void* ColorConvert::ColorConvertMultiCore(void* param) {
  if (!param) return nullptr;
  const ColorConvertThreadParam& record = *static_cast<const ColorConvertThreadParam*>(param);
  const ColorConvert& owner = *record.pColorConvert;
  ColorConvertJobs::Run(owner.m_nJobKind, record, owner.m_nUsedThreadNumber);
  return nullptr;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
