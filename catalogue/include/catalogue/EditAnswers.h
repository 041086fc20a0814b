// Script values made from the answers of the edit-state operations. All need
// the interpreter lock; each takes the answer it is given (frees it) and
// returns a new reference, never null.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/EditTasks.h"
#include "support/PyCallback.h"

// {image id: {step id: {column: value}}} in the order of `pImageIDs`;
// images without steps are left out.
PyObject* parseHistory(HistoryFieldMap* pMap, const std::vector<int32_t>* pImageIDs);
// {image id: [path, ...]}; an empty dictionary without a map.
PyObject* BuildPathListDict(PathListMap* pMap);
