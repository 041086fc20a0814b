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

// The first shells of the suggested thread number get the pool. That
// number may have grown since the shells were made: shells past those made
// would be past the array, so the count stops at them.
void ColorConvert::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  const int32_t count = std::min<int32_t>(engutil::g_cpu_count.GetSuggestedThreadNumber(), m_nThreadNumber);
  for (int32_t i = 0; i < count; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

// A job posts the first used-number shells and splits its rows among as many
// records: more than were made would be past both arrays, fewer than one
// would leave the rows unconverted (and divide by 0).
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
