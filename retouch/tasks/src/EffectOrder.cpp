/*
 * Gives an effect's 1-based place in one of six fixed order tables, by binary search over pairs
 * built at first use.
 */
#include "retouch/tasks/EffectOrder.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace vxretouch {
namespace {

#include "EffectOrderTables.inc"

struct RankTable {
  // (identifier, rank) sorted by identifier for a binary search.
  std::vector<std::pair<int, unsigned>> ranks;

  template <size_t N>
  explicit RankTable(const _FUNCTION_ID (&order)[N]) {
    for (size_t i = 0; i < N; ++i) ranks.emplace_back(order[i], static_cast<unsigned>(i + 1));
    std::sort(ranks.begin(), ranks.end());
  }
  unsigned Rank(_FUNCTION_ID id) const {
    // Ranks start at 1, so searching with 0 lands on the identifier's first pair. For the order
    // 30, 10, 20 the pairs are (10,2), (20,3), (30,1): 30 gives 1, while 15 stops at 20 and gives
    // 0, not listed.
    auto it = std::lower_bound(ranks.begin(), ranks.end(), std::make_pair(static_cast<int>(id), 0u));
    return it != ranks.end() && it->first == id ? it->second : 0;
  }
};

const RankTable& Table(OrderTable table) {
  // The order must follow the values of OrderTable, which index the array unchecked.
  static const RankTable tables[] = {
      RankTable(k_sort_task),    RankTable(k_sort_task6),      RankTable(k_sort_task_bw),
      RankTable(k_sort_task_bw6), RankTable(k_sort_task_detect), RankTable(k_sort_task_detect6),
  };
  return tables[static_cast<int>(table)];
}

}  // namespace

unsigned EffectRank(OrderTable table, _FUNCTION_ID id) { return Table(table).Rank(id); }
unsigned EffectTableSize(OrderTable table) {
  return static_cast<unsigned>(Table(table).ranks.size());
}

}  // namespace vxretouch
