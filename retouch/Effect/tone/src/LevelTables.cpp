/*
 * Keeps an identity table and five levels of positive and negative tables for one boundary, and
 * mixes two neighbouring levels for a fractional strength. BuildTables must succeed before
 * BlendTables reads them, with the same n.
 */
#include "retouch/Effect/tone/LevelTables.h"

#include <new>

HRESULT CLevelTables::BuildTables(int n, Fill fnFill) {
  // S_FALSE tells the caller nothing was rebuilt; a failed build leaves the flag clear, so the
  // next call tries again.
  if (m_bTablesReady && n == m_nTablesBoundary) return S_FALSE;
  // Tables of another boundary are too short or too long to blend: rebuilt.
  FreeTables();
  // One entry more than n, since index n itself is filled and blended.
  const size_t size = static_cast<size_t>(n) + 1;
  m_pnIdentityTable.reset(new (std::nothrow) int[size]);
  bool ok = m_pnIdentityTable != nullptr;
  for (int k = 0; k < 5 && ok; ++k) {
    m_pnPositiveTables[k].reset(new (std::nothrow) int[size]);
    m_pnNegativeTables[k].reset(new (std::nothrow) int[size]);
    ok = m_pnPositiveTables[k] && m_pnNegativeTables[k];
  }
  if (!ok) {
    FreeTables();
    return E_OUTOFMEMORY;
  }
  for (int i = 0; i <= n; ++i) m_pnIdentityTable[i] = i;
  for (int k = 0; k < 5; ++k) {
    fnFill(m_pnPositiveTables[k].get(), k + 1, true, n);
    fnFill(m_pnNegativeTables[k].get(), k + 1, false, n);
  }
  m_bTablesReady = true;
  m_nTablesBoundary = n;
  return S_OK;
}

void CLevelTables::FreeTables() {
  m_pnIdentityTable.reset();
  for (int k = 0; k < 5; ++k) {
    m_pnPositiveTables[k].reset();
    m_pnNegativeTables[k].reset();
  }
  m_bTablesReady = false;
}

void CLevelTables::BlendTables(int* pnDst, int n, double s, bool bPositive) const {
  // Strength 2.25 takes 0.75 of level 2 (side[1]) and 0.25 of level 3 (side[2]); below 1 the lower
  // table is the identity, and at 5 the upper one weighs 0.
  const int b = static_cast<int>(s);
  const std::unique_ptr<int[]>* side = bPositive ? m_pnPositiveTables : m_pnNegativeTables;
  const int* lower = b == 0 ? m_pnIdentityTable.get() : side[b - 1].get();
  const int* upper = b >= 5 ? side[4].get() : side[b].get();
  for (int i = 0; i <= n; ++i) pnDst[i] = static_cast<int>(lower[i] * (b + 1 - s) + upper[i] * (s - b) + 0.5);
}
