// Adjusters that blend fixed tables instead of building a curve: an
// identity table and five tables on each side of it, built at the boundary
// in force on the first amount. An amount of s (0 .. 5 table steps) is the
// rounded linear blend of the two tables around it.
//
// The tables are a pure function of the fill and the boundary, so every
// adjuster of the process shares one read-only set per pair (SharedSet):
// a render that makes its adjusters afresh finds them built.
#pragma once

#include <memory>

#include "platform/VxResult.h"

class CLevelTables {
 public:
  // Fills one table of n + 1 entries for step 1 .. 5 on one side.
  using Fill = void (*)(int* pnTable, int nStep, bool bPositive, int n);

  // S_FALSE when the tables exist for n; E_OUTOFMEMORY leaves none behind.
  HRESULT BuildTables(int n, Fill fnFill);
  void FreeTables();
  // dst[i] = lower[i] * (b + 1 - s) + upper[i] * (s - b) + 0.5, b = trunc(s);
  // at s = 5 both are the last table.
  void BlendTables(int* pnDst, int n, double s, bool bPositive) const;

  bool m_bTablesReady = false;
  int m_nTablesBoundary = -1;
  std::shared_ptr<const int[]> m_pnIdentityTable;
  std::shared_ptr<const int[]> m_pnPositiveTables[5];
  std::shared_ptr<const int[]> m_pnNegativeTables[5];
};
