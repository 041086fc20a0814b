// The agent's face and tagging methods.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "OrlinAgent.h"
#include "OrlinConvert.h"
#include "OrlinLog.h"

bool OrlinAgent::AddOneFaceToPerson(int faceID, int personID) {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->AddOneFaceToPerson(faceID, personID) < 0) {
    dprintf("[AddOneFaceToPerson][Failed!] AddOneFaceToPerson FaceID(%d), PersonID(%d).", faceID, personID);
    return false;
  }
  return true;
}

int OrlinAgent::AddOneFaceToNewPerson(int faceID, const wchar_t* name) {
  if (!m_pFaceRecog) return -1;
  orlin::Utf8Text utf8(name);
  if (!utf8) return -1;
  int personID = -1;
  if (m_pFaceRecog->AddOneFaceToNewPerson(faceID, utf8.get(), personID) < 0) {
    dprintf(L"[AddOneFaceToNewPerson][Failed!] AddOneFaceToNewPerson FaceID(%d), PersonName(%ls).", faceID, name);
    return -1;
  }
  return personID;
}

bool OrlinAgent::AddOneFaceToOthers(int faceID) {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->AddOneFaceToOthers(faceID) < 0) {
    dprintf("[AddOneFaceToOthers][Failed!] AddOneFaceToOthers FaceID(%d).", faceID);
    return false;
  }
  return true;
}

bool OrlinAgent::AddFacesToPerson(FR_RecvGroupType kind, PyObject* faceIDs, int personID) {
  if (!m_pFaceRecog) return false;
  FR_GroupRecvParam saved;
  if (SetGroupParam(kind, saved) < 0) return false;
  std::vector<int> ids;
  if (!orlin::FaceIdList("AddFacesToPerson", "pylstFaceIDs", "CopyPyListToArray.", faceIDs, ids)) return false;
  if (m_pFaceRecog->AddFacesToPerson(ids.data(), static_cast<int>(ids.size()), personID) < 0) {
    dprintf("[AddFacesToPerson][Failed!] AddFacesToPerson.");
    return false;
  }
  return RestoreGroupParam(saved);
}

int OrlinAgent::AddFacesToNewPerson(PyObject* faceIDs, const wchar_t* name) {
  if (!m_pFaceRecog) return -1;
  std::vector<int> ids;
  if (!orlin::FaceIdList("AddFacesToNewPerson", "faceIDs", " CopyPyListToArray.", faceIDs, ids)) return -1;
  orlin::Utf8Text utf8(name);
  if (!utf8) return -1;
  int personID = -1;
  if (m_pFaceRecog->AddFacesToNewPerson(ids.data(), static_cast<int>(ids.size()), utf8.get(), personID) < 0) {
    dprintf("[AddFacesToNewPerson][Failed!] AddFacesToNewPerson.");
    return -1;
  }
  return personID;
}

bool OrlinAgent::AddFacesToOthers(PyObject* faceIDs) {
  if (!m_pFaceRecog) return false;
  std::vector<int> ids;
  if (!orlin::FaceIdList("AddFacesToOthers", "faceIDs", " CopyPyListToArray.", faceIDs, ids)) return false;
  if (m_pFaceRecog->AddFacesToOthers(ids.data(), static_cast<int>(ids.size())) < 0) {
    dprintf("[AddFacesToOthers][Failed!] AddFacesToOthers.");
    return false;
  }
  return true;
}

bool OrlinAgent::AddFacesToNotAFace(PyObject* faceIDs) {
  if (!m_pFaceRecog) return false;
  std::vector<int> ids;
  if (!orlin::FaceIdList("AddFacesToNotAFace", "faceIDs", " CopyPyListToArray.", faceIDs, ids)) return false;
  if (m_pFaceRecog->AddFacesToNotAFace(ids.data(), static_cast<int>(ids.size())) < 0) {
    dprintf("[AddFacesToNotAFace] Failed.");
    return false;
  }
  return true;
}

