#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "AsyncAnswers.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "CatalogAnswers.h"
#include "CatalogValues.h"
#include "EditAnswers.h"
#include "CatalogScriptValues.h"

PyObject* BuildHistoryAnswer(DBTaskParam& param) {
  auto* pMap = reinterpret_cast<HistoryFieldMap*>(param.ulResult);
  param.ulResult = 0;
  auto* pIn = static_cast<EditFieldReadInput*>(param.pInput);
  return parseHistory(pMap, pIn ? pIn->v1 : nullptr);
}

PyObject* BuildMetadataAnswer(DBTaskParam& param) {
  auto* pMap = reinterpret_cast<mapMetadata*>(param.ulResult);
  param.ulResult = 0;
  // The request's image ids are the first list of its input record.
  auto* pIn = static_cast<vx_tuple<std::vector<int32_t>*, std::vector<int32_t>*>*>(param.pInput);
  return parseMetadata(pMap, pIn ? pIn->v1 : nullptr);
}

PyObject* BuildTagAnswer(DBTaskParam& param) {
  auto* pMap = reinterpret_cast<ImageTagMap*>(param.ulResult);
  param.ulResult = 0;
  return parseTagMapInfo(pMap);
}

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
