#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "AsyncAnswers.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "ScriptValues.h"

// The metadata, tag and history conversions belong to those families; until
// their reads exist no task of these kinds is queued (the methods that would
// queue one raise first), so nothing reaches these three.
PyObject* BuildMetadataAnswer(DBTaskParam&) { return nullptr; }
PyObject* BuildTagAnswer(DBTaskParam&) { return nullptr; }
PyObject* BuildHistoryAnswer(DBTaskParam&) { return nullptr; }

PyObject* BuildAccessOrderAnswer(DBTaskParam& param) {
  auto* pPairs = reinterpret_cast<std::vector<std::pair<int32_t, int32_t>>*>(param.ulResult);
  PyObject* pList = BuildIntPairList(pPairs);
  delete pPairs;
  param.ulResult = 0;
  return pList;
}

PyObject* BuildSortedIDAnswer(DBTaskParam& param) {
  auto* pIDs = reinterpret_cast<std::vector<int32_t>*>(param.ulResult);
  PyObject* pList = BuildIntList(pIDs);
  delete pIDs;
  param.ulResult = 0;
  return pList;
}