bool OrlinAgent::AddFacesToNotPerson(FR_RecvGroupType kind, PyObject* faceIDs, int personID) {
  if (!m_pFaceRecog) return false;
  FR_GroupRecvParam saved;
  if (SetGroupParam(kind, saved) < 0) return false;
  std::vector<int> ids;
  if (!orlin::FaceIdList("AddFacesToNotPerson", "pylstFaceID", "CopyPyListToArray.", faceIDs, ids)) return false;
  if (m_pFaceRecog->AddFacesToNotPerson(ids.data(), static_cast<int>(ids.size()), personID) < 0) {
    dprintf("[AddFacesToNotPerson][Failed!] AddFacesToNotPerson.");
    return false;
  }
  return RestoreGroupParam(saved);
}

int OrlinAgent::AddNewFaceToPerson(const wchar_t* path, int personID, int left, int top, int right, int bottom) {
  if (!m_pFaceRecog) return -1;
  orlin::Utf8Text utf8(path);
  if (!utf8) return -1;
  const SV_Rect rect{left, top, right, bottom};
  int faceID = -1;
  if (m_pFaceRecog->AddNewFaceToPerson(utf8.get(), rect, personID, faceID) < 0) {
    dprintf(L"[AddNewFaceToPerson][Failed!] AddNewFaceToPerson FilePath(%ls), PersonID(%d), Left(%d), Top(%d), "
            L"Right(%d), Bottom(%d).",
            path, personID, left, top, right, bottom);
    return -1;
  }
  return faceID;
}

bool OrlinAgent::RemoveFaces(PyObject* faceIDs) {
  if (!m_pFaceRecog) return false;
  std::vector<int> ids;
  if (!orlin::FaceIdList("RemoveFaces", "pylstFaceIDs", " CopyPyListToArray failed.", faceIDs, ids)) return false;
  if (m_pFaceRecog->RemoveFaces(ids.data(), static_cast<int>(ids.size())) < 0) {
    dprintf("[RemoveFaces][Failed!] RemoveFaces.");
    return false;
  }
  return true;
}

bool OrlinAgent::RemoveOnePersonFacesTaggedInfo(PyObject* faceIDs) {
  if (!m_pFaceRecog) return false;
  std::vector<int> ids;
  if (!orlin::FaceIdList("RemoveOnePersonFacesTaggedInfo", "pylstFaceIDs", " CopyPyListToArray failed.", faceIDs,
                         ids))
    return false;
  if (m_pFaceRecog->RemoveOnePersonFacesTaggedInfo(ids.data(), static_cast<int>(ids.size())) < 0) {
    dprintf("[RemoveOnePersonFacesTaggedInfo][Failed!] RemoveOnePersonFacesTaggedInfo.");
    return false;
  }
  return true;
}

bool OrlinAgent::RemoveAllTaggedInfo() {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->RemoveAllTaggedInfo() < 0) {
    dprintf("[RemoveAllTaggedInfo][Failed!] RemoveAllTaggedInfo.");
    return false;
  }
  return true;
}

bool OrlinAgent::SetFaceRect(int faceID, int left, int top, int right, int bottom) {
  if (!m_pFaceRecog) return false;
  const SV_Rect rect{left, top, right, bottom};
  if (m_pFaceRecog->SetFaceRect(faceID, rect) < 0) {
    dprintf("[SetFaceRect][Failed!] SetFaceRect FaceID(%d).", faceID);
    return false;
  }
  return true;
}

int OrlinAgent::QueryFaceCnt(const wchar_t* path) {
  if (!m_pFaceRecog) return 0;
  orlin::Utf8Text utf8(path);
  if (!utf8) return 0;
  int count = 0;
  if (m_pFaceRecog->QueryFaceCnt(utf8.get(), count) < 0) {
    dprintf(L"[QueryFaceCnt][Failed!] QueryFaceCnt FilePath(%ls).", path);
    return 0;
  }
  return count;
}

