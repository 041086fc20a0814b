// The exposure tables of the masked exposure effects, kept per task in the
// image's effect-data pool: built once per record, read by every block.
//  CExposureData:  the fixed-point formula of the base and version-6 effects
//                  (gains per thousandth of a stop, the shoulder and growth
//                  curves) and the global curve of the base effect.
//  CExposureData8: the version-8 whole-stop curves, -5 .. +5 stops.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "imaging/tone/ToneExposureAdjuster.h"
#include "imaging/common/RetouchAssert.h"

// A table of one exposure's result for every 16-bit level, kept for the
// last exposure asked: what a pass without masks reads instead of the
// per-pixel arithmetic. Any number of blocks may ask at once; each keeps the
// table it was given while a later exposure replaces it here. Null when the
// formula fails or the table cannot be allocated.
template <class TKey>
class CFixedLevelTable {
 public:
  using LevelFormula = std::function<HRESULT(int, int&)>;
  std::shared_ptr<const std::vector<int>> Get(TKey key, const LevelFormula& fnLevel) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pTable && m_key == key) return m_pTable;
    std::shared_ptr<std::vector<int>> table;
    try {
      table = std::make_shared<std::vector<int>>(65536);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    for (int v = 0; v < 65536; ++v)
      if (fnLevel(v, (*table)[v]) != S_OK) return nullptr;
    m_key = key;
    m_pTable = std::move(table);
    return m_pTable;
  }

 private:
  mutable std::mutex m_mutex;
  mutable TKey m_key{};
  mutable std::shared_ptr<const std::vector<int>> m_pTable;
};

class CExposureData : public CBaseEffectData {
 public:
  static constexpr int kKind = 45;
  static constexpr int kLevels = 65536;
  static constexpr int kPowEntries = 12001;  // 0 .. 12 stops in thousandths

  CExposureData() { nSettingID = kKind; }
  ~CExposureData() override;
  CExposureData(const CExposureData&) = delete;
  CExposureData& operator=(const CExposureData&) = delete;

  // Allocates and fills the four tables once; S_OK at once when they exist.
  HRESULT InitEffectData() override;

  CExposureAdjuster m_ExposureAdjuster;      // the base effect's global curve
  float* pfExpGrowthTable = nullptr;         // (e^(2v/65535) - 1) / (e^2 - 1)
  int* pnExpDistTable = nullptr;             // the shoulder toward white
  float* pfPowWeightTable_Pos = nullptr;     // 2^(i/1000)
  float* pfPowWeightTable_Neg = nullptr;     // 2^(-i/1000)

  // The formula at one exposure (thousandths of a stop) for every level,
  // fnLevel(v, out) giving one (see CFixedLevelTable).
  using LevelFormula = CFixedLevelTable<int>::LevelFormula;
  std::shared_ptr<const std::vector<int>> FixedExposureTable(int nMilli, const LevelFormula& fnLevel) const {
    return m_fixed.Get(nMilli, fnLevel);
  }

 private:
  void FreeTables();

  CFixedLevelTable<int> m_fixed;
};

// The four tables the formula reads, each missing one logged by its name.
inline HRESULT CheckFormulaTables(const CExposureData* pExposureData) {
  _ChkPtrRtn_(pExposureData);
  _ChkPtrRtn_(pExposureData->pfExpGrowthTable);
  _ChkPtrRtn_(pExposureData->pnExpDistTable);
  _ChkPtrRtn_(pExposureData->pfPowWeightTable_Pos);
  _ChkPtrRtn_(pExposureData->pfPowWeightTable_Neg);
  return S_OK;
}

// The formula's gain and its shoulder weight (of 32768) for an exposure in
// thousandths of a stop within -12000 .. 12000; the host pass and the
// device kernel take the same pair.
struct FormulaWeight {
  float fGain;
  int nWeight;
};

inline FormulaWeight FormulaWeightOf(const CExposureData& data, int a) {
  if (a >= 0) return {data.pfPowWeightTable_Pos[a], a < 4000 ? ((a * 32768 + 2) / 4 + 500) / 1000 : 32768};
  return {data.pfPowWeightTable_Neg[-a], a > -4000 ? (500 - (a * 32768 - 2) / 4) / 1000 : 32768};
}

class CExposureData8 : public CBaseEffectData {
 public:
  static constexpr int kKind = 45;
  static constexpr int kLevels = 65536;
  static constexpr int kStops = 5;

  CExposureData8() { nSettingID = kKind; }
  ~CExposureData8() override;
  CExposureData8(const CExposureData8&) = delete;
  CExposureData8& operator=(const CExposureData8&) = delete;

  HRESULT InitEffectData() override;

  // The curves are constants: every record of the process reads one
  // read-only copy, built by the first InitEffectData and kept by the
  // records that read it.
  bool m_bInitialized = false;
  const int* pnIdentityTable = nullptr;
  const int* pnExpCurve_Pos[kStops] = {};  // +1 .. +5 stops
  const int* pnExpCurve_Neg[kStops] = {};  // -1 .. -5 stops

  // The blend of the curves at one exposure in stops (already limited) for
  // every level, fnLevel(v, out) giving one (see CFixedLevelTable). The
  // curves, and so the blend of one exposure, are the same for every
  // record: the table is kept for the process, so a render that makes its
  // records afresh finds the last exposure's table built.
  using LevelFormula = CFixedLevelTable<double>::LevelFormula;
  std::shared_ptr<const std::vector<int>> FixedExposureTable(double dStops, const LevelFormula& fnLevel) const {
    return SharedFixedTable().Get(dStops, fnLevel);
  }

 private:
  void FreeTables();

  static CFixedLevelTable<double>& SharedFixedTable();

  std::shared_ptr<const std::vector<int>> m_pCurves;  // what the pointers above read
};
