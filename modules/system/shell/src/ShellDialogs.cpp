/*
 * Runs the save, open and folder panels and turns the chosen URLs into Python results.
 * BrowseForFile picks the save or open path, and OpenFileDialog itself passes to the save panel
 * when the filter list holds a "folder" pair. Both read the filter through ReadFilterList and hand
 * paths back through PathResult. The remaining functions give fixed answers without looking at
 * their arguments.
 */
#include <Python.h>

#include <optional>

#include "platform/Panels.h"
#include "ShellAction.h"
#include "platform/SystemLog.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"

namespace {

// Handed back as an ordinary str result; no exception is raised, so a caller has to tell it from a
// path.
constexpr const char* kUnpaired = "filter list must be paired!";

// What a filter list gives: whether it was readable at all, whether a
// "folder" pair ended it, and the extensions gathered before that.
struct FilterList {
  // Stays false for a missing list, and then no file types are set on the panel; an empty list is
  // read and sets an empty type list.
  bool bRead = false;
  bool bUnpaired = false;
  bool bFolder = false;
  std::vector<std::string> types;
};

// False for anything but a str, and for a str with no UTF-8 form such as a lone surrogate; the
// error is cleared so that the caller can go on.
bool Utf8Of(PyObject* pItem, std::string* pOut) {
  if (!PyUnicode_Check(pItem)) return false;
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(pItem, &size);
  if (!text) {
    PyErr_Clear();
    return false;
  }
  pOut->assign(text, static_cast<size_t>(size));
  return true;
}

// A list that is missing or not a list gives no pairs.
FilterList ReadFilterList(PyObject* pList) {
  FilterList out;
  if (!pList || !PyList_Check(pList)) return out;
  out.bRead = true;
  const Py_ssize_t count = PyList_GET_SIZE(pList);
  if (count % 2 != 0) {
    out.bUnpaired = true;
    return out;
  }
  for (Py_ssize_t i = 0; i + 1 < count; i += 2) {
    std::string description, pattern;
    // One unreadable half skips the whole pair, and the pairs after it still count.
    if (!Utf8Of(PyList_GET_ITEM(pList, i), &description) || !Utf8Of(PyList_GET_ITEM(pList, i + 1), &pattern)) {
      continue;
    }
    // Extensions gathered earlier stay in the result: "JPEG", "*.jpg", "folder", "" gives bFolder
    // with types holding "jpg". The save panel then leaves its types unset.
    if (description == "folder") {
      out.bFolder = true;
      break;
    }
    for (std::string& type : shellaction::PatternExtensions(pattern)) out.types.push_back(std::move(type));
  }
  return out;
}

std::string Text(const WCHAR* wszText) { return wszText ? convertWideCharStringToCppStdString(wszText) : ""; }

PyObject* FirstPath(const vxpanels::Panel& panel) {
  if (panel.URLs().empty()) Py_RETURN_NONE;
  return shellaction::PathResult(panel.URLs().front().relativePath());
}

}  // namespace

PyObject* OpenSaveAsSingleFileDialog(HWND, PyObject* pFilterList, const WCHAR* wszTitle, PyObject* pStartFolder,
                                     const WCHAR* wszDefaultName) {
  vxpanels::SavePanel panel;
  panel.setNameFieldStringValue(Text(wszDefaultName));
  const FilterList filter = ReadFilterList(pFilterList);
  if (filter.bUnpaired) return PyUnicode_FromString(kUnpaired);
  if (filter.bRead && !filter.bFolder) panel.setAllowedFileTypes(filter.types);
  std::string folder;
  // A start folder that is not a str is passed over, leaving the panel's own directory.
  if (pStartFolder && Utf8Of(pStartFolder, &folder)) panel.setDirectoryURL(vxpanels::URL{folder});
  panel.setExtensionHidden(false);
  panel.setMessage(Text(wszTitle));
  if (panel.RunModal() != 1) Py_RETURN_NONE;
  return FirstPath(panel);
}

