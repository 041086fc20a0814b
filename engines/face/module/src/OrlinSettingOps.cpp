// The agent's settings and the database export.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "OrlinAgent.h"
#include "OrlinConvert.h"
#include "OrlinLog.h"

// Passes settings to the face engine and reads them back, and exports the engine's database for a
// list of photo ids. No setting is kept here: each call goes through m_pFaceRecog, and without
// that object setters answer false, getters false or 0, and the export its failure code. A
// negative engine result counts as failure; the settings methods then write a debug line, while
// the export reports by its return code alone. A getter's false or 0 can therefore mean a failure
// as well as a real value.
bool OrlinAgent::SetReDetectFace(bool redetect) {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->SetReDetectFace(redetect) < 0) {
    dprintf("[SetReDetectFace][Failed!] SetReDetectFace.");
    return false;
  }
  return true;
}

bool OrlinAgent::GetReDetectFace() {
  if (!m_pFaceRecog) return false;
  bool redetect = false;
  if (m_pFaceRecog->GetReDetectFace(redetect) < 0) {
    dprintf("[GetReDetectFace][Failed!] GetReDetectFace.");
    return false;
  }
  return redetect;
}

bool OrlinAgent::SetEmbedDataAccessMode(bool read, bool write) {
  if (!m_pFaceRecog) return false;
  FR_EmbedDataAccessMode mode;
  mode.is_read = read;
  mode.is_write = write;
  if (m_pFaceRecog->SetEmbedDataAccessMode(mode) < 0) {
    dprintf("[SetEmbedDataAccessMode][Failed!] SetEmbedDataAccessMode.");
    return false;
  }
  return true;
}

bool OrlinAgent::IsEmbedReadMode() {
  if (!m_pFaceRecog) return false;
  FR_EmbedDataAccessMode mode;  // preset to {true, true}
  // Both fields are preset to true, so a failed read has to answer false by itself instead of
  // falling through to the preset.
  if (m_pFaceRecog->GetEmbedDataAccessMode(mode) < 0) {
    dprintf("[IsEmbedReadMode][Failed!] GetEmbedDataAccessMode.");
    return false;
  }
  return mode.is_read;
}

bool OrlinAgent::IsEmbedWriteMode() {
  if (!m_pFaceRecog) return false;
  FR_EmbedDataAccessMode mode;  // preset to {true, true}
  if (m_pFaceRecog->GetEmbedDataAccessMode(mode) < 0) {
    dprintf("[IsEmbedWriteMode][Failed!] GetEmbedDataAccessMode.");
    return false;
  }
  return mode.is_write;
}

bool OrlinAgent::SetGroupMaxFaceCnt(int count) {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->SetGroupMaxFaceCnt(count) < 0) {
    dprintf("[SetGroupMaxFaceCnt][Failed!] SetGroupMaxFaceCnt MaxCnt(%d).", count);
    return false;
  }
  return true;
}

int OrlinAgent::GetGroupMaxFaceCnt() {
  if (!m_pFaceRecog) return 0;
  int count = 0;
  if (m_pFaceRecog->GetGroupMaxFaceCnt(count) < 0) {
    dprintf("[GetGroupMaxFaceCnt][Failed!] GetGroupMaxFaceCnt.");
    return 0;
  }
  return count;
}

bool OrlinAgent::SetCallbackImageSize(int size) {
  if (!m_pFaceRecog) return false;
  if (m_pFaceRecog->SetCallbackImageSize(size) < 0) {
    dprintf("[SetCallbackImageSize][Failed!] SetCallbackImageSize Resolution(%d).", size);
    return false;
  }
  return true;
}

int OrlinAgent::ExportDatabase(wchar_t* folder, PyObject* photoIDs) {
  if (!m_pFaceRecog) return orlin::EXPORT_FAIL;
  orlin::Utf8Text utf8(folder);
  if (!utf8 || !photoIDs || !PyList_Check(photoIDs)) return orlin::EXPORT_FAIL;
  const Py_ssize_t count = PyList_GET_SIZE(photoIDs);
  // (A count past the int range would wrap the engine's int count.)
  if (count < 1 || count > INT32_MAX) return orlin::EXPORT_FAIL;
  std::vector<int> ids(static_cast<size_t>(count), 0);
  for (Py_ssize_t i = 0; i < count; ++i) {
    // An item that does not convert counts as 0.
    if (!PyArg_Parse(PyList_GET_ITEM(photoIDs, i), "i", &ids[static_cast<size_t>(i)])) {
      // A failed PyArg_Parse leaves an exception set, which would surface in later Python calls if
      // it stayed. The zero keeps the positions: [7, "x", 9] becomes 7, 0, 9.
      PyErr_Clear();
      ids[static_cast<size_t>(i)] = 0;
    }
  }
  HRESULT hr;
  {
    // The export writes files in the script's folder.
    PyAutoUnlock unlock;
    // Only the UTF-8 text and the copied ids go in, so no Python object is touched while the
    // interpreter lock is given up.
    hr = m_pFaceRecog->ExportDatabase(utf8.get(), ids.data(), static_cast<int>(count));
  }
  // This code is negative too, so it must be tested before the general failure check.
  if (hr == static_cast<HRESULT>(0x80004004)) return orlin::EXPORT_NO_SPACE;
  return hr < 0 ? orlin::EXPORT_FAIL : orlin::EXPORT_OK;
}
