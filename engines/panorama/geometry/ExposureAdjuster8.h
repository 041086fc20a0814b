// Exposure changes in stops (-5 ... +5 EV) as tone tables over the levels
// 0 ... boundary: one fixed curve per whole stop, linear between
// neighbouring curves, the identity at 0 EV; and the bisection over the
// exposure that brings a channel histogram's mean to a target.
#pragma once

#include <array>
#include <cstdint>

#include "platform/VxResult.h"

namespace panorama {

class CExposureAdjuster8 {
 public:
  CExposureAdjuster8() = default;
  virtual ~CExposureAdjuster8();
  CExposureAdjuster8(const CExposureAdjuster8&) = delete;
  CExposureAdjuster8& operator=(const CExposureAdjuster8&) = delete;

  // The largest level; tables built at another boundary are dropped, so
  // that the next SetExposure builds them at this one.
  HRESULT SetBoundary(int level);
  // E_INVALIDARG (nothing changed) outside -5 ... 5, for NaN or while the
  // boundary is below 1; E_OUTOFMEMORY when the tables cannot be built.
  HRESULT SetExposure(double ev);
  // Copies boundary + 1 entries and sets count to the boundary (the largest
  // index). E_POINTER for a null destination and E_FAIL while no tables
  // exist, count untouched; tables just built map to the identity.
  HRESULT GetMappingTable(int* destination, int& count);
  // S_FALSE when the tables exist already.
  HRESULT m_fnInitMappingTables();

  bool m_bTablesReady = false;
  int m_nBoundary = 0;
  int* m_pnMappingTable = nullptr;
  int* m_pnIdentityTable = nullptr;
  int* m_pnPositiveTables[5] = {};  // +1 ... +5 EV
  int* m_pnNegativeTables[5] = {};  // -1 ... -5 EV

 private:
  std::array<int**, 12> m_fnTables();
  void m_fnFreeTables();
};

// Sets the exposure, copies its 256 entries into `table` and returns the sum
// of histogram[level] x table[level] over the levels 0 ... 255. Where the
// exposure cannot be set or the adjuster's tables are not of 256 entries,
// the identity stands for the table (written and summed).
double ApplyExposure(CExposureAdjuster8& adjuster, const unsigned int* histogram, int* table, double ev);

// The 256-entry lookup table, from the exposures -5 ... +5, whose mean over
// `histogram` (sum / count) is nearest `target` (ties to the brighter).
// The identity where the target lies beyond what +5 or -5 EV reach, for a
// count of 0 or below, and where an exposure cannot be set.
void BinarySearchExposure(int count, CExposureAdjuster8& adjuster, unsigned int* histogram,
                          unsigned char* lookupTable, double target);

}  // namespace panorama
