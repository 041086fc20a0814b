#include <Python.h>

#include "PrinterList.h"
#include "support/DebugLog.h"

namespace {

constexpr size_t kTextLimit = 255;  // dictionary texts are cut to this length

// The record of the printer whose name equals `name`; null when none.
const PRINTERINFO* RecordOf(const std::wstring& name) {
  for (const PRINTERINFO& info : PyPrinter::s_vPrinter) {
    if (CFTOW(vxprint::PMPrinterGetName(info.printer.get())) == name) return &info;
  }
  return nullptr;
}

// The first paper of `info` whose name equals `name`; null when none.
const PAPERINFO* PaperOf(const PRINTERINFO& info, const std::wstring& name) {
  for (const PAPERINFO& paper : info.papers) {
    if (CFTOW(paper.name) == name) return &paper;
  }
  return nullptr;
}

bool SetItem(PyObject* dict, const char* key, PyObject* value) {
  if (!value) return false;
  const int result = PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  return result == 0;
}

}  // namespace

std::wstring PrintDictText(PyObject* pDict, const char* key) {
  PyObject* value = pDict && PyDict_Check(pDict) ? PyDict_GetItemString(pDict, key) : nullptr;
  if (!value || !PyUnicode_Check(value)) return std::wstring();
  Py_ssize_t n = 0;
  wchar_t* text = PyUnicode_AsWideCharString(value, &n);
  if (!text) {
    PyErr_Clear();
    return std::wstring();
  }
  std::wstring result(text, std::min(static_cast<size_t>(n), kTextLimit));
  PyMem_Free(text);
  return result.substr(0, result.find(L'\0'));
}

long PrintDictInt(PyObject* pDict, const char* key, long fallback) {
  PyObject* value = pDict && PyDict_Check(pDict) ? PyDict_GetItemString(pDict, key) : nullptr;
  if (!value || !PyLong_Check(value)) return fallback;
  const long result = PyLong_AsLong(value);
  if (result == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return fallback;
  }
  return result;
}

float PrintDictFloat(PyObject* pDict, const char* key) {
  PyObject* value = pDict && PyDict_Check(pDict) ? PyDict_GetItemString(pDict, key) : nullptr;
  if (!value || !(PyFloat_Check(value) || PyLong_Check(value))) return 0;
  const double result = PyFloat_AsDouble(value);
  if (result == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return 0;
  }
  return static_cast<float>(result);
}

PyPrinter::PyPrinter() = default;
PyPrinter::~PyPrinter() = default;

void PyPrinter::Init(PyObject* pDict) {
  m_strPrinterName = PrintDictText(pDict, "printer name");
  const std::wstring iccPath = PrintDictText(pDict, "ICC path");
  dprintf("%s: ptrName=%ls iccPath=%ls\n", __PRETTY_FUNCTION__, m_strPrinterName.c_str(), iccPath.c_str());
}

void PyPrinter::setOrientation(PyObject* pDict) {
  const std::wstring name = PrintDictText(pDict, "printer name");
  if (name != m_strPrinterName) m_strPrinterName = name;
  m_nOrientation = PrintDictInt(pDict, "portrait", 1) == 1 ? 1 : 2;
}

void PyPrinter::SetResolution(int nDpi) { m_nResolution = nDpi; }

void PyPrinter::SetPaperSizeByName(const wchar_t* wszName) {
  if (wszName) m_strPaperName = wszName;
}

PyObject* PyPrinter::GetPaperNameList() {
  const PRINTERINFO* info = RecordOf(m_strPrinterName);
  if (!info) Py_RETURN_NONE;
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (const PAPERINFO& paper : info->papers) {
    const std::wstring name = CFTOW(paper.name);
    PyObject* item = PyUnicode_FromWideChar(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (!item || PyList_Append(list, item) < 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return list;
}

PyObject* PyPrinter::QueryProperty(PyObject* pDict) {
  const std::wstring name = PrintDictText(pDict, "printer name");
  if (name != m_strPrinterName) m_strPrinterName = name;
  PyObject* result = PyDict_New();
  if (!result) return nullptr;
  const PMPrinter printer = sfn_GetPrinterByName(m_strPrinterName.c_str());
  if (!printer || m_strPaperName.empty()) return result;
  const PRINTERINFO* info = nullptr;
  for (const PRINTERINFO& candidate : s_vPrinter) {
    if (candidate.printer.get() == printer.get()) info = &candidate;
  }
  const PAPERINFO* paper = info ? PaperOf(*info, m_strPaperName) : nullptr;
  if (!paper) return result;
  // Single precision, as the sheet is taken in portrait whatever the
  // orientation: points to centimetres, margins as fractions.
  const float w = static_cast<float>(paper->width), h = static_cast<float>(paper->height);
  const float t = static_cast<float>(paper->top), l = static_cast<float>(paper->left);
  const float b = static_cast<float>(paper->bottom), r = static_cast<float>(paper->right);
  const float toCm = 0.3527777777777778f;
  const bool ok =
      SetItem(result, "paper name",
              PyUnicode_FromWideChar(m_strPaperName.data(), static_cast<Py_ssize_t>(m_strPaperName.size()))) &&
      SetItem(result, "paper W", PyFloat_FromDouble(w * toCm * 0.1f)) &&
      SetItem(result, "paper H", PyFloat_FromDouble(h * toCm * 0.1f)) &&
      SetItem(result, "portrait", PyLong_FromLong(m_nOrientation == 1 ? 1 : 0)) &&
      SetItem(result, "border_T", PyFloat_FromDouble(t / h)) &&
      SetItem(result, "border_L", PyFloat_FromDouble(l / w)) &&
      SetItem(result, "printableRgn_W", PyFloat_FromDouble(1.0f - (l + r) / w)) &&
      SetItem(result, "printableRgn_H", PyFloat_FromDouble(1.0f - (t + b) / h));
  if (!ok) {
    Py_DECREF(result);
    return nullptr;
  }
  return result;
}
