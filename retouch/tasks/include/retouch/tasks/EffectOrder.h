// The effect order: six tables ranking function identifiers from 1 (applied
// first) upwards; an identifier a table lacks ranks 0 and sorts before all.
//
// The ranks are fixed data built once for the process, so a comparator costs
// nothing to make and may be shared between threads.
#pragma once

#include <memory>

#include "retouch/effect/base/BaseTaskInfo.h"

namespace vxretouch {

enum class OrderTable {
  kNormal,        // sort_task: versions above 6
  kNormal6,       // sort_task6
  kBlackWhite,    // sort_task_bw
  kBlackWhite6,   // sort_task_bw6
  kDetect,        // sort_task_detect
  kDetect6,       // sort_task_detect6
};

// Rank of an identifier in a table; 0 when the table lacks it.
unsigned EffectRank(OrderTable table, _FUNCTION_ID id);
// Number of identifiers the table ranks.
unsigned EffectTableSize(OrderTable table);

template <OrderTable kTable>
class EffectOrder {
 public:
  bool operator()(const std::shared_ptr<CBaseTaskInfo>& a,
                  const std::shared_ptr<CBaseTaskInfo>& b) const {
    return EffectRank(kTable, a->eFunctionID) < EffectRank(kTable, b->eFunctionID);
  }
  bool IsLessThan(_FUNCTION_ID a, _FUNCTION_ID b) const {
    return EffectRank(kTable, a) < EffectRank(kTable, b);
  }
  unsigned Rank(_FUNCTION_ID id) const { return EffectRank(kTable, id); }
};

}  // namespace vxretouch

class sort_task : public vxretouch::EffectOrder<vxretouch::OrderTable::kNormal> {};
class sort_task6 : public vxretouch::EffectOrder<vxretouch::OrderTable::kNormal6> {};
class sort_task_bw : public vxretouch::EffectOrder<vxretouch::OrderTable::kBlackWhite> {};
class sort_task_bw6 : public vxretouch::EffectOrder<vxretouch::OrderTable::kBlackWhite6> {};
class sort_task_detect : public vxretouch::EffectOrder<vxretouch::OrderTable::kDetect> {};
class sort_task_detect6 : public vxretouch::EffectOrder<vxretouch::OrderTable::kDetect6> {};
