#include "imaging/tone/LevelTables.h"

#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace {

// The eleven tables of one fill at one boundary.
struct TableSet {
  std::shared_ptr<const int[]> identity, positive[5], negative[5];
};

std::shared_ptr<int[]> NewTable(size_t size) { return std::shared_ptr<int[]>(new (std::nothrow) int[size]); }

// The set of (fill, n), built on its first use and kept for the process
// (a few fills at one or two boundaries). False when it cannot be made.
bool SharedSet(CLevelTables::Fill fnFill, int n, TableSet& out) {
  static std::mutex mutex;
  static std::map<std::pair<CLevelTables::Fill, int>, TableSet> sets;
  std::lock_guard<std::mutex> lock(mutex);
  const auto key = std::make_pair(fnFill, n);
  if (const auto found = sets.find(key); found != sets.end()) {
    out = found->second;
    return true;
  }
  const size_t size = static_cast<size_t>(n) + 1;
  TableSet set;
  const std::shared_ptr<int[]> identity = NewTable(size);
  if (!identity) return false;
  for (int i = 0; i <= n; ++i) identity[i] = i;
  set.identity = identity;
  for (int k = 0; k < 5; ++k) {
    const std::shared_ptr<int[]> positive = NewTable(size), negative = NewTable(size);
    if (!positive || !negative) return false;
    fnFill(positive.get(), k + 1, true, n);
    fnFill(negative.get(), k + 1, false, n);
    set.positive[k] = positive;
    set.negative[k] = negative;
  }
  try {
    sets.emplace(key, set);
  } catch (const std::bad_alloc&) {
    // Used once, built again next time.
  }
  out = std::move(set);
  return true;
}

}  // namespace

HRESULT CLevelTables::BuildTables(int n, Fill fnFill) {
  if (m_bTablesReady && n == m_nTablesBoundary) return S_FALSE;
  // Tables of another boundary are too short or too long to blend: taken anew.
  FreeTables();
  TableSet set;
  if (n < 0 || !SharedSet(fnFill, n, set)) return E_OUTOFMEMORY;
  m_pnIdentityTable = set.identity;
  for (int k = 0; k < 5; ++k) {
    m_pnPositiveTables[k] = set.positive[k];
    m_pnNegativeTables[k] = set.negative[k];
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
  const int b = static_cast<int>(s);
  const std::shared_ptr<const int[]>* side = bPositive ? m_pnPositiveTables : m_pnNegativeTables;
  const int* lower = b == 0 ? m_pnIdentityTable.get() : side[b - 1].get();
  const int* upper = b >= 5 ? side[4].get() : side[b].get();
  for (int i = 0; i <= n; ++i) pnDst[i] = static_cast<int>(lower[i] * (b + 1 - s) + upper[i] * (s - b) + 0.5);
}
