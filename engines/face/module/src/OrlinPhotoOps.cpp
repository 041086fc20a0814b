// The agent's undo and redo, photo and folder methods.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <new>
#include <vector>

#include "OrlinAgent.h"
#include "OrlinConvert.h"
#include "OrlinLog.h"

bool OrlinAgent::Undo() {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->Undo() < 0) {
    dprintf("[Undo][Failed!] Undo.");
    return false;
  }
  return true;
}

bool OrlinAgent::Redo() {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->Redo() < 0) {
    dprintf("[Redo][Failed!] Redo.");
    return false;
  }
  return true;
}

bool OrlinAgent::UndoByType(FR_RecvGroupType kind) {
  if (!m_pFaceRecog) return false;
  FR_GroupRecvParam saved;
  if (SetGroupParam(kind, saved) < 0) return false;
  if (m_pFaceRecog->Undo() < 0) {
    dprintf("[Undo][Failed!] Undo.");
    return false;
  }
  return RestoreGroupParam(saved);
}

bool OrlinAgent::RedoByType(FR_RecvGroupType kind) {
  if (!m_pFaceRecog) return false;
  FR_GroupRecvParam saved;
  if (SetGroupParam(kind, saved) < 0) return false;
  if (m_pFaceRecog->Redo() < 0) {
    dprintf("[Redo][Failed!] Redo.");
    return false;
  }
  return RestoreGroupParam(saved);
}

bool OrlinAgent::CanUndo() {
  if (!m_pFaceRecog) return false;
  bool can = false;
  if (m_pFaceRecog->CanUndo(can) < 0) {
    dprintf("[CanUndo][Failed!] CanUndo.");
    return false;
  }
  return can;
}

bool OrlinAgent::CanRedo() {
  if (!m_pFaceRecog) return false;
  bool can = false;
  if (m_pFaceRecog->CanRedo(can) < 0) {
    dprintf("[CanRedo][Failed!] CanRedo.");
    return false;
  }
  return can;
}

bool OrlinAgent::IsPhotoExist(const wchar_t* path) {
  if (!m_pFaceRecog) return false;
  orlin::Utf8Text utf8(path);
  if (!utf8) return false;
  bool exists = false;
  if (m_pFaceRecog->IsPhotoExist(utf8.get(), exists) < 0) {
    dprintf(L"[IsPhotoExist][Failed!] IsPhotoExist FilePath(%ls).", path);
    return false;
  }
  return exists;
}

bool OrlinAgent::IsFolderExist(const wchar_t* folder) {
  if (!m_pFaceRecog) return false;
  orlin::Utf8Text utf8(folder);
  if (!utf8) return false;
  bool exists = false;
  if (m_pFaceRecog->IsFolderExist(utf8.get(), exists) < 0) {
    dprintf(L"[IsFolderExist][Failed!] IsFolderExist Folder(%ls).", folder);
    return false;
  }
  return exists;
}

int OrlinAgent::QueryPhotoID(wchar_t* path) {
  if (!m_pFaceRecog) return -1;
  orlin::Utf8Text utf8(path);
  if (!utf8) return -1;
  int photoID = -1;
  if (m_pFaceRecog->QueryPhotoID(utf8.get(), photoID) < 0) {
    dprintf(L"[QueryPhotoID] Fail to QueryPhotoID (%ls)", path);
    return -1;
  }
  return photoID;
}

int OrlinAgent::QueryPhotoCnt() {
  if (!m_pFaceRecog) return 0;
  int count = 0;
  if (m_pFaceRecog->QueryPhotoCnt(count) < 0) {
    dprintf("[QueryPhotoCnt][Failed!] QueryPhotoCnt.");
    return 0;
  }
  return count;
}

