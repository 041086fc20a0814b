// The agent's person methods.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "OrlinAgent.h"
#include "OrlinConvert.h"
#include "OrlinLog.h"

int OrlinAgent::AddPerson(const wchar_t* name) {
  if (!m_pFaceRecog) return -1;
  orlin::Utf8Text utf8(name);
  if (!utf8) return -1;
  int personID = -1;
  if (m_pFaceRecog->AddPerson(utf8.get(), personID) < 0) {
    dprintf(L"[AddPerson][Failed!] AddPerson PersonName(%ls).", name);
    return -1;
  }
  return personID;
}

bool OrlinAgent::DeletePerson(int personID) {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->DeletePerson(personID) < 0) {
    dprintf("[DeletePerson][Failed!] DeletePerson PersonID(%d).", personID);
    return false;
  }
  return true;
}

bool OrlinAgent::RenamePerson(int personID, const wchar_t* name) {
  if (!m_pFaceRecog) return false;
  ORLIN_ONE_CALL_OR(false);
  orlin::Utf8Text utf8(name);
  if (!utf8) return false;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pFaceRecog->RenamePerson(personID, utf8.get());
  }
  if (hr < 0) {
    dprintf(L"[RenamePerson][Failed!] RenamePerson PersonID(%d), NewName(%ls).", personID, name);
    return false;
  }
  return true;
}

int OrlinAgent::QueryPersonCnt() {
  if (!m_pFaceRecog) return 0;
  int count = 0;
  if (m_pFaceRecog->QueryPersonCnt(count) < 0) {
    dprintf("[QueryPersonCnt][Failed!] QueryPersonCnt.");
    return 0;
  }
  return count;
}

PyObject* OrlinAgent::QueryPersonIDs() {
  if (!m_pFaceRecog) return PyList_New(0);
  int count = 0;
  if (m_pFaceRecog->QueryPersonCnt(count) < 0 || count < 0) {
    dprintf("[QueryPersonIDs][Failed!] QueryPersonCnt.");
    return PyList_New(0);
  }
  if (count == 0) return PyList_New(0);
  std::vector<int> ids(static_cast<size_t>(count), 0);
  if (m_pFaceRecog->QueryPersonIDs(ids.data()) < 0) {
    dprintf("[QueryPersonIDs][Failed!] QueryPersonIDs.");
    return PyList_New(0);
  }
  return orlin::IntList(ids.data(), count);
}

int OrlinAgent::QueryPersonID(const wchar_t* name) {
  if (!m_pFaceRecog) return -1;
  orlin::Utf8Text utf8(name);
  if (!utf8) return -1;
  int personID = 0;
  if (m_pFaceRecog->QueryPersonID(utf8.get(), personID) < 0) {
    dprintf(L"[QueryPersonID][Failed!] QueryPersonID PersonName(%ls).", name);
    return 0;
  }
  return personID;
}

PyObject* OrlinAgent::QueryPersonName(int personID) {
  if (!m_pFaceRecog) Py_RETURN_NONE;
  orlin::SVStringArray name(m_pFaceRecog);
  if (name.Create(1) < 0 || !name.get()) {
    dprintf("[QueryPersonName][Failed!] CreateSVStrings PersonID(%d).", personID);
    Py_RETURN_NONE;
  }
  if (m_pFaceRecog->QueryPersonName(personID, name.get()) < 0) {
    dprintf("[QueryPersonName][Failed!] QueryPersonName PersonID(%d).", personID);
    Py_RETURN_NONE;
  }
  return orlin::TextFromEngine(*name.get());
}

PyObject* OrlinAgent::QueryPersonNames() {
  if (!m_pFaceRecog) return PyList_New(0);
  int count = 0;
  if (m_pFaceRecog->QueryPersonCnt(count) < 0 || count < 0) {
    dprintf("[QueryPersonNames][Failed!] QueryPersonCnt.");
    return PyList_New(0);
  }
  if (count == 0) return PyList_New(0);
  std::vector<int> ids(static_cast<size_t>(count), 0);
  if (m_pFaceRecog->QueryPersonIDs(ids.data()) < 0) {
    dprintf("[QueryPersonNames][Failed!] QueryPersonIDs.");
    return PyList_New(0);
  }
  PyObject* names = PyList_New(count);
  for (int i = 0; names && i < count; ++i) {
    orlin::SVStringArray name(m_pFaceRecog);
    if (name.Create(1) < 0 || !name.get()) {
      dprintf("[QueryPersonNames][Failed!] CreateSVStrings.");
      Py_DECREF(names);
      return PyList_New(0);
    }
    // A name the engine does not give stays empty.
    PyObject* text = m_pFaceRecog->QueryPersonName(ids[i], name.get()) < 0 ? PyUnicode_FromString("")
                                                                         : orlin::TextFromEngine(*name.get());
    if (!text) {
      Py_DECREF(names);
      return nullptr;
    }
    PyList_SET_ITEM(names, i, text);
  }
  return names;
}

bool OrlinAgent::_IsPersonExist(int personID) {
  if (!m_pFaceRecog) return false;
  orlin::SVStringArray name(m_pFaceRecog);
  if (name.Create(1) < 0 || !name.get()) {
    dprintf("[_IsPersonExist][Failed!] CreateSVStrings.");
    return false;
  }
  return m_pFaceRecog->QueryPersonName(personID, name.get()) >= 0;
}

bool OrlinAgent::_IsPersonExist(const wchar_t* name) {
  if (!m_pFaceRecog) return false;
  orlin::Utf8Text utf8(name);
  if (!utf8) return false;
  int personID = 0;
  return m_pFaceRecog->QueryPersonID(utf8.get(), personID) >= 0;
}

bool OrlinAgent::IsPersonExist(int personID) { return _IsPersonExist(personID); }

bool OrlinAgent::IsPersonExist(const wchar_t* name) { return _IsPersonExist(name); }

int OrlinAgent::QueryPersonFaceCnt(int personID) {
  if (!m_pFaceRecog) return 0;
  int count = 0;
  if (m_pFaceRecog->QueryPersonFaceCnt(personID, count) < 0) {
    dprintf("[QueryPersonFaceCnt][Failed!] QueryPersonFaceCnt PersonID(%d).", personID);
    return 0;
  }
  return count;
}

PyObject* OrlinAgent::QueryPersonFaceIDs(int personID) {
  if (!m_pFaceRecog) Py_RETURN_NONE;
  int count = 0;
  if (m_pFaceRecog->QueryPersonFaceCnt(personID, count) < 0 || count < 0) {
    dprintf("[QueryPersonFaceIDs][Failed!] QueryPersonFaceCnt, PersonID(%d).", personID);
    Py_RETURN_NONE;
  }
  if (count == 0) return PyList_New(0);
  std::vector<int> ids(static_cast<size_t>(count), 0);
  if (m_pFaceRecog->QueryPersonFaceIDs(personID, ids.data()) < 0) {
    dprintf("[QueryPersonFaceIDs][Failed!] QueryPersonFaceIDs, PersonID(%d).", personID);
    Py_RETURN_NONE;
  }
  return orlin::IntList(ids.data(), count);
}