PyObject* OpenFileDialog(HWND hWnd, PyObject* pFilterList, const WCHAR* wszTitle, DWORD dwFlags,
                         PyObject* pStartFolder, BOOL, const WCHAR* wszDefaultName) {
  // This bit also decides the result's type: a list of paths when set, a single path otherwise.
  const bool bMultiple = (dwFlags & 0x200) != 0;
  const FilterList filter = ReadFilterList(pFilterList);
  if (filter.bUnpaired) return PyUnicode_FromString(kUnpaired);
  // The flags are not passed on, so the answer here is one path even when multiple selection was
  // asked for.
  if (filter.bFolder) return OpenSaveAsSingleFileDialog(hWnd, pFilterList, wszTitle, pStartFolder, wszDefaultName);
  vxpanels::OpenPanel panel;
  panel.setCanChooseDirectories(false);
  panel.setAllowsMultipleSelection(bMultiple);
  panel.setMessage(Text(wszTitle));
  if (filter.bRead) panel.setAllowedFileTypes(filter.types);
  if (panel.RunModal() == 0) Py_RETURN_NONE;
  if (!bMultiple) return FirstPath(panel);
  PyObject* pList = PyList_New(0);
  if (!pList) return nullptr;
  for (const vxpanels::URL& url : panel.URLs()) {
    // PyList_Append2 takes over the new str and reports a null one as a failure, so this test
    // covers both the conversion and the append. The partial list is released and the Python error
    // stays set.
    if (PyList_Append2(pList, shellaction::PathResult(url.relativePath())) != 0) {
      Py_DECREF(pList);
      return nullptr;
    }
  }
  return pList;
}

PyObject* BrowseForFile(HWND hWnd, const WCHAR* wszTitle, DWORD dwFlags, PyObject* pStartFolder,
                        PyObject* pFilterList, PyObject*, BOOL bSave, const WCHAR* wszDefaultName) {
  // Only the low byte of bSave decides.
  if ((static_cast<unsigned char>(bSave) & 0xFF) != 0) {
    return OpenSaveAsSingleFileDialog(hWnd, pFilterList, wszTitle, pStartFolder, wszDefaultName);
  }
  return OpenFileDialog(hWnd, pFilterList, wszTitle, dwFlags, pStartFolder, 0, wszDefaultName);
}

PyObject* BrowseForFolder(HWND, const WCHAR* wszTitle, DWORD, PyObject*, PyObject*, PyObject*) {
  dprintf("TEST STRING");
  vxpanels::OpenPanel panel;
  panel.setCanChooseDirectories(true);
  panel.setCanChooseFiles(false);
  panel.setMessage(Text(wszTitle));
  // Either selector is enough; with neither, the panel still runs and only the log tells of it.
  if (panel.RespondsTo("_setIncludeNewFolderButton:") || panel.RespondsTo("setIncludeNewFolderButton:")) {
    panel.setIncludeNewFolderButton(true);
  } else {
    vxsys::SystemLog("Couldn't enable New Folder-button.");
  }
  if (panel.RunModal() != 1) Py_RETURN_NONE;
  return FirstPath(panel);
}

PyObject* BrowseForFolderSDK(HWND, const WCHAR*, DWORD, PyObject*, PyObject*, PyObject*) { Py_RETURN_NONE; }
PyObject* GetFolderNameList(const WCHAR*) { return PyList_New(0); }
PyObject* GetFileNameList(const WCHAR*) { return PyList_New(0); }
PyObject* HTMLHelp(const WCHAR*) { Py_RETURN_NONE; }

PyObject* Copier::Copy(const WCHAR*, const WCHAR*) { return PyBytes_FromString("Copy Fail"); }
// The qualified name reaches the base class; unqualified, this would call itself without end.
void Copier::SetCallback(PyObject* pCallable) { PyCallback::SetCallback(pCallable); }