PyObject* OrlinAgent::QueryPhotos() {
  if (!m_pFaceRecog) Py_RETURN_NONE;
  int count = 0;
  if (m_pFaceRecog->QueryPhotoCnt(count) < 0 || count < 0) Py_RETURN_NONE;
  if (count == 0) return PyList_New(0);
  orlin::SVStringArray photos(m_pFaceRecog);
  if (photos.Create(count) < 0 || !photos.get() || m_pFaceRecog->QueryPhotos(photos.get()) < 0) Py_RETURN_NONE;
  PyObject* list = PyList_New(count);
  for (int i = 0; list && i < count; ++i) {
    PyObject* text = orlin::TextFromEngine(photos.get()[i]);
    if (!text) {
      Py_CLEAR(list);
      break;
    }
    PyList_SET_ITEM(list, i, text);
  }
  return list;
}

bool OrlinAgent::RenamePhotoPath(const wchar_t* newPath, const wchar_t* oldPath) {
  if (!m_pFaceRecog) return false;
  orlin::Utf8Text newUtf8(newPath);
  orlin::Utf8Text oldUtf8(oldPath);
  if (!newUtf8 || !oldUtf8) return false;
  if (m_pFaceRecog->RenamePhotoPath(newUtf8.get(), oldUtf8.get()) < 0) {
    dprintf(L"[RenamePhotoPath][Failed!] RenamePhotoPath NewFilePath(%ls), OldFilePath(%ls).", newPath, oldPath);
    return false;
  }
  return true;
}

namespace orlin_photos {

// The list of unicode paths as engine strings (UTF-8 and byte length);
// false after the method's line.
bool PathStrings(const char* method, PyObject* list, std::vector<SV_String>& strings) {
  if (!list || !PyList_Check(list)) {
    dprintf("[%s][Failed!] the pylstFilePaths parameter must be of list type.", method);
    return false;
  }
  const Py_ssize_t count = PyList_GET_SIZE(list);
  // (A count past the int range would wrap the engine's int count.)
  if (count < 1 || count > INT32_MAX) {
    dprintf("[%s][Failed!] Abnormal list count.", method);
    return false;
  }
  strings.resize(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GET_ITEM(list, i);
    wchar_t* wide = PyUnicode_Check(item) ? PyUnicode_AsWideCharString(item, nullptr) : nullptr;
    orlin::Utf8Text utf8(wide);
    PyMem_Free(wide);
    char* copy = utf8 ? new (std::nothrow) char[std::strlen(utf8.get()) + 1] : nullptr;
    if (!copy) {
      PyErr_Clear();
      dprintf("[%s][Failed!] invalid parameter: the content of the passed list should be of unicode type.", method);
      return false;
    }
    const size_t length = std::strlen(utf8.get());
    std::memcpy(copy, utf8.get(), length + 1);
    strings[static_cast<size_t>(i)].text = copy;
    strings[static_cast<size_t>(i)].length = static_cast<int32_t>(length);
  }
  return true;
}

}  // namespace orlin_photos

bool OrlinAgent::RemovePhotos(PyObject* paths) {
  if (!m_pFaceRecog) return false;
  std::vector<SV_String> strings;
  if (!orlin_photos::PathStrings("RemovePhotos", paths, strings)) return false;
  if (m_pFaceRecog->RemovePhotos(strings.data(), static_cast<int>(strings.size())) < 0) {
    dprintf("[RemovePhotos][Failed!] RemovePhotos.");
    return false;
  }
  return true;
}

bool OrlinAgent::RemoveFolders(PyObject* folders) {
  if (!m_pFaceRecog) return false;
  std::vector<SV_String> strings;
  if (!orlin_photos::PathStrings("RemoveFolders", folders, strings)) return false;
  if (m_pFaceRecog->RemoveFolders(strings.data(), static_cast<int>(strings.size())) < 0) {
    dprintf("[RemoveFolders] RemoveFolders Failed.");
    return false;
  }
  return true;
}

PyObject* OrlinAgent::GetStatus() {
  if (!m_pFaceRecog) Py_RETURN_NONE;
  FR_Status status;
  if (m_pFaceRecog->GetStatus(status) < 0) {
    dprintf("[GetStatus][Failed!] GetStatus.");
    Py_RETURN_NONE;
  }
  return Py_BuildValue("(iiiii)", status.nNumFace, status.nNumFolder, status.nNumGroup, status.nNumPerson,
                       status.nNumPhoto);
}
