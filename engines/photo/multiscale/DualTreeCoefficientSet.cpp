/*
 * Converts the low bands of four equally sized coefficient trees between 16-bit and float samples
 * on a set of worker shells. A conversion stores its command in a member and forks; the shells
 * enter through the static function, which passes their thread index to ConvertRows on the owner.
 * Each worker takes its own band of rows in all four trees, so no two write the same row. A
 * conversion needs an earlier init with bFloatOnly false, since only that allocates the 16-bit
 * planes.
 */
#include "photo/multiscale/DualTreeCoefficientSet.h"

#include <cassert>
#include <cmath>

#include "photo/denoise/ShareCount.h"
#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

DualTreeCoefficientSet::DualTreeCoefficientSet() { InitializeThread(); }

DualTreeCoefficientSet::~DualTreeCoefficientSet() {
  m_pThreadShell.reset();
  m_pThreadParam.reset();
}

void DualTreeCoefficientSet::init(int height, int width, bool bFloatOnly) {
  for (MultiScaleCoefficient& tree : m_tree) tree.init(height, width, bFloatOnly);
  m_auxCoef1.init(height, width, bFloatOnly);
  m_auxCoef2.init(height, width, bFloatOnly);
  const MultiScaleCoefficient& t = m_tree[0];
  m_n1LvWidth = t.m_n1LvWidth;
  m_n1LvHeight = t.m_n1LvHeight;
  m_n1LvStride = t.m_n1LvStride;
  m_n1LvRows = t.m_n1LvRows;
  m_nRmLvWidth = t.m_nRmLvWidth;
  m_nRmLvHeight = t.m_nRmLvHeight;
  m_nRmLvStride = t.m_nRmLvStride;
  m_nRmLvRows = t.m_nRmLvRows;
  m_pSrcCoef = &m_tree[0];
  m_pDstCoef = &m_tree[0];
  m_pAuxCoef1 = &m_auxCoef1;
  m_pAuxCoef2 = &m_auxCoef2;
}

void DualTreeCoefficientSet::Uninitialize() {
  for (MultiScaleCoefficient& tree : m_tree) tree.Uninitialize();
  m_auxCoef1.Uninitialize();
  m_auxCoef2.Uninitialize();
}

void DualTreeCoefficientSet::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  const int n = engutil::g_cpu_count.GetSuggestedThreadNumber();
  // Bounded by the shells made as well, so a suggestion that has grown since cannot index past the
  // array.
  for (int i = 0; i < n && i < m_nShellCount; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

void DualTreeCoefficientSet::SetUsedThreadNumber(int n) {
  assert(n >= 1 && n <= m_nShellCount);
  m_nUsedThreadNumber = n;
}

bool DualTreeCoefficientSet::move1LvBufToRmLvBuf() { return RunCommand(ConvertToRmLv); }

bool DualTreeCoefficientSet::moveRmLvBufTo1LvBuf() { return RunCommand(ConvertTo1Lv); }

bool DualTreeCoefficientSet::RunCommand(int command) {
  // Set before the fork, because ConvertRows reads it on the workers.
  m_nThreadCommand = command;
  const MultiScaleCoefficient& first = m_tree[0];
  const ShareCountScope shares(m_nUsedThreadNumber,
                               SharesFor(int64_t(first.m_n1LvWidth) * first.m_n1LvHeight, m_nUsedThreadNumber));
  return ForkJoin(m_pThreadShell.get(), m_nUsedThreadNumber);
}

void DualTreeCoefficientSet::ConvertRows(int t) {
  const int n = m_nUsedThreadNumber;
  const int h = m_tree[0].m_n1LvHeight / 2;
  // Round half to even (the default rounding mode).
  const int rowBegin = int(std::nearbyint(float(int64_t(t) * h) / float(n)));
  // The same expression as the next worker's rowBegin, so the bands meet without gap or overlap: h
  // = 10 and n = 4 give 0..2, 2..5, 5..8 and 8..10. With more workers than rows some bands are
  // empty.
  const int rowEnd = int(std::nearbyint(float(int64_t(t + 1) * h) / float(n)));
  if (rowBegin >= rowEnd) return;
  for (MultiScaleCoefficient& tree : m_tree) {
    if (m_nThreadCommand == ConvertToRmLv)
      tree.move1LvBufToRmLvBuf(rowBegin, rowEnd);
    else if (m_nThreadCommand == ConvertTo1Lv)
      tree.moveRmLvBufTo1LvBuf(rowBegin, rowEnd);
  }
}

void* DualTreeCoefficientSet::DualTreeCoefficientSetMultiCore(void* record) {
  if (!record) return nullptr;
  const auto* param = static_cast<const CoefficientThreadParameter*>(record);
  param->pOwner->ConvertRows(param->nThreadIndex);
  return nullptr;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