namespace orlin_faces {

// The records the engine fills start zero-filled, the person too (the
// record's own default names no person, -1): what the engine leaves
// unwritten reads as zeros.
FR_FaceInfo ZeroFilled() {
  FR_FaceInfo face{};
  face.person_id = 0;
  return face;
}

// The faces of the photo at `path` (count, then fetch); false after the
// method's line.
bool PhotoFaces(IFaceRecog* engine, const wchar_t* path, const wchar_t* method, std::vector<FR_FaceInfo>& faces) {
  orlin::Utf8Text utf8(path);
  if (!utf8) return false;
  int count = 0;
  if (engine->QueryFaceCnt(utf8.get(), count) < 0 || count < 0) {
    dprintf(L"[%ls][Failed!] QueryFaceCnt FilePath(%ls).", method, path);
    return false;
  }
  faces.assign(static_cast<size_t>(count), ZeroFilled());
  if (count > 0 && engine->QueryFaces(utf8.get(), faces.data()) < 0) {
    dprintf(L"[%ls][Failed!] QueryFaces FilePath(%ls).", method, path);
    return false;
  }
  return true;
}

// Every face of the database; false after the method's line.
bool AllFaces(IFaceRecog* engine, const char* method, const char* countLine, std::vector<FR_FaceInfo>& faces) {
  int count = 0;
  if (engine->QueryAllFaceCnt(count) < 0 || count < 0) {
    dprintf("%s", countLine);
    return false;
  }
  faces.assign(static_cast<size_t>(count), ZeroFilled());
  if (count > 0 && engine->QueryAllFaces(faces.data()) < 0) {
    dprintf("[%s][Failed!] QueryAllFaces.", method);
    return false;
  }
  return true;
}

}  // namespace orlin_faces

PyObject* OrlinAgent::QueryFaceIDs(const wchar_t* path) {
  if (!m_pFaceRecog) return PyList_New(0);
  std::vector<FR_FaceInfo> faces;
  if (!orlin_faces::PhotoFaces(m_pFaceRecog, path, L"QueryFaceIDs", faces)) return PyList_New(0);
  std::vector<int> ids;
  for (const FR_FaceInfo& face : faces) ids.push_back(face.id);
  return orlin::IntList(ids.data(), static_cast<int>(ids.size()));
}

PyObject* OrlinAgent::QueryFaces(const wchar_t* path) {
  if (!m_pFaceRecog) return PyList_New(0);
  std::vector<FR_FaceInfo> faces;
  if (!orlin_faces::PhotoFaces(m_pFaceRecog, path, L"QueryFaces", faces)) return PyList_New(0);
  return orlin::WrapFaceInfosAsListOfDict(faces.data(), static_cast<int>(faces.size()));
}

PyObject* OrlinAgent::QueryFaceInfo(int faceID) {
  if (!m_pFaceRecog) return PyDict_New();
  FR_FaceInfo face{};
  if (m_pFaceRecog->QueryFaceInfo(faceID, face) < 0) {
    dprintf("[QueryFaceInfo][Failed!] QueryFaceInfo FaceID(%d).", faceID);
    return PyDict_New();
  }
  return orlin::WrapFaceInfoAsADict(face);
}

int OrlinAgent::QueryAllFaceCnt() {
  if (!m_pFaceRecog) return 0;
  int count = 0;
  if (m_pFaceRecog->QueryAllFaceCnt(count) < 0) {
    dprintf("[QueryAllFaceCnt][Failed!] QueryAllFaceCnt.");
    return 0;
  }
  return count;
}

PyObject* OrlinAgent::QueryAllFaces() {
  if (!m_pFaceRecog) return PyList_New(0);
  std::vector<FR_FaceInfo> faces;
  if (!orlin_faces::AllFaces(m_pFaceRecog, "QueryAllFaces", "[QueryAllFaceCnt][Failed!] QueryAllFaceCnt.", faces))
    return PyList_New(0);
  return orlin::WrapFaceInfosAsListOfDict(faces.data(), static_cast<int>(faces.size()));
}

PyObject* OrlinAgent::QueryAllFaceIDsToFaceInfos() {
  if (!m_pFaceRecog) return PyDict_New();
  std::vector<FR_FaceInfo> faces;
  if (!orlin_faces::AllFaces(m_pFaceRecog, "QueryAllFaceIDsToFaceInfos",
                             "[QueryAllFaceIDsToFaceInfos][Failed!] QueryAllFaceCnt.", faces))
    return PyDict_New();
  PyObject* byID = PyDict_New();
  for (size_t i = 0; byID && i < faces.size(); ++i) {
    PyObject* key = PyLong_FromLong(faces[i].id);
    PyObject* value = orlin::WrapFaceInfoAsADict(faces[i]);
    const bool stored = key && value && PyDict_SetItem(byID, key, value) == 0;
    Py_XDECREF(key);
    Py_XDECREF(value);
    if (!stored) Py_CLEAR(byID);
  }
  return byID;
}
