// The repair of photo stacks after some of their images went: the catalogue
// keeps every member's row keyed by its image, the parent's row pointing to
// itself with IndexInStack 1.
#pragma once

#include <cstdint>
#include <vector>

#include "tinydb/VxSqlValue.h"

class IVxTinyDB;

namespace catops {

// Each stack whose parent is among the images (`ids`, a bound id array) and
// still has members takes its first remaining member as parent. The parents
// of the stacks read, each after this step (the new parent where one was
// chosen).
std::vector<int32_t> RelinkStackParents(IVxTinyDB* pDB, const VxSqlValue& ids);

// Dissolves each of the stacks named by their parents that is left with one
// member.
void DissolveLoneStacks(IVxTinyDB* pDB, const std::vector<int32_t>& parents);

}  // namespace catops
