// The agent's guess and person-search methods.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "OrlinAgent.h"
#include "OrlinConvert.h"
#include "OrlinLog.h"

PyObject* OrlinAgent::GuessFace(int faceID) {
  if (!m_pFaceRecog) return PyDict_New();
  FR_GuessItem guess;
  if (m_pFaceRecog->GuessFace(faceID, guess) < 0) {
    dprintf("[GuessFace][Failed!] GuessFace FaceID(%d).", faceID);
    return PyDict_New();
  }
  return orlin::WrapGuessItemAsADict(guess);
}

namespace orlin_guess {

// The int under `key` of a dictionary item; false, with no error left set,
// when the item is not a dictionary or the value is missing or no int.
bool ItemInt(PyObject* item, const char* key, int& value) {
  PyObject* found = PyDict_Check(item) ? PyDict_GetItemString(item, key) : nullptr;
  if (!found || !PyLong_Check(found)) return false;
  const long v = PyLong_AsLong(found);
  if ((v == -1 && PyErr_Occurred()) || v < INT32_MIN || v > INT32_MAX) {
    PyErr_Clear();
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

}  // namespace orlin_guess

PyObject* OrlinAgent::GuessGroups(PyObject* groups) {
  if (!m_pFaceRecog) return PyList_New(0);
  if (!groups || !PyList_Check(groups)) {
    dprintf("[GuessGroups][Failed!] the parameter must be of list type.");
    return PyList_New(0);
  }
  const Py_ssize_t count = PyList_GET_SIZE(groups);
  if (count < 1 || count > INT32_MAX) return PyList_New(0);
  std::vector<FR_GroupInfo> records(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GET_ITEM(groups, i);
    int id = 0;
    int type = 0;
    if (!orlin_guess::ItemInt(item, "id", id) || !orlin_guess::ItemInt(item, "type", type)) {
      dprintf("[GuessGroups][Failed!] every item must be a dictionary with int \"id\" and \"type\".");
      return PyList_New(0);
    }
    records[static_cast<size_t>(i)].id = id;
    records[static_cast<size_t>(i)].type = static_cast<FR_GroupType>(type);
  }
  if (m_pFaceRecog->GuessGroups(records.data(), static_cast<int>(count)) < 0) {
    dprintf("[GuessGroups][Failed!] GuessGroups.");
    return PyList_New(0);
  }
  return orlin::WrapGroupInfosAsListOfDict(records.data(), static_cast<int>(count));
}

bool OrlinAgent::SetBatchGroupCnt(int minCount, int maxCount) {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->SetBatchGroupCnt(minCount, maxCount) < 0) {
    dprintf("[SetBatchGroupCnt][Failed!] SetBatchGroupCnt MinCnt(%d), MaxCnt(%d).", minCount, maxCount);
    return false;
  }
  return true;
}

PyObject* OrlinAgent::GetBatchGroupCnt() {
  if (!m_pFaceRecog) Py_RETURN_NONE;
  int minCount = 0;
  int maxCount = 0;
  if (m_pFaceRecog->GetBatchGroupCnt(minCount, maxCount) < 0 || minCount < 0) {
    dprintf("[GetBatchGroupCnt][Failed!] GetBatchGroupCnt.");
    Py_RETURN_NONE;
  }
  return Py_BuildValue("(ii)", minCount, maxCount);
}

bool OrlinAgent::BatchGuess() {
  if (!m_pFaceRecog) return false;
  ORLIN_ONE_CALL_OR(false);
  // The engine's receive-group record is what the group and face queries
  // save, set and restore, all with the interpreter lock held: it is set and
  // restored here with the lock held too, and only the guess runs without
  // it.
  FR_GroupRecvParam saved;
  if (m_pFaceRecog->GetReceiveGroupParam(saved) < 0) {
    dprintf("[BatchGuess][Failed!] GetReceiveGroupParam.");
    return false;
  }
  FR_GroupRecvParam batch;
  batch.type = FR_BatchGroup;
  if (m_pFaceRecog->SetReceiveGroupParam(batch) < 0) {
    dprintf("[BatchGuess][Failed!] SetReceiveGroupParam.");
    return false;
  }
  bool found = false;
  HRESULT hr;
  {
    // The engine's threads may call back into scripts meanwhile; nothing of
    // the interpreter is touched here.
    PyAutoUnlock unlock;
    hr = m_pFaceRecog->BatchGuess(found);
  }
  if (hr < 0) {
    dprintf("[BatchGuess][Failed!] BatchGuess.");
    return false;
  }
  if (m_pFaceRecog->SetReceiveGroupParam(saved) < 0) {
    dprintf("[BatchGuess][Failed!] SetReceiveGroupParam Failed when setting batchRecv.");
    return false;
  }
  return true;
}

bool OrlinAgent::BatchGuessPersonGroups(FR_RecvGroupType kind, int personID, int option) {
  if (!m_pFaceRecog) return false;
  ORLIN_ONE_CALL_OR(false);
  FR_GroupRecvParam current;
  if (m_pFaceRecog->GetReceiveGroupParam(current) < 0) {
    dprintf("[BatchGuessPersonGroups][Failed!] GetReceiveGroupParam Failed.");
    return false;
  }
  // The kind stays in force while the search runs; it is set with the
  // interpreter lock held, as every other call sets it.
  FR_GroupRecvParam param;
  param.type = kind;
  if (m_pFaceRecog->SetReceiveGroupParam(param) < 0) {
    dprintf("[BatchGuessPersonGroups][Failed!] SetReceiveGroupParam Failed.");
    return false;
  }
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pFaceRecog->StartFindPersonGroups(personID, option);
  }
  if (hr < 0) {
    dprintf("[BatchGuessPersonGroups][Failed!] BatchGuessPersonGroups Failed.");
    return false;
  }
  return true;
}

