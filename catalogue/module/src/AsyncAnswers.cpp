#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "catalogue/AsyncAnswers.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "catalogue/CatalogAnswers.h"
#include "CatalogConstants.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/EditAnswers.h"
#include "catalogue/CatalogScriptValues.h"

namespace {

typedef std::vector<std::pair<int32_t, int32_t>> AccessOrderList;

// {image id: {history step id: {field name: value}}}.
PyObject* BuildHistoryAnswer(DBTaskParam& param) {
  auto* pMap = reinterpret_cast<HistoryFieldMap*>(param.ulResult);
  param.ulResult = 0;
  auto* pIn = static_cast<EditFieldReadInput*>(param.pInput);
  return parseHistory(pMap, pIn ? pIn->v1 : nullptr);
}

// {image id: {field name: value}} from a mapMetadata (metadata and develop
// settings).
PyObject* BuildMetadataAnswer(DBTaskParam& param) {
  auto* pMap = reinterpret_cast<mapMetadata*>(param.ulResult);
  param.ulResult = 0;
  // The request's image ids are the first list of its input record.
  auto* pIn = static_cast<vx_tuple<std::vector<int32_t>*, std::vector<int32_t>*>*>(param.pInput);
  return parseMetadata(pMap, pIn ? pIn->v1 : nullptr);
}

// {image id: tag list} from a map of image id to (tag id to name).
PyObject* BuildTagAnswer(DBTaskParam& param) {
  auto* pMap = reinterpret_cast<ImageTagMap*>(param.ulResult);
  param.ulResult = 0;
  return parseTagMapInfo(pMap);
}

// [(image id, bytes), ...]; [] for none.
PyObject* BuildAccessOrderAnswer(DBTaskParam& param) {
  auto* pPairs = reinterpret_cast<AccessOrderList*>(param.ulResult);
  PyObject* pList = BuildIntPairList(pPairs);
  delete pPairs;
  param.ulResult = 0;
  return pList;
}

// [image id, ...]; [] for none.
PyObject* BuildSortedIDAnswer(DBTaskParam& param) {
  auto* pIDs = reinterpret_cast<std::vector<int32_t>*>(param.ulResult);
  PyObject* pList = BuildIntList(pIDs);
  delete pIDs;
  param.ulResult = 0;
  return pList;
}

template <class Result>
void Discard(DBTaskParam& param) {
  delete reinterpret_cast<Result*>(param.ulResult);
  param.ulResult = 0;
}

const AsyncAnswerKind kMetadata = {ASYN_RET_CB_KEY_METADATA, &BuildMetadataAnswer, &Discard<mapMetadata>};
const AsyncAnswerKind kTags = {ASYN_RET_CB_KEY_TEXTTAG, &BuildTagAnswer, &Discard<ImageTagMap>};
const AsyncAnswerKind kHistory = {ASYN_RET_CB_KEY_HISTORY, &BuildHistoryAnswer, &Discard<HistoryFieldMap>};
const AsyncAnswerKind kAccessOrder = {ASYN_RET_CB_KEY_ACCESSORDER, &BuildAccessOrderAnswer, &Discard<AccessOrderList>};
const AsyncAnswerKind kSortedIDs = {ASYN_RET_CB_KEY_SORTEDIMAGEID, &BuildSortedIDAnswer, &Discard<std::vector<int32_t>>};

}  // namespace

const AsyncAnswerKind* AsyncAnswerKindOf(int32_t nFlags) {
  // One answer per task: the result object is converted (and freed) once.
  if ((nFlags & DB_ASYNC_ANSWER) && (nFlags & (DB_ASYNC_METADATA_MASK | DB_ASYNC_METADATA_XMP))) return &kMetadata;
  if ((nFlags & DB_ASYNC_ANSWER) && (nFlags & DB_ASYNC_TAG)) return &kTags;
  if ((nFlags & DB_ASYNC_ANSWER) && (nFlags & DB_ASYNC_HISTORY)) return &kHistory;
  if ((nFlags & DB_ASYNC_ANSWER) && (nFlags & DB_ASYNC_ACCESSORDER)) return &kAccessOrder;
  if (nFlags & DB_ASYNC_SORTED_IDS) return &kSortedIDs;
  return nullptr;
}