bool OrlinAgent::AbortFindPersonGroups() {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->AbortFindPersonGroups() < 0) {
    dprintf("[AbortFindPersonGroups][Failed!] AbortFindPersonGroups.");
    return false;
  }
  return true;
}

int OrlinAgent::GetFindPersonGroupsProgress() {
  if (!m_pFaceRecog) return 0;
  int progress = 0;
  if (m_pFaceRecog->GetFindPersonGroupsProgress(progress) < 0) {
    dprintf("[GetFindPersonGroupsProgress][Failed!] GetFindPersonGroupsProgress.");
    return 0;
  }
  return progress;
}

bool OrlinAgent::AddSearchPerson(int personID) {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->AddSearchPerson(personID) < 0) {
    dprintf("[AddSearchPerson][Failed!] AddSearchPerson PersonID(%d).", personID);
    return false;
  }
  return true;
}

PyObject* OrlinAgent::RetrieveSearchResult(const FR_SearchOption option) {
  if (!m_pFaceRecog) return PyList_New(0);
  if (m_pFaceRecog->SetSearchOption(option) < 0) {
    dprintf("[RetrieveSearchResult][Failed!] SetSearchOption.");
    return PyList_New(0);
  }
  int count = 0;
  if (m_pFaceRecog->SearchPerson(count) < 0 || count <= 0) return PyList_New(0);
  FR_SearchItem preset;
  preset.photo_time = {-1, -1, -1};
  std::vector<FR_SearchItem> items(static_cast<size_t>(count), preset);
  if (m_pFaceRecog->RetrieveSearchResult(items.data()) < 0) {
    dprintf("[RetrieveSearchResult][Failed!] RetrieveSearchResult.");
    return PyList_New(0);
  }
  PyObject* list = PyList_New(count);
  for (int i = 0; list && i < count; ++i) {
    PyObject* item = orlin::WrapSearchItemAsADict(items[static_cast<size_t>(i)]);
    if (!item) {
      Py_CLEAR(list);
      break;
    }
    PyList_SET_ITEM(list, i, item);
  }
  return list;
}
